/*
 * Checks the text that the console shows: status lines, durations and the list of changed
 * settings. The fixture runs a whole client on scripted doubles; a test changes the transport, the
 * settings or the clock, ticks the client and then reads one status line by its prefix. Time moves
 * only through the fixture's Tick, so the ages in the expected text are exact. The last two tests
 * need no client and call the formatting functions directly. The relay token may appear as set,
 * missing or changed, but not by its value.
 */
#include "KvConsole.h"

#include "KvClient.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

namespace
{
const TCHAR* const Token = TEXT("tok-never-shown-9Qz");

/** A whole client on doubles, driven through a loss and a refusal. */
struct FConsoleStatusTest : public ::testing::Test
{
	FScriptedHost Host;
	FScriptedTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	// Declared last, so it is destroyed first, before the doubles it was built on.
	TUniquePtr<FKvClient> Client;

	void SetUp() override
	{
		Settings.Settings.Host = TEXT("relay.test");
		Settings.Settings.Port = 14000;
		Settings.Settings.Token = Token;
		Settings.Settings.DisabledRemoteCommands = {TEXT("kick"), TEXT("ban")};
		Client = MakeUnique<FKvClient>(Host, Transport, Settings, Store, Clock, Log);
	}

	// Moves the clock before ticking, so the client sees the new time. With the default of zero it
	// handles pending input while no time passes.
	void Tick(double Seconds = 0.0)
	{
		Clock.Advance(Seconds);
		Client->Tick();
	}

	// Takes the client through a login, one step per tick: transport connected, empty handshake
	// reply, authentication response. AuthArgument decides the outcome, so the same path serves
	// for a refusal, and the caller has to check the resulting state.
	void Open(const TCHAR* AuthArgument)
	{
		Transport.State = EKvTransportState::Connected;
		Tick();
		Transport.ReceiveFrame(TEXT("{}"));
		Tick();
		Transport.ReceiveFrame(FString::Printf(
			TEXT("{\"type\":1,\"target\":\"%s\",\"arguments\":[%s]}"), KvTopics::AuthResponse, AuthArgument));
		Tick();
	}

	TArray<FString> Lines() { return KvConsole::StatusLines(Client->GetStatus(Settings.Read())); }

	/** The status line that begins with Prefix; empty when none does. */
	FString Line(const TCHAR* Prefix)
	{
		for (const FString& Line : Lines())
		{
			// Checks each line it passes, up to and including the match. It has to be EXPECT,
			// because gtest's ASSERT macros cannot be used in a function that returns a value.
			EXPECT_FALSE(Line.Contains(Token)) << ToStd(Line);
			if (Line.StartsWith(Prefix, ESearchCase::CaseSensitive))
			{
				return Line;
			}
		}
		return FString();
	}
};
}

TEST_F(FConsoleStatusTest, TheStateIsShownAcrossALossAndARefusal)
{
	EXPECT_EQ(TEXT("link: down for 0s"), Line(TEXT("link:")));
	EXPECT_EQ(TEXT("relay: relay.test:14000 (not dialled yet), version unknown"), Line(TEXT("relay:")));
	EXPECT_EQ(TEXT("last loss: none since start"), Line(TEXT("last loss:")));
	// Host, port and token come from SetUp; the other values are left as the settings double has
	// them. Of the token only its length is shown.
	EXPECT_EQ(TEXT("settings: HostName relay.test, Port 14000, Token set (19 characters), ReconnectInterval 5 s, "
				   "MaxFrameBytes 60000, bDebug off"),
		Line(TEXT("settings: HostName")));
	EXPECT_EQ(TEXT("settings: bAllowRemoteControl on, DisabledRemoteCommands kick, ban, bRelayHubInstances off"),
		Line(TEXT("settings: bAllow")));

	Client->Start();
	Open(TEXT("{\"Success\":true,\"ServerVersion\":\"2.3.1\"}"));
	ASSERT_EQ(EKvConnectionState::Ready, Client->GetConnection().GetState()) << Log.Dump();
	// The relay pings now and then, so the link stays up.
	for (int32 Step = 0; Step < 149; ++Step)
	{
		// 149 steps of 25 s make 3725 s, which is 3600 + 2 * 60 + 5, hence 1h 02m 05s below.
		Transport.ReceiveFrame(TEXT("{\"type\":6}"));
		Tick(25.0);
	}
	EXPECT_EQ(TEXT("link: ready for 1h 02m 05s"), Line(TEXT("link:")));
	EXPECT_EQ(TEXT("relay: relay.test:14000, version 2.3.1"), Line(TEXT("relay:")));
	EXPECT_TRUE(Line(TEXT("events since start: ")).Contains(TEXT("0 requeued, 0 dropped; 0 queued now (at most 1000)")))
		<< ToStd(Line(TEXT("events")));

	// The link fails; while it is down a reload points the next dial elsewhere.
	Transport.Fail(TEXT("transport_closed"));
	// A tick without added time pins the loss to this moment, so the 3 s added below are its whole
	// age.
	Tick();
	Settings.Settings.Host = TEXT("relay2.test");
	Tick(3.0);
	const FString Down = Line(TEXT("link:"));
	EXPECT_TRUE(Down.StartsWith(TEXT("link: down for 3s, next dial in "))) << ToStd(Down);
	// The line keeps the address of the lost link and names the new one only as the target of the
	// next dial.
	EXPECT_EQ(
		TEXT("relay: relay.test:14000 (the next dial goes to relay2.test:14000), version 2.3.1"), Line(TEXT("relay:")));
	EXPECT_EQ(TEXT("last loss: transport_closed, 3s ago"), Line(TEXT("last loss:")));

	// The next dial goes there and is refused for good.
	for (int32 Step = 0; Step < 200 && Transport.ConnectCount < 2; ++Step)
	{
		// Small steps, 20 s at the most, let the loop stop at the very tick that dials. The 2 s
		// added afterwards are then the whole dialling time.
		Tick(0.1);
	}
	ASSERT_EQ(2, Transport.ConnectCount);
	Tick(2.0);
	EXPECT_TRUE(Line(TEXT("link:")).StartsWith(TEXT("link: dialling for 2s, down for "))) << ToStd(Line(TEXT("link")));
	Open(TEXT("{\"Success\":false,\"Retryable\":false,\"Reason\":\"token revoked\"}"));
	Tick(60.0);
	EXPECT_EQ(TEXT("link: refused for good by the relay 1m 00s ago; no redial until 'Kestovan reconnect' or a "
				   "restart"),
		Line(TEXT("link:")));
	EXPECT_EQ(TEXT("last loss: authentication_rejected, 1m 00s ago"), Line(TEXT("last loss:")));
	// The refusal carried no ServerVersion, so the version from the first login stays, while the
	// address is already that of the second dial.
	EXPECT_EQ(TEXT("relay: relay2.test:14000, version 2.3.1"), Line(TEXT("relay:")));
}

TEST_F(FConsoleStatusTest, AMissingTokenAndANotStartedLinkSayWhy)
{
	Settings.Settings.Token.Empty();
	Client->Start();
	Tick(1.0);
	EXPECT_TRUE(Line(TEXT("link:")).EndsWith(TEXT("; no relay token is configured"))) << ToStd(Line(TEXT("link")));
	EXPECT_TRUE(Line(TEXT("settings: HostName")).Contains(TEXT("Token not set")));

	// Edits a copy of the status by hand, which reaches states this client is not in. The lines
	// are taken by index here: 1 is the link, 5 the relay notice.
	FKvStatus Status = Client->GetStatus(Settings.Read());
	Status.bStarted = false;
	Status.NotStartedWhy = TEXT("no game world yet");
	EXPECT_EQ(TEXT("link: not started (no game world yet)"), KvConsole::StatusLines(Status)[1]);
	Status.NoticePlayers = 1;
	Status.NoticeRepeatMinutes = 60;
	EXPECT_EQ(TEXT("relay notice: 1 player remembered, repeated every 60 minutes"), KvConsole::StatusLines(Status)[5]);
}

TEST(KvConsoleTest, DurationsShowWholeUnitsLargestFirst)
{
	// Fractions are cut off, not rounded, and a negative time counts as zero. Units after the
	// first are padded to two digits. In the case with days the seconds are left out: 3 days, 4 h,
	// 5 min and 6 s give 3d 04h 05m.
	const struct
	{
		double Seconds;
		const TCHAR* Text;
	} Cases[] = {
		{-0.2, TEXT("0s")},
		{0.0, TEXT("0s")},
		{59.9, TEXT("59s")},
		{60.0, TEXT("1m 00s")},
		{3599.0, TEXT("59m 59s")},
		{3600.0, TEXT("1h 00m 00s")},
		{86399.0, TEXT("23h 59m 59s")},
		{86400.0 * 3 + 4 * 3600 + 5 * 60 + 6, TEXT("3d 04h 05m")},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(FString(Case.Text), KvConsole::Duration(Case.Seconds)) << Case.Seconds;
	}
}

TEST(KvConsoleTest, ChangedSettingsNameEachKeyAndNeverTheTokensValue)
{
	FKvSettings Before;
	Before.Host = TEXT("relay.a");
	Before.Token = TEXT("old-secret");
	FKvSettings After = Before;
	EXPECT_EQ(0, KvConsole::ChangedSettings(Before, After).Num());
	EXPECT_FALSE(KvConsole::LinkSettingsDiffer(Before, After));

	After.Host = TEXT("relay.b");
	After.Port = 14000;
	After.Token = TEXT("new-secret");
	After.ReconnectIntervalSeconds = 9;
	After.MaxFrameBytes = 32000;
	After.bDebug = true;
	After.bAllowRemoteControl = false;
	After.DisabledRemoteCommands = {TEXT("kick"), TEXT("ban")};
	// The order of the entries is part of the check. bRelayHubInstances was not changed and so has
	// no entry.
	EXPECT_EQ(
		TArray<FString>({TEXT("HostName: relay.a -> relay.b"), TEXT("Port: 13000 -> 14000"), TEXT("Token changed"),
			TEXT("ReconnectInterval: 5 -> 9"), TEXT("MaxFrameBytes: 60000 -> 32000"), TEXT("bDebug: off -> on"),
			TEXT("bAllowRemoteControl: on -> off"), TEXT("DisabledRemoteCommands: none -> kick, ban")}),
		KvConsole::ChangedSettings(Before, After));
	EXPECT_TRUE(KvConsole::LinkSettingsDiffer(Before, After));

	// Only a change of the link's own settings counts as one for the link.
	FKvSettings Local = Before;
	Local.bDebug = true;
	Local.DisabledRemoteCommands = {TEXT("kick")};
	EXPECT_FALSE(KvConsole::LinkSettingsDiffer(Before, Local));
	// Local did not count as a link change until now, so the token alone tips the answer.
	Local.Token = TEXT("other");
	EXPECT_TRUE(KvConsole::LinkSettingsDiffer(Before, Local));
	FKvSettings Frames = Before;
	Frames.MaxFrameBytes = 32000;
	EXPECT_TRUE(KvConsole::LinkSettingsDiffer(Before, Frames));
}
