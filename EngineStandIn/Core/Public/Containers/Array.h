// TArray: ordered, growable, indexed from 0. Removal keeps the order of the rest (except the ...Swap forms).
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Templates/UnrealTemplate.h"
#include "Templates/TypeHash.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

// Holds a run of elements in one heap block, with the live ones packed at the front and raw memory
// behind them. Adding goes through Emplace, AppendItems or AddUninitialized, which enlarge the
// block by GrowCapacity when it is full; removing destroys elements, closes the gap and may hand
// memory back through ShrinkIfSparse. The static helpers at the end do the work on memory,
// bytewise for trivially copyable types and by constructor and destructor for others. Any call
// that changes the capacity moves the elements, so pointers, references and begin()/end()
// iterators taken earlier no longer hold, while indices do.
template<typename InElementType>
class TArray
{
public:
	typedef InElementType ElementType;
	typedef int32 SizeType;

	TArray()
		: Data(nullptr)
		, ArrayNum(0)
		, ArrayMax(0)
	{
	}

	TArray(std::initializer_list<ElementType> InitList)
		: Data(nullptr)
		, ArrayNum(0)
		, ArrayMax(0)
	{
		// Nothing is reserved first, so the capacity comes from GrowCapacity: a list of 3 gives 3
		// + 1 + 4 = 8 slots.
		AppendItems(InitList.begin(), (int32)InitList.size());
	}

	// A copy takes exactly the room it needs, as the engine's does, rather than room to grow.
	TArray(const TArray& Other)
		: Data(nullptr)
		, ArrayNum(0)
		, ArrayMax(0)
	{
		// Reserving first sends AppendItems down its branch for spare room. Without it, copying 10
		// elements would allocate 19 slots.
		Reserve(Other.ArrayNum);
		AppendItems(Other.Data, Other.ArrayNum);
	}

	TArray(TArray&& Other)
		: Data(Other.Data)
		, ArrayNum(Other.ArrayNum)
		, ArrayMax(Other.ArrayMax)
	{
		// The source must forget the block, or both destructors would free it. It is left as a
		// usable empty array.
		Other.Data = nullptr;
		Other.ArrayNum = 0;
		Other.ArrayMax = 0;
	}

	~TArray()
	{
		// Only the first ArrayNum slots hold constructed objects; the slack behind them is raw
		// memory and must not be destroyed.
		DestructItems(Data, ArrayNum);
		Free(Data);
	}

	TArray& operator=(const TArray& Other)
	{
		// Without this test, Reset would destroy the very elements about to be copied.
		if (this != &Other)
		{
			// The present block is reused when it is big enough, so the capacity after assignment
			// can exceed the source's. Otherwise it becomes exactly Other.ArrayNum, and
			// AppendItems needs no growth.
			Reset(Other.ArrayNum);
			AppendItems(Other.Data, Other.ArrayNum);
		}
		return *this;
	}

	TArray& operator=(TArray&& Other)
	{
		if (this != &Other)
		{
			// The old elements and block go first, since the next lines overwrite the only pointer
			// to them.
			DestructItems(Data, ArrayNum);
			Free(Data);
			Data = Other.Data;
			ArrayNum = Other.ArrayNum;
			ArrayMax = Other.ArrayMax;
			Other.Data = nullptr;
			Other.ArrayNum = 0;
			Other.ArrayMax = 0;
		}
		return *this;
	}

	TArray& operator=(std::initializer_list<ElementType> InitList)
	{
		Reset((int32)InitList.size());
		AppendItems(InitList.begin(), (int32)InitList.size());
		return *this;
	}

	// Size and storage

	FORCEINLINE int32 Num() const { return ArrayNum; }
	FORCEINLINE int32 Max() const { return ArrayMax; }
	FORCEINLINE int32 GetSlack() const { return ArrayMax - ArrayNum; }
	FORCEINLINE ElementType* GetData() { return Data; }
	FORCEINLINE const ElementType* GetData() const { return Data; }
	FORCEINLINE uint32 GetTypeSize() const { return sizeof(ElementType); }
	// Counts the whole capacity, slack included, but not memory that the elements themselves own.
	FORCEINLINE SIZE_T GetAllocatedSize() const { return (SIZE_T)ArrayMax * sizeof(ElementType); }
	FORCEINLINE bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < ArrayNum; }

	// Indexing is range-checked in every build but Shipping, as the engine's is.
	FORCEINLINE ElementType& operator[](int32 Index)
	{
		check(IsValidIndex(Index));
		return Data[Index];
	}
	FORCEINLINE const ElementType& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return Data[Index];
	}

	// Counts back from the end: with 5 elements, Last(1) is index 3. On an empty array the index
	// comes to -1 and the check fails.
	FORCEINLINE ElementType& Last(int32 IndexFromTheEnd = 0)
	{
		check(IsValidIndex(ArrayNum - IndexFromTheEnd - 1));
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}
	FORCEINLINE const ElementType& Last(int32 IndexFromTheEnd = 0) const
	{
		check(IsValidIndex(ArrayNum - IndexFromTheEnd - 1));
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}
	FORCEINLINE ElementType& Top() { return Last(); }
	FORCEINLINE const ElementType& Top() const { return Last(); }

	ElementType Pop(bool bAllowShrinking = true)
	{
		check(ArrayNum > 0);
		// The value is moved out before RemoveAt destroys the slot and perhaps reallocates, so the
		// result does not depend on the array's storage.
		ElementType Result = MoveTemp(Data[ArrayNum - 1]);
		RemoveAt(ArrayNum - 1, 1, bAllowShrinking);
		return Result;
	}

	void Push(const ElementType& Item) { Add(Item); }
	void Push(ElementType&& Item) { Add(MoveTemp(Item)); }

	/** Removes every element; releases the storage unless Slack asks to keep room for that many. */
	void Empty(int32 Slack = 0)
	{
		DestructItems(Data, ArrayNum);
		// Zeroed before Reallocate, which would otherwise relocate elements that were just
		// destroyed and refuse to go below the old count.
		ArrayNum = 0;
		// The capacity is set to Slack in either direction: from 100, Empty(10) leaves 10 slots
		// and Empty() frees the block.
		if (ArrayMax != Slack)
		{
			Reallocate(Slack);
		}
	}

	/** Removes every element and keeps the storage (growing it to NewSize if needed). */
	void Reset(int32 NewSize = 0)
	{
		DestructItems(Data, ArrayNum);
		ArrayNum = 0;
		if (NewSize > ArrayMax)
		{
			Reallocate(NewSize);
		}
	}

	// Sets the exact capacity asked for, without the extra room of GrowCapacity, and never lowers
	// it.
	void Reserve(int32 Number)
	{
		if (Number > ArrayMax)
		{
			Reallocate(Number);
		}
	}

	// Cuts the capacity to the element count. For an empty array that is 0, so the block is freed
	// and Data becomes null.
	void Shrink()
	{
		if (ArrayMax != ArrayNum)
		{
			Reallocate(ArrayNum);
		}
	}

	// New elements are value-initialised, so numbers start at 0 and pointers at null. A smaller
	// NewNum removes from the tail, which moves no remaining element unless the block is then
	// shrunk.
	void SetNum(int32 NewNum, bool bAllowShrinking = true)
	{
		if (NewNum > ArrayNum)
		{
			const int32 Diff = NewNum - ArrayNum;
			const int32 Index = AddUninitialized(Diff);
			for (int32 I = 0; I < Diff; ++I)
			{
				new (Data + Index + I) ElementType();
			}
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	// Zeroes only the added bytes and runs no constructor, so it suits types for which all-zero
	// memory is a valid value.
	void SetNumZeroed(int32 NewNum, bool bAllowShrinking = true)
	{
		if (NewNum > ArrayNum)
		{
			AddZeroed(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	// The added slots count as elements at once. For a type with a non-trivial constructor or
	// destructor, the caller must construct them before anything reads, relocates or destroys
	// them.
	void SetNumUninitialized(int32 NewNum, bool bAllowShrinking = true)
	{
		if (NewNum > ArrayNum)
		{
			AddUninitialized(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	// Adding

	/** Appends Count elements whose memory is left as it is; returns the index of the first. */
	int32 AddUninitialized(int32 Count = 1)
	{
		check(Count >= 0);
		const int32 OldNum = ArrayNum;
		if (Count > 0)
		{
			// Growth comes before the count is raised, because Reallocate relocates the first
			// ArrayNum slots and must touch only constructed ones.
			EnsureCapacity(ArrayNum + Count);
			ArrayNum += Count;
		}
		return OldNum;
	}

	int32 AddZeroed(int32 Count = 1)
	{
		// The memset below needs the index returned here, as the call may have replaced Data.
		const int32 Index = AddUninitialized(Count);
		if (Count > 0)
		{
			std::memset((void*)(Data + Index), 0, (SIZE_T)Count * sizeof(ElementType));
		}
		return Index;
	}

	int32 AddDefaulted(int32 Count = 1)
	{
		const int32 Index = AddUninitialized(Count);
		for (int32 I = 0; I < Count; ++I)
		{
			new (Data + Index + I) ElementType();
		}
		return Index;
	}

	template<typename... ArgsType>
	int32 Emplace(ArgsType&&... Args)
	{
		// With room to spare, the element is built straight in the first raw slot. ArrayNum rises
		// only at the return, after construction, so the value returned is the new element's
		// index.
		if (ArrayNum < ArrayMax)
		{
			new (Data + ArrayNum) ElementType(Forward<ArgsType>(Args)...);
		}
		else
		{
			// Build the new element in the new storage before the old one goes, as Args may point into it.
			const int32 NewMax = GrowCapacity(ArrayNum + 1);
			ElementType* NewData = Allocate(NewMax);
			new (NewData + ArrayNum) ElementType(Forward<ArgsType>(Args)...);
			RelocateItems(NewData, Data, ArrayNum);
			Free(Data);
			Data = NewData;
			ArrayMax = NewMax;
		}
		return ArrayNum++;
	}

	/** Constructs an element at Index from Args, moving the rest up. */
	template<typename... ArgsType>
	void EmplaceAt(int32 Index, ArgsType&&... Args)
	{
		// Args may refer to an element, so build the new one before opening the gap.
		ElementType Item(Forward<ArgsType>(Args)...);
		Insert(MoveTemp(Item), Index);
	}

	/** Replaces the contents with Number copies of Element. */
	void Init(const ElementType& Element, int32 Number)
	{
		// Element may live in this array, and Empty is about to destroy it, so the copies are made
		// from a local one.
		const ElementType Copy(Element);
		Empty(Number);
		for (int32 Index = 0; Index < Number; ++Index)
		{
			new (Data + Index) ElementType(Copy);
		}
		ArrayNum = Number > 0 ? Number : 0;
	}

	// Adding an element of the array itself is refused, as the engine refuses it.
	FORCEINLINE int32 Add(const ElementType& Item)
	{
		// Applies to Add but not to Emplace, which accepts arguments that refer to elements of
		// this array.
		CheckAddress(&Item);
		return Emplace(Item);
	}
	FORCEINLINE int32 Add(ElementType&& Item)
	{
		CheckAddress(&Item);
		return Emplace(MoveTemp(Item));
	}

	/** Adds Item unless an equal element is present; returns the index of the equal or the new element. */
	int32 AddUnique(const ElementType& Item)
	{
		// A linear search with ==, so the cost of each call grows with the array.
		const int32 Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(Item);
	}
	int32 AddUnique(ElementType&& Item)
	{
		const int32 Index = Find(Item);
		return Index != INDEX_NONE ? Index : Add(MoveTemp(Item));
	}

	/** Appends Count elements from Ptr, which must not be null even when Count is 0 (the engine checks so). */
	void Append(const ElementType* Ptr, int32 Count)
	{
		// AppendItems itself would accept null with a count of 0; this check makes the public call
		// stricter.
		check(Ptr != nullptr);
		AppendItems(Ptr, Count);
	}

	void Append(const TArray& Source)
	{
		check(this != &Source);
		AppendItems(Source.Data, Source.ArrayNum);
	}

	void Append(TArray&& Source)
	{
		check(this != &Source);
		// With no block of its own, the array takes over the source's and moves no element. An
		// empty array that does have capacity keeps its block and takes the elements one by one.
		if (ArrayNum == 0 && ArrayMax == 0)
		{
			*this = MoveTemp(Source);
			return;
		}
		// Reserves the exact total, where the copying overload grows geometrically.
		Reserve(ArrayNum + Source.ArrayNum);
		for (int32 I = 0; I < Source.ArrayNum; ++I)
		{
			new (Data + ArrayNum + I) ElementType(MoveTemp(Source.Data[I]));
		}
		ArrayNum += Source.ArrayNum;
		// Destroys the moved-from elements and frees the source's block, leaving it empty as the
		// takeover above does.
		Source.Empty();
	}

	void Append(std::initializer_list<ElementType> InitList) { AppendItems(InitList.begin(), (int32)InitList.size()); }

	TArray& operator+=(const TArray& Other)
	{
		Append(Other);
		return *this;
	}
	TArray& operator+=(TArray&& Other)
	{
		Append(MoveTemp(Other));
		return *this;
	}
	TArray& operator+=(std::initializer_list<ElementType> InitList)
	{
		Append(InitList);
		return *this;
	}

	int32 Insert(const ElementType& Item, int32 Index)
	{
		CheckAddress(&Item);
		// The local copy lets the rvalue overload do the insertion; being outside the block, it
		// also passes that overload's address check.
		ElementType Copy(Item);
		return Insert(MoveTemp(Copy), Index);
	}

	int32 Insert(ElementType&& Item, int32 Index)
	{
		// Opening the gap shifts or reallocates the elements, so a reference into the block would
		// no longer name the same value when it is read below.
		CheckAddress(&Item);
		// Index may equal ArrayNum, which makes the insertion an append.
		check(Index >= 0 && Index <= ArrayNum);
		InsertUninitialized(Index, 1);
		new (Data + Index) ElementType(MoveTemp(Item));
		return Index;
	}

	int32 Insert(const TArray& Items, int32 Index)
	{
		check(this != &Items);
		check(Index >= 0 && Index <= ArrayNum);
		InsertUninitialized(Index, Items.ArrayNum);
		CopyConstructItems(Data + Index, Items.Data, Items.ArrayNum);
		return Index;
	}

	int32 Insert(const ElementType* Ptr, int32 Count, int32 Index)
	{
		check(Ptr != nullptr);
		check(Index >= 0 && Index <= ArrayNum && Count >= 0);
		if (Count <= 0)
		{
			return Index;
		}
		// A source inside this array would be moved by opening the gap, so it is copied out first.
		// The nested call then gets a pointer into separate storage and does not take this branch
		// again.
		if (Ptr >= Data && Ptr < Data + ArrayNum)
		{
			TArray Copy;
			Copy.AppendItems(Ptr, Count);
			return Insert(Copy.Data, Count, Index);
		}
		InsertUninitialized(Index, Count);
		CopyConstructItems(Data + Index, Ptr, Count);
		return Index;
	}

	int32 Insert(std::initializer_list<ElementType> InitList, int32 Index)
	{
		check(Index >= 0 && Index <= ArrayNum);
		InsertUninitialized(Index, (int32)InitList.size());
		CopyConstructItems(Data + Index, InitList.begin(), (int32)InitList.size());
		return Index;
	}

	/** Opens a gap of Count unconstructed elements at Index, moving the rest up. */
	void InsertUninitialized(int32 Index, int32 Count = 1)
	{
		check(Index >= 0 && Index <= ArrayNum && Count >= 0);
		if (Count <= 0)
		{
			return;
		}
		EnsureCapacity(ArrayNum + Count);
		// With 5 elements, Index 2 and Count 3, elements 2 to 4 move to 5 to 7 and slots 2 to 4
		// become raw. ArrayNum is raised to 8 at once, so the caller must fill the gap before any
		// other operation on the array.
		MoveItemsUp(Data + Index + Count, Data + Index, ArrayNum - Index);
		ArrayNum += Count;
	}

	void InsertZeroed(int32 Index, int32 Count = 1)
	{
		InsertUninitialized(Index, Count);
		std::memset((void*)(Data + Index), 0, (SIZE_T)Count * sizeof(ElementType));
	}

	void InsertDefaulted(int32 Index, int32 Count = 1)
	{
		InsertUninitialized(Index, Count);
		for (int32 I = 0; I < Count; ++I)
		{
			new (Data + Index + I) ElementType();
		}
	}

	// Removing

	void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
	{
		check(Index >= 0 && Count >= 0 && Index + Count <= ArrayNum);
		if (Count <= 0)
		{
			return;
		}
		// The removed elements are destroyed first, because MoveItemsDown constructs into their
		// slots. Removing 2 at index 1 from 6 elements destroys 1 and 2, then moves 3 to 5 down to
		// 1 to 3.
		DestructItems(Data + Index, Count);
		MoveItemsDown(Data + Index, Data + Index + Count, ArrayNum - Index - Count);
		ArrayNum -= Count;
		if (bAllowShrinking)
		{
			ShrinkIfSparse();
		}
	}

	/** Removes by moving the last elements into the gap: fast, but changes the order. */
	void RemoveAtSwap(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
	{
		check(Index >= 0 && Count >= 0 && Index + Count <= ArrayNum);
		if (Count <= 0)
		{
			return;
		}
		DestructItems(Data + Index, Count);
		const int32 NumAfter = ArrayNum - Index - Count;
		// Moves no more than the gap holds or the tail has. From 10 elements, removing 3 at index
		// 2 moves 7 to 9 into 2 to 4; removing 3 at index 6 moves just 9 into 6. Source and gap
		// never overlap, as RelocateItems requires.
		const int32 NumToMove = NumAfter < Count ? NumAfter : Count;
		if (NumToMove > 0)
		{
			RelocateItems(Data + Index, Data + ArrayNum - NumToMove, NumToMove);
		}
		ArrayNum -= Count;
		if (bAllowShrinking)
		{
			ShrinkIfSparse();
		}
	}

	/** Removes every element equal to Item; returns how many went. */
	int32 Remove(const ElementType& Item)
	{
		// RemoveAll overwrites slots as it goes, so an Item inside the array could change value
		// halfway through the comparisons.
		CheckAddress(&Item);
		return RemoveAll([&Item](const ElementType& Element) { return Element == Item; });
	}

	/** Removes the first element equal to Item; returns 1 or 0. */
	int32 RemoveSingle(const ElementType& Item)
	{
		const int32 Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		// Item is not read after Find, so it may refer to an element of this array.
		RemoveAt(Index);
		return 1;
	}

	int32 RemoveSwap(const ElementType& Item)
	{
		CheckAddress(&Item);
		// The loop compares with this copy, which stays the same while elements are moved about.
		const ElementType Copy(Item);
		int32 Removed = 0;
		for (int32 Index = 0; Index < ArrayNum;)
		{
			if (Data[Index] == Copy)
			{
				// Index stays put, since the slot now holds a former last element that has not
				// been tested. Removing 5 from [5, 1, 5, 5] hits slot 0 three times and leaves
				// [1]. The capacity is kept throughout.
				RemoveAtSwap(Index, 1, false);
				++Removed;
			}
			else
			{
				++Index;
			}
		}
		return Removed;
	}

	int32 RemoveSingleSwap(const ElementType& Item, bool bAllowShrinking = true)
	{
		const int32 Index = Find(Item);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		RemoveAtSwap(Index, 1, bAllowShrinking);
		return 1;
	}

	/** Removes every element for which Predicate holds, keeping the order of the rest; returns how many went. */
	template<typename PredicateType>
	int32 RemoveAll(const PredicateType& Predicate)
	{
		// Write is where the next kept element goes and never passes Read. Removing the even
		// values from [1, 2, 3, 4] moves 3 into slot 1 and ends with Write at 2.
		int32 Write = 0;
		for (int32 Read = 0; Read < ArrayNum; ++Read)
		{
			if (!Predicate(Data[Read]))
			{
				// Until the first removal the two are equal, and an element must not be moved onto
				// itself.
				if (Write != Read)
				{
					Data[Write] = MoveTemp(Data[Read]);
				}
				++Write;
			}
		}
		const int32 Removed = ArrayNum - Write;
		// The slots from Write on hold moved-from or rejected objects that still need their
		// destructors. The capacity is left as it was.
		DestructItems(Data + Write, Removed);
		ArrayNum = Write;
		return Removed;
	}

	template<typename PredicateType>
	void RemoveAllSwap(const PredicateType& Predicate, bool bAllowShrinking = true)
	{
		for (int32 Index = 0; Index < ArrayNum;)
		{
			if (Predicate(Data[Index]))
			{
				// Shrinking is held back until the loop ends, so at most one reallocation happens
				// however many elements go. Index is not advanced, as the element moved in has yet
				// to be tested.
				RemoveAtSwap(Index, 1, false);
			}
			else
			{
				++Index;
			}
		}
		if (bAllowShrinking)
		{
			ShrinkIfSparse();
		}
	}

	// Searching

	int32 Find(const ElementType& Item) const
	{
		for (int32 Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// Index is written in both cases and becomes INDEX_NONE when nothing matches.
	bool Find(const ElementType& Item, int32& Index) const
	{
		Index = Find(Item);
		return Index != INDEX_NONE;
	}

	int32 FindLast(const ElementType& Item) const
	{
		for (int32 Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (Data[Index] == Item)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool FindLast(const ElementType& Item, int32& Index) const
	{
		Index = FindLast(Item);
		return Index != INDEX_NONE;
	}

	// Key may be of another type, provided ElementType == KeyType compiles, so no element need be
	// built just to search.
	template<typename KeyType>
	int32 IndexOfByKey(const KeyType& Key) const
	{
		for (int32 Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Key)
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template<typename PredicateType>
	int32 IndexOfByPredicate(PredicateType Pred) const
	{
		for (int32 Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template<typename PredicateType>
	int32 FindLastByPredicate(PredicateType Pred) const
	{
		for (int32 Index = ArrayNum - 1; Index >= 0; --Index)
		{
			if (Pred(Data[Index]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	// The pointer leads into the block and lasts only until elements are moved or removed; null
	// means no match.
	template<typename KeyType>
	ElementType* FindByKey(const KeyType& Key)
	{
		const int32 Index = IndexOfByKey(Key);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}
	template<typename KeyType>
	const ElementType* FindByKey(const KeyType& Key) const
	{
		const int32 Index = IndexOfByKey(Key);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}

	template<typename PredicateType>
	ElementType* FindByPredicate(PredicateType Pred)
	{
		const int32 Index = IndexOfByPredicate(Pred);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}
	template<typename PredicateType>
	const ElementType* FindByPredicate(PredicateType Pred) const
	{
		const int32 Index = IndexOfByPredicate(Pred);
		return Index != INDEX_NONE ? Data + Index : nullptr;
	}

	template<typename PredicateType>
	TArray FilterByPredicate(PredicateType Pred) const
	{
		TArray Result;
		for (int32 Index = 0; Index < ArrayNum; ++Index)
		{
			if (Pred(Data[Index]))
			{
				Result.Add(Data[Index]);
			}
		}
		return Result;
	}

	template<typename ComparisonType>
	bool Contains(const ComparisonType& Item) const
	{
		for (int32 Index = 0; Index < ArrayNum; ++Index)
		{
			if (Data[Index] == Item)
			{
				return true;
			}
		}
		return false;
	}

	template<typename PredicateType>
	bool ContainsByPredicate(PredicateType Pred) const
	{
		return IndexOfByPredicate(Pred) != INDEX_NONE;
	}

	// Ordering

	void Sort()
	{
		// Elements are compared directly with <, so an array of pointers is ordered by address.
		// Equal elements may change their relative order; StableSort keeps it.
		std::sort(Data, Data + ArrayNum, [](const ElementType& A, const ElementType& B) { return A < B; });
	}
	template<typename PredicateType>
	void Sort(const PredicateType& Predicate)
	{
		// Predicate must be a strict ordering that is false for equal elements, as std::sort
		// requires.
		std::sort(Data, Data + ArrayNum,
			[&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A, B); });
	}
	void StableSort()
	{
		std::stable_sort(Data, Data + ArrayNum, [](const ElementType& A, const ElementType& B) { return A < B; });
	}
	template<typename PredicateType>
	void StableSort(const PredicateType& Predicate)
	{
		std::stable_sort(Data, Data + ArrayNum,
			[&Predicate](const ElementType& A, const ElementType& B) { return Predicate(A, B); });
	}

	// The body calls the global Swap with a leading ::, as this member's name would otherwise hide
	// it.
	void Swap(int32 A, int32 B)
	{
		check(IsValidIndex(A) && IsValidIndex(B));
		if (A != B)
		{
			::Swap(Data[A], Data[B]);
		}
	}
	void SwapMemory(int32 A, int32 B) { Swap(A, B); }

	// Comparison

	bool operator==(const TArray& Other) const
	{
		// Sizes are compared first, which also keeps the loop within Other's elements. Capacity
		// plays no part in equality.
		if (ArrayNum != Other.ArrayNum)
		{
			return false;
		}
		for (int32 Index = 0; Index < ArrayNum; ++Index)
		{
			if (!(Data[Index] == Other.Data[Index]))
			{
				return false;
			}
		}
		return true;
	}
	bool operator!=(const TArray& Other) const { return !(*this == Other); }

	// Iteration

	FORCEINLINE ElementType* begin() { return Data; }
	FORCEINLINE const ElementType* begin() const { return Data; }
	FORCEINLINE ElementType* end() { return Data + ArrayNum; }
	FORCEINLINE const ElementType* end() const { return Data + ArrayNum; }

	/** Index-based iterator with RemoveCurrent, as the engine offers. */
	template<bool bConst>
	class TIndexedIterator
	{
	public:
		// One template serves both kinds of iterator: bConst makes the container and the items
		// const together.
		typedef typename std::conditional<bConst, const TArray, TArray>::type ContainerType;
		typedef typename std::conditional<bConst, const ElementType, ElementType>::type ItemType;

		explicit TIndexedIterator(ContainerType& InContainer, int32 StartIndex = 0)
			: Container(InContainer)
			, Index(StartIndex)
		{
		}
		TIndexedIterator& operator++()
		{
			++Index;
			return *this;
		}
		TIndexedIterator& operator--()
		{
			--Index;
			return *this;
		}
		ItemType& operator*() const { return Container[Index]; }
		ItemType* operator->() const { return &Container[Index]; }
		// False past either end, which stops a forward loop at ArrayNum and a backward one at -1.
		explicit operator bool() const { return Container.IsValidIndex(Index); }
		int32 GetIndex() const { return Index; }
		void Reset() { Index = 0; }
		void RemoveCurrent()
		{
			// RemoveAt may reallocate, but the iterator keeps only the container and an index, so
			// it can go on.
			Container.RemoveAt(Index);
			// Stepping back lets the loop's ++ land on the element that slid into this slot. After
			// removing index 0 it stands at -1, so it must be advanced before it is tested or
			// dereferenced.
			--Index;
		}

	private:
		ContainerType& Container;
		int32 Index;
	};
	typedef TIndexedIterator<false> TIterator;
	typedef TIndexedIterator<true> TConstIterator;

	TIterator CreateIterator() { return TIterator(*this); }
	TConstIterator CreateConstIterator() const { return TConstIterator(*this); }

private:
	/** Appends Count copies from Items, which may point into this array. */
	void AppendItems(const ElementType* Items, int32 Count)
	{
		// Also covers an empty source array, whose Data may be null.
		if (Count <= 0)
		{
			return;
		}
		// The copies go behind the last live element, so they do not overlap Items even when those
		// are in this array.
		if (ArrayNum + Count <= ArrayMax)
		{
			CopyConstructItems(Data + ArrayNum, Items, Count);
		}
		else
		{
			// Copy into the new storage before freeing the old, as Items may point into it.
			const int32 NewMax = GrowCapacity(ArrayNum + Count);
			ElementType* NewData = Allocate(NewMax);
			CopyConstructItems(NewData + ArrayNum, Items, Count);
			// Has to follow the copy above: relocation destroys the old elements, which Items may
			// be.
			RelocateItems(NewData, Data, ArrayNum);
			Free(Data);
			Data = NewData;
			ArrayMax = NewMax;
		}
		ArrayNum += Count;
	}

	// Tests the whole capacity, slack included. With no block, Data is null and ArrayMax 0, so
	// every address passes.
	FORCEINLINE void CheckAddress(const ElementType* Addr) const { check(Addr < Data || Addr >= Data + ArrayMax); }

	// Selects memcpy and memmove over constructor calls. It is tested with a plain if, so both
	// branches must compile for every element type used.
	static constexpr bool bTrivial = std::is_trivially_copyable<ElementType>::value;

	// Returns raw memory with nothing constructed in it, or null for a count of 0. A failed
	// allocation throws from operator new rather than returning null.
	static ElementType* Allocate(int32 Count)
	{
		return Count > 0 ? static_cast<ElementType*>(::operator new((SIZE_T)Count * sizeof(ElementType))) : nullptr;
	}
	static void Free(ElementType* Ptr)
	{
		if (Ptr)
		{
			::operator delete(static_cast<void*>(Ptr));
		}
	}

	static void DestructItems(ElementType* Items, int32 Count)
	{
		if (!std::is_trivially_destructible<ElementType>::value)
		{
			for (int32 I = 0; I < Count; ++I)
			{
				Items[I].~ElementType();
			}
		}
	}

	static void CopyConstructItems(ElementType* Dest, const ElementType* Src, int32 Count)
	{
		if (bTrivial)
		{
			// Keeps memcpy from being called with the null pointers that an array without storage
			// has.
			if (Count > 0)
			{
				std::memcpy((void*)Dest, (const void*)Src, (SIZE_T)Count * sizeof(ElementType));
			}
		}
		else
		{
			for (int32 I = 0; I < Count; ++I)
			{
				new (Dest + I) ElementType(Src[I]);
			}
		}
	}

	/** Moves Count live items from Src to the unconstructed, non-overlapping Dest; Src ends unconstructed. */
	static void RelocateItems(ElementType* Dest, ElementType* Src, int32 Count)
	{
		if (bTrivial)
		{
			if (Count > 0)
			{
				// The source needs no destructor calls, since a trivially copyable type has a
				// trivial destructor.
				std::memcpy((void*)Dest, (const void*)Src, (SIZE_T)Count * sizeof(ElementType));
			}
		}
		else
		{
			for (int32 I = 0; I < Count; ++I)
			{
				new (Dest + I) ElementType(MoveTemp(Src[I]));
				Src[I].~ElementType();
			}
		}
	}

	/** Relocates Count items to a higher, possibly overlapping address (Dest > Src). */
	static void MoveItemsUp(ElementType* Dest, ElementType* Src, int32 Count)
	{
		if (bTrivial)
		{
			if (Count > 0)
			{
				std::memmove((void*)Dest, (const void*)Src, (SIZE_T)Count * sizeof(ElementType));
			}
		}
		else
		{
			// Runs from the last item down, so an overlapping target slot has already been
			// vacated. Going upwards would construct over items not yet moved.
			for (int32 I = Count - 1; I >= 0; --I)
			{
				new (Dest + I) ElementType(MoveTemp(Src[I]));
				Src[I].~ElementType();
			}
		}
	}

	/** Relocates Count items to a lower, possibly overlapping address (Dest < Src). */
	static void MoveItemsDown(ElementType* Dest, ElementType* Src, int32 Count)
	{
		if (bTrivial)
		{
			if (Count > 0)
			{
				std::memmove((void*)Dest, (const void*)Src, (SIZE_T)Count * sizeof(ElementType));
			}
		}
		else
		{
			// Runs upwards for the mirrored reason: each target slot lies below the items still to
			// be moved.
			for (int32 I = 0; I < Count; ++I)
			{
				new (Dest + I) ElementType(MoveTemp(Src[I]));
				Src[I].~ElementType();
			}
		}
	}

	static int32 GrowCapacity(int32 Needed)
	{
		// Geometric growth keeps appending amortised O(1).
		const int64 Grown = (int64)Needed + (int64)Needed / 2 + 4;
		return Grown > MAX_int32 ? MAX_int32 : (int32)Grown;
	}

	void EnsureCapacity(int32 Needed)
	{
		if (Needed > ArrayMax)
		{
			Reallocate(GrowCapacity(Needed));
		}
	}

	void Reallocate(int32 NewMax)
	{
		// A request below the element count is raised to it, so no live element is lost.
		if (NewMax < ArrayNum)
		{
			NewMax = ArrayNum;
		}
		ElementType* NewData = Allocate(NewMax);
		// The elements move while both blocks exist, and only then is the old one freed. An
		// exception from Allocate above leaves the array unchanged.
		RelocateItems(NewData, Data, ArrayNum);
		Free(Data);
		Data = NewData;
		ArrayMax = NewMax;
	}

	// An emptied array gives up its block whatever its size. Otherwise, with 100 slots, dropping
	// to 24 elements falls below 100 / 4 and reallocates to 24 + 12 + 4 = 40, which leaves room to
	// grow again; blocks of 64 slots or fewer are kept.
	void ShrinkIfSparse()
	{
		// Give memory back only when most of it is unused, so shrinking stays amortised.
		if (ArrayNum == 0 && ArrayMax > 0)
		{
			Reallocate(0);
		}
		else if (ArrayMax > 64 && ArrayNum < ArrayMax / 4)
		{
			Reallocate(GrowCapacity(ArrayNum));
		}
	}

	// Owned by this array alone, and null exactly when ArrayMax is 0.
	ElementType* Data;
	// Slots below this count are treated as constructed, and those from here to ArrayMax as raw;
	// it never exceeds ArrayMax.
	int32 ArrayNum;
	int32 ArrayMax;
};

// Folds the element hashes together in index order, starting from 0, so an empty array hashes to
// 0. The capacity is left out, as it is in ==, and each element type needs its own GetTypeHash.
template<typename T>
uint32 GetTypeHash(const TArray<T>& Array)
{
	uint32 Hash = 0;
	for (const T& Item : Array)
	{
		Hash = HashCombine(Hash, GetTypeHash(Item));
	}
	return Hash;
}

// Lets new (Array) T(...) append: this supplies a slot at the end and the new expression then runs
// the constructor in it. The slot is already counted while the constructor runs.
template<typename T>
FORCEINLINE void* operator new(SIZE_T Size, TArray<T>& Array)
{
	// Refuses a derived type larger than T, which would not fit in one slot.
	check(Size == sizeof(T));
	const int32 Index = Array.AddUninitialized(1);
	return &Array[Index];
}
