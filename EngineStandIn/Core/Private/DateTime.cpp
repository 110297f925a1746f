/*
 * Turns calendar fields into ticks counted from 1 January of year 1, and supplies the current
 * time. Now and UtcNow read the system clock, split it into local or UTC fields and build the
 * result through FromTm, unless SetNow has fixed a time, which both then return as it is until
 * ClearNow.
 */
#include "Misc/DateTime.h"
#include "CoreStandIn.h"

#include <ctime>
#include <sys/time.h>

namespace
{
/** Days from 1 January of year 1 to the given date of the proleptic Gregorian calendar. */
int64 DaysSinceYearOne(int32 Year, int32 Month, int32 Day)
{
	// Counting March as the first month puts the leap day at the end of the year.
	const int64 Y = (int64)Year - (Month <= 2 ? 1 : 0);
	const int64 M = Month <= 2 ? Month + 9 : Month - 3;
	// With March as month 0, (153 * M + 2) / 5 is the number of days before the month: 31 for
	// April. 1 January of year 1 has Y = 0 and M = 10, giving 306 - 306 = 0.
	return 365 * Y + Y / 4 - Y / 100 + Y / 400 + (153 * M + 2) / 5 + (Day - 1) - 306;
}

bool& HasFixedNow()
{
	static bool bFixed = false;
	return bFixed;
}

FDateTime& FixedNow()
{
	static FDateTime Fixed;
	return Fixed;
}

FDateTime FromTm(const std::tm& Parts, long Microseconds)
{
	// A tm counts years from 1900 and months from 0.
	return FDateTime(Parts.tm_year + 1900, Parts.tm_mon + 1, Parts.tm_mday, Parts.tm_hour, Parts.tm_min, Parts.tm_sec) +
		FTimespan((int64)Microseconds * ETimespan_TicksPerMicrosecond);
}
}

FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	// The time fields are simply summed, so Hour 24 lands on the next day's midnight.
	const int64 Seconds = DaysSinceYearOne(Year, Month, Day) * 86400 + (int64)Hour * 3600 + (int64)Minute * 60 + Second;
	Ticks = Seconds * ETimespan_TicksPerSecond + (int64)Millisecond * ETimespan_TicksPerMillisecond;
}

FDateTime FDateTime::Now()
{
	if (HasFixedNow())
	{
		return FixedNow();
	}
	timeval Time;
	gettimeofday(&Time, nullptr);
	const std::time_t Seconds = Time.tv_sec;
	std::tm Parts;
	localtime_r(&Seconds, &Parts);
	return FromTm(Parts, Time.tv_usec);
}

FDateTime FDateTime::UtcNow()
{
	if (HasFixedNow())
	{
		return FixedNow();
	}
	timeval Time;
	gettimeofday(&Time, nullptr);
	const std::time_t Seconds = Time.tv_sec;
	std::tm Parts;
	gmtime_r(&Seconds, &Parts);
	return FromTm(Parts, Time.tv_usec);
}

void CoreStandIn::SetNow(const FDateTime& Now)
{
	HasFixedNow() = true;
	FixedNow() = Now;
}

void CoreStandIn::ClearNow()
{
	HasFixedNow() = false;
}
