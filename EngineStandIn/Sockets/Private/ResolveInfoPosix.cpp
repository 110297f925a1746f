/*
 * Runs each uncached host lookup on a detached thread and publishes its answer through a shared
 * FState. Start gives the thread its own reference, so the owner may delete the FResolveInfoPosix
 * while getaddrinfo is still blocking. RunLookup fills in the address or error and sets bDone
 * last; Completed builds an already finished lookup for a cached name.
 */
#include "ResolveInfoPosix.h"

#include "SocketSubsystemPosix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

namespace
{
ESocketErrors TranslateLookupError(int Code)
{
	switch (Code)
	{
		case EAI_AGAIN:
			return SE_TRY_AGAIN;
		case EAI_FAIL:
			return SE_NO_RECOVERY;
#ifdef EAI_NODATA
		case EAI_NODATA:
			return SE_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
		case EAI_ADDRFAMILY:
			return SE_ADDRFAMILY;
#endif
		case EAI_SYSTEM:
			return SE_SYSTEM;
		default:
			return SE_HOST_NOT_FOUND;
	}
}

void* RunLookup(void* Argument)
{
	std::shared_ptr<FResolveInfoPosix::FState>* Handle =
		static_cast<std::shared_ptr<FResolveInfoPosix::FState>*>(Argument);
	// Copying the shared pointer before deleting its heap holder keeps the state alive for the
	// whole thread.
	std::shared_ptr<FResolveInfoPosix::FState> State = *Handle;
	delete Handle;

	addrinfo Hints = {};
	Hints.ai_family = AF_INET;
	Hints.ai_socktype = SOCK_STREAM;
	addrinfo* Found = nullptr;
	const int Result = ::getaddrinfo(State->HostName.c_str(), nullptr, &Hints, &Found);
	uint32 Address = 0;
	if (Result == 0 && Found != nullptr && Found->ai_addr != nullptr && Found->ai_family == AF_INET)
	{
		Address = ntohl(reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr.s_addr);
	}
	if (Found != nullptr)
	{
		::freeaddrinfo(Found);
	}

	FSocketSubsystemPosix& Subsystem = FSocketSubsystemPosix::Instance();
	if (Result == 0)
	{
		State->Address.SetIp(Address);
		// A zero address is not cached, so the next request for that name looks it up again.
		if (Address != 0)
		{
			Subsystem.AddHostNameToCache(State->HostName, Address);
		}
	}
	else
	{
		State->ErrorCode = TranslateLookupError(Result);
	}
	// The cache is already filled here, so while lookups are held a second request for the name
	// can complete at once.
	Subsystem.WaitWhileLookupsHeld();
	// The release store pairs with the acquire load in IsComplete: whoever sees true also sees the
	// address and error written above.
	State->bDone.store(true, std::memory_order_release);
	return nullptr;
}
}

FResolveInfoPosix::FResolveInfoPosix(const std::shared_ptr<FState>& InState)
	: State(InState)
{
	// Counts lookup objects, not threads: a cached answer counts too, and deleting the object
	// lowers the count even if its thread still runs.
	FSocketSubsystemPosix::Instance().CountLookup(+1);
}

FResolveInfoPosix::~FResolveInfoPosix()
{
	FSocketSubsystemPosix::Instance().CountLookup(-1);
}

FResolveInfoPosix* FResolveInfoPosix::Start(const std::string& HostName)
{
	std::shared_ptr<FState> State = std::make_shared<FState>();
	State->HostName = HostName;
	std::shared_ptr<FState>* Handle = new std::shared_ptr<FState>(State);

	pthread_attr_t Attributes;
	if (::pthread_attr_init(&Attributes) != 0)
	{
		delete Handle;
		return nullptr;
	}
	::pthread_attr_setdetachstate(&Attributes, PTHREAD_CREATE_DETACHED);
	pthread_t Thread;
	const int Started = ::pthread_create(&Thread, &Attributes, &RunLookup, Handle);
	::pthread_attr_destroy(&Attributes);
	if (Started != 0)
	{
		// No thread took over the holder, so it is freed here.
		delete Handle;
		return nullptr;
	}
	return new FResolveInfoPosix(State);
}

FResolveInfoPosix* FResolveInfoPosix::Completed(uint32 Address)
{
	std::shared_ptr<FState> State = std::make_shared<FState>();
	State->Address.SetIp(Address);
	State->bDone.store(true, std::memory_order_release);
	return new FResolveInfoPosix(State);
}
