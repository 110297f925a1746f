// FDateTime: a calendar date and time in 100-nanosecond ticks since 1 January of year 1.
#pragma once

#include "CoreTypes.h"
#include "Misc/Timespan.h"

// Holds one signed tick count, and comparison and arithmetic work on it directly. Subtracting two
// dates gives an FTimespan, while adding or subtracting an FTimespan gives another date. Both
// types count in the same unit, so no conversion or range check takes place.
class CORE_API FDateTime
{
public:
	FDateTime()
		: Ticks(0)
	{
	}
	explicit FDateTime(int64 InTicks)
		: Ticks(InTicks)
	{
	}
	FDateTime(
		int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0, int32 Millisecond = 0);

	/** The local date and time. */
	static FDateTime Now();
	static FDateTime UtcNow();

	int64 GetTicks() const { return Ticks; }

	// Negative when Other is the later of the two.
	FTimespan operator-(const FDateTime& Other) const { return FTimespan(Ticks - Other.Ticks); }
	FDateTime operator+(const FTimespan& Span) const { return FDateTime(Ticks + Span.GetTicks()); }
	FDateTime operator-(const FTimespan& Span) const { return FDateTime(Ticks - Span.GetTicks()); }
	bool operator==(const FDateTime& Other) const { return Ticks == Other.Ticks; }
	bool operator!=(const FDateTime& Other) const { return Ticks != Other.Ticks; }
	bool operator<(const FDateTime& Other) const { return Ticks < Other.Ticks; }

private:
	int64 Ticks;
};
