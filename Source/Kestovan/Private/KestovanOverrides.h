#pragma once

#include "CoreMinimal.h"
#include "KvPlatform.h"

/**
 * The operator's command-line overrides of the configured settings: "KestovanHost=", "KestovanPort=",
 * "KestovanToken=" and the switch "KestovanDebug". Needs only the engine's core (its parser).
 */
namespace KestovanOverrides
{
/** Replaces in Settings what the command line overrides; a missing or malformed value leaves the configured one. */
void Apply(const TCHAR* CommandLine, FKvSettings& Settings);

/** Whether the command line turns debug lines on (nothing there turns them off). */
bool HasDebugSwitch(const TCHAR* CommandLine);

/**
 * Whether the effective token is the command line's: it gives one that is not empty. The engine writes its whole
 * command line to the log at start, so that token is in the log.
 */
bool HasToken(const TCHAR* CommandLine);
}
