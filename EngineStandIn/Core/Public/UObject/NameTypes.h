// FName: a case-insensitive name. The engine interns names in a global table; here a name keeps its text.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

/** Hard-coded names. */
enum EName
{
	NAME_None = 0,
	NAME_Stream,
	NAME_DGram,
};

class CORE_API FName
{
public:
	FName() {}
	FName(EName InName);
	FName(const TCHAR* InName)
		: Text(InName)
	{
		Normalise();
	}
	FName(const ANSICHAR* InName)
		: Text(InName)
	{
		Normalise();
	}
	explicit FName(const FString& InName)
		: Text(InName)
	{
		Normalise();
	}

	FString ToString() const { return IsNone() ? FString(TEXT("None")) : Text; }
	void ToString(FString& Out) const { Out = ToString(); }
	bool IsNone() const { return Text.IsEmpty(); }
	bool IsValid() const { return true; }

	/** Names compare ignoring case, as in the engine. */
	bool operator==(const FName& Other) const { return Text == Other.Text; }
	bool operator!=(const FName& Other) const { return !(Text == Other.Text); }
	bool operator==(EName Other) const { return *this == FName(Other); }
	bool operator!=(EName Other) const { return !(*this == FName(Other)); }
	bool IsEqual(const FName& Other) const { return *this == Other; }
	bool LexicalLess(const FName& Other) const { return Text < Other.Text; }
	int32 Compare(const FName& Other) const { return Text.Compare(Other.Text, ESearchCase::IgnoreCase); }

	friend uint32 GetTypeHash(const FName& Name) { return GetTypeHash(Name.Text); }

private:
	/** "None" in any letter case is the empty name. */
	void Normalise()
	{
		if (Text == TEXT("None"))
		{
			Text.Empty();
		}
	}

	FString Text;
};

inline FString LexToString(const FName& Name)
{
	return Name.ToString();
}
