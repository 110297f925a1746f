/*
 * Defines the process-wide log, config and exit state, and the request that ends the process.
 */
#include "CoreGlobals.h"
#include "HAL/PlatformMisc.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"

#include <cstdlib>

FOutputDeviceRedirector* GLog = FOutputDeviceRedirector::Get();
FConfigCacheIni* GConfig = FConfigCacheIni::Get();
// Built once during static initialisation; the default saved directory gives
// Saved/Config/LinuxServer/Engine.ini.
FString GEngineIni = FPaths::GeneratedConfigDir() + TEXT("LinuxServer/Engine.ini");
bool GIsRequestingExit = false;

void FGenericPlatformMisc::RequestExit(bool Force)
{
	if (Force)
	{
		std::exit(1);
	}
	// The engine loop ends the process after the current frame.
	GIsRequestingExit = true;
}
