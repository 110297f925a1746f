#include "KvJsonDecoder.h"

#include "KvJson.h"
#include "KvJsonInternal.h"
#include "KvText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace
{
using KvJson::CodeOf;

/** Longer runs of digits are not numbers any sender of ours writes; they are refused. */
constexpr int32 MaxNumberLength = 1024;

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

}

// Reading the tokens of a text and building the values they make, container by container.

void FKvJsonDecoder::SkipSpace()
{
	while (Pos < Length && IsJsonSpace(Chars[Pos]))
	{
		++Pos;
	}
}

bool FKvJsonDecoder::Open(bool bObject)
{
	// The first container that would open a level beyond MaxDepth fails the text before anything inside it is read.
	if (Stack.Num() >= KvJson::MaxDepth)
	{
		return false;
	}
	FLevel& Level = Stack[Stack.AddDefaulted()];
	Level.Start = Pos++;
	// A container is a block of its own to build and to free: it costs more than its two brackets.
	Worked += StepCost;
	if (bObject)
	{
		Level.Object = FKvObject::Make();
	}
	else
	{
		Level.Array.Kind = FKvValue::EKind::Array;
	}
	SkipSpace();
	if (Pos < Length && Chars[Pos] == (bObject ? TEXT('}') : TEXT(']')))
	{
		Close();
		return true;
	}
	Expect = bObject ? EExpect::Key : EExpect::Value;
	if (!bObject)
	{
		SkipSpace();
	}
	return true;
}

int32 FKvJsonDecoder::FullLength() const
{
	if (Stack.Num() == 0)
	{
		return 0;
	}
	const FLevel& Level = Stack.Last();
	const int32 Count = Level.Object.IsValid() ? Level.Object->Num() : Level.Array.Items.Num();
	const int32 Room = Level.Object.IsValid() ? Level.Object->Room() : Level.Array.Items.Max();
	return Count >= GrowAheadFrom && Count >= Room ? Count : 0;
}

void FKvJsonDecoder::GrowInnermost()
{
	// Room for what the rest of the text holds if it goes on as the container began, and at least twice as much
	// as now: a long container is moved once or twice, not at every doubling. The guess is bounded by the text, and
	// what it overshot is given back when the container closes.
	FLevel& Level = Stack.Last();
	const int32 Count = Level.Object.IsValid() ? Level.Object->Num() : Level.Array.Items.Num();
	const int64 Read = FMath::Max(1, Pos - Level.Start);
	const int64 Likely = static_cast<int64>(Count) * (Length - Level.Start) / Read;
	const int32 Room = static_cast<int32>(FMath::Max<int64>(Likely, static_cast<int64>(Count) * 2));
	if (Level.Object.IsValid())
	{
		Level.Object->Reserve(Room);
	}
	else
	{
		Level.Array.Items.Reserve(Room);
	}
}

void FKvJsonDecoder::Close()
{
	++Pos;
	FLevel& Level = Stack.Last();
	if (Level.bSawNull)
	{
		// Members that ended up null are taken out a slice at a time: an object may be wide.
		Level.Read = 0;
		Level.Write = 0;
		Expect = EExpect::TakeOutNulls;
		return;
	}
	Finish();
}

void FKvJsonDecoder::Finish()
{
	FLevel Level = Stack.Pop(false);
	// A container grown for more than it came to hold gives the rest back, so that room guessed for one container
	// is never kept by all the containers of a text; moving it is paid for as growing it was.
	const int32 Count = Level.Object.IsValid() ? Level.Object->Num() : Level.Array.Items.Num();
	const int32 Room = Level.Object.IsValid() ? Level.Object->Room() : Level.Array.Items.Max();
	if (Room > GrowAheadFrom && Room > 2 * Count)
	{
		if (Level.Object.IsValid())
		{
			Level.Object->Shrink();
		}
		else
		{
			Level.Array.Items.Shrink();
		}
		Worked += Count;
	}
	FKvValue Value;
	if (!Level.Object.IsValid())
	{
		Value = MoveTemp(Level.Array);
	}
	else if (Stack.Num() == 0)
	{
		Result = MoveTemp(Level.Object);
		Expect = EExpect::End;
		return;
	}
	else
	{
		Value = Holding(MoveTemp(Level.Object));
	}
	Attach(MoveTemp(Value));
}

void FKvJsonDecoder::Attach(FKvValue&& Value)
{
	++FreeCredit;
	FLevel& Level = Stack.Last();
	Expect = EExpect::Separator;
	if (!Level.Object.IsValid())
	{
		if (Value.Kind != FKvValue::EKind::Null)
		{
			// An element is a block of its own too: it costs more than its text.
			TArray<TSharedPtr<FKvValue>>& Items = Level.Array.Items;
			Items.Add(MakeShared<FKvValue>(MoveTemp(Value)));
			++Worked;
			bMayGrow = Items.Num() >= GrowAheadFrom && Items.Num() >= Items.Max();
		}
		return;
	}
	if (Level.Key.IsEmpty())
	{
		// A member without a key is left out, as FKvObject::Set leaves it out.
		Discard(MoveTemp(Value));
		return;
	}
	// A null is set like any value so that it replaces an earlier one; it is taken out when the object closes.
	Level.bSawNull = Level.bSawNull || Value.Kind == FKvValue::EKind::Null;
	FKvObject& Object = *Level.Object;
	if (Object.SetRespelled(MoveTemp(Level.Key), Value))
	{
		// Value now holds what it replaced.
		Discard(MoveTemp(Value));
	}
	bMayGrow = Object.Num() >= GrowAheadFrom && Object.Num() >= Object.Room();
}

bool FKvJsonDecoder::ReadScalar(FKvValue& Out)
{
	const TCHAR Char = Chars[Pos];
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
		// Out is a fresh value: only the fields of its kind are set.
		if (std::isfinite(Number) && std::floor(Number) == Number && std::fabs(Number) <= MaxExactInteger)
		{
			Out.Kind = FKvValue::EKind::Integer;
			Out.Integer = static_cast<int64>(Number);
		}
		else
		{
			Out.Kind = FKvValue::EKind::Double;
		}
		Out.Double = Number;
		return true;
	}
	if (Char == TEXT('t') || Char == TEXT('f'))
	{
		Out.Kind = FKvValue::EKind::Bool;
		Out.bFlag = Char == TEXT('t');
		return Out.bFlag ? ReadWord(TEXT("true"), 4) : ReadWord(TEXT("false"), 5);
	}
	if (Char == TEXT('n'))
	{
		return ReadWord(TEXT("null"), 4);
	}
	return false;
}

bool FKvJsonDecoder::ReadWord(const TCHAR* Word, int32 WordLength)
{
	if (Pos + WordLength > Length)
	{
		return false;
	}
	for (int32 Index = 0; Index < WordLength; ++Index)
	{
		if (Chars[Pos + Index] != Word[Index])
		{
			return false;
		}
	}
	Pos += WordLength;
	return true;
}

/** At an opening quote; Out receives the decoded text (a \u0000 is dropped, as a text cannot hold it). */
bool FKvJsonDecoder::ReadString(FString& Out)
{
	++Pos;
	const int32 First = Pos;
	// Plain text four elements at a time, then one by one up to whatever ends the run.
	while (Pos + 4 <= Length && !AnyEndsRun4(Chars + Pos))
	{
		Pos += 4;
	}
	while (Pos < Length)
	{
		const TCHAR Char = Chars[Pos];
		if (Char == TEXT('"') || Char == TEXT('\\') || CodeOf(Char) < 0x20)
		{
			break;
		}
		++Pos;
	}
	if (Pos < Length && Chars[Pos] == TEXT('"'))
	{
		// No escape: one allocation of the exact size.
		Out = FString(Pos - First, Chars + First);
		++Pos;
		return true;
	}
	Out = FString(Pos - First, Chars + First);
	for (;;)
	{
		if (Pos >= Length)
		{
			return false;
		}
		const TCHAR Char = Chars[Pos];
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
		const TCHAR Escape = Chars[Pos++];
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
					const int32 Digit = KvText::HexDigitValue(Chars[Pos + Index]);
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
			const TCHAR Char2 = Chars[Pos];
			if (Char2 == TEXT('"') || Char2 == TEXT('\\') || CodeOf(Char2) < 0x20)
			{
				break;
			}
			++Pos;
		}
		if (Pos > RunStart)
		{
			Out.AppendChars(Chars + RunStart, Pos - RunStart);
		}
	}
}

/** A number as JSON writes it, converted to the nearest double. */
bool FKvJsonDecoder::ReadNumber(double& Out)
{
	const int32 Start = Pos;
	const bool bNegative = Chars[Pos] == TEXT('-');
	if (bNegative)
	{
		++Pos;
	}
	if (Pos >= Length || !IsDigit(Chars[Pos]))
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
	if (Chars[Pos] == TEXT('0'))
	{
		++Pos;
		if (Pos < Length && IsDigit(Chars[Pos]))
		{
			return false;
		}
	}
	else
	{
		while (Pos < Length && IsDigit(Chars[Pos]))
		{
			TakeDigit(Chars[Pos++]);
		}
	}
	int32 Fraction = 0;
	if (Pos < Length && Chars[Pos] == TEXT('.'))
	{
		++Pos;
		if (Pos >= Length || !IsDigit(Chars[Pos]))
		{
			return false;
		}
		while (Pos < Length && IsDigit(Chars[Pos]))
		{
			// Every fraction digit moves the point, leading zeros included.
			TakeDigit(Chars[Pos++]);
			++Fraction;
		}
	}
	bool bExponentSmall = true;
	if (Pos < Length && (Chars[Pos] == TEXT('e') || Chars[Pos] == TEXT('E')))
	{
		++Pos;
		bool bExponentNegative = false;
		if (Pos < Length && (Chars[Pos] == TEXT('+') || Chars[Pos] == TEXT('-')))
		{
			bExponentNegative = Chars[Pos] == TEXT('-');
			++Pos;
		}
		if (Pos >= Length || !IsDigit(Chars[Pos]))
		{
			return false;
		}
		int32 Written = 0;
		while (Pos < Length && IsDigit(Chars[Pos]))
		{
			if (Written < 100000)
			{
				Written = Written * 10 + (Chars[Pos] - TEXT('0'));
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
double FKvJsonDecoder::ConvertNumberText(int32 Start, int32 Count) const
{
	char Lexeme[MaxNumberLength + 1];
	const char Point = *std::localeconv()->decimal_point;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const char Char = static_cast<char>(Chars[Start + Index]);
		Lexeme[Index] = Char == '.' ? Point : Char;
	}
	Lexeme[Count] = 0;
	return std::strtod(Lexeme, nullptr);
}
