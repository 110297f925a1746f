// Shared, weak and shared-from-this pointers. Reference counts are plain integers: these pointers are for
// one thread, as the engine's non-thread-safe mode.
#pragma once

#include "CoreTypes.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

#include <cstddef>
#include <new>
#include <type_traits>

// Pointers to one object share a heap-allocated controller that counts owners and observers, while
// each pointer carries its own object address, so casts and aliases can point elsewhere yet share
// one lifetime. TSharedRef and TSharedPtr hold shared counts; TWeakPtr holds a weak count and is
// pinned to reach the object. When the last owner goes, the object is destroyed, and the
// controller is freed once no weak count remains. Objects enter through MakeShared, MakeShareable
// or a raw-pointer constructor, each of which also tells a TSharedFromThis base who owns it.
enum class ESPMode
{
	// The same value as Fast, so both names select the same pointer types, while ThreadSafe
	// selects distinct ones.
	NotThreadSafe = 0,
	Fast = 0,
	ThreadSafe = 1
};

// The default mode is given in these forward declarations because C++ does not allow the
// definitions below to repeat it.
template<class ObjectType, ESPMode Mode = ESPMode::Fast>
class TSharedRef;
template<class ObjectType, ESPMode Mode = ESPMode::Fast>
class TSharedPtr;
template<class ObjectType, ESPMode Mode = ESPMode::Fast>
class TWeakPtr;
template<class ObjectType, ESPMode Mode = ESPMode::Fast>
class TSharedFromThis;

namespace SharedPointerInternals
{
/** Counts of one shared object. The weak count includes one reference held by all shared owners together. */
class FReferenceControllerBase
{
public:
	// Both counts start at 1: the first owner's shared reference, and the weak reference that the
	// owners hold together. The first pointer therefore adopts the controller without calling
	// AddShared.
	FReferenceControllerBase()
		: SharedReferenceCount(1)
		, WeakReferenceCount(1)
	{
	}
	// Virtual because ReleaseWeak deletes controllers through this base type.
	virtual ~FReferenceControllerBase() {}
	// Ends the object's life but not the controller's, as weak pointers may still need to read the
	// counts.
	virtual void DestroyObject() = 0;

	int32 SharedReferenceCount;
	int32 WeakReferenceCount;

private:
	// Private, so outside code cannot copy a controller; two copies of the counts would drift
	// apart.
	FReferenceControllerBase(const FReferenceControllerBase&);
	FReferenceControllerBase& operator=(const FReferenceControllerBase&);
};

// Remembers the pointer type given when ownership was taken. A TSharedPtr to a base built from a
// new derived object still deletes it as the derived type, even if the base destructor is not
// virtual.
template<typename ObjectType>
class TDefaultDeleterController : public FReferenceControllerBase
{
public:
	explicit TDefaultDeleterController(ObjectType* InObject)
		: Object(InObject)
	{
	}
	virtual void DestroyObject() override { delete Object; }

private:
	ObjectType* Object;
};

// Calls the deleter with the original pointer in place of delete. The deleter is a member, so
// whatever it captures lives until the controller is freed, which may be long after the object is
// gone.
template<typename ObjectType, typename DeleterType>
class TCustomDeleterController : public FReferenceControllerBase
{
public:
	TCustomDeleterController(ObjectType* InObject, DeleterType&& InDeleter)
		: Object(InObject)
		, Deleter(MoveTemp(InDeleter))
	{
	}
	virtual void DestroyObject() override { Deleter(Object); }

private:
	ObjectType* Object;
	DeleterType Deleter;
};

/** Holds the object inside the controller: one allocation for MakeShared. */
template<typename ObjectType>
class TIntrusiveReferenceController : public FReferenceControllerBase
{
public:
	template<typename... ArgTypes>
	explicit TIntrusiveReferenceController(ArgTypes&&... Args)
	{
		// Placement new builds the object in the controller's own bytes.
		new ((void*)&Storage) ObjectType(Forward<ArgTypes>(Args)...);
	}
	ObjectType* GetObjectPtr() { return reinterpret_cast<ObjectType*>(&Storage); }
	// Runs the destructor without freeing memory, because the bytes belong to the controller. A
	// lingering TWeakPtr thus keeps the storage of a MakeShared object allocated.
	virtual void DestroyObject() override { GetObjectPtr()->~ObjectType(); }

private:
	// Raw aligned bytes rather than a member object, so the object can be destroyed before the
	// controller is.
	typename std::aligned_storage<sizeof(ObjectType), alignof(ObjectType)>::type Storage;
};

// Controller must be non-null and still have an owner; use ConditionallyAddShared when the object
// may already be gone.
FORCEINLINE void AddShared(FReferenceControllerBase* Controller)
{
	++Controller->SharedReferenceCount;
}

FORCEINLINE void AddWeak(FReferenceControllerBase* Controller)
{
	++Controller->WeakReferenceCount;
}

// The controller may be freed here, so the caller must not touch it afterwards.
FORCEINLINE void ReleaseWeak(FReferenceControllerBase* Controller)
{
	if (--Controller->WeakReferenceCount == 0)
	{
		delete Controller;
	}
}

FORCEINLINE void ReleaseShared(FReferenceControllerBase* Controller)
{
	// With one owner and one TWeakPtr the counts are 1 and 2. Releasing the owner destroys the
	// object and leaves 0 and 1; releasing the TWeakPtr then reaches 0 and frees the controller.
	if (--Controller->SharedReferenceCount == 0)
	{
		// The object must go before the owners' weak reference does. An object derived from
		// TSharedFromThis holds a weak pointer to its own controller, and destroying that member
		// would otherwise free the controller while DestroyObject is still running.
		Controller->DestroyObject();
		ReleaseWeak(Controller);
	}
}

/** Takes a new shared reference if the object is still alive. */
FORCEINLINE bool ConditionallyAddShared(FReferenceControllerBase* Controller)
{
	// The count is already 0 while the object's destructor runs, so a dying object cannot be
	// revived by pinning a weak pointer to it.
	if (Controller && Controller->SharedReferenceCount > 0)
	{
		++Controller->SharedReferenceCount;
		return true;
	}
	return false;
}

/** What MakeShareable returns: a raw pointer on its way to its first shared owner. */
template<typename ObjectType>
struct FRawPtrProxy
{
	ObjectType* Object;
	// Already carries the first shared reference, which the receiving pointer adopts. The proxy
	// has no destructor and does no counting, so each one must be turned into exactly one shared
	// pointer or reference.
	FReferenceControllerBase* Controller;
	// A null object gets no controller, which makes a TSharedPtr built from this proxy an ordinary
	// null pointer.
	explicit FRawPtrProxy(ObjectType* InObject)
		: Object(InObject)
		, Controller(InObject ? new TDefaultDeleterController<ObjectType>(InObject) : nullptr)
	{
	}
	// Decaying the deleter type stores a copy by value, so a deleter passed by reference need not
	// outlive this call. For a null object the deleter is not stored or called.
	template<typename DeleterType>
	FRawPtrProxy(ObjectType* InObject, DeleterType&& Deleter)
		: Object(InObject)
		, Controller(InObject ? new TCustomDeleterController<ObjectType, typename std::decay<DeleterType>::type>(
									InObject, typename std::decay<DeleterType>::type(Forward<DeleterType>(Deleter)))
							  : nullptr)
	{
	}
};

// This empty tag and the next pick the casting constructors through overload resolution, which
// keeps unchecked casts out of the implicit conversions.
struct FStaticCastTag
{
};
struct FConstCastTag
{
};

// Hooks a freshly shared object that derives from TSharedFromThis up to its owner.
template<class SharedPtrType, class ObjectType, class OtherType, ESPMode Mode>
FORCEINLINE void EnableSharedFromThis(const SharedPtrType* InSharedPtr, const ObjectType* /*InObject*/,
	const TSharedFromThis<OtherType, Mode>* InShareable)
{
	if (InShareable)
	{
		InShareable->UpdateWeakReferenceInternal(InSharedPtr);
	}
}
// Chosen for objects without a TSharedFromThis base, since an ellipsis is the weakest overload
// match. Callers can therefore make the same call for every type.
FORCEINLINE void EnableSharedFromThis(...) {}
}

// An owner that is never null: there is no default constructor, and moving from one leaves it
// usable. Its methods therefore use Object and Controller without testing them.
template<class ObjectType, ESPMode Mode>
class TSharedRef
{
public:
	typedef ObjectType ElementType;

	/** Takes ownership of a new object; it must not be null. */
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	explicit TSharedRef(OtherType* InObject)
		: Object(InObject)
		, Controller(new SharedPointerInternals::TDefaultDeleterController<OtherType>(InObject))
	{
		check(InObject != nullptr);
		// The object is passed twice so that the second argument can convert to a TSharedFromThis
		// base if there is one.
		SharedPointerInternals::EnableSharedFromThis(this, InObject, InObject);
	}

	// Implicit, so a MakeShareable result can be returned or passed directly as a reference. It
	// adopts the count held by the proxy, so nothing is added here.
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TSharedRef(const SharedPointerInternals::FRawPtrProxy<OtherType>& InRawPtrProxy)
		: Object(InRawPtrProxy.Object)
		, Controller(InRawPtrProxy.Controller)
	{
		check(InRawPtrProxy.Object != nullptr);
		SharedPointerInternals::EnableSharedFromThis(this, InRawPtrProxy.Object, InRawPtrProxy.Object);
	}

	TSharedRef(const TSharedRef& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	/** A moved-from reference keeps sharing the object, as a shared reference is never null. */
	TSharedRef(TSharedRef&& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	// Converts from derived to base or from non-const to const; enable_if removes it from overload
	// resolution for unrelated types. Object may be adjusted to a base address, while the
	// controller keeps the original pointer for deletion.
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	// The downcast is not checked at run time, so the object must really be an ObjectType.
	template<class OtherType>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other, SharedPointerInternals::FStaticCastTag)
		: Object(static_cast<ObjectType*>(Other.Object))
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	template<class OtherType>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other, SharedPointerInternals::FConstCastTag)
		: Object(const_cast<ObjectType*>(Other.Object))
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	/** Aliasing: shares Other's ownership but points at InObject. */
	template<class OtherType>
	TSharedRef(const TSharedRef<OtherType, Mode>& Other, ObjectType* InObject)
		: Object(InObject)
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	~TSharedRef() { SharedPointerInternals::ReleaseShared(Controller); }

	// Temp takes its reference before the old one is released, which makes self-assignment
	// harmless. The old object is released when Temp goes out of scope, after this reference
	// already points to the new one.
	TSharedRef& operator=(const TSharedRef& Other)
	{
		TSharedRef Temp(Other);
		Swap(Temp);
		return *this;
	}
	// Exchanges the two, because Other may not become null. The object held here before lives on
	// in Other until Other is destroyed or assigned again.
	TSharedRef& operator=(TSharedRef&& Other)
	{
		Swap(Other);
		return *this;
	}
	template<class OtherType>
	TSharedRef& operator=(const SharedPointerInternals::FRawPtrProxy<OtherType>& InRawPtrProxy)
	{
		TSharedRef Temp(InRawPtrProxy);
		Swap(Temp);
		return *this;
	}

	TSharedPtr<ObjectType, Mode> ToSharedPtr() const { return TSharedPtr<ObjectType, Mode>(*this); }
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

	FORCEINLINE ObjectType& Get() const { return *Object; }
	FORCEINLINE ObjectType& operator*() const { return *Object; }
	FORCEINLINE ObjectType* operator->() const { return Object; }
	FORCEINLINE bool IsValid() const { return true; }
	FORCEINLINE int32 GetSharedReferenceCount() const { return Controller->SharedReferenceCount; }
	// Counts owners alone; weak pointers may still exist when this is true.
	FORCEINLINE bool IsUnique() const { return Controller->SharedReferenceCount == 1; }

private:
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedRef;
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedPtr;
	template<class OtherType, ESPMode OtherMode>
	friend class TWeakPtr;
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedFromThis;
	template<typename InObjectType, ESPMode InMode, typename... InArgTypes>
	friend TSharedRef<InObjectType, InMode> MakeShared(InArgTypes&&... Args);

	/** Adopts an existing shared reference (already counted). */
	TSharedRef(ObjectType* InObject, SharedPointerInternals::FReferenceControllerBase* InController)
		: Object(InObject)
		, Controller(InController)
	{
	}

	// Exchanges both members without touching the counts, as the number of owners stays the same.
	void Swap(TSharedRef& Other)
	{
		ObjectType* OldObject = Object;
		SharedPointerInternals::FReferenceControllerBase* OldController = Controller;
		Object = Other.Object;
		Controller = Other.Controller;
		Other.Object = OldObject;
		Other.Controller = OldController;
	}

	ObjectType* Object;
	SharedPointerInternals::FReferenceControllerBase* Controller;
};

// An owner that may be null. Aliasing can pair a null Object with a live Controller, so counting
// code tests Controller while validity tests Object.
template<class ObjectType, ESPMode Mode>
class TSharedPtr
{
public:
	typedef ObjectType ElementType;

	TSharedPtr()
		: Object(nullptr)
		, Controller(nullptr)
	{
	}
	TSharedPtr(std::nullptr_t)
		: Object(nullptr)
		, Controller(nullptr)
	{
	}

	// Starts a new controller, so a raw pointer may be handed over once; a second TSharedPtr made
	// from it would count separately and delete the object again. Explicit, to keep that step
	// visible.
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	explicit TSharedPtr(OtherType* InObject)
		: Object(InObject)
		, Controller(InObject ? new SharedPointerInternals::TDefaultDeleterController<OtherType>(InObject) : nullptr)
	{
		if (InObject)
		{
			SharedPointerInternals::EnableSharedFromThis(this, InObject, InObject);
		}
	}

	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TSharedPtr(const SharedPointerInternals::FRawPtrProxy<OtherType>& InRawPtrProxy)
		: Object(InRawPtrProxy.Object)
		, Controller(InRawPtrProxy.Controller)
	{
		if (Object)
		{
			SharedPointerInternals::EnableSharedFromThis(this, InRawPtrProxy.Object, InRawPtrProxy.Object);
		}
	}

	TSharedPtr(const TSharedPtr& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddShared(Controller);
		}
	}
	// Takes over Other's reference, leaving the count unchanged and Other null.
	TSharedPtr(TSharedPtr&& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		Other.Object = nullptr;
		Other.Controller = nullptr;
	}

	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddShared(Controller);
		}
	}
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TSharedPtr(TSharedPtr<OtherType, Mode>&& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		Other.Object = nullptr;
		Other.Controller = nullptr;
	}

	// No null test is needed, as a shared reference has a controller.
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TSharedPtr(const TSharedRef<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		SharedPointerInternals::AddShared(Controller);
	}

	// A null pointer casts to a null pointer. As with TSharedRef, the object's real type is not
	// checked.
	template<class OtherType>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other, SharedPointerInternals::FStaticCastTag)
		: Object(static_cast<ObjectType*>(Other.Object))
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddShared(Controller);
		}
	}

	template<class OtherType>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other, SharedPointerInternals::FConstCastTag)
		: Object(const_cast<ObjectType*>(Other.Object))
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddShared(Controller);
		}
	}

	/** Aliasing: shares Other's ownership but points at InObject. */
	template<class OtherType>
	TSharedPtr(const TSharedPtr<OtherType, Mode>& Other, ObjectType* InObject)
		: Object(InObject)
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddShared(Controller);
		}
	}

	~TSharedPtr()
	{
		if (Controller)
		{
			SharedPointerInternals::ReleaseShared(Controller);
		}
	}

	TSharedPtr& operator=(const TSharedPtr& Other)
	{
		TSharedPtr Temp(Other);
		Swap(Temp);
		return *this;
	}
	TSharedPtr& operator=(TSharedPtr&& Other)
	{
		if (this != &Other)
		{
			// Moving through Temp leaves Other null and releases the old object at the end of this
			// block. TSharedRef's move assignment differs, handing its old object to Other.
			TSharedPtr Temp(MoveTemp(Other));
			Swap(Temp);
		}
		return *this;
	}
	TSharedPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}
	template<class OtherType>
	TSharedPtr& operator=(const SharedPointerInternals::FRawPtrProxy<OtherType>& InRawPtrProxy)
	{
		TSharedPtr Temp(InRawPtrProxy);
		Swap(Temp);
		return *this;
	}

	/** A shared reference to the object, which must be valid. */
	TSharedRef<ObjectType, Mode> ToSharedRef() const
	{
		check(IsValid());
		// The constructor used below adopts a reference without counting it, so one is added
		// first. Without it, destroying the result would drop a reference that this pointer still
		// relies on.
		SharedPointerInternals::AddShared(Controller);
		return TSharedRef<ObjectType, Mode>(Object, Controller);
	}
	TWeakPtr<ObjectType, Mode> ToWeakPtr() const { return TWeakPtr<ObjectType, Mode>(*this); }

	FORCEINLINE ObjectType* Get() const { return Object; }
	FORCEINLINE explicit operator bool() const { return Object != nullptr; }
	FORCEINLINE bool IsValid() const { return Object != nullptr; }
	FORCEINLINE ObjectType& operator*() const
	{
		checkSlow(IsValid());
		return *Object;
	}
	FORCEINLINE ObjectType* operator->() const
	{
		checkSlow(IsValid());
		return Object;
	}
	void Reset()
	{
		// The old reference ends up in Temp and is released on return, so this pointer is already
		// null if the object's destructor looks at it.
		TSharedPtr Temp;
		Swap(Temp);
	}
	// Zero for a null pointer, so IsUnique is false for null.
	FORCEINLINE int32 GetSharedReferenceCount() const { return Controller ? Controller->SharedReferenceCount : 0; }
	FORCEINLINE bool IsUnique() const { return GetSharedReferenceCount() == 1; }

private:
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedRef;
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedPtr;
	template<class OtherType, ESPMode OtherMode>
	friend class TWeakPtr;
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedFromThis;

	/** Adopts an existing shared reference (already counted). */
	TSharedPtr(ObjectType* InObject, SharedPointerInternals::FReferenceControllerBase* InController)
		: Object(InObject)
		, Controller(InController)
	{
	}

	void Swap(TSharedPtr& Other)
	{
		ObjectType* OldObject = Object;
		SharedPointerInternals::FReferenceControllerBase* OldController = Controller;
		Object = Other.Object;
		Controller = Other.Controller;
		Other.Object = OldObject;
		Other.Controller = OldController;
	}

	ObjectType* Object;
	SharedPointerInternals::FReferenceControllerBase* Controller;
};

// Observes an object without keeping it alive; what it keeps alive is the controller. Object may
// be a stale address once the owners are gone, so it is reached through Pin, which consults the
// shared count first.
template<class ObjectType, ESPMode Mode>
class TWeakPtr
{
public:
	typedef ObjectType ElementType;

	TWeakPtr()
		: Object(nullptr)
		, Controller(nullptr)
	{
	}
	TWeakPtr(std::nullptr_t)
		: Object(nullptr)
		, Controller(nullptr)
	{
	}

	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TWeakPtr(const TSharedRef<OtherType, Mode>& Shared)
		: Object(Shared.Object)
		, Controller(Shared.Controller)
	{
		SharedPointerInternals::AddWeak(Controller);
	}
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TWeakPtr(const TSharedPtr<OtherType, Mode>& Shared)
		: Object(Shared.Object)
		, Controller(Shared.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddWeak(Controller);
		}
	}
	TWeakPtr(const TWeakPtr& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddWeak(Controller);
		}
	}
	// The weak count moves across with the pointer, so neither side changes it.
	TWeakPtr(TWeakPtr&& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		Other.Object = nullptr;
		Other.Controller = nullptr;
	}
	template<class OtherType,
		typename = typename std::enable_if<std::is_convertible<OtherType*, ObjectType*>::value>::type>
	TWeakPtr(const TWeakPtr<OtherType, Mode>& Other)
		: Object(Other.Object)
		, Controller(Other.Controller)
	{
		if (Controller)
		{
			SharedPointerInternals::AddWeak(Controller);
		}
	}

	~TWeakPtr()
	{
		if (Controller)
		{
			// Frees the controller if the object is gone and this was the last weak pointer to it.
			SharedPointerInternals::ReleaseWeak(Controller);
		}
	}

	TWeakPtr& operator=(const TWeakPtr& Other)
	{
		TWeakPtr Temp(Other);
		Swap(Temp);
		return *this;
	}
	TWeakPtr& operator=(TWeakPtr&& Other)
	{
		if (this != &Other)
		{
			TWeakPtr Temp(MoveTemp(Other));
			Swap(Temp);
		}
		return *this;
	}
	template<class OtherType>
	TWeakPtr& operator=(const TSharedRef<OtherType, Mode>& Shared)
	{
		TWeakPtr Temp(Shared);
		Swap(Temp);
		return *this;
	}
	template<class OtherType>
	TWeakPtr& operator=(const TSharedPtr<OtherType, Mode>& Shared)
	{
		TWeakPtr Temp(Shared);
		Swap(Temp);
		return *this;
	}
	TWeakPtr& operator=(std::nullptr_t)
	{
		Reset();
		return *this;
	}

	/** A shared pointer to the object while it lives, otherwise null. */
	TSharedPtr<ObjectType, Mode> Pin() const
	{
		// Testing for life and taking the reference happen in one step, and the constructor below
		// adopts that reference, so the count rises by exactly one.
		if (SharedPointerInternals::ConditionallyAddShared(Controller))
		{
			return TSharedPtr<ObjectType, Mode>(Object, Controller);
		}
		return TSharedPtr<ObjectType, Mode>();
	}
	// False for an empty pointer, an expired one, and one aliased to a null object. To go on using
	// the object, hold the result of Pin, as this call keeps nothing alive.
	bool IsValid() const { return Controller && Controller->SharedReferenceCount > 0 && Object; }
	void Reset()
	{
		TWeakPtr Temp;
		Swap(Temp);
	}
	template<class OtherType>
	bool HasSameObject(const OtherType* InOtherPtr) const
	{
		// An expired or empty weak pointer compares as null, so it matches a null argument and no
		// other.
		return Pin().Get() == InOtherPtr;
	}

private:
	template<class OtherType, ESPMode OtherMode>
	friend class TWeakPtr;
	template<class OtherType, ESPMode OtherMode>
	friend class TSharedFromThis;

	void Swap(TWeakPtr& Other)
	{
		ObjectType* OldObject = Object;
		SharedPointerInternals::FReferenceControllerBase* OldController = Controller;
		Object = Other.Object;
		Controller = Other.Controller;
		Other.Object = OldObject;
		Other.Controller = OldController;
	}

	ObjectType* Object;
	SharedPointerInternals::FReferenceControllerBase* Controller;
};

// Declared ahead because SharedThis below uses it before its definition.
template<class CastToType, class CastFromType, ESPMode Mode>
TSharedRef<CastToType, Mode> StaticCastSharedRef(const TSharedRef<CastFromType, Mode>& InSharedRef);

/** Base for classes that hand out shared references to themselves (AsShared). */
template<class ObjectType, ESPMode Mode>
class TSharedFromThis
{
public:
	TSharedRef<ObjectType, Mode> AsShared()
	{
		// Works while a shared owner exists. In the object's constructor WeakThis is not set yet,
		// and in its destructor the shared count is 0, so in both cases Pin gives null and the
		// check below fails.
		TSharedPtr<ObjectType, Mode> SharedThis(WeakThis.Pin());
		check(SharedThis.Get() == this);
		return SharedThis.ToSharedRef();
	}
	TSharedRef<ObjectType const, Mode> AsShared() const
	{
		TSharedPtr<ObjectType const, Mode> SharedThis(WeakThis.Pin());
		check(SharedThis.Get() == this);
		return SharedThis.ToSharedRef();
	}
	bool DoesSharedInstanceExist() const { return WeakThis.IsValid(); }

	/** Called once when the object gets its first shared owner. */
	template<class SharedPtrType>
	void UpdateWeakReferenceInternal(const SharedPtrType* InSharedPtr) const
	{
		// A live link is kept, so later shared pointers to the same object do not replace the
		// first owner's controller.
		if (!WeakThis.IsValid())
		{
			TWeakPtr<ObjectType, Mode> NewWeak;
			// ObjectType must derive from this base for the downcast to hold. The const_cast is
			// needed because this method is const, which lets objects held as const be linked too.
			NewWeak.Object = static_cast<ObjectType*>(const_cast<TSharedFromThis*>(this));
			// The members are filled in by hand because the owner may point to a type that does
			// not convert to ObjectType.
			NewWeak.Controller = InSharedPtr->Controller;
			// Counts the reference now held by NewWeak; the move below transfers it without
			// counting again.
			SharedPointerInternals::AddWeak(NewWeak.Controller);
			WeakThis = MoveTemp(NewWeak);
		}
	}

protected:
	TSharedFromThis() {}
	// WeakThis is deliberately not copied: a copy is a separate object that gets its own owner.
	TSharedFromThis(const TSharedFromThis&) {}
	// Assignment keeps the existing link, as the object's owner does not change with its contents.
	TSharedFromThis& operator=(const TSharedFromThis&) { return *this; }
	~TSharedFromThis() {}

	// Lets a further derived class get a reference of its own type: AsShared gives an ObjectType
	// reference, which is then cast to the type of ThisPtr.
	template<class OtherType>
	static TSharedRef<OtherType, Mode> SharedThis(OtherType* ThisPtr)
	{
		return StaticCastSharedRef<OtherType>(ThisPtr->AsShared());
	}
	template<class OtherType>
	static TSharedRef<OtherType const, Mode> SharedThis(const OtherType* ThisPtr)
	{
		return StaticCastSharedRef<OtherType const>(ThisPtr->AsShared());
	}

private:
	// Mutable because the link is set through a const method. It is weak because a shared pointer
	// here would make the object own itself and never be destroyed.
	mutable TWeakPtr<ObjectType, Mode> WeakThis;
};

// Construction helpers

template<typename InObjectType, ESPMode InMode = ESPMode::Fast, typename... InArgTypes>
FORCEINLINE TSharedRef<InObjectType, InMode> MakeShared(InArgTypes&&... Args)
{
	auto* Controller =
		new SharedPointerInternals::TIntrusiveReferenceController<InObjectType>(Forward<InArgTypes>(Args)...);
	InObjectType* Object = Controller->GetObjectPtr();
	// Adopts the controller's initial count of 1, so AddShared is not called.
	TSharedRef<InObjectType, InMode> Result(Object, Controller);
	// Runs after the object is fully constructed, so its constructor cannot yet use AsShared.
	SharedPointerInternals::EnableSharedFromThis(&Result, Object, Object);
	return Result;
}

// Returns a proxy rather than a pointer so that the caller's target type decides between
// TSharedRef and TSharedPtr, and also sets the mode.
template<class ObjectType>
FORCEINLINE SharedPointerInternals::FRawPtrProxy<ObjectType> MakeShareable(ObjectType* InObject)
{
	return SharedPointerInternals::FRawPtrProxy<ObjectType>(InObject);
}

template<class ObjectType, class DeleterType>
FORCEINLINE SharedPointerInternals::FRawPtrProxy<ObjectType> MakeShareable(
	ObjectType* InObject, DeleterType&& InDeleter)
{
	return SharedPointerInternals::FRawPtrProxy<ObjectType>(InObject, Forward<DeleterType>(InDeleter));
}

// Casts

template<class CastToType, class CastFromType, ESPMode Mode>
FORCEINLINE TSharedRef<CastToType, Mode> StaticCastSharedRef(const TSharedRef<CastFromType, Mode>& InSharedRef)
{
	return TSharedRef<CastToType, Mode>(InSharedRef, SharedPointerInternals::FStaticCastTag());
}
template<class CastToType, class CastFromType, ESPMode Mode>
FORCEINLINE TSharedPtr<CastToType, Mode> StaticCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InSharedPtr)
{
	// The result shares the original controller: casting a sole owner raises the shared count from
	// 1 to 2, and either pointer then keeps the object alive.
	return TSharedPtr<CastToType, Mode>(InSharedPtr, SharedPointerInternals::FStaticCastTag());
}
template<class CastToType, class CastFromType, ESPMode Mode>
FORCEINLINE TSharedRef<CastToType, Mode> ConstCastSharedRef(const TSharedRef<CastFromType, Mode>& InSharedRef)
{
	return TSharedRef<CastToType, Mode>(InSharedRef, SharedPointerInternals::FConstCastTag());
}
template<class CastToType, class CastFromType, ESPMode Mode>
FORCEINLINE TSharedPtr<CastToType, Mode> ConstCastSharedPtr(const TSharedPtr<CastFromType, Mode>& InSharedPtr)
{
	return TSharedPtr<CastToType, Mode>(InSharedPtr, SharedPointerInternals::FConstCastTag());
}

// Comparisons

template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator==(const TSharedRef<A, Mode>& L, const TSharedRef<B, Mode>& R)
{
	// Compares addresses, not the objects' values.
	return &L.Get() == &R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator!=(const TSharedRef<A, Mode>& L, const TSharedRef<B, Mode>& R)
{
	return &L.Get() != &R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator==(const TSharedPtr<A, Mode>& L, const TSharedPtr<B, Mode>& R)
{
	// Two null pointers are equal.
	return L.Get() == R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator!=(const TSharedPtr<A, Mode>& L, const TSharedPtr<B, Mode>& R)
{
	return L.Get() != R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator==(const TSharedPtr<A, Mode>& L, const TSharedRef<B, Mode>& R)
{
	// False for a null L, as a reference has an object.
	return L.Get() == &R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator!=(const TSharedPtr<A, Mode>& L, const TSharedRef<B, Mode>& R)
{
	return L.Get() != &R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator==(const TSharedRef<A, Mode>& L, const TSharedPtr<B, Mode>& R)
{
	return &L.Get() == R.Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator!=(const TSharedRef<A, Mode>& L, const TSharedPtr<B, Mode>& R)
{
	return &L.Get() != R.Get();
}
template<class A, ESPMode Mode>
FORCEINLINE bool operator==(const TSharedPtr<A, Mode>& L, std::nullptr_t)
{
	return !L.IsValid();
}
template<class A, ESPMode Mode>
FORCEINLINE bool operator==(std::nullptr_t, const TSharedPtr<A, Mode>& R)
{
	return !R.IsValid();
}
template<class A, ESPMode Mode>
FORCEINLINE bool operator!=(const TSharedPtr<A, Mode>& L, std::nullptr_t)
{
	return L.IsValid();
}
template<class A, ESPMode Mode>
FORCEINLINE bool operator!=(std::nullptr_t, const TSharedPtr<A, Mode>& R)
{
	return R.IsValid();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator==(const TWeakPtr<A, Mode>& L, const TWeakPtr<B, Mode>& R)
{
	// Each side is pinned for the length of the comparison. Expired pointers pin to null, so two
	// of them are equal even if they once observed different objects.
	return L.Pin().Get() == R.Pin().Get();
}
template<class A, class B, ESPMode Mode>
FORCEINLINE bool operator!=(const TWeakPtr<A, Mode>& L, const TWeakPtr<B, Mode>& R)
{
	return L.Pin().Get() != R.Pin().Get();
}
template<class A, ESPMode Mode>
FORCEINLINE bool operator==(const TWeakPtr<A, Mode>& L, std::nullptr_t)
{
	// An expired pointer equals nullptr just as an empty one does.
	return !L.IsValid();
}
template<class A, ESPMode Mode>
FORCEINLINE bool operator!=(const TWeakPtr<A, Mode>& L, std::nullptr_t)
{
	return L.IsValid();
}

template<class ObjectType, ESPMode Mode>
FORCEINLINE uint32 GetTypeHash(const TSharedRef<ObjectType, Mode>& InSharedRef)
{
	// Hashes the address that operator== compares, so equal references of one type get equal
	// hashes. Changing the object's contents does not move it in a hashed container.
	return ::PointerHash(&InSharedRef.Get());
}
template<class ObjectType, ESPMode Mode>
FORCEINLINE uint32 GetTypeHash(const TSharedPtr<ObjectType, Mode>& InSharedPtr)
{
	// Null pointers all hash the same null address, matching their equality.
	return ::PointerHash(InSharedPtr.Get());
}
