#pragma once

#include "CoreMinimal.h"
#include "KvJson.h"

#include <ostream>
#include <string>

/** UTF-8 form of a text, for assertions and failure messages. */
inline std::string ToStd(const FString& Text)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	return std::string(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
}

/** The texts joined with ", ", for failure messages. */
template<typename RangeType>
inline std::string JoinedStd(const RangeType& Texts)
{
	std::string Out;
	for (const FString& Text : Texts)
	{
		Out += (Out.empty() ? "" : ", ") + ToStd(Text);
	}
	return Out;
}

/** Lets GoogleTest print texts in failure messages. */
inline void PrintTo(const FString& Text, std::ostream* Out)
{
	*Out << '"' << ToStd(Text) << '"';
}
