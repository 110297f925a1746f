#pragma once

#include "CoreMinimal.h"

// The codec's sources share these: the switch of the vector paths and the surrogate tests of every text pass.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KV_JSON_SSE2 1
#else
#define KV_JSON_SSE2 0
#endif
// Where the compiler can build single functions for wider vectors, the UTF-8 reader also has an AVX2 form, taken when
// the processor has it. KV_JSON_PORTABLE keeps to SSE2, so that a test build covers that form on any processor.
#if KV_JSON_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) &&          \
	!defined(KV_JSON_PORTABLE)
#define KV_JSON_AVX2 1
#else
#define KV_JSON_AVX2 0
#endif

namespace KvJson
{
constexpr uint32 HighSurrogateFirst = 0xD800;
constexpr uint32 LowSurrogateFirst = 0xDC00;
constexpr uint32 LowSurrogateLast = 0xDFFF;

// Elements are compared as unsigned: the wide character is signed on some platforms, and an element above
// U+10FFFF must not pass for a control character.
FORCEINLINE uint32 CodeOf(TCHAR Char)
{
	return static_cast<uint32>(Char);
}

FORCEINLINE bool IsHighSurrogate(uint32 Code)
{
	return Code >= HighSurrogateFirst && Code < LowSurrogateFirst;
}

FORCEINLINE bool IsLowSurrogate(uint32 Code)
{
	return Code >= LowSurrogateFirst && Code <= LowSurrogateLast;
}

FORCEINLINE bool IsSurrogate(uint32 Code)
{
	return Code >= HighSurrogateFirst && Code <= LowSurrogateLast;
}

#if KV_JSON_SSE2
// Lanes of elements as all bits set where a test holds. Elements compare without sign: as signed numbers with the
// sign bit flipped.

/** The 32-bit lanes that are surrogates. */
FORCEINLINE __m128i SurrogateLanes32(__m128i Codes)
{
	const __m128i Flip = _mm_set1_epi32(MIN_int32);
	const __m128i Offset =
		_mm_xor_si128(_mm_sub_epi32(Codes, _mm_set1_epi32(static_cast<int32>(HighSurrogateFirst))), Flip);
	return _mm_cmplt_epi32(Offset, _mm_set1_epi32(0x800 ^ MIN_int32));
}

/** The 32-bit lanes that cleaning drops or changes: control characters, DEL and surrogates. */
FORCEINLINE __m128i CleanedLanes32(__m128i Codes)
{
	const __m128i Control =
		_mm_cmplt_epi32(_mm_xor_si128(Codes, _mm_set1_epi32(MIN_int32)), _mm_set1_epi32(32 ^ MIN_int32));
	return _mm_or_si128(_mm_or_si128(Control, _mm_cmpeq_epi32(Codes, _mm_set1_epi32(127))), SurrogateLanes32(Codes));
}

/** The 16-bit lanes that are surrogates. */
FORCEINLINE __m128i SurrogateLanes16(__m128i Codes)
{
	const __m128i Flip = _mm_set1_epi16(MIN_int16);
	const __m128i Offset =
		_mm_xor_si128(_mm_sub_epi16(Codes, _mm_set1_epi16(static_cast<int16>(HighSurrogateFirst))), Flip);
	return _mm_cmplt_epi16(Offset, _mm_set1_epi16(static_cast<int16>(0x800 ^ MIN_int16)));
}

/** The 16-bit lanes that cleaning drops or changes: control characters, DEL and surrogates. */
FORCEINLINE __m128i CleanedLanes16(__m128i Codes)
{
	const __m128i Control = _mm_cmplt_epi16(
		_mm_xor_si128(Codes, _mm_set1_epi16(MIN_int16)), _mm_set1_epi16(static_cast<int16>(32 ^ MIN_int16)));
	return _mm_or_si128(_mm_or_si128(Control, _mm_cmpeq_epi16(Codes, _mm_set1_epi16(127))), SurrogateLanes16(Codes));
}
#endif
}
