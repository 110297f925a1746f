// TUniquePtr: single owner of a heap object.
#pragma once

#include "CoreTypes.h"
#include "Templates/UnrealTemplate.h"

#include <cstddef>
#include <type_traits>

// Gives a heap object one owner, which deletes it through a deleter when the owner is destroyed,
// reset or assigned over. Ownership travels by move, which leaves the source null, or by Release,
// which hands the raw pointer back to the caller. A separate specialisation handles arrays, so
// that memory from new[] meets delete[]. MakeUnique allocates and wraps in one step.
template<typename T>
struct TDefaultDelete
{
	TDefaultDelete() = default;
	// Lets a deleter for a derived type become one for its base, as the converting move of
	// TUniquePtr needs. Deleting through T* then requires T to have a virtual destructor if U is
	// another class.
	template<typename U, typename = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
	TDefaultDelete(const TDefaultDelete<U>&)
	{
	}
	void operator()(T* Ptr) const { delete Ptr; }
};

template<typename T>
struct TDefaultDelete<T[]>
{
	void operator()(T* Ptr) const { delete[] Ptr; }
};

// The deleter is a private base rather than a field, so an empty one need not add to the size of
// the pointer.
template<typename T, typename Deleter = TDefaultDelete<T>>
class TUniquePtr : private Deleter
{
	// The converting moves read and clear Ptr of another instantiation, which is a different class
	// and would otherwise keep it private.
	template<typename OtherT, typename OtherDeleter>
	friend class TUniquePtr;

public:
	typedef T ElementType;

	TUniquePtr()
		: Ptr(nullptr)
	{
	}
	TUniquePtr(std::nullptr_t)
		: Ptr(nullptr)
	{
	}
	explicit TUniquePtr(T* InPtr)
		: Ptr(InPtr)
	{
	}
	TUniquePtr(TUniquePtr&& Other)
		: Deleter(MoveTemp(Other.GetDeleter()))
		, Ptr(Other.Ptr)
	{
		// Without this, both destructors would delete the same object.
		Other.Ptr = nullptr;
	}
	template<typename OtherT, typename OtherDeleter,
		typename = typename std::enable_if<std::is_convertible<OtherT*, T*>::value>::type>
	TUniquePtr(TUniquePtr<OtherT, OtherDeleter>&& Other)
		: Deleter(MoveTemp(Other.GetDeleter()))
		, Ptr(Other.Ptr)
	{
		Other.Ptr = nullptr;
	}
	TUniquePtr(const TUniquePtr&) = delete;
	TUniquePtr& operator=(const TUniquePtr&) = delete;

	TUniquePtr& operator=(TUniquePtr&& Other)
	{
		// Moving onto itself must change nothing; otherwise the pointer would be nulled and its
		// object deleted.
		if (this != &Other)
		{
			T* Old = Ptr;
			Ptr = Other.Ptr;
			Other.Ptr = nullptr;
			GetDeleter() = MoveTemp(Other.GetDeleter());
			if (Old)
			{
				GetDeleter()(Old);
			}
		}
		return *this;
	}
	template<typename OtherT, typename OtherDeleter>
	TUniquePtr& operator=(TUniquePtr<OtherT, OtherDeleter>&& Other)
	{
		// No self-test is needed, because assignment from the same type picks the non-template
		// operator above.
		T* Old = Ptr;
		Ptr = Other.Ptr;
		Other.Ptr = nullptr;
		GetDeleter() = MoveTemp(Other.GetDeleter());
		if (Old)
		{
			GetDeleter()(Old);
		}
		return *this;
	}
	TUniquePtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	~TUniquePtr()
	{
		if (Ptr)
		{
			GetDeleter()(Ptr);
		}
	}

	FORCEINLINE bool IsValid() const { return Ptr != nullptr; }
	FORCEINLINE explicit operator bool() const { return Ptr != nullptr; }
	FORCEINLINE bool operator!() const { return Ptr == nullptr; }
	FORCEINLINE T* operator->() const { return Ptr; }
	FORCEINLINE T& operator*() const { return *Ptr; }
	FORCEINLINE T* Get() const { return Ptr; }

	// Gives up ownership without deleting; the caller must now free the object.
	T* Release()
	{
		T* Result = Ptr;
		Ptr = nullptr;
		return Result;
	}

	void Reset(T* InPtr = nullptr)
	{
		// The new pointer is stored before the old object dies, so a destructor that reaches back
		// to this owner sees the new value. InPtr must not be the pointer already held, as that
		// object would be deleted and kept.
		T* Old = Ptr;
		Ptr = InPtr;
		if (Old)
		{
			GetDeleter()(Old);
		}
	}

	Deleter& GetDeleter() { return static_cast<Deleter&>(*this); }
	const Deleter& GetDeleter() const { return static_cast<const Deleter&>(*this); }

private:
	T* Ptr;
};

// Array form: it offers indexing instead of -> and *, and has no converting moves, since a derived
// array cannot be indexed or deleted through a base pointer.
template<typename T, typename Deleter>
class TUniquePtr<T[], Deleter> : private Deleter
{
public:
	TUniquePtr()
		: Ptr(nullptr)
	{
	}
	explicit TUniquePtr(T* InPtr)
		: Ptr(InPtr)
	{
	}
	TUniquePtr(TUniquePtr&& Other)
		: Ptr(Other.Ptr)
	{
		Other.Ptr = nullptr;
	}
	TUniquePtr(const TUniquePtr&) = delete;
	TUniquePtr& operator=(const TUniquePtr&) = delete;
	TUniquePtr& operator=(TUniquePtr&& Other)
	{
		// On self-assignment Reset would delete the very array being kept.
		if (this != &Other)
		{
			Reset(Other.Ptr);
			Other.Ptr = nullptr;
		}
		return *this;
	}
	~TUniquePtr() { Reset(); }

	FORCEINLINE bool IsValid() const { return Ptr != nullptr; }
	FORCEINLINE explicit operator bool() const { return Ptr != nullptr; }
	// The length is not stored, so there is no bounds check; the caller must know the size.
	FORCEINLINE T& operator[](SIZE_T Index) const { return Ptr[Index]; }
	FORCEINLINE T* Get() const { return Ptr; }
	T* Release()
	{
		T* Result = Ptr;
		Ptr = nullptr;
		return Result;
	}
	void Reset(T* InPtr = nullptr)
	{
		T* Old = Ptr;
		Ptr = InPtr;
		if (Old)
		{
			static_cast<Deleter&> (*this)(Old);
		}
	}

private:
	T* Ptr;
};

template<typename T, typename D>
FORCEINLINE bool operator==(const TUniquePtr<T, D>& A, std::nullptr_t)
{
	return !A.IsValid();
}
template<typename T, typename D>
FORCEINLINE bool operator!=(const TUniquePtr<T, D>& A, std::nullptr_t)
{
	return A.IsValid();
}
template<typename T, typename D>
FORCEINLINE bool operator==(std::nullptr_t, const TUniquePtr<T, D>& A)
{
	return !A.IsValid();
}
template<typename T, typename D>
FORCEINLINE bool operator!=(std::nullptr_t, const TUniquePtr<T, D>& A)
{
	return A.IsValid();
}
template<typename T, typename U, typename D1, typename D2>
FORCEINLINE bool operator==(const TUniquePtr<T, D1>& A, const TUniquePtr<U, D2>& B)
{
	return A.Get() == B.Get();
}
template<typename T, typename U, typename D1, typename D2>
FORCEINLINE bool operator!=(const TUniquePtr<T, D1>& A, const TUniquePtr<U, D2>& B)
{
	return A.Get() != B.Get();
}

template<typename T, typename... TArgs>
FORCEINLINE typename std::enable_if<!std::is_array<T>::value, TUniquePtr<T>>::type MakeUnique(TArgs&&... Args)
{
	return TUniquePtr<T>(new T(Forward<TArgs>(Args)...));
}

template<typename T>
FORCEINLINE typename std::enable_if<std::is_array<T>::value, TUniquePtr<T>>::type MakeUnique(SIZE_T Size)
{
	typedef typename std::remove_extent<T>::type ElementType;
	// The trailing () value-initialises the elements, so an int32 array starts as zeros. A Size of
	// 0 still gives a non-null pointer.
	return TUniquePtr<T>(new ElementType[Size]());
}
