// A POSIX TCP socket behind the engine's socket interface.
#pragma once

#include "Sockets.h"

// Ties one POSIX descriptor to the life of a socket object: the constructor takes it over and the
// destructor calls Close. It declares the same socket operations as FSocketBSD except SetLinger,
// and CreateSocket builds an FSocketBSD, not this class.
class FSocketPosix : public FSocket
{
public:
	FSocketPosix(int InDescriptor, ESocketType InSocketType, const FString& InSocketDescription)
		: FSocket(InSocketType, InSocketDescription)
		, Descriptor(InDescriptor)
	{
	}
	// During destruction the call resolves to this class's own Close, not a further subclass's
	// override.
	virtual ~FSocketPosix() override { Close(); }

	virtual bool Close() override;
	virtual bool Connect(const FInternetAddr& Addr) override;
	virtual bool HasPendingData(uint32& PendingDataSize) override;
	virtual bool Send(const uint8* Data, int32 Count, int32& BytesSent) override;
	virtual bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead,
		ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None) override;
	virtual bool Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime) override;
	virtual ESocketConnectionState GetConnectionState() override;
	virtual bool SetNonBlocking(bool bIsNonBlocking = true) override;
	virtual int32 GetPortNo() override;

private:
	/** -1 once closed. */
	int Descriptor;
};
