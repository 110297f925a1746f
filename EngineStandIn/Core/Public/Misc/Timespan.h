// FTimespan: a span of time in 100-nanosecond ticks.
#pragma once

#include "CoreTypes.h"

#include <cmath>

// Represents a duration as one signed 64-bit tick count, with these constants as the scale between
// ticks and larger units. The From functions multiply a fractional amount up to ticks and pass
// through FromTicks, which rounds and clamps; the GetTotal functions divide back down to a double.
// Arithmetic and comparison use the raw count and do not clamp.
#define ETimespan_TicksPerMicrosecond 10
#define ETimespan_TicksPerMillisecond 10000
#define ETimespan_TicksPerSecond 10000000
#define ETimespan_TicksPerMinute 600000000
// This and the day constant exceed 32 bits, so expressions using them are evaluated in 64 bits or
// in double.
#define ETimespan_TicksPerHour 36000000000
#define ETimespan_TicksPerDay 864000000000

class FTimespan
{
public:
	FTimespan()
		: Ticks(0)
	{
	}
	explicit FTimespan(int64 InTicks)
		: Ticks(InTicks)
	{
	}
	// The casts widen before multiplying, as 600000 hours times 3600 would already overflow int32.
	// For 1, 1, 1 the sum is 3661 seconds, giving 36610000000 ticks.
	FTimespan(int32 Hours, int32 Minutes, int32 Seconds)
		: Ticks(((int64)Hours * 3600 + (int64)Minutes * 60 + Seconds) * ETimespan_TicksPerSecond)
	{
	}

	static FTimespan Zero() { return FTimespan(0); }
	static FTimespan MaxValue() { return FTimespan(MAX_int64); }
	static FTimespan MinValue() { return FTimespan(MIN_int64); }
	static FTimespan FromDays(double Days) { return FromTicks(Days * (double)ETimespan_TicksPerDay); }
	static FTimespan FromHours(double Hours) { return FromTicks(Hours * (double)ETimespan_TicksPerHour); }
	static FTimespan FromMinutes(double Minutes) { return FromTicks(Minutes * (double)ETimespan_TicksPerMinute); }
	static FTimespan FromSeconds(double Seconds) { return FromTicks(Seconds * (double)ETimespan_TicksPerSecond); }
	static FTimespan FromMilliseconds(double Milliseconds)
	{
		return FromTicks(Milliseconds * (double)ETimespan_TicksPerMillisecond);
	}
	static FTimespan FromMicroseconds(double Microseconds)
	{
		return FromTicks(Microseconds * (double)ETimespan_TicksPerMicrosecond);
	}

	int64 GetTicks() const { return Ticks; }
	double GetTotalDays() const { return (double)Ticks / ETimespan_TicksPerDay; }
	double GetTotalHours() const { return (double)Ticks / ETimespan_TicksPerHour; }
	double GetTotalMinutes() const { return (double)Ticks / ETimespan_TicksPerMinute; }
	double GetTotalSeconds() const { return (double)Ticks / ETimespan_TicksPerSecond; }
	double GetTotalMilliseconds() const { return (double)Ticks / ETimespan_TicksPerMillisecond; }
	double GetTotalMicroseconds() const { return (double)Ticks / ETimespan_TicksPerMicrosecond; }
	bool IsZero() const { return Ticks == 0; }

	FTimespan operator+(const FTimespan& Other) const { return FTimespan(Ticks + Other.Ticks); }
	FTimespan operator-(const FTimespan& Other) const { return FTimespan(Ticks - Other.Ticks); }
	FTimespan operator-() const { return FTimespan(-Ticks); }
	FTimespan& operator+=(const FTimespan& Other)
	{
		Ticks += Other.Ticks;
		return *this;
	}
	FTimespan& operator-=(const FTimespan& Other)
	{
		Ticks -= Other.Ticks;
		return *this;
	}
	bool operator==(const FTimespan& Other) const { return Ticks == Other.Ticks; }
	bool operator!=(const FTimespan& Other) const { return Ticks != Other.Ticks; }
	bool operator<(const FTimespan& Other) const { return Ticks < Other.Ticks; }
	bool operator<=(const FTimespan& Other) const { return Ticks <= Other.Ticks; }
	bool operator>(const FTimespan& Other) const { return Ticks > Other.Ticks; }
	bool operator>=(const FTimespan& Other) const { return Ticks >= Other.Ticks; }

private:
	static FTimespan FromTicks(double InTicks)
	{
		// Round to the nearest tick, saturating at the range ends.
		const double Rounded = std::floor(InTicks + 0.5);
		// As a double this limit is 2^63, one past the largest int64, so the cast below stays in
		// range. The negated test also sends NaN here, giving MaxValue.
		if (!(Rounded < 9223372036854775807.0))
		{
			return MaxValue();
		}
		if (!(Rounded > -9223372036854775807.0))
		{
			return MinValue();
		}
		return FTimespan((int64)Rounded);
	}

	int64 Ticks;
};
