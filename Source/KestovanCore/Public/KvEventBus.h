#pragma once

#include "CoreMinimal.h"

class FKvObject;
class IKvLog;

/** Receives a topic and its payload (possibly null). */
typedef TFunction<void(const FString&, const TSharedPtr<FKvObject>&)> FKvBusHandler;

/**
 * Synchronous topic-prefix bus: every feature publishes here, every consumer subscribes by prefix.
 * Delivery is in subscription order and depth-first when a handler publishes.
 */
class KESTOVANCORE_API FKvEventBus
{
public:
	struct FSubscription
	{
		FString Prefix;
		FKvBusHandler Handler;
	};

	explicit FKvEventBus(IKvLog* InLog);

	void Subscribe(const FString& Prefix, FKvBusHandler Handler);
	void Publish(const FString& Topic, const TSharedPtr<FKvObject>& Data);
	int32 SubscriberCount() const;
	TArray<FString> Prefixes() const;

private:
	/** Held by shared pointer so a publish in progress keeps its own references. */
	TArray<TSharedPtr<FSubscription>> Subscriptions;
	IKvLog* Log;
};
