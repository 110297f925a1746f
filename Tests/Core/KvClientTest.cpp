/*
 * Runs a whole FKvClient on doubles of its host, transport, settings, notice store, clock and log,
 * and checks what its parts do together. The tests set the clock, call Tick and then look at the
 * bus, the log or the bytes handed to the transport. A session opens only after Start and a tick
 * that dials; AnswerOpening then plays the relay's replies. Tests that need no link publish the
 * internal authenticated topic themselves. The last two tests follow numbered chat events through
 * lost links and a congested relay to check their order and count.
 */
#include "KvClient.h"

#include "KvJson.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
/** A whole client on the doubles of every host interface. */
struct FClientFixture : public ::testing::Test
{
	FScriptedHost Host;
	FScriptedTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	// Declared after the doubles it is built on, so it is destroyed before them.
	TUniquePtr<FKvClient> Client;

	void SetUp() override
	{
		// The settings are filled in before the client is built, so they are there whenever it
		// reads them.
		Settings.Settings.Host = TEXT("127.0.0.1");
		Settings.Settings.Token = TEXT("secret-token");
		Client = MakeUnique<FKvClient>(Host, Transport, Settings, Store, Clock, Log);
	}

	/** The relay's side of opening a session, once the client has dialled: connected, handshake, authentication. */
	void AnswerOpening()
	{
		// Each step gets a tick of its own, so the client has dealt with one reply before the next
		// arrives. After the third tick the connection is expected to be Ready.
		Transport.State = EKvTransportState::Connected;
		Client->Tick();
		Transport.ReceiveFrame(TEXT("{}"));
		Client->Tick();
		Transport.ReceiveFrame(TEXT("{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{"
									"\"Success\":true}]}"));
		Client->Tick();
	}
};
}

TEST_F(FClientFixture, SubscriptionOrderIsFixedByConstruction)
{
	// The authenticated topic is listed three times, for egress, the relay notice and the client
	// itself. The table pins where each stands relative to the others, so reordering the
	// construction of the parts shows up here.
	const TCHAR* Expected[] = {
		// Egress: the outbound prefixes, then the link's two internal topics.
		TEXT("v1/player/"),
		TEXT("v1/match/"),
		TEXT("v1/server/"),
		TEXT("v1/ut4/"),
		TEXT("v1/kestovan/relay/"),
		TEXT("v1/kestovan/internal/authenticated"),
		TEXT("v1/kestovan/internal/lost"),
		// Chat.
		TEXT("v1/discord/chatmessage"),
		TEXT("v1/kestovan/discord/chat"),
		TEXT("v1/kestovan/web/chat"),
		TEXT("v1/kestovan/network/chat"),
		// Moderation.
		TEXT("v1/kestovan/admin/"),
		TEXT("v1/kestovan/command/"),
		// Relay notice.
		TEXT("v1/kestovan/settings/relay-notice"),
		TEXT("v1/kestovan/internal/authenticated"),
		// The client's own authentication handler.
		TEXT("v1/kestovan/internal/authenticated"),
	};
	const TArray<FString> Prefixes = Client->GetBus().Prefixes();
	// Asserted before the loop, which uses the same index for both lists.
	ASSERT_EQ(Prefixes.Num(), static_cast<int32>(sizeof(Expected) / sizeof(Expected[0])));
	for (int32 Index = 0; Index < Prefixes.Num(); ++Index)
	{
		EXPECT_TRUE(Prefixes[Index].Equals(Expected[Index], ESearchCase::CaseSensitive))
			<< Index << ": " << ToStd(Prefixes[Index]);
	}
}

TEST_F(FClientFixture, TicksBeforeStartNeverDialAndShutdownStaysDown)
{
	for (int32 Index = 0; Index < 10; ++Index)
	{
		Client->Tick();
		Clock.Advance(1.0);
	}
	EXPECT_EQ(Transport.ConnectCount, 0);
	// Shutting down a client that was never started must not set off a dial: a hundred more
	// one-second steps see no attempt.
	Client->Shutdown();
	for (int32 Index = 0; Index < 100; ++Index)
	{
		Client->Tick();
		Clock.Advance(1.0);
	}
	EXPECT_EQ(Transport.ConnectCount, 0);
	EXPECT_EQ(Client->GetConnection().GetState(), EKvConnectionState::Down);
}

TEST_F(FClientFixture, TravelHoldsDeparturesForTheGraceAndNeverShortensTheHold)
{
	Clock.Time = 100.0;
	Client->OnTravel(TEXT("CTF-Face"), TEXT(""));
	Clock.Time = 110.0;
	Client->OnTravel(TEXT("CTF-Face"), TEXT(""));
	// Each travel holds departures for 45 seconds from its own time, so the second call moves the
	// end from 145 to 155.
	EXPECT_DOUBLE_EQ(Client->GetRoster().GetDeparturesHeldUntil(), 155.0);

	Client->GetRoster().HoldDepartures(200.0);
	Clock.Time = 100.0;
	Client->OnTravel(TEXT(""), TEXT("Capture the Flag"));
	// This travel alone would end the hold at 145; the later end already set wins.
	EXPECT_DOUBLE_EQ(Client->GetRoster().GetDeparturesHeldUntil(), 200.0);
}

namespace
{
const FString MapListCutLine = TEXT("The map list is longer than can be sent; it was cut.");

// Publishes the topic straight on the bus, which sets off what the client does after
// authentication without a transport session.
void Authenticate(FKvClient& Client)
{
	Client.GetBus().Publish(TEXT("v1/kestovan/internal/authenticated"), FKvObject::Make());
}
}

TEST_F(FClientFixture, PublishesTheCatalogAfterThePlayerListAndBeforeTheHubList)
{
	// The two spellings of DM-Deck merge into one entry. That is not a cut, so no log line is
	// expected.
	Host.Catalog.Maps = {TEXT("DM-Deck"), TEXT("dm-deck"), TEXT("CTF-Face")};
	Host.bIsHub = true;
	FBusRecorder Recorder(Client->GetBus(), TEXT("v1/server/"));
	Authenticate(*Client);

	const TArray<FString> Topics = Recorder.Topics();
	const int32 Players = Topics.IndexOfByKey(FString(TEXT("v1/server/players/sync")));
	const int32 Catalog = Topics.IndexOfByKey(FString(TEXT("v1/server/catalog/sync")));
	const int32 Hub = Topics.IndexOfByKey(FString(TEXT("v1/server/hub/matches/sync")));
	// A missing topic gives INDEX_NONE, which is -1 and would satisfy the order checks below, so
	// presence is asserted first.
	ASSERT_NE(Players, INDEX_NONE);
	ASSERT_NE(Catalog, INDEX_NONE);
	ASSERT_NE(Hub, INDEX_NONE);
	EXPECT_LT(Players, Catalog);
	EXPECT_LT(Catalog, Hub);
	EXPECT_EQ(ToStd(KvJson::Encode(*Recorder.Events[Catalog].Data)), R"({"Maps":["DM-Deck","CTF-Face"]})");
	EXPECT_EQ(Log.CountContaining(MapListCutLine), 0);
}

TEST_F(FClientFixture, ReportsACutCatalogAndPublishesNoneWithoutMaps)
{
	// One map more than the 2048 that are listed: the catalog still goes out once, shortened, and
	// the log says so.
	for (int32 Index = 0; Index < 2049; ++Index)
	{
		Host.Catalog.Maps.Add(FString::Printf(TEXT("DM-%d"), Index));
	}
	FBusRecorder Recorder(Client->GetBus(), TEXT("v1/server/catalog/"));
	Authenticate(*Client);
	EXPECT_EQ(Recorder.Events.Num(), 1);
	EXPECT_TRUE(Log.Has(MapListCutLine)) << Log.Dump();

	// No map is left to list, so nothing is published and the recorder keeps its single event. The
	// overlong name raises the cut flag in BuildCatalog, yet no line is logged because no list was
	// sent.
	Host.Catalog.Maps = {TEXT(" "), FString::ChrN(129, TEXT('m'))};
	Log.Clear();
	Authenticate(*Client);
	EXPECT_EQ(Recorder.Events.Num(), 1);
	EXPECT_EQ(Log.CountContaining(MapListCutLine), 0) << Log.Dump();
}

TEST_F(FClientFixture, TheRosterSyncsOnTheFirstTickThenEveryHalfSecondAndAHintRestartsThePeriod)
{
	FBusRecorder Connected(Client->GetBus(), KvTopics::PlayerConnected);
	// Clears the recorder first, so the returned count covers only the connections announced by
	// this tick. The times used are exact binary fractions, so rounding cannot blur the edge of an
	// interval.
	auto TickAt = [this, &Connected](double Now)
	{
		Connected.Clear();
		Clock.Time = Now;
		Client->Tick();
		return Connected.Events.Num();
	};
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	EXPECT_EQ(TickAt(1000.0), 1);
	Host.AddPlayer(TEXT("g2"), TEXT("Bob"));
	EXPECT_EQ(TickAt(1000.25), 0);
	EXPECT_EQ(TickAt(1000.5), 1);

	// A hint syncs at the next tick, and the next periodic sync is half a second after that tick.
	Host.AddPlayer(TEXT("g3"), TEXT("Cat"));
	// The hint comes an eighth of a second after the sync at 1000.5. The next one is then due at
	// 1001.125, not at 1001.0, which is why Dan is not seen at the first of those times.
	Clock.Time = 1000.625;
	Client->OnRosterHint();
	EXPECT_EQ(TickAt(1000.625), 1);
	Host.AddPlayer(TEXT("g4"), TEXT("Dan"));
	EXPECT_EQ(TickAt(1001.0), 0);
	EXPECT_EQ(TickAt(1001.125), 1);
}

TEST_F(FClientFixture, TravelHoldsBackDeparturesUntilTheGraceRunsOut)
{
	FBusRecorder Disconnected(Client->GetBus(), KvTopics::PlayerDisconnected);
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Clock.Time = 100.0;
	// Ann has to be known to the roster before she leaves, or there would be no departure to hold
	// back.
	Client->Tick();
	Client->OnTravel(TEXT("CTF-Face"), TEXT(""));
	Host.Players.Empty();
	// Ticks every half second up to 144.5, the last step before the hold that began at 100 runs
	// out.
	for (Clock.Time = 100.5; Clock.Time < 145.0; Clock.Time += 0.5)
	{
		Client->Tick();
	}
	EXPECT_EQ(Disconnected.Events.Num(), 0);
	// The hold ends at 145 itself: a sync at exactly that time already reports the departure.
	Clock.Time = 145.0;
	Client->Tick();
	EXPECT_EQ(Disconnected.Events.Num(), 1);
}

TEST_F(FClientFixture, RosterChangesReachTheRelayNotice)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Host.AddPlayer(TEXT("addr-10.0.0.5-7777"), TEXT("Bob"), TEXT("10.0.0.5"));
	Host.AddPlayer(TEXT("g3"), TEXT("Cat"));
	Clock.Time = 1000.0;
	Client->Tick();
	EXPECT_EQ(Client->GetNotice().GetWaiting().Num(), 3);

	// Cat leaves before her notice is due: it is cancelled.
	Host.Players.RemoveAt(2);
	Clock.Time = 1005.0;
	Client->Tick();
	EXPECT_EQ(Client->GetNotice().GetWaiting().Num(), 2);

	// Bob comes back from another port during a travel: his pending notice follows him to the new GUID.
	Client->OnTravel(TEXT(""), TEXT(""));
	// Only the port in the GUID changes; name and address stay. The travel at 1005 holds
	// departures until 1050, so the tick at 1010 meets the new GUID while the old one is still
	// held.
	Host.Players[1].Guid = TEXT("addr-10.0.0.5-7800");
	Clock.Time = 1010.0;
	Client->Tick();

	// Thirty seconds after the first sync the notices have gone out, once each. Bob's line goes to
	// the GUID he has now.
	Clock.Time = 1030.0;
	Client->Tick();
	EXPECT_EQ(Host.LinesTo(TEXT("g1")).Num(), 1);
	EXPECT_EQ(Host.LinesTo(TEXT("addr-10.0.0.5-7800")).Num(), 1);
	EXPECT_EQ(Client->GetNotice().GetWaiting().Num(), 0);
}

TEST_F(FClientFixture, ShutdownWritesTheNoticeStateThatWasStillWaitingForItsInterval)
{
	auto SendPeriod = [this](int64 Minutes)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("RepeatMinutes"), Minutes);
		Client->GetBus().Publish(KvTopics::SettingsRelayNotice, Data);
	};
	SendPeriod(60);
	Client->Tick();
	ASSERT_EQ(Store.RepeatMinutes, 60);
	// The next write is held back by the interval; shutting down must not lose it.
	SendPeriod(120);
	// Only a tenth of a second after the first write, so this tick keeps the new value in memory
	// and the store still has 60.
	Clock.Advance(0.1);
	Client->Tick();
	EXPECT_EQ(Store.RepeatMinutes, 60);
	Client->Shutdown();
	EXPECT_EQ(Store.RepeatMinutes, 120);
}

TEST_F(FClientFixture, ShutdownSaysHowManyLogLinesWereLeftOut)
{
	// Three lines beyond what one window lets through. The clock stands still, so the window never
	// ends by itself and Shutdown has to report the remainder.
	for (int32 Index = 0; Index < FKvLogSink::LinesPerWindow + 3; ++Index)
	{
		Client->GetLog().Error(TEXT("wire: undecodable frame (2 chars)"));
	}
	Client->Shutdown();
	EXPECT_TRUE(Log.Has(TEXT("log: 3 more lines like \"wire: undecodable frame ...\" were left out in 10s")))
		<< Log.Dump();
}

TEST_F(FClientFixture, ChatStaysInOrderOnceEachAcrossTwoLossesInARow)
{
	struct FFrameEnd
	{
		/** Where the frame ends in its session's stream. */
		int64 Key;
		/** Its chat number, or -1. */
		int64 Value;
	};
	// Where the current session begins in Transport.Sent. That buffer keeps growing from session
	// to session, whereas acknowledgements are counted from the start of each one.
	int32 SessionStart = 0;
	TArray<int64> Received; // the chat numbers the relay's TCP acknowledged, session after session
	int32 NextChat = 1;

	const auto Chat = [&]()
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("N"), NextChat++);
		Client->GetBus().Publish(KvTopics::PlayerChat, Data);
	};
	// Splits the bytes sent in this session at the record separators and notes which frames carry
	// a chat number.
	const auto Frames = [&]()
	{
		TArray<FFrameEnd> Out;
		int32 Begin = SessionStart;
		for (int32 Index = SessionStart; Index < Transport.Sent.Num(); ++Index)
		{
			if (Transport.Sent[Index] != KvJson::RecordSeparator)
			{
				continue;
			}
			const std::string Text(reinterpret_cast<const char*>(Transport.Sent.GetData() + Begin), Index - Begin);
			const std::string Mark = "\"v1/player/chat\",\"Data\":{\"N\":";
			const size_t At = Text.find(Mark);
			const int64 N = At == std::string::npos ? -1 : std::atoll(Text.c_str() + At + Mark.size());
			// The key lies just past the separator, so a frame counts as received only when its
			// separator was too. With a session starting at 100 and a separator at 149, the key is
			// 50.
			Out.Add({Index + 1 - SessionStart, N});
			Begin = Index + 1;
		}
		return Out;
	};
	const auto Authenticate = [&]()
	{
		// Waits for the client to dial by itself, for at most 1000 steps of 0.1 seconds, so a
		// missing redial ends in a failed assertion and not in an endless loop.
		for (int32 Step = 0; Step < 1000 && Transport.State != EKvTransportState::Connecting; ++Step)
		{
			Clock.Advance(0.1);
			Client->Tick();
		}
		// Taken before the opening is answered, so the opening's own frames count as part of the
		// session's stream.
		SessionStart = Transport.Sent.Num();
		// The relay acknowledges nothing until the link is lost.
		Transport.Unacknowledged = FScriptedTransport::NothingAcknowledged;
		AnswerOpening();
		ASSERT_EQ(EKvConnectionState::Ready, Client->GetConnection().GetState()) << Log.Dump();
	};
	// The link dies with the relay's TCP having acknowledged the stream up to AckedUpTo bytes.
	const auto Lose = [&](int64 AckedUpTo)
	{
		for (const FFrameEnd& Frame : Frames())
		{
			if (Frame.Key <= AckedUpTo && Frame.Value > 0)
			{
				Received.Add(Frame.Value);
			}
		}
		// What is left unacknowledged: with 500 bytes sent and 320 acknowledged it is 180. It has
		// to be set before the tick that notices the loss.
		Transport.Unacknowledged = (Transport.Sent.Num() - SessionStart) - AckedUpTo;
		Transport.Fail(TEXT("transport_closed"));
		Client->Tick();
		ASSERT_EQ(EKvConnectionState::Down, Client->GetConnection().GetState());
	};
	const auto EndOfChat = [&](int64 N)
	{
		for (const FFrameEnd& Frame : Frames())
		{
			if (Frame.Value == N)
			{
				return Frame.Key;
			}
		}
		ADD_FAILURE() << "chat " << N << " was not sent in this session";
		// Reached only after the failure is recorded. The cast gives both returns the same type,
		// as the lambda's deduced return type requires.
		return static_cast<int64>(0);
	};

	Client->Start();
	Authenticate();
	for (int32 Index = 0; Index < 4; ++Index)
	{
		Chat();
	}
	Lose(EndOfChat(2)); // 3 and 4 never acknowledged
	Chat();             // 5, while down

	Authenticate();         // 3, 4, 5 leave first
	Chat();                 // 6
	// Three bytes short of the end of chat 4, so its frame is incomplete and must be sent again
	// with 5 and 6.
	Lose(EndOfChat(4) - 3); // 3 acknowledged, 4 only partly
	Chat();                 // 7, while down

	Authenticate();
	Chat(); // 8
	Lose(Transport.Sent.Num() - SessionStart);

	// Equality of the whole list covers order, gaps and repeats at once.
	EXPECT_EQ(TArray<int64>({1, 2, 3, 4, 5, 6, 7, 8}), Received);
	EXPECT_GE(Client->GetEgress().Requeued(), 2 + 3) << "3 and 4, then 4, 5 and 6, besides the fresh state";
}

TEST_F(FClientFixture, ASlowRelayLeavesEventsInTheBoundedBacklogWhichDrainsOnTheNextTickInOrder)
{
	Client->Start();
	Client->Tick();
	AnswerOpening();
	ASSERT_EQ(EKvConnectionState::Ready, Client->GetConnection().GetState()) << Log.Dump();
	FKvEgressBridge& Egress = Client->GetEgress();
	// Only drops made from here on are of interest, so the count so far is subtracted later.
	const int64 DroppedBefore = Egress.GetDroppedCount();
	const auto Chat = [&](int32 N)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("N"), N);
		Client->GetBus().Publish(KvTopics::PlayerChat, Data);
	};
	const auto ChatsSent = [&]()
	{
		TArray<int64> Out;
		for (const FString& Frame : Transport.SentFrames())
		{
			const FString Mark = TEXT("\"v1/player/chat\",\"Data\":{\"N\":");
			const int32 At = Frame.Find(Mark);
			if (At != INDEX_NONE)
			{
				Out.Add(std::atoll(TCHAR_TO_UTF8(*Frame.Mid(At + Mark.Len()))));
			}
		}
		return Out;
	};

	// The relay takes nothing for a while: 1005 chats, of which the backlog keeps the newest 1000.
	Transport.Unsent = FKvRelayConnection::BackPressureBytes + 1;
	for (int32 N = 1; N <= 1005; ++N)
	{
		Chat(N);
	}
	// A tick under back pressure must neither send the backlog nor give up the session.
	Clock.Advance(0.1);
	Client->Tick();
	EXPECT_EQ(0, ChatsSent().Num());
	EXPECT_EQ(EKvConnectionState::Ready, Client->GetConnection().GetState());
	EXPECT_EQ(5, Egress.GetDroppedCount() - DroppedBefore);
	EXPECT_EQ(
		1, Log.CountContaining(TEXT("egress: the backlog is full (1000); dropping the oldest events from here on")));
	// The status shows the same picture: a full backlog, and the unsent bytes the transport
	// reports.
	const FKvStatus Status = Client->GetStatus(Settings.Settings);
	EXPECT_EQ(1000, Status.EventsQueued);
	EXPECT_EQ(FKvRelayConnection::BackPressureBytes + 1, Status.UnsentBytes);

	// Room again: the next tick drains the backlog with nothing new published.
	Transport.Unsent = 0;
	Clock.Advance(0.1);
	Client->Tick();
	TArray<int64> Expected;
	// Chats 1 to 5 were the oldest and were dropped, so the relay sees 6 to 1005.
	for (int32 N = 6; N <= 1005; ++N)
	{
		Expected.Add(N);
	}
	EXPECT_EQ(Expected, ChatsSent());
	EXPECT_EQ(0, Egress.QueueLength());

	// A new event never overtakes the ones waiting, whether it comes before the tick or after.
	Transport.Unsent = FKvRelayConnection::BackPressureBytes + 1;
	Chat(1006);
	Chat(1007);
	// There is room again, but no tick follows: publishing 1008 has to send 1006 and 1007 ahead of
	// it.
	Transport.Unsent = 0;
	Chat(1008);
	Expected.Append({1006, 1007, 1008});
	EXPECT_EQ(Expected, ChatsSent());
}
