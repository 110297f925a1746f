// Properties: a class's members found by name, read and written on any object of the class, and turned
// into configuration text.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

class COREUOBJECT_API UProperty : public UField
{
public:
	UProperty(FName InName, EPropertyFlags InFlags)
		: UField(InName)
		, PropertyFlags(InFlags)
	{
	}

	bool HasAnyPropertyFlags(EPropertyFlags Flags) const { return (PropertyFlags & Flags) != 0; }
	/** Several values for an array, one otherwise. */
	virtual bool IsArrayForConfig() const { return false; }
	/** The value(s) on the object as configuration text. */
	virtual void ExportConfigValues(const void* Container, TArray<FString>& Out) const = 0;
	/**
	 * Sets the value(s) on the object from configuration text, as the engine's text import reads them; a text it
	 * cannot read leaves the value as it was and makes this false.
	 */
	virtual bool ImportConfigValues(void* Container, const TArray<FString>& In) const = 0;

	EPropertyFlags PropertyFlags;
};

/** A property of value type ValueType, reached on an object through an accessor. */
template<typename ValueType>
class TStandInProperty : public UProperty
{
public:
	typedef ValueType* (*FAccessor)(void* Container);

	TStandInProperty(FName InName, EPropertyFlags InFlags, FAccessor InAccessor)
		: UProperty(InName, InFlags)
		, Accessor(InAccessor)
	{
	}

	ValueType GetPropertyValue_InContainer(const void* Container, int32 ArrayIndex = 0) const
	{
		(void)ArrayIndex;
		return *Accessor(const_cast<void*>(Container));
	}
	void SetPropertyValue_InContainer(void* Container, const ValueType& Value, int32 ArrayIndex = 0) const
	{
		(void)ArrayIndex;
		*Accessor(Container) = Value;
	}
	ValueType* ContainerPtrToValuePtr(void* Container) const { return Accessor(Container); }

private:
	FAccessor Accessor;
};

class COREUOBJECT_API UStrProperty : public TStandInProperty<FString>
{
public:
	using TStandInProperty<FString>::TStandInProperty;
	virtual void ExportConfigValues(const void* Container, TArray<FString>& Out) const override;
	virtual bool ImportConfigValues(void* Container, const TArray<FString>& In) const override;
};

class COREUOBJECT_API UIntProperty : public TStandInProperty<int32>
{
public:
	using TStandInProperty<int32>::TStandInProperty;
	virtual void ExportConfigValues(const void* Container, TArray<FString>& Out) const override;
	virtual bool ImportConfigValues(void* Container, const TArray<FString>& In) const override;
};

class COREUOBJECT_API UBoolProperty : public TStandInProperty<bool>
{
public:
	using TStandInProperty<bool>::TStandInProperty;
	virtual void ExportConfigValues(const void* Container, TArray<FString>& Out) const override;
	virtual bool ImportConfigValues(void* Container, const TArray<FString>& In) const override;
};

/** An array of texts (the only array kind the stand-in reflects). */
class COREUOBJECT_API UArrayProperty : public TStandInProperty<TArray<FString>>
{
public:
	using TStandInProperty<TArray<FString>>::TStandInProperty;
	virtual bool IsArrayForConfig() const override { return true; }
	virtual void ExportConfigValues(const void* Container, TArray<FString>& Out) const override;
	virtual bool ImportConfigValues(void* Container, const TArray<FString>& In) const override;
};

/** The field of that name and kind on Owner or a super type; null when there is none. */
template<typename T>
T* FindField(const UStruct* Owner, FName FieldName)
{
	return Owner ? dynamic_cast<T*>(Owner->FindPropertyByName(FieldName)) : nullptr;
}

/**
 * Registers the member Member of class TClass as a property named Name. Used where the engine's header tool
 * would generate the property table: in the class objects of stand-in classes and in the generated headers.
 */
#define STANDIN_PROPERTY(Class, PropertyType, TClass, Member, Flags)                                                   \
	(Class)->AddProperty(new PropertyType(TEXT(#Member), Flags,                                                        \
		[](void* Container) { return &static_cast<TClass*>(static_cast<UObject*>(Container))->Member; }))
