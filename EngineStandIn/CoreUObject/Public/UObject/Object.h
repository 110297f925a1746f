// UObject: the base of every engine object. Objects live in the global object array, which weak pointers
// consult; an object marked pending kill is deleted by the next garbage collection.
#pragma once

#include "CoreMinimal.h"
#include "CoreGlobals.h"
#include "UObject/ObjectMacros.h"
#include "UObject/NameTypes.h"

class FConfigCacheIni;
class FObjectInitializer;
class UClass;
class UProperty;
class UWorld;

class COREUOBJECT_API UObject
{
public:
	typedef UObject ThisClass;
	static UClass* StaticClass();

	UObject();
	explicit UObject(const FObjectInitializer& ObjectInitializer);
	virtual ~UObject();
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	UClass* GetClass() const { return ClassPrivate; }
	UObject* GetOuter() const { return OuterPrivate; }
	FName GetFName() const { return NamePrivate; }
	FString GetName() const { return NamePrivate.ToString(); }
	/** The world this object lives in, found through its outers; null when none. */
	virtual UWorld* GetWorld() const;

	bool IsA(const UClass* SomeBase) const;
	template<typename OtherClassType>
	bool IsA() const
	{
		return IsA(OtherClassType::StaticClass());
	}

	bool HasAnyFlags(EObjectFlags FlagsToCheck) const { return (ObjectFlags & FlagsToCheck) != 0; }
	void SetFlags(EObjectFlags NewFlags) { ObjectFlags = ObjectFlags | NewFlags; }
	bool IsPendingKill() const { return bPendingKill; }
	/** The next garbage collection deletes the object; weak pointers stop resolving to it at once. */
	void MarkPendingKill() { bPendingKill = true; }
	int32 GetUniqueID() const { return InternalIndex; }

	/** Writes every property carrying Flags into the object's configuration section, and the file to disk. */
	void SaveConfig(uint64 Flags = CPF_Config, const TCHAR* Filename = nullptr, FConfigCacheIni* Config = GConfig);
	/** Reads the object's configuration section into its configuration properties. */
	void LoadConfig(UClass* ConfigClass = nullptr, const TCHAR* Filename = nullptr, uint32 PropagationFlags = 0,
		UProperty* PropertyToLoad = nullptr);
	/** Reads the section again from the cached configuration file (not from disk). */
	void ReloadConfig(UClass* ConfigClass = nullptr, const TCHAR* Filename = nullptr, uint32 PropagationFlags = 0,
		UProperty* PropertyToLoad = nullptr);

private:
	void Register(const FObjectInitializer& ObjectInitializer);

	UClass* ClassPrivate;
	UObject* OuterPrivate;
	FName NamePrivate;
	EObjectFlags ObjectFlags;
	bool bPendingKill;
	int32 InternalIndex;
};
