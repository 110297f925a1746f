// FExec: anything that takes console commands.
#pragma once

#include "CoreTypes.h"

class FOutputDevice;
class UWorld;

class CORE_API FExec
{
public:
	virtual ~FExec();

	/** Runs Cmd when it is this handler's, writing the answer to Ar; false when Cmd is not its own. */
	virtual bool Exec(class UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) = 0;
};
