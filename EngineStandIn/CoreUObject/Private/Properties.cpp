#include "UObject/UnrealType.h"

void UStrProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Add(GetPropertyValue_InContainer(Container));
}

void UStrProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	SetPropertyValue_InContainer(Container, In.Num() ? In[0] : FString());
}

void UIntProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Add(FString::Printf(TEXT("%d"), GetPropertyValue_InContainer(Container)));
}

void UIntProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	SetPropertyValue_InContainer(Container, In.Num() ? FCString::Atoi(*In[0]) : 0);
}

void UBoolProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Add(GetPropertyValue_InContainer(Container) ? TEXT("True") : TEXT("False"));
}

void UBoolProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	SetPropertyValue_InContainer(Container, In.Num() > 0 && FCString::ToBool(*In[0]));
}

void UArrayProperty::ExportConfigValues(const void* Container, TArray<FString>& Out) const
{
	Out.Append(GetPropertyValue_InContainer(Container));
}

void UArrayProperty::ImportConfigValues(void* Container, const TArray<FString>& In) const
{
	SetPropertyValue_InContainer(Container, In);
}
