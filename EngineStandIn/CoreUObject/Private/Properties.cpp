#include "UObject/UnrealType.h"

void UStrProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Add(GetPropertyValue_InContainer(Container));
}

bool UStrProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	SetPropertyValue_InContainer(Container, In.Num() ? In[0] : FString());
	return true;
}

void UIntProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Add(FString::Printf(TEXT("%d"), GetPropertyValue_InContainer(Container)));
}

bool UIntProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	// The engine's reading of a number: a text that begins with a letter names an enumeration value (none here);
	// otherwise it must begin with a number, "0x" or signs and digits, and the C library's number of the whole
	// text is taken (so "0x10" is 0, and a number beyond int32 keeps its low 32 bits).
	const TCHAR* Text = In.Num() ? *In[0] : TEXT("");
	const TCHAR* At = Text;
	if (FChar::IsAlpha(*At))
	{
		return false;
	}
	if (FCString::Strnicmp(At, TEXT("0x"), 2) == 0)
	{
		At += 2;
	}
	else
	{
		while (*At == TEXT('-') || *At == TEXT('+'))
		{
			++At;
		}
		while (FChar::IsDigit(*At))
		{
			++At;
		}
	}
	if (At == Text)
	{
		return false;
	}
	SetPropertyValue_InContainer(Container, FCString::Atoi(Text));
	return true;
}

void UBoolProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Add(GetPropertyValue_InContainer(Container) ? TEXT("True") : TEXT("False"));
}

bool UBoolProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	// The engine reads one word (letters, digits, '_', '-', '+') and knows only these, in any letter case; "On"
	// or "2" is not a bool to it.
	const TCHAR* At = In.Num() ? *In[0] : TEXT("");
	FString Word;
	while (FChar::IsAlnum(*At) || *At == TEXT('_') || *At == TEXT('-') || *At == TEXT('+'))
	{
		Word += *At++;
	}
	const bool bTrue = Word == TEXT("1") || Word == TEXT("True") || Word == TEXT("Yes");
	if (!bTrue && Word != TEXT("0") && Word != TEXT("False") && Word != TEXT("No"))
	{
		return false;
	}
	SetPropertyValue_InContainer(Container, bTrue);
	return true;
}

void UArrayProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Append(GetPropertyValue_InContainer(Container));
}

bool UArrayProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	SetPropertyValue_InContainer(Container, In);
	return true;
}
