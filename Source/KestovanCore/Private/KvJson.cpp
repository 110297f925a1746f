#include "KvJson.h"

#include "KvJsonInternal.h"

namespace KvJson
{
namespace
{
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
}

FString Sanitize(const FString& In)
{
	FString Result;
	Result.Reserve(In.Len());
	ForEachSanitizedPiece(In, [&Result](const TCHAR* Chars, int32 Count) { Result.AppendChars(Chars, Count); });
	return Result;
}
}
