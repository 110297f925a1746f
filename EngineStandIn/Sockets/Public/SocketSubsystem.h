// The stand-in socket subsystem: non-blocking TCP over POSIX sockets and threaded host-name lookups.
#pragma once

#include "CoreMinimal.h"
#include "IPAddress.h"
#include "SocketTypes.h"

class FOutputDevice;
class FSocket;

/** Name of the platform's own subsystem; the stand-in models the Linux build. */
#ifndef PLATFORM_SOCKETSUBSYSTEM
#define PLATFORM_SOCKETSUBSYSTEM FName(TEXT("LINUX"))
#endif

class SOCKETS_API ISocketSubsystem
{
public:
	/** The subsystem of that name, or the platform's for NAME_None; null when there is none. */
	static ISocketSubsystem* Get(const FName& SubsystemName = NAME_None);

	virtual ~ISocketSubsystem() {}

	/** A new socket of type NAME_Stream (TCP) or NAME_DGram (UDP), or null. */
	virtual FSocket* CreateSocket(
		const FName& SocketType, const FString& SocketDescription, bool bForceUDP = false) = 0;
	virtual void DestroySocket(FSocket* Socket) = 0;

	/**
	 * Starts a lookup of the host's IPv4 address on its own thread, or answers from the host cache at once.
	 * The caller owns the result and deletes it only once it is complete.
	 */
	virtual FResolveInfo* GetHostByName(const ANSICHAR* HostName) = 0;
	/** Forgets the cached address of the host, so the next lookup asks the resolver again. */
	virtual void RemoveHostNameFromCache(const ANSICHAR* HostName) = 0;

	virtual TSharedRef<FInternetAddr> CreateInternetAddr(uint32 Address = 0, uint32 Port = 0) = 0;
	/** This machine's address: its first IPv4 interface that is up and not loopback, else loopback. */
	virtual TSharedRef<FInternetAddr> GetLocalHostAddr(FOutputDevice& Out, bool& bCanBindAll);

	/** The error of the last failed socket call on this thread. */
	virtual ESocketErrors GetLastErrorCode() = 0;
	/** Maps a platform error number to the portable set. */
	virtual ESocketErrors TranslateErrorCode(int32 Code) = 0;
};
