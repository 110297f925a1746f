/*
 * Exercises the notice that tells players their chat is relayed: queued when a player connects,
 * delivered about 30 s later, and remembered so that it is not repeated within a period. Two
 * clocks are involved: seconds passed to the calls govern delay, retries and saving, while the
 * host's wall clock in minutes governs the period. The relay changes the period through bus
 * topics, and changes reach the store later, from Tick or Flush. Tests prepare the store first and
 * then call Make, which has to precede any use of Notice.
 */
#include "KvRelayNotice.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvText.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/** A host that counts every delivery attempt, delivered or not. */
class FCountingHost : public FScriptedHost
{
public:
	int32 Attempts = 0;

	virtual bool SendChatTo(const FString& PlayerGuid, const FString& Line) override
	{
		++Attempts;
		return FScriptedHost::SendChatTo(PlayerGuid, Line);
	}
};

FKvPlayer Player(const FString& Guid, const FString& Name, const FString& Ip = TEXT("10.0.0.1"))
{
	FKvPlayer Out;
	Out.Guid = Guid;
	Out.Name = Name;
	Out.Ip = Ip;
	return Out;
}

FKvSeenPlayer Entry(const FString& Id, int64 SeenAt)
{
	FKvSeenPlayer Out;
	Out.Id = Id;
	Out.SeenAt = SeenAt;
	return Out;
}

TSharedPtr<FKvObject> Json(const FString& Text)
{
	TSharedPtr<FKvObject> Out;
	// A text that does not decode marks the test as failed but does not stop it; the caller goes
	// on with whatever Out holds.
	EXPECT_TRUE(KvJson::TryDecode(Text, Out)) << ToStd(Text);
	return Out;
}

class KvRelayNoticeTest : public ::testing::Test
{
protected:
	FCapturingLog Log;
	FCountingHost Host;
	FMemoryNoticeStore Store;
	FKvEventBus Bus{&Log};
	// Declared after the objects it is built from, so that it is destroyed before them.
	TUniquePtr<FKvRelayNotice> Notice;

	/** Built on demand, so a test can prepare the store first. */
	FKvRelayNotice& Make()
	{
		Notice = MakeUnique<FKvRelayNotice>(Host, Bus, Store, Log);
		return *Notice;
	}

	/** Ticks once per second over [From, To] and returns the seconds at which the game was asked to deliver. */
	std::vector<double> AttemptTimes(double From, double To)
	{
		std::vector<double> Out;
		// Whole seconds are exact in a double, so the returned times can be compared for equality.
		// A second with several attempts would appear once.
		for (double Now = From; Now <= To; Now += 1.0)
		{
			const int32 Before = Host.Attempts;
			Notice->Tick(Now);
			if (Host.Attempts != Before)
			{
				Out.push_back(Now);
			}
		}
		return Out;
	}

	int32 LinesTo(const FString& Guid) const { return Host.LinesTo(Guid).Num(); }
};

std::vector<std::string> Lines(const FCapturingLog& Log)
{
	std::vector<std::string> Out;
	for (const FCapturingLog::FLine& Line : Log.Lines)
	{
		Out.push_back(ToStd(Line.Text));
	}
	return Out;
}

// The warning for a period outside the valid range. The number is the value received, except that
// a negative one appears as -1 and one beyond int32 as 2147483647.
const FString Expired =
	TEXT("The relay sent a relay notice interval of %d minutes, which is not valid, so it repeats every 24h.");
}

TEST_F(KvRelayNoticeTest, TheNoticeGoesOutThirtySecondsAfterConnectingAndIsRememberedForThePeriod)
{
	Make();
	const FKvPlayer Ann = Player(TEXT("g1"), TEXT("Ann"));
	Host.AddPlayer(Ann.Guid, Ann.Name);
	Notice->OnPlayerConnected(Ann, 100.0);
	Notice->Tick(129.9);
	EXPECT_EQ(LinesTo(TEXT("g1")), 0);
	Notice->Tick(130.0);
	ASSERT_EQ(LinesTo(TEXT("g1")), 1);
	EXPECT_EQ(ToStd(Host.LinesTo(TEXT("g1"))[0]),
		"[Kestovan] Chat here is relayed to Discord, networked servers, and the web portal. It is public.");
	ASSERT_EQ(Store.Seen.Num(), 1);
	EXPECT_EQ(ToStd(Store.Seen[0].Id), ToStd(FKvRelayNotice::SeenKey(Ann)));
	// The time remembered is the host's wall clock in minutes, not the seconds given to Tick.
	EXPECT_EQ(Store.Seen[0].SeenAt, Host.Minutes);
	EXPECT_EQ(Notice->GetWaiting().Num(), 0);

	// Within the period: not again, also from another address or with the name in other letters.
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT(" ANN "), TEXT("10.0.0.2")), 200.0);
	// One minute short of the default period of 1440, so the notice is still held back.
	Host.Minutes += 1439;
	Notice->Tick(230.0);
	EXPECT_EQ(LinesTo(TEXT("g1")), 1);
	// A new name is a new key; once the period has passed the old key is due again.
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Anna")), 300.0);
	Notice->Tick(330.0);
	// 1439 + 1 = 1440 minutes since the first notice makes the old key due again. With the one for
	// the new name, that brings the total to three.
	Host.Minutes += 1;
	Notice->OnPlayerConnected(Ann, 400.0);
	Notice->Tick(430.0);
	EXPECT_EQ(LinesTo(TEXT("g1")), 3);
	EXPECT_TRUE(Log.Lines.Num() == 0) << Log.Dump();
}

TEST_F(KvRelayNoticeTest, LeavingCancelsTheNoticeAndReconnectingRestartsTheDelay)
{
	Make();
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Host.AddPlayer(TEXT("g2"), TEXT("Bob"));
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Ann")), 0.0);
	// Written in capitals to show that GUIDs are matched regardless of letter case.
	Notice->OnPlayerDisconnected(Player(TEXT("G1"), TEXT("Ann")));
	Notice->OnPlayerConnected(Player(TEXT("g2"), TEXT("Bob")), 0.0);
	// Replaces the waiting entry instead of adding a second one: the notice goes out at 20 + 30 =
	// 50 s, and nothing happens at 30 s.
	Notice->OnPlayerConnected(Player(TEXT("G2"), TEXT("Bob")), 20.0);
	EXPECT_EQ(AttemptTimes(0.0, 100.0), std::vector<double>{50.0});
	EXPECT_EQ(LinesTo(TEXT("g1")), 0);
	EXPECT_EQ(LinesTo(TEXT("g2")), 1);
}

TEST_F(KvRelayNoticeTest, AnUndeliverableNoticeIsTriedNineteenTimesThenDropped)
{
	Make();
	// The game does not know the player, so every attempt fails.
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Ann")), 0.0);
	std::vector<double> Expected;
	// First try at 30 s, then one every 5 s up to and including 120 s: 90 / 5 + 1 = 19 attempts.
	for (double At = 30.0; At <= 120.0; At += 5.0)
	{
		Expected.push_back(At);
	}
	EXPECT_EQ(AttemptTimes(0.0, 300.0), Expected);
	EXPECT_EQ(Notice->GetWaiting().Num(), 0);
	// A notice that never arrived is not marked as seen, so nothing is there to store.
	EXPECT_EQ(Store.SaveCount, 0);
	EXPECT_TRUE(Log.Lines.Num() == 0) << Log.Dump();
}

TEST_F(KvRelayNoticeTest, ARekeyedPlayerKeepsItsPlaceInTheQueueUnderTheNewGuid)
{
	Make();
	// The host knows the player only under the new GUID, so the delivery below can succeed only if
	// the waiting entry took it over.
	Host.AddPlayer(TEXT("addr-10.0.0.5-7800"), TEXT("Ann"), TEXT("10.0.0.5"));
	Notice->OnPlayerConnected(Player(TEXT("addr-10.0.0.5-7777"), TEXT("Ann"), TEXT("10.0.0.5")), 0.0);
	Notice->Tick(10.0);
	Notice->OnPlayerRekeyed(TEXT("ADDR-10.0.0.5-7777"), TEXT("addr-10.0.0.5-7800"));
	// Rekeying at 10 s does not restart the delay: the notice is due at 0 + 30 s, not at 40 s.
	EXPECT_EQ(AttemptTimes(10.0, 60.0), std::vector<double>{30.0});
	EXPECT_EQ(LinesTo(TEXT("addr-10.0.0.5-7800")), 1);
}

TEST_F(KvRelayNoticeTest, TheRelayDecidesThePeriodWithinTheValidRange)
{
	Make();
	struct FCase
	{
		const TCHAR* Topic;
		const TCHAR* Payload;
		int32 ExpectedPeriod;
		// Zero means that no warning is expected.
		int32 LoggedValue;
		bool bSaved;
	};
	const TCHAR* Settings = TEXT("v1/kestovan/settings/relay-notice");
	const TCHAR* Auth = TEXT("v1/kestovan/internal/authenticated");
	// The rows share one notice and build on each other, so their order matters. Valid periods are
	// 0 and 60 to 43200; other whole numbers fall back to 1440 with a warning. A save is expected
	// only where the period changes: the second 60 in a row writes nothing. Each topic has its own
	// member name, and a longer topic with the same beginning is ignored.
	const FCase Cases[] = {
		{Settings, TEXT(R"({"RepeatMinutes":59})"), 1440, 59, false},
		{Settings, TEXT(R"({"RepeatMinutes":43201})"), 1440, 43201, false},
		{Settings, TEXT(R"({"RepeatMinutes":-5})"), 1440, -1, false},
		{Settings, TEXT(R"({"RepeatMinutes":60})"), 60, 0, true},
		{Settings, TEXT(R"({"RepeatMinutes":60})"), 60, 0, false},
		{Settings, TEXT(R"({"RepeatMinutes":43200})"), 43200, 0, true},
		{Auth, TEXT(R"({"RelayNoticeRepeatMinutes":0})"), 0, 0, true},
		{Auth, TEXT(R"({"RelayNoticeRepeatMinutes":1000000000000})"), 1440, 2147483647, true},
		{Auth, TEXT(R"({"RelayNoticeRepeatMinutes":120})"), 120, 0, true},
		// Not a period: nothing changes and nothing is said.
		{Settings, TEXT(R"({"RepeatMinutes":"60"})"), 120, 0, false},
		{Settings, TEXT(R"({"RepeatMinutes":60.5})"), 120, 0, false},
		{Settings, TEXT(R"({"RelayNoticeRepeatMinutes":60})"), 120, 0, false},
		{TEXT("v1/kestovan/settings/relay-notice/more"), TEXT(R"({"RepeatMinutes":60})"), 120, 0, false},
		{Auth, TEXT(R"({"Success":true})"), 120, 0, false},
	};
	for (const FCase& Case : Cases)
	{
		Log.Clear();
		const int32 SavesBefore = Store.SaveCount;
		Bus.Publish(Case.Topic, Json(Case.Payload));
		// Writes a pending change at once, so that the saves can be counted for each row.
		Notice->Flush();
		EXPECT_EQ(Notice->GetRepeatMinutes(), Case.ExpectedPeriod) << ToStd(Case.Payload);
		EXPECT_EQ(Store.SaveCount - SavesBefore, Case.bSaved ? 1 : 0) << ToStd(Case.Payload);
		if (Case.LoggedValue != 0)
		{
			EXPECT_EQ(Lines(Log), std::vector<std::string>{ToStd(FString::Printf(*Expired, Case.LoggedValue))})
				<< ToStd(Case.Payload);
		}
		else
		{
			EXPECT_EQ(Log.Lines.Num(), 0) << ToStd(Case.Payload) << Log.Dump();
		}
	}
	EXPECT_EQ(Store.RepeatMinutes, 120);
	// A message without a payload must leave the period alone.
	Bus.Publish(Settings, nullptr);
	EXPECT_EQ(Notice->GetRepeatMinutes(), 120);
}

TEST_F(KvRelayNoticeTest, AFloodOfAlternatingPeriodsWritesTheStoreOncePerIntervalAndKeepsTheLast)
{
	Make();
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	// 20 s of a relay flipping the period 500 times a second, with a notice marked seen in the middle.
	const TSharedPtr<FKvObject> Periods[] = {
		Json(TEXT(R"({"RepeatMinutes":60})")), Json(TEXT(R"({"RepeatMinutes":120})"))};
	// Connecting at -20 s makes the notice due at 10 s, in the middle of the flood.
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Ann")), -20.0);
	int32 Sent = 0;
	std::vector<double> WrittenAt;
	for (double Now = 0.0; Now < 20.0; Now += 0.1)
	{
		for (int32 Index = 0; Index < 50; ++Index)
		{
			Bus.Publish(TEXT("v1/kestovan/settings/relay-notice"), Periods[Sent++ % 2]);
		}
		const int32 Before = Store.SaveCount;
		Notice->Tick(Now);
		ASSERT_LE(Store.SaveCount - Before, 1) << Now;
		if (Store.SaveCount != Before)
		{
			WrittenAt.push_back(Now);
		}
	}
	// The first change is written at once, later ones no sooner than the interval after the last write.
	ASSERT_FALSE(WrittenAt.empty());
	EXPECT_EQ(WrittenAt[0], 0.0);
	for (size_t Index = 1; Index < WrittenAt.size(); ++Index)
	{
		// The tolerance covers the rounding error of the 0.1 s steps.
		EXPECT_GE(WrittenAt[Index] - WrittenAt[Index - 1], FKvRelayNotice::SaveIntervalSeconds - 1e-9) << Index;
	}
	EXPECT_LE(Store.SaveCount, 5);
	EXPECT_EQ(LinesTo(TEXT("g1")), 1);

	// Whatever is still pending is written by the flush, and a flush with nothing pending writes nothing.
	Bus.Publish(TEXT("v1/kestovan/settings/relay-notice"), Periods[Sent % 2]);
	ASSERT_TRUE(Notice->HasPendingSave());
	Notice->Flush();
	EXPECT_EQ(Store.RepeatMinutes, Notice->GetRepeatMinutes());
	ASSERT_EQ(Store.Seen.Num(), 1);
	EXPECT_EQ(ToStd(Store.Seen[0].Id), ToStd(FKvRelayNotice::SeenKey(Player(TEXT("g1"), TEXT("Ann")))));
	const int32 Saves = Store.SaveCount;
	Notice->Flush();
	Notice->Tick(1000.0);
	EXPECT_EQ(Store.SaveCount, Saves);
}

TEST_F(KvRelayNoticeTest, WithPeriodZeroEveryConnectIsToldAndNothingIsStoredOrPruned)
{
	Store.bHasState = true;
	Store.RepeatMinutes = 0;
	// Old enough to be dropped under any other period; with period 0 the list is left untouched.
	Store.Seen = {Entry(TEXT("stale"), 1)};
	Make();
	EXPECT_EQ(Notice->GetRepeatMinutes(), 0);
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	for (double Start = 0.0; Start < 300.0; Start += 100.0)
	{
		Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Ann")), Start);
		Notice->Tick(Start + 30.0);
	}
	EXPECT_EQ(LinesTo(TEXT("g1")), 3);
	EXPECT_EQ(Store.SaveCount, 0);
	ASSERT_EQ(Notice->GetSeen().Num(), 1);
	EXPECT_EQ(ToStd(Notice->GetSeen()[0].Id), "stale");
}

TEST_F(KvRelayNoticeTest, AWallClockBelowZeroMakesEveryNoticeDueAndStoresNothing)
{
	Make();
	// A negative minute cannot be used to measure a period, so both connects are answered and no
	// entry is made that could later be misread.
	Host.Minutes = -1;
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Ann")), 0.0);
	Notice->Tick(30.0);
	Notice->OnPlayerConnected(Player(TEXT("g1"), TEXT("Ann")), 40.0);
	Notice->Tick(70.0);
	EXPECT_EQ(LinesTo(TEXT("g1")), 2);
	EXPECT_EQ(Store.SaveCount, 0);
	EXPECT_EQ(Notice->GetSeen().Num(), 0);
}

TEST_F(KvRelayNoticeTest, PruningForgetsExpiredFutureAndMalformedEntries)
{
	const FKvPlayer Ann = Player(TEXT("g1"), TEXT("Ann"));
	const FString Key = FKvRelayNotice::SeenKey(Ann);
	const int64 Now = 100000;
	struct FCase
	{
		const char* Why;
		int32 Period;
		FKvSeenPlayer Stored;
		bool bDue;
	};
	// The period is over once the age reaches it: 60 minutes is due, 59 is not. An entry from the
	// future counts as due, or a clock set back could silence the notice for long. For MIN_int64
	// the age does not fit into an int64, so plain subtraction would overflow.
	const FCase Cases[] = {
		{"seen 100 minutes ago, period 60", 60, Entry(Key, Now - 100), true},
		{"seen 100 minutes ago, period 1440", 1440, Entry(Key, Now - 100), false},
		{"seen exactly one period ago", 60, Entry(Key, Now - 60), true},
		{"seen just inside the period", 60, Entry(Key, Now - 59), false},
		{"key stored in capitals", 60, Entry(Key.ToUpper(), Now - 10), false},
		{"seen in the future (clock set back)", 1440, Entry(Key, Now + 1), true},
		{"seen at the earliest representable minute", 1440, Entry(Key, MIN_int64), true},
	};
	for (const FCase& Case : Cases)
	{
		FMemoryNoticeStore CaseStore;
		CaseStore.bHasState = true;
		CaseStore.RepeatMinutes = Case.Period;
		CaseStore.Seen = {Case.Stored, Entry(TEXT("short"), Now - 1)};
		FKvEventBus CaseBus(&Log);
		FKvRelayNotice CaseNotice(Host, CaseBus, CaseStore, Log);
		EXPECT_EQ(CaseNotice.IsDue(Ann, Now), Case.bDue) << Case.Why;
		// The malformed key always goes; the player's own entry goes exactly when the player is due.
		EXPECT_EQ(CaseNotice.GetSeen().Num(), Case.bDue ? 0 : 1) << Case.Why;
		CaseNotice.Flush();
		// Dropping the malformed key changes the list in each row, so there is one save even where
		// the player's own entry stays.
		EXPECT_EQ(CaseStore.SaveCount, 1) << Case.Why;
		EXPECT_EQ(CaseStore.Seen.Num(), CaseNotice.GetSeen().Num()) << Case.Why;
	}
}

TEST_F(KvRelayNoticeTest, TheSeenListKeepsTheNewestThousand)
{
	Make();
	// Runs from 0 to 1000, which makes 1001 players, one over the limit. All share the same
	// minute, so the order of arrival decides that g0 is the one to go.
	for (int32 Index = 0; Index <= 1000; ++Index)
	{
		Notice->MarkSeen(Player(FString::Printf(TEXT("g%d"), Index), TEXT("P")), 5000);
	}
	ASSERT_EQ(Notice->GetSeen().Num(), 1000);
	EXPECT_EQ(ToStd(Notice->GetSeen()[0].Id), ToStd(FKvRelayNotice::SeenKey(Player(TEXT("g1"), TEXT("P")))));
	Notice->Flush();
	EXPECT_EQ(Store.Seen.Num(), 1000);

	// Seeing a known player again moves its entry to the end instead of adding one.
	Notice->MarkSeen(Player(TEXT("g1"), TEXT("p")), 5001);
	ASSERT_EQ(Notice->GetSeen().Num(), 1000);
	EXPECT_EQ(Notice->GetSeen().Last().SeenAt, 5001);
	EXPECT_EQ(ToStd(Notice->GetSeen()[0].Id), ToStd(FKvRelayNotice::SeenKey(Player(TEXT("g2"), TEXT("P")))));
}

TEST_F(KvRelayNoticeTest, TheStoredStateIsLoadedOnceAndABadStoredPeriodQuietlyBecomesTheDefault)
{
	Store.bHasState = true;
	// Below the minimum of 60. Unlike a bad period from the relay, a stored one is replaced by
	// 1440 without a warning and is not written back.
	Store.RepeatMinutes = 5;
	Store.Seen = {Entry(TEXT("1a47e90b08c5b593"), 2900)};
	Make();
	EXPECT_EQ(Store.LoadCount, 1);
	EXPECT_EQ(Notice->GetRepeatMinutes(), 1440);
	ASSERT_EQ(Notice->GetSeen().Num(), 1);
	EXPECT_EQ(Notice->GetSeen()[0].SeenAt, 2900);
	EXPECT_EQ(Store.SaveCount, 0);
	EXPECT_EQ(Log.Lines.Num(), 0);
	// The handlers come after the load: settings first, then authentication.
	const TArray<FString> Prefixes = Bus.Prefixes();
	ASSERT_EQ(Prefixes.Num(), 2);
	EXPECT_EQ(ToStd(Prefixes[0]), "v1/kestovan/settings/relay-notice");
	EXPECT_EQ(ToStd(Prefixes[1]), "v1/kestovan/internal/authenticated");
}

TEST_F(KvRelayNoticeTest, TheSeenKeyFollowsThePersonNotThePortOrTheLetterCase)
{
	const FString Key = FKvRelayNotice::SeenKey(Player(TEXT("addr-10.0.0.5-7777"), TEXT(" Ann "), TEXT("10.0.0.5")));
	// The key is made from the GUID without its port, a line break, and the name trimmed and in
	// lower case. Ports 7777 and 7800 therefore lead to the same key.
	EXPECT_EQ(ToStd(Key), ToStd(KvText::PseudonymousKey(TEXT("addr-10.0.0.5\nann"))));
	EXPECT_EQ(
		ToStd(FKvRelayNotice::SeenKey(Player(TEXT("addr-10.0.0.5-7800"), TEXT("ANN"), TEXT("10.0.0.5")))), ToStd(Key));
	// Same name and address, different accounts: different people.
	EXPECT_NE(ToStd(FKvRelayNotice::SeenKey(Player(TEXT("acct-1"), TEXT("Ann"), TEXT("10.0.0.5")))),
		ToStd(FKvRelayNotice::SeenKey(Player(TEXT("acct-2"), TEXT("Ann"), TEXT("10.0.0.5")))));
	// An empty GUID gives an empty key, which stands for a player who cannot be remembered.
	EXPECT_EQ(ToStd(FKvRelayNotice::SeenKey(Player(TEXT(""), TEXT("Ann")))), "");
	// Without a GUID there is no memory: always due, never stored.
	Make();
	EXPECT_TRUE(Notice->IsDue(Player(TEXT(""), TEXT("Ann")), 5000));
	Notice->MarkSeen(Player(TEXT(""), TEXT("Ann")), 5000);
	EXPECT_EQ(Notice->GetSeen().Num(), 0);
}
