// Controls of the stand-in core for tests and tools; no engine header has these, so plug-in code never
// includes this file.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FDateTime;

namespace CoreStandIn
{
/**
 * Points the game's saved-data directory (FPaths::GameSavedDir) at Dir; the configuration files then live
 * under Dir/Config/LinuxServer/. Forgets every cached configuration file.
 */
CORE_API void SetSavedDir(const FString& Dir);
/** Forgets every cached configuration file and sets GEngineIni for the current saved-data directory. */
CORE_API void ResetConfig();
/** What IsRunningDedicatedServer answers: true (a dedicated server) until told otherwise. */
CORE_API void SetDedicatedServer(bool bDedicated);
/** Makes FDateTime::Now and UtcNow return Now until ClearNow. */
CORE_API void SetNow(const FDateTime& Now);
CORE_API void ClearNow();
/**
 * Makes the file functions fail from a chosen point on, as if the process died there: after Steps more
 * file-system steps have gone through (making a directory; opening, writing, flushing or closing a file;
 * renaming; deleting), the next step and every later one fail. A failing write leaves the first half of its
 * bytes on disk. A negative Steps switches the failures off. Counts the steps afresh either way.
 */
CORE_API void FailFileStepsAfter(int32 Steps);
/** The file-system steps taken since the last FailFileStepsAfter. */
CORE_API int32 FileStepsTaken();
/** How long, in all, the file functions have slept on the calling thread before retrying (the engine's waits). */
CORE_API double SecondsSleptByFileCalls();
}
