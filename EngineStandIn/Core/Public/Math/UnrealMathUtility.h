// FMath: the engine's maths helpers.
#pragma once

#include "CoreTypes.h"
#include "HAL/PlatformMath.h"

// Small numeric helpers built on the platform's maths: clamping, rounding division, interpolation,
// tolerant comparison and random ranges. The tolerances defined here are the defaults of the
// comparisons below. The integer random helpers all go through RandHelper, which scales FRand to a
// count of values.
#define PI (3.1415926535897932f)
#define SMALL_NUMBER (1.e-8f)
#define KINDA_SMALL_NUMBER (1.e-4f)
#define BIG_NUMBER (3.4e+38f)
#define DOUBLE_SMALL_NUMBER (1.e-8)
#define DOUBLE_KINDA_SMALL_NUMBER (1.e-4)

struct FMath : public FPlatformMath
{
	template<class T>
	static constexpr FORCEINLINE T Clamp(const T X, const T Min, const T Max)
	{
		// Min must not exceed Max. Clamp(12, 0, 10) fails both tests and gives 10.
		return X < Min ? Min : X < Max ? X : Max;
	}
	template<class T>
	static constexpr FORCEINLINE T Square(const T A)
	{
		return A * A;
	}
	template<class T>
	static constexpr FORCEINLINE T Max3(const T A, const T B, const T C)
	{
		return Max(Max(A, B), C);
	}
	template<class T>
	static constexpr FORCEINLINE T Min3(const T A, const T B, const T C)
	{
		return Min(Min(A, B), C);
	}
	template<class T>
	static constexpr FORCEINLINE T DivideAndRoundUp(T Dividend, T Divisor)
	{
		// Meant for non-negative integers with a positive divisor, and the sum must fit in T. 10
		// by 4 gives 13 / 4 = 3.
		return (Dividend + Divisor - 1) / Divisor;
	}
	template<class T>
	static constexpr FORCEINLINE T DivideAndRoundDown(T Dividend, T Divisor)
	{
		return Dividend / Divisor;
	}
	template<class T>
	static FORCEINLINE T Lerp(const T& A, const T& B, float Alpha)
	{
		// The cast back to T truncates for integers: from 0 to 10 at 0.25 gives 2.
		return (T)(A + Alpha * (B - A));
	}

	static FORCEINLINE bool IsNearlyEqual(float A, float B, float ErrorTolerance = SMALL_NUMBER)
	{
		// The tolerance is absolute, not relative. Adjacent floats near 1 lie further apart than
		// the default 1e-8, so larger values need a wider tolerance.
		return Abs<float>(A - B) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyEqual(double A, double B, double ErrorTolerance = DOUBLE_SMALL_NUMBER)
	{
		return Abs<double>(A - B) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyZero(float Value, float ErrorTolerance = SMALL_NUMBER)
	{
		return Abs<float>(Value) <= ErrorTolerance;
	}
	static FORCEINLINE bool IsNearlyZero(double Value, double ErrorTolerance = DOUBLE_SMALL_NUMBER)
	{
		return Abs<double>(Value) <= ErrorTolerance;
	}
	// Clearing the lowest set bit leaves nothing when only one was set: 8 & 7 is 0, 6 & 5 is 4.
	// Zero would pass that test, hence the first one.
	static FORCEINLINE bool IsPowerOfTwo(uint32 Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

	/** A random integer from 0 to A - 1 (0 when A is not positive). */
	static FORCEINLINE int32 RandHelper(int32 A) { return A > 0 ? Min(TruncToInt(FRand() * (float)A), A - 1) : 0; }
	/** A random integer from Min to Max inclusive. */
	static FORCEINLINE int32 RandRange(int32 InMin, int32 InMax)
	{
		// Both ends count, so 3 to 5 is 3 values. The span must fit in int32.
		const int32 Range = (InMax - InMin) + 1;
		return InMin + RandHelper(Range);
	}
	static FORCEINLINE float FRandRange(float InMin, float InMax) { return InMin + (InMax - InMin) * FRand(); }
	static FORCEINLINE float RandRange(float InMin, float InMax) { return FRandRange(InMin, InMax); }
	static FORCEINLINE bool RandBool() { return RandRange(0, 1) == 1; }
};
