#pragma once

#include "CoreMinimal.h"

/**
 * Control over the socket subsystem's host-name lookups for the transport's tests. The stand-in and the engine's
 * own subsystem each provide it (the engine's through its thread pool and public host cache).
 */
namespace KvSocketLookups
{
/**
 * While held, lookups started from now on do not complete until released, so a test can act on a lookup that
 * is still running.
 */
void Hold(bool bHold);

/** Lookup objects handed out and not yet deleted, or INDEX_NONE where the subsystem cannot tell. */
int32 Live();

/** Whether the subsystem's host cache holds an address for the name. */
bool IsCached(const ANSICHAR* HostName);
}
