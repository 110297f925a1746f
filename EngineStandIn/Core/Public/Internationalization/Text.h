// FText: display text. The engine localises it; here it carries its source string.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class CORE_API FText
{
public:
	FText() {}

	static FText FromString(const FString& String)
	{
		FText Text;
		Text.Source = String;
		return Text;
	}
	static const FText& GetEmpty()
	{
		static const FText Empty;
		return Empty;
	}

	const FString& ToString() const { return Source; }
	bool IsEmpty() const { return Source.IsEmpty(); }
	bool EqualTo(const FText& Other) const { return Source.Equals(Other.Source, ESearchCase::CaseSensitive); }

private:
	FString Source;
};
