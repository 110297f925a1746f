// Platform maths: the basic numeric functions. FMath (Math/UnrealMathUtility.h) adds the rest.
#pragma once

#include "CoreTypes.h"

#include <cmath>
#include <cstdlib>

// Wraps the C++ maths library in static functions, mostly in float and double forms, and adds
// small generic helpers. The struct has no data; the random functions alone depend on state, which
// the C library keeps. Rounding is built on flooring, so its treatment of halves follows from
// FloorToInt and FloorToFloat. The conversions to int32 need a finite input whose result fits,
// since C++ leaves other casts undefined.
struct CORE_API FPlatformMath
{
	// The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2, where FloorToInt
	// gives -3.
	static FORCEINLINE int32 TruncToInt(float F) { return (int32)F; }
	static FORCEINLINE int32 TruncToInt(double F) { return (int32)F; }
	static FORCEINLINE float TruncToFloat(float F) { return std::trunc(F); }
	static FORCEINLINE double TruncToDouble(double F) { return std::trunc(F); }
	static FORCEINLINE int32 FloorToInt(float F) { return (int32)std::floor(F); }
	static FORCEINLINE int32 FloorToInt(double F) { return (int32)std::floor(F); }
	static FORCEINLINE float FloorToFloat(float F) { return std::floor(F); }
	static FORCEINLINE double FloorToDouble(double F) { return std::floor(F); }
	// Halves go up, not away from zero as with std::round: 2.5 becomes floor(3.0) = 3, while -2.5
	// becomes floor(-2.0) = -2.
	static FORCEINLINE int32 RoundToInt(float F) { return FloorToInt(F + 0.5f); }
	static FORCEINLINE int32 RoundToInt(double F) { return FloorToInt(F + 0.5); }
	static FORCEINLINE float RoundToFloat(float F) { return FloorToFloat(F + 0.5f); }
	static FORCEINLINE double RoundToDouble(double F) { return FloorToDouble(F + 0.5); }
	static FORCEINLINE int32 CeilToInt(float F) { return (int32)std::ceil(F); }
	static FORCEINLINE int32 CeilToInt(double F) { return (int32)std::ceil(F); }
	static FORCEINLINE float CeilToFloat(float F) { return std::ceil(F); }
	static FORCEINLINE double CeilToDouble(double F) { return std::ceil(F); }
	// Keeps the sign of the input: -2.75 gives -0.75. Frac measures from the floor instead, so the
	// same input gives 0.25.
	static FORCEINLINE float Fractional(float Value) { return Value - TruncToFloat(Value); }
	static FORCEINLINE float Frac(float Value) { return Value - FloorToFloat(Value); }

	static FORCEINLINE float Exp(float Value) { return std::exp(Value); }
	static FORCEINLINE double Exp(double Value) { return std::exp(Value); }
	static FORCEINLINE float Loge(float Value) { return std::log(Value); }
	static FORCEINLINE double Loge(double Value) { return std::log(Value); }
	static FORCEINLINE float Log2(float Value) { return std::log2(Value); }
	static FORCEINLINE double Log2(double Value) { return std::log2(Value); }
	// The result takes the sign of X: Fmod(-5, 3) is -2, not 1.
	static FORCEINLINE float Fmod(float X, float Y) { return std::fmod(X, Y); }
	static FORCEINLINE double Fmod(double X, double Y) { return std::fmod(X, Y); }
	static FORCEINLINE float Sin(float Value) { return std::sin(Value); }
	static FORCEINLINE float Cos(float Value) { return std::cos(Value); }
	static FORCEINLINE float Sqrt(float Value) { return std::sqrt(Value); }
	static FORCEINLINE double Sqrt(double Value) { return std::sqrt(Value); }
	static FORCEINLINE float Pow(float A, float B) { return std::pow(A, B); }
	static FORCEINLINE double Pow(double A, double B) { return std::pow(A, B); }
	static FORCEINLINE float InvSqrt(float F) { return 1.0f / std::sqrt(F); }

	static FORCEINLINE bool IsNaN(float A) { return std::isnan(A); }
	static FORCEINLINE bool IsNaN(double A) { return std::isnan(A); }
	static FORCEINLINE bool IsFinite(float A) { return std::isfinite(A); }
	static FORCEINLINE bool IsFinite(double A) { return std::isfinite(A); }
	// Reads the sign bit rather than comparing with zero, so negative zero counts as negative.
	static FORCEINLINE bool IsNegativeFloat(float A) { return std::signbit(A); }
	static FORCEINLINE bool IsNegativeDouble(double A) { return std::signbit(A); }

	/** The number of zero bits below the lowest set bit; 32 for zero. */
	static FORCEINLINE uint32 CountTrailingZeros(uint32 Value)
	{
		// Zero is handled apart because __builtin_ctz is undefined for it. For 40, binary 101000,
		// the result is 3.
		return Value == 0 ? 32u : static_cast<uint32>(__builtin_ctz(Value));
	}

	/** The C library's random integer, 0 to RAND_MAX. */
	static int32 Rand();
	/** Seeds the C library's random generator. */
	static void RandInit(int32 Seed);
	/** Rand() divided by RAND_MAX: 0 to 1 inclusive. */
	static float FRand();

	template<class T>
	static constexpr FORCEINLINE T Abs(const T A)
	{
		// For signed integers the lowest value must not be passed, as its negation doesn't fit the
		// type.
		return (A >= (T)0) ? A : -A;
	}
	template<class T>
	static constexpr FORCEINLINE T Sign(const T A)
	{
		// Zero gives 0, and so does a NaN, since both comparisons are then false.
		return (A > (T)0) ? (T)1 : ((A < (T)0) ? (T)-1 : (T)0);
	}
	template<class T>
	static constexpr FORCEINLINE T Max(const T A, const T B)
	{
		// A comparison with NaN is false, so B is returned: Max(NaN, 1) is 1 but Max(1, NaN) is
		// NaN. Min behaves likewise. Both arguments must have one type, or the caller names T.
		return (A >= B) ? A : B;
	}
	template<class T>
	static constexpr FORCEINLINE T Min(const T A, const T B)
	{
		return (A <= B) ? A : B;
	}
};

typedef FPlatformMath FGenericPlatformMath;
