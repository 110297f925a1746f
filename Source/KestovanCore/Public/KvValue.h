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
	/** The same, taking over the storage of a text built for it. */
	static FKvValue OfText(FString&& In);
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
	/** The same, taking over the storage of a text built for the object. */
	FKvObject& Text(FString Key, FString&& Value);
	FKvObject& TextAlways(FString Key, const FString& Value);
	FKvObject& TextAlways(FString Key, FString&& Value);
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
	/** Members an object has room for once it has one. */
	static constexpr int32 FirstRoom = 8;

private:
	/**
	 * The reader's steps on an object it is building or dropping, which nobody else holds yet or any more: each costs
	 * a bounded amount, so that a reader can spread a wide object over many game frames.
	 */
	friend class FKvJsonDecoder;

	/**
	 * Set, taking Value over, except that a member that exists already takes the spelling of Key (the latest
	 * spelling of a key read from a text wins) and hands its old value back in Value: true then. Key is not empty.
	 */
	bool SetRespelled(FString&& Key, FKvValue& Value);
	/**
	 * Takes out the members that hold Null, keeping the others in order, Steps members at a time: Read is the next
	 * member to look at and Write where the next kept one goes, both 0 at the start. Steps is taken off for each
	 * member looked at; true once every member has been, the object then holding the kept ones.
	 */
	bool TakeOutNulls(int32& Read, int32& Write, int32& Steps);
	/** Moves the last member's value to Out and drops its key; false when there is none. The index is dropped. */
	bool PopLast(FKvValue& Out);
	/** Members the object has room for without growing. */
	int32 Room() const { return Values.Max(); }
	/** Makes room for Count members, their index included, so that adding them moves nothing. */
	void Reserve(int32 Count);
	/** Gives back the room beyond the members it holds, index included. */
	void Shrink();

	int32 IndexOf(const FString& Key) const;
	/** IndexOf, also giving the key's hash when the object is indexed (left alone otherwise). */
	int32 Locate(const FString& Key, uint32& OutHash) const;
	/** Appends a key known to be new, whose hash Locate gave, indexing it when the object is large enough. */
	void Append(FString&& Key, FKvValue&& Value, uint32 Hash);
	/** Puts member Index, whose key has Hash, into the index, which has room for it. */
	void AddToIndex(int32 Index, uint32 Hash);
	/** Moves the index to SlotCount slots (a power of two), each key placed again by the hash its slot keeps. */
	void ResizeIndex(int32 SlotCount);

	/** One place of the index: a member and the hash of its key, kept so that growing never reads a key again. */
	struct FSlot
	{
		int32 Index;
		uint32 Hash;
	};

	/** Parallel arrays: Keys[i] names Values[i]. */
	TArray<FString> Keys;
	TArray<FKvValue> Values;
	/**
	 * Open addressing by the hash of the lower-cased key: each slot holds a member index (or INDEX_NONE) and that hash.
	 * Empty until the object passes IndexedFrom members; then at least twice as many slots as members.
	 */
	TArray<FSlot> Slots;
};
