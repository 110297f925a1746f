// IAssetRegistry: the index of the content on disk.
#pragma once

#include "EngineMinimal.h"
#include "AssetData.h"

class ASSETREGISTRY_API IAssetRegistry
{
public:
	virtual ~IAssetRegistry() {}
	/** Every asset of the class (and of its sub-classes when asked), in the registry's order. */
	virtual bool GetAssetsByClass(
		FName ClassName, TArray<FAssetData>& OutAssetData, bool bSearchSubClasses = false) const = 0;
};
