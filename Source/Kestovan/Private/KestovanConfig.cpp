/*
 * Flattens the settings object into a plain struct and writes or rereads the config section behind
 * it; nothing is cached here, so a struct taken before Reload keeps the old values until Effective
 * is called again.
 */
#include "KestovanConfig.h"

#include "Misc/ConfigCacheIni.h"
#include "UObject/Class.h"
#include "KestovanOverrides.h"
#include "KestovanSettings.h"

namespace KestovanConfig
{
// Must match the class's path name, under which SaveConfig writes, or WriteSectionIfMissing would
// not find what it saved.
const TCHAR* const Section = TEXT("/Script/Kestovan.KestovanSettings");

FKvSettings Effective(const UKestovanSettings& Configured, const TCHAR* CommandLine)
{
	FKvSettings Settings;
	Settings.Host = Configured.HostName;
	Settings.Port = Configured.Port;
	Settings.Token = Configured.Token;
	Settings.ReconnectIntervalSeconds = Configured.ReconnectInterval;
	Settings.MaxFrameBytes = Configured.MaxFrameBytes;
	Settings.bDebug = Configured.bDebug;
	Settings.bAllowRemoteControl = Configured.bAllowRemoteControl;
	Settings.DisabledRemoteCommands = Configured.DisabledRemoteCommands;
	// Last, or the copies above would undo the overrides; they touch only the struct, so
	// SaveConfig never stores them.
	KestovanOverrides::Apply(CommandLine, Settings);
	return Settings;
}

bool WriteSectionIfMissing(UKestovanSettings& Settings)
{
	if (GConfig->DoesSectionExist(Section, Settings.GetClass()->GetConfigName()))
	{
		return false;
	}
	Settings.SaveConfig(CPF_Config);
	return true;
}

FString Reload(UKestovanSettings& Settings)
{
	// The engine keeps configuration files in memory: the file is read from disk again before the settings object
	// takes its values from it.
	FString File;
	FConfigCacheIni::LoadGlobalIniFile(File, UKestovanSettings::StaticConfigName(), nullptr, true);
	Settings.ReloadConfig();
	return File;
}
}
