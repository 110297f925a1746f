#pragma once

#include "CoreMinimal.h"

/** State of a byte-stream transport. */
enum class EKvTransportState : uint8
{
	Idle = 0,
	Connecting = 1,
	Connected = 2,
	Failed = 3,
};

/** A byte stream to the relay; never blocks the caller. */
class KESTOVANCORE_API IKvTransport
{
public:
	virtual ~IKvTransport() {}
	/** Starts a new attempt; the outcome shows in GetState (possibly Failed at once). */
	virtual void Connect(const FString& Host, int32 Port) = 0;
	/** Releases everything and returns to Idle. */
	virtual void Close() = 0;
	/** Advances an attempt in progress, or flushes held bytes when connected. */
	virtual void Poll() = 0;
	virtual EKvTransportState GetState() const = 0;
	/** Short code of the last failure, e.g. "connect_failed". */
	virtual FString GetLastError() const = 0;
	/** True when the bytes were accepted and the stream is still connected. */
	virtual bool Send(const TArray<uint8>& Bytes) = 0;
	/** True when OutChunk holds at least one received byte. */
	virtual bool TryReceive(TArray<uint8>& OutChunk) = 0;
	/** Bytes accepted by Send and not yet written to the stream: what the peer has not taken yet. */
	virtual int64 GetUnsentBytes() const = 0;
	/**
	 * How many bytes of this session's stream, counted from its start, the peer's TCP has acknowledged; -1 when
	 * the platform cannot tell. Read before Close or Abort, which end the session.
	 */
	virtual int64 GetAcknowledgedBytes() const = 0;
	/**
	 * Like Close, but nothing more of the stream reaches the peer: bytes not yet acknowledged are discarded and the
	 * stream is reset, so that what is sent again on the next session cannot also arrive late on this one.
	 */
	virtual void Abort() = 0;
};
