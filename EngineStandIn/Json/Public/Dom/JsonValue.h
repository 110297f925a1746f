// JSON values: one subclass per kind, held by shared pointer.
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"

// Models JSON values as a base class that declares every reading and subclasses that override the
// ones they support. Strings, numbers and booleans override the number, text and bool readings,
// arrays and objects only the one for their own content, and null none. The base constructor tags
// a value None, and each subclass constructor then sets its own kind in Type. FJsonObject is only
// declared here because JsonObject.h itself includes this header.
class FJsonObject;

class JSON_API FJsonValue
{
public:
	virtual ~FJsonValue() {}

	/** The value as a number, or 0 when it has no numeric reading. */
	double AsNumber() const;
	/** The value as text, or empty when it has no text reading. */
	FString AsString() const;
	bool AsBool() const;
	/** The elements of an array, or an empty array for any other kind. */
	const TArray<TSharedPtr<FJsonValue>>& AsArray() const;
	/** The object of an object value, or null for any other kind. */
	const TSharedPtr<FJsonObject>& AsObject() const;

	// This overload is the virtual one; the narrower number types are not. Overriding it hides
	// those overloads by C++ name lookup, which is why the string, number and boolean classes
	// bring them back with a using declaration.
	virtual bool TryGetNumber(double& OutNumber) const;
	bool TryGetNumber(float& OutNumber) const;
	bool TryGetNumber(int32& OutNumber) const;
	bool TryGetNumber(uint32& OutNumber) const;
	bool TryGetNumber(int64& OutNumber) const;
	virtual bool TryGetString(FString& OutString) const;
	virtual bool TryGetBool(bool& OutBool) const;
	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const;
	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const;

	// Tests the kind, not a pointer: a shared pointer that holds nothing must be checked with
	// IsValid before this is called.
	bool IsNull() const { return Type == EJson::Null || Type == EJson::None; }

	static bool CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs);

	// Callers choose a reading by this tag, as FJsonSerializer does before AsObject and AsArray,
	// so it must agree with the actual subclass.
	EJson Type;

protected:
	FJsonValue()
		: Type(EJson::None)
	{
	}
};

class JSON_API FJsonValueString : public FJsonValue
{
public:
	explicit FJsonValueString(const FString& InString)
		: Value(InString)
	{
		Type = EJson::String;
	}
	explicit FJsonValueString(FString&& InString)
		: Value(MoveTemp(InString))
	{
		Type = EJson::String;
	}

	virtual bool TryGetString(FString& OutString) const override;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	using FJsonValue::TryGetNumber;

protected:
	FString Value;
};

class JSON_API FJsonValueNumber : public FJsonValue
{
public:
	explicit FJsonValueNumber(double InNumber)
		: Value(InNumber)
	{
		Type = EJson::Number;
	}

	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	virtual bool TryGetString(FString& OutString) const override;
	using FJsonValue::TryGetNumber;

protected:
	double Value;
};

class JSON_API FJsonValueBoolean : public FJsonValue
{
public:
	explicit FJsonValueBoolean(bool InBool)
		: Value(InBool)
	{
		Type = EJson::Boolean;
	}

	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	virtual bool TryGetString(FString& OutString) const override;
	using FJsonValue::TryGetNumber;

protected:
	bool Value;
};

class JSON_API FJsonValueArray : public FJsonValue
{
public:
	// Copies the list of shared pointers, not the elements, so both arrays refer to the same
	// values afterwards.
	explicit FJsonValueArray(const TArray<TSharedPtr<FJsonValue>>& InArray)
		: Value(InArray)
	{
		Type = EJson::Array;
	}
	explicit FJsonValueArray(TArray<TSharedPtr<FJsonValue>>&& InArray)
		: Value(MoveTemp(InArray))
	{
		Type = EJson::Array;
	}

	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const override;

protected:
	TArray<TSharedPtr<FJsonValue>> Value;
};

class JSON_API FJsonValueObject : public FJsonValue
{
public:
	// The object is shared with its other holders, not cloned, so a later change to it shows
	// through this value. A null pointer is stored as it is, and Type still says Object.
	explicit FJsonValueObject(TSharedPtr<FJsonObject> InObject)
		: Value(MoveTemp(InObject))
	{
		Type = EJson::Object;
	}

	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const override;

protected:
	TSharedPtr<FJsonObject> Value;
};

// A real value that stands for JSON null, unlike an empty shared pointer. GetField returns one
// when it cannot supply the member.
class JSON_API FJsonValueNull : public FJsonValue
{
public:
	FJsonValueNull() { Type = EJson::Null; }
};
