#include "KvJson.h"

#include "KvJsonInternal.h"
#include "KvValue.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace KvJson
{
namespace
{
/** Largest magnitude a double holds exactly as a whole number (2 to the 53rd); beyond it a number stays a Double. */
constexpr double MaxExactInteger = 9007199254740992.0;

/** Whether any of four elements ends a plain run inside a JSON string: a quote, a backslash or a control character. */
FORCEINLINE bool AnyEndsRun4(const TCHAR* Chars)
{
#if KV_JSON_SSE2
	if (sizeof(TCHAR) == 4)
	{
		const __m128i Flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
		const __m128i Codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars));
		__m128i Any =
			_mm_cmplt_epi32(_mm_xor_si128(Codes, Flip), _mm_set1_epi32(static_cast<int>(0x20u ^ 0x80000000u)));
		Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, _mm_set1_epi32('"')));
		Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, _mm_set1_epi32('\\')));
		return _mm_movemask_epi8(Any) != 0;
	}
#endif
	uint32 Any = 0;
	for (int32 Index = 0; Index < 4; ++Index)
	{
		const uint32 Code = CodeOf(Chars[Index]);
		Any |= static_cast<uint32>(Code == '"') | static_cast<uint32>(Code == '\\') | static_cast<uint32>(Code < 0x20u);
	}
	return Any != 0;
}

FORCEINLINE bool IsJsonSpace(TCHAR Char)
{
	return Char == TEXT(' ') || Char == TEXT('\t') || Char == TEXT('\n') || Char == TEXT('\r');
}

FORCEINLINE bool IsDigit(TCHAR Char)
{
	return Char >= TEXT('0') && Char <= TEXT('9');
}

FORCEINLINE int32 HexValue(TCHAR Char)
{
	if (Char >= TEXT('0') && Char <= TEXT('9'))
	{
		return Char - TEXT('0');
	}
	if (Char >= TEXT('a') && Char <= TEXT('f'))
	{
		return Char - TEXT('a') + 10;
	}
	if (Char >= TEXT('A') && Char <= TEXT('F'))
	{
		return Char - TEXT('A') + 10;
	}
	return -1;
}

/**
 * The JSON reader: standard JSON text straight into payload objects, with the reading rules the codec relies
 * on (escapes decoded one code unit per \u, numbers as the nearest double, members in order of first
 * appearance, a later member whose key matches an earlier one ignoring case replacing its value, nothing left
 * after the value). Containers recurse, at most MaxDepth levels: a deeper container fails the text.
 */
class FReader
{
public:
	FReader(const TCHAR* InText, int32 InLength)
		: Text(InText)
		, Length(InLength)
		, Pos(0)
	{
	}

	bool ReadDocument(TSharedPtr<FKvObject>& Out)
	{
		SkipSpace();
		if (Pos >= Length || Text[Pos] != TEXT('{'))
		{
			return false;
		}
		TSharedRef<FKvObject> Object = FKvObject::Make();
		if (!ReadObject(Object, 1))
		{
			return false;
		}
		SkipSpace();
		if (Pos != Length)
		{
			return false;
		}
		Out = Object;
		return true;
	}

private:
	/** Longer runs of digits are not numbers any sender of ours writes; they are refused. */
	static constexpr int32 MaxNumberLength = 1024;

	FORCEINLINE void SkipSpace()
	{
		while (Pos < Length && IsJsonSpace(Text[Pos]))
		{
			++Pos;
		}
	}

	/** At an opening brace; members whose value is null end up absent, also when they replaced a value. */
	bool ReadObject(TSharedRef<FKvObject>& Out, int32 Depth)
	{
		if (Depth > MaxDepth)
		{
			return false;
		}
		++Pos;
		SkipSpace();
		if (Pos < Length && Text[Pos] == TEXT('}'))
		{
			++Pos;
			return true;
		}
		bool bSawNull = false;
		// A repeated key keeps its first place and takes its latest spelling and value. Latest spellings by member
		// index, filled only once a key repeats.
		TArray<FString> Spellings;
		for (;;)
		{
			SkipSpace();
			if (Pos >= Length || Text[Pos] != TEXT('"'))
			{
				return false;
			}
			FString Key;
			if (!ReadString(Key))
			{
				return false;
			}
			SkipSpace();
			if (Pos >= Length || Text[Pos] != TEXT(':'))
			{
				return false;
			}
			++Pos;
			SkipSpace();
			FKvValue Value;
			if (!ReadValue(Value, Depth))
			{
				return false;
			}
			// A null is set like any value so that it replaces an earlier one; it is taken out below.
			bSawNull = bSawNull || Value.Kind == FKvValue::EKind::Null;
			const int32 Before = Out->Num();
			Out->Set(MoveTemp(Key), MoveTemp(Value));
			if (Out->Num() == Before && !Key.IsEmpty())
			{
				// Set leaves the key alone when it replaces a value.
				const int32 Index = static_cast<int32>(Out->Find(Key) - &Out->ValueAt(0));
				if (Spellings.Num() < Before)
				{
					Spellings.SetNum(Before);
				}
				Spellings[Index] = MoveTemp(Key);
			}
			SkipSpace();
			if (Pos >= Length)
			{
				return false;
			}
			if (Text[Pos] == TEXT(','))
			{
				++Pos;
				continue;
			}
			if (Text[Pos] != TEXT('}'))
			{
				return false;
			}
			++Pos;
			break;
		}
		if (bSawNull || Spellings.Num() > 0)
		{
			const TSharedRef<FKvObject> Final = FKvObject::Make();
			for (int32 Index = 0; Index < Out->Num(); ++Index)
			{
				if (Out->ValueAt(Index).Kind == FKvValue::EKind::Null)
				{
					continue;
				}
				const bool bRespelled = Index < Spellings.Num() && !Spellings[Index].IsEmpty();
				Final->Set(bRespelled ? Spellings[Index] : Out->KeyAt(Index), Out->ValueAt(Index));
			}
			Out = Final;
		}
		return true;
	}

	bool ReadArray(FKvValue& Out, int32 Depth)
	{
		if (Depth > MaxDepth)
		{
			return false;
		}
		++Pos;
		Out.Kind = FKvValue::EKind::Array;
		SkipSpace();
		if (Pos < Length && Text[Pos] == TEXT(']'))
		{
			++Pos;
			return true;
		}
		for (;;)
		{
			SkipSpace();
			FKvValue Item;
			if (!ReadValue(Item, Depth))
			{
				return false;
			}
			if (Item.Kind != FKvValue::EKind::Null)
			{
				Out.Items.Add(MakeShared<FKvValue>(MoveTemp(Item)));
			}
			SkipSpace();
			if (Pos >= Length)
			{
				return false;
			}
			if (Text[Pos] == TEXT(','))
			{
				++Pos;
				continue;
			}
			if (Text[Pos] != TEXT(']'))
			{
				return false;
			}
			++Pos;
			return true;
		}
	}

	/** One value of a container at Depth; JSON null leaves Out as a Null. */
	bool ReadValue(FKvValue& Out, int32 Depth)
	{
		if (Pos >= Length)
		{
			return false;
		}
		const TCHAR Char = Text[Pos];
		if (Char == TEXT('{'))
		{
			TSharedRef<FKvObject> Child = FKvObject::Make();
			if (!ReadObject(Child, Depth + 1))
			{
				return false;
			}
			Out.Kind = FKvValue::EKind::Object;
			Out.Object = Child;
			return true;
		}
		if (Char == TEXT('['))
		{
			return ReadArray(Out, Depth + 1);
		}
		if (Char == TEXT('"'))
		{
			Out.Kind = FKvValue::EKind::String;
			return ReadString(Out.Text);
		}
		if (Char == TEXT('-') || IsDigit(Char))
		{
			double Number = 0.0;
			if (!ReadNumber(Number))
			{
				return false;
			}
			// Whole numbers a double holds exactly come back as integers, whichever way the text wrote them.
			if (std::isfinite(Number) && std::floor(Number) == Number && std::fabs(Number) <= MaxExactInteger)
			{
				Out = FKvValue::OfInteger(static_cast<int64>(Number));
			}
			else
			{
				Out = FKvValue::OfDouble(Number);
			}
			return true;
		}
		if (Char == TEXT('t'))
		{
			Out = FKvValue::OfFlag(true);
			return ReadWord(TEXT("true"), 4);
		}
		if (Char == TEXT('f'))
		{
			Out = FKvValue::OfFlag(false);
			return ReadWord(TEXT("false"), 5);
		}
		if (Char == TEXT('n'))
		{
			return ReadWord(TEXT("null"), 4);
		}
		return false;
	}

	bool ReadWord(const TCHAR* Word, int32 WordLength)
	{
		if (Pos + WordLength > Length)
		{
			return false;
		}
		for (int32 Index = 0; Index < WordLength; ++Index)
		{
			if (Text[Pos + Index] != Word[Index])
			{
				return false;
			}
		}
		Pos += WordLength;
		return true;
	}

	/** At an opening quote; Out receives the decoded text (a \u0000 is dropped, as a text cannot hold it). */
	bool ReadString(FString& Out)
	{
		++Pos;
		const int32 First = Pos;
		// Plain text four elements at a time, then one by one up to whatever ends the run.
		while (Pos + 4 <= Length && !AnyEndsRun4(Text + Pos))
		{
			Pos += 4;
		}
		while (Pos < Length)
		{
			const TCHAR Char = Text[Pos];
			if (Char == TEXT('"') || Char == TEXT('\\') || CodeOf(Char) < 0x20)
			{
				break;
			}
			++Pos;
		}
		if (Pos < Length && Text[Pos] == TEXT('"'))
		{
			// No escape: one allocation of the exact size.
			Out = FString(Pos - First, Text + First);
			++Pos;
			return true;
		}
		Out = FString(Pos - First, Text + First);
		for (;;)
		{
			if (Pos >= Length)
			{
				return false;
			}
			const TCHAR Char = Text[Pos];
			if (Char == TEXT('"'))
			{
				++Pos;
				return true;
			}
			if (Char != TEXT('\\'))
			{
				// A control character inside a string.
				return false;
			}
			++Pos;
			if (Pos >= Length)
			{
				return false;
			}
			const TCHAR Escape = Text[Pos++];
			switch (Escape)
			{
				case '"':
				case '\\':
				case '/':
					Out.AppendChar(Escape);
					break;
				case 'b':
					Out.AppendChar(TEXT('\b'));
					break;
				case 'f':
					Out.AppendChar(TEXT('\f'));
					break;
				case 'n':
					Out.AppendChar(TEXT('\n'));
					break;
				case 'r':
					Out.AppendChar(TEXT('\r'));
					break;
				case 't':
					Out.AppendChar(TEXT('\t'));
					break;
				case 'u':
				{
					if (Pos + 4 > Length)
					{
						return false;
					}
					int32 Unit = 0;
					for (int32 Index = 0; Index < 4; ++Index)
					{
						const int32 Digit = HexValue(Text[Pos + Index]);
						if (Digit < 0)
						{
							return false;
						}
						Unit = Unit * 16 + Digit;
					}
					Pos += 4;
					Out.AppendChar(static_cast<TCHAR>(Unit));
					break;
				}
				default:
					return false;
			}
			const int32 RunStart = Pos;
			while (Pos < Length)
			{
				const TCHAR Char2 = Text[Pos];
				if (Char2 == TEXT('"') || Char2 == TEXT('\\') || CodeOf(Char2) < 0x20)
				{
					break;
				}
				++Pos;
			}
			if (Pos > RunStart)
			{
				Out.AppendChars(Text + RunStart, Pos - RunStart);
			}
		}
	}

	/** A number as JSON writes it, converted to the nearest double. */
	bool ReadNumber(double& Out)
	{
		const int32 Start = Pos;
		const bool bNegative = Text[Pos] == TEXT('-');
		if (bNegative)
		{
			++Pos;
		}
		if (Pos >= Length || !IsDigit(Text[Pos]))
		{
			return false;
		}
		// Up to 19 significant digits are gathered exactly; the decimal exponent says where the point goes.
		uint64 Mantissa = 0;
		int32 Significant = 0;
		int32 Dropped = 0;
		int32 Exponent = 0;
		const auto TakeDigit = [&](TCHAR Digit)
		{
			if (Significant == 0 && Digit == TEXT('0'))
			{
				return;
			}
			if (Significant < 19)
			{
				Mantissa = Mantissa * 10 + static_cast<uint64>(Digit - TEXT('0'));
				++Significant;
			}
			else
			{
				++Dropped;
			}
		};
		if (Text[Pos] == TEXT('0'))
		{
			++Pos;
			if (Pos < Length && IsDigit(Text[Pos]))
			{
				return false;
			}
		}
		else
		{
			while (Pos < Length && IsDigit(Text[Pos]))
			{
				TakeDigit(Text[Pos++]);
			}
		}
		int32 Fraction = 0;
		if (Pos < Length && Text[Pos] == TEXT('.'))
		{
			++Pos;
			if (Pos >= Length || !IsDigit(Text[Pos]))
			{
				return false;
			}
			while (Pos < Length && IsDigit(Text[Pos]))
			{
				// Every fraction digit moves the point, leading zeros included.
				TakeDigit(Text[Pos++]);
				++Fraction;
			}
		}
		bool bExponentSmall = true;
		if (Pos < Length && (Text[Pos] == TEXT('e') || Text[Pos] == TEXT('E')))
		{
			++Pos;
			bool bExponentNegative = false;
			if (Pos < Length && (Text[Pos] == TEXT('+') || Text[Pos] == TEXT('-')))
			{
				bExponentNegative = Text[Pos] == TEXT('-');
				++Pos;
			}
			if (Pos >= Length || !IsDigit(Text[Pos]))
			{
				return false;
			}
			int32 Written = 0;
			while (Pos < Length && IsDigit(Text[Pos]))
			{
				if (Written < 100000)
				{
					Written = Written * 10 + (Text[Pos] - TEXT('0'));
				}
				else
				{
					bExponentSmall = false;
				}
				++Pos;
			}
			Exponent = bExponentNegative ? -Written : Written;
		}
		if (Pos - Start > MaxNumberLength)
		{
			return false;
		}
		// Exact operands and one rounding: the same double as a correctly rounded conversion of the text.
		static const double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
			1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
		const int32 Scale = Exponent + Dropped - Fraction;
		if (bExponentSmall && Dropped == 0 && Mantissa <= (1ull << 53) && Scale >= -22 && Scale <= 22)
		{
			const double Value = static_cast<double>(Mantissa);
			Out = Scale < 0 ? Value / Powers[-Scale] : Value * Powers[Scale];
			if (bNegative)
			{
				Out = -Out;
			}
			return true;
		}
		Out = ConvertNumberText(Start, Pos - Start);
		return true;
	}

	/** The C library's conversion of a validated number, with the point the current locale expects. */
	double ConvertNumberText(int32 Start, int32 Count) const
	{
		char Lexeme[MaxNumberLength + 1];
		const char Point = *std::localeconv()->decimal_point;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const char Char = static_cast<char>(Text[Start + Index]);
			Lexeme[Index] = Char == '.' ? Point : Char;
		}
		Lexeme[Count] = 0;
		return std::strtod(Lexeme, nullptr);
	}

	const TCHAR* Text;
	int32 Length;
	int32 Pos;
};
}

bool ExceedsDepth(const FString& Text, int32 Limit)
{
	const TCHAR* Chars = *Text;
	const int32 Length = Text.Len();
	int32 Nesting = 0;
	bool bInString = false;
	bool bEscaped = false;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		const TCHAR Char = Chars[Index];
		if (bInString)
		{
			if (bEscaped)
			{
				bEscaped = false;
			}
			else if (Char == TEXT('\\'))
			{
				bEscaped = true;
			}
			else if (Char == TEXT('"'))
			{
				bInString = false;
			}
		}
		else if (Char == TEXT('"'))
		{
			bInString = true;
		}
		else if (Char == TEXT('{') || Char == TEXT('['))
		{
			if (Nesting >= Limit)
			{
				return true;
			}
			++Nesting;
		}
		else if (Char == TEXT('}') || Char == TEXT(']'))
		{
			--Nesting;
		}
	}
	return false;
}

bool TryDecode(const FString& Text, TSharedPtr<FKvObject>& Out)
{
	Out.Reset();
	// White space at both ends is left out by bounds rather than by a trimmed copy.
	const TCHAR* Chars = *Text;
	int32 Begin = 0;
	int32 End = Text.Len();
	while (Begin < End && FChar::IsWhitespace(Chars[Begin]))
	{
		++Begin;
	}
	while (End > Begin && FChar::IsWhitespace(Chars[End - 1]))
	{
		--End;
	}
	if (Begin == End || Chars[Begin] != TEXT('{'))
	{
		return false;
	}
	// The reader refuses the first container that would open a level beyond MaxDepth before it recurses into it,
	// which is exactly the text ExceedsDepth(Text, MaxDepth) refuses, without a scan of its own.
	FReader Reader(Chars + Begin, End - Begin);
	return Reader.ReadDocument(Out);
}
}
