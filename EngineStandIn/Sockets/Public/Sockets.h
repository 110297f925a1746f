// The stand-in socket: a POSIX TCP socket behind the engine's socket interface.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Timespan.h"
#include "SocketTypes.h"

class FInternetAddr;

class SOCKETS_API FSocket
{
public:
	FSocket()
		: SocketType(SOCKTYPE_Unknown)
	{
	}
	FSocket(ESocketType InSocketType, const FString& InSocketDescription)
		: SocketType(InSocketType)
		, SocketDescription(InSocketDescription)
	{
	}
	virtual ~FSocket() {}

	virtual bool Close() = 0;
	/** True when connected or, on a non-blocking socket, when the connect is under way. */
	virtual bool Connect(const FInternetAddr& Addr) = 0;
	/** True when bytes wait to be read; PendingDataSize says how many. */
	virtual bool HasPendingData(uint32& PendingDataSize) = 0;
	/** False on failure, including a full socket buffer (the subsystem's last error is then SE_EWOULDBLOCK). */
	virtual bool Send(const uint8* Data, int32 Count, int32& BytesSent) = 0;
	/**
	 * On a stream socket: true when bytes were read, or when none are there yet (BytesRead 0);
	 * false when the peer closed the stream or the socket failed.
	 */
	virtual bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead,
		ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None) = 0;
	/** Whether the condition holds within WaitTime; a zero WaitTime only tests. */
	virtual bool Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime) = 0;
	virtual ESocketConnectionState GetConnectionState() = 0;
	virtual bool SetNonBlocking(bool bIsNonBlocking = true) = 0;
	/** Whether closing waits up to Timeout seconds for unsent bytes; lingering with 0 makes the close reset the stream.
	 */
	virtual bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0) = 0;
	/** The local port, or 0 when unbound. */
	virtual int32 GetPortNo() = 0;

	ESocketType GetSocketType() const { return SocketType; }
	FString GetDescription() const { return SocketDescription; }

protected:
	const ESocketType SocketType;
	FString SocketDescription;
};
