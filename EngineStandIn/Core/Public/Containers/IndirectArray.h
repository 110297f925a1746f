// TIndirectArray: an array of owned, individually allocated elements, so their addresses stay put.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"

// Keeps heap-allocated elements through an array of pointers, so growing or shifting the array
// moves only pointers, and a reference to an element stays good until that element is removed. Add
// takes over a pointer, and RemoveAt, Empty and the destructor delete it, so an item must come
// from plain new and be added once. Indexing and iteration go through the pointers and hand out
// elements.
template<typename T>
class TIndirectArray
{
public:
	TIndirectArray() {}
	// A copy would hold the same raw pointers, and both destructors would delete them.
	TIndirectArray(const TIndirectArray&) = delete;
	TIndirectArray& operator=(const TIndirectArray&) = delete;
	~TIndirectArray() { Empty(); }

	int32 Num() const { return Pointers.Num(); }
	bool IsValidIndex(int32 Index) const { return Pointers.IsValidIndex(Index); }
	T& operator[](int32 Index) { return *Pointers[Index]; }
	const T& operator[](int32 Index) const { return *Pointers[Index]; }

	/** Takes ownership of Item. */
	int32 Add(T* Item) { return Pointers.Add(Item); }
	void RemoveAt(int32 Index)
	{
		delete Pointers[Index];
		Pointers.RemoveAt(Index);
	}
	void Empty()
	{
		for (T* Item : Pointers)
		{
			delete Item;
		}
		Pointers.Empty();
	}

	template<typename ElementType, typename PointerType>
	class TRangeIterator
	{
	public:
		explicit TRangeIterator(PointerType* InAt)
			: At(InAt)
		{
		}
		// The first * reads the stored pointer, the second the element, so a null entry must not
		// be visited.
		ElementType& operator*() const { return **At; }
		TRangeIterator& operator++()
		{
			++At;
			return *this;
		}
		bool operator!=(const TRangeIterator& Other) const { return At != Other.At; }

	private:
		PointerType* At;
	};

	TRangeIterator<T, T*> begin() { return TRangeIterator<T, T*>(Pointers.GetData()); }
	TRangeIterator<T, T*> end() { return TRangeIterator<T, T*>(Pointers.GetData() + Pointers.Num()); }
	TRangeIterator<const T, T* const> begin() const { return TRangeIterator<const T, T* const>(Pointers.GetData()); }
	TRangeIterator<const T, T* const> end() const
	{
		return TRangeIterator<const T, T* const>(Pointers.GetData() + Pointers.Num());
	}

private:
	TArray<T*> Pointers;
};
