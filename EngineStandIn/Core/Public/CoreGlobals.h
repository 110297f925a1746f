// Process-wide engine state of the core module.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class FConfigCacheIni;
class FOutputDeviceRedirector;

/** Every log line goes through it. */
extern CORE_API FOutputDeviceRedirector* GLog;
/** The configuration cache. */
extern CORE_API FConfigCacheIni* GConfig;
/** The engine configuration file. */
extern CORE_API FString GEngineIni;
/** Set when the engine has been asked to end the process in an orderly way. */
extern CORE_API bool GIsRequestingExit;
