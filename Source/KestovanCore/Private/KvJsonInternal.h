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
}
