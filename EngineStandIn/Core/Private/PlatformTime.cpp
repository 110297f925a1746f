#include "HAL/PlatformMath.h"
#include "HAL/PlatformTime.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace
{
uint64 MonotonicNanoseconds()
{
	timespec Now;
	clock_gettime(CLOCK_MONOTONIC, &Now);
	return (uint64)Now.tv_sec * 1000000000ull + (uint64)Now.tv_nsec;
}

/**
 * The engine seeds the C library's random generator at start-up. Seeding from the wall clock, the
 * monotonic clock and the process id gives two servers started together different sequences. This object
 * file also defines the clock and Rand, so any program that reads either links the seeding too.
 */
struct FStartupRandomSeed
{
	FStartupRandomSeed()
	{
		timespec Wall;
		clock_gettime(CLOCK_REALTIME, &Wall);
		uint64 Mixed =
			(uint64)Wall.tv_sec * 1000003ull ^ (uint64)Wall.tv_nsec ^ MonotonicNanoseconds() ^ ((uint64)getpid() << 16);
		Mixed ^= Mixed >> 33;
		Mixed *= 0xff51afd7ed558ccdull;
		Mixed ^= Mixed >> 33;
		std::srand((unsigned)Mixed);
	}
};
FStartupRandomSeed GStartupRandomSeed;
}

double FPlatformTime::Seconds()
{
	return (double)MonotonicNanoseconds() * 1e-9;
}

uint32 FPlatformTime::Cycles()
{
	return (uint32)(MonotonicNanoseconds() / 1000u);
}

uint64 FPlatformTime::Cycles64()
{
	return MonotonicNanoseconds() / 1000u;
}

int32 FPlatformMath::Rand()
{
	return std::rand();
}

void FPlatformMath::RandInit(int32 Seed)
{
	std::srand((unsigned)Seed);
}

float FPlatformMath::FRand()
{
	return (float)std::rand() / (float)RAND_MAX;
}
