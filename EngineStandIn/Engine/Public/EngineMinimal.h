// Shared declarations of the stand-in engine module.
#pragma once

#include "CoreMinimal.h"
#include "CoreUObject.h"

#define ENGINE_API
#define ASSETREGISTRY_API
