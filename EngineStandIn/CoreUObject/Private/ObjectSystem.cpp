// The object array, objects, classes, weak pointers, construction and garbage collection.
#include "CoreUObjectStandIn.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/CoreMisc.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"
#include "UObject/WeakObjectPtr.h"
#include "Logging/LogMacros.h"

// Keeps a table of live objects and builds, configures, finds and deletes them through it.
// StaticConstructObject_Internal pushes an initializer and runs the class's constructor function;
// the UObject constructor reads class, outer, flags and name from that initializer and takes a
// slot. Weak pointers store a slot index with a serial number, so they notice when the object has
// gone. Classes list themselves on creation and make their default object on request.
// CollectGarbage deletes just what has been marked pending kill. The tables have no locking, so
// callers on several threads must synchronise.
DECLARE_LOG_CATEGORY_CLASS(LogUObjectGlobals, Log, All)
DECLARE_LOG_CATEGORY_CLASS(LogObj, Log, All)

namespace
{
/** One slot of the object array. A slot's serial number changes whenever it is given to a new object. */
struct FObjectSlot
{
	UObject* Object = nullptr;
	int32 SerialNumber = 0;
};

struct FObjectArray
{
	TArray<FObjectSlot> Slots;
	TArray<int32> FreeSlots;
	// Starts at 1 because weak pointers use serial number 0 for "no object".
	int32 NextSerialNumber = 1;

	// Reuses the most recently freed slot before growing the array. If slot 3 held serial 7 and is
	// handed out again under serial 12, a weak pointer that remembers (3, 7) no longer matches.
	int32 Allocate(UObject* Object)
	{
		int32 Index;
		if (FreeSlots.Num() > 0)
		{
			Index = FreeSlots.Pop();
		}
		else
		{
			Index = Slots.AddDefaulted();
		}
		Slots[Index].Object = Object;
		Slots[Index].SerialNumber = NextSerialNumber++;
		return Index;
	}

	void Free(int32 Index)
	{
		if (Slots.IsValidIndex(Index))
		{
			// The serial number stays as it was until reuse, so a reader must also test Object for
			// null.
			Slots[Index].Object = nullptr;
			FreeSlots.Add(Index);
		}
	}
};

FObjectArray& Objects()
{
	// Never destroyed: objects still alive at exit stay reachable through it, as the engine's do.
	static FObjectArray* Array = new FObjectArray();
	return *Array;
}

/** The initializers of the objects under construction, innermost last. */
TArray<FObjectInitializer*>& ConstructionStack()
{
	static TArray<FObjectInitializer*> Stack;
	return Stack;
}

// Shared by all classes, so generated names run on across them: Foo_0, then Bar_1.
int32& NameCounter()
{
	static int32 Counter = 0;
	return Counter;
}

TArray<FString>& PackagesOnDisk()
{
	static TArray<FString> Packages;
	return Packages;
}
}

FCoreUObjectDelegates::FPreLoadMapDelegate FCoreUObjectDelegates::PreLoadMap;

// --- Objects

UClass* UObject::StaticClass()
{
	static UClass* Class = new UClass(TEXT("/Script/CoreUObject"), TEXT("Object"), nullptr,
		[](const FObjectInitializer& ObjectInitializer) -> UObject* { return new UObject(ObjectInitializer); });
	return Class;
}

// For subclasses whose constructors take no initializer: the data comes from the top of the
// construction stack. Such an object can therefore only be made while
// StaticConstructObject_Internal is running.
UObject::UObject()
{
	Register(FObjectInitializer::Get());
}

UObject::UObject(const FObjectInitializer& ObjectInitializer)
{
	Register(ObjectInitializer);
}

// The class must be set before the name, since a missing name is built from the class name and the
// counter. A given name is used as it is, with no test for duplicates.
void UObject::Register(const FObjectInitializer& ObjectInitializer)
{
	ClassPrivate = ObjectInitializer.GetClass();
	OuterPrivate = ObjectInitializer.GetOuter();
	ObjectFlags = ObjectInitializer.GetFlags();
	bPendingKill = false;
	NamePrivate = ObjectInitializer.GetName();
	if (NamePrivate.IsNone() && ClassPrivate)
	{
		NamePrivate = FName(FString::Printf(TEXT("%s_%d"), *ClassPrivate->GetName(), NameCounter()++));
	}
	InternalIndex = Objects().Allocate(this);
}

// Frees the slot, which turns every weak pointer to this object null.
UObject::~UObject()
{
	Objects().Free(InternalIndex);
}

UWorld* UObject::GetWorld() const
{
	// Asks the outer, which can ask its own in turn; without an outer the answer is null.
	return OuterPrivate ? OuterPrivate->GetWorld() : nullptr;
}

bool UObject::IsA(const UClass* SomeBase) const
{
	return ClassPrivate && ClassPrivate->IsChildOf(SomeBase);
}

// Writes each property carrying at least one of the given flags. Inherited properties go into the
// section of the object's own class, not that of the class declaring them, so each class keeps its
// own values. Nothing happens without a config cache or a file name.
void UObject::SaveConfig(uint64 Flags, const TCHAR* Filename, FConfigCacheIni* Config)
{
	const FString File = Filename ? FString(Filename) : GetClass()->GetConfigName();
	if (!Config || File.IsEmpty())
	{
		return;
	}
	const FString Section = GetClass()->GetPathName();
	for (const UStruct* Type = GetClass(); Type; Type = Type->GetSuperStruct())
	{
		for (const UProperty* Property : Type->GetOwnProperties())
		{
			if (!Property->HasAnyPropertyFlags(Flags))
			{
				continue;
			}
			TArray<FString> Values;
			Property->ExportConfigValues(this, Values);
			if (Property->IsArrayForConfig())
			{
				Config->SetArray(*Section, *Property->GetName(), Values, File);
			}
			else
			{
				// A property that exports no value is written as an empty string, so the key still
				// exists.
				Config->SetString(*Section, *Property->GetName(), Values.Num() ? *Values[0] : TEXT(""), File);
			}
		}
	}
	// Flushes once, after all keys have been set, instead of once per property.
	Config->Flush(false, File);
}

// Reads config properties into this object. ConfigClass picks the section, the default file and
// the properties walked, so it must be this object's class or one of its bases. A non-null
// PropertyToLoad limits the work to that one property.
void UObject::LoadConfig(UClass* ConfigClass, const TCHAR* Filename, uint32, UProperty* PropertyToLoad)
{
	const UClass* Class = ConfigClass ? ConfigClass : GetClass();
	const FString File = Filename ? FString(Filename) : Class->GetConfigName();
	if (File.IsEmpty())
	{
		return;
	}
	const FString Section = Class->GetPathName();
	for (const UStruct* Type = Class; Type; Type = Type->GetSuperStruct())
	{
		for (const UProperty* Property : Type->GetOwnProperties())
		{
			if (!Property->HasAnyPropertyFlags(CPF_Config) || (PropertyToLoad && PropertyToLoad != Property))
			{
				continue;
			}
			// A single value is the key's last line; a list is every line of the key, or stays as it was when
			// there is none.
			TArray<FString> Values;
			FString Value;
			if (Property->IsArrayForConfig())
			{
				GConfig->GetArray(*Section, *Property->GetName(), Values, File);
			}
			else if (GConfig->GetString(*Section, *Property->GetName(), Value, File))
			{
				Values.Add(Value);
			}
			// With no value found, the property keeps what it already had. A failed import is
			// logged and the loop goes on, so one bad line does not stop the others from loading.
			if (Values.Num() > 0 && !Property->ImportConfigValues(this, Values))
			{
				UE_LOG(LogObj, Error, TEXT("LoadConfig (%s): import failed for %s in: %s"), *GetName(),
					*Property->GetName(), *Values[0]);
			}
		}
	}
}

void UObject::ReloadConfig(
	UClass* ConfigClass, const TCHAR* Filename, uint32 PropagationFlags, UProperty* PropertyToLoad)
{
	// As in the engine, the values come from the cached file: an edit on disk is seen only after the file has been
	// read again (FConfigCacheIni::LoadGlobalIniFile with bForceReload).
	LoadConfig(ConfigClass, Filename, PropagationFlags, PropertyToLoad);
}

// --- Weak pointers

void FWeakObjectPtr::operator=(const UObject* Object)
{
	if (!Object)
	{
		Reset();
		return;
	}
	// The object must still be registered: its index is used on the slot array without a check.
	ObjectIndex = Object->GetUniqueID();
	ObjectSerialNumber = Objects().Slots[ObjectIndex].SerialNumber;
}

UObject* FWeakObjectPtr::Get(bool bEvenIfPendingKill) const
{
	const FObjectArray& Array = Objects();
	if (ObjectSerialNumber == 0 || !Array.Slots.IsValidIndex(ObjectIndex))
	{
		return nullptr;
	}
	const FObjectSlot& Slot = Array.Slots[ObjectIndex];
	// Both tests are needed. A freed slot keeps its old serial number but has no object; a reused
	// slot has an object but a new serial number.
	if (Slot.SerialNumber != ObjectSerialNumber || !Slot.Object)
	{
		return nullptr;
	}
	return bEvenIfPendingKill || !Slot.Object->IsPendingKill() ? Slot.Object : nullptr;
}

bool FWeakObjectPtr::IsStale(bool bIncludingIfPendingKill, bool) const
{
	// A pointer that was never set, or was reset, is null but not stale; stale means that it once
	// had an object.
	if (ObjectSerialNumber == 0)
	{
		return false;
	}
	// The flag is inverted because Get asks whether to return pending-kill objects, while here
	// they may count as gone.
	return Get(!bIncludingIfPendingKill) == nullptr;
}

// --- Types and classes

UStruct::~UStruct()
{
	// The struct owns its properties: whatever AddProperty receives must come from new and must
	// not be deleted elsewhere.
	for (UProperty* Property : Properties)
	{
		delete Property;
	}
}

// A type counts as its own child. A null SomeBase gives false, because the loop ends before Type
// can equal it.
bool UStruct::IsChildOf(const UStruct* SomeBase) const
{
	for (const UStruct* Type = this; Type; Type = Type->SuperStruct)
	{
		if (Type == SomeBase)
		{
			return true;
		}
	}
	return false;
}

// Searches from the type itself upwards, so a property hides one of the same name in a base.
UProperty* UStruct::FindPropertyByName(FName InName) const
{
	for (const UStruct* Type = this; Type; Type = Type->SuperStruct)
	{
		for (UProperty* Property : Type->Properties)
		{
			if (Property->GetFName() == InName)
			{
				return Property;
			}
		}
	}
	return nullptr;
}

void UStruct::AddProperty(UProperty* Property)
{
	Properties.Add(Property);
}

// Takes over the parent's config name, so a subclass uses the same file unless told otherwise.
// Joining AllClasses is what lets StaticLoadClass find the class.
UClass::UClass(
	const TCHAR* InPackageName, const TCHAR* InName, UClass* InSuperClass, ClassConstructorType InConstructor)
	: UStruct(FName(InName), InSuperClass)
	, ClassConfigName(InSuperClass ? InSuperClass->ClassConfigName : FName())
	, ClassConstructor(InConstructor)
	, PackageName(InPackageName)
	, ClassDefaultObject(nullptr)
{
	AllClasses().Add(this);
}

TArray<UClass*>& UClass::AllClasses()
{
	// A function-local static is ready at first use, even when a class is created during static
	// initialisation.
	static TArray<UClass*> Classes;
	return Classes;
}

// Joins package and name with a dot, as in /Script/CoreUObject.Object. It serves both as config
// section and as the key for StaticLoadClass.
FString UClass::GetPathName() const
{
	return PackageName + TEXT(".") + GetName();
}

// Creates the default object on first request, then returns the same one. The order matters:
// constructor, then the DefaultsSetup functions, then config, each overriding the one before.
UObject* UClass::GetDefaultObject(bool bCreateIfNeeded)
{
	if (!ClassDefaultObject && bCreateIfNeeded)
	{
		UClass* Self = const_cast<UClass*>(this);
		ClassDefaultObject = StaticConstructObject_Internal(
			Self, Self, nullptr, FName(FString(TEXT("Default__")) + GetName()), RF_ClassDefaultObject | RF_Public);
		// A class made at run time sets its defaults over those of the native class it is built on.
		TArray<const UClass*> Chain;
		for (const UClass* Type = this; Type; Type = Type->GetSuperClass())
		{
			// Inserting at the front puts the base first: for C derived from B derived from A, the
			// chain becomes A, B, C, and C has the last word.
			Chain.Insert(Type, 0);
		}
		for (const UClass* Type : Chain)
		{
			if (Type->DefaultsSetup)
			{
				Type->DefaultsSetup(ClassDefaultObject);
			}
		}
		if (!ClassConfigName.IsNone())
		{
			// Runs last so that values in the file win over defaults set in code.
			ClassDefaultObject->LoadConfig();
		}
	}
	return ClassDefaultObject;
}

FString UClass::GetConfigName() const
{
	// The empty result tells SaveConfig and LoadConfig that there is nothing to do, unless their
	// caller names a file.
	if (ClassConfigName.IsNone())
	{
		return FString();
	}
	if (ClassConfigName == FName(TEXT("Engine")))
	{
		return GEngineIni;
	}
	// As in the engine, asking for the file loads it into the configuration cache when it is not there yet.
	FString File;
	FConfigCacheIni::LoadGlobalIniFile(File, *ClassConfigName.ToString());
	return File;
}

// --- Construction, loading, collection

FObjectInitializer& FObjectInitializer::Get()
{
	// The innermost entry belongs to the object being built right now, even when one constructor
	// creates another object. Calling this outside construction trips the check.
	TArray<FObjectInitializer*>& Stack = ConstructionStack();
	check(Stack.Num() > 0);
	return *Stack.Last();
}

// Returns null with a warning when the class is null, has no constructor function or does not
// derive from Base; a null Base skips that last test.
UObject* StaticConstructObject_Internal(UClass* Class, UClass* Base, UObject* Outer, FName Name, EObjectFlags Flags)
{
	if (!Class || !Class->ClassConstructor || (Base && !Class->IsChildOf(Base)))
	{
		UE_LOG(LogUObjectGlobals, Warning, TEXT("Cannot construct an object of class %s"),
			Class ? *Class->GetName() : TEXT("None"));
		return nullptr;
	}
	FObjectInitializer Initializer(Class, Outer, Name, Flags);
	// The stack holds a pointer to a local variable, so it must be popped before this function
	// returns. Nested constructions push and pop above it, which leaves this entry on top again
	// for the Pop below.
	ConstructionStack().Add(&Initializer);
	// A class from MakeSubclass runs its parent's function here, yet the object reports the
	// subclass, because Register takes the class from the initializer.
	UObject* Object = Class->ClassConstructor(Initializer);
	ConstructionStack().Pop();
	return Object;
}

UClass* StaticLoadClass(UClass* BaseClass, UObject*, const TCHAR* Name, const TCHAR*, uint32 LoadFlags, UPackageMap*)
{
	FString Path = Name ? FString(Name) : FString();
	// A class path may be written as the class object's path ("...Name_C") or with a "Class'...'" wrapper.
	if (Path.StartsWith(TEXT("Class'")) && Path.EndsWith(TEXT("'")))
	{
		// Skips the 6 characters of the prefix and drops the closing quote: Class'/Game/A.A_C' has
		// 18 characters, so 11 are kept, giving /Game/A.A_C.
		Path = Path.Mid(6, Path.Len() - 7);
	}
	// Loads nothing from disk: only classes already created can be found. A class with the right
	// path but outside BaseClass is treated as not found.
	for (UClass* Class : UClass::AllClasses())
	{
		if (Class->GetPathName() == Path && (!BaseClass || Class->IsChildOf(BaseClass)))
		{
			return Class;
		}
	}
	if (!(LoadFlags & LOAD_NoWarn))
	{
		UE_LOG(LogUObjectGlobals, Warning, TEXT("Failed to load class '%s'"), *Path);
	}
	return nullptr;
}

// Does not trace references: an object nobody points to stays alive until it is marked pending
// kill. Class default objects are kept even when marked.
void CollectGarbage(EObjectFlags, bool)
{
	// Collected first and deleted afterwards, because destructors change the object array, and an
	// object created by one could reallocate Slots during the walk.
	TArray<UObject*> Doomed;
	for (const FObjectSlot& Slot : Objects().Slots)
	{
		if (Slot.Object && Slot.Object->IsPendingKill() && !Slot.Object->HasAnyFlags(RF_ClassDefaultObject))
		{
			Doomed.Add(Slot.Object);
		}
	}
	for (UObject* Object : Doomed)
	{
		delete Object;
	}
}

// --- Packages

bool FPackageName::DoesPackageExist(const FString& LongPackageName, const FGuid*, FString* OutFilename)
{
	// Needs the full long name, unlike SearchForPackageOnDisk. OutFilename is left untouched on
	// failure.
	if (!PackagesOnDisk().Contains(LongPackageName))
	{
		return false;
	}
	if (OutFilename)
	{
		*OutFilename = LongPackageName + TEXT(".umap");
	}
	return true;
}

bool FPackageName::SearchForPackageOnDisk(const FString& PackageName, FString* OutLongPackageName, FString* OutFilename)
{
	if (PackageName.IsEmpty())
	{
		return false;
	}
	for (const FString& Package : PackagesOnDisk())
	{
		// Accepts a full or a short name, so Arena finds /Game/Maps/Arena. When two packages share
		// a short name, the one added first wins.
		if (Package == PackageName || GetShortName(Package) == PackageName)
		{
			if (OutLongPackageName)
			{
				*OutLongPackageName = Package;
			}
			if (OutFilename)
			{
				*OutFilename = Package + TEXT(".umap");
			}
			return true;
		}
	}
	return false;
}

FString FPackageName::GetShortName(const FString& LongName)
{
	int32 Slash = INDEX_NONE;
	// For /Game/Maps/Arena the last slash is at index 10, so the text from 11 on, Arena, is
	// returned. A name without a slash comes back whole.
	return LongName.FindLastChar(TEXT('/'), Slash) ? LongName.Mid(Slash + 1) : LongName;
}

// --- Stand-in controls

void CoreUObjectStandIn::AddPackageOnDisk(const FString& LongPackageName)
{
	// Adding the same package twice has no further effect.
	PackagesOnDisk().AddUnique(LongPackageName);
}

void CoreUObjectStandIn::ClearPackagesOnDisk()
{
	PackagesOnDisk().Empty();
}

// Parent must not be null. The new class shares its parent's constructor function, and SetDefaults
// is kept until the default object is created; set up the class before anyone asks for that
// object.
UClass* CoreUObjectStandIn::MakeSubclass(
	UClass* Parent, const TCHAR* Package, const TCHAR* Name, TFunction<void(UObject*)> SetDefaults)
{
	UClass* Class = new UClass(Package, Name, Parent, Parent->ClassConstructor);
	Class->DefaultsSetup = MoveTemp(SetDefaults);
	return Class;
}

// Class default objects count too, as do pending-kill objects until CollectGarbage has deleted
// them.
int32 CoreUObjectStandIn::LiveObjectCount()
{
	int32 Count = 0;
	for (const FObjectSlot& Slot : Objects().Slots)
	{
		Count += Slot.Object ? 1 : 0;
	}
	return Count;
}

// --- Console commands

bool StaticExec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar)
{
	// Passes the command to the self-registering handlers and returns their answer.
	return FSelfRegisteringExec::StaticExec(InWorld, Cmd, Ar);
}
