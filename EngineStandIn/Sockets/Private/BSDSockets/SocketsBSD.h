// The stand-in's one socket class: a POSIX TCP socket behind the engine's socket interface. It sits where the
// engine keeps its BSD socket (the Sockets module's private folder), under the same name, so a module that adds
// that folder to its include path reaches the platform descriptor as it would in the engine.
#pragma once

#include "Sockets.h"

/** The platform's socket handle: a file descriptor on POSIX systems. */
typedef int32 SOCKET;

class FSocketBSD : public FSocket
{
public:
	FSocketBSD(SOCKET InSocket, ESocketType InSocketType, const FString& InSocketDescription)
		: FSocket(InSocketType, InSocketDescription)
		, Socket(InSocket)
	{
	}
	virtual ~FSocketBSD() override { Close(); }

	/** The native descriptor, for anyone who knows the socket is one of these; -1 once closed. */
	SOCKET GetNativeSocket() { return Socket; }

	virtual bool Close() override;
	virtual bool Connect(const FInternetAddr& Addr) override;
	virtual bool HasPendingData(uint32& PendingDataSize) override;
	virtual bool Send(const uint8* Data, int32 Count, int32& BytesSent) override;
	virtual bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead,
		ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None) override;
	virtual bool Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime) override;
	virtual ESocketConnectionState GetConnectionState() override;
	virtual bool SetNonBlocking(bool bIsNonBlocking = true) override;
	virtual bool SetLinger(bool bShouldLinger = true, int32 Timeout = 0) override;
	virtual int32 GetPortNo() override;

private:
	/** -1 once closed. */
	SOCKET Socket;
};
