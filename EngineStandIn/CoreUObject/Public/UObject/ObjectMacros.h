// Reflection markup and object flags. The engine's header tool reads the markup and generates code; the
// stand-in has no header tool, so the markup expands to nothing and each reflected class gets its generated
// body from a hand-written "<Class>.generated.h" (see EngineStandIn/Generated).
#pragma once

#include "CoreTypes.h"

#define COREUOBJECT_API

#define UCLASS(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define USTRUCT(...)
#define UENUM(...)
#define UMETA(...)
#define UPARAM(...)
#define UINTERFACE(...)

#define GENERATED_USTRUCT_BODY()

/** Object flags. */
enum EObjectFlags : uint32
{
	RF_NoFlags = 0x00000000,
	RF_Public = 0x00000001,
	RF_Standalone = 0x00000002,
	RF_Transactional = 0x00000008,
	RF_ClassDefaultObject = 0x00000010,
	RF_ArchetypeObject = 0x00000020,
	RF_Transient = 0x00000040,
};

FORCEINLINE EObjectFlags operator|(EObjectFlags A, EObjectFlags B)
{
	return (EObjectFlags)((uint32)A | (uint32)B);
}

/** Flags of the loading functions. */
enum ELoadFlags : uint32
{
	LOAD_None = 0x00000000,
	LOAD_NoWarn = 0x00000010,
	LOAD_Quiet = 0x00002000,
};

/** Property flags. */
typedef uint64 EPropertyFlags;
#define CPF_None ((EPropertyFlags)0)
#define CPF_Edit ((EPropertyFlags)0x0000000000000001)
#define CPF_Config ((EPropertyFlags)0x0000000000004000)
#define CPF_GlobalConfig ((EPropertyFlags)0x0000000000040000)

/**
 * The generated part of a stand-in class's body: its Super and ThisClass and its class object. The class
 * object is defined with IMPLEMENT_STANDIN_CLASS (UObject/Class.h).
 */
#define DECLARE_STANDIN_CLASS(TClass, TSuperClass)                                                                     \
public:                                                                                                                \
	typedef TSuperClass Super;                                                                                         \
	typedef TClass ThisClass;                                                                                          \
	static class UClass* StaticClass();
