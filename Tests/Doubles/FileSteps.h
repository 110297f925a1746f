#pragma once

#include "CoreMinimal.h"

/**
 * Makes the engine's file functions fail from a chosen point on, for the tests of saves that die midway. The
 * stand-in and the engine's own core each provide it (the engine's through a platform-file layer on top).
 */
namespace KvFileSteps
{
/**
 * After Steps more file-system steps have gone through (making a directory; opening, writing or closing a
 * file; renaming; deleting), the next step and every later one fail, as if the process died there. A negative
 * Steps switches the failures off. Counts the steps afresh either way.
 */
void FailAfter(int32 Steps);

/** The file-system steps taken since the last FailAfter. */
int32 Taken();

/** How long, in all, the file functions have slept on the calling thread before retrying. */
double SecondsSlept();
}
