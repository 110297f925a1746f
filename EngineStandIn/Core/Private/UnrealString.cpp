/*
 * Implements string searching, slicing, in-place editing, splitting, printf-style formatting and
 * hashing over one character array, Data, which holds the text and a terminating zero. Code that
 * resizes the array therefore counts one element more than the text and writes the zero back. The
 * in-place Left, Right and Trim edits all end in RemoveAt, which clears the array once only the
 * terminator is left, and ReplaceInline searches with FindImpl. PrintfImpl parses the format
 * itself, handles text and characters directly and gives numbers and pointers to the C library.
 */
#include "Containers/UnrealString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace
{
typedef TCString<TCHAR> FStr;

/** Appends the ASCII output of a C formatting call, widened. */
void AppendNarrow(FString& Out, const char* Text, int32 Count)
{
	TArray<TCHAR>& Chars = Out.GetCharArray();
	const int32 OldLen = Out.Len();
	// OldLen leaves out the old terminator, which the new text overwrites: adding 3 characters to
	// "ab" needs 2 + 3 + 1 = 6 elements.
	Chars.SetNumUninitialized(OldLen + Count + 1, false);
	TCHAR* Dest = Chars.GetData() + OldLen;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Dest[Index] = (TCHAR)(unsigned char)Text[Index];
	}
	Dest[Count] = 0;
}

void AppendPadding(FString& Out, int32 Count)
{
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Out.AppendChar(TEXT(' '));
	}
}

/** Formats one numeric conversion with the C library and appends it. */
template<typename ValueType>
void AppendFormatted(FString& Out, const char* Spec, ValueType Value)
{
	char Stack[128];
	const int Needed = std::snprintf(Stack, sizeof(Stack), Spec, Value);
	if (Needed < 0)
	{
		return;
	}
	// snprintf reports the full length without the terminator, so 127 characters fit the stack
	// buffer and 128 do not. Longer output is formatted again into a heap buffer of the exact
	// size.
	if (Needed < (int)sizeof(Stack))
	{
		AppendNarrow(Out, Stack, Needed);
		return;
	}
	std::vector<char> Heap((size_t)Needed + 1);
	std::snprintf(Heap.data(), Heap.size(), Spec, Value);
	AppendNarrow(Out, Heap.data(), Needed);
}

bool IsFlag(TCHAR C)
{
	return C == '-' || C == '+' || C == ' ' || C == '#' || C == '0';
}
}

FString::FString(const ANSICHAR* Str)
{
	const int32 Length = TCString<ANSICHAR>::Strlen(Str);
	if (Length > 0)
	{
		Data.SetNumUninitialized(Length + 1);
		for (int32 Index = 0; Index < Length; ++Index)
		{
			// The unsigned cast keeps bytes above 0x7F from being sign-extended into large
			// character values.
			Data[Index] = (TCHAR)(unsigned char)Str[Index];
		}
		Data[Length] = 0;
	}
}

FString& FString::AppendChars(const TCHAR* Array, int32 Count)
{
	if (Array == nullptr || Count <= 0)
	{
		return *this;
	}
	if (Data.Num() && Array >= Data.GetData() && Array < Data.GetData() + Data.Num())
	{
		// Appending part of ourselves: take a copy first, as growing may move the storage.
		FString Copy(Count, Array);
		return AppendChars(*Copy, Count);
	}
	const int32 OldLen = Len();
	Data.SetNumUninitialized(OldLen + Count + 1, false);
	TCHAR* Dest = Data.GetData() + OldLen;
	std::memcpy(Dest, Array, (size_t)Count * sizeof(TCHAR));
	Dest[Count] = 0;
	return *this;
}

// Joins with one added '/' where neither side supplies a separator: "Saved" and "Logs" give
// "Saved/Logs". An empty Str only closes a non-empty path with '/'. Separators already present on
// both sides are both kept.
void FString::PathAppend(const TCHAR* Str, int32 StrLength)
{
	const int32 DataNum = Len();
	if (StrLength == 0)
	{
		if (DataNum > 0 && Data[DataNum - 1] != TEXT('/') && Data[DataNum - 1] != TEXT('\\'))
		{
			AppendChar(TEXT('/'));
		}
		return;
	}
	if (DataNum > 0 && Data[DataNum - 1] != TEXT('/') && Data[DataNum - 1] != TEXT('\\') && *Str != TEXT('/'))
	{
		AppendChar(TEXT('/'));
	}
	AppendChars(Str, StrLength);
}

void FString::InsertAt(int32 Index, TCHAR Character)
{
	// A zero inside the text would end it early for code that reads up to the terminator.
	if (Character == 0)
	{
		return;
	}
	// With no elements there is no terminator to insert before, so appending creates it and Index
	// is not used.
	if (Data.Num() == 0)
	{
		AppendChar(Character);
	}
	else
	{
		Data.Insert(Character, Index);
	}
}

void FString::InsertAt(int32 Index, const FString& Characters)
{
	if (Characters.IsEmpty())
	{
		return;
	}
	if (Data.Num() == 0)
	{
		Append(Characters);
	}
	else
	{
		Data.Insert(Characters.Data.GetData(), Characters.Len(), Index);
	}
}

void FString::RemoveAt(int32 Index, int32 Count, bool bAllowShrinking)
{
	const int32 Length = Len();
	if (Index < 0 || Index >= Length || Count <= 0)
	{
		return;
	}
	// Written as a subtraction because Index + Count could overflow when a caller passes the
	// largest int32 to mean the rest.
	if (Count > Length - Index)
	{
		Count = Length - Index;
	}
	Data.RemoveAt(Index, Count, false);
	// One element left means only the terminator, and an empty string is stored without it.
	if (Data.Num() <= 1)
	{
		Data.Empty();
	}
	else if (bAllowShrinking && Data.Num() * 4 < Data.Max() && Data.Max() > 64)
	{
		// Reached only when under a quarter of a capacity above 64 is in use, so small edits do
		// not keep reallocating: 20 of 100 elements shrinks, 30 of 100 does not.
		Data.Shrink();
	}
}

bool FString::StartsWith(const TCHAR* InPrefix, ESearchCase::Type SearchCase) const
{
	// An empty prefix counts as no match, and EndsWith treats an empty suffix the same way.
	if (InPrefix == nullptr || *InPrefix == 0)
	{
		return false;
	}
	const SIZE_T PrefixLen = (SIZE_T)FStr::Strlen(InPrefix);
	return SearchCase == ESearchCase::IgnoreCase ? FStr::Strnicmp(**this, InPrefix, PrefixLen) == 0
												 : FStr::Strncmp(**this, InPrefix, PrefixLen) == 0;
}

bool FString::StartsWith(const FString& InPrefix, ESearchCase::Type SearchCase) const
{
	return StartsWith(*InPrefix, SearchCase);
}

bool FString::EndsWith(const TCHAR* InSuffix, ESearchCase::Type SearchCase) const
{
	if (InSuffix == nullptr || *InSuffix == 0)
	{
		return false;
	}
	const int32 SuffixLen = FStr::Strlen(InSuffix);
	const int32 Length = Len();
	// Checked first, as Tail would otherwise point before the start of the text.
	if (SuffixLen > Length)
	{
		return false;
	}
	const TCHAR* Tail = **this + Length - SuffixLen;
	return SearchCase == ESearchCase::IgnoreCase ? FStr::Stricmp(Tail, InSuffix) == 0
												 : FStr::Strcmp(Tail, InSuffix) == 0;
}

bool FString::EndsWith(const FString& InSuffix, ESearchCase::Type SearchCase) const
{
	return EndsWith(*InSuffix, SearchCase);
}

namespace
{
// '*' stands for any run of characters, including none, and '?' for exactly one. The whole text
// has to match, not just a part of it.
bool WildcardMatch(const TCHAR* Text, const TCHAR* Pattern, bool bIgnoreCase)
{
	// Iterative match with single-star backtracking: linear in practice, no recursion.
	const TCHAR* StarPattern = nullptr;
	const TCHAR* StarText = nullptr;
	while (*Text)
	{
		const bool bSame = bIgnoreCase ? FChar::ToLower(*Pattern) == FChar::ToLower(*Text) : *Pattern == *Text;
		// Tested before the plain comparison, so a '*' in the pattern stays a wildcard even where
		// the text also holds a '*'.
		if (*Pattern == TEXT('*'))
		{
			StarPattern = Pattern++;
			StarText = Text;
		}
		else if (*Pattern && (*Pattern == TEXT('?') || bSame))
		{
			++Pattern;
			++Text;
		}
		else if (StarPattern)
		{
			// On a mismatch the last star swallows one more character and the rest of the pattern
			// is tried again. For "aXbXc" against "a*Xc", the first X fails at 'b', the star then
			// takes "Xb", and the second X leads to the match.
			Pattern = StarPattern + 1;
			Text = ++StarText;
		}
		else
		{
			return false;
		}
	}
	// Stars left at the end can match nothing, so "abc" matches "abc**"; anything else left over
	// is a failure.
	while (*Pattern == TEXT('*'))
	{
		++Pattern;
	}
	return *Pattern == 0;
}
}

bool FString::MatchesWildcard(const FString& Wildcard, ESearchCase::Type SearchCase) const
{
	return WildcardMatch(**this, *Wildcard, SearchCase == ESearchCase::IgnoreCase);
}

int32 FString::FindImpl(const TCHAR* SubStr, int32 SubLen, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir,
	int32 StartPosition) const
{
	if (SubStr == nullptr)
	{
		return INDEX_NONE;
	}
	const int32 Length = Len();
	const TCHAR* Text = **this;
	const bool bIgnoreCase = SearchCase == ESearchCase::IgnoreCase;
	auto MatchesAt = [&](int32 Index)
	{
		return bIgnoreCase ? FStr::Strnicmp(Text + Index, SubStr, (SIZE_T)SubLen) == 0
						   : FStr::Strncmp(Text + Index, SubStr, (SIZE_T)SubLen) == 0;
	};
	if (SearchDir == ESearchDir::FromStart)
	{
		int32 Start = 0;
		if (StartPosition != INDEX_NONE)
		{
			// Positions outside the text are clamped, not refused; INDEX_NONE means search from
			// the beginning.
			Start = StartPosition < 0 ? 0 : (StartPosition > Length ? Length : StartPosition);
		}
		if (SubLen == 0)
		{
			return Start;
		}
		// Comparing the first character here saves a full comparison at positions that cannot
		// match.
		const TCHAR First = bIgnoreCase ? FChar::ToLower(SubStr[0]) : SubStr[0];
		for (int32 Index = Start; Index + SubLen <= Length; ++Index)
		{
			const TCHAR C = bIgnoreCase ? FChar::ToLower(Text[Index]) : Text[Index];
			if (C == First && MatchesAt(Index))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}
	// From the end: the match must end at or before StartPosition.
	int32 End = Length;
	if (StartPosition != INDEX_NONE && StartPosition < Length)
	{
		End = StartPosition < 0 ? 0 : StartPosition;
	}
	// An empty search text reports the last position before End, or INDEX_NONE when there is none.
	if (SubLen == 0)
	{
		return End > 0 ? End - 1 : INDEX_NONE;
	}
	// In "abcabc", "abc" is found at 3 with no StartPosition. With StartPosition 5 the match may
	// not pass index 5, so the result is 0. A SubLen greater than End starts below zero and finds
	// nothing.
	for (int32 Index = End - SubLen; Index >= 0; --Index)
	{
		if (MatchesAt(Index))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

// Compares exactly, with no case folding, and sets Index to INDEX_NONE on a miss, so the caller's
// earlier value does not survive. FindLastChar does the same from the other end.
bool FString::FindChar(TCHAR InChar, int32& Index) const
{
	const int32 Length = Len();
	const TCHAR* Text = **this;
	for (int32 I = 0; I < Length; ++I)
	{
		if (Text[I] == InChar)
		{
			Index = I;
			return true;
		}
	}
	Index = INDEX_NONE;
	return false;
}

bool FString::FindLastChar(TCHAR InChar, int32& Index) const
{
	const TCHAR* Text = **this;
	for (int32 I = Len() - 1; I >= 0; --I)
	{
		if (Text[I] == InChar)
		{
			Index = I;
			return true;
		}
	}
	Index = INDEX_NONE;
	return false;
}

// Cuts at one occurrence and drops the separator: "a=b=c" at "=" gives "a" and "b=c" from the
// start, or "a=b" and "c" from the end. Either output may be null, and both stay untouched when
// the separator is missing.
bool FString::Split(
	const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir) const
{
	const int32 InPos = Find(InS, SearchCase, SearchDir);
	if (InPos < 0)
	{
		return false;
	}
	// Build both halves before assigning, as either output may be this string.
	FString LeftPart = LeftS ? Left(InPos) : FString();
	FString RightPart = RightS ? Mid(InPos + InS.Len()) : FString();
	if (LeftS)
	{
		*LeftS = MoveTemp(LeftPart);
	}
	if (RightS)
	{
		*RightS = MoveTemp(RightPart);
	}
	return true;
}

FString FString::Mid(int32 Start, int32 Count) const
{
	if (Count < 0)
	{
		return FString();
	}
	const int32 Length = Len();
	const int32 RequestedStart = Start;
	Start = Start < 0 ? 0 : (Start > Length ? Length : Start);
	// The end is measured from the start as requested, before clamping: Mid(-2, 5) of "abcdef"
	// ends at 3 and gives "abc". 64 bits keep a large Count from overflowing the sum.
	int64 End = (int64)RequestedStart + (int64)Count;
	End = End < Start ? Start : (End > Length ? Length : End);
	return FString((int32)End - Start, **this + Start);
}

void FString::LeftInline(int32 Count, bool bAllowShrinking)
{
	const int32 Length = Len();
	// A negative Count keeps nothing, while one at or past the length changes nothing.
	Count = Count < 0 ? 0 : Count;
	if (Count < Length)
	{
		RemoveAt(Count, Length - Count, bAllowShrinking);
	}
}

void FString::LeftChopInline(int32 Count, bool bAllowShrinking)
{
	const int32 Length = Len();
	// The clamp makes an oversized Count empty the string and a negative one remove nothing. From
	// "abcdef", chopping 2 leaves "abcd".
	Count = Count < 0 ? 0 : (Count > Length ? Length : Count);
	RemoveAt(Length - Count, Count, bAllowShrinking);
}

void FString::RightInline(int32 Count, bool bAllowShrinking)
{
	const int32 Length = Len();
	Count = Count < 0 ? 0 : (Count > Length ? Length : Count);
	// Keeps the last Count characters by removing those before them: "abcdef" with 2 leaves "ef".
	RemoveAt(0, Length - Count, bAllowShrinking);
}

void FString::RightChopInline(int32 Count, bool bAllowShrinking)
{
	const int32 Length = Len();
	Count = Count < 0 ? 0 : (Count > Length ? Length : Count);
	// Drops the first Count characters: "abcdef" with 2 leaves "cdef".
	RemoveAt(0, Count, bAllowShrinking);
}

void FString::MidInline(int32 Start, int32 Count, bool bAllowShrinking)
{
	*this = Mid(Start, Count);
	if (bAllowShrinking)
	{
		Data.Shrink();
	}
}

void FString::ToLowerInline()
{
	const int32 Length = Len();
	TCHAR* Text = Data.GetData();
	// Each character maps to exactly one, so the length and the terminator stay as they are; an
	// empty string never enters the loop.
	for (int32 Index = 0; Index < Length; ++Index)
	{
		Text[Index] = FChar::ToLower(Text[Index]);
	}
}

void FString::ToUpperInline()
{
	const int32 Length = Len();
	TCHAR* Text = Data.GetData();
	for (int32 Index = 0; Index < Length; ++Index)
	{
		Text[Index] = FChar::ToUpper(Text[Index]);
	}
}

void FString::TrimStartInline()
{
	const int32 Length = Len();
	int32 Pos = 0;
	while (Pos < Length && FChar::IsWhitespace(Data[Pos]))
	{
		++Pos;
	}
	RemoveAt(0, Pos);
}

void FString::TrimEndInline()
{
	const int32 Length = Len();
	int32 End = Length;
	// For text that is all whitespace End reaches 0, and RemoveAt then empties the string.
	while (End > 0 && FChar::IsWhitespace(Data[End - 1]))
	{
		--End;
	}
	RemoveAt(End, Length - End);
}

// Removes at most one quote from each end, and the two ends are independent, so a lone opening
// quote is removed as well.
FString FString::TrimQuotes(bool* bQuotesRemoved) const
{
	bool bQuotesWereRemoved = false;
	int32 Start = 0;
	int32 Count = Len();
	if (Count > 0)
	{
		if ((*this)[0] == TCHAR('"'))
		{
			++Start;
			--Count;
			bQuotesWereRemoved = true;
		}
		// The length test stops a string that is a single quote from having it counted at both
		// ends, which would make Count negative.
		if (Len() > 1 && (*this)[Len() - 1] == TCHAR('"'))
		{
			--Count;
			bQuotesWereRemoved = true;
		}
	}
	if (bQuotesRemoved)
	{
		*bQuotesRemoved = bQuotesWereRemoved;
	}
	return Mid(Start, Count);
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) const
{
	FString Result(*this);
	Result.ReplaceInline(From, To, SearchCase);
	return Result;
}

int32 FString::ReplaceInline(const TCHAR* SearchText, const TCHAR* ReplacementText, ESearchCase::Type SearchCase)
{
	if (IsEmpty() || SearchText == nullptr || *SearchText == 0)
	{
		return 0;
	}
	const int32 SearchLen = FStr::Strlen(SearchText);
	const int32 ReplaceLen = FStr::Strlen(ReplacementText);
	// The first search comes before any allocation, so a string without a match is left alone.
	int32 Pos = FindImpl(SearchText, SearchLen, SearchCase, ESearchDir::FromStart, 0);
	if (Pos == INDEX_NONE)
	{
		return 0;
	}
	// One pass into a new buffer keeps this linear however many matches there are.
	FString Result;
	Result.Reserve(Len());
	int32 Copied = 0;
	int32 Replaced = 0;
	while (Pos != INDEX_NONE)
	{
		Result.AppendChars(**this + Copied, Pos - Copied);
		Result.AppendChars(ReplacementText, ReplaceLen);
		// Continues after the matched text and never looks at the replacement, so a replacement
		// containing the search text cannot loop. Replacing "aa" with "a" in "aaa" gives "aa" and
		// returns 1.
		Copied = Pos + SearchLen;
		++Replaced;
		Pos = Copied < Len() ? FindImpl(SearchText, SearchLen, SearchCase, ESearchDir::FromStart, Copied) : INDEX_NONE;
	}
	// Copies what follows the last match.
	Result.AppendChars(**this + Copied, Len() - Copied);
	*this = MoveTemp(Result);
	return Replaced;
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* pchDelim, bool InCullEmpty) const
{
	OutArray.Reset();
	const int32 DelimLength = FStr::Strlen(pchDelim);
	// An empty string gives no pieces at all, even when empty pieces are kept.
	if (IsEmpty() || DelimLength == 0)
	{
		return 0;
	}
	const TCHAR* Start = **this;
	while (const TCHAR* At = FStr::Strstr(Start, pchDelim))
	{
		if (!InCullEmpty || At > Start)
		{
			OutArray.Emplace((int32)(At - Start), Start);
		}
		Start = At + DelimLength;
	}
	// The text after the last delimiter is a piece too: "a,,b," gives "a", "", "b" and "" in full,
	// or "a" and "b" when empty pieces are culled.
	if (!InCullEmpty || *Start)
	{
		OutArray.Emplace(Start);
	}
	return OutArray.Num();
}

int32 FString::ParseIntoArrayLines(TArray<FString>& OutArray, bool InCullEmpty) const
{
	OutArray.Reset();
	const int32 Length = Len();
	const TCHAR* Text = **this;
	int32 LineStart = 0;
	// Runs one step past the last character, so a final line without a line break is still added.
	for (int32 Index = 0; Index <= Length; ++Index)
	{
		const bool bEnd = Index == Length;
		if (bEnd || Text[Index] == TEXT('\n') || Text[Index] == TEXT('\r'))
		{
			// A break at the very end does not open another line: "a\r\nb\n" gives just "a" and
			// "b".
			if (!bEnd || LineStart < Length)
			{
				if (!InCullEmpty || Index > LineStart)
				{
					OutArray.Emplace(Index - LineStart, Text + LineStart);
				}
			}
			// Treats \r\n as one break; without the extra step the \n would add an empty line.
			if (!bEnd && Text[Index] == TEXT('\r') && Index + 1 < Length && Text[Index + 1] == TEXT('\n'))
			{
				++Index;
			}
			LineStart = Index + 1;
		}
	}
	return OutArray.Num();
}

FString FString::Reverse() const
{
	FString Result(*this);
	Result.ReverseString();
	return Result;
}

void FString::ReverseString()
{
	const int32 Length = Len();
	// Stops halfway, as going further would swap the pairs back; a middle character stays where it
	// is.
	for (int32 Index = 0; Index < Length / 2; ++Index)
	{
		::Swap(Data[Index], Data[Length - 1 - Index]);
	}
}

FString FString::FromInt(int32 Num)
{
	return Printf(TEXT("%d"), Num);
}

FString FString::Chr(TCHAR Ch)
{
	FString Result;
	Result.AppendChar(Ch);
	return Result;
}

FString FString::ChrN(int32 NumCharacters, TCHAR Char)
{
	FString Result;
	Result.Reserve(NumCharacters);
	for (int32 Index = 0; Index < NumCharacters; ++Index)
	{
		Result.AppendChar(Char);
	}
	return Result;
}

FString FString::SanitizeFloat(double InFloat, int32 InMinFractionalDigits)
{
	// A zero of either sign reads 0.
	if (InFloat == 0)
	{
		// Negative zero compares equal to 0, and assigning plain 0 drops the sign that %f would
		// print.
		InFloat = 0;
	}
	// %f writes six decimals, so 0.0000001 already becomes 0.000000 here and ends as "0".
	FString Text = Printf(TEXT("%f"), InFloat);
	int32 DotIndex = INDEX_NONE;
	Text.FindChar(TEXT('.'), DotIndex);
	if (DotIndex != INDEX_NONE)
	{
		int32 End = Text.Len();
		while (End > DotIndex + 1 && Text[End - 1] == TEXT('0'))
		{
			--End;
		}
		// "1.500000" is cut to "1.5"; when only zeros followed the point, it goes as well and
		// "3.000000" becomes "3".
		if (End == DotIndex + 1)
		{
			End = DotIndex;
		}
		Text.LeftInline(End, false);
	}
	if (InMinFractionalDigits > 0)
	{
		// The point may have been trimmed off above, so it is put back before padding: with two
		// digits wanted, "3" becomes "3.00" and "1.5" becomes "1.50".
		if (DotIndex == INDEX_NONE || Text.Len() == DotIndex)
		{
			DotIndex = Text.Len();
			Text.AppendChar(TEXT('.'));
		}
		const int32 Digits = Text.Len() - DotIndex - 1;
		for (int32 Pad = Digits; Pad < InMinFractionalDigits; ++Pad)
		{
			Text.AppendChar(TEXT('0'));
		}
	}
	return Text;
}

// Copies literal text as it is and handles one conversion per pass of the main loop. Arguments are
// taken in C order: a '*' width first, then a '*' precision, then the value. Each must be read
// with the type the caller passed, or every later argument is misread.
FString FString::PrintfImpl(const TCHAR* Fmt, ...)
{
	FString Out;
	if (Fmt == nullptr)
	{
		return Out;
	}
	Out.Reserve(FStr::Strlen(Fmt) + 16);
	va_list Args;
	va_start(Args, Fmt);
	const TCHAR* P = Fmt;
	while (*P)
	{
		// Copy the literal run up to the next '%' in one go.
		const TCHAR* Run = P;
		while (*P && *P != TEXT('%'))
		{
			++P;
		}
		Out.AppendChars(Run, (int32)(P - Run));
		if (*P == 0)
		{
			break;
		}
		const TCHAR* SpecStart = P++;
		if (*P == TEXT('%'))
		{
			Out.AppendChar(TEXT('%'));
			++P;
			continue;
		}
		// Rebuilds the conversion in narrow characters for snprintf, piece by piece as it is
		// parsed.
		char Spec[32];
		int32 SpecLen = 0;
		Spec[SpecLen++] = '%';
		bool bLeft = false;
		while (IsFlag(*P))
		{
			if (*P == TEXT('-'))
			{
				bLeft = true;
			}
			// Flags beyond the seventh are consumed but not stored, which bounds the room they
			// take in Spec.
			if (SpecLen < 8)
			{
				Spec[SpecLen++] = (char)*P;
			}
			++P;
		}
		int32 Width = -1;
		if (*P == TEXT('*'))
		{
			Width = va_arg(Args, int);
			// As in C, a negative '*' width means left alignment with the positive width.
			if (Width < 0)
			{
				bLeft = true;
				Width = -Width;
				Spec[SpecLen++] = '-';
			}
			++P;
		}
		else if (FChar::IsDigit(*P))
		{
			Width = 0;
			while (FChar::IsDigit(*P))
			{
				Width = Width * 10 + (*P - TEXT('0'));
				// Capping inside the loop keeps a long run of digits from overflowing Width.
				if (Width > 4096)
				{
					Width = 4096;
				}
				++P;
			}
		}
		int32 Precision = -1;
		if (*P == TEXT('.'))
		{
			++P;
			// A point with no digits means precision 0, as in C, so "%.f" prints 2.7 as 3.
			Precision = 0;
			if (*P == TEXT('*'))
			{
				// A negative value here counts as no precision, since the later tests ask for 0 or
				// more.
				Precision = va_arg(Args, int);
				++P;
			}
			else
			{
				while (FChar::IsDigit(*P))
				{
					Precision = Precision * 10 + (*P - TEXT('0'));
					if (Precision > 4096)
					{
						Precision = 4096;
					}
					++P;
				}
			}
		}
		if (Width >= 0)
		{
			// A '*' is written as its number, so the C call needs only the value as an argument.
			SpecLen += std::snprintf(Spec + SpecLen, sizeof(Spec) - (size_t)SpecLen, "%d", (int)Width);
		}
		if (Precision >= 0)
		{
			SpecLen += std::snprintf(Spec + SpecLen, sizeof(Spec) - (size_t)SpecLen, ".%d", (int)Precision);
		}
		// Length modifiers: hh, h, l, ll, z, j, t, L, and the Windows-style I64.
		int32 LongCount = 0;
		bool bShort = false;
		bool bSize = false;
		bool bLongDouble = false;
		for (;;)
		{
			if (*P == TEXT('l'))
			{
				++LongCount;
			}
			else if (*P == TEXT('h'))
			{
				bShort = true;
			}
			else if (*P == TEXT('z') || *P == TEXT('t') || *P == TEXT('j'))
			{
				bSize = true;
			}
			else if (*P == TEXT('L'))
			{
				bLongDouble = true;
			}
			else if (P[0] == TEXT('I') && P[1] == TEXT('6') && P[2] == TEXT('4'))
			{
				LongCount = 2;
				// Skips two characters here and the third at the end of the loop.
				P += 2;
			}
			else
			{
				break;
			}
			++P;
		}
		const TCHAR Conv = *P;
		// The format ended inside a conversion, so the unfinished part is printed literally:
		// "100%" stays "100%".
		if (Conv == 0)
		{
			Out.Append(SpecStart);
			break;
		}
		++P;
		switch (Conv)
		{
			case TEXT('s'):
			case TEXT('S'):
			{
				// The engine's %s takes a TCHAR string; %hs an 8-bit one.
				FString Piece;
				if (bShort)
				{
					const ANSICHAR* Str = va_arg(Args, const ANSICHAR*);
					Piece = FString(Str ? Str : "(null)");
				}
				else
				{
					const TCHAR* Str = va_arg(Args, const TCHAR*);
					Piece = FString(Str ? Str : TEXT("(null)"));
				}
				// Precision cuts the text before the width pads it: "%5.2s" with "abc" gives three
				// spaces and "ab".
				if (Precision >= 0 && Precision < Piece.Len())
				{
					Piece.LeftInline(Precision, false);
				}
				const int32 Pad = Width > Piece.Len() ? Width - Piece.Len() : 0;
				if (!bLeft)
				{
					AppendPadding(Out, Pad);
				}
				Out.Append(Piece);
				if (bLeft)
				{
					AppendPadding(Out, Pad);
				}
				break;
			}
			case TEXT('c'):
			case TEXT('C'):
			{
				// Narrow character arguments are promoted to int when passed through an ellipsis,
				// so int is the type to read.
				const TCHAR Ch = (TCHAR)va_arg(Args, int);
				const int32 Pad = Width > 1 ? Width - 1 : 0;
				if (!bLeft)
				{
					AppendPadding(Out, Pad);
				}
				Out.AppendChar(Ch);
				if (bLeft)
				{
					AppendPadding(Out, Pad);
				}
				break;
			}
			case TEXT('d'):
			case TEXT('i'):
			{
				// Whatever size the caller passed, the value is widened to long long, so one
				// conversion form serves them all.
				Spec[SpecLen++] = 'l';
				Spec[SpecLen++] = 'l';
				Spec[SpecLen++] = 'd';
				Spec[SpecLen] = 0;
				long long Value;
				if (LongCount >= 2)
				{
					Value = va_arg(Args, long long);
				}
				else if (LongCount == 1 || bSize)
				{
					// z, t and j are read as long, which has the same width as those types on
					// 64-bit Linux.
					Value = va_arg(Args, long);
				}
				else
				{
					Value = va_arg(Args, int);
					if (bShort)
					{
						// Short arguments arrive as int and are cut back to 16 bits: 70000 prints
						// as 4464.
						Value = (short)Value;
					}
				}
				AppendFormatted(Out, Spec, Value);
				break;
			}
			case TEXT('u'):
			case TEXT('x'):
			case TEXT('X'):
			case TEXT('o'):
			{
				Spec[SpecLen++] = 'l';
				Spec[SpecLen++] = 'l';
				Spec[SpecLen++] = (char)Conv;
				Spec[SpecLen] = 0;
				unsigned long long Value;
				if (LongCount >= 2)
				{
					Value = va_arg(Args, unsigned long long);
				}
				else if (LongCount == 1 || bSize)
				{
					Value = va_arg(Args, unsigned long);
				}
				else
				{
					Value = va_arg(Args, unsigned int);
					if (bShort)
					{
						// The unsigned cut keeps the low 16 bits, so 65537 prints as 1.
						Value = (unsigned short)Value;
					}
				}
				AppendFormatted(Out, Spec, Value);
				break;
			}
			case TEXT('f'):
			case TEXT('F'):
			case TEXT('e'):
			case TEXT('E'):
			case TEXT('g'):
			case TEXT('G'):
			case TEXT('a'):
			case TEXT('A'):
			{
				if (bLongDouble)
				{
					Spec[SpecLen++] = 'L';
					Spec[SpecLen++] = (char)Conv;
					Spec[SpecLen] = 0;
					AppendFormatted(Out, Spec, va_arg(Args, long double));
				}
				else
				{
					Spec[SpecLen++] = (char)Conv;
					Spec[SpecLen] = 0;
					// A float argument has already been promoted to double, so both are read the
					// same way.
					AppendFormatted(Out, Spec, va_arg(Args, double));
				}
				break;
			}
			case TEXT('p'):
			{
				Spec[SpecLen++] = 'p';
				Spec[SpecLen] = 0;
				AppendFormatted(Out, Spec, va_arg(Args, void*));
				break;
			}
			default:
				// Unknown conversion: write it out as it stands.
				Out.AppendChars(SpecStart, (int32)(P - SpecStart));
				break;
		}
	}
	va_end(Args);
	return Out;
}

uint32 GetTypeHash(const FString& S)
{
	// Over the upper-cased characters, as the engine hashes, while equality compares lower-cased ones: the two
	// disagree for the few characters whose mappings are not each other's inverse (the Kelvin sign, the long s).
	uint32 Hash = 2166136261u;
	const int32 Length = S.Len();
	const TCHAR* Text = *S;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		// This is the FNV-1a order, exclusive-or before multiply, applied to whole characters
		// instead of bytes; the unsigned product is meant to wrap.
		Hash ^= (uint32)FChar::ToUpper(Text[Index]);
		Hash *= 16777619u;
	}
	return Hash;
}
