// A relay that ends the session on a frame over its receive limit, as a standard ASP.NET Core SignalR hub does at
// its default of 32768 bytes, and the rules that keep such a link sound: the redial delay grows until a session
// stays up, the likely cause is named once, the events the relay threw away go again, and the frame size setting.

#include "KvClient.h"
#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRelayConnection.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using ELevel = FCapturingLog::ELevel;

const FString RefusalLineStart = TEXT("wire: the relay ended the session just after a frame of");
const FString LostToRefusal = TEXT("connection lost (Connection closed with an error.)");

int32 CountStarting(const FCapturingLog& Log, const FString& Start)
{
	int32 Count = 0;
	for (const FCapturingLog::FLine& Line : Log.Lines)
	{
		Count += Line.Text.StartsWith(Start, ESearchCase::CaseSensitive) ? 1 : 0;
	}
	return Count;
}

/** A chat payload numbered N whose event frame text is TextBytes long (at least about 60). */
TSharedRef<FKvObject> Numbered(int32 N, int32 TextBytes = 0)
{
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Number(TEXT("N"), N).TextAlways(TEXT("Padding"), FString());
	if (TextBytes > 0)
	{
		const int32 Bare = KvJson::Utf8Length(KvJson::EncodeEventFrame(KvTopics::PlayerChat, Data));
		Data->TextAlways(TEXT("Padding"), FString::ChrN(TextBytes - Bare, TEXT('p')));
	}
	return Data;
}

/** The number of an event frame's or a handed-back event's payload; -1 when it has none. */
int64 NumberOf(const TSharedPtr<FKvObject>& Data)
{
	int64 N = -1;
	return Data.IsValid() && Data->TryGetInteger(TEXT("N"), N) ? N : -1;
}

TArray<int64> ChatNumbersTakenIn(const FScriptedHub& Hub)
{
	TArray<int64> Out;
	for (const FString& Event : Hub.Events)
	{
		TSharedPtr<FKvObject> Frame;
		const FKvValue* Arguments = KvJson::TryDecode(Event, Frame) ? Frame->Find(TEXT("arguments")) : nullptr;
		if (Arguments != nullptr && Arguments->Items.Num() == 1 &&
			Arguments->Items[0]->Object->GetText(TEXT("Topic")) == KvTopics::PlayerChat)
		{
			const FKvValue* Data = Arguments->Items[0]->Object->Find(TEXT("Data"));
			Out.Add(Data != nullptr ? NumberOf(Data->Object) : -1);
		}
	}
	return Out;
}

/** The connection alone on a scripted hub; the test ends sessions itself unless it sets the hub's limit. */
class FRelayConnectionLimitTest : public ::testing::Test
{
public:
	FScriptedTransport Transport;
	FTestSettings Settings;
	FManualClock Clock;
	FCapturingLog Log;
	FKvEventBus Bus{&Log};
	FKvRelayConnection Connection{Transport, Settings, Bus, Clock, Log};
	FScriptedHub Hub{Transport};
	TArray<FKvEgressBridge::FPending> HandedBack;

	FRelayConnectionLimitTest()
	{
		Settings.Settings.Host = TEXT("relay.test");
		Settings.Settings.Token = TEXT("token-of-the-limit-tests");
		Settings.Settings.ReconnectIntervalSeconds = 5;
		Hub.ReceiveLimit = 0;
		Connection.OnUnacknowledged = [this](TArray<FKvEgressBridge::FPending>& Events) { HandedBack.Append(Events); };
	}

	void Tick(double Seconds = 0.05)
	{
		Clock.Advance(Seconds);
		Connection.Tick();
		Hub.Step();
	}

	/** Dials now, or when the scheduled redial is due, and runs the opening exchange. */
	void Open()
	{
		double DueAt = 0.0;
		if (Connection.GetNextDialAt(DueAt))
		{
			Clock.Time = DueAt;
		}
		else
		{
			Connection.Start();
		}
		Hub.Step();
		for (int32 Step = 0; Step < 4 && Connection.GetState() != EKvConnectionState::Ready; ++Step)
		{
			Tick();
		}
		ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Log.Dump();
	}

	/** The relay ends the session with its close for a refused frame; the wait announced for the redial. */
	double EndWithErrorClose()
	{
		Transport.ReceiveFrame(FScriptedHub::RefusalFrame);
		Tick();
		EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
		double DueAt = 0.0;
		EXPECT_TRUE(Connection.GetNextDialAt(DueAt));
		return DueAt - Clock.Time;
	}

	/** Whether Wait is the redial delay for Steps with its jitter. */
	static bool IsDelayFor(double Wait, int32 Steps)
	{
		const double Delay = FKvRelayConnection::ReconnectDelay(Steps, 5);
		return Wait >= Delay - 1e-9 && Wait <= Delay + FMath::Min(0.2 * Delay, 10.0) + 1e-9;
	}

	TArray<int64> HandedBackNumbers() const
	{
		TArray<int64> Out;
		for (const FKvEgressBridge::FPending& Event : HandedBack)
		{
			Out.Add(NumberOf(Event.Data));
		}
		return Out;
	}
};
}

// ---------------------------------------------------------------------------------------------------------------
// The redial delay starts over only after a session that stayed up.

TEST_F(FRelayConnectionLimitTest, SessionsEndedSoonAfterAuthenticationRedialAsFailedDialsDo)
{
	struct FStep
	{
		const char* What;
		/** How long the session is ready before the relay ends it; below 0, the dial itself fails. */
		double ReadySeconds;
		/** What the redial delay then grows with. */
		int32 Steps;
	};
	const FStep Steps[] = {
		{"a session ended at once waits the base", 0.0, 1},
		{"the next one twice that", 0.0, 2},
		{"and so on", 0.0, 3},
		{"29 s up is not long enough", 29.0, 4},
		{"up to the cap", 0.0, 5},
		{"which stays", 0.0, 6},
		{"a session up for 30 s starts the delay over", FKvRelayConnection::HealthySessionSeconds, 0},
		{"the first failed dial after it still waits the base", -1.0, 1},
		{"the next failed dial twice that", -1.0, 2},
		{"a session ended at once goes on from there", 0.0, 3},
	};
	Connection.Start();
	for (const FStep& Step : Steps)
	{
		if (Step.ReadySeconds < 0.0)
		{
			Transport.Fail(TEXT("connect_failed"));
			Connection.Tick();
		}
		else
		{
			Hub.Step();
			for (int32 Index = 0; Index < 4 && Connection.GetState() != EKvConnectionState::Ready; ++Index)
			{
				Tick();
			}
			ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Step.What;
			for (double Up = 0.0; Up < Step.ReadySeconds; Up += 1.0)
			{
				Tick(1.0);
			}
			Transport.ReceiveFrame(FScriptedHub::RefusalFrame);
			Tick();
		}
		ASSERT_EQ(EKvConnectionState::Down, Connection.GetState()) << Step.What;
		double DueAt = 0.0;
		ASSERT_TRUE(Connection.GetNextDialAt(DueAt));
		EXPECT_EQ(Step.Steps, Connection.GetRedialSteps()) << Step.What;
		EXPECT_TRUE(IsDelayFor(DueAt - Clock.Time, Step.Steps)) << Step.What << ": " << DueAt - Clock.Time;
		Clock.Time = DueAt;
		Connection.Tick();
		ASSERT_EQ(EKvConnectionState::Dialing, Connection.GetState());
	}
	// The operator's reconnect starts the delay over too.
	EXPECT_TRUE(Connection.Reconnect());
	EXPECT_EQ(1, Connection.GetRedialSteps());
}

// ---------------------------------------------------------------------------------------------------------------
// What most likely ended a session, said once, and the events the relay threw away.

TEST_F(FRelayConnectionLimitTest, ARelayEndingTheSessionJustAfterALongFrameIsNamedAndWhatFollowedGoesAgain)
{
	enum class EEnd
	{
		ErrorClose,
		Reset,
		PlainClose,
	};
	struct FCase
	{
		const char* What;
		int32 LongBytes;
		EEnd End;
		double SecondsAfter;
		/** The relay announced it is going away first. */
		bool bAnnounced;
		/** The relay's TCP acknowledged only the first 1000 bytes of the long frame. */
		bool bHalfRead;
		bool bNamed;
		/** The events handed back: 0 is the long frame, 1 and 2 came after it. */
		TArray<int64> Back;
	};
	const FCase Cases[] = {
		{"a close with an error right after", 40000, EEnd::ErrorClose, 0.1, false, false, true, {1, 2}},
		{"a reset right after", 40000, EEnd::Reset, 0.1, false, false, true, {1, 2}},
		{"a close with an error 4.9 s after", 40000, EEnd::ErrorClose, 4.9, false, false, true, {1, 2}},
		{"a plain close is a shutdown or an abort", 40000, EEnd::PlainClose, 0.1, false, false, false, {}},
		{"5.1 s after, the relay had taken the frame", 40000, EEnd::ErrorClose, 5.1, false, false, false, {}},
		{"a frame of 32767 bytes is taken", 32767, EEnd::ErrorClose, 0.1, false, false, false, {}},
		{"a frame of 32768 bytes is not", 32768, EEnd::ErrorClose, 0.1, false, false, true, {1, 2}},
		{"the relay said it is going away", 40000, EEnd::ErrorClose, 0.1, true, false, false, {}},
		{"the relay had not read enough of it to refuse it", 40000, EEnd::Reset, 0.1, false, true, false, {0, 1, 2}},
	};
	for (const FCase& Case : Cases)
	{
		Log.Clear();
		HandedBack.Empty();
		Open();
		Tick();
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(-5)));
		const int32 Before = Transport.Sent.Num();
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(0, Case.LongBytes)));
		ASSERT_EQ(Case.LongBytes + 1, Transport.Sent.Num() - Before);
		Tick();
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(1)));
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(2)));
		Transport.Unacknowledged = Case.bHalfRead ? Transport.Sent.Num() - Before - 1000 : 0;
		if (Case.bAnnounced)
		{
			Transport.ReceiveFrame(TEXT("{\"type\":1,\"target\":\"v1/kestovan/gateway/shutdown\",\"arguments\":[{}]}"));
		}
		for (double After = 0.1; After < Case.SecondsAfter - 1e-6; After += 0.1)
		{
			// What the relay acknowledged meanwhile is let go, except what may yet turn out thrown away.
			Tick(0.1);
		}
		Clock.Advance(0.1);
		switch (Case.End)
		{
			case EEnd::ErrorClose:
				Transport.ReceiveFrame(FScriptedHub::RefusalFrame);
				break;
			case EEnd::Reset:
				Transport.Fail(TEXT("connection_reset"));
				break;
			case EEnd::PlainClose:
				Transport.ReceiveFrame(TEXT("{\"type\":7}"));
				break;
		}
		Tick(0.0);
		Transport.Unacknowledged = 0;
		ASSERT_EQ(EKvConnectionState::Down, Connection.GetState()) << Case.What;
		EXPECT_EQ(Case.bNamed ? 1 : 0, CountStarting(Log, RefusalLineStart)) << Case.What << "\n" << Log.Dump();
		EXPECT_EQ(Case.Back, HandedBackNumbers()) << Case.What;
		// Each case stands alone: the warning is said again only after a session that stayed up.
		Open();
		Tick(FKvRelayConnection::HealthySessionSeconds);
		Transport.ReceiveFrame(TEXT("{\"type\":7}"));
		Tick();
	}
}

TEST_F(FRelayConnectionLimitTest, TheLineSaysWhatFixesItOnceUntilASessionStaysUp)
{
	Hub.ReceiveLimit = 32768;
	for (int32 Session = 0; Session < 3; ++Session)
	{
		Open();
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(Session, 37561)));
		Hub.Step();
		Tick();
		ASSERT_EQ(EKvConnectionState::Down, Connection.GetState());
	}
	EXPECT_EQ(3, Log.CountContaining(LostToRefusal));
	EXPECT_EQ(TArray<FString>({TEXT("wire: the relay ended the session just after a frame of 37561 bytes; most "
									"likely it refuses frames over 32767 bytes, as an ASP.NET Core SignalR hub does "
									"by default. To fix it, set MaximumReceiveMessageSize on the relay's hub to at "
									"least 60001, or MaxFrameBytes in Kestovan.ini to 32767 or less")}),
		Log.Errors())
		<< Log.Dump();
	// The line comes between the loss and the redial it explains.
	const int32 Loss = Log.Lines.IndexOfByPredicate(
		[](const FCapturingLog::FLine& Line) { return Line.Text.Equals(LostToRefusal, ESearchCase::CaseSensitive); });
	EXPECT_TRUE(Log.Lines[Loss + 1].Text.StartsWith(RefusalLineStart, ESearchCase::CaseSensitive));

	// A session that stays up, then the relay refuses again: said once more.
	Open();
	Tick(FKvRelayConnection::HealthySessionSeconds);
	Transport.ReceiveFrame(TEXT("{\"type\":7}"));
	Tick();
	Open();
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(9, 40000)));
	Hub.Step();
	Tick();
	EXPECT_EQ(2, CountStarting(Log, RefusalLineStart));
}

TEST_F(FRelayConnectionLimitTest, OnlyTheEventsAfterTheRefusedFrameGoAgainAndNoFrameTooLongForTheRelay)
{
	Hub.ReceiveLimit = 32768;
	Open();
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(1)));
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(2, 40000)));
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(3)));
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(4, 50000)));
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(5)));
	// The hub read everything; its TCP acknowledged it all, and a tick passes before its close is read.
	Tick();
	Hub.Step();
	Tick();
	ASSERT_EQ(EKvConnectionState::Down, Connection.GetState());
	EXPECT_EQ(TArray<int64>({1}), ChatNumbersTakenIn(Hub)) << "the hub handled what came before, and only that";
	EXPECT_EQ(TArray<int64>({3, 5}), HandedBackNumbers()) << "nothing twice, nothing it would refuse again";

	// Without a refusal, what the relay's TCP acknowledged is let go as before.
	HandedBack.Empty();
	Hub.ReceiveLimit = 0;
	Open();
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(6, 40000)));
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(7)));
	Tick(FKvRelayConnection::RefusalWindowSeconds + 0.1);
	EXPECT_EQ(0, Connection.GetUnconfirmedEvents());
	Transport.Fail(TEXT("connection_reset"));
	Tick();
	EXPECT_EQ(0, HandedBack.Num());
}

// ---------------------------------------------------------------------------------------------------------------
// The frame size setting.

TEST_F(FRelayConnectionLimitTest, TheFrameSizeIsTakenAtEachDialWithinItsBoundsAndNamedOnceWhenOutside)
{
	struct FCase
	{
		int32 Configured;
		int32 Limit;
		const TCHAR* Line;
	};
	const FCase Cases[] = {
		{60000, 60000, nullptr},
		{32000, 32000, nullptr},
		{4096, 4096, nullptr},
		{4095, 4096, TEXT("MaxFrameBytes 4095 is outside 4096 to 60000; frames of up to 4096 bytes are sent")},
		{0, 4096, TEXT("MaxFrameBytes 0 is outside 4096 to 60000; frames of up to 4096 bytes are sent")},
		{-7, 4096, TEXT("MaxFrameBytes -7 is outside 4096 to 60000; frames of up to 4096 bytes are sent")},
		{60001, 60000, TEXT("MaxFrameBytes 60001 is outside 4096 to 60000; frames of up to 60000 bytes are sent")},
	};
	for (const FCase& Case : Cases)
	{
		Log.Clear();
		Settings.Settings.MaxFrameBytes = Case.Configured;
		for (int32 Session = 0; Session < 2; ++Session)
		{
			Open();
			EXPECT_EQ(Case.Limit, Connection.GetFrameLimit()) << Case.Configured;
			// Exactly the limit is written; one byte more never is.
			const int32 Room = Connection.PayloadRoom(KvTopics::PlayerChat);
			const TSharedRef<FKvObject> Data = FKvObject::Make();
			Data->TextAlways(TEXT("P"), FString());
			const int32 Empty = KvJson::Utf8Length(KvJson::Encode(*Data));
			Data->TextAlways(TEXT("P"), FString::ChrN(Room - Empty, TEXT('p')));
			const int32 Before = Transport.Sent.Num();
			EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Data));
			EXPECT_EQ(Case.Limit + 1, Transport.Sent.Num() - Before);
			Data->TextAlways(TEXT("P"), FString::ChrN(Room - Empty + 1, TEXT('p')));
			EXPECT_EQ(EKvSendResult::Permanent, Connection.SendEvent(KvTopics::PlayerChat, Data));
			Transport.ReceiveFrame(TEXT("{\"type\":7}"));
			Tick();
		}
		EXPECT_EQ(Case.Line ? 1 : 0, Log.CountContaining(TEXT("MaxFrameBytes"))) << Log.Dump();
		if (Case.Line)
		{
			EXPECT_TRUE(Log.Has(Case.Line)) << Log.Dump();
		}
		EXPECT_TRUE(Log.Has(FString::Printf(TEXT("wire: frame of %d bytes is too large to send"), Case.Limit + 1)));
	}
}

// ---------------------------------------------------------------------------------------------------------------
// A whole server with about 37 KB of map names against a hub at its default limit.

namespace
{
class FHubAtItsDefaultTest : public ::testing::Test
{
public:
	FScriptedHost Host;
	FScriptedTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	FScriptedHub Hub{Transport};
	TUniquePtr<FKvClient> Client;
	int32 Published = 0;

	void SetUp() override
	{
		Settings.Settings.Host = TEXT("127.0.0.1");
		Settings.Settings.Token = TEXT("token-of-the-hub-tests");
		Settings.Settings.ReconnectIntervalSeconds = 5;
		for (int32 Index = 0; Index < 1200; ++Index)
		{
			Host.Catalog.Maps.Add(FString::Printf(TEXT("DM-Relayed-Arena-Number-%04d"), Index));
		}
		Client = MakeUnique<FKvClient>(Host, Transport, Settings, Store, Clock, Log);
	}

	void Start()
	{
		Client->Start();
		Hub.Step();
	}

	/**
	 * Game frames at 20 per second, the hub answering after each and pinging every 15 s, and a numbered chat event
	 * every second.
	 */
	void Run(double Seconds)
	{
		const int32 Ticks = static_cast<int32>(Seconds * 20.0 + 0.5);
		for (int32 Index = 0; Index < Ticks; ++Index)
		{
			Clock.Advance(0.05);
			if (Index % 20 == 10)
			{
				Client->GetBus().Publish(KvTopics::PlayerChat, Numbered(++Published));
			}
			if (Index % 300 == 0)
			{
				Hub.Ping();
			}
			Client->Tick();
			Hub.Step();
		}
	}

	int32 CatalogFramesTakenIn() const
	{
		return Hub.Topics().FilterByPredicate(
							   [](const FString& Topic) {
			return Topic == KvTopics::ServerCatalogSync;
		}).Num();
	}
};
}

TEST_F(FHubAtItsDefaultTest, TheLinkComesUpAHandfulOfTimesInTwoMinutesLosesNoEventAndSaysWhyOnce)
{
	Start();
	Run(120.0);
	const int32 InTwoMinutes = Hub.Sessions;
	Run(180.0);
	const int32 InFiveMinutes = Hub.Sessions;
	RecordProperty("sessions_in_120s", InTwoMinutes);
	RecordProperty("sessions_in_300s", InFiveMinutes);
	// Waits of 5, 10, 20 and 40 s plus at most a fifth, then 60 to 70 s.
	EXPECT_EQ(5, InTwoMinutes);
	EXPECT_GE(InFiveMinutes, 7);
	EXPECT_LE(InFiveMinutes, 8);
	EXPECT_EQ(InFiveMinutes, Hub.Refusals);
	EXPECT_EQ(InFiveMinutes, Log.CountContaining(LostToRefusal));
	EXPECT_EQ(1, CountStarting(Log, RefusalLineStart)) << Log.Dump();
	EXPECT_EQ(0, CatalogFramesTakenIn());

	// Every chat event the relay took in came once, in order; once the relay takes long frames, all of them.
	TArray<int64> Taken = ChatNumbersTakenIn(Hub);
	for (int32 Index = 1; Index < Taken.Num(); ++Index)
	{
		ASSERT_EQ(Taken[Index - 1] + 1, Taken[Index]) << "chat events twice or out of order";
	}
	Hub.ReceiveLimit = 0;
	Run(80.0);
	Taken = ChatNumbersTakenIn(Hub);
	ASSERT_EQ(Published, Taken.Num());
	for (int32 Index = 0; Index < Taken.Num(); ++Index)
	{
		ASSERT_EQ(Index + 1, Taken[Index]);
	}
	EXPECT_EQ(1, CatalogFramesTakenIn());
}

TEST_F(FHubAtItsDefaultTest, AFrameSizeWithinTheHubsLimitKeepsTheLinkUpAndCutsTheMapListToFit)
{
	Settings.Settings.MaxFrameBytes = 32000;
	Start();
	Run(120.0);
	EXPECT_EQ(1, Hub.Sessions);
	EXPECT_EQ(0, Hub.Refusals);
	EXPECT_EQ(EKvConnectionState::Ready, Client->GetConnection().GetState());
	EXPECT_EQ(0, CountStarting(Log, RefusalLineStart));
	EXPECT_TRUE(Log.Has(TEXT("The map list is longer than can be sent; it was cut.")));
	ASSERT_EQ(1, CatalogFramesTakenIn());
	for (const FString& Event : Hub.Events)
	{
		if (Event.Contains(KvTopics::ServerCatalogSync))
		{
			const int32 Bytes = KvJson::Utf8Length(Event);
			EXPECT_LE(Bytes, 32000);
			// Cut from the end to fit: one more map would not have.
			EXPECT_GT(Bytes + 31, 32000);
			EXPECT_TRUE(Event.Contains(TEXT("\"DM-Relayed-Arena-Number-0000\",")));
			EXPECT_FALSE(Event.Contains(TEXT("DM-Relayed-Arena-Number-1199")));
		}
	}
	EXPECT_EQ(Published, ChatNumbersTakenIn(Hub).Num());
}
