// The asset registry module ("AssetRegistry").
#pragma once

#include "EngineMinimal.h"
#include "IAssetRegistry.h"
#include "Modules/ModuleManager.h"

class ASSETREGISTRY_API FAssetRegistryModule : public IModuleInterface
{
public:
	IAssetRegistry& Get() const;
};
