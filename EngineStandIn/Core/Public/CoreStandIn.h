// Controls of the stand-in core for tests and tools; no engine header has these, so plug-in code never
// includes this file.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FDateTime;

namespace CoreStandIn
{
/**
 * Points the game's saved-data directory (FPaths::GameSavedDir) at Dir; the configuration files then live
 * under Dir/Config/LinuxServer/. Forgets every cached configuration file.
 */
CORE_API void SetSavedDir(const FString& Dir);
/** Forgets every cached configuration file and sets GEngineIni for the current saved-data directory. */
CORE_API void ResetConfig();
/** Makes FDateTime::Now and UtcNow return Now until ClearNow. */
CORE_API void SetNow(const FDateTime& Now);
CORE_API void ClearNow();
}
