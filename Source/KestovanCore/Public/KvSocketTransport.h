#pragma once

#include "CoreMinimal.h"
#include "KvTransport.h"

class FSocket;
class FResolveInfo;

/**
 * The relay link's byte stream: one outbound TCP connection over the engine's socket subsystem. Nothing here
 * waits: host names resolve on the engine's lookup thread and are polled, the socket is non-blocking, the
 * connect is completed by polling, and bytes the socket cannot take yet wait in a bounded buffer. Failures
 * become the Failed state plus a short code (GetLastError); the transport never logs.
 */
class KESTOVANCORE_API FKvSocketTransport : public IKvTransport
{
public:
	/**
	 * The most bytes Pending may hold; a Send beyond it fails the stream instead of growing it. The connection stops
	 * handing over events far below it, so this is only the last guard.
	 */
	static constexpr int32 MaxPendingBytes = 1048576;
	/** The size of one read. */
	static constexpr int32 ReadChunkBytes = 16384;

	FKvSocketTransport() {}
	virtual ~FKvSocketTransport() override;

	FKvSocketTransport(const FKvSocketTransport&) = delete;
	FKvSocketTransport& operator=(const FKvSocketTransport&) = delete;

	virtual void Connect(const FString& Host, int32 Port) override;
	virtual void Close() override;
	virtual void Poll() override;
	virtual EKvTransportState GetState() const override { return State; }
	virtual FString GetLastError() const override { return LastError; }
	virtual bool Send(const TArray<uint8>& Bytes) override;
	virtual bool TryReceive(TArray<uint8>& OutChunk) override;
	virtual int64 GetUnsentBytes() const override { return Pending.Num(); }
	/** Asks the platform: SIOCOUTQ on Linux, SIO_TCP_INFO on Windows (10 version 1703 and later). */
	virtual int64 GetAcknowledgedBytes() const override;
	virtual void Abort() override;

	/** Bytes accepted by Send and not yet written to the socket, for checks of the memory bound. */
	int32 GetPendingBytes() const { return Pending.Num(); }

	/**
	 * Whether Host is written as four groups of 1 to 3 ASCII digits joined by single dots, with nothing else.
	 * No range check: "999.1.1.1" is a literal, which the engine then rejects.
	 */
	static bool IsAddressLiteral(const FString& Host);

private:
	void Fail(const FString& Why);
	/** Creates the socket and starts a non-blocking connect to Ip at TargetPort. */
	void BeginConnect(uint32 Ip);
	/** Writes as much of Pending as the socket takes now. */
	void FlushPending();

	EKvTransportState State = EKvTransportState::Idle;
	/** Emptied only by Connect. */
	FString LastError;
	/** Owned; null when none. */
	FSocket* Socket = nullptr;
	/** Owned lookup in flight; null when none. Never deleted before it reports completion. */
	FResolveInfo* Resolve = nullptr;
	int32 TargetPort = 0;
	FString TargetHost;
	/** Platform seconds before which the costly connection-state query is not repeated. */
	double NextStateCheck = 0.0;
	/** Bytes accepted by Send and not yet written to the socket. */
	TArray<uint8> Pending;
	/** Bytes the socket has taken since the connect began: where the stream the platform knows of ends. */
	int64 Written = 0;
};
