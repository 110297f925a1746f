// FString: a growable string of TCHAR. Equality, ordering and hashing ignore letter case, as in the engine.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/CString.h"
#include "Templates/TypeHash.h"

#include <type_traits>

class FString
{
public:
	typedef TArray<TCHAR> DataType;

	FString() {}
	FString(const FString&) = default;
	FString(FString&&) = default;
	FString& operator=(const FString&) = default;
	FString& operator=(FString&&) = default;

	FString(const TCHAR* Str) { Assign(Str, TCString<TCHAR>::Strlen(Str)); }
	FString(const ANSICHAR* Str);
	/** The first Count characters of Src (which need not be terminated there). */
	FString(int32 Count, const TCHAR* Src) { Assign(Src, Count); }
	FString(const FString& Other, int32 ExtraSlack)
	{
		Reserve(Other.Len() + ExtraSlack);
		Append(Other);
	}
	FString(FString&& Other, int32 ExtraSlack)
		: Data(MoveTemp(Other.Data))
	{
		Reserve(Len() + ExtraSlack);
	}

	FString& operator=(const TCHAR* Str)
	{
		if (Str && Data.Num() && Str >= Data.GetData() && Str < Data.GetData() + Data.Num())
		{
			// Str points into our own text: copy it out before the storage is reused.
			FString Copy(Str);
			*this = MoveTemp(Copy);
			return *this;
		}
		Data.Reset();
		Assign(Str, TCString<TCHAR>::Strlen(Str));
		return *this;
	}

	// Access

	FORCEINLINE const TCHAR* operator*() const { return Data.Num() ? Data.GetData() : TEXT(""); }
	FORCEINLINE DataType& GetCharArray() { return Data; }
	FORCEINLINE const DataType& GetCharArray() const { return Data; }
	FORCEINLINE int32 Len() const { return Data.Num() ? Data.Num() - 1 : 0; }
	FORCEINLINE bool IsEmpty() const { return Data.Num() <= 1; }
	FORCEINLINE bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }
	// Range-checked in every build but Shipping, as the engine's is; the terminator is not a valid index.
	FORCEINLINE TCHAR& operator[](int32 Index)
	{
		check(IsValidIndex(Index));
		return Data.GetData()[Index];
	}
	FORCEINLINE const TCHAR& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return Data.GetData()[Index];
	}
	FORCEINLINE SIZE_T GetAllocatedSize() const { return Data.GetAllocatedSize(); }

	// Range-for over the characters (not the terminator).
	FORCEINLINE TCHAR* begin() { return Data.GetData(); }
	FORCEINLINE const TCHAR* begin() const { return Data.GetData(); }
	FORCEINLINE TCHAR* end() { return Data.GetData() + Len(); }
	FORCEINLINE const TCHAR* end() const { return Data.GetData() + Len(); }

	// Size

	/** Removes all text; releases the storage unless Slack asks to keep room. */
	void Empty(int32 Slack = 0) { Data.Empty(Slack ? Slack + 1 : 0); }
	/** Removes all text and keeps the storage. */
	void Reset(int32 NewReservedSize = 0) { Data.Reset(NewReservedSize ? NewReservedSize + 1 : 0); }
	void Reserve(int32 CharacterCount)
	{
		if (CharacterCount > 0)
		{
			Data.Reserve(CharacterCount + 1);
		}
	}
	void Shrink() { Data.Shrink(); }

	// Appending

	FString& AppendChar(TCHAR InChar)
	{
		if (InChar != 0)
		{
			if (Data.Num() == 0)
			{
				Data.Add(InChar);
				Data.Add(0);
			}
			else
			{
				Data[Data.Num() - 1] = InChar;
				Data.Add(0);
			}
		}
		return *this;
	}

	FString& AppendChars(const TCHAR* Array, int32 Count);
	FString& Append(const TCHAR* Text, int32 Count) { return AppendChars(Text, Count); }
	FString& Append(const TCHAR* Text) { return AppendChars(Text, TCString<TCHAR>::Strlen(Text)); }
	FString& Append(const FString& Text) { return AppendChars(Text.Data.GetData(), Text.Len()); }

	FString& operator+=(const FString& Str) { return Append(Str); }
	FString& operator+=(const TCHAR* Str) { return Append(Str); }
	FString& operator+=(TCHAR Char) { return AppendChar(Char); }
	FString& operator/=(const FString& Str)
	{
		PathAppend(*Str, Str.Len());
		return *this;
	}
	FString& operator/=(const TCHAR* Str)
	{
		PathAppend(Str, TCString<TCHAR>::Strlen(Str));
		return *this;
	}

	/** Appends Str as a path component, adding a '/' between when needed. */
	void PathAppend(const TCHAR* Str, int32 StrLength);

	void InsertAt(int32 Index, TCHAR Character);
	void InsertAt(int32 Index, const FString& Characters);
	void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true);

	// Comparison

	int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
	{
		return SearchCase == ESearchCase::CaseSensitive ? TCString<TCHAR>::Strcmp(**this, *Other)
														: TCString<TCHAR>::Stricmp(**this, *Other);
	}
	bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
	{
		if (Len() != Other.Len())
		{
			return false;
		}
		return SearchCase == ESearchCase::CaseSensitive ? TCString<TCHAR>::Strncmp(**this, *Other, (SIZE_T)Len()) == 0
														: TCString<TCHAR>::Strnicmp(**this, *Other, (SIZE_T)Len()) == 0;
	}

	bool StartsWith(const TCHAR* InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool StartsWith(const FString& InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const TCHAR* InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const FString& InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	/** Removes InPrefix from the start when present; returns whether it was. */
	bool RemoveFromStart(const FString& InPrefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase)
	{
		if (StartsWith(InPrefix, SearchCase))
		{
			RemoveAt(0, InPrefix.Len());
			return true;
		}
		return false;
	}
	/** Removes InSuffix from the end when present; returns whether it was. */
	bool RemoveFromEnd(const FString& InSuffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase)
	{
		if (EndsWith(InSuffix, SearchCase))
		{
			RemoveAt(Len() - InSuffix.Len(), InSuffix.Len());
			return true;
		}
		return false;
	}
	bool MatchesWildcard(const FString& Wildcard, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;

	// Searching

	int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const
	{
		return FindImpl(SubStr, TCString<TCHAR>::Strlen(SubStr), SearchCase, SearchDir, StartPosition);
	}
	int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const
	{
		return FindImpl(*SubStr, SubStr.Len(), SearchCase, SearchDir, StartPosition);
	}
	bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool Contains(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool FindChar(TCHAR InChar, int32& Index) const;
	bool FindLastChar(TCHAR InChar, int32& Index) const;

	/** Splits at the first (or last) occurrence of InS; false, with the outputs untouched, when absent. */
	bool Split(const FString& InS, FString* LeftS, FString* RightS,
		ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const;

	// Substrings

	FString Left(int32 Count) const
	{
		const int32 Length = Len();
		return FString(Count < 0 ? 0 : (Count > Length ? Length : Count), **this);
	}
	FString LeftChop(int32 Count) const
	{
		const int32 Length = Len();
		const int32 Keep = Length - (Count < 0 ? 0 : (Count > Length ? Length : Count));
		return FString(Keep, **this);
	}
	FString Right(int32 Count) const
	{
		const int32 Length = Len();
		const int32 Keep = Count < 0 ? 0 : (Count > Length ? Length : Count);
		return FString(Keep, **this + Length - Keep);
	}
	FString RightChop(int32 Count) const
	{
		const int32 Length = Len();
		const int32 Start = Count < 0 ? 0 : (Count > Length ? Length : Count);
		return FString(Length - Start, **this + Start);
	}
	FString Mid(int32 Start, int32 Count = MAX_int32) const;

	// Case and white space (copies and in-place forms)

	FString ToLower() const
	{
		FString Result(*this);
		Result.ToLowerInline();
		return Result;
	}
	FString ToUpper() const
	{
		FString Result(*this);
		Result.ToUpperInline();
		return Result;
	}
	void ToLowerInline();
	void ToUpperInline();

	/** Removes leading white space (FChar::IsWhitespace) in place and returns a copy of the result. */
	FString Trim()
	{
		TrimStartInline();
		return *this;
	}
	/** Removes trailing white space in place and returns a copy of the result. */
	FString TrimTrailing()
	{
		TrimEndInline();
		return *this;
	}
	FString TrimQuotes(bool* bQuotesRemoved = nullptr) const;

	// Replacing and splitting

	FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	/** Replaces every occurrence in place; returns how many were replaced. */
	int32 ReplaceInline(
		const TCHAR* SearchText, const TCHAR* ReplacementText, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* pchDelim, bool InCullEmpty = true) const;
	int32 ParseIntoArrayLines(TArray<FString>& OutArray, bool InCullEmpty = true) const;

	FString Reverse() const;
	void ReverseString();

	// Numbers

	bool IsNumeric() const { return !IsEmpty() && TCString<TCHAR>::IsNumeric(**this); }

	static FString FromInt(int32 Num);
	static FString Chr(TCHAR Ch);
	static FString ChrN(int32 NumCharacters, TCHAR Char);
	/** Fixed-point with six decimals, trailing zeros trimmed to at least InMinFractionalDigits. */
	static FString SanitizeFloat(double InFloat) { return SanitizeFloat(InFloat, 1); }

	/**
	 * printf-style formatting with the engine's conventions: %s takes a TCHAR string; the numeric
	 * conversions, flags, widths, precisions and the length modifiers h, l, ll, z follow C.
	 */
	template<typename... Types>
	static FString Printf(const TCHAR* Fmt, Types... Args)
	{
		static_assert(StandInAllPrintfArgs<Types...>::value,
			"Printf takes only numbers, characters, enums and pointers (pass *Str for an FString)");
		return PrintfImpl(Fmt, Args...);
	}
	static FString PrintfImpl(const TCHAR* Fmt, ...);

private:
	template<typename... Types>
	struct StandInAllPrintfArgs;

	// The stand-in's own helpers; the engine's FString has none of these.
	static FString SanitizeFloat(double InFloat, int32 InMinFractionalDigits);
	void LeftInline(int32 Count, bool bAllowShrinking = true);
	void LeftChopInline(int32 Count, bool bAllowShrinking = true);
	void RightInline(int32 Count, bool bAllowShrinking = true);
	void RightChopInline(int32 Count, bool bAllowShrinking = true);
	void MidInline(int32 Start, int32 Count = MAX_int32, bool bAllowShrinking = true);
	void TrimStartInline();
	void TrimEndInline();

	void Assign(const TCHAR* Src, int32 Count)
	{
		if (Src && Count > 0)
		{
			Data.Reserve(Count + 1);
			Data.Append(Src, Count);
			Data.Add(0);
		}
	}

	int32 FindImpl(const TCHAR* SubStr, int32 SubLen, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir,
		int32 StartPosition) const;

	DataType Data;
};

template<>
struct FString::StandInAllPrintfArgs<>
{
	static constexpr bool value = true;
};
template<typename First, typename... Rest>
struct FString::StandInAllPrintfArgs<First, Rest...>
{
	static constexpr bool value = (std::is_arithmetic<First>::value || std::is_enum<First>::value ||
									  std::is_pointer<First>::value || std::is_null_pointer<First>::value) &&
		StandInAllPrintfArgs<Rest...>::value;
};

// Equality and ordering ignore letter case, as the engine's FString operators do.
FORCEINLINE bool operator==(const FString& A, const FString& B)
{
	return A.Equals(B, ESearchCase::IgnoreCase);
}
FORCEINLINE bool operator==(const FString& A, const TCHAR* B)
{
	return TCString<TCHAR>::Stricmp(*A, B ? B : TEXT("")) == 0;
}
FORCEINLINE bool operator==(const TCHAR* A, const FString& B)
{
	return B == A;
}
FORCEINLINE bool operator!=(const FString& A, const FString& B)
{
	return !(A == B);
}
FORCEINLINE bool operator!=(const FString& A, const TCHAR* B)
{
	return !(A == B);
}
FORCEINLINE bool operator!=(const TCHAR* A, const FString& B)
{
	return !(B == A);
}
FORCEINLINE bool operator<(const FString& A, const FString& B)
{
	return TCString<TCHAR>::Stricmp(*A, *B) < 0;
}
FORCEINLINE bool operator>(const FString& A, const FString& B)
{
	return TCString<TCHAR>::Stricmp(*A, *B) > 0;
}
FORCEINLINE bool operator<=(const FString& A, const FString& B)
{
	return TCString<TCHAR>::Stricmp(*A, *B) <= 0;
}
FORCEINLINE bool operator>=(const FString& A, const FString& B)
{
	return TCString<TCHAR>::Stricmp(*A, *B) >= 0;
}

inline FString operator+(const FString& A, const FString& B)
{
	FString Result(A, B.Len());
	Result += B;
	return Result;
}
inline FString operator+(FString&& A, const FString& B)
{
	FString Result(MoveTemp(A), B.Len());
	Result += B;
	return Result;
}
inline FString operator+(const FString& A, const TCHAR* B)
{
	const int32 BLen = TCString<TCHAR>::Strlen(B);
	FString Result(A, BLen);
	Result.AppendChars(B, BLen);
	return Result;
}
inline FString operator+(FString&& A, const TCHAR* B)
{
	const int32 BLen = TCString<TCHAR>::Strlen(B);
	FString Result(MoveTemp(A), BLen);
	Result.AppendChars(B, BLen);
	return Result;
}
inline FString operator+(const TCHAR* A, const FString& B)
{
	const int32 ALen = TCString<TCHAR>::Strlen(A);
	FString Result;
	Result.Reserve(ALen + B.Len());
	Result.AppendChars(A, ALen);
	Result += B;
	return Result;
}
inline FString operator+(const FString& A, TCHAR B)
{
	FString Result(A, 1);
	Result.AppendChar(B);
	return Result;
}
inline FString operator+(FString&& A, TCHAR B)
{
	FString Result(MoveTemp(A), 1);
	Result.AppendChar(B);
	return Result;
}
inline FString operator/(const FString& A, const FString& B)
{
	FString Result(A);
	Result /= B;
	return Result;
}
inline FString operator/(const FString& A, const TCHAR* B)
{
	FString Result(A);
	Result /= B;
	return Result;
}

/** Case-insensitive through the upper-case mapping, while equality goes through the lower-case one. */
CORE_API uint32 GetTypeHash(const FString& S);
