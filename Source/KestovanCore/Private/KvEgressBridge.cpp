/*
 * Passes events from the bus to the Send callback in order, and keeps a bounded backlog while the
 * link is not authenticated or Send asks for a retry. The authenticated topic opens the gate and
 * flushes, the lost topic closes it, and Tick tries again what still waits. Queue runs from oldest
 * to newest, and overflow drops from the front.
 */
#include "KvEgressBridge.h"

#include "KvEventBus.h"
#include "KvTopics.h"

// The cap is at least 1 because Enqueue removes the front of a full queue, which must then hold
// something.
FKvEgressBridge::FKvEgressBridge(FKvEventBus& InBus, FSend InSend, IKvLog& InLog, int32 InCap)
	: Send(MoveTemp(InSend))
	, Log(InLog)
	, Cap(FMath::Max(1, InCap))
	, bReady(false)
	, bWarnedFull(false)
	, SentCount(0)
	, DroppedCount(0)
	, RequeuedCount(0)
{
	// The handlers capture this, so the bridge must stay in place as long as the bus can publish.
	for (const FString& Prefix : KvTopics::EgressPrefixes())
	{
		InBus.Subscribe(
			Prefix, [this](const FString& Topic, const TSharedPtr<FKvObject>& Data) { OnEvent(Topic, Data); });
	}
	InBus.Subscribe(KvTopics::InternalAuthenticated,
		[this](const FString&, const TSharedPtr<FKvObject>&)
		{
		bReady = true;
		Flush();
	});
	// The backlog stays: what was not sent before the loss leaves after the next authentication.
	InBus.Subscribe(KvTopics::InternalLost, [this](const FString&, const TSharedPtr<FKvObject>&) { bReady = false; });
}

void FKvEgressBridge::OnEvent(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	if (bReady)
	{
		// Older events leave first; a new one never overtakes them.
		Flush();
		if (Queue.Num() == 0 && TrySend(Topic, Data))
		{
			return;
		}
	}
	Enqueue(Topic, Data);
}

void FKvEgressBridge::Flush()
{
	while (Queue.Num() > 0)
	{
		const FPending Front = Queue[0];
		if (!TrySend(Front.Topic, Front.Data))
		{
			return;
		}
		Queue.RemoveAt(0);
	}
	// Reached only with the backlog drained, so the warning comes once per backlog, not once per
	// dropped event.
	bWarnedFull = false;
}

void FKvEgressBridge::Tick()
{
	if (bReady && Queue.Num() > 0)
	{
		Flush();
	}
}

void FKvEgressBridge::Enqueue(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	if (Queue.Num() >= Cap)
	{
		WarnFull();
		Queue.RemoveAt(0);
		++DroppedCount;
	}
	Queue.Add({Topic, Data});
}

void FKvEgressBridge::Requeue(TArray<FPending>& Events)
{
	if (Events.Num() == 0)
	{
		return;
	}
	RequeuedCount += Events.Num();
	Log.Info(FString::Printf(TEXT("egress: %d events the relay never received will be sent again"), Events.Num()));
	Queue.Insert(Events, 0);
	Events.Empty();
	// With a cap of 5, 3 waiting and 4 put back in front, the 2 oldest of those 4 go.
	const int32 Excess = Queue.Num() - Cap;
	if (Excess > 0)
	{
		WarnFull();
		Queue.RemoveAt(0, Excess);
		DroppedCount += Excess;
	}
}

void FKvEgressBridge::WarnFull()
{
	if (!bWarnedFull)
	{
		bWarnedFull = true;
		Log.Error(
			FString::Printf(TEXT("egress: the backlog is full (%d); dropping the oldest events from here on"), Cap));
	}
}

// True means the event is finished with, sent or discarded; false means keep it.
bool FKvEgressBridge::TrySend(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	switch (Send(Topic, Data))
	{
		case EKvSendResult::Retry:
			return false;
		case EKvSendResult::Permanent:
			// Never blocks the events behind it.
			Log.Error(FString::Printf(TEXT("egress: discarding an event that can never be sent (%s)"), *Topic));
			++DroppedCount;
			return true;
		default:
			++SentCount;
			return true;
	}
}
