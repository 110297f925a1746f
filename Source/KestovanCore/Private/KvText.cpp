/*
 * Turns player names, addresses and other text into keys, display-ready strings and numbers,
 * without keeping state between calls. Input is taken as UTF-16 or as wide elements, so the
 * cutting and filtering code treats a surrogate pair as one character. Results come back as new
 * strings, and input that does not fit is answered with an empty string, the text unchanged or
 * false.
 */
#include "KvText.h"

#include "KvJson.h"

// --- Keys and labels

namespace
{
// XOR comes before the multiply, as FNV-1a requires, and the product is meant to wrap at 32 bits.
// Swapping the two steps or changing a seed changes the resulting keys.
uint32 Fnv1a(const TArray<uint8>& Bytes, uint32 Seed, bool bBackward)
{
	uint32 Hash = Seed;
	const int32 Count = Bytes.Num();
	for (int32 Step = 0; Step < Count; ++Step)
	{
		Hash ^= Bytes[bBackward ? Count - 1 - Step : Step];
		Hash *= 0x01000193u;
	}
	return Hash;
}

// Writes the top four bits first and keeps leading zeros, so a value always takes eight characters
// and two of them fill the 16 reserved by PseudonymousKey.
void AppendHex8(FString& Out, uint32 Value)
{
	const TCHAR* const Digits = TEXT("0123456789abcdef");
	for (int32 Shift = 28; Shift >= 0; Shift -= 4)
	{
		Out.AppendChar(Digits[(Value >> Shift) & 0xFu]);
	}
}
}

FString KvText::PseudonymousKey(const FString& In)
{
	// Two passes in opposite directions with different seeds make 64 bits from a 32-bit hash.
	TArray<uint8> Bytes;
	KvJson::ToUtf8(In, Bytes);
	FString Key;
	Key.Reserve(16);
	AppendHex8(Key, Fnv1a(Bytes, 0x811C9DC5u, false));
	AppendHex8(Key, Fnv1a(Bytes, 0x5BD1E995u, true));
	return Key;
}

// An index outside 0 to 3 gives an empty string, which callers must expect for players without a
// team.
FString KvText::TeamKey(int32 TeamIndex)
{
	const TCHAR* const Keys[] = {TEXT("red"), TEXT("blue"), TEXT("green"), TEXT("gold")};
	return TeamIndex >= 0 && TeamIndex < 4 ? FString(Keys[TeamIndex]) : FString();
}

FString KvText::TeamLabel(int32 TeamIndex)
{
	const TCHAR* const Labels[] = {TEXT("Red Team"), TEXT("Blue Team"), TEXT("Green Team"), TEXT("Gold Team")};
	return TeamIndex >= 0 && TeamIndex < 4 ? FString(Labels[TeamIndex]) : FString();
}

// --- Text cuts

namespace
{
bool IsHighSurrogate(uint32 Code)
{
	return Code >= 0xD800 && Code <= 0xDBFF;
}

bool IsLowSurrogate(uint32 Code)
{
	return Code >= 0xDC00 && Code <= 0xDFFF;
}

/** Unicode's default-ignorable code points: characters that render as nothing. */
bool IsInvisible(uint32 Code)
{
	return Code == 0x00AD || Code == 0x034F || Code == 0x061C || (Code >= 0x115F && Code <= 0x1160) ||
		(Code >= 0x17B4 && Code <= 0x17B5) || (Code >= 0x180B && Code <= 0x180F) ||
		(Code >= 0x200B && Code <= 0x200F) || (Code >= 0x202A && Code <= 0x202E) ||
		(Code >= 0x2060 && Code <= 0x206F) || Code == 0x3164 || (Code >= 0xFE00 && Code <= 0xFE0F) || Code == 0xFEFF ||
		Code == 0xFFA0 || (Code >= 0xFFF0 && Code <= 0xFFF8) || (Code >= 0x1BCA0 && Code <= 0x1BCA3) ||
		(Code >= 0x1D173 && Code <= 0x1D17A) || (Code >= 0xE0000 && Code <= 0xE0FFF);
}
}

FString KvText::LeftWhole(const FString& In, int32 MaxChars)
{
	if (In.Len() <= MaxChars)
	{
		return In;
	}
	int32 Keep = FMath::Max(MaxChars, 0);
	// In[Keep] exists because the text is longer than the limit. With a pair at 4 and 5 and a
	// limit of 5, the cut would split it, so only 4 elements are kept.
	if (Keep > 0 && IsHighSurrogate((uint32)In[Keep - 1]) && IsLowSurrogate((uint32)In[Keep]))
	{
		--Keep;
	}
	return In.Left(Keep);
}

FString KvText::WithoutInvisible(const FString& In)
{
	FString Out;
	Out.Reserve(In.Len());
	const int32 Len = In.Len();
	for (int32 Index = 0; Index < Len; ++Index)
	{
		const uint32 Code = (uint32)In[Index];
		// A character above U+FFFF may come as a surrogate pair or, with wide elements, as one element.
		const bool bPair = IsHighSurrogate(Code) && Index + 1 < Len && IsLowSurrogate((uint32)In[Index + 1]);
		// For example 0xDB40 0xDC01 gives 0x10000 + 0xD0000 + 1 = 0xE0001, which is invisible, so
		// both halves are dropped.
		const uint32 Whole = bPair ? 0x10000 + ((Code - 0xD800) << 10) + ((uint32)In[Index + 1] - 0xDC00) : Code;
		if (!IsInvisible(Whole))
		{
			Out.AppendChar(In[Index]);
			if (bPair)
			{
				Out.AppendChar(In[Index + 1]);
			}
		}
		// Steps over the low half whether the pair was kept or dropped; otherwise it would be read
		// again as a lone surrogate and appended.
		Index += bPair ? 1 : 0;
	}
	return Out;
}

// --- Addresses

FString KvText::StripPort(const FString& Address)
{
	// One colon is host:port; more than one is an IPv6 form, which is left alone.
	int32 Colons = 0;
	int32 First = INDEX_NONE;
	for (int32 Index = 0; Index < Address.Len(); ++Index)
	{
		if (Address[Index] == TEXT(':'))
		{
			First = Colons == 0 ? Index : First;
			++Colons;
		}
	}
	// "host:7777" gives "host"; text without a colon comes back whole.
	return Colons == 1 ? Address.Left(First) : Address;
}

// --- Trimming, case and numbers

namespace
{
/** Where the text without leading and trailing white space starts and ends. */
void TrimmedSpan(const FString& In, int32& Start, int32& End)
{
	Start = 0;
	End = In.Len();
	while (Start < End && KvText::IsSpace(In[Start]))
	{
		++Start;
	}
	// For text that is all white space, Start has already reached End, so this loop does not run
	// and the span is empty.
	while (End > Start && KvText::IsSpace(In[End - 1]))
	{
		--End;
	}
}
}

FString KvText::Trim(const FString& In)
{
	int32 Start = 0;
	int32 End = 0;
	TrimmedSpan(In, Start, End);
	return Start == 0 && End == In.Len() ? In : In.Mid(Start, End - Start);
}

// Hands over the caller's buffer when there is nothing to trim, which saves a copy.
FString KvText::Trim(FString&& In)
{
	int32 Start = 0;
	int32 End = 0;
	TrimmedSpan(In, Start, End);
	return Start == 0 && End == In.Len() ? MoveTemp(In) : In.Mid(Start, End - Start);
}

// Folds only A to Z; other letters stay as they are, so the result does not depend on locale.
FString KvText::FoldCase(const FString& In)
{
	FString Out = In;
	for (TCHAR& Char : Out)
	{
		if (Char >= TEXT('A') && Char <= TEXT('Z'))
		{
			Char = (TCHAR)(Char + (TEXT('a') - TEXT('A')));
		}
	}
	return Out;
}

// Accepts one optional sign and then digits only, with no spaces. Out is written only on success.
bool KvText::ParseInt32(const FString& Text, int32& Out)
{
	const int32 Length = Text.Len();
	int32 Index = Length > 0 && (Text[0] == TEXT('-') || Text[0] == TEXT('+')) ? 1 : 0;
	const bool bNegative = Index == 1 && Text[0] == TEXT('-');
	if (Index >= Length)
	{
		return false;
	}
	int64 Value = 0;
	for (; Index < Length; ++Index)
	{
		// Unsigned subtraction wraps for characters below '0', so the single test against 9
		// rejects both sides.
		const uint32 Digit = (uint32)Text[Index] - '0';
		if (Digit > 9)
		{
			return false;
		}
		Value = Value * 10 + Digit;
		// Allows 2147483648, one above the maximum, so that "-2147483648" parses; the later check
		// rejects it without the minus. Testing at each digit also keeps the int64 from
		// overflowing on long input.
		if (Value > (int64)MAX_int32 + 1)
		{
			return false;
		}
	}
	Value = bNegative ? -Value : Value;
	if (Value > MAX_int32)
	{
		return false;
	}
	Out = (int32)Value;
	return true;
}
