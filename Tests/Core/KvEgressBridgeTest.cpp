/*
 * Checks how events published on the bus reach the relay, wait while they cannot, or are dropped.
 * Most tests put a bridge on a bus of its own, script the link's answers, publish numbered events
 * and compare the numbers that were accepted. Login and loss are bus events too, so tests steer
 * the bridge by publishing them. Older events must leave before newer ones, and a full backlog
 * gives up its oldest. The last test runs the whole client and compares the topics published with
 * the frames sent.
 */
#include "KvEgressBridge.h"

#include "KvClient.h"
#include "KvEventBus.h"
#include "KvJson.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

namespace
{
/** A bridge on its own bus, sending through a function the test scripts. */
class FEgressBridgeTest : public ::testing::Test
{
public:
	// One attempt to send, refused ones included: Calls.Num() counts tries, while Delivered()
	// picks out the successes.
	struct FCall
	{
		FString Topic;
		TSharedPtr<FKvObject> Data;
		EKvSendResult Result;
	};

	FCapturingLog Log;
	FKvEventBus Bus{&Log};
	/** What the link answers to a well-formed topic; a topic with a space is refused for good, as the wire does. */
	EKvSendResult Answer = EKvSendResult::Ok;
	/** When not negative, how many more sends the link takes before it answers Retry. */
	int32 OkBudget = -1;
	TArray<FCall> Calls;
	// Declared after the log, the bus and Calls, and so destroyed before them.
	TUniquePtr<FKvEgressBridge> Bridge;

	// Called by each test that uses the shared bridge, so that it can choose the cap. The bridge
	// subscribes when it is built, so events published earlier do not reach it.
	void Make(int32 Cap = 1000)
	{
		Bridge = MakeUnique<FKvEgressBridge>(
			Bus,
			[this](const FString& Topic, const TSharedPtr<FKvObject>& Data)
			{
			EKvSendResult Result = Topic.Contains(TEXT(" ")) ? EKvSendResult::Permanent : Answer;
			if (Result == EKvSendResult::Ok && OkBudget >= 0)
			{
				Result = OkBudget > 0 ? EKvSendResult::Ok : EKvSendResult::Retry;
				// With a budget of 1 the first send gets Ok and leaves 0, and later ones get
				// Retry. Max holds the count at 0, because -1 would mean no limit again.
				OkBudget = FMath::Max(0, OkBudget - 1);
			}
			Calls.Add({Topic, Data, Result});
			return Result;
			},
			Log, Cap);
	}

	static TSharedRef<FKvObject> Numbered(int32 N)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("N"), N);
		return Data;
	}

	void PublishNumbered(int32 N, const FString& Topic = KvTopics::PlayerChat) { Bus.Publish(Topic, Numbered(N)); }
	// The bridge handles login and loss during Publish, so a test can check their effect right
	// after the call.
	void Authenticate() { Bus.Publish(KvTopics::InternalAuthenticated, FKvObject::Make()); }
	void Lose() { Bus.Publish(KvTopics::InternalLost, nullptr); }

	/** The N of every call that the link accepted, in order. */
	TArray<int64> Delivered() const
	{
		TArray<int64> Out;
		for (const FCall& Call : Calls)
		{
			int64 N = -1;
			if (Call.Result == EKvSendResult::Ok && Call.Data.IsValid() && Call.Data->TryGetInteger(TEXT("N"), N))
			{
				Out.Add(N);
			}
		}
		return Out;
	}

	// Both ends are included: Range(5, 1004) holds 1000 numbers.
	static TArray<int64> Range(int64 First, int64 Last)
	{
		TArray<int64> Out;
		for (int64 N = First; N <= Last; ++N)
		{
			Out.Add(N);
		}
		return Out;
	}
};

TEST_F(FEgressBridgeTest, SubscribesToTheEgressPrefixesThenToTheLinkTopics)
{
	Make();
	const TArray<FString> Expected = {TEXT("v1/player/"), TEXT("v1/match/"), TEXT("v1/server/"), TEXT("v1/ut4/"),
		TEXT("v1/kestovan/relay/"), TEXT("v1/kestovan/internal/authenticated"), TEXT("v1/kestovan/internal/lost")};
	// Prefixes are listed in the order of subscription, so comparing by index checks that order as
	// well. Equals is used because == on FString ignores case.
	const TArray<FString> Prefixes = Bus.Prefixes();
	ASSERT_EQ(Expected.Num(), Prefixes.Num());
	for (int32 Index = 0; Index < Expected.Num(); ++Index)
	{
		EXPECT_TRUE(Expected[Index].Equals(Prefixes[Index], ESearchCase::CaseSensitive)) << ToStd(Prefixes[Index]);
	}
	EXPECT_FALSE(Bridge->IsReady());
	EXPECT_EQ(1000, Bridge->GetCap());
}

TEST_F(FEgressBridgeTest, OnlyEgressTopicsTravel)
{
	Make();
	Authenticate();
	// The first five must pass. Of the rest, two lie under v1/kestovan/ but outside relay/, one
	// has a capital V, and one lacks the slash that ends the prefix.
	const TCHAR* Topics[] = {TEXT("v1/player/chat"), TEXT("v1/match/firstblood"), TEXT("v1/server/catalog/sync"),
		TEXT("v1/ut4/anything"), TEXT("v1/kestovan/relay/embed"), TEXT("v1/kestovan/web/chat"),
		TEXT("v1/kestovan/admin/kick"), TEXT("V1/player/chat"), TEXT("v1/player")};
	for (const TCHAR* Topic : Topics)
	{
		Bus.Publish(Topic, nullptr);
	}
	ASSERT_EQ(5, Calls.Num());
	EXPECT_EQ(TEXT("v1/kestovan/relay/embed"), Calls[4].Topic);
	EXPECT_FALSE(Calls[0].Data.IsValid()) << "a null payload is passed on as null";
}

TEST_F(FEgressBridgeTest, ReadyWithAnEmptyBacklogSendsDuringThePublishSharingThePayload)
{
	Make();
	Authenticate();
	const TSharedRef<FKvObject> Data = Numbered(7);
	Bus.Publish(KvTopics::PlayerChat, Data);
	ASSERT_EQ(1, Calls.Num());
	EXPECT_EQ(Data, Calls[0].Data) << "shared, not copied";
	EXPECT_EQ(0, Bridge->QueueLength());
}

TEST_F(FEgressBridgeTest, OverflowKeepsTheNewestAndWarnsOncePerEpisode)
{
	Make();
	// Five more than the cap push out 0 to 4, which leaves 5 to 1004 for the login below.
	for (int32 N = 0; N < 1005; ++N)
	{
		PublishNumbered(N);
	}
	EXPECT_EQ(0, Calls.Num());
	EXPECT_EQ(1000, Bridge->QueueLength());
	EXPECT_EQ(1, Log.Lines.Num()) << Log.Dump();
	EXPECT_TRUE(Log.Has(TEXT("egress: the backlog is full (1000); dropping the oldest events from here on")));

	Authenticate();
	EXPECT_EQ(Range(5, 1004), Delivered());
	EXPECT_EQ(0, Bridge->QueueLength());

	// A new episode after the backlog was completely drained warns again.
	Lose();
	for (int32 N = 0; N < 1001; ++N)
	{
		PublishNumbered(N);
	}
	EXPECT_EQ(2, Log.CountContaining(TEXT("egress: the backlog is full (1000)")));
}

TEST_F(FEgressBridgeTest, PartlyDrainedBacklogIsStillTheSameEpisode)
{
	Make(3);
	// Event 0 is pushed out, leaving 1, 2 and 3. The budget of one then lets 1 through and stops
	// at 2, so 2 and 3 go on waiting.
	for (int32 N = 0; N < 4; ++N)
	{
		PublishNumbered(N);
	}
	ASSERT_EQ(1, Log.CountContaining(TEXT("egress: the backlog is full (3)")));
	OkBudget = 1;
	Authenticate();
	EXPECT_EQ(TArray<int64>({1}), Delivered());
	EXPECT_EQ(2, Bridge->QueueLength());
	// Event 4 fills the backlog again and 5 pushes out 2, since the spent budget makes the link
	// answer Retry.
	PublishNumbered(4);
	PublishNumbered(5);
	EXPECT_EQ(3, Bridge->QueueLength());
	EXPECT_EQ(1, Log.CountContaining(TEXT("egress: the backlog is full (3)"))) << "never emptied: no new warning";
}

TEST_F(FEgressBridgeTest, CapacityBelowOneBecomesOne)
{
	const int32 Caps[] = {0, -5};
	for (const int32 Cap : Caps)
	{
		Calls.Empty();
		// Each cap gets its own bus, declared before the bridge so that it outlives it. Calls is
		// emptied above so that Delivered() sees this round alone.
		FKvEventBus OwnBus(&Log);
		FKvEgressBridge Small(
			OwnBus,
			[this](const FString& Topic, const TSharedPtr<FKvObject>& Data)
			{
			Calls.Add({Topic, Data, EKvSendResult::Ok});
			return EKvSendResult::Ok;
			},
			Log, Cap);
		EXPECT_EQ(1, Small.GetCap());
		OwnBus.Publish(KvTopics::PlayerChat, Numbered(1));
		OwnBus.Publish(KvTopics::PlayerChat, Numbered(2));
		EXPECT_EQ(1, Small.QueueLength());
		OwnBus.Publish(KvTopics::InternalAuthenticated, nullptr);
		EXPECT_EQ(TArray<int64>({2}), Delivered()) << "the newest replaced the waiting one";
	}
}

TEST_F(FEgressBridgeTest, RefusedSendQueuesAndTheNextEventRetriesTheOlderOneFirst)
{
	Make();
	Authenticate();
	Answer = EKvSendResult::Retry;
	PublishNumbered(1);
	EXPECT_EQ(1, Bridge->QueueLength());
	PublishNumbered(2);
	ASSERT_EQ(2, Calls.Num()) << "the queued event is retried, the new one is not tried before it";
	int64 N = 0;
	ASSERT_TRUE(Calls[1].Data->TryGetInteger(TEXT("N"), N));
	EXPECT_EQ(1, N);
	EXPECT_EQ(2, Bridge->QueueLength());

	Answer = EKvSendResult::Ok;
	// Event 3 sets off the sending of 1 and 2 without a new login, because a Retry answer leaves
	// the bridge ready.
	PublishNumbered(3);
	EXPECT_EQ(Range(1, 3), Delivered());
	EXPECT_EQ(0, Bridge->QueueLength());
	EXPECT_TRUE(Bridge->IsReady());
}

TEST_F(FEgressBridgeTest, EventsThatCanNeverBeSentAreDroppedWithoutBlockingOthers)
{
	Make();
	PublishNumbered(1);
	// This one waits between two good events. The drain has to step over it; stopping here, as it
	// does on Retry, would hold up event 3 for good.
	PublishNumbered(2, TEXT("v1/player/bad topic"));
	PublishNumbered(3);
	Authenticate();
	EXPECT_EQ(TArray<int64>({1, 3}), Delivered());
	EXPECT_TRUE(Log.Has(TEXT("egress: discarding an event that can never be sent (v1/player/bad topic)")));

	// Nothing is waiting now, so this event is tried, and refused, during its own publish.
	PublishNumbered(4, TEXT("v1/match/also bad"));
	EXPECT_TRUE(Log.Has(TEXT("egress: discarding an event that can never be sent (v1/match/also bad)")));
	EXPECT_EQ(0, Bridge->QueueLength()) << "dropped, not queued";
}

TEST_F(FEgressBridgeTest, CountersTellSentFromDroppedAndARefusalForNowIsNeither)
{
	Make(3);
	// Five events against a cap of 3 push out 0 and 1, while 2, 3 and 4 wait.
	for (int32 N = 0; N < 5; ++N)
	{
		PublishNumbered(N);
	}
	EXPECT_EQ(2, Bridge->GetDroppedCount()) << "pushed out of the full backlog";

	// The link refuses for now: nothing counts; then one event it can never take is dropped and counted.
	Answer = EKvSendResult::Retry;
	Authenticate();
	EXPECT_EQ(0, Bridge->GetSentCount());
	Answer = EKvSendResult::Ok;
	// Publishing first drains 2, 3 and 4, which makes three sent, and then tries 5, which takes
	// the dropped count from 2 to 3. If 5 joined the full backlog before the drain, it would push
	// out 2 and the counts would be 2 and 4. The login that follows finds nothing waiting.
	PublishNumbered(5, TEXT("v1/player/bad topic"));
	Authenticate();
	EXPECT_EQ(3, Bridge->GetSentCount());
	EXPECT_EQ(3, Bridge->GetDroppedCount());
	PublishNumbered(6);
	EXPECT_EQ(4, Bridge->GetSentCount());
	EXPECT_EQ(0, Bridge->QueueLength());
}

TEST_F(FEgressBridgeTest, LossKeepsTheBacklogForTheNextAuthentication)
{
	Make();
	Authenticate();
	Answer = EKvSendResult::Retry;
	PublishNumbered(1);
	Lose();
	EXPECT_FALSE(Bridge->IsReady());
	PublishNumbered(2);
	PublishNumbered(3);
	const int32 Tries = Calls.Num();
	// The single try is the one event 1 made before the loss.
	EXPECT_EQ(Tries, 1) << "nothing is tried while not ready";
	EXPECT_EQ(3, Bridge->QueueLength());

	Answer = EKvSendResult::Ok;
	Authenticate();
	EXPECT_EQ(Range(1, 3), Delivered());
}

TEST_F(FEgressBridgeTest, RequeuedEventsGoFirstCountTowardTheCapAndTheOldestGoFirst)
{
	Make(5);
	PublishNumbered(10);
	PublishNumbered(11);
	TArray<FKvEgressBridge::FPending> Back;
	for (int32 N = 1; N <= 4; ++N)
	{
		Back.Add({KvTopics::PlayerChat, Numbered(N)});
	}
	// The four go in front of 10 and 11. That makes six for a cap of 5, so 1 is pushed out and 2,
	// 3, 4, 10, 11 remain. The array passed in is emptied, and Requeued() counts all four, the
	// dropped one included.
	Bridge->Requeue(Back);
	EXPECT_EQ(0, Back.Num());
	EXPECT_EQ(4, Bridge->Requeued());
	EXPECT_EQ(5, Bridge->QueueLength()) << "the oldest requeued event made room";
	EXPECT_EQ(1, Bridge->GetDroppedCount()) << "and is counted as dropped";
	EXPECT_EQ(1, Log.CountContaining(TEXT("egress: the backlog is full (5); dropping the oldest events from here on")));
	EXPECT_EQ(1, Log.CountContaining(TEXT("egress: 4 events the relay never received will be sent again")));
	// The backlog is still full, so 12 pushes out 2.
	PublishNumbered(12);
	EXPECT_EQ(1, Log.CountContaining(TEXT("egress: the backlog is full"))) << "one episode";

	Authenticate();
	EXPECT_EQ(TArray<int64>({3, 4, 10, 11, 12}), Delivered());

	// Nothing handed back: nothing counted, nothing said.
	TArray<FKvEgressBridge::FPending> None;
	Bridge->Requeue(None);
	EXPECT_EQ(4, Bridge->Requeued());
}

// ---------------------------------------------------------------------------------------------------------------
// The whole client: what waited while the link was down leaves first, in publish order.

FString TopicOfFrame(const FString& Frame)
{
	// Reads the Topic of the frame's first argument. A frame that does not decode, or has no
	// object there, gives an empty string that keeps its place in the list, so a stray frame shows
	// up as a mismatch.
	TSharedPtr<FKvObject> Object;
	if (!KvJson::TryDecode(Frame, Object))
	{
		return FString();
	}
	const FKvValue* Arguments = Object->Find(TEXT("arguments"));
	if (Arguments == nullptr || Arguments->Items.Num() == 0 || !Arguments->Items[0].IsValid() ||
		!Arguments->Items[0]->Object.IsValid())
	{
		return FString();
	}
	return Arguments->Items[0]->Object->GetText(TEXT("Topic"));
}

TEST(EgressThroughClientTest, QueuedEventsLeaveInPublishOrderBeforeTheFreshStateAfterAuthentication)
{
	FScriptedHost Host;
	FScriptedTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	Settings.Settings.Host = TEXT("relay.test");
	Settings.Settings.Token = TEXT("tok-client-Zx81-secret");
	Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann"));
	Host.MatchInfo.MapName = TEXT("DM-Deck");
	Host.Catalog.Maps = {TEXT("DM-Deck"), TEXT("CTF-Face")};
	FKvClient Client(Host, Transport, Settings, Store, Clock, Log);
	FBusRecorder Published(Client.GetBus());

	// Has to return void for ASSERT_EQ to compile. A failure there leaves only the lambda, and the
	// test goes on.
	const auto Authenticate = [&]()
	{
		Transport.State = EKvTransportState::Connected;
		Client.Tick();
		Transport.ReceiveFrame(TEXT("{}"));
		Client.Tick();
		Transport.ReceiveFrame(TEXT("{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{"
									"\"Success\":true}]}"));
		Client.Tick();
		ASSERT_EQ(EKvConnectionState::Ready, Client.GetConnection().GetState()) << Log.Dump();
	};
	const auto EgressTopics = [&](int32 From)
	{
		TArray<FString> Out;
		for (int32 Index = From; Index < Published.Events.Num(); ++Index)
		{
			if (KvTopics::HasEgressPrefix(Published.Events[Index].Topic))
			{
				Out.Add(Published.Events[Index].Topic);
			}
		}
		return Out;
	};
	const auto SentTopics = [&](int32 From)
	{
		TArray<FString> Out;
		const TArray<FString> Frames = Transport.SentFrames();
		for (int32 Index = From; Index < Frames.Num(); ++Index)
		{
			Out.Add(TopicOfFrame(Frames[Index]));
		}
		return Out;
	};

	// Before the first dial: the map starts, the roster syncs, a player chats.
	Client.OnMapStarted();
	Client.Tick();
	Client.GetBus().Publish(KvTopics::PlayerChat, FKvObject::Make());
	Client.GetBus().Publish(TEXT("v1/ut4/custom"), FKvObject::Make());
	const int32 Queued = Client.GetEgress().QueueLength();
	// The chat and the custom event account for two, so at least one more has to come from the
	// client itself.
	ASSERT_GE(Queued, 3);
	const TArray<FString> QueuedTopics = EgressTopics(0);
	// Equal counts mean that every egress event published so far is still waiting.
	ASSERT_EQ(Queued, QueuedTopics.Num());

	Client.Start();
	Authenticate();
	TArray<FString> Sent = SentTopics(2); // after the handshake and the authentication request
	const TArray<FString> Everything = EgressTopics(0);
	EXPECT_EQ(Everything, Sent) << "every event reached the relay in publish order";
	ASSERT_GT(Sent.Num(), Queued);
	for (int32 Index = 0; Index < Queued; ++Index)
	{
		EXPECT_EQ(QueuedTopics[Index], Sent[Index]);
	}
	// IndexOfByKey gives the first match or -1, so the checks below fail both for a missing sync
	// and for one that left among the waiting events.
	const int32 PlayersSync = Sent.IndexOfByKey(FString(KvTopics::ServerPlayersSync));
	const int32 CatalogSync = Sent.IndexOfByKey(FString(KvTopics::ServerCatalogSync));
	EXPECT_GE(PlayersSync, Queued) << JoinedStd(Sent);
	EXPECT_GE(CatalogSync, Queued) << JoinedStd(Sent);

	// Lost and back: the outage report, then what waited, then the fresh state.
	Transport.Fail(TEXT("transport_closed"));
	Client.Tick();
	ASSERT_EQ(EKvConnectionState::Down, Client.GetConnection().GetState());
	// Taken after the tick that noticed the loss, so the slice starts with what is published from
	// here on.
	const int32 PublishedBefore = Published.Events.Num();
	Client.GetBus().Publish(KvTopics::PlayerChat, FKvObject::Make());
	Client.GetBus().Publish(KvTopics::MatchFirstBlood, FKvObject::Make());
	for (int32 Step = 0; Step < 200 && Transport.ConnectCount < 2; ++Step)
	{
		Clock.Advance(0.1);
		Client.Tick();
	}
	ASSERT_EQ(2, Transport.ConnectCount);
	const int32 SentBefore = Transport.SentFrames().Num();
	// Read before the login, so it holds what waited, without the report and the fresh state that
	// the login brings.
	const TArray<FString> WaitedTopics = EgressTopics(PublishedBefore);
	Authenticate();
	Sent = SentTopics(SentBefore + 2);
	// The two extra frames are the outage report in front and at least one frame of fresh state
	// behind.
	ASSERT_GE(Sent.Num(), WaitedTopics.Num() + 2) << JoinedStd(Sent);
	EXPECT_EQ(KvTopics::Reestablished, Sent[0]);
	for (int32 Index = 0; Index < WaitedTopics.Num(); ++Index)
	{
		EXPECT_EQ(WaitedTopics[Index], Sent[Index + 1]) << Index;
	}
	EXPECT_EQ(KvTopics::PlayerChat, Sent[1]);
	EXPECT_EQ(KvTopics::MatchFirstBlood, Sent[2]);
	// The report has place 0 and the waiting events places 1 to WaitedTopics.Num(), so the fresh
	// sync must lie beyond them.
	EXPECT_GT(Sent.IndexOfByKey(FString(KvTopics::ServerPlayersSync)), WaitedTopics.Num());
	EXPECT_EQ(0, Log.CountContaining(TEXT("tok-client-Zx81-secret"))) << Log.Dump();
}
}
