// Controls of the stand-in socket subsystem for tests; no engine header has these, so plug-in code never
// includes this file.
#pragma once

#include "CoreMinimal.h"

namespace SocketsStandIn
{
/**
 * While held, host-name lookups started from now on do their work but do not report completion until
 * released, so a test can act on a lookup that is still running.
 */
void HoldLookups(bool bHold);

/** Lookup objects handed out by GetHostByName and not yet deleted. */
int32 LiveLookups();

/** Whether the subsystem's host cache holds an address for the name. */
bool IsHostCached(const ANSICHAR* HostName);
}
