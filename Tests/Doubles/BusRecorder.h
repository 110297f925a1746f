#pragma once

#include "KvEventBus.h"
#include "KvValue.h"

/** Records every event published under a prefix, in order. */
class FBusRecorder
{
public:
	struct FEvent
	{
		FString Topic;
		TSharedPtr<FKvObject> Data;
	};

	TArray<FEvent> Events;

	FBusRecorder(FKvEventBus& Bus, const FString& Prefix = TEXT("v1/"))
	{
		Bus.Subscribe(Prefix,
			[this](const FString& Topic, const TSharedPtr<FKvObject>& Data) {
			Events.Add({Topic, Data});
		});
	}

	/** Topics in publish order. */
	TArray<FString> Topics() const
	{
		TArray<FString> Out;
		for (const FEvent& Event : Events)
		{
			Out.Add(Event.Topic);
		}
		return Out;
	}

	/** Events of one topic (exact, letter case significant), in order. */
	TArray<FEvent> Of(const FString& Topic) const
	{
		TArray<FEvent> Out;
		for (const FEvent& Event : Events)
		{
			if (Event.Topic.Equals(Topic, ESearchCase::CaseSensitive))
			{
				Out.Add(Event);
			}
		}
		return Out;
	}

	void Clear() { Events.Empty(); }
};
