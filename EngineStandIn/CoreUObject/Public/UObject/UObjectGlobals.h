// Creating objects, default objects, class loading, garbage collection and the object system's events.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "Templates/Casts.h"
#include "Misc/OutputDeviceRedirector.h"

class UPackageMap;
class UWorld;

/** What an object under construction is: its class, outer, name and flags. */
class COREUOBJECT_API FObjectInitializer
{
public:
	FObjectInitializer(UClass* InClass, UObject* InOuter, FName InName, EObjectFlags InFlags)
		: Class(InClass)
		, Outer(InOuter)
		, Name(InName)
		, Flags(InFlags)
	{
	}

	/** The initializer of the object being constructed right now. */
	static FObjectInitializer& Get();

	UClass* GetClass() const { return Class; }
	UObject* GetOuter() const { return Outer; }
	FName GetName() const { return Name; }
	EObjectFlags GetFlags() const { return Flags; }

private:
	UClass* Class;
	UObject* Outer;
	FName Name;
	EObjectFlags Flags;
};

/** Constructs an object of Class (which must derive from Base); the object system owns it. */
COREUOBJECT_API UObject* StaticConstructObject_Internal(
	UClass* Class, UClass* Base, UObject* Outer, FName Name, EObjectFlags Flags);

template<class T>
T* NewObject(UObject* Outer = nullptr, UClass* Class = nullptr, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
	return static_cast<T*>(
		StaticConstructObject_Internal(Class ? Class : T::StaticClass(), T::StaticClass(), Outer, Name, Flags));
}

template<class T>
const T* GetDefault()
{
	return static_cast<const T*>(T::StaticClass()->GetDefaultObject());
}

template<class T>
T* GetMutableDefault()
{
	return static_cast<T*>(T::StaticClass()->GetDefaultObject());
}

/** The class at the path ("/Script/Package.Name"), when it derives from BaseClass; else null. */
COREUOBJECT_API UClass* StaticLoadClass(UClass* BaseClass, UObject* InOuter, const TCHAR* Name,
	const TCHAR* Filename = nullptr, uint32 LoadFlags = LOAD_None, UPackageMap* Sandbox = nullptr);

/** Deletes every object marked pending kill. */
COREUOBJECT_API void CollectGarbage(EObjectFlags KeepFlags = RF_NoFlags, bool bPerformFullPurge = true);

struct COREUOBJECT_API FCoreUObjectDelegates
{
	/** Raised with the map's name before the engine loads a new map. */
	DECLARE_MULTICAST_DELEGATE_OneParam(FPreLoadMapDelegate, const FString&);
	static FPreLoadMapDelegate PreLoadMap;
};

/**
 * Runs a console command the object system knows, or else hands it to the self-registering handlers
 * (FSelfRegisteringExec::StaticExec); true when something took it. The object system's own commands (GET, SET,
 * OBJ, ...) are not stood in.
 */
COREUOBJECT_API bool StaticExec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar = *GLog);
