// Classes: the type of an object, its super class, its properties by name, its default object and its
// configuration file.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class UProperty;

/** Base of reflected members. */
class COREUOBJECT_API UField
{
public:
	explicit UField(FName InName)
		: NamePrivate(InName)
	{
	}
	virtual ~UField() {}
	FName GetFName() const { return NamePrivate; }
	FString GetName() const { return NamePrivate.ToString(); }

private:
	FName NamePrivate;
};

/** A type with properties. */
class COREUOBJECT_API UStruct : public UField
{
public:
	UStruct(FName InName, UStruct* InSuperStruct)
		: UField(InName)
		, SuperStruct(InSuperStruct)
	{
	}
	virtual ~UStruct();

	UStruct* GetSuperStruct() const { return SuperStruct; }
	bool IsChildOf(const UStruct* SomeBase) const;
	/** The property of that name, here or in a super type. */
	UProperty* FindPropertyByName(FName InName) const;
	/** Takes ownership. */
	void AddProperty(UProperty* Property);
	/** This type's own properties, in declaration order. */
	const TArray<UProperty*>& GetOwnProperties() const { return Properties; }

private:
	UStruct* SuperStruct;
	TArray<UProperty*> Properties;
};

class COREUOBJECT_API UClass : public UStruct
{
public:
	typedef UObject* (*ClassConstructorType)(const FObjectInitializer& ObjectInitializer);

	/** Name without the engine's type prefix ("UTGameMode"), in the script package PackageName. */
	UClass(const TCHAR* PackageName, const TCHAR* InName, UClass* InSuperClass, ClassConstructorType InConstructor);

	UClass* GetSuperClass() const { return static_cast<UClass*>(GetSuperStruct()); }
	/** "/Script/Package.Name". */
	FString GetPathName() const;
	/** The class default object; created, and its configuration loaded, on first use. */
	UObject* GetDefaultObject(bool bCreateIfNeeded = true);
	template<class T>
	T* GetDefaultObject()
	{
		return static_cast<T*>(GetDefaultObject());
	}
	/** The configuration file of the class; empty for a class without one. */
	FString GetConfigName() const;

	/** "Kestovan", "Engine"...; none for a class without configuration. */
	FName ClassConfigName;
	ClassConstructorType ClassConstructor;
	/** Run on the default object right after it is made: how a class made at run time sets its defaults. */
	TFunction<void(UObject*)> DefaultsSetup;

	/** Every class made so far, for look-ups by path. */
	static TArray<UClass*>& AllClasses();

private:
	FString PackageName;
	mutable UObject* ClassDefaultObject;
};

/**
 * The class object of a stand-in class: registered on first use under "/Script/Package.Name". The variant with
 * properties takes a callable that adds them to the new class (see STANDIN_PROPERTY).
 */
#define IMPLEMENT_STANDIN_CLASS(TClass, Package, Name)                                                                 \
	IMPLEMENT_STANDIN_CLASS_WITH_PROPERTIES(TClass, Package, Name, [](UClass*) {})

#define IMPLEMENT_STANDIN_CLASS_WITH_PROPERTIES(TClass, Package, Name, ...)                                            \
	UClass* TClass::StaticClass()                                                                                      \
	{                                                                                                                  \
		static UClass* Class = []                                                                                      \
		{                                                                                                              \
			UClass* NewClass = new UClass(TEXT(Package), TEXT(Name), Super::StaticClass(),                             \
				[](const FObjectInitializer& ObjectInitializer) -> UObject*                                            \
				{ return new TClass(ObjectInitializer); });                                                            \
			(__VA_ARGS__)(NewClass);                                                                                   \
			return NewClass;                                                                                           \
		}();                                                                                                           \
		return Class;                                                                                                  \
	}
