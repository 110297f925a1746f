#include "KvJson.h"

#include "KvValue.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KV_JSON_SSE2 1
#else
#define KV_JSON_SSE2 0
#endif

namespace KvJson
{
namespace
{
constexpr uint32 HighSurrogateFirst = 0xD800;
constexpr uint32 LowSurrogateFirst = 0xDC00;
constexpr uint32 LowSurrogateLast = 0xDFFF;
constexpr uint32 MaxCodePoint = 0x10FFFF;
/** Room for the fixed parts of an event frame. */
constexpr int32 TypicalTextChars = 64;
/** The most room taken ahead of writing; a longer text grows from there. */
constexpr int64 MaxReservedChars = 1 << 20;
/** Largest magnitude a double holds exactly as a whole number (2 to the 53rd); beyond it a number stays a Double. */
constexpr double MaxExactInteger = 9007199254740992.0;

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

/**
 * Hands the sanitized form of In to Emit as consecutive pieces, without building it: stretches that stay
 * unchanged are passed straight from In, replacements one element at a time.
 */
template<typename FEmit>
void ForEachSanitizedPiece(const FString& In, FEmit&& Emit)
{
	static const TCHAR Space = TEXT(' ');
	static const TCHAR Replacement = static_cast<TCHAR>(ReplacementChar);
	const TCHAR* Chars = *In;
	const int32 Length = In.Len();
	int32 Kept = 0;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		const uint32 Code = CodeOf(Chars[Index]);
		if (Code >= 32 && Code != 127 && !IsSurrogate(Code))
		{
			continue;
		}
		if (IsHighSurrogate(Code) && Index + 1 < Length && IsLowSurrogate(CodeOf(Chars[Index + 1])))
		{
			++Index;
			continue;
		}
		if (Index > Kept)
		{
			Emit(Chars + Kept, Index - Kept);
		}
		if (IsSurrogate(Code))
		{
			Emit(&Replacement, 1);
		}
		else if (Code == '\t' || Code == '\n' || Code == '\r')
		{
			Emit(&Space, 1);
		}
		// Any other control character and DEL are dropped.
		Kept = Index + 1;
	}
	if (Length > Kept)
	{
		Emit(Chars + Kept, Length - Kept);
	}
}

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
		// Unsigned comparisons as signed ones with the sign bit flipped.
		const __m128i Flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
		const __m128i Control = _mm_set1_epi32(static_cast<int>(32u ^ 0x80000000u));
		const __m128i SurrogateSpan = _mm_set1_epi32(static_cast<int>(0x800u ^ 0x80000000u));
		const __m128i SurrogateFirst = _mm_set1_epi32(static_cast<int>(HighSurrogateFirst));
		const __m128i Quote = _mm_set1_epi32('"');
		const __m128i Backslash = _mm_set1_epi32('\\');
		const __m128i Delete = _mm_set1_epi32(127);
		__m128i Any = _mm_setzero_si128();
		for (int32 Index = 0; Index < Count; Index += 4)
		{
			const __m128i Codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index));
			Any = _mm_or_si128(Any, _mm_cmplt_epi32(_mm_xor_si128(Codes, Flip), Control));
			Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, Quote));
			Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, Backslash));
			Any = _mm_or_si128(Any, _mm_cmpeq_epi32(Codes, Delete));
			Any = _mm_or_si128(
				Any, _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(Codes, SurrogateFirst), Flip), SurrogateSpan));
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

/** The most bytes the UTF-8 form of one element takes; a surrogate pair counts 3 + 3 for its 4. */
FORCEINLINE uint32 Utf8BytesAtMost(uint32 Code)
{
	return 1u + static_cast<uint32>(Code > 0x7Fu) + static_cast<uint32>(Code > 0x7FFu) +
		static_cast<uint32>(Code - 0x10000u <= MaxCodePoint - 0x10000u);
}

FORCEINLINE uint8* WriteUtf8(uint8* Dest, uint32 Code)
{
	if (Code < 0x80)
	{
		*Dest++ = static_cast<uint8>(Code);
	}
	else if (Code < 0x800)
	{
		*Dest++ = static_cast<uint8>(0xC0 | (Code >> 6));
		*Dest++ = static_cast<uint8>(0x80 | (Code & 0x3F));
	}
	else if (Code < 0x10000)
	{
		*Dest++ = static_cast<uint8>(0xE0 | (Code >> 12));
		*Dest++ = static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F));
		*Dest++ = static_cast<uint8>(0x80 | (Code & 0x3F));
	}
	else
	{
		*Dest++ = static_cast<uint8>(0xF0 | (Code >> 18));
		*Dest++ = static_cast<uint8>(0x80 | ((Code >> 12) & 0x3F));
		*Dest++ = static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F));
		*Dest++ = static_cast<uint8>(0x80 | (Code & 0x3F));
	}
	return Dest;
}

/** Bit I set when element I of sixteen is not ASCII. */
FORCEINLINE uint32 NotAscii16(const TCHAR* Chars)
{
#if KV_JSON_SSE2
	const __m128i Zero = _mm_setzero_si128();
	if (sizeof(TCHAR) == 4)
	{
		// Compared without sign: an element is ASCII when nothing above its low seven bits is set.
		const __m128i High = _mm_set1_epi32(~0x7F);
		__m128i Ascii[4];
		for (int32 Part = 0; Part < 4; ++Part)
		{
			const __m128i Codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Part * 4));
			Ascii[Part] = _mm_cmpeq_epi32(_mm_and_si128(Codes, High), Zero);
		}
		const __m128i Packed =
			_mm_packs_epi16(_mm_packs_epi32(Ascii[0], Ascii[1]), _mm_packs_epi32(Ascii[2], Ascii[3]));
		return ~static_cast<uint32>(_mm_movemask_epi8(Packed)) & 0xFFFFu;
	}
	if (sizeof(TCHAR) == 2)
	{
		const __m128i High = _mm_set1_epi16(static_cast<short>(0xFF80));
		const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars));
		const __m128i Upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + 8));
		const __m128i Packed = _mm_packs_epi16(
			_mm_cmpeq_epi16(_mm_and_si128(Low, High), Zero), _mm_cmpeq_epi16(_mm_and_si128(Upper, High), Zero));
		return ~static_cast<uint32>(_mm_movemask_epi8(Packed)) & 0xFFFFu;
	}
#endif
	uint32 Mask = 0;
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		Mask |= static_cast<uint32>(CodeOf(Chars[Offset]) >= 0x80u) << Offset;
	}
	return Mask;
}

/** The low byte of each of sixteen elements: the UTF-8 of those that are ASCII. */
FORCEINLINE void Narrow16(const TCHAR* Chars, uint8* Dest)
{
#if KV_JSON_SSE2
	const __m128i LowByte = sizeof(TCHAR) == 4 ? _mm_set1_epi32(0xFF) : _mm_set1_epi16(0xFF);
	if (sizeof(TCHAR) == 4)
	{
		__m128i Words[2];
		for (int32 Half = 0; Half < 2; ++Half)
		{
			const __m128i A =
				_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Half * 8)), LowByte);
			const __m128i B =
				_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Half * 8 + 4)), LowByte);
			Words[Half] = _mm_packs_epi32(A, B);
		}
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest), _mm_packus_epi16(Words[0], Words[1]));
		return;
	}
	if (sizeof(TCHAR) == 2)
	{
		const __m128i A = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars)), LowByte);
		const __m128i B = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + 8)), LowByte);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest), _mm_packus_epi16(A, B));
		return;
	}
#endif
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		Dest[Offset] = static_cast<uint8>(CodeOf(Chars[Offset]));
	}
}

/**
 * Bit I set when byte I of sixteen ends a plain ASCII run: 0 (which decodes to U+FFFD), above 0x7F, or the record
 * separator when decoding up to one.
 */
template<bool bUntilSeparator>
FORCEINLINE uint32 NotPlainAscii16(const uint8* Bytes)
{
#if KV_JSON_SSE2
	const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
	// A byte with its top bit set reads as negative; 0 compares equal to zero.
	__m128i Ends = _mm_or_si128(Block, _mm_cmpeq_epi8(Block, _mm_setzero_si128()));
	if (bUntilSeparator)
	{
		Ends = _mm_or_si128(Ends, _mm_cmpeq_epi8(Block, _mm_set1_epi8(static_cast<char>(RecordSeparator))));
	}
	return static_cast<uint32>(_mm_movemask_epi8(Ends));
#else
	uint32 Mask = 0;
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		const uint32 Byte = Bytes[Offset];
		Mask |= static_cast<uint32>(Byte - 1u >= 0x7Fu || (bUntilSeparator && Byte == RecordSeparator)) << Offset;
	}
	return Mask;
#endif
}

/** Sixteen bytes as sixteen elements, each byte taken as it stands. */
FORCEINLINE void Widen16(const uint8* Bytes, TCHAR* Dest)
{
#if KV_JSON_SSE2
	const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
	const __m128i Zero = _mm_setzero_si128();
	const __m128i Low = _mm_unpacklo_epi8(Block, Zero);
	const __m128i High = _mm_unpackhi_epi8(Block, Zero);
	if (sizeof(TCHAR) == 2)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest), Low);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 8), High);
		return;
	}
	if (sizeof(TCHAR) == 4)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest), _mm_unpacklo_epi16(Low, Zero));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 4), _mm_unpackhi_epi16(Low, Zero));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 8), _mm_unpacklo_epi16(High, Zero));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 12), _mm_unpackhi_epi16(High, Zero));
		return;
	}
#endif
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		Dest[Offset] = static_cast<TCHAR>(Bytes[Offset]);
	}
}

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

FString Sanitize(const FString& In)
{
	FString Result;
	Result.Reserve(In.Len());
	ForEachSanitizedPiece(In, [&Result](const TCHAR* Chars, int32 Count) { Result.AppendChars(Chars, Count); });
	return Result;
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

void ToUtf8(const FString& Text, TArray<uint8>& Out)
{
	const TCHAR* Chars = *Text;
	const int32 Length = Text.Len();
	// Room for the longest form first, so the bytes go straight into place. Counted without branches, in blocks
	// whose sum cannot overflow, so the count runs over many elements at once.
	int64 Room = 0;
	for (int32 Block = 0; Block < Length; Block += 65536)
	{
		const int32 BlockEnd = FMath::Min(Length, Block + 65536);
		uint32 Sum = 0;
		for (int32 Index = Block; Index < BlockEnd; ++Index)
		{
			Sum += Utf8BytesAtMost(CodeOf(Chars[Index]));
		}
		Room += Sum;
	}
	if (Room >= MAX_int32)
	{
		// No byte array holds that much; such a text is never built here.
		Out.Reset();
		return;
	}
	// One byte more than the longest form: a two-byte character is written as three, the third overwritten next.
	Out.Reset(static_cast<int32>(Room) + 1);
	Out.SetNumUninitialized(static_cast<int32>(Room) + 1, false);
	uint8* const First = Out.GetData();
	if (Room == Length)
	{
		// Every element is ASCII.
		for (int32 Index = 0; Index < Length; ++Index)
		{
			First[Index] = static_cast<uint8>(Chars[Index]);
		}
		Out.SetNum(Length, false);
		return;
	}
	uint8* Dest = First;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		// Stretches of ASCII sixteen elements at a time. All sixteen bytes are written (there is room: at least
		// one byte for each element still to come); where a wider character comes, only those before it count.
		if (CodeOf(Chars[Index]) < 0x80)
		{
			while (Index + 16 <= Length)
			{
				const uint32 NotAscii = NotAscii16(Chars + Index);
				Narrow16(Chars + Index, Dest);
				if (NotAscii != 0)
				{
					const int32 Plain = static_cast<int32>(FMath::CountTrailingZeros(NotAscii));
					Dest += Plain;
					Index += Plain;
					break;
				}
				Dest += 16;
				Index += 16;
			}
		}
		if (Index >= Length)
		{
			break;
		}
		uint32 Code = CodeOf(Chars[Index]);
		if (Code < 0x80)
		{
			*Dest++ = static_cast<uint8>(Code);
			continue;
		}
		if (Code < 0x10000 && !IsSurrogate(Code))
		{
			// Two or three bytes, chosen without a branch: text beyond ASCII mixes both unpredictably.
			const uint32 Three = Code >= 0x800 ? 1u : 0u;
			Dest[0] = static_cast<uint8>(Three ? 0xE0 | (Code >> 12) : 0xC0 | (Code >> 6));
			Dest[1] = static_cast<uint8>(0x80 | ((Three ? Code >> 6 : Code) & 0x3F));
			Dest[2] = static_cast<uint8>(0x80 | (Code & 0x3F));
			Dest += 2 + Three;
			continue;
		}
		if (IsHighSurrogate(Code))
		{
			if (Index + 1 < Length && IsLowSurrogate(CodeOf(Chars[Index + 1])))
			{
				Code = 0x10000 + ((Code - HighSurrogateFirst) << 10) + (CodeOf(Chars[Index + 1]) - LowSurrogateFirst);
				++Index;
			}
			else
			{
				Code = ReplacementChar;
			}
		}
		else if (IsLowSurrogate(Code) || Code > MaxCodePoint)
		{
			Code = ReplacementChar;
		}
		Dest = WriteUtf8(Dest, Code);
	}
	Out.SetNum(static_cast<int32>(Dest - First), false);
}

int32 Utf8Length(const FString& Text)
{
	const TCHAR* Chars = *Text;
	const int32 Length = Text.Len();
	// Each element at its longest form, less two for each surrogate pair, which makes one four-byte character
	// instead of two three-byte ones. Pairs never overlap, as no element is both a high and a low surrogate.
	int64 Bytes = 0;
	for (int32 Block = 0; Block < Length; Block += 65536)
	{
		const int32 BlockEnd = FMath::Min(Length, Block + 65536);
		uint32 Sum = 0;
		for (int32 Index = Block; Index < BlockEnd; ++Index)
		{
			const uint32 Code = CodeOf(Chars[Index]);
			const uint32 Next = Index + 1 < Length ? CodeOf(Chars[Index + 1]) : 0;
			Sum += Utf8BytesAtMost(Code) - 2u * static_cast<uint32>(IsHighSurrogate(Code) && IsLowSurrogate(Next));
		}
		Bytes += Sum;
	}
	return static_cast<int32>(FMath::Min<int64>(Bytes, MAX_int32));
}

FString FromUtf8(const uint8* Bytes, int32 Count)
{
	FString Result;
	FromUtf8(Bytes, Count, Result);
	return Result;
}

namespace
{
/**
 * Decodes up to Count bytes into Out. With bUntilSeparator, stops at the first record separator and returns its
 * index, or INDEX_NONE when there is none; otherwise decodes all Count and returns Count. No character is ever
 * read across a separator (it is never a continuation byte), so stopping at one decodes exactly what decoding the
 * bytes before it alone would.
 */
template<bool bUntilSeparator>
int32 DecodeUtf8(const uint8* Bytes, int32 Count, FString& Out)
{
	TArray<TCHAR>& Chars = Out.GetCharArray();
	Chars.Reset();
	if (Bytes == nullptr || Count <= 0)
	{
		return bUntilSeparator ? INDEX_NONE : 0;
	}
	// Never more elements than bytes; the terminator takes the one more.
	Chars.SetNumUninitialized(Count + 1, false);
	TCHAR* const First = Chars.GetData();
	TCHAR* Dest = First;
	int32 Index = 0;
	bool bFound = false;
	while (Index < Count)
	{
		// Plain ASCII, the bulk of every frame, sixteen bytes at a time. All sixteen are widened (there is room:
		// never more elements than bytes so far); where another byte comes, only the plain ones before it are kept.
		// Whole plain blocks step by a constant, so the next block's load need not wait for this one's test.
		bool bRunEnded = false;
		while (Index + 16 <= Count)
		{
			if (Bytes[Index] >= 0x80)
			{
				// Another wide character: in text beyond ASCII they come in runs, and no block would be kept.
				bRunEnded = true;
				break;
			}
			const uint32 NotPlain = NotPlainAscii16<bUntilSeparator>(Bytes + Index);
			Widen16(Bytes + Index, Dest);
			if (NotPlain != 0)
			{
				const int32 Plain = static_cast<int32>(FMath::CountTrailingZeros(NotPlain));
				Dest += Plain;
				Index += Plain;
				bRunEnded = true;
				break;
			}
			Dest += 16;
			Index += 16;
		}
		if (Index >= Count)
		{
			break;
		}
		if (!bRunEnded && Count >= 16)
		{
			// The last few bytes: look at the last sixteen instead. The ones already taken are plain ASCII only if
			// each made one element, the last ones written, so writing them again is harmless.
			const int32 Back = 16 - (Count - Index);
			const uint32 NotPlain = NotPlainAscii16<bUntilSeparator>(Bytes + Count - 16);
			if ((NotPlain & ((1u << Back) - 1u)) == 0 && Dest - First >= Back)
			{
				Widen16(Bytes + Count - 16, Dest - Back);
				const int32 Plain = static_cast<int32>(FMath::CountTrailingZeros(NotPlain | 0x10000u)) - Back;
				Dest += Plain;
				Index += Plain;
				if (Index >= Count)
				{
					break;
				}
			}
		}
		const uint8 Lead = Bytes[Index];
		if (bUntilSeparator && Lead == RecordSeparator)
		{
			bFound = true;
			break;
		}
		if (Lead == 0)
		{
			*Dest++ = static_cast<TCHAR>(ReplacementChar);
			++Index;
			continue;
		}
		if (Lead < 0x80)
		{
			// A short stretch of ASCII (a frame's tail, or between two wider characters) in one go.
			const int32 StretchEnd = FMath::Min(Count, Index + 16);
			do
			{
				*Dest++ = static_cast<TCHAR>(Bytes[Index++]);
			} while (Index < StretchEnd && static_cast<uint32>(Bytes[Index]) - 1u < 0x7Fu &&
				!(bUntilSeparator && Bytes[Index] == RecordSeparator));
			continue;
		}
		// The common well-formed two- and three-byte characters first; anything else takes the full rules below.
		if ((Lead & 0xE0) == 0xC0 && Index + 1 < Count && (Bytes[Index + 1] & 0xC0) == 0x80)
		{
			const uint32 Pair = (static_cast<uint32>(Lead & 0x1F) << 6) | (Bytes[Index + 1] & 0x3F);
			if (Pair >= 0x80)
			{
				*Dest++ = static_cast<TCHAR>(Pair);
				Index += 2;
				continue;
			}
		}
		else if ((Lead & 0xF0) == 0xE0 && Index + 2 < Count && (Bytes[Index + 1] & 0xC0) == 0x80 &&
			(Bytes[Index + 2] & 0xC0) == 0x80)
		{
			const uint32 Triple = (static_cast<uint32>(Lead & 0x0F) << 12) |
				(static_cast<uint32>(Bytes[Index + 1] & 0x3F) << 6) | (Bytes[Index + 2] & 0x3F);
			if (Triple >= 0x800 && !IsSurrogate(Triple))
			{
				*Dest++ = static_cast<TCHAR>(Triple);
				Index += 3;
				continue;
			}
		}
		int32 Continuations = 0;
		uint32 Lowest = 0;
		uint32 Code = 0;
		if (Lead >= 0xC0 && Lead <= 0xDF)
		{
			Continuations = 1;
			Lowest = 0x80;
			Code = Lead & 0x1F;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Continuations = 2;
			Lowest = 0x800;
			Code = Lead & 0x0F;
		}
		else if (Lead >= 0xF0 && Lead <= 0xF7)
		{
			Continuations = 3;
			Lowest = 0x10000;
			Code = Lead & 0x07;
		}
		bool bValid = Continuations > 0 && Continuations < Count - Index;
		for (int32 Offset = 1; bValid && Offset <= Continuations; ++Offset)
		{
			const uint8 Next = Bytes[Index + Offset];
			bValid = (Next & 0xC0) == 0x80;
			Code = (Code << 6) | (Next & 0x3F);
		}
		bValid = bValid && Code >= Lowest && Code <= MaxCodePoint &&
			!(Code >= HighSurrogateFirst && Code <= LowSurrogateLast);
		if (!bValid)
		{
			// Only the lead byte is consumed: what follows is read afresh, so each stray byte gets its own U+FFFD.
			*Dest++ = static_cast<TCHAR>(ReplacementChar);
			++Index;
			continue;
		}
		if (Code < 0x10000)
		{
			*Dest++ = static_cast<TCHAR>(Code);
		}
		else
		{
			const uint32 Offset = Code - 0x10000;
			*Dest++ = static_cast<TCHAR>(HighSurrogateFirst + (Offset >> 10));
			*Dest++ = static_cast<TCHAR>(LowSurrogateFirst + (Offset & 0x3FF));
		}
		Index += Continuations + 1;
	}
	if (Dest == First)
	{
		// Nothing before the separator: the empty text, as decoding no bytes gives.
		Chars.Reset();
	}
	else
	{
		*Dest = 0;
		Chars.SetNum(static_cast<int32>(Dest - First) + 1, false);
	}
	if (!bUntilSeparator)
	{
		return Count;
	}
	return bFound ? Index : INDEX_NONE;
}
}

void FromUtf8(const uint8* Bytes, int32 Count, FString& Out)
{
	DecodeUtf8<false>(Bytes, Count, Out);
}

int32 FromUtf8Frame(const uint8* Bytes, int32 Count, FString& Out)
{
	return DecodeUtf8<true>(Bytes, Count, Out);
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
