// Platform types and compiler macros of the stand-in core (Linux, 64-bit). Built with -fshort-wchar, the wide
// character has the 2 bytes it has on Windows, so text code can be tested in both widths.
#pragma once

#include <cstddef>
#include <cstdint>

#define PLATFORM_LINUX 1
#define PLATFORM_WINDOWS 0
#define PLATFORM_MAC 0
#define PLATFORM_64BITS 1
#define PLATFORM_LITTLE_ENDIAN 1

typedef std::uint8_t uint8;
typedef std::uint16_t uint16;
typedef std::uint32_t uint32;
typedef std::uint64_t uint64;
typedef std::int8_t int8;
typedef std::int16_t int16;
typedef std::int32_t int32;
typedef std::int64_t int64;

typedef char ANSICHAR;
typedef wchar_t WIDECHAR;
typedef uint8 UTF8CHAR;
typedef uint16 UCS2CHAR;
typedef char16_t UTF16CHAR;
typedef char32_t UTF32CHAR;
typedef WIDECHAR TCHAR;

typedef std::uintptr_t UPTRINT;
typedef std::intptr_t PTRINT;
typedef std::size_t SIZE_T;
typedef std::ptrdiff_t SSIZE_T;

#if __SIZEOF_WCHAR_T__ == 4
#define PLATFORM_TCHAR_IS_4_BYTES 1
#else
#define PLATFORM_TCHAR_IS_4_BYTES 0
#endif
static_assert(
	sizeof(TCHAR) == (PLATFORM_TCHAR_IS_4_BYTES ? 4 : 2), "the wide character has 4 bytes or, as on Windows, 2");

#ifndef TEXT
#define TEXT_PASTE(x) L##x
#define TEXT(x) TEXT_PASTE(x)
#endif

#define FORCEINLINE inline __attribute__((always_inline))
#define FORCENOINLINE __attribute__((noinline))
#define DLLEXPORT __attribute__((visibility("default")))
#define DLLIMPORT __attribute__((visibility("default")))
#define LINE_TERMINATOR TEXT("\n")

#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

#define CORE_API
#define JSON_API
