// The process's command line, as one text.
#pragma once

#include "CoreTypes.h"

struct CORE_API FCommandLine
{
	static const TCHAR* Get();
	/** Replaces the command line; the engine sets it once at start-up. */
	static bool Set(const TCHAR* NewCommandLine);
};
