/*
 * Hands each published event to the handlers whose prefix its topic starts with, in the order they
 * subscribed and before Publish returns. A slow handler therefore holds up the publisher.
 */
#include "KvEventBus.h"

#include "KvPlatform.h"

FKvEventBus::FKvEventBus(IKvLog* InLog)
	: Log(InLog)
{
}

void FKvEventBus::Subscribe(const FString& Prefix, FKvBusHandler Handler)
{
	if (Prefix.IsEmpty() || !Handler)
	{
		if (Log)
		{
			Log->Error(TEXT("bus: refusing a subscription with no prefix or no handler"));
		}
		return;
	}
	// Shared, so that the snapshot in Publish copies pointers, not handlers, and a running handler
	// stays put when the list grows.
	TSharedPtr<FSubscription> Subscription = MakeShared<FSubscription>();
	Subscription->Prefix = Prefix;
	Subscription->Handler = MoveTemp(Handler);
	Subscriptions.Add(Subscription);
}

void FKvEventBus::Publish(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	if (Topic.IsEmpty())
	{
		return;
	}
	// A snapshot: handlers may subscribe (not delivered this event) or publish (delivered depth-first).
	const TArray<TSharedPtr<FSubscription>> Snapshot = Subscriptions;
	for (const TSharedPtr<FSubscription>& Subscription : Snapshot)
	{
		// Plain text matching: the prefix "a.b" also takes "a.bc".
		if (Topic.StartsWith(Subscription->Prefix, ESearchCase::CaseSensitive))
		{
			Subscription->Handler(Topic, Data);
		}
	}
}

int32 FKvEventBus::SubscriberCount() const
{
	return Subscriptions.Num();
}

TArray<FString> FKvEventBus::Prefixes() const
{
	TArray<FString> Out;
	Out.Reserve(Subscriptions.Num());
	for (const TSharedPtr<FSubscription>& Subscription : Subscriptions)
	{
		Out.Add(Subscription->Prefix);
	}
	return Out;
}
