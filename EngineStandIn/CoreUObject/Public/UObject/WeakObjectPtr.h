// FWeakObjectPtr: refers to an object without keeping it alive. It is valid while the object exists and is
// not pending kill; stale once the object it was set to has gone (and, when asked, while it is pending kill);
// neither when never set or set to null.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UObject;

struct COREUOBJECT_API FWeakObjectPtr
{
	FWeakObjectPtr()
		: ObjectIndex(INDEX_NONE)
		, ObjectSerialNumber(0)
	{
	}
	FWeakObjectPtr(const UObject* Object) { *this = Object; }

	void operator=(const UObject* Object);
	void Reset()
	{
		ObjectIndex = INDEX_NONE;
		ObjectSerialNumber = 0;
	}

	UObject* Get(bool bEvenIfPendingKill = false) const;
	bool IsValid(bool bEvenIfPendingKill, bool /*bThreadsafeTest*/ = false) const
	{
		return Get(bEvenIfPendingKill) != nullptr;
	}
	bool IsValid() const { return Get(false) != nullptr; }
	/** It was set to an object that has gone (or, by default here, is pending kill) and not reset since. */
	bool IsStale(bool bIncludingIfPendingKill = true, bool bThreadsafeTest = false) const;

	bool operator==(const FWeakObjectPtr& Other) const
	{
		return ObjectIndex == Other.ObjectIndex && ObjectSerialNumber == Other.ObjectSerialNumber;
	}
	bool operator!=(const FWeakObjectPtr& Other) const { return !(*this == Other); }

private:
	int32 ObjectIndex;
	int32 ObjectSerialNumber;
};
