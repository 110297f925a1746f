/*
 * Drives FKvHubStatus with a scripted host and a clock that the tests move by hand, and reads the
 * result from the events recorded on the bus and from the captured log. RunUntil supplies the
 * ticks that make the status poll the host and perhaps send, while Authenticate triggers a send at
 * the current time. The fixture tests cover the timing of sends, the memory of order, team scores
 * and elapsed time, and the size limits. The last three tests call the underlying KvRules
 * functions directly, without the fixture.
 */
#include "KvEventBus.h"
#include "KvHubStatus.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
// Searched for in the log as it stands, so it has to match the logged wording.
const FString CutLine = TEXT("The hub's match list is longer than can be sent; rosters were cut to their best scores.");

// Leaves the match unreported, so its report age plays no part and it stays listed for as long as
// the host names it.
FKvHubMatch Running(const FString& Key)
{
	FKvHubMatch Match;
	Match.Key = Key;
	Match.Map = TEXT("DM-Deck");
	Match.LobbyState = TEXT("InProgress");
	Match.MatchState = TEXT("InProgress");
	return Match;
}

FKvHubPlayer Player(const FString& Name, int32 Score)
{
	FKvHubPlayer Out;
	Out.Name = Name;
	Out.Score = Score;
	return Out;
}

// The order of the members is the order of construction: Bus needs Log, Sent needs Bus, and Status
// needs Host, Bus and Log, so they must not be rearranged. Each test gets a fresh fixture and with
// it a status that remembers nothing.
class FKvHubStatusTest : public ::testing::Test
{
protected:
	FScriptedHost Host;
	FCapturingLog Log;
	FKvEventBus Bus{&Log};
	FBusRecorder Sent{Bus, TEXT("v1/server/hub/")};
	FKvHubStatus Status{Host, Bus, Log};
	double Now = 1000.0;

	FKvHubStatusTest() { Host.bIsHub = true; }

	/** Ticks every 0.25 s up to Until, as frames would. */
	void RunUntil(double Until, bool bLive = true)
	{
		while (Now < Until)
		{
			// The last tick lands exactly on Until. Quarter seconds are exact in a double, so
			// checks just before and right at a deadline, such as 4.75 and 5.0, are reliable.
			Now = FMath::Min(Now + 0.25, Until);
			Status.Tick(Now, bLive);
		}
	}

	// Does not move the clock, so what it sends belongs to the current moment.
	void Authenticate() { Status.OnAuthenticated(Now); }

	int32 SendCount() const { return Sent.Of(KvTopics::ServerHubMatchesSync).Num(); }

	// Needs at least one recorded event; tests check SendCount first or have just authenticated.
	const FKvObject& LastSent() const { return *Sent.Events.Last().Data; }

	static std::vector<std::string> Keys(const FKvObject& Data)
	{
		std::vector<std::string> Out;
		for (const TSharedPtr<FKvValue>& Item : Data.Find(TEXT("Matches"))->Items)
		{
			Out.push_back(ToStd(Item->Object->GetText(TEXT("Key"))));
		}
		return Out;
	}

	static const FKvObject& Match(const FKvObject& Data, const FString& Key)
	{
		for (const TSharedPtr<FKvValue>& Item : Data.Find(TEXT("Matches"))->Items)
		{
			if (Item->Object->GetText(TEXT("Key")) == Key)
			{
				return *Item->Object;
			}
		}
		// Handed out on a miss, so that the function can return a valid reference after recording
		// the failure.
		static const FKvObject None;
		ADD_FAILURE() << "no match " << ToStd(Key);
		return None;
	}

	/** ElapsedSeconds of a match in a list built now, or -1 when it has none. */
	int64 ElapsedNow(const FString& Key)
	{
		int64 Seconds = -1;
		Match(*Status.Build(Now, true), Key).TryGetInteger(TEXT("ElapsedSeconds"), Seconds);
		return Seconds;
	}
};
}

TEST_F(FKvHubStatusTest, OffAHubItOnlyAsksOnceASecond)
{
	Host.bIsHub = false;
	Host.HubMatches = {Running(TEXT("m1"))};
	Status.Tick(Now, true);
	// The first tick asks at once; the second of waiting starts only after it.
	EXPECT_EQ(Host.GetHubMatchesCount, 1);
	RunUntil(Now + 0.75);
	EXPECT_EQ(Host.GetHubMatchesCount, 1);
	RunUntil(Now + 10.25);
	// The clock goes from 1000.75 to 1011, which holds eleven more polls, at 1001 to 1011, on top
	// of the first.
	EXPECT_EQ(Host.GetHubMatchesCount, 12);
	Authenticate();
	RunUntil(Now + 70.0);
	EXPECT_EQ(SendCount(), 0);
	// The host still names a match, but off a hub the list is built empty.
	EXPECT_EQ(Status.Build(Now, true)->Find(TEXT("Matches"))->Items.Num(), 0);
}

TEST_F(FKvHubStatusTest, SendsFirstOnAuthenticationThenOnChangeAtMostEveryFiveSeconds)
{
	Host.HubMatches = {Running(TEXT("m1"))};
	Host.HubMatches[0].Players = {Player(TEXT("Ann"), 1)};
	// A link that is up but has not authenticated here sends nothing.
	RunUntil(Now + 20.0);
	// The first poll is at the first tick, 0.25 s in, and the twentieth at 19.25 s. Polling goes
	// on although nothing may be sent yet.
	EXPECT_EQ(Host.GetHubMatchesCount, 20);
	EXPECT_EQ(SendCount(), 0);

	Authenticate();
	ASSERT_EQ(SendCount(), 1);
	EXPECT_EQ(Sent.Events.Last().Topic, TEXT("v1/server/hub/matches/sync"));
	RunUntil(Now + 1.0);
	Authenticate();
	EXPECT_EQ(SendCount(), 2) << "every authentication sends at once";

	const double SentAt = Now;
	RunUntil(SentAt + 2.0);
	Host.HubMatches[0].Players[0].Score = 2;
	// The change made 2 s after the send has been polled by now, but it is held back until the 5 s
	// are over.
	RunUntil(SentAt + 4.75);
	EXPECT_EQ(SendCount(), 2);
	RunUntil(SentAt + 5.0);
	ASSERT_EQ(SendCount(), 3);
	int64 Score = 0;
	Match(LastSent(), TEXT("m1")).Find(TEXT("Players"))->Items[0]->Object->TryGetInteger(TEXT("Score"), Score);
	// The new score shows that the held-back send carries the current list, not the one from
	// before the wait.
	EXPECT_EQ(Score, 2);

	// A change of letter case only waits for the resync, 60 s after the last send.
	Host.HubMatches[0].Players[0].Name = TEXT("ANN");
	// The last send was at SentAt + 5, so the resync is due at SentAt + 65 and this is the last
	// tick before it.
	RunUntil(SentAt + 64.75);
	EXPECT_EQ(SendCount(), 3);
	RunUntil(SentAt + 65.0);
	EXPECT_EQ(SendCount(), 4);
	EXPECT_EQ(
		Match(LastSent(), TEXT("m1")).Find(TEXT("Players"))->Items[0]->Object->GetText(TEXT("Name")), TEXT("ANN"));

	// With the link down nothing goes out, changed or not.
	Host.HubMatches[0].Players[0].Score = 9;
	// Two minutes hold both a changed score and an overdue resync, and neither may get through.
	RunUntil(Now + 120.0, false);
	EXPECT_EQ(SendCount(), 4);
}

TEST_F(FKvHubStatusTest, KeepsFirstSeenOrderAndRemembersItForFiveMinutes)
{
	Host.HubMatches = {Running(TEXT("a")), Running(TEXT("b"))};
	Authenticate();
	// The host now names them in another order. "a" and "b" keep their places and "c" goes to the
	// end; "B" is recognised as "b", but is sent in its present spelling.
	Host.HubMatches = {Running(TEXT("c")), Running(TEXT("B")), Running(TEXT("a"))};
	RunUntil(Now + 5.0);
	EXPECT_EQ(Keys(LastSent()), (std::vector<std::string>{"a", "B", "c"}));

	// "a" stops reporting: listed until its report is older than 45 s.
	Host.HubMatches[2].bReported = true;
	Host.HubMatches[2].ReportAgeSeconds = 45.0;
	RunUntil(Now + 5.0);
	// Exactly 45 s is still within the limit, so the match stays in the list.
	EXPECT_EQ(static_cast<int32>(Keys(*Status.Build(Now, false)).size()), 3);
	Host.HubMatches[2].ReportAgeSeconds = 46.0;
	RunUntil(Now + 5.0);
	EXPECT_EQ(Keys(LastSent()), (std::vector<std::string>{"B", "c"}));

	// Back within 300 s: its old place.
	RunUntil(Now + 290.0);
	Host.HubMatches[2].ReportAgeSeconds = 1.0;
	RunUntil(Now + 5.0);
	EXPECT_EQ(Keys(LastSent()), (std::vector<std::string>{"a", "B", "c"}));

	// Gone for longer than 300 s: a newcomer at the end.
	Host.HubMatches[2].ReportAgeSeconds = 46.0;
	RunUntil(Now + 302.0);
	Host.HubMatches[2].ReportAgeSeconds = 1.0;
	RunUntil(Now + 5.0);
	EXPECT_EQ(Keys(LastSent()), (std::vector<std::string>{"B", "c", "a"}));
}

TEST_F(FKvHubStatusTest, RemembersTeamScoresWhileTheMatchIsListed)
{
	Host.HubMatches = {Running(TEXT("m1"))};
	Host.HubMatches[0].TeamScores = {2, 3};
	Authenticate();
	// The host stops giving scores, but the match is still listed, so the resync after 60 s must
	// carry the old ones.
	Host.HubMatches[0].TeamScores.Empty();
	RunUntil(Now + 60.0);
	const FKvValue* Scores = Match(LastSent(), TEXT("m1")).Find(TEXT("TeamScores"));
	ASSERT_NE(Scores, nullptr);
	EXPECT_EQ(Scores->Items[1]->Integer, 3);

	Host.HubMatches.Empty();
	// One second is enough for a poll that finds the match gone. Its scores are dropped with that,
	// unlike its place in the order, which outlives the absence.
	RunUntil(Now + 1.0);
	Host.HubMatches = {Running(TEXT("m1"))};
	RunUntil(Now + 60.0);
	EXPECT_FALSE(Match(LastSent(), TEXT("m1")).Has(TEXT("TeamScores")));
}

TEST_F(FKvHubStatusTest, ExtrapolatesElapsedTimeFromTheLastReport)
{
	FKvHubMatch Timed = Running(TEXT("timed"));
	// With a time limit the game time runs down: 600 - 450 gives 150 s played, and the report's
	// age of 3 s makes it 153.
	Timed.TimeLimit = 600.f;
	Timed.GameTime = 450.f;
	Timed.bReported = true;
	Timed.ReportAgeSeconds = 3.0;
	FKvHubMatch Open = Running(TEXT("open"));
	// Without a time limit the game time is itself the elapsed time, so this match starts at 100.
	Open.GameTime = 100.f;
	Host.HubMatches = {Timed, Open};
	Authenticate();
	EXPECT_EQ(Match(LastSent(), TEXT("timed")).Find(TEXT("ElapsedSeconds"))->Integer, 153);
	EXPECT_EQ(ElapsedNow(TEXT("open")), 100);
	// No new report: its age grows, and the time counts on from the anchor between polls.
	Host.HubMatches[0].ReportAgeSeconds = 13.0;
	RunUntil(Now + 10.0);
	EXPECT_EQ(ElapsedNow(TEXT("timed")), 163);
	// 163.75 s are reported as 163: only whole seconds are given.
	EXPECT_EQ(Match(*Status.Build(Now + 0.75, true), TEXT("timed")).Find(TEXT("ElapsedSeconds"))->Integer, 163);

	// Overtime: a timed match gives no new value, so its anchor keeps counting; an untimed one is renewed from
	// its game time.
	Host.HubMatches[0].MatchState = TEXT("MatchIsInOvertime");
	Host.HubMatches[0].GameTime = 0.f;
	Host.HubMatches[1].MatchState = TEXT("MatchIsInOvertime");
	Host.HubMatches[1].GameTime = 500.f;
	RunUntil(Now + 10.0);
	// 163 + 10: the game time of 0 was not used. The untimed match is read afresh at each poll and
	// so shows its 500.
	EXPECT_EQ(ElapsedNow(TEXT("timed")), 173);
	EXPECT_EQ(ElapsedNow(TEXT("open")), 500);

	// Implausible values derive nothing; the anchor keeps counting while the match plays on.
	Host.HubMatches[1].MatchState = TEXT("InProgress");
	// More than the 604800 s that are accepted, so the old anchor of 500 counts on for 5 s to 505.
	Host.HubMatches[1].GameTime = 700000.f;
	RunUntil(Now + 5.0);
	EXPECT_EQ(ElapsedNow(TEXT("open")), 505);

	// After the match the anchor goes, and the list is sent without an elapsed time.
	Host.HubMatches[0].MatchState = TEXT("WaitingPostMatch");
	RunUntil(Now + 5.0);
	EXPECT_EQ(ElapsedNow(TEXT("timed")), -1);
	Host.HubMatches[0].MatchState = TEXT("InProgress");
	Host.HubMatches[0].TimeLimit = 0.f;
	// With the limit at 0 the game time would be used directly, but NaN is rejected, and after the
	// post-match state no old anchor is left to count on.
	Host.HubMatches[0].GameTime = std::numeric_limits<float>::quiet_NaN();
	RunUntil(Now + 5.0);
	EXPECT_EQ(ElapsedNow(TEXT("timed")), -1) << "a new anchor needs a plausible report";
	EXPECT_FALSE(Match(LastSent(), TEXT("timed")).Has(TEXT("ElapsedSeconds")));
}

TEST_F(FKvHubStatusTest, ElapsedTimeAloneIsNoChange)
{
	FKvHubMatch Open = Running(TEXT("open"));
	Open.GameTime = 10.f;
	Host.HubMatches = {Open};
	Authenticate();
	// Long enough for several 5 s intervals and short of the 60 s resync, so a second send could
	// only mean that something was taken for a change.
	RunUntil(Now + 30.0);
	EXPECT_EQ(SendCount(), 1);
}

TEST_F(FKvHubStatusTest, WarnsOnceOfADuplicateKeyAndOnceOfACut)
{
	FKvHubMatch First = Running(TEXT("dup"));
	First.Map = TEXT("DM-First");
	// Cleaned to "DUP", which equals "dup" without case. The log line names the key of this second
	// match, and the payload keeps the map of the first.
	FKvHubMatch Second = Running(TEXT(" DUP "));
	Second.Map = TEXT("DM-Second");
	Host.HubMatches = {First, Second, Running(TEXT("after"))};
	Authenticate();
	EXPECT_EQ(Keys(LastSent()), (std::vector<std::string>{"dup", "after"}));
	EXPECT_EQ(Match(LastSent(), TEXT("dup")).GetText(TEXT("Map")), TEXT("DM-First"));
	// Ten seconds of polls see the duplicate again and again, yet the line may be logged only
	// once.
	RunUntil(Now + 10.0);
	EXPECT_EQ(
		Log.CountContaining(TEXT("The hub lists two matches under one key (DUP); only the first is reported.")), 1)
		<< Log.Dump();
	EXPECT_EQ(Log.Infos().Num(), 1) << Log.Dump();

	// A hub too large for one list: 64 matches of 64 players with long names.
	Host.HubMatches.Empty();
	for (int32 Index = 0; Index < 64; ++Index)
	{
		FKvHubMatch Crowded = Running(FString::Printf(TEXT("m%d"), Index));
		for (int32 PlayerIndex = 0; PlayerIndex < 64; ++PlayerIndex)
		{
			// The names alone come to over 400000 bytes (64 x 64 x 100), far beyond the bound of
			// 48000.
			Crowded.Players.Add(Player(FString::ChrN(100, TEXT('n')) + FString::FromInt(PlayerIndex), PlayerIndex));
		}
		Host.HubMatches.Add(Crowded);
	}
	// Long enough for a resync or more, so the cut is met repeatedly while its line must appear
	// once.
	RunUntil(Now + 120.0);
	EXPECT_EQ(Log.CountContaining(CutLine), 1) << Log.Dump();
	TArray<uint8> Bytes;
	KvJson::ToUtf8(KvJson::Encode(LastSent()), Bytes);
	EXPECT_LE(Bytes.Num(), 48000);
	// No match is lost: shorter rosters alone bring the list under the bound.
	EXPECT_EQ(static_cast<int32>(Keys(LastSent()).size()), 64);

	// Smaller frames cut it to fit them; larger ones leave it at its own bound.
	const int32 Bounded = Bytes.Num();
	// Authenticating right after it sends at once, so the new limit shows without waiting for the
	// next interval.
	Status.SetPayloadLimit(20000);
	Authenticate();
	KvJson::ToUtf8(KvJson::Encode(LastSent()), Bytes);
	EXPECT_LE(Bytes.Num(), 20000);
	// Above the status's own bound of 48000, which therefore applies again and gives the same size
	// as before.
	Status.SetPayloadLimit(60000);
	Authenticate();
	KvJson::ToUtf8(KvJson::Encode(LastSent()), Bytes);
	EXPECT_EQ(Bounded, Bytes.Num());
}

TEST_F(FKvHubStatusTest, ResumesSendingWhenTheServerBecomesAHubAgain)
{
	Host.HubMatches = {Running(TEXT("m1"))};
	Authenticate();
	Host.bIsHub = false;
	// The resync falls due in this time, but off a hub nothing is sent.
	RunUntil(Now + 120.0);
	EXPECT_EQ(SendCount(), 1);
	Host.bIsHub = true;
	RunUntil(Now + 1.0);
	EXPECT_EQ(SendCount(), 2) << "the last send is long past, no authentication needed";
}

TEST(KvHubRules, StateWords)
{
	struct FCase
	{
		const TCHAR* Lobby;
		const TCHAR* Match;
		const TCHAR* Expected;
	};
	// The match state counts only while the lobby state is InProgress in any case. The lobby state
	// is not trimmed, so the trailing space in the last row gives "waiting", as an empty or
	// unlisted match state does.
	const FCase Cases[] = {
		{TEXT("Launching"), TEXT("InProgress"), TEXT("waiting")},
		{TEXT("inprogress"), TEXT("inprogress"), TEXT("in-progress")},
		{TEXT("InProgress"), TEXT("MatchIntermission"), TEXT("in-progress")},
		{TEXT("InProgress"), TEXT("MatchExitingIntermission"), TEXT("in-progress")},
		{TEXT("InProgress"), TEXT("MatchEnteringOvertime"), TEXT("overtime")},
		{TEXT("InProgress"), TEXT("MatchIsInOvertime"), TEXT("overtime")},
		{TEXT("InProgress"), TEXT("WaitingPostMatch"), TEXT("ended")},
		{TEXT("InProgress"), TEXT("MatchRankedAbandon"), TEXT("ended")},
		{TEXT("InProgress"), TEXT("Aborted"), TEXT("ended")},
		{TEXT("InProgress"), TEXT("MapVoteHappening"), TEXT("switching")},
		{TEXT("InProgress"), TEXT("WaitingTravel"), TEXT("switching")},
		{TEXT("InProgress"), TEXT("LeavingMap"), TEXT("switching")},
		{TEXT("InProgress"), TEXT(""), TEXT("waiting")},
		{TEXT("InProgress"), TEXT("WaitingToStart"), TEXT("waiting")},
		{TEXT("InProgress "), TEXT("InProgress"), TEXT("waiting")},
	};
	for (const FCase& Case : Cases)
	{
		const FString Word = KvRules::HubMatchState(Case.Lobby, Case.Match);
		// Case-sensitive, because FString's == would also accept a word in the wrong case.
		EXPECT_TRUE(Word.Equals(Case.Expected, ESearchCase::CaseSensitive))
			<< ToStd(Case.Lobby) << " / " << ToStd(Case.Match) << " gave " << ToStd(Word);
	}
}

TEST(KvHubRules, ReportedElapsed)
{
	struct FCase
	{
		const TCHAR* State;
		float TimeLimit;
		float GameTime;
		int32 Expected; // -1: nothing derived
	};
	const float NaN = std::numeric_limits<float>::quiet_NaN();
	const float Infinity = std::numeric_limits<float>::infinity();
	// Fractions are dropped: 600 - 449.5 gives 150. A negative result is refused before that, or
	// 600 - 600.5 would pass as 0. 604800 is the largest value accepted, and overtime gives a
	// value only without a time limit.
	const FCase Cases[] = {
		{TEXT("InProgress"), 600.f, 450.f, 150},
		{TEXT("inprogress"), 600.f, 449.5f, 150},
		{TEXT("InProgress"), 600.f, 600.f, 0},
		{TEXT("InProgress"), 600.f, 600.5f, -1},
		{TEXT("MatchIsInOvertime"), 600.f, 10.f, -1},
		{TEXT("WaitingToStart"), 600.f, 10.f, -1},
		{TEXT("InProgress"), 0.f, 99.9f, 99},
		{TEXT("MatchEnteringOvertime"), 0.f, 700.f, 700},
		{TEXT("WaitingPostMatch"), 0.f, 700.f, -1},
		{TEXT("InProgress"), 0.f, 604800.f, 604800},
		{TEXT("InProgress"), 0.f, 604801.f, -1},
		{TEXT("InProgress"), -1.f, 10.f, -1},
		{TEXT("InProgress"), 0.f, -0.5f, -1},
		{TEXT("InProgress"), NaN, 10.f, -1},
		{TEXT("InProgress"), 0.f, Infinity, -1},
	};
	for (const FCase& Case : Cases)
	{
		// Starts at -1, so the rows that expect -1 also prove that a refused call leaves the
		// output alone.
		int32 Seconds = -1;
		const bool bDerived = KvRules::HubReportedElapsed(Case.State, Case.TimeLimit, Case.GameTime, Seconds);
		EXPECT_EQ(bDerived, Case.Expected >= 0) << ToStd(Case.State) << " " << Case.TimeLimit << " " << Case.GameTime;
		EXPECT_EQ(Seconds, Case.Expected) << ToStd(Case.State) << " " << Case.TimeLimit << " " << Case.GameTime;
	}
}

TEST(KvHubRules, ListedAndInstance)
{
	FKvHubMatch Match;
	Match.LobbyState = TEXT("launching");
	EXPECT_TRUE(KvRules::HubMatchIsListed(Match));
	Match.bReported = true;
	Match.ReportAgeSeconds = 45.5;
	EXPECT_FALSE(KvRules::HubMatchIsListed(Match));
	Match.bReported = false;
	EXPECT_TRUE(KvRules::HubMatchIsListed(Match)) << "the age of a report never made does not count";
	Match.LobbyState = TEXT("Setup");
	EXPECT_FALSE(KvRules::HubMatchIsListed(Match));
	EXPECT_TRUE(KvRules::HubMatchIsRunning(TEXT("INPROGRESS")));

	// The flag alone makes a hub instance. Without it both texts must hold more than whitespace,
	// so a blank address or a blank key is not enough.
	EXPECT_FALSE(KvRules::IsHubInstance(false, TEXT(" "), TEXT("key")));
	EXPECT_TRUE(KvRules::IsHubInstance(false, TEXT("10.0.0.1:7777"), TEXT("key")));
	EXPECT_TRUE(KvRules::IsHubInstance(true, FString(), FString()));
	EXPECT_FALSE(KvRules::IsHubInstance(false, TEXT("10.0.0.1:7777"), TEXT("\t")));
}
