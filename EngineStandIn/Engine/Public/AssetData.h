// FAssetData: what the asset registry knows of one asset without loading it.
#pragma once

#include "EngineMinimal.h"

struct ASSETREGISTRY_API FAssetData
{
	FAssetData() {}
	FAssetData(FName InPackageName, FName InPackagePath, FName InAssetName, FName InAssetClass)
		: PackageName(InPackageName)
		, PackagePath(InPackagePath)
		, AssetName(InAssetName)
		, AssetClass(InAssetClass)
	{
	}

	/** "/Game/Maps/CTF-Face". */
	FName PackageName;
	/** "/Game/Maps". */
	FName PackagePath;
	/** "CTF-Face". */
	FName AssetName;
	/** "World". */
	FName AssetClass;
};
