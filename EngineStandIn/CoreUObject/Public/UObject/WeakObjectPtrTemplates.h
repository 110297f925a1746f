// TWeakObjectPtr: a typed FWeakObjectPtr (the engine declares it in its core module).
#pragma once

#include "UObject/WeakObjectPtr.h"
#include <type_traits>

// Adds a static type to an untyped weak reference: pointers go in as UObject and come back out
// cast to T. Conversions compile only where U* converts to T*, so a derived reference can become a
// base one but not the reverse. Nothing here keeps the object alive.
template<class T>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() {}
	TWeakObjectPtr(std::nullptr_t) {}
	template<class U, typename = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
	TWeakObjectPtr(U* Object)
		: Weak(static_cast<const UObject*>(static_cast<const T*>(Object)))
	{
	}
	template<class U, typename = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other)
		: Weak(Other.Weak)
	{
	}

	template<class U, typename = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
	TWeakObjectPtr& operator=(U* Object)
	{
		Weak = static_cast<const UObject*>(static_cast<const T*>(Object));
		return *this;
	}
	TWeakObjectPtr& operator=(std::nullptr_t)
	{
		Weak.Reset();
		return *this;
	}

	void Reset() { Weak.Reset(); }
	// The static cast relies on the typed constructors and assignments having admitted only T
	// objects.
	T* Get(bool bEvenIfPendingKill = false) const { return static_cast<T*>(Weak.Get(bEvenIfPendingKill)); }
	bool IsValid(bool bEvenIfPendingKill, bool bThreadsafeTest = false) const
	{
		return Weak.IsValid(bEvenIfPendingKill, bThreadsafeTest);
	}
	bool IsValid() const { return Weak.IsValid(); }
	/** Unlike FWeakObjectPtr's, this one by default does not count an object that is only pending kill. */
	bool IsStale(bool bIncludingIfPendingKill = false, bool bThreadsafeTest = false) const
	{
		return Weak.IsStale(bIncludingIfPendingKill, bThreadsafeTest);
	}
	T* operator->() const { return Get(); }
	// Get can return null, so test the reference before using this.
	T& operator*() const { return *Get(); }
	explicit operator bool() const { return IsValid(); }

	// Compares the stored index and serial number, so references to one object stay equal after it
	// is marked pending kill.
	bool operator==(const TWeakObjectPtr& Other) const { return Weak == Other.Weak; }
	bool operator!=(const TWeakObjectPtr& Other) const { return Weak != Other.Weak; }

private:
	// The converting constructor reads Weak of another instantiation, which is private to it.
	template<class U>
	friend class TWeakObjectPtr;

	FWeakObjectPtr Weak;
};
