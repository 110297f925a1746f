// Controls of the stand-in object system for tests and tools; no engine header has these, so plug-in code
// never includes this file.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class UClass;
class UObject;

namespace CoreUObjectStandIn
{
/** Puts a package ("/Game/Maps/CTF-Face") on the stand-in's disk. */
COREUOBJECT_API void AddPackageOnDisk(const FString& LongPackageName);
/** Empties the stand-in's disk. */
COREUOBJECT_API void ClearPackagesOnDisk();
/**
 * Makes a class at run time, the way content defines classes in the engine: it derives from Parent, is found
 * under "Package.Name" and its default object is Parent's with SetDefaults applied.
 */
COREUOBJECT_API UClass* MakeSubclass(
	UClass* Parent, const TCHAR* Package, const TCHAR* Name, TFunction<void(UObject*)> SetDefaults);
/** Objects that exist right now, pending kill or not. */
COREUOBJECT_API int32 LiveObjectCount();
}
