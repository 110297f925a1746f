// TFunction: a copyable callable that may be unset.
#pragma once

#include "CoreTypes.h"
#include "Templates/UnrealTemplate.h"

#include <cstddef>
#include <functional>
#include <type_traits>

// Wraps std::function behind a null-aware interface: setting, copying and calling go to Func, and
// an empty Func is the unset state that the bool conversion, IsSet and the nullptr comparisons
// report.
template<typename FuncType>
class TFunction;

template<typename Ret, typename... ParamTypes>
class TFunction<Ret(ParamTypes...)>
{
public:
	TFunction() {}
	TFunction(std::nullptr_t) {}
	// Excludes TFunction itself, or copying a non-const TFunction would prefer this template to
	// the copy constructor and wrap one TFunction inside another.
	template<typename FunctorType,
		typename = typename std::enable_if<!std::is_same<typename std::decay<FunctorType>::type, TFunction>::value &&
			std::is_constructible<std::function<Ret(ParamTypes...)>, FunctorType>::value>::type>
	TFunction(FunctorType&& InFunc)
		: Func(Forward<FunctorType>(InFunc))
	{
	}
	TFunction(const TFunction&) = default;
	TFunction(TFunction&& Other)
		: Func(MoveTemp(Other.Func))
	{
		// std::function leaves a moved-from object unspecified, so the source is cleared
		// explicitly.
		Other.Func = nullptr;
	}
	TFunction& operator=(const TFunction&) = default;
	TFunction& operator=(TFunction&& Other)
	{
		// Without this test a self-move would end by clearing its own callable.
		if (this != &Other)
		{
			Func = MoveTemp(Other.Func);
			Other.Func = nullptr;
		}
		return *this;
	}
	TFunction& operator=(std::nullptr_t)
	{
		Func = nullptr;
		return *this;
	}

	FORCEINLINE explicit operator bool() const { return static_cast<bool>(Func); }
	FORCEINLINE bool IsSet() const { return static_cast<bool>(Func); }
	void Reset() { Func = nullptr; }

	// Func must be set, since an empty std::function has nothing to call. By-value arguments are
	// moved on, and references stay references.
	FORCEINLINE Ret operator()(ParamTypes... Params) const { return Func(Forward<ParamTypes>(Params)...); }

private:
	std::function<Ret(ParamTypes...)> Func;
};

template<typename FuncType>
FORCEINLINE bool operator==(std::nullptr_t, const TFunction<FuncType>& Func)
{
	return !Func;
}
template<typename FuncType>
FORCEINLINE bool operator==(const TFunction<FuncType>& Func, std::nullptr_t)
{
	return !Func;
}
template<typename FuncType>
FORCEINLINE bool operator!=(std::nullptr_t, const TFunction<FuncType>& Func)
{
	return (bool)Func;
}
template<typename FuncType>
FORCEINLINE bool operator!=(const TFunction<FuncType>& Func, std::nullptr_t)
{
	return (bool)Func;
}
