#pragma once

#include "CoreMinimal.h"

class FKvObject;

/**
 * One value of a payload, the in-memory form of a JSON value. Only the field of its kind is used; the others
 * stay at their defaults. A copy shares the child object and the array elements with the original.
 */
struct KESTOVANCORE_API FKvValue
{
	enum class EKind : uint8
	{
		Null = 0,
		String = 1,
		Bool = 2,
		Integer = 3,
		Double = 4,
		Object = 5,
		Array = 6,
	};

	EKind Kind = EKind::Null;
	FString Text;
	bool bFlag = false;
	int64 Integer = 0;
	/** For an Integer, the same number converted, so readers of numbers need not look at the kind. */
	double Double = 0.0;
	TSharedPtr<FKvObject> Object;
	TArray<TSharedPtr<FKvValue>> Items;

	static FKvValue OfText(const FString& In);
	static FKvValue OfFlag(bool In);
	static FKvValue OfInteger(int64 In);
	/** Stores any double; the setters and the encoder decide what to do with NaN and the infinities. */
	static FKvValue OfDouble(double In);
	static FKvValue OfObject(const TSharedRef<FKvObject>& In);
	static FKvValue OfArray();

	bool IsString() const { return Kind == EKind::String; }
	bool IsBool() const { return Kind == EKind::Bool; }
	bool IsNumber() const { return Kind == EKind::Integer || Kind == EKind::Double; }
};

/**
 * An ordered JSON-like object: members keep the order in which their keys were first set, all the way to the
 * wire. Keys are never empty and never repeat, compared without regard to letter case. Members are never
 * removed. Held by a non-thread-safe shared pointer and left unchanged once published.
 *
 * Small objects, every payload the system builds, look keys up one by one. An object that grows past
 * IndexedFrom members (only a decoded frame can) keeps a hash index of its keys as well, so that building it
 * and looking into it stay linear in its size whatever a relay sends.
 */
class KESTOVANCORE_API FKvObject
{
public:
	static TSharedRef<FKvObject> Make();

	/** Replaces the value of a matching key in place (the first spelling of the key stays), else appends. */
	FKvObject& Set(const FString& Key, const FKvValue& Value);
	FKvObject& Set(const FString& Key, FKvValue&& Value);
	/** The same, taking over the key's storage only when the key is new (the reader's path). */
	FKvObject& Set(FString&& Key, FKvValue&& Value);
	/** Leaves the object unchanged when Value is empty, even if the key already holds something. */
	FKvObject& Text(FString Key, const FString& Value);
	FKvObject& TextAlways(FString Key, const FString& Value);
	FKvObject& Number(FString Key, int64 Value);
	/** Leaves the object unchanged when Value is NaN or infinite. */
	FKvObject& Real(FString Key, double Value);
	FKvObject& Flag(FString Key, bool Value);
	FKvObject& Child(FString Key, const TSharedRef<FKvObject>& Value);
	FKvObject& Objects(FString Key, const TArray<TSharedRef<FKvObject>>& In);
	FKvObject& Strings(FString Key, const TArray<FString>& In);
	FKvObject& Integers(FString Key, const TArray<int32>& In);

	const FKvValue* Find(const FString& Key) const;
	bool Has(const FString& Key) const { return Find(Key) != nullptr; }
	/** Empty both when the key is missing and when it holds something other than a String. */
	FString GetText(const FString& Key) const;
	bool TryGetFlag(const FString& Key, bool& Out) const;
	/** Only an Integer counts; a whole Double does not. */
	bool TryGetInteger(const FString& Key, int64& Out) const;

	int32 Num() const { return Keys.Num(); }
	const FString& KeyAt(int32 Index) const { return Keys[Index]; }
	const FKvValue& ValueAt(int32 Index) const { return Values[Index]; }

	/** Members up to which keys are looked up one by one, without an index. */
	static constexpr int32 IndexedFrom = 16;

private:
	int32 IndexOf(const FString& Key) const;
	/** Appends a key known to be new, indexing it when the object is large enough. */
	void Append(FString&& Key, FKvValue&& Value);
	void Rebuild(int32 SlotCount);

	/** Parallel arrays: Keys[i] names Values[i]. */
	TArray<FString> Keys;
	TArray<FKvValue> Values;
	/**
	 * Open addressing by the hash of the lower-cased key: each slot holds a member index or INDEX_NONE. Empty until
	 * the object passes IndexedFrom members; then at least twice as many slots as members.
	 */
	TArray<int32> Slots;
};
