// The generated part of UKestovanSettings (Source/Kestovan/Public/KestovanSettings.h).
#pragma once

#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#undef GENERATED_BODY
// StaticClass builds the class once, in a lambda that is called on the spot, so the config name
// and the properties are in place before the static pointer is set and handed out. The property
// list is written by hand against the fields of UKestovanSettings: a field that is renamed,
// retyped or added there needs the same change here, with the property type that matches it, such
// as UIntProperty for Port. A "//" comment inside the macro would swallow the lines joined to it
// by the backslashes. Members declared after the macro are private until another specifier
// follows.
#define GENERATED_BODY()                                                                                               \
public:                                                                                                                \
	typedef UObject Super;                                                                                             \
	typedef UKestovanSettings ThisClass;                                                                               \
	static const TCHAR* StaticConfigName()                                                                             \
	{                                                                                                                  \
		return TEXT("Kestovan");                                                                                       \
	}                                                                                                                  \
	static UClass* StaticClass()                                                                                       \
	{                                                                                                                  \
		static UClass* Class = []                                                                                      \
		{                                                                                                              \
			UClass* NewClass = new UClass(TEXT("/Script/Kestovan"), TEXT("KestovanSettings"), UObject::StaticClass(),  \
				[](const FObjectInitializer& ObjectInitializer) -> UObject*                                            \
				{ return new UKestovanSettings(ObjectInitializer); });                                                 \
			NewClass->ClassConfigName = FName(StaticConfigName());                                                     \
			STANDIN_PROPERTY(NewClass, UStrProperty, UKestovanSettings, HostName, CPF_Config);                         \
			STANDIN_PROPERTY(NewClass, UIntProperty, UKestovanSettings, Port, CPF_Config);                             \
			STANDIN_PROPERTY(NewClass, UStrProperty, UKestovanSettings, Token, CPF_Config);                            \
			STANDIN_PROPERTY(NewClass, UIntProperty, UKestovanSettings, ReconnectInterval, CPF_Config);                \
			STANDIN_PROPERTY(NewClass, UIntProperty, UKestovanSettings, MaxFrameBytes, CPF_Config);                    \
			STANDIN_PROPERTY(NewClass, UBoolProperty, UKestovanSettings, bDebug, CPF_Config);                          \
			STANDIN_PROPERTY(NewClass, UBoolProperty, UKestovanSettings, bAllowRemoteControl, CPF_Config);             \
			STANDIN_PROPERTY(NewClass, UArrayProperty, UKestovanSettings, DisabledRemoteCommands, CPF_Config);         \
			STANDIN_PROPERTY(NewClass, UBoolProperty, UKestovanSettings, bRelayHubInstances, CPF_Config);              \
			return NewClass;                                                                                           \
		}();                                                                                                           \
		return Class;                                                                                                  \
	}                                                                                                                  \
                                                                                                                       \
private:
