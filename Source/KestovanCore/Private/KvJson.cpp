#include "KvJson.h"

#include "KvJsonInternal.h"

namespace KvJson
{
namespace
{
/** Whether sixteen elements all stay as they are: none is a control character, DEL or a surrogate. */
FORCEINLINE bool AllKept16(const TCHAR* Chars)
{
#if KV_JSON_SSE2
	__m128i Changed = _mm_setzero_si128();
	if (sizeof(TCHAR) == 4)
	{
		for (int32 Part = 0; Part < 4; ++Part)
		{
			Changed = _mm_or_si128(
				Changed, CleanedLanes32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Part * 4))));
		}
		return _mm_movemask_epi8(Changed) == 0;
	}
	if (sizeof(TCHAR) == 2)
	{
		for (int32 Part = 0; Part < 2; ++Part)
		{
			Changed = _mm_or_si128(
				Changed, CleanedLanes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Part * 8))));
		}
		return _mm_movemask_epi8(Changed) == 0;
	}
#endif
	for (int32 Offset = 0; Offset < 16; ++Offset)
	{
		const uint32 Code = CodeOf(Chars[Offset]);
		if (Code < 32 || Code == 127 || IsSurrogate(Code))
		{
			return false;
		}
	}
	return true;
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
	// Most text has nothing to change: it is passed over sixteen elements at a time, and once a block holds
	// something to change, that block is read one element at a time.
	int32 OneByOneUntil = 0;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		if (Index >= OneByOneUntil)
		{
			while (Index + 16 <= Length && AllKept16(Chars + Index))
			{
				Index += 16;
			}
			if (Index >= Length)
			{
				break;
			}
			OneByOneUntil = Index + 16;
		}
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
}

FString Sanitize(const FString& In)
{
	FString Result;
	Result.Reserve(In.Len());
	ForEachSanitizedPiece(In, [&Result](const TCHAR* Chars, int32 Count) { Result.AppendChars(Chars, Count); });
	return Result;
}
}
