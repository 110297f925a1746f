// Move, forward and swap helpers with the engine's spellings.
#pragma once

#include "CoreTypes.h"

#include <type_traits>
#include <utility>

// Supplies the casts that choose between moving and copying, plus a swap, an array count and a
// non-copyable base. The casts move nothing themselves; the constructor or assignment receiving
// the result does. MoveTemp refuses const objects at compile time, because they would silently be
// copied.
template<typename T>
FORCEINLINE typename std::remove_reference<T>::type&& MoveTemp(T&& Obj)
{
	static_assert(!std::is_const<typename std::remove_reference<T>::type>::value, "MoveTemp called on a const object");
	return static_cast<typename std::remove_reference<T>::type&&>(Obj);
}

// Accepts const objects too, for generic code: the result is then a const rvalue, which normally
// binds to a copy.
template<typename T>
FORCEINLINE typename std::remove_reference<T>::type&& MoveTempIfPossible(T&& Obj)
{
	return static_cast<typename std::remove_reference<T>::type&&>(Obj);
}

template<typename T>
FORCEINLINE T CopyTemp(const T& Val)
{
	return Val;
}

template<typename T>
FORCEINLINE T&& Forward(typename std::remove_reference<T>::type& Obj)
{
	return static_cast<T&&>(Obj);
}

template<typename T>
FORCEINLINE T&& Forward(typename std::remove_reference<T>::type&& Obj)
{
	return static_cast<T&&>(Obj);
}

template<typename T>
inline void Swap(T& A, T& B)
{
	T Temp = MoveTemp(A);
	A = MoveTemp(B);
	B = MoveTemp(Temp);
}

// N is deduced from a reference to the array, so passing a pointer fails to compile instead of
// giving a wrong count.
template<typename T, SIZE_T N>
constexpr SIZE_T UE_ARRAY_COUNT_Helper(T (&)[N])
{
	return N;
}
#define UE_ARRAY_COUNT(Array) UE_ARRAY_COUNT_Helper(Array)
#define ARRAY_COUNT(Array) UE_ARRAY_COUNT_Helper(Array)

/** Base for classes that must not be copied. */
class FNoncopyable
{
protected:
	FNoncopyable() {}
	~FNoncopyable() {}

private:
	FNoncopyable(const FNoncopyable&);
	FNoncopyable& operator=(const FNoncopyable&);
};
