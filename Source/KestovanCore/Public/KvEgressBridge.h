#pragma once

#include "CoreMinimal.h"
#include "KvPlatform.h"

class FKvEventBus;
class FKvObject;

/** Hands one event to the connection. */
typedef TFunction<EKvSendResult(const FString&, const TSharedPtr<FKvObject>&)> FKvSendFunction;

/**
 * The one bus subscriber that carries outbound events to the relay. Sends at once while the link is ready and
 * nothing older waits; otherwise keeps the event in a bounded first-in, first-out backlog that drains as soon as
 * the link is ready again. When the backlog is full the oldest events go first. It learns the link's state only
 * from the connection's internal authenticated and lost topics.
 */
class KESTOVANCORE_API FKvEgressBridge
{
public:
	typedef FKvSendFunction FSend;

	/** One waiting event; the payload is shared with its publisher, not copied. */
	struct FPending
	{
		FString Topic;
		TSharedPtr<FKvObject> Data;
	};

	/** Subscribes to the egress prefixes, then to the internal authenticated and lost topics. Cap below 1 counts as 1.
	 */
	FKvEgressBridge(FKvEventBus& InBus, FSend InSend, IKvLog& InLog, int32 InCap);
	FKvEgressBridge(const FKvEgressBridge&) = delete;
	FKvEgressBridge& operator=(const FKvEgressBridge&) = delete;

	/** The handler of every egress topic. */
	void OnEvent(const FString& Topic, const TSharedPtr<FKvObject>& Data);
	/** Drains the backlog, oldest first, until it is empty or the link refuses. */
	void Flush();
	/**
	 * Once per client tick: while the link is ready, drains what a slow relay left waiting as soon as it has room
	 * again, rather than at the next event. Nothing to do while the backlog is empty.
	 */
	void Tick();
	/** Appends to the backlog, pushing out the oldest event when it is full. */
	void Enqueue(const FString& Topic, const TSharedPtr<FKvObject>& Data);
	/**
	 * Puts events that were sent but never reached the relay back at the front of the backlog, in their order, ahead
	 * of everything that waits; they count toward the cap, and the oldest go first when it is exceeded. Events is
	 * emptied.
	 */
	void Requeue(TArray<FPending>& Events);

	int32 QueueLength() const { return Queue.Num(); }
	bool IsReady() const { return bReady; }
	int32 GetCap() const { return Cap; }
	/** Events the link took since start. */
	int64 GetSentCount() const { return SentCount; }
	/** Events lost since start: pushed out of a full backlog, or refused for good by the link. */
	int64 GetDroppedCount() const { return DroppedCount; }
	/** Events put back by Requeue since start. */
	int64 Requeued() const { return RequeuedCount; }

private:
	/** Writes the backlog-full message once per episode. */
	void WarnFull();
	/** Sends one event; false when the link refused it for now. Events that can never be sent are dropped here. */
	bool TrySend(const FString& Topic, const TSharedPtr<FKvObject>& Data);

	FSend Send;
	IKvLog& Log;
	int32 Cap;
	bool bReady;
	/** The backlog-full message was written since the backlog was last empty. */
	bool bWarnedFull;
	/** Oldest first. */
	TArray<FPending> Queue;
	int64 SentCount;
	int64 DroppedCount;
	int64 RequeuedCount;
};
