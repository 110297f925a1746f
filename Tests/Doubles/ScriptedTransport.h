#pragma once

#include "KvTransport.h"

/**
 * A transport the test drives: Connect leaves it Connecting until the test says otherwise, received
 * chunks are queued by the test, and every accepted byte is kept.
 */
class FScriptedTransport : public IKvTransport
{
public:
	EKvTransportState State = EKvTransportState::Idle;
	FString LastError;
	FString Host;
	int32 Port = 0;
	int32 ConnectCount = 0;
	int32 CloseCount = 0;
	int32 PollCount = 0;
	/** When false, Send refuses (returns false) and keeps nothing. */
	bool bAcceptSends = true;
	/** When true, Send fails the stream, as writing to a peer that has reset it does, and keeps nothing. */
	bool bFailOnSend = false;
	/** Every byte accepted by Send, in order. */
	TArray<uint8> Sent;
	/** Unacknowledged that leaves nothing of a session acknowledged. */
	static constexpr int64 NothingAcknowledged = 1LL << 40;
	/** Bytes at the end of this session's stream that the peer has not acknowledged; 0 is a healthy link. */
	int64 Unacknowledged = 0;
	/** When false, the platform cannot tell what the peer acknowledged. */
	bool bKnowsAcknowledged = true;
	/** What GetUnsentBytes reports: bytes the peer has not taken yet. */
	int64 Unsent = 0;
	/** When true the peer reads nothing: every accepted byte stays unsent. */
	bool bPeerStalled = false;
	/** Aborts, which also count as closes. */
	int32 AbortCount = 0;

	virtual void Connect(const FString& InHost, int32 InPort) override;
	virtual void Close() override;
	virtual void Poll() override { ++PollCount; }
	virtual EKvTransportState GetState() const override { return State; }
	virtual FString GetLastError() const override { return LastError; }
	virtual bool Send(const TArray<uint8>& Bytes) override;
	virtual bool TryReceive(TArray<uint8>& OutChunk) override;
	virtual int64 GetAcknowledgedBytes() const override;
	virtual int64 GetUnsentBytes() const override { return Unsent; }
	virtual void Abort() override;

	/** Queues the UTF-8 bytes of Text followed by the record separator. */
	void ReceiveFrame(const FString& Text);
	/** Queues raw bytes as one chunk. */
	void ReceiveBytes(const uint8* Bytes, int32 Count);
	void ReceiveBytes(const TArray<uint8>& Bytes) { ReceiveBytes(Bytes.GetData(), Bytes.Num()); }
	/** Chunks queued and not yet handed out. */
	int32 Pending() const { return IncomingEnds.Num() - NextIncoming; }
	void Fail(const FString& Why);
	/** The texts of the complete frames sent so far. */
	TArray<FString> SentFrames() const;

private:
	/** Bytes accepted in this session; Sent may be emptied by a test that has read it. */
	int64 SessionBytes = 0;
	/**
	 * The chunks TryReceive hands out, first in first out: their bytes end to end, and where each ends. Queuing and
	 * taking a chunk allocates nothing of its own, and a long stream is not moved down at every chunk.
	 */
	TArray<uint8> IncomingBytes;
	TArray<int32> IncomingEnds;
	int32 NextIncoming = 0;
};
