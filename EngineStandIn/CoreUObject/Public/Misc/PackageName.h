// Package names and whether a package exists on disk.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

struct FGuid;

class COREUOBJECT_API FPackageName
{
public:
	/** Whether a package of that long name ("/Game/Maps/Name") exists on disk. */
	static bool DoesPackageExist(
		const FString& LongPackageName, const FGuid* Guid = nullptr, FString* OutFilename = nullptr);
	/** Finds a package on disk by its short name ("Name"); true when found. */
	static bool SearchForPackageOnDisk(
		const FString& PackageName, FString* OutLongPackageName = nullptr, FString* OutFilename = nullptr);
	/** The part after the last '/'. */
	static FString GetShortName(const FString& LongName);
};
