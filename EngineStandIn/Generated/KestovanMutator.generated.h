// The generated part of AKestovanMutator (Source/Kestovan/Public/KestovanMutator.h).
#pragma once

#include "UObject/UObjectGlobals.h"

#undef GENERATED_BODY
// The class is built on the first StaticClass call and kept in a function-local static, so later
// calls return the same pointer. AUTMutator::StaticClass() runs first, as the new class needs its
// parent. The lambda is the factory through which an instance is made from an initializer. The
// macro names AKestovanMutator outright, so it fits that class alone, and it ends in "private:",
// which makes members declared after it private until another access specifier follows.
#define GENERATED_BODY()                                                                                               \
public:                                                                                                                \
	typedef AUTMutator Super;                                                                                          \
	typedef AKestovanMutator ThisClass;                                                                                \
	static UClass* StaticClass()                                                                                       \
	{                                                                                                                  \
		static UClass* Class =                                                                                         \
			new UClass(TEXT("/Script/Kestovan"), TEXT("KestovanMutator"), AUTMutator::StaticClass(),                   \
				[](const FObjectInitializer& ObjectInitializer) -> UObject*                                            \
				{ return new AKestovanMutator(ObjectInitializer); });                                                  \
		return Class;                                                                                                  \
	}                                                                                                                  \
                                                                                                                       \
private:
