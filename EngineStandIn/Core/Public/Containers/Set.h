// TSet: a hashed set. Elements sit in one dense array in insertion order (a removal moves the last element
// into the gap); a bucket table of chained indices makes lookups O(1) on average.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <type_traits>

// Stores unique elements in one dense array and finds them through a table of bucket heads,
// chaining entries of the same bucket by index. A key policy, such as the default here or the one
// a map passes, picks out the key, hashes it and compares it. An addition hashes, searches, then
// overwrites the match or appends; a removal unlinks the entry, fills the gap with the last one
// and relinks that. Equal keys must hash equally, and a key must not change while stored.
template<typename ElementType>
struct DefaultKeyFuncs
{
	typedef ElementType KeyType;
	static FORCEINLINE const KeyType& GetSetKey(const ElementType& Element) { return Element; }
	static FORCEINLINE bool Matches(const KeyType& A, const KeyType& B) { return A == B; }
	static FORCEINLINE uint32 GetKeyHash(const KeyType& Key) { return GetTypeHash(Key); }
};

/** Identifies an element of a set; valid until the set changes. */
class FSetElementId
{
public:
	FSetElementId()
		: Index(INDEX_NONE)
	{
	}
	static FSetElementId FromInteger(int32 Integer) { return FSetElementId(Integer); }
	// Tests only for the INDEX_NONE marker; it does not tell whether the index is in range for a
	// particular set.
	bool IsValidId() const { return Index != INDEX_NONE; }
	int32 AsInteger() const { return Index; }
	bool operator==(const FSetElementId& Other) const { return Index == Other.Index; }
	bool operator!=(const FSetElementId& Other) const { return Index != Other.Index; }

private:
	explicit FSetElementId(int32 InIndex)
		: Index(InIndex)
	{
	}
	int32 Index;
};

// Between calls, Buckets is empty only if Entries is too; otherwise its size is a power of two no
// smaller than Entries.Num(), and each entry is linked into exactly one chain. Code that moves
// entries must repair the chains, since they refer to entries by position.
template<typename InElementType, typename KeyFuncs = DefaultKeyFuncs<InElementType>,
	typename Allocator = FDefaultSetAllocator>
class TSet
{
public:
	typedef InElementType ElementType;
	typedef typename KeyFuncs::KeyType KeyType;

	TSet() {}
	TSet(std::initializer_list<ElementType> InitList)
	{
		for (const ElementType& Element : InitList)
		{
			Add(Element);
		}
	}
	explicit TSet(const TArray<ElementType>& InArray)
	{
		Reserve(InArray.Num());
		for (const ElementType& Element : InArray)
		{
			Add(Element);
		}
	}

	// Size

	FORCEINLINE int32 Num() const { return Entries.Num(); }
	FORCEINLINE bool IsEmpty() const { return Entries.Num() == 0; }
	SIZE_T GetAllocatedSize() const { return Entries.GetAllocatedSize() + Buckets.GetAllocatedSize(); }

	void Empty(int32 ExpectedNumElements = 0)
	{
		Entries.Empty(ExpectedNumElements);
		Buckets.Empty();
		if (ExpectedNumElements > 0)
		{
			// Creates the empty table at its final size, so adding the expected number of elements
			// causes no rehash; 20 expected elements give 32 buckets.
			Rehash(BucketCountFor(ExpectedNumElements));
		}
	}

	void Reset()
	{
		Entries.Reset();
		// The table keeps its size, but each head must be cleared or a lookup would follow it to
		// an entry that is gone.
		for (int32& Head : Buckets)
		{
			Head = INDEX_NONE;
		}
	}

	void Reserve(int32 Number)
	{
		Entries.Reserve(Number);
		const int32 Wanted = BucketCountFor(Number);
		// The table only grows here: Reserve(20) wants 32 buckets and leaves a table of 64 alone.
		if (Wanted > Buckets.Num())
		{
			Rehash(Wanted);
		}
	}

	// Trims only the entry array. Indices and bucket count stay the same, so the chains need no
	// rebuilding.
	void Shrink() { Entries.Shrink(); }

	// Adding

	/** Adds Element, replacing an element with an equal key. */
	FSetElementId Add(const ElementType& Element, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return Emplace(Element, bIsAlreadyInSetPtr);
	}
	FSetElementId Add(ElementType&& Element, bool* bIsAlreadyInSetPtr = nullptr)
	{
		return Emplace(MoveTemp(Element), bIsAlreadyInSetPtr);
	}

	template<typename ArgType>
	FSetElementId Emplace(ArgType&& Arg, bool* bIsAlreadyInSetPtr = nullptr)
	{
		// Built before the search because the key is read from a finished element, and because Arg
		// may refer into this set, whose array can move on insertion.
		ElementType Element(Forward<ArgType>(Arg));
		const uint32 Hash = KeyFuncs::GetKeyHash(KeyFuncs::GetSetKey(Element));
		const int32 Existing = FindIndexByHash(KeyFuncs::GetSetKey(Element), Hash);
		if (bIsAlreadyInSetPtr)
		{
			*bIsAlreadyInSetPtr = Existing != INDEX_NONE;
		}
		if (Existing != INDEX_NONE)
		{
			// Hash and Next stay as they are: a match implies the same hash, and the position does
			// not change.
			Entries[Existing].Value = MoveTemp(Element);
			return FSetElementId::FromInteger(Existing);
		}
		return FSetElementId::FromInteger(AddNewByHash(Hash, MoveTemp(Element)));
	}

	void Append(const TArray<ElementType>& InElements)
	{
		Reserve(Num() + InElements.Num());
		for (const ElementType& Element : InElements)
		{
			Add(Element);
		}
	}
	void Append(const TSet& OtherSet)
	{
		Reserve(Num() + OtherSet.Num());
		for (const ElementType& Element : OtherSet)
		{
			Add(Element);
		}
	}

	// Finding

	ElementType* Find(const KeyType& Key)
	{
		// The caller may alter the element through the returned pointer, but not its key part,
		// because the saved hash is not recomputed.
		const int32 Index = FindIndex(Key);
		return Index != INDEX_NONE ? &Entries[Index].Value : nullptr;
	}
	const ElementType* Find(const KeyType& Key) const
	{
		const int32 Index = FindIndex(Key);
		return Index != INDEX_NONE ? &Entries[Index].Value : nullptr;
	}
	FSetElementId FindId(const KeyType& Key) const { return FSetElementId::FromInteger(FindIndex(Key)); }
	bool Contains(const KeyType& Key) const { return FindIndex(Key) != INDEX_NONE; }

	FORCEINLINE ElementType& operator[](FSetElementId Id) { return Entries[Id.AsInteger()].Value; }
	FORCEINLINE const ElementType& operator[](FSetElementId Id) const { return Entries[Id.AsInteger()].Value; }

	// Removing

	/** Removes the element with Key; returns how many went (0 or 1). */
	int32 Remove(const KeyType& Key)
	{
		const int32 Index = FindIndex(Key);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAtIndex(Index);
		return 1;
	}
	void Remove(FSetElementId Id)
	{
		// Ignores INDEX_NONE and ids at or past the end. An id is only a position, so use it
		// before a removal or sort puts another element there.
		if (Id.IsValidId() && Id.AsInteger() < Entries.Num())
		{
			RemoveAtIndex(Id.AsInteger());
		}
	}

	// Whole-set operations

	TArray<ElementType> Array() const
	{
		TArray<ElementType> Result;
		Result.Reserve(Num());
		for (const FEntry& Entry : Entries)
		{
			Result.Add(Entry.Value);
		}
		return Result;
	}

	TSet Intersect(const TSet& OtherSet) const
	{
		// The copies come from this set, in its order, which matters when elements with equal keys
		// differ elsewhere.
		TSet Result;
		for (const FEntry& Entry : Entries)
		{
			if (OtherSet.Contains(KeyFuncs::GetSetKey(Entry.Value)))
			{
				Result.Add(Entry.Value);
			}
		}
		return Result;
	}
	TSet Union(const TSet& OtherSet) const
	{
		TSet Result(*this);
		// On a shared key the element of OtherSet replaces this set's one but takes over its
		// position.
		Result.Append(OtherSet);
		return Result;
	}
	TSet Difference(const TSet& OtherSet) const
	{
		TSet Result;
		for (const FEntry& Entry : Entries)
		{
			if (!OtherSet.Contains(KeyFuncs::GetSetKey(Entry.Value)))
			{
				Result.Add(Entry.Value);
			}
		}
		return Result;
	}
	bool Includes(const TSet& OtherSet) const
	{
		// Tests whether OtherSet is a subset of this set, so an empty OtherSet gives true.
		for (const FEntry& Entry : OtherSet.Entries)
		{
			if (!Contains(KeyFuncs::GetSetKey(Entry.Value)))
			{
				return false;
			}
		}
		return true;
	}

	template<typename PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		Entries.Sort([&Predicate](const FEntry& A, const FEntry& B) { return Predicate(A.Value, B.Value); });
		// Sorting gives entries new indices while heads and Next fields still hold the old ones,
		// so the chains are rebuilt. The saved hashes travel with the entries and are reused.
		Rehash(Buckets.Num());
	}
	template<typename PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		Entries.StableSort([&Predicate](const FEntry& A, const FEntry& B) { return Predicate(A.Value, B.Value); });
		Rehash(Buckets.Num());
	}

	// Iteration

	template<bool bConst>
	class TBaseIterator
	{
	public:
		typedef typename std::conditional<bConst, const TSet, TSet>::type SetType;
		typedef typename std::conditional<bConst, const ElementType, ElementType>::type ItemType;

		TBaseIterator(SetType& InSet, int32 InIndex)
			: Set(&InSet)
			, Index(InIndex)
		{
		}

		TBaseIterator& operator++()
		{
			++Index;
			return *this;
		}
		// Compares with the current Num(), so a loop that removes elements stops at the right
		// place; an iterator from end() keeps the count it was made with.
		explicit operator bool() const { return Index >= 0 && Index < Set->Num(); }
		bool operator!() const { return !(bool)*this; }
		ItemType& operator*() const { return Set->Entries[Index].Value; }
		ItemType* operator->() const { return &Set->Entries[Index].Value; }
		bool operator==(const TBaseIterator& Other) const { return Set == Other.Set && Index == Other.Index; }
		bool operator!=(const TBaseIterator& Other) const { return !(*this == Other); }
		FSetElementId GetId() const { return FSetElementId::FromInteger(Index); }
		ItemType& ElementRef() const { return Set->Entries[Index].Value; }

		/** Removes the current element; the next ++ visits the element that took its place. */
		template<bool bIsConst = bConst>
		typename std::enable_if<!bIsConst>::type RemoveCurrent()
		{
			Set->RemoveAtIndex(Index);
			// With A, B, C and Index 0, the removal moves C to 0 and Index becomes -1; ++ then
			// brings it to 0 and C is visited. Do not dereference before that ++.
			--Index;
		}

	protected:
		SetType* Set;
		int32 Index;
	};
	typedef TBaseIterator<false> TIterator;
	typedef TBaseIterator<true> TConstIterator;

	TIterator CreateIterator() { return TIterator(*this, 0); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this, 0); }

	TIterator begin() { return TIterator(*this, 0); }
	TIterator end() { return TIterator(*this, Num()); }
	TConstIterator begin() const { return TConstIterator(*this, 0); }
	TConstIterator end() const { return TConstIterator(*this, Num()); }

	// Lower-level access used by TMap.

	int32 FindIndex(const KeyType& Key) const
	{
		if (Entries.Num() == 0)
		{
			return INDEX_NONE;
		}
		return FindIndexByHash(Key, KeyFuncs::GetKeyHash(Key));
	}

	int32 FindIndexByHash(const KeyType& Key, uint32 Hash) const
	{
		// The mask below needs at least one bucket.
		if (Buckets.Num() == 0)
		{
			return INDEX_NONE;
		}
		// Because the bucket count is a power of two, the mask acts as a modulo: with 8 buckets,
		// hash 29 & 7 selects bucket 5. Hash must be what KeyFuncs gives for Key.
		for (int32 Index = Buckets[(int32)(Hash & (uint32)(Buckets.Num() - 1))]; Index != INDEX_NONE;
			 Index = Entries[Index].Next)
		{
			const FEntry& Entry = Entries[Index];
			// Different hashes can share a bucket, as 5 and 13 do with 8 buckets; comparing the
			// full hash first skips most needless key comparisons.
			if (Entry.Hash == Hash && KeyFuncs::Matches(KeyFuncs::GetSetKey(Entry.Value), Key))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	/** Appends an element known not to be present; returns its index. */
	template<typename... ArgsType>
	int32 AddNewByHash(uint32 Hash, ArgsType&&... Args)
	{
		const int32 Index = Entries.Emplace(Hash, Forward<ArgsType>(Args)...);
		// The ninth entry in 8 buckets grows the table to 16. Rehash links the new entry along
		// with the others, so Link must not follow it: linking an entry twice can make it its own
		// successor and a search would never end.
		if (Entries.Num() > Buckets.Num())
		{
			Rehash(BucketCountFor(Entries.Num()));
		}
		else
		{
			Link(Index);
		}
		return Index;
	}

	FORCEINLINE ElementType& GetAtIndex(int32 Index) { return Entries[Index].Value; }
	FORCEINLINE const ElementType& GetAtIndex(int32 Index) const { return Entries[Index].Value; }

	void RemoveAtIndex(int32 Index)
	{
		Unlink(Index);
		const int32 LastIndex = Entries.Num() - 1;
		if (Index != LastIndex)
		{
			// The last entry is about to change position, so it is unlinked while its old index is
			// still right and linked again under the new one. Removing index 1 of 4 moves entry 3
			// to 1.
			Unlink(LastIndex);
			Entries.RemoveAtSwap(Index, 1, false);
			Link(Index);
		}
		else
		{
			Entries.RemoveAt(LastIndex, 1, false);
		}
		// Removing the final element also releases both arrays and with them any earlier
		// reservation; the next addition starts again with 8 buckets.
		if (Entries.Num() == 0)
		{
			Entries.Empty();
			Buckets.Empty();
		}
	}

private:
	struct FEntry
	{
		template<typename... ArgsType>
		explicit FEntry(uint32 InHash, ArgsType&&... Args)
			: Value(Forward<ArgsType>(Args)...)
			, Hash(InHash)
			, Next(INDEX_NONE)
		{
		}
		ElementType Value;
		// Saved in full so that linking, unlinking and rehashing never have to hash the key again.
		uint32 Hash;
		// Index of the next entry in the same bucket, or INDEX_NONE at the end of the chain.
		int32 Next;
	};

	static int32 BucketCountFor(int32 NumElements)
	{
		// Gives the smallest power of two that is at least 8 and not below NumElements: 8 stays 8,
		// 9 gives 16. NumElements must not exceed 2^30, the largest power of two an int32 holds.
		int32 Count = 8;
		while (Count < NumElements)
		{
			Count *= 2;
		}
		return Count;
	}

	void Link(int32 Index)
	{
		int32& Head = Buckets[(int32)(Entries[Index].Hash & (uint32)(Buckets.Num() - 1))];
		// Pushes the entry to the front of its chain; it must not be in a chain already.
		Entries[Index].Next = Head;
		Head = Index;
	}

	void Unlink(int32 Index)
	{
		// Slot points to wherever the index is stored, first the bucket head and then the Next of
		// the entry before, so one write removes an entry from any place in the chain.
		int32* Slot = &Buckets[(int32)(Entries[Index].Hash & (uint32)(Buckets.Num() - 1))];
		while (*Slot != INDEX_NONE)
		{
			if (*Slot == Index)
			{
				*Slot = Entries[Index].Next;
				return;
			}
			Slot = &Entries[*Slot].Next;
		}
	}

	void Rehash(int32 BucketCount)
	{
		// Old heads are worthless under a new mask, so they are not preserved. BucketCount must be
		// a power of two, or zero when there are no entries.
		Buckets.SetNumUninitialized(BucketCount);
		for (int32& Head : Buckets)
		{
			Head = INDEX_NONE;
		}
		// Link in reverse so that each chain lists older elements first.
		for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
		{
			Link(Index);
		}
	}

	TArray<FEntry> Entries;
	TArray<int32> Buckets;
};
