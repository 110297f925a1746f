#include "SocketSubsystem.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

TSharedRef<FInternetAddr> ISocketSubsystem::GetLocalHostAddr(FOutputDevice&, bool& bCanBindAll)
{
	bCanBindAll = true;
	uint32 Address = INADDR_LOOPBACK;
	ifaddrs* Interfaces = nullptr;
	if (getifaddrs(&Interfaces) == 0)
	{
		for (const ifaddrs* At = Interfaces; At; At = At->ifa_next)
		{
			// An interface may have a null ifa_addr, so that is tested before the family.
			const bool bUsable = At->ifa_addr && At->ifa_addr->sa_family == AF_INET && (At->ifa_flags & IFF_UP) &&
				!(At->ifa_flags & IFF_LOOPBACK);
			if (bUsable)
			{
				Address = ntohl(reinterpret_cast<const sockaddr_in*>(At->ifa_addr)->sin_addr.s_addr);
				break;
			}
		}
		freeifaddrs(Interfaces);
	}
	return CreateInternetAddr(Address, 0);
}
