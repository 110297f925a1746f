// TWeakObjectPtr: a typed FWeakObjectPtr.
#pragma once

#include "UObject/WeakObjectPtr.h"
#include <type_traits>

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
	T* Get(bool bEvenIfPendingKill = false) const { return static_cast<T*>(Weak.Get(bEvenIfPendingKill)); }
	bool IsValid(bool bEvenIfPendingKill = false) const { return Weak.IsValid(bEvenIfPendingKill); }
	bool IsStale(bool bIncludingIfPendingKill = true) const { return Weak.IsStale(bIncludingIfPendingKill); }
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	explicit operator bool() const { return IsValid(); }

	bool operator==(const TWeakObjectPtr& Other) const { return Weak == Other.Weak; }
	bool operator!=(const TWeakObjectPtr& Other) const { return Weak != Other.Weak; }

private:
	template<class U>
	friend class TWeakObjectPtr;

	FWeakObjectPtr Weak;
};
