// Character classification and case mapping. Wide characters use the C library's mapping (towlower),
// with an ASCII shortcut that gives the same answers.
#pragma once

#include "CoreTypes.h"

#include <cwctype>

// Classifies and converts single characters, answering ASCII codes with direct arithmetic and
// mostly passing higher codes to the C library's wide functions, whose answers depend on the
// current locale. The methods hold no state, and the three typedefs at the end name the character
// types in use.
template<typename CharType>
struct TChar
{
	static FORCEINLINE CharType ToLower(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		if (Code < 128)
		{
			// Codes below 'A' wrap to large unsigned values, so one comparison tests the whole
			// range. 'Q' (81) becomes 113, 'q'.
			return (Code - 'A' < 26u) ? (CharType)(Code + 32) : Char;
		}
		return (CharType)::towlower((wint_t)Code);
	}
	static FORCEINLINE CharType ToUpper(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		if (Code < 128)
		{
			return (Code - 'a' < 26u) ? (CharType)(Code - 32) : Char;
		}
		return (CharType)::towupper((wint_t)Code);
	}
	static FORCEINLINE bool IsUpper(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		return Code < 128 ? (Code - 'A' < 26u) : ::iswupper((wint_t)Code) != 0;
	}
	static FORCEINLINE bool IsLower(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		return Code < 128 ? (Code - 'a' < 26u) : ::iswlower((wint_t)Code) != 0;
	}
	static FORCEINLINE bool IsAlpha(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		return Code < 128 ? ((Code | 32u) - 'a' < 26u) : ::iswalpha((wint_t)Code) != 0;
	}
	// Accepts ASCII digits only; digits of other scripts fail, here and in IsHexDigit.
	static FORCEINLINE bool IsDigit(CharType Char) { return (uint32)Char - '0' < 10u; }
	static FORCEINLINE bool IsAlnum(CharType Char) { return IsAlpha(Char) || IsDigit(Char); }
	static FORCEINLINE bool IsHexDigit(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		return Code - '0' < 10u || (Code | 32u) - 'a' < 6u;
	}
	static FORCEINLINE bool IsWhitespace(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		if (Code < 128)
		{
			// Codes 9 to 13 run from tab to carriage return.
			return Code == ' ' || (Code >= 9 && Code <= 13);
		}
		return ::iswspace((wint_t)Code) != 0;
	}
	static FORCEINLINE bool IsPunct(CharType Char)
	{
		const uint32 Code = (uint32)Char;
		// Punctuation outside ASCII is reported as false, without asking the library.
		return Code < 128 ? ::iswpunct((wint_t)Code) != 0 : false;
	}
	static FORCEINLINE bool IsLinebreak(CharType Char) { return Char == '\n' || Char == '\r'; }
	// Meaningful only for '0' to '9', which the caller must ensure: '7' gives 7, but 'A' gives 17.
	static FORCEINLINE int32 ConvertCharDigitToInt(CharType Char) { return (int32)Char - '0'; }
};

typedef TChar<TCHAR> FChar;
typedef TChar<WIDECHAR> FCharWide;
typedef TChar<ANSICHAR> FCharAnsi;
