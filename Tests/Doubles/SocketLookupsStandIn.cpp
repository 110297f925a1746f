// The stand-in subsystem's own test controls behind the shared lookup seam.
#include "SocketLookups.h"
#include "SocketsStandIn.h"

namespace KvSocketLookups
{
void Hold(bool bHold)
{
	SocketsStandIn::HoldLookups(bHold);
}

int32 Live()
{
	return SocketsStandIn::LiveLookups();
}

bool IsCached(const ANSICHAR* HostName)
{
	return SocketsStandIn::IsHostCached(HostName);
}
}
