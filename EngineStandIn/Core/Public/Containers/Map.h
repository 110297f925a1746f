// TMap: a hashed map of TPair<Key, Value>, built on TSet. Iteration follows insertion order until
// something is removed.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Set.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <type_traits>

/** What a map builds its pairs from; a pair has no constructor taking a key and a value. */
template<typename KeyInitType, typename ValueInitType>
class TPairInitializer
{
public:
	// Both members are plain references even when built from rvalues; the pair's constructor casts
	// them back to restore the move. They do not prolong the life of what they refer to, so an
	// initializer must be used up while its arguments still exist.
	typename std::remove_reference<KeyInitType>::type& Key;
	typename std::remove_reference<ValueInitType>::type& Value;

	FORCEINLINE TPairInitializer(KeyInitType&& InKey, ValueInitType&& InValue)
		: Key(InKey)
		, Value(InValue)
	{
	}
};

/** The key/value pair of maps. */
template<typename InKeyType, typename InValueType>
class TPair
{
public:
	typedef InKeyType KeyType;
	typedef InValueType ValueType;

	KeyType Key;
	ValueType Value;

	// The casts give each reference its original kind back: with InitKeyType as KeyType&& the key
	// is moved, with const KeyType& the added && collapses away and the key is copied.
	template<typename InitKeyType, typename InitValueType>
	FORCEINLINE TPair(const TPairInitializer<InitKeyType, InitValueType>& InInitializer)
		: Key(static_cast<InitKeyType&&>(InInitializer.Key))
		, Value(static_cast<InitValueType&&>(InInitializer.Value))
	{
	}

	TPair() = default;
	TPair(TPair&&) = default;
	TPair(const TPair&) = default;
	TPair& operator=(TPair&&) = default;
	TPair& operator=(const TPair&) = default;

	bool operator==(const TPair& Other) const { return Key == Other.Key && Value == Other.Value; }
	bool operator!=(const TPair& Other) const { return !(*this == Other); }
};

template<typename KeyType, typename ValueType>
uint32 GetTypeHash(const TPair<KeyType, ValueType>& Pair)
{
	// Covers key and value, in line with operator==. A map does not use this for its own pairs; it
	// hashes through KeyFuncs, which looks at the key alone.
	return HashCombine(GetTypeHash(Pair.Key), GetTypeHash(Pair.Value));
}

// Makes the pair set identify a pair by its key alone, so lookups need no value and a second pair
// with an equal key replaces the first. Keys that compare equal must also have equal GetTypeHash
// results, because the set compares hashes before keys.
template<typename InKeyType, typename InValueType, bool bInAllowDuplicateKeys>
struct TDefaultMapKeyFuncs
{
	typedef InKeyType KeyType;
	typedef InKeyType KeyInitType;
	typedef TPair<InKeyType, InValueType> ElementType;
	static FORCEINLINE const KeyType& GetSetKey(const ElementType& Element) { return Element.Key; }
	static FORCEINLINE bool Matches(const KeyType& A, const KeyType& B) { return A == B; }
	static FORCEINLINE uint32 GetKeyHash(const KeyType& Key) { return GetTypeHash(Key); }
};

// Wraps a TSet of pairs and has no other state. The Add overloads and Append all end in Emplace,
// while FindOrAdd uses the set's hash-level calls itself. Returned references and pointers lead
// into the set's dense array: an addition may reallocate it and a removal may move the last pair,
// so fetch them again afterwards. A stored key must not be altered in place, since its saved hash
// and chain would no longer fit.
template<typename InKeyType, typename InValueType, typename SetAllocator = FDefaultSetAllocator,
	typename KeyFuncs = TDefaultMapKeyFuncs<InKeyType, InValueType, false>>
class TMap
{
public:
	typedef InKeyType KeyType;
	typedef InValueType ValueType;
	typedef TPair<KeyType, ValueType> ElementType;

	TMap() {}
	TMap(std::initializer_list<ElementType> InitList)
	{
		// A key repeated in the list leaves spare room; its last value wins, at the position of
		// its first appearance.
		Pairs.Reserve((int32)InitList.size());
		for (const ElementType& Element : InitList)
		{
			Add(Element.Key, Element.Value);
		}
	}

	// Size

	FORCEINLINE int32 Num() const { return Pairs.Num(); }
	FORCEINLINE bool IsEmpty() const { return Pairs.Num() == 0; }
	void Empty(int32 ExpectedNumElements = 0) { Pairs.Empty(ExpectedNumElements); }
	void Reset() { Pairs.Reset(); }
	void Reserve(int32 Number) { Pairs.Reserve(Number); }
	void Shrink() { Pairs.Shrink(); }
	SIZE_T GetAllocatedSize() const { return Pairs.GetAllocatedSize(); }

	// Adding: an existing key's pair is replaced.

	FORCEINLINE ValueType& Add(const KeyType& InKey, const ValueType& InValue) { return Emplace(InKey, InValue); }
	FORCEINLINE ValueType& Add(const KeyType& InKey, ValueType&& InValue) { return Emplace(InKey, MoveTemp(InValue)); }
	FORCEINLINE ValueType& Add(KeyType&& InKey, const ValueType& InValue) { return Emplace(MoveTemp(InKey), InValue); }
	FORCEINLINE ValueType& Add(KeyType&& InKey, ValueType&& InValue)
	{
		return Emplace(MoveTemp(InKey), MoveTemp(InValue));
	}
	FORCEINLINE ValueType& Add(const KeyType& InKey) { return Emplace(InKey); }
	FORCEINLINE ValueType& Add(KeyType&& InKey) { return Emplace(MoveTemp(InKey)); }
	FORCEINLINE ValueType& Add(const ElementType& Pair) { return Emplace(Pair.Key, Pair.Value); }

	template<typename InitKeyType, typename InitValueType>
	ValueType& Emplace(InitKeyType&& InKey, InitValueType&& InValue)
	{
		// Build the pair first: the arguments may refer to elements of this map.
		ElementType Pair(TPairInitializer<InitKeyType&&, InitValueType&&>(
			Forward<InitKeyType>(InKey), Forward<InitValueType>(InValue)));
		// Hashed from the built pair, because InKey may have been moved into it or be of another
		// type. The one hash serves both the lookup and the insertion.
		const uint32 Hash = KeyFuncs::GetKeyHash(Pair.Key);
		const int32 Existing = Pairs.FindIndexByHash(Pair.Key, Hash);
		if (Existing != INDEX_NONE)
		{
			ElementType& Stored = Pairs.GetAtIndex(Existing);
			// Replaces the key as well as the value. The entry keeps its index and saved hash,
			// which still fits because a match requires equal hashes.
			Stored = MoveTemp(Pair);
			return Stored.Value;
		}
		// AddNewByHash does not look for duplicates, so it may run only after the failed lookup
		// above. It returns an index, turned into a reference once the array has finished growing.
		return Pairs.GetAtIndex(Pairs.AddNewByHash(Hash, MoveTemp(Pair))).Value;
	}

	template<typename InitKeyType>
	ValueType& Emplace(InitKeyType&& InKey)
	{
		// A key that is already present has its value overwritten with a default one; FindOrAdd is
		// the call that keeps it.
		return Emplace(Forward<InitKeyType>(InKey), ValueType());
	}

	void Append(const TMap& OtherMap)
	{
		// Makes room as if no keys were shared: 3 pairs plus 5 with 2 keys in common reserves 8
		// and uses 6.
		Reserve(Num() + OtherMap.Num());
		for (const ElementType& Pair : OtherMap)
		{
			Add(Pair.Key, Pair.Value);
		}
	}

	// Finding

	ValueType* Find(const KeyType& Key)
	{
		const int32 Index = Pairs.FindIndex(Key);
		return Index != INDEX_NONE ? &Pairs.GetAtIndex(Index).Value : nullptr;
	}
	const ValueType* Find(const KeyType& Key) const
	{
		const int32 Index = Pairs.FindIndex(Key);
		return Index != INDEX_NONE ? &Pairs.GetAtIndex(Index).Value : nullptr;
	}

	ValueType& FindOrAdd(const KeyType& Key)
	{
		// Hashing once here and passing the hash on spares a second hash when the key has to be
		// added.
		const uint32 Hash = KeyFuncs::GetKeyHash(Key);
		const int32 Index = Pairs.FindIndexByHash(Key, Hash);
		if (Index != INDEX_NONE)
		{
			return Pairs.GetAtIndex(Index).Value;
		}
		// The initializer refers to the temporary ValueType(), which lives until the end of this
		// full expression; the pair is built from it inside AddNewByHash, before that.
		return Pairs
			.GetAtIndex(Pairs.AddNewByHash(Hash, TPairInitializer<const KeyType&, ValueType&&>(Key, ValueType())))
			.Value;
	}
	// The key is moved from only when it has to be added, so the caller's key is left intact if an
	// equal one is present.
	ValueType& FindOrAdd(KeyType&& Key)
	{
		const uint32 Hash = KeyFuncs::GetKeyHash(Key);
		const int32 Index = Pairs.FindIndexByHash(Key, Hash);
		if (Index != INDEX_NONE)
		{
			return Pairs.GetAtIndex(Index).Value;
		}
		return Pairs
			.GetAtIndex(Pairs.AddNewByHash(Hash, TPairInitializer<KeyType&&, ValueType&&>(MoveTemp(Key), ValueType())))
			.Value;
	}

	/** The value for Key, or a default value when absent. */
	ValueType FindRef(const KeyType& Key) const
	{
		const ValueType* Found = Find(Key);
		// Returned by value, so later changes to the map do not affect it. An absent key and a
		// stored default value look the same to the caller.
		return Found ? *Found : ValueType();
	}

	/** The value for Key, which must be present (a missing key is reported and then added). */
	ValueType& FindChecked(const KeyType& Key)
	{
		ValueType* Found = Find(Key);
		check(Found != nullptr);
		return Found ? *Found : FindOrAdd(Key);
	}
	const ValueType& FindChecked(const KeyType& Key) const
	{
		const ValueType* Found = Find(Key);
		check(Found != nullptr);
		if (Found)
		{
			return *Found;
		}
		// Reached only if check lets execution go on. A const map cannot add the key, so missing
		// lookups share this one default object per map type.
		static const ValueType Default = ValueType();
		return Default;
	}

	// Not a way to create entries, unlike std::map: the key must be present, as for FindChecked.
	FORCEINLINE ValueType& operator[](const KeyType& Key) { return FindChecked(Key); }
	FORCEINLINE const ValueType& operator[](const KeyType& Key) const { return FindChecked(Key); }

	bool Contains(const KeyType& Key) const { return Pairs.FindIndex(Key) != INDEX_NONE; }

	/** The key of the first pair holding Value, or null. */
	const KeyType* FindKey(const ValueType& Value) const
	{
		// Values are not hashed, so this is a linear scan in storage order.
		for (const ElementType& Pair : Pairs)
		{
			if (Pair.Value == Value)
			{
				return &Pair.Key;
			}
		}
		return nullptr;
	}

	// Removing

	int32 Remove(const KeyType& Key) { return Pairs.Remove(Key); }

	bool RemoveAndCopyValue(const KeyType& Key, ValueType& OutRemovedValue)
	{
		const int32 Index = Pairs.FindIndex(Key);
		if (Index == INDEX_NONE)
		{
			return false;
		}
		// The value is moved out before the removal, which destroys the pair or overwrites it with
		// the last one. When the key is absent, OutRemovedValue is left as it was.
		OutRemovedValue = MoveTemp(Pairs.GetAtIndex(Index).Value);
		Pairs.RemoveAtIndex(Index);
		return true;
	}

	ValueType FindAndRemoveChecked(const KeyType& Key)
	{
		ValueType Result = ValueType();
		// The removal is kept outside check, so it happens however check expands.
		const bool bFound = RemoveAndCopyValue(Key, Result);
		check(bFound);
		(void)bFound;
		return Result;
	}

	// Keys and values

	int32 GetKeys(TArray<KeyType>& OutKeys) const
	{
		// Replaces the array's old contents, unlike GenerateKeyArray.
		OutKeys.Reset(Num());
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}
	int32 GetKeys(TSet<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		for (const ElementType& Pair : Pairs)
		{
			OutKeys.Add(Pair.Key);
		}
		return OutKeys.Num();
	}

	/** Appends the keys to OutArray (as the engine does: the array is not emptied first). */
	void GenerateKeyArray(TArray<KeyType>& OutArray) const
	{
		OutArray.Reserve(OutArray.Num() + Num());
		for (const ElementType& Pair : Pairs)
		{
			OutArray.Add(Pair.Key);
		}
	}
	void GenerateValueArray(TArray<ValueType>& OutArray) const
	{
		// Walks the pairs in the same order as GenerateKeyArray, so two arrays that start empty
		// line up index by index if the map does not change in between.
		OutArray.Reserve(OutArray.Num() + Num());
		for (const ElementType& Pair : Pairs)
		{
			OutArray.Add(Pair.Value);
		}
	}

	template<typename PredicateType>
	void KeySort(const PredicateType& Predicate)
	{
		// Reorders the stored pairs themselves, so iteration follows the sorted order until a
		// later change disturbs it. Pointers to values taken earlier may now lead to other pairs.
		Pairs.Sort([&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A.Key, B.Key); });
	}
	template<typename PredicateType>
	void ValueSort(const PredicateType& Predicate)
	{
		Pairs.Sort([&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A.Value, B.Value); });
	}

	template<typename PredicateType>
	TMap FilterByPredicate(PredicateType Pred) const
	{
		TMap Result;
		for (const ElementType& Pair : Pairs)
		{
			if (Pred(Pair))
			{
				Result.Add(Pair.Key, Pair.Value);
			}
		}
		return Result;
	}

	bool OrderIndependentCompareEqual(const TMap& Other) const
	{
		// Keys are unique, so equal counts plus a match for each pair of this map prove equality;
		// without the count test, extra keys in Other would go unnoticed.
		if (Num() != Other.Num())
		{
			return false;
		}
		for (const ElementType& Pair : Pairs)
		{
			const ValueType* OtherValue = Other.Find(Pair.Key);
			if (!OtherValue || !(*OtherValue == Pair.Value))
			{
				return false;
			}
		}
		return true;
	}

	// Iteration

	typedef TSet<ElementType, KeyFuncs> PairSetType;

	// Adds key and value access to the set's iterator and inherits the rest, such as the bool test
	// and RemoveCurrent.
	template<bool bConst>
	class TBaseIterator : public PairSetType::template TBaseIterator<bConst>
	{
		typedef typename PairSetType::template TBaseIterator<bConst> Super;

	public:
		typedef typename std::conditional<bConst, const TMap, TMap>::type MapType;
		typedef typename std::conditional<bConst, const ValueType, ValueType>::type ItemValueType;

		explicit TBaseIterator(MapType& InMap, int32 InIndex = 0)
			: Super(InMap.Pairs, InIndex)
		{
		}
		// Hides the base version so that ++ yields a map iterator, on which Key() and Value() can
		// still be called.
		TBaseIterator& operator++()
		{
			Super::operator++();
			return *this;
		}
		// Const even for a mutable iterator, because a changed key would stay filed under its old
		// hash.
		const KeyType& Key() const { return (**this).Key; }
		ItemValueType& Value() const { return (**this).Value; }
	};
	typedef TBaseIterator<false> TIterator;
	typedef TBaseIterator<true> TConstIterator;

	TIterator CreateIterator() { return TIterator(*this); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this); }

	// These are the set's iterators, so a range-based for visits whole pairs.
	typename PairSetType::TIterator begin() { return Pairs.begin(); }
	typename PairSetType::TIterator end() { return Pairs.end(); }
	typename PairSetType::TConstIterator begin() const { return Pairs.begin(); }
	typename PairSetType::TConstIterator end() const { return Pairs.end(); }

private:
	PairSetType Pairs;
};
