#include "KvJson.h"

#include "KvJsonDecoder.h"

namespace KvJson
{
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
	// The decoder refuses the first container that would open a level beyond MaxDepth before it reads into it,
	// which is exactly the text ExceedsDepth(Text, MaxDepth) refuses, without a scan of its own.
	FKvJsonDecoder Decoder;
	Decoder.Begin(Text);
	int32 Budget = MAX_int32;
	const bool bDone = Decoder.Continue(Budget) == FKvJsonDecoder::EStep::Done;
	Out = Decoder.TakeResult();
	return bDone;
}
}
