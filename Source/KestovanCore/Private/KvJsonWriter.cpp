#include "KvJson.h"

#include "KvJsonInternal.h"
#include "KvValue.h"

#include <cmath>
#include <cstdio>

namespace KvJson
{
namespace
{
/** Room for the fixed parts of an event frame. */
constexpr int32 TypicalTextChars = 64;
/** The most room taken ahead of writing; a longer text grows from there. */
constexpr int64 MaxReservedChars = 1 << 20;

/**
 * Appends to a text's characters with the terminator taken off while writing, so every piece is one copy into
 * storage that grows geometrically, with no per-piece bookkeeping of the terminator.
 */
class FTextSink
{
public:
	explicit FTextSink(FString& InOut)
		: Chars(InOut.GetCharArray())
	{
		if (Chars.Num() > 0)
		{
			Chars.Pop(false);
		}
	}
	~FTextSink()
	{
		if (Chars.Num() > 0)
		{
			Chars.Add(0);
		}
	}
	FTextSink(const FTextSink&) = delete;
	FTextSink& operator=(const FTextSink&) = delete;

	FORCEINLINE void Put(TCHAR Char) { Chars.Add(Char); }
	FORCEINLINE void Put(const TCHAR* Text, int32 Count)
	{
		// Most pieces are a key or a short value: copied in place rather than through a library call.
		if (Count <= 16)
		{
			const int32 At = Chars.AddUninitialized(Count);
			TCHAR* Dest = Chars.GetData() + At;
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Dest[Index] = Text[Index];
			}
			return;
		}
		Chars.Append(Text, Count);
	}
	template<int32 N>
	FORCEINLINE void PutLiteral(const TCHAR (&Text)[N])
	{
		Chars.Append(Text, N - 1);
	}
	FORCEINLINE int32 Mark() const { return Chars.Num(); }
	/** Cuts back to a mark, keeping the storage for what follows. */
	FORCEINLINE void RollBack(int32 Mark) { Chars.SetNum(Mark, false); }

private:
	TArray<TCHAR>& Chars;
};

void WriteEscapedChar(FTextSink& Out, TCHAR Char)
{
	static const TCHAR HexDigits[] = TEXT("0123456789abcdef");
	const uint32 Code = CodeOf(Char);
	switch (Code)
	{
		case '\b':
			Out.PutLiteral(TEXT("\\b"));
			return;
		case '\t':
			Out.PutLiteral(TEXT("\\t"));
			return;
		case '\n':
			Out.PutLiteral(TEXT("\\n"));
			return;
		case '\f':
			Out.PutLiteral(TEXT("\\f"));
			return;
		case '\r':
			Out.PutLiteral(TEXT("\\r"));
			return;
		case '"':
			Out.PutLiteral(TEXT("\\\""));
			return;
		case '\\':
			Out.PutLiteral(TEXT("\\\\"));
			return;
		default:
			break;
	}
	if (Code < 32 || Code == 127)
	{
		// "\u%04x" without formatting: these codes fit in two hex digits.
		Out.PutLiteral(TEXT("\\u00"));
		Out.Put(HexDigits[Code >> 4]);
		Out.Put(HexDigits[Code & 0xF]);
		return;
	}
	Out.Put(Char);
}

/** The escaped form of Count elements, without quotes; what needs no escape is appended in stretches. */
void WriteEscapedChars(FTextSink& Out, const TCHAR* Chars, int32 Count)
{
	int32 Plain = 0;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const uint32 Code = CodeOf(Chars[Index]);
		if (Code >= 32 && Code != 127 && Code != '"' && Code != '\\')
		{
			continue;
		}
		if (Index > Plain)
		{
			Out.Put(Chars + Plain, Index - Plain);
		}
		WriteEscapedChar(Out, Chars[Index]);
		Plain = Index + 1;
	}
	if (Count > Plain)
	{
		Out.Put(Chars + Plain, Count - Plain);
	}
}

/** An element that cleaning drops or changes (control characters, DEL, surrogates) or escaping marks. */
FORCEINLINE bool NeedsCare(uint32 Code)
{
	return Code < 32u || Code == '"' || Code == '\\' || Code == 127u ||
		Code - HighSurrogateFirst <= LowSurrogateLast - HighSurrogateFirst;
}

/** Whether any of Count elements (a multiple of four) needs care, looked at four by four where the platform allows. */
template<int32 Count>
FORCEINLINE bool AnyNeedsCare(const TCHAR* Chars)
{
#if KV_JSON_SSE2
	if (sizeof(TCHAR) == 4)
	{
		const __m128i Quote = _mm_set1_epi32('"');
		const __m128i Backslash = _mm_set1_epi32('\\');
		__m128i Any = _mm_setzero_si128();
		for (int32 Index = 0; Index < Count; Index += 4)
		{
			const __m128i Codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index));
			Any = _mm_or_si128(Any, CleanedLanes32(Codes));
			Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, Quote));
			Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, Backslash));
		}
		return _mm_movemask_epi8(Any) != 0;
	}
#endif
	uint32 Any = 0;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Any |= static_cast<uint32>(NeedsCare(CodeOf(Chars[Index])));
	}
	return Any != 0;
}

/**
 * The same text as AppendEscaped(Out, Sanitize(In)), in one pass: once cleaned, a text holds no control
 * character and no DEL, so only the quote and the backslash are left to escape.
 */
void WriteSanitizedEscaped(FTextSink& Out, const FString& In)
{
	static const TCHAR Replacement = static_cast<TCHAR>(ReplacementChar);
	Out.Put(TEXT('"'));
	const TCHAR* Chars = *In;
	const int32 Length = In.Len();
	int32 Plain = 0;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		// Plain text sixteen, then four elements at a time.
		while (Index + 16 <= Length && !AnyNeedsCare<16>(Chars + Index))
		{
			Index += 16;
		}
		while (Index + 4 <= Length && !AnyNeedsCare<4>(Chars + Index))
		{
			Index += 4;
		}
		if (Index >= Length)
		{
			break;
		}
		const uint32 Code = CodeOf(Chars[Index]);
		if (!NeedsCare(Code))
		{
			continue;
		}
		if (IsHighSurrogate(Code) && Index + 1 < Length && IsLowSurrogate(CodeOf(Chars[Index + 1])))
		{
			++Index;
			continue;
		}
		if (Index > Plain)
		{
			Out.Put(Chars + Plain, Index - Plain);
		}
		if (Code == '"' || Code == '\\')
		{
			Out.Put(TEXT('\\'));
			Out.Put(Chars[Index]);
		}
		else if (IsSurrogate(Code))
		{
			Out.Put(Replacement);
		}
		else if (Code == '\t' || Code == '\n' || Code == '\r')
		{
			Out.Put(TEXT(' '));
		}
		// Any other control character and DEL are dropped.
		Plain = Index + 1;
	}
	if (Length > Plain)
	{
		Out.Put(Chars + Plain, Length - Plain);
	}
	Out.Put(TEXT('"'));
}

/** Decimal, with a minus sign when negative and nothing else, as "%lld" prints it. */
void WriteInteger(FTextSink& Out, int64 Value)
{
	TCHAR Digits[21];
	int32 First = 21;
	uint64 Magnitude = Value < 0 ? 0 - static_cast<uint64>(Value) : static_cast<uint64>(Value);
	do
	{
		Digits[--First] = static_cast<TCHAR>(TEXT('0') + Magnitude % 10);
		Magnitude /= 10;
	} while (Magnitude != 0);
	if (Value < 0)
	{
		Digits[--First] = TEXT('-');
	}
	Out.Put(Digits + First, 21 - First);
}

/**
 * Fixed point, six decimals rounded as C's "%f" rounds, trailing zeros trimmed to one, so a whole Double never
 * reads as an Integer; a zero of either sign reads 0.0. The point is always ".", whatever decimal point the
 * C library's numeric locale would print.
 */
void WriteDouble(FTextSink& Out, double Value)
{
	if (Value == 0.0)
	{
		Value = 0.0;
	}
	// The widest is the largest double: 309 digits, a sign, the point and six decimals.
	char Printed[400];
	const int32 Count = FMath::Min(std::snprintf(Printed, sizeof(Printed), "%.6f", Value), int32(sizeof(Printed)) - 1);
	TCHAR Digits[400];
	int32 Written = 0;
	int32 Point = INDEX_NONE;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const char Char = Printed[Index];
		if ((Char >= '0' && Char <= '9') || (Char == '-' && Index == 0))
		{
			Digits[Written++] = static_cast<TCHAR>(Char);
		}
		else if (Point == INDEX_NONE)
		{
			// The locale's point, of one byte or more: one "." in its place.
			Point = Written;
			Digits[Written++] = TEXT('.');
		}
	}
	if (Point == INDEX_NONE)
	{
		Point = Written;
		Digits[Written++] = TEXT('.');
	}
	while (Written > Point + 2 && Digits[Written - 1] == TEXT('0'))
	{
		--Written;
	}
	if (Written == Point + 1)
	{
		Digits[Written++] = TEXT('0');
	}
	Out.Put(Digits, Written);
}

bool WriteValue(FTextSink& Out, const FKvValue& Value, int32 Depth);

void WriteObject(FTextSink& Out, const FKvObject& Object, int32 Depth)
{
	Out.Put(TEXT('{'));
	if (Depth <= MaxDepth)
	{
		bool bWroteAny = false;
		const int32 Count = Object.Num();
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// The member goes straight into Out and is cut off again when its value writes nothing: the same
			// text as writing the value apart first, without a piece per member.
			const int32 Mark = Out.Mark();
			if (bWroteAny)
			{
				Out.Put(TEXT(','));
			}
			WriteSanitizedEscaped(Out, Object.KeyAt(Index));
			Out.Put(TEXT(':'));
			if (WriteValue(Out, Object.ValueAt(Index), Depth))
			{
				bWroteAny = true;
			}
			else
			{
				Out.RollBack(Mark);
			}
		}
	}
	Out.Put(TEXT('}'));
}

bool WriteValue(FTextSink& Out, const FKvValue& Value, int32 Depth)
{
	if (Depth > MaxDepth)
	{
		return false;
	}
	switch (Value.Kind)
	{
		case FKvValue::EKind::String:
			WriteSanitizedEscaped(Out, Value.Text);
			return true;
		case FKvValue::EKind::Bool:
			if (Value.bFlag)
			{
				Out.PutLiteral(TEXT("true"));
			}
			else
			{
				Out.PutLiteral(TEXT("false"));
			}
			return true;
		case FKvValue::EKind::Integer:
			WriteInteger(Out, Value.Integer);
			return true;
		case FKvValue::EKind::Double:
		{
			if (!std::isfinite(Value.Double))
			{
				return false;
			}
			WriteDouble(Out, Value.Double);
			return true;
		}
		case FKvValue::EKind::Object:
			if (!Value.Object.IsValid())
			{
				return false;
			}
			WriteObject(Out, *Value.Object, Depth + 1);
			return true;
		case FKvValue::EKind::Array:
		{
			Out.Put(TEXT('['));
			bool bWroteAny = false;
			for (const TSharedPtr<FKvValue>& Item : Value.Items)
			{
				if (!Item.IsValid())
				{
					continue;
				}
				const int32 Mark = Out.Mark();
				if (bWroteAny)
				{
					Out.Put(TEXT(','));
				}
				if (WriteValue(Out, *Item, Depth + 1))
				{
					bWroteAny = true;
				}
				else
				{
					Out.RollBack(Mark);
				}
			}
			Out.Put(TEXT(']'));
			return true;
		}
		default:
			return false;
	}
}

int64 EstimatedChars(const FKvObject& Object, int32 Depth);

/** About how long a value's text is, so the writer can take its room at once instead of growing into it. */
int64 EstimatedChars(const FKvValue& Value, int32 Depth)
{
	switch (Value.Kind)
	{
		case FKvValue::EKind::String:
			return Value.Text.Len() + 2;
		case FKvValue::EKind::Object:
			return Value.Object.IsValid() ? EstimatedChars(*Value.Object, Depth + 1) : 0;
		case FKvValue::EKind::Array:
		{
			int64 Chars = 2;
			if (Depth <= MaxDepth)
			{
				for (const TSharedPtr<FKvValue>& Item : Value.Items)
				{
					Chars += Item.IsValid() ? EstimatedChars(*Item, Depth + 1) + 1 : 0;
				}
			}
			return Chars;
		}
		default:
			return 8;
	}
}

int64 EstimatedChars(const FKvObject& Object, int32 Depth)
{
	int64 Chars = 2;
	if (Depth <= MaxDepth)
	{
		for (int32 Index = 0; Index < Object.Num(); ++Index)
		{
			Chars += Object.KeyAt(Index).Len() + 4 + EstimatedChars(Object.ValueAt(Index), Depth);
		}
	}
	return Chars;
}
}

void AppendEscaped(FString& Out, const FString& In)
{
	FTextSink Sink(Out);
	Sink.Put(TEXT('"'));
	WriteEscapedChars(Sink, *In, In.Len());
	Sink.Put(TEXT('"'));
}

void AppendObject(FString& Out, const FKvObject& Object, int32 Depth)
{
	FTextSink Sink(Out);
	WriteObject(Sink, Object, Depth);
}

bool AppendValue(FString& Out, const FKvValue& Value, int32 Depth)
{
	FTextSink Sink(Out);
	return WriteValue(Sink, Value, Depth);
}

FString Encode(const FKvObject& Object)
{
	FString Out;
	// Room for the whole text from the start, instead of growing through a string of reallocations, each copying
	// everything written so far.
	Out.Reserve(static_cast<int32>(FMath::Min<int64>(EstimatedChars(Object, 0), MaxReservedChars)));
	AppendObject(Out, Object, 0);
	return Out;
}

FString EncodeEventFrame(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	FString Out;
	Out.Reserve(static_cast<int32>(FMath::Min<int64>(
		TypicalTextChars + Topic.Len() + (Data.IsValid() ? EstimatedChars(*Data, 0) : 0), MaxReservedChars)));
	{
		FTextSink Sink(Out);
		Sink.PutLiteral(TEXT("{\"type\":1,\"target\":\"ProcessEvent\",\"arguments\":[{\"Topic\":"));
		WriteSanitizedEscaped(Sink, Topic);
		Sink.PutLiteral(TEXT(",\"Data\":"));
		if (Data.IsValid())
		{
			WriteObject(Sink, *Data, 0);
		}
		else
		{
			Sink.PutLiteral(TEXT("{}"));
		}
		Sink.PutLiteral(TEXT("}]}"));
	}
	return Out;
}
}
