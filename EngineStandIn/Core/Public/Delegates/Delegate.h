// Delegates: single-cast (bound to one callable, may return a value) and multicast (many handlers, no
// result), each binding identified by a handle that removes it again.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Templates/Function.h"
#include "Templates/UnrealTemplate.h"

/** Identifies one binding; the default handle identifies none. */
class CORE_API FDelegateHandle
{
public:
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};

	// Zero is reserved for "no binding", the value IsValid tests for.
	FDelegateHandle()
		: ID(0)
	{
	}
	// The tag argument keeps taking a fresh ID an explicit request, so default-constructed handles
	// stay invalid.
	explicit FDelegateHandle(EGenerateNewHandleType)
		: ID(GenerateNewID())
	{
	}

	bool IsValid() const { return ID != 0; }
	void Reset() { ID = 0; }

	bool operator==(const FDelegateHandle& Other) const { return ID == Other.ID; }
	bool operator!=(const FDelegateHandle& Other) const { return ID != Other.ID; }

private:
	static uint64 GenerateNewID();

	uint64 ID;
};

// Pairs a callable with the handle that identifies it. Make sets both and Unbind clears both, so a
// bound delegate carries a valid handle, and copies carry the same one.
template<typename RetValType, typename... ParamTypes>
class TBaseDelegate
{
public:
	TBaseDelegate() {}

	// The lambda holds the bare object pointer and nothing here tracks its lifetime, so the object
	// must outlive the binding or be unbound before it is destroyed.
	template<typename UserClass>
	static TBaseDelegate CreateRaw(UserClass* Object, RetValType (UserClass::*Method)(ParamTypes...))
	{
		return Make([Object, Method](ParamTypes... Params) { return (Object->*Method)(Params...); });
	}
	template<typename UserClass>
	static TBaseDelegate CreateRaw(const UserClass* Object, RetValType (UserClass::*Method)(ParamTypes...) const)
	{
		return Make([Object, Method](ParamTypes... Params) { return (Object->*Method)(Params...); });
	}
	static TBaseDelegate CreateStatic(RetValType (*Function)(ParamTypes...)) { return Make(Function); }
	template<typename FunctorType>
	static TBaseDelegate CreateLambda(FunctorType&& Functor)
	{
		return Make(Forward<FunctorType>(Functor));
	}

	bool IsBound() const { return Function.IsSet(); }
	void Unbind()
	{
		Function.Reset();
		Handle.Reset();
	}
	FDelegateHandle GetHandle() const { return Handle; }
	// Calls without testing IsBound, so the delegate must be bound; ExecuteIfBound is the form for
	// one that may be empty.
	RetValType Execute(ParamTypes... Params) const { return Function(Params...); }
	// The result tells only whether a call was made; whatever the callable itself returns is
	// dropped.
	bool ExecuteIfBound(ParamTypes... Params) const
	{
		if (!IsBound())
		{
			return false;
		}
		Function(Params...);
		return true;
	}

private:
	// The Create functions end here. Each call takes a new handle, so binding the same method
	// twice gives two delegates that can be told apart and removed separately.
	template<typename FunctorType>
	static TBaseDelegate Make(FunctorType&& Functor)
	{
		TBaseDelegate Delegate;
		Delegate.Function = TFunction<RetValType(ParamTypes...)>(Forward<FunctorType>(Functor));
		Delegate.Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
		return Delegate;
	}

	TFunction<RetValType(ParamTypes...)> Function;
	FDelegateHandle Handle;
};

// Declared but not defined: only the void specialization below has a body, because a broadcast to
// many handlers has no single result to return.
template<typename RetValType, typename... ParamTypes>
class TBaseMulticastDelegate;

template<typename... ParamTypes>
class TBaseMulticastDelegate<void, ParamTypes...>
{
public:
	typedef TBaseDelegate<void, ParamTypes...> FDelegate;

	// The stored entry keeps the handle of the delegate passed in. Adding one delegate object
	// twice therefore makes two entries with one handle, and a single Remove drops both. An
	// unbound delegate is not stored and yields the invalid handle.
	FDelegateHandle Add(const FDelegate& Delegate)
	{
		if (!Delegate.IsBound())
		{
			return FDelegateHandle();
		}
		Delegates.Add(Delegate);
		return Delegate.GetHandle();
	}
	template<typename UserClass>
	FDelegateHandle AddRaw(UserClass* Object, void (UserClass::*Method)(ParamTypes...))
	{
		return Add(FDelegate::CreateRaw(Object, Method));
	}
	FDelegateHandle AddStatic(void (*Function)(ParamTypes...)) { return Add(FDelegate::CreateStatic(Function)); }
	template<typename FunctorType>
	FDelegateHandle AddLambda(FunctorType&& Functor)
	{
		return Add(FDelegate::CreateLambda(Forward<FunctorType>(Functor)));
	}

	/** Removes the binding with that handle; true when there was one. */
	bool Remove(FDelegateHandle Handle)
	{
		return Handle.IsValid() &&
			Delegates.RemoveAll([&Handle](const FDelegate& Delegate) { return Delegate.GetHandle() == Handle; }) > 0;
	}
	void Clear() { Delegates.Empty(); }
	bool IsBound() const { return Delegates.Num() > 0; }

	/** Calls every binding in the order added; a handler may add or remove bindings meanwhile. */
	void Broadcast(ParamTypes... Params) const
	{
		// Looping over a copy keeps the iteration valid when a handler changes Delegates. With A,
		// B and C bound, if A removes B and adds D, this broadcast runs A and C; D first runs in
		// the next one.
		const TArray<FDelegate> Snapshot = Delegates;
		for (const FDelegate& Delegate : Snapshot)
		{
			if (IsStillBound(Delegate.GetHandle()))
			{
				Delegate.Execute(Params...);
			}
		}
	}

private:
	// A linear search made once per snapshot entry, so the cost of a broadcast grows with the
	// square of the number of bindings.
	bool IsStillBound(FDelegateHandle Handle) const
	{
		return Delegates.ContainsByPredicate(
			[&Handle](const FDelegate& Delegate) { return Delegate.GetHandle() == Handle; });
	}

	TArray<FDelegate> Delegates;
};

// These expand to plain typedefs, so two names declared with the same signature are the same type
// and can't be used to overload a function.
#define DECLARE_DELEGATE(DelegateName) typedef TBaseDelegate<void> DelegateName;
#define DECLARE_DELEGATE_OneParam(DelegateName, Param1Type) typedef TBaseDelegate<void, Param1Type> DelegateName;
#define DECLARE_DELEGATE_RetVal(RetValType, DelegateName) typedef TBaseDelegate<RetValType> DelegateName;
#define DECLARE_DELEGATE_RetVal_OneParam(RetValType, DelegateName, Param1Type)                                         \
	typedef TBaseDelegate<RetValType, Param1Type> DelegateName;
#define DECLARE_MULTICAST_DELEGATE(DelegateName) typedef TBaseMulticastDelegate<void> DelegateName;
#define DECLARE_MULTICAST_DELEGATE_OneParam(DelegateName, Param1Type)                                                  \
	typedef TBaseMulticastDelegate<void, Param1Type> DelegateName;
