/*
 * Checks the delivery rules of the event bus: a handler gets each event whose topic starts with
 * its prefix, in order of subscription and within the Publish call itself. Handlers write what
 * they see into one shared list, so a single comparison covers who was called, with what and in
 * which order. Two tests call back into the bus from a handler, to publish or to subscribe while a
 * delivery is under way.
 */
#include "KvEventBus.h"
#include "KvValue.h"

#include "CapturingLog.h"
#include "TestText.h"

#include <gtest/gtest.h>

namespace
{
/** Records which handler saw which topic, in delivery order. */
struct FDeliveries
{
	TArray<FString> Seen;

	// The handler keeps a pointer to this object, which must still exist at each Publish. The name
	// is copied.
	FKvBusHandler Named(const FString& Name)
	{
		return [this, Name](const FString& Topic, const TSharedPtr<FKvObject>&) { Seen.Add(Name + TEXT(":") + Topic); };
	}
};
}

TEST(KvEventBus, RefusesEmptyPrefixOrUnsetHandlerAndLogsWhenItHasALog)
{
	FCapturingLog Log;
	FKvEventBus Bus(&Log);
	FDeliveries D;
	Bus.Subscribe(TEXT(""), D.Named(TEXT("a")));
	Bus.Subscribe(TEXT("v1/"), FKvBusHandler());
	EXPECT_EQ(Bus.SubscriberCount(), 0);
	ASSERT_EQ(Log.Errors().Num(), 2);
	EXPECT_TRUE(Log.Has(TEXT("bus: refusing a subscription with no prefix or no handler")));

	// The bus accepts a null log, and the refusal has to work without one.
	FKvEventBus Silent(nullptr);
	Silent.Subscribe(TEXT(""), D.Named(TEXT("a")));
	EXPECT_EQ(Silent.SubscriberCount(), 0);
}

TEST(KvEventBus, MatchesPrefixesTextuallyAndCaseSensitively)
{
	FKvEventBus Bus(nullptr);
	FDeliveries D;
	Bus.Subscribe(TEXT("v1/player/"), D.Named(TEXT("p")));
	Bus.Publish(TEXT("v1/player/connected"), nullptr);
	Bus.Publish(TEXT("v1/player/"), nullptr);
	Bus.Publish(TEXT("V1/player/connected"), nullptr);
	Bus.Publish(TEXT("v1/player"), nullptr);
	Bus.Publish(TEXT(""), nullptr);
	EXPECT_EQ(D.Seen, (TArray<FString>{TEXT("p:v1/player/connected"), TEXT("p:v1/player/")}));
	// The comparison above ignores case, as == on FString does, so it could not tell v1 from V1.
	// This loop can.
	for (const FString& S : D.Seen)
	{
		EXPECT_TRUE(S.Equals(TEXT("p:v1/player/connected"), ESearchCase::CaseSensitive) ||
			S.Equals(TEXT("p:v1/player/"), ESearchCase::CaseSensitive));
	}
}

TEST(KvEventBus, DeliversInSubscriptionOrderWithDuplicatesAndKeepsPrefixes)
{
	FKvEventBus Bus(nullptr);
	FDeliveries D;
	Bus.Subscribe(TEXT("v1/"), D.Named(TEXT("a")));
	Bus.Subscribe(TEXT("v1/match/"), D.Named(TEXT("b")));
	Bus.Subscribe(TEXT("v1/"), D.Named(TEXT("c")));
	Bus.Publish(TEXT("v1/match/firstblood"), nullptr);
	EXPECT_EQ(D.Seen,
		(TArray<FString>{TEXT("a:v1/match/firstblood"), TEXT("b:v1/match/firstblood"), TEXT("c:v1/match/firstblood")}));
	EXPECT_EQ(Bus.SubscriberCount(), 3);
	const TArray<FString> Prefixes = Bus.Prefixes();
	ASSERT_EQ(Prefixes.Num(), 3);
	EXPECT_TRUE(Prefixes[0].Equals(TEXT("v1/"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Prefixes[1].Equals(TEXT("v1/match/"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Prefixes[2].Equals(TEXT("v1/"), ESearchCase::CaseSensitive));
}

TEST(KvEventBus, NestedPublishRunsDepthFirst)
{
	FKvEventBus Bus(nullptr);
	FDeliveries D;
	Bus.Subscribe(TEXT("v1/a"),
		[&](const FString& Topic, const TSharedPtr<FKvObject>&)
		{
		D.Seen.Add(TEXT("first:") + Topic);
		// This publish finishes before the outer one goes on, so the catch-all handler sees v1/b
		// ahead of v1/a.
		Bus.Publish(TEXT("v1/b"), nullptr);
	});
	Bus.Subscribe(TEXT("v1/"), D.Named(TEXT("all")));
	Bus.Publish(TEXT("v1/a"), nullptr);
	EXPECT_EQ(D.Seen, (TArray<FString>{TEXT("first:v1/a"), TEXT("all:v1/b"), TEXT("all:v1/a")}));
}

TEST(KvEventBus, SubscriptionMadeDuringDeliveryStartsWithTheNextEvent)
{
	FKvEventBus Bus(nullptr);
	FDeliveries D;
	bool bSubscribed = false;
	Bus.Subscribe(TEXT("v1/"),
		[&](const FString&, const TSharedPtr<FKvObject>&)
		{
		// Without the flag the handler would add another subscriber at each event, and v1/two
		// would not be the simple case of one late handler.
		if (!bSubscribed)
		{
			bSubscribed = true;
			Bus.Subscribe(TEXT("v1/"), D.Named(TEXT("late")));
		}
	});
	Bus.Publish(TEXT("v1/one"), nullptr);
	EXPECT_EQ(D.Seen.Num(), 0);
	Bus.Publish(TEXT("v1/two"), nullptr);
	EXPECT_EQ(D.Seen, (TArray<FString>{TEXT("late:v1/two")}));
}

TEST(KvEventBus, PassesTheSamePayloadOrNull)
{
	FKvEventBus Bus(nullptr);
	// Raw pointers are kept so that the checks compare identity, not content. Two handlers and two
	// events give four entries, the first two from the event with a payload.
	TArray<const FKvObject*> Got;
	Bus.Subscribe(TEXT("v1/"), [&](const FString&, const TSharedPtr<FKvObject>& Data) { Got.Add(Data.Get()); });
	Bus.Subscribe(TEXT("v1/"), [&](const FString&, const TSharedPtr<FKvObject>& Data) { Got.Add(Data.Get()); });
	const TSharedPtr<FKvObject> Payload = FKvObject::Make();
	Bus.Publish(TEXT("v1/x"), Payload);
	Bus.Publish(TEXT("v1/x"), nullptr);
	ASSERT_EQ(Got.Num(), 4);
	EXPECT_EQ(Got[0], Payload.Get());
	EXPECT_EQ(Got[1], Payload.Get());
	EXPECT_EQ(Got[2], nullptr);
	EXPECT_EQ(Got[3], nullptr);
}
