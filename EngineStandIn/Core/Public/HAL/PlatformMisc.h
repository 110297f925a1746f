// Miscellaneous platform services.
#pragma once

#include "CoreTypes.h"

struct CORE_API FGenericPlatformMisc
{
	/** Asks the engine to end the process: in an orderly way at the end of the frame, or at once when forced. */
	static void RequestExit(bool Force);
};

typedef FGenericPlatformMisc FLinuxPlatformMisc;
typedef FLinuxPlatformMisc FPlatformMisc;
