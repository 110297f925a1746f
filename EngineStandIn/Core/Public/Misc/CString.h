// C-string helpers over any character type, with the engine's spellings.
#pragma once

#include "CoreTypes.h"
#include "Misc/Char.h"

#include <cerrno>
#include <cstdlib>
#include <string>

// Compares, searches, copies and parses zero-terminated strings of any character type, without
// calling the C library's string functions. Case-insensitive work folds characters through TChar,
// and substring searches use the counted comparisons. The integer parsers all end in Strtoi64,
// which does the digit work, while floating-point parsing goes to strtod through one
// specialisation per character type. Except where a method tests for null, its string arguments
// must be valid pointers.
template<typename CharType>
struct TCString
{
	typedef TChar<CharType> FCharOps;

	// Null counts as an empty string here, unlike in the comparisons, which read their arguments
	// at once.
	static FORCEINLINE int32 Strlen(const CharType* String)
	{
		if (String == nullptr)
		{
			return 0;
		}
		const CharType* End = String;
		while (*End)
		{
			++End;
		}
		return (int32)(End - String);
	}

	static int32 Strcmp(const CharType* A, const CharType* B)
	{
		for (;; ++A, ++B)
		{
			const CharType CA = *A;
			const CharType CB = *B;
			if (CA != CB)
			{
				return CA < CB ? -1 : 1;
			}
			if (CA == 0)
			{
				return 0;
			}
		}
	}

	// Compares at most Count characters and stops early at a shared terminator. A Count of 0 makes
	// any two strings equal.
	static int32 Strncmp(const CharType* A, const CharType* B, SIZE_T Count)
	{
		for (; Count > 0; --Count, ++A, ++B)
		{
			const CharType CA = *A;
			const CharType CB = *B;
			if (CA != CB)
			{
				return CA < CB ? -1 : 1;
			}
			if (CA == 0)
			{
				return 0;
			}
		}
		return 0;
	}

	static int32 Stricmp(const CharType* A, const CharType* B)
	{
		for (;; ++A, ++B)
		{
			const CharType CA = *A;
			const CharType CB = *B;
			if (CA != CB)
			{
				// Folding is done only when the raw characters differ. Order follows the
				// lower-case forms, so "_" (95) sorts before "A" (folded to 97), the reverse of
				// Strcmp.
				const CharType LA = FCharOps::ToLower(CA);
				const CharType LB = FCharOps::ToLower(CB);
				if (LA != LB)
				{
					return LA < LB ? -1 : 1;
				}
			}
			if (CA == 0)
			{
				return 0;
			}
		}
	}

	static int32 Strnicmp(const CharType* A, const CharType* B, SIZE_T Count)
	{
		for (; Count > 0; --Count, ++A, ++B)
		{
			const CharType CA = *A;
			const CharType CB = *B;
			if (CA != CB)
			{
				const CharType LA = FCharOps::ToLower(CA);
				const CharType LB = FCharOps::ToLower(CB);
				if (LA != LB)
				{
					return LA < LB ? -1 : 1;
				}
			}
			if (CA == 0)
			{
				return 0;
			}
		}
		return 0;
	}

	/** First occurrence of Find in String (case-sensitive), or null. An empty Find matches at the start. */
	static const CharType* Strstr(const CharType* String, const CharType* Find)
	{
		if (String == nullptr || Find == nullptr)
		{
			return nullptr;
		}
		if (*Find == 0)
		{
			return String;
		}
		const int32 FindLen = Strlen(Find);
		for (; *String; ++String)
		{
			// The first-character test avoids most full comparisons. Strncmp stops at a mismatch,
			// so a String shorter than Find is not read past its terminator.
			if (*String == *Find && Strncmp(String, Find, FindLen) == 0)
			{
				return String;
			}
		}
		return nullptr;
	}
	static CharType* Strstr(CharType* String, const CharType* Find)
	{
		return const_cast<CharType*>(Strstr(const_cast<const CharType*>(String), Find));
	}

	/** First occurrence of Find in String ignoring case, or null. */
	static const CharType* Stristr(const CharType* String, const CharType* Find)
	{
		if (String == nullptr || Find == nullptr)
		{
			return nullptr;
		}
		if (*Find == 0)
		{
			return String;
		}
		const int32 FindLen = Strlen(Find);
		// Folded once, outside the loop, as it is compared with every position tried.
		const CharType First = FCharOps::ToLower(*Find);
		for (; *String; ++String)
		{
			if (FCharOps::ToLower(*String) == First && Strnicmp(String, Find, FindLen) == 0)
			{
				return String;
			}
		}
		return nullptr;
	}
	static CharType* Stristr(CharType* String, const CharType* Find)
	{
		return const_cast<CharType*>(Stristr(const_cast<const CharType*>(String), Find));
	}

	static const CharType* Strchr(const CharType* String, CharType C)
	{
		for (; *String; ++String)
		{
			if (*String == C)
			{
				return String;
			}
		}
		// Searching for 0 gives the terminator's position, where the loop has left String.
		return C == 0 ? String : nullptr;
	}

	static const CharType* Strrchr(const CharType* String, CharType C)
	{
		const CharType* Last = nullptr;
		for (; *String; ++String)
		{
			if (*String == C)
			{
				Last = String;
			}
		}
		return C == 0 ? String : Last;
	}

	// MaxLen counts the terminator, so "hello" with 4 becomes "hel". Unlike the C function, it
	// terminates the result whenever MaxLen is positive and does not pad the rest.
	static CharType* Strncpy(CharType* Dest, const CharType* Src, int32 MaxLen)
	{
		if (MaxLen <= 0)
		{
			return Dest;
		}
		int32 Index = 0;
		for (; Index < MaxLen - 1 && Src[Index]; ++Index)
		{
			Dest[Index] = Src[Index];
		}
		Dest[Index] = 0;
		return Dest;
	}

	/** Parses an integer like strtoll: leading white space, an optional sign, digits of Base. */
	static int64 Strtoi64(const CharType* Start, CharType** End, int32 Base)
	{
		const CharType* P = Start;
		while (FCharOps::IsWhitespace(*P))
		{
			++P;
		}
		bool bNegative = false;
		if (*P == '+' || *P == '-')
		{
			bNegative = (*P == '-');
			++P;
		}
		// The prefix is skipped only when a hex digit follows. Otherwise "0xg" parses as 0 and End
		// points at the x.
		if ((Base == 0 || Base == 16) && P[0] == '0' && (P[1] == 'x' || P[1] == 'X') && FCharOps::IsHexDigit(P[2]))
		{
			P += 2;
			Base = 16;
		}
		else if (Base == 0)
		{
			// For base 0 a leading 0 selects octal, so "017" gives 15. The 0 itself stays to be
			// read as a digit.
			Base = (P[0] == '0') ? 8 : 10;
		}
		const CharType* DigitsStart = P;
		uint64 Value = 0;
		bool bOverflow = false;
		for (;; ++P)
		{
			const uint32 Code = (uint32)*P;
			uint32 Digit;
			// Unsigned subtraction wraps for codes below '0', so one comparison checks both ends
			// of the range.
			if (Code - '0' < 10u)
			{
				Digit = Code - '0';
			}
			else if ((Code | 32u) - 'a' < 26u)
			{
				// Setting bit 32 folds ASCII case, so 'F' and 'f' both give 15.
				Digit = (Code | 32u) - 'a' + 10;
			}
			else
			{
				break;
			}
			if (Digit >= (uint32)Base)
			{
				break;
			}
			// Tested before multiplying, since a wrapped product could look valid. The loop still
			// consumes the remaining digits, so End lands after the whole number.
			if (Value > (MAX_uint64 - Digit) / (uint64)Base)
			{
				bOverflow = true;
			}
			else
			{
				Value = Value * (uint64)Base + Digit;
			}
		}
		// Without digits nothing counts as consumed: End returns to Start, before any white space
		// or sign.
		if (P == DigitsStart)
		{
			if (End)
			{
				*End = const_cast<CharType*>(Start);
			}
			return 0;
		}
		if (End)
		{
			*End = const_cast<CharType*>(P);
		}
		// The negative range reaches one further than the positive, so the magnitude
		// 9223372036854775808 is accepted only after a minus.
		const uint64 Limit = bNegative ? (uint64)MAX_int64 + 1 : (uint64)MAX_int64;
		if (bOverflow || Value > Limit)
		{
			return bNegative ? MIN_int64 : MAX_int64;
		}
		// Negating while unsigned avoids signed overflow for the lowest value.
		return bNegative ? (int64)(0 - Value) : (int64)Value;
	}

	static int32 Strtoi(const CharType* Start, CharType** End, int32 Base)
	{
		// Parsed in 64 bits, then clamped: "3000000000" gives 2147483647. End still reports the
		// full length read.
		const int64 Value = Strtoi64(Start, End, Base);
		return Value > MAX_int32 ? MAX_int32 : (Value < MIN_int32 ? MIN_int32 : (int32)Value);
	}

	static uint64 Strtoui64(const CharType* Start, CharType** End, int32 Base)
	{
		return (uint64)Strtoi64(Start, End, Base);
	}

	static FORCEINLINE int32 Atoi(const CharType* String) { return Strtoi(String, nullptr, 10); }
	static FORCEINLINE int64 Atoi64(const CharType* String) { return Strtoi64(String, nullptr, 10); }
	// Has no general body; a character type without a specialisation below cannot use Atod or
	// Atof.
	static double Atod(const CharType* String);
	static FORCEINLINE float Atof(const CharType* String) { return (float)Atod(String); }
	static FORCEINLINE bool ToBool(const CharType* String)
	{
		// The words must match whole, in any case, with no surrounding space. Other text counts as
		// a number, so "2" and "-1" are true, while "0", "false" and an empty string are false.
		return Stricmp(String, LiteralTrue()) == 0 || Stricmp(String, LiteralYes()) == 0 ||
			Stricmp(String, LiteralOn()) == 0 || Atoi(String) != 0;
	}

	/** Optional sign, digits, at most one '.', nothing else (the engine's test, which also passes a lone sign). */
	static bool IsNumeric(const CharType* Str)
	{
		if (*Str == '-' || *Str == '+')
		{
			++Str;
		}
		bool bHasDot = false;
		for (; *Str; ++Str)
		{
			if (*Str == '.')
			{
				if (bHasDot)
				{
					return false;
				}
				bHasDot = true;
			}
			else if (!FCharOps::IsDigit(*Str))
			{
				return false;
			}
		}
		// An empty string and a lone '.' also get here and pass.
		return true;
	}

private:
	// Spelt out character by character because a string literal has one fixed character type,
	// while this must suit any CharType.
	static const CharType* LiteralTrue()
	{
		static const CharType Text[] = {'t', 'r', 'u', 'e', 0};
		return Text;
	}
	static const CharType* LiteralYes()
	{
		static const CharType Text[] = {'y', 'e', 's', 0};
		return Text;
	}
	static const CharType* LiteralOn()
	{
		static const CharType Text[] = {'o', 'n', 0};
		return Text;
	}
};

// The engine calls the C library's wcstod, whose wide character has the library's own width, which a 2-byte build
// does not have: the number is read from an 8-bit copy instead. Past the leading white space a number is ASCII,
// so the result is the same.
template<>
inline double TCString<WIDECHAR>::Atod(const WIDECHAR* String)
{
	// Done on the wide text because the copy below stops at the first non-ASCII character, which
	// may itself be white space.
	while (FCharOps::IsWhitespace(*String))
	{
		++String;
	}
	std::string Narrow;
	for (; *String && (uint32)*String < 128u; ++String)
	{
		Narrow.push_back((char)*String);
	}
	return std::strtod(Narrow.c_str(), nullptr);
}

template<>
inline double TCString<ANSICHAR>::Atod(const ANSICHAR* String)
{
	return std::strtod(String, nullptr);
}

typedef TCString<TCHAR> FCString;
typedef TCString<ANSICHAR> FCStringAnsi;
typedef TCString<WIDECHAR> FCStringWide;
