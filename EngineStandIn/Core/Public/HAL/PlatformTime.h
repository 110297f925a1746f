// Platform clocks.
#pragma once

#include "CoreTypes.h"

struct CORE_API FPlatformTime
{
	/** Seconds on a monotonic clock, with sub-millisecond resolution. */
	static double Seconds();
	/** Monotonic clock ticks (microseconds). */
	static uint32 Cycles();
	static uint64 Cycles64();
	static double GetSecondsPerCycle() { return 1e-6; }
	static double GetSecondsPerCycle64() { return 1e-6; }
	static double ToMilliseconds(uint32 CycleDiff) { return CycleDiff * 1e-3; }
	static double ToMilliseconds64(uint64 CycleDiff) { return (double)CycleDiff * 1e-3; }
	static double ToSeconds(uint32 CycleDiff) { return CycleDiff * 1e-6; }
	static double ToSeconds64(uint64 CycleDiff) { return (double)CycleDiff * 1e-6; }
};
