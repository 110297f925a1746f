#include "KvJson.h"

#include "KvJsonInternal.h"

#if KV_JSON_AVX2
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace KvJson
{
namespace
{
constexpr uint32 MaxCodePoint = 0x10FFFF;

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

/**
 * The UTF-8 bytes of sixteen elements, when none of them is a surrogate (so none is part of a pair); false,
 * OutBytes untouched, otherwise. Each element counts at its longest form, as in Utf8Length.
 */
FORCEINLINE bool Utf8BytesWithoutSurrogates16(const TCHAR* Chars, uint32& OutBytes)
{
#if KV_JSON_SSE2
	// Compared without sign, by moving the sign bit out of the way; each comparison that holds adds a byte.
	if (sizeof(TCHAR) == 4)
	{
		const __m128i Sign = _mm_set1_epi32(MIN_int32);
		const __m128i Two = _mm_set1_epi32(0x7F ^ MIN_int32);
		const __m128i Three = _mm_set1_epi32(0x7FF ^ MIN_int32);
		const __m128i Supplementary = _mm_set1_epi32(0x10000);
		const __m128i SupplementarySpan = _mm_set1_epi32(static_cast<int32>((MaxCodePoint - 0x10000u) ^ 0x80000000u));
		__m128i Extra = _mm_setzero_si128();
		__m128i Surrogates = _mm_setzero_si128();
		for (int32 Part = 0; Part < 4; ++Part)
		{
			const __m128i Codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Part * 4));
			const __m128i Unsigned = _mm_xor_si128(Codes, Sign);
			Extra = _mm_sub_epi32(Extra, _mm_cmpgt_epi32(Unsigned, Two));
			Extra = _mm_sub_epi32(Extra, _mm_cmpgt_epi32(Unsigned, Three));
			// A fourth byte within the supplementary planes: one for each element, less one for each outside.
			const __m128i Beyond =
				_mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(Codes, Supplementary), Sign), SupplementarySpan);
			Extra = _mm_add_epi32(Extra, _mm_add_epi32(Beyond, _mm_set1_epi32(1)));
			Surrogates = _mm_or_si128(Surrogates, SurrogateLanes32(Codes));
		}
		if (_mm_movemask_epi8(Surrogates) != 0)
		{
			return false;
		}
		Extra = _mm_add_epi32(Extra, _mm_shuffle_epi32(Extra, _MM_SHUFFLE(1, 0, 3, 2)));
		Extra = _mm_add_epi32(Extra, _mm_shuffle_epi32(Extra, _MM_SHUFFLE(2, 3, 0, 1)));
		OutBytes = 16u + static_cast<uint32>(_mm_cvtsi128_si32(Extra));
		return true;
	}
	if (sizeof(TCHAR) == 2)
	{
		const __m128i Sign = _mm_set1_epi16(MIN_int16);
		const __m128i Two = _mm_set1_epi16(static_cast<int16>(0x7F ^ MIN_int16));
		const __m128i Three = _mm_set1_epi16(static_cast<int16>(0x7FF ^ MIN_int16));
		__m128i Extra = _mm_setzero_si128();
		__m128i Surrogates = _mm_setzero_si128();
		for (int32 Part = 0; Part < 2; ++Part)
		{
			const __m128i Codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Part * 8));
			const __m128i Unsigned = _mm_xor_si128(Codes, Sign);
			Extra = _mm_sub_epi16(Extra, _mm_cmpgt_epi16(Unsigned, Two));
			Extra = _mm_sub_epi16(Extra, _mm_cmpgt_epi16(Unsigned, Three));
			Surrogates = _mm_or_si128(Surrogates, SurrogateLanes16(Codes));
		}
		if (_mm_movemask_epi8(Surrogates) != 0)
		{
			return false;
		}
		Extra = _mm_madd_epi16(Extra, _mm_set1_epi16(1));
		Extra = _mm_add_epi32(Extra, _mm_shuffle_epi32(Extra, _MM_SHUFFLE(1, 0, 3, 2)));
		Extra = _mm_add_epi32(Extra, _mm_shuffle_epi32(Extra, _MM_SHUFFLE(2, 3, 0, 1)));
		OutBytes = 16u + static_cast<uint32>(_mm_cvtsi128_si32(Extra));
		return true;
	}
#endif
	uint32 Bytes = 0;
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		const uint32 Code = CodeOf(Chars[Offset]);
		if (IsSurrogate(Code))
		{
			return false;
		}
		Bytes += Utf8BytesAtMost(Code);
	}
	OutBytes = Bytes;
	return true;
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
 * Bit I set when byte I of sixteen ends a plain ASCII run: 0 (which decodes to U+FFFD) or above 0x7F; when decoding
 * up to a record separator, any byte up to it, so one signed comparison finds them all (the control characters below
 * it are rare in text and are taken a byte at a time, as they would be anyway).
 */
template<bool bUntilSeparator>
FORCEINLINE uint32 NotPlainAscii16(const uint8* Bytes)
{
	// The lowest byte that continues a run: signed, so a byte above 0x7F is below it too.
	const uint8 Lowest = bUntilSeparator ? RecordSeparator + 1 : 1;
#if KV_JSON_SSE2
	const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
	return static_cast<uint32>(_mm_movemask_epi8(_mm_cmplt_epi8(Block, _mm_set1_epi8(static_cast<char>(Lowest)))));
#else
	uint32 Mask = 0;
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		Mask |= static_cast<uint32>(Bytes[Offset] < Lowest || Bytes[Offset] > 0x7F) << Offset;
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
		int32 Index = Block;
		while (Index < BlockEnd)
		{
			// Sixteen at a time while no element is a surrogate; otherwise those sixteen one by one.
			const int32 StepEnd = FMath::Min(BlockEnd, Index + 16);
			uint32 StepBytes = 0;
			if (StepEnd - Index == 16 && Utf8BytesWithoutSurrogates16(Chars + Index, StepBytes))
			{
				Sum += StepBytes;
				Index = StepEnd;
				continue;
			}
			for (; Index < StepEnd; ++Index)
			{
				const uint32 Code = CodeOf(Chars[Index]);
				const uint32 Next = Index + 1 < Length ? CodeOf(Chars[Index + 1]) : 0;
				Sum += Utf8BytesAtMost(Code) - 2u * static_cast<uint32>(IsHighSurrogate(Code) && IsLowSurrogate(Next));
			}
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
template<bool bUntilSeparator, bool bAvx2>
struct TPlainRun32
{
	/** Without AVX2 there is no thirty-two-byte step: the sixteen-byte one takes the run. */
	static FORCEINLINE bool Widen(const uint8*, int32, int32&, TCHAR*&) { return false; }
};

#if KV_JSON_AVX2
template<bool bUntilSeparator>
struct TPlainRun32<bUntilSeparator, true>
{
	/**
	 * Plain ASCII thirty-two bytes a step into four-byte elements, as the sixteen-byte step does it; true when a byte
	 * that ends the run was met, with Index on it. Not forced inline: a function built for AVX2 cannot be inlined
	 * into one built without it.
	 */
	__attribute__((target("avx2"))) static bool Widen(const uint8* Bytes, int32 Count, int32& Index, TCHAR*& Dest)
	{
		const __m256i Lowest = _mm256_set1_epi8(static_cast<char>(bUntilSeparator ? RecordSeparator + 1 : 1));
		while (Index + 32 <= Count)
		{
			const __m256i Block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + Index));
			const uint32 NotPlain = static_cast<uint32>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Lowest, Block)));
			const __m128i Low = _mm256_castsi256_si128(Block);
			const __m128i High = _mm256_extracti128_si256(Block, 1);
			__m256i* const Out = reinterpret_cast<__m256i*>(Dest);
			_mm256_storeu_si256(Out, _mm256_cvtepu8_epi32(Low));
			_mm256_storeu_si256(Out + 1, _mm256_cvtepu8_epi32(_mm_srli_si128(Low, 8)));
			_mm256_storeu_si256(Out + 2, _mm256_cvtepu8_epi32(High));
			_mm256_storeu_si256(Out + 3, _mm256_cvtepu8_epi32(_mm_srli_si128(High, 8)));
			if (NotPlain != 0)
			{
				const int32 Plain = static_cast<int32>(FMath::CountTrailingZeros(NotPlain));
				Dest += Plain;
				Index += Plain;
				return true;
			}
			Dest += 32;
			Index += 32;
		}
		return false;
	}
};

/** Whether the processor has AVX2 and the system keeps its registers. */
bool HasAvx2()
{
	unsigned int A = 0, B = 0, C = 0, D = 0;
	if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &A, &B, &C, &D) || (C & bit_OSXSAVE) == 0 ||
		(C & bit_AVX) == 0)
	{
		return false;
	}
	unsigned int EnabledLow = 0, EnabledHigh = 0;
	__asm__("xgetbv" : "=a"(EnabledLow), "=d"(EnabledHigh) : "c"(0));
	if ((EnabledLow & 6u) != 6u)
	{
		return false;
	}
	__cpuid_count(7, 0, A, B, C, D);
	return (B & bit_AVX2) != 0;
}
#endif

/**
 * Decodes up to Count bytes into Out. With bUntilSeparator, stops at the first record separator and returns its
 * index, or INDEX_NONE when there is none; otherwise decodes all Count and returns Count. No character is ever
 * read across a separator (it is never a continuation byte), so stopping at one decodes exactly what decoding the
 * bytes before it alone would.
 */
template<bool bUntilSeparator, bool bAvx2>
FORCEINLINE int32 DecodeUtf8Body(const uint8* Bytes, int32 Count, FString& Out)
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
		// Another wide character: in text beyond ASCII they come in runs, and no block would be kept. Only the first
		// byte is looked at here; a block after a plain one rarely starts a run.
		bool bRunEnded = Bytes[Index] >= 0x80;
		if (bAvx2 && !bRunEnded)
		{
			bRunEnded = TPlainRun32<bUntilSeparator, bAvx2>::Widen(Bytes, Count, Index, Dest);
		}
		while (!bRunEnded && Index + 16 <= Count)
		{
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

template<bool bUntilSeparator>
int32 DecodeUtf8(const uint8* Bytes, int32 Count, FString& Out)
{
	return DecodeUtf8Body<bUntilSeparator, false>(Bytes, Count, Out);
}

#if KV_JSON_AVX2
template<bool bUntilSeparator>
__attribute__((target("avx2"))) int32 DecodeUtf8Avx2(const uint8* Bytes, int32 Count, FString& Out)
{
	return DecodeUtf8Body<bUntilSeparator, true>(Bytes, Count, Out);
}
#endif

template<bool bUntilSeparator>
int32 DecodeUtf8Fastest(const uint8* Bytes, int32 Count, FString& Out)
{
#if KV_JSON_AVX2
	// The processor does not change while the program runs: asked once. Two-byte elements are the Windows servers',
	// whose compiler builds no such form.
	static const bool bAvx2 = sizeof(TCHAR) == 4 && HasAvx2();
	if (bAvx2)
	{
		return DecodeUtf8Avx2<bUntilSeparator>(Bytes, Count, Out);
	}
#endif
	return DecodeUtf8<bUntilSeparator>(Bytes, Count, Out);
}
}

void FromUtf8(const uint8* Bytes, int32 Count, FString& Out)
{
	DecodeUtf8Fastest<false>(Bytes, Count, Out);
}

int32 FromUtf8Frame(const uint8* Bytes, int32 Count, FString& Out)
{
	return DecodeUtf8Fastest<true>(Bytes, Count, Out);
}
}
