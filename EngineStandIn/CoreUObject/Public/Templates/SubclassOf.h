// TSubclassOf: a class known to derive from T (or null).
#pragma once

#include "UObject/Class.h"

// Wraps one UClass pointer with a compile-time base type. Construction stores the pointer
// unchecked and GetDefaultObject casts statically, so whoever fills it must pass null or a class
// deriving from TClass.
template<class TClass>
class TSubclassOf
{
public:
	TSubclassOf()
		: Class(nullptr)
	{
	}
	TSubclassOf(UClass* From)
		: Class(From)
	{
	}
	template<class TOther>
	TSubclassOf(const TSubclassOf<TOther>& From)
		: Class(*From)
	{
	}

	UClass* operator*() const { return Class; }
	UClass* Get() const { return Class; }
	UClass* operator->() const { return Class; }
	operator UClass*() const { return Class; }
	TClass* GetDefaultObject() const { return Class ? static_cast<TClass*>(Class->GetDefaultObject()) : nullptr; }

private:
	UClass* Class;
};
