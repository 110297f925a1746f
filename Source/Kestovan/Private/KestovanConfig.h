#pragma once

#include "CoreMinimal.h"
#include "KvPlatform.h"

class UKestovanSettings;

/**
 * The operator's settings on the engine's configuration system: what the host adapter, the runtime and the console
 * do with the settings' class default object and the server's file "Kestovan". Needs only the engine's core and
 * object system.
 */
namespace KestovanConfig
{
/** The section of the settings in the server's file "Kestovan". */
extern const TCHAR* const Section;

/** The effective settings: the configured values with the command line's overrides on top. */
FKvSettings Effective(const UKestovanSettings& Configured, const TCHAR* CommandLine);

/**
 * Writes the whole section with Settings' values to the server's file when the file has no such section yet, so
 * that a fresh server shows the operator every key; whether it wrote.
 */
bool WriteSectionIfMissing(UKestovanSettings& Settings);

/**
 * Reads the server's file from disk again and takes its values into Settings; a key no longer in the file keeps its
 * value. Returns the file read.
 */
FString Reload(UKestovanSettings& Settings);
}
