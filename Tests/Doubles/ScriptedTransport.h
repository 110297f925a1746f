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
	/** Chunks handed out by TryReceive, first in first out. */
	TArray<TArray<uint8>> Incoming;
	/** Every byte accepted by Send, in order. */
	TArray<uint8> Sent;

	virtual void Connect(const FString& InHost, int32 InPort) override;
	virtual void Close() override;
	virtual void Poll() override { ++PollCount; }
	virtual EKvTransportState GetState() const override { return State; }
	virtual FString GetLastError() const override { return LastError; }
	virtual bool Send(const TArray<uint8>& Bytes) override;
	virtual bool TryReceive(TArray<uint8>& OutChunk) override;

	/** Queues the UTF-8 bytes of Text followed by the record separator. */
	void ReceiveFrame(const FString& Text);
	/** Queues raw bytes as one chunk. */
	void ReceiveBytes(const TArray<uint8>& Bytes) { Incoming.Add(Bytes); }
	void Fail(const FString& Why);
	/** The texts of the complete frames sent so far. */
	TArray<FString> SentFrames() const;
};
