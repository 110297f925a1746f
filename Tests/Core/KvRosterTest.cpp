/*
 * Drives a player roster from a scripted host list and checks what it announces, in which order
 * and at which time. A test edits Host.Players, then SyncAt runs one sync at a time it chooses;
 * the bus subscriber and the three roster callbacks append to the same Seen list, so events and
 * callbacks are compared as one sequence. A sync compares the host list with the tracked one, and
 * a hold set through HoldDepartures delays departures until its deadline. PublishSync works from
 * the tracked list, so a test that wants players in it has to sync first.
 */
#include "KvRoster.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class KvRosterTest : public ::testing::Test
{
protected:
	// Members are built in this order: the bus takes the log, and the roster takes the host, the
	// bus and the log, so each has to be declared before its user.
	FCapturingLog Log;
	FScriptedHost Host;
	FKvEventBus Bus{&Log};
	FKvRoster Roster{Host, Bus, Log};
	/** Events and callbacks in the order they happened, e.g. "v1/player/connected {...}" or "connected:g1". */
	std::vector<std::string> Seen;

	KvRosterTest()
	{
		// Payloads are stored as encoded JSON, so key order and left out fields are part of the
		// comparison.
		Bus.Subscribe(TEXT("v1/"),
			[this](const FString& Topic, const TSharedPtr<FKvObject>& Data)
			{ Seen.push_back(ToStd(Topic) + " " + (Data.IsValid() ? ToStd(KvJson::Encode(*Data)) : "null")); });
		Roster.OnConnected = [this](const FKvPlayer& P) { Seen.push_back("connected:" + ToStd(P.Guid)); };
		Roster.OnDisconnected = [this](const FKvPlayer& P) { Seen.push_back("disconnected:" + ToStd(P.Guid)); };
		Roster.OnRekeyed = [this](const FString& Old, const FString& New)
		{ Seen.push_back("rekeyed:" + ToStd(Old) + ">" + ToStd(New)); };
	}

	/** What happened during one sync at the given time. */
	std::vector<std::string> SyncAt(double Now)
	{
		// Clearing first limits the result to this sync. Tests that call PublishSync directly have
		// to clear Seen themselves.
		Seen.clear();
		Roster.Sync(Now);
		return Seen;
	}

	void RemovePlayer(const FString& Guid)
	{
		Host.Players.RemoveAll([&Guid](const FKvPlayer& P) { return P.Guid.Equals(Guid, ESearchCase::CaseSensitive); });
	}

	std::vector<std::string> TrackedGuids() const
	{
		std::vector<std::string> Out;
		for (const FKvPlayer& P : Roster.GetTracked())
		{
			Out.push_back(ToStd(P.Guid));
		}
		return Out;
	}
};

using FStrings = std::vector<std::string>;
}

TEST_F(KvRosterTest, ArrivalsAreAnnouncedInHostOrderAndEventComesBeforeCallback)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"), TEXT("10.0.0.1"));
	// An arrival has no address gate: the address is simply left out until it is known.
	Host.AddPlayer(TEXT("g2"), TEXT("Bob"), TEXT(""));
	// Entries without GUID or name are not players yet.
	Host.AddPlayer(TEXT(""), TEXT("NoGuid"));
	Host.AddPlayer(TEXT("g3"), TEXT(""));

	EXPECT_EQ(SyncAt(1.0),
		(FStrings{
			R"(v1/player/connected {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1"})",
			"connected:g1",
			R"(v1/player/connected {"PlayerName":"Bob","PlayerGuid":"g2"})",
			"connected:g2",
		}));
	EXPECT_EQ(TrackedGuids(), (FStrings{"g1", "g2"}));
	// Nothing changed: nothing to say.
	EXPECT_EQ(SyncAt(2.0), FStrings{});
	EXPECT_TRUE(Log.Lines.Num() == 0) << Log.Dump();
}

TEST_F(KvRosterTest, OneGuidInTwoLetterCasesIsOnePlayerAndTheFirstEntryWins)
{
	Host.AddPlayer(TEXT("GuidA"), TEXT("Ann"));
	Host.AddPlayer(TEXT("guida"), TEXT("Other"));
	SyncAt(1.0);
	ASSERT_EQ(Roster.GetTracked().Num(), 1);
	EXPECT_EQ(ToStd(Roster.GetTracked()[0].Name), "Ann");

	// The second entry is ignored for changes too; a GUID differing only in case is no new player.
	Host.Players[1].bAdmin = true;
	// Had the second entry counted, its admin flag would bring an admin/login event; had letter
	// case counted, GUIDA would bring a departure and an arrival.
	Host.Players[0].Guid = TEXT("GUIDA");
	EXPECT_EQ(SyncAt(2.0), FStrings{});
}

TEST_F(KvRosterTest, SeveralDeparturesComeOutNewestTrackedFirst)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Host.AddPlayer(TEXT("g2"), TEXT("Bob"));
	Host.AddPlayer(TEXT("g3"), TEXT("Cat"));
	SyncAt(1.0);
	RemovePlayer(TEXT("g1"));
	RemovePlayer(TEXT("g3"));

	// Tracked as g1, g2, g3: players depart in the reverse of that order, although the host
	// dropped g1 first.
	EXPECT_EQ(SyncAt(2.0),
		(FStrings{
			R"(v1/player/disconnected {"PlayerName":"Cat","PlayerIp":"10.0.0.1","PlayerGuid":"g3"})",
			"disconnected:g3",
			R"(v1/player/disconnected {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1"})",
			"disconnected:g1",
		}));
	EXPECT_EQ(TrackedGuids(), (FStrings{"g2"}));

	// An empty host list departs everybody.
	Host.Players.Empty();
	// Just Bob is left, and he accounts for two entries: one event and one callback.
	EXPECT_EQ(SyncAt(3.0).size(), 2u);
	EXPECT_EQ(Roster.GetTracked().Num(), 0);
}

TEST_F(KvRosterTest, AHostListOfTheSameSizeIsStillComparedPlayerByPlayer)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Host.AddPlayer(TEXT("g2"), TEXT("Bob"));
	SyncAt(1.0);

	// The same players in another order: nothing to say.
	Swap(Host.Players[0], Host.Players[1]);
	EXPECT_EQ(SyncAt(2.0), FStrings{});

	// One player in another's place, at the same size: a departure and an arrival.
	RemovePlayer(TEXT("g2"));
	Host.AddPlayer(TEXT("g3"), TEXT("Cat"));
	EXPECT_EQ(SyncAt(3.0),
		(FStrings{
			R"(v1/player/disconnected {"PlayerName":"Bob","PlayerIp":"10.0.0.1","PlayerGuid":"g2"})",
			"disconnected:g2",
			R"(v1/player/connected {"PlayerName":"Cat","PlayerIp":"10.0.0.1","PlayerGuid":"g3"})",
			"connected:g3",
		}));

	// A second entry for a tracked GUID, in the departed player's place: that player departs, the entry is no one.
	Host.Players[1].Guid = TEXT("G1");
	// The host now lists g1 and G1 while g1 and g3 are tracked. With two entries on each side, a
	// comparison of counts would miss that Cat has left.
	EXPECT_EQ(SyncAt(4.0),
		(FStrings{
			R"(v1/player/disconnected {"PlayerName":"Cat","PlayerIp":"10.0.0.1","PlayerGuid":"g3"})",
			"disconnected:g3",
		}));
	EXPECT_EQ(TrackedGuids(), FStrings{"g1"});
}

TEST_F(KvRosterTest, DeparturesWaitForTheHoldWhichIsNeverShortened)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	SyncAt(1.0);
	Roster.HoldDepartures(100.0);
	// The earlier deadline has to lose: if 50 replaced 100, the sync at 99.9 below would already
	// announce Ann's departure.
	Roster.HoldDepartures(50.0);
	EXPECT_DOUBLE_EQ(Roster.GetDeparturesHeldUntil(), 100.0);

	// Gone and back within the hold: no events at all.
	Host.Players.Empty();
	EXPECT_EQ(SyncAt(10.0), FStrings{});
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	EXPECT_EQ(SyncAt(20.0), FStrings{});

	// Gone again: held until the deadline itself, then removed by the first sync after it.
	Host.Players.Empty();
	EXPECT_EQ(SyncAt(99.9), FStrings{});
	EXPECT_EQ(SyncAt(100.0),
		(FStrings{
			R"(v1/player/disconnected {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1"})",
			"disconnected:g1",
		}));
}

TEST_F(KvRosterTest, AReconnectFromAnotherPortDuringAHoldKeepsTheEntryUnderTheNewGuid)
{
	Host.AddPlayer(TEXT("addr-10.0.0.5-7777"), TEXT("Ann"), TEXT("10.0.0.5"));
	SyncAt(1.0);
	Roster.HoldDepartures(100.0);
	Host.Players[0].Guid = TEXT("addr-10.0.0.5-7800");
	Host.Players[0].bAdmin = true;

	// Rekeyed, then updated from the new entry; no connect or disconnect, now or when the hold ends.
	EXPECT_EQ(SyncAt(2.0),
		(FStrings{
			"rekeyed:addr-10.0.0.5-7777>addr-10.0.0.5-7800",
			R"(v1/player/admin/login {"PlayerName":"Ann","PlayerIp":"10.0.0.5","PlayerGuid":"addr-10.0.0.5-7800"})",
		}));
	EXPECT_EQ(TrackedGuids(), (FStrings{"addr-10.0.0.5-7800"}));
	// 200 is past the hold: an old entry left in the tracked list would be announced as gone here.
	EXPECT_EQ(SyncAt(200.0), FStrings{});
}

TEST_F(KvRosterTest, OnlyASameIpSameNameAddressEntryWhoseOldGuidIsGoneIsRekeyed)
{
	// Each case breaks one condition of the rekey above, so the newcomer is announced as a new
	// player and the old entry stays tracked beside it.
	struct FCase
	{
		const char* Why;
		const TCHAR* NewGuid;
		const TCHAR* NewName;
		const TCHAR* NewIp;
		bool bOldStillReported;
	};
	const FCase Cases[] = {
		{"an account GUID", TEXT("acct-1"), TEXT("Ann"), TEXT("10.0.0.5"), false},
		{"the name differs in case", TEXT("addr-10.0.0.5-7800"), TEXT("ann"), TEXT("10.0.0.5"), false},
		{"another address", TEXT("addr-10.0.0.6-7800"), TEXT("Ann"), TEXT("10.0.0.6"), false},
		{"no address yet", TEXT("addr-10.0.0.5-7800"), TEXT("Ann"), TEXT(""), false},
		{"the old GUID is still on the server", TEXT("addr-10.0.0.5-7800"), TEXT("Ann"), TEXT("10.0.0.5"), true},
	};
	for (const FCase& Case : Cases)
	{
		// Host, bus and roster are new for each case, so no tracked player or hold carries over to
		// the next.
		FScriptedHost CaseHost;
		FKvEventBus CaseBus{&Log};
		FKvRoster CaseRoster{CaseHost, CaseBus, Log};
		FStrings Got;
		CaseBus.Subscribe(
			TEXT("v1/"), [&Got](const FString& Topic, const TSharedPtr<FKvObject>&) { Got.push_back(ToStd(Topic)); });
		CaseRoster.OnRekeyed = [&Got](const FString&, const FString&) { Got.push_back("rekeyed"); };

		CaseHost.AddPlayer(TEXT("addr-10.0.0.5-7777"), TEXT("Ann"), TEXT("10.0.0.5"));
		CaseRoster.Sync(1.0);
		CaseRoster.HoldDepartures(100.0);
		if (!Case.bOldStillReported)
		{
			CaseHost.Players.Empty();
		}
		CaseHost.AddPlayer(Case.NewGuid, Case.NewName, Case.NewIp);
		Got.clear();
		CaseRoster.Sync(2.0);
		EXPECT_EQ(Got, FStrings{"v1/player/connected"}) << Case.Why;
		EXPECT_EQ(CaseRoster.GetTracked().Num(), 2) << Case.Why;
	}
}

TEST_F(KvRosterTest, OutsideAHoldAnAddressGuidThatChangedDepartsAndArrivesInOnePass)
{
	Host.AddPlayer(TEXT("addr-10.0.0.5-7777"), TEXT("Ann"), TEXT("10.0.0.5"));
	SyncAt(1.0);
	Host.Players[0].Guid = TEXT("addr-10.0.0.5-7800");
	EXPECT_EQ(SyncAt(2.0),
		(FStrings{
			R"(v1/player/disconnected {"PlayerName":"Ann","PlayerIp":"10.0.0.5","PlayerGuid":"addr-10.0.0.5-7777"})",
			"disconnected:addr-10.0.0.5-7777",
			R"(v1/player/connected {"PlayerName":"Ann","PlayerIp":"10.0.0.5","PlayerGuid":"addr-10.0.0.5-7800"})",
			"connected:addr-10.0.0.5-7800",
		}));
}

TEST_F(KvRosterTest, AnAccountGuidDuringAHoldLeavesBothEntriesTrackedUntilTheHoldEnds)
{
	Host.AddPlayer(TEXT("addr-10.0.0.5-7777"), TEXT("Ann"), TEXT("10.0.0.5"));
	SyncAt(1.0);
	Roster.HoldDepartures(50.0);
	Host.Players[0].Guid = TEXT("acct-1");
	// An account GUID is not an address GUID, so there is no rekey even though name and address
	// match; the old entry's departure waits for the hold.
	EXPECT_EQ(SyncAt(2.0),
		(FStrings{
			R"(v1/player/connected {"PlayerName":"Ann","PlayerIp":"10.0.0.5","PlayerGuid":"acct-1"})",
			"connected:acct-1",
		}));
	EXPECT_EQ(TrackedGuids(), (FStrings{"addr-10.0.0.5-7777", "acct-1"}));
	EXPECT_EQ(SyncAt(50.0),
		(FStrings{
			R"(v1/player/disconnected {"PlayerName":"Ann","PlayerIp":"10.0.0.5","PlayerGuid":"addr-10.0.0.5-7777"})",
			"disconnected:addr-10.0.0.5-7777",
		}));
}

TEST_F(KvRosterTest, ChangesArePublishedInTheirOrderWithTheUpdatedValues)
{
	Host.MatchInfo.bTeamGame = true;
	Host.AddPlayer(TEXT("g1"), TEXT("ann"), TEXT("10.0.0.1"));
	SyncAt(1.0);

	// Everything at once; a name differing only in case is a change.
	FKvPlayer& P = Host.Players[0];
	P.Name = TEXT("Ann");
	P.bAdmin = true;
	P.bSpectator = true;
	P.Team = 1;
	// The name is updated first: LastName holds the old ann, and the later events already carry
	// the new Ann.
	EXPECT_EQ(SyncAt(2.0),
		(FStrings{
			R"(v1/player/name/changed {"LastName":"ann","NewName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1"})",
			R"(v1/player/admin/login {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1"})",
			R"(v1/player/spectator/changed {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1","IsSpectator":true})",
			// No team event for a spectator; the team is still stored, so it is not announced later either.
		}));

	P.bSpectator = false;
	P.bAdmin = false;
	EXPECT_EQ(SyncAt(3.0),
		(FStrings{
			R"(v1/player/admin/logout {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1"})",
			R"(v1/player/spectator/changed {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1","IsSpectator":false})",
		}));

	P.Team = 0;
	EXPECT_EQ(SyncAt(4.0),
		(FStrings{R"(v1/player/team/changed {"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1","Team":0})"}));
	// Leaving the teams publishes nothing.
	P.Team = -1;
	EXPECT_EQ(SyncAt(5.0), FStrings{});
	EXPECT_EQ(Roster.GetTracked()[0].Team, -1);
}

TEST_F(KvRosterTest, TeamChangesOutsideATeamGameAreStoredSilently)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	SyncAt(1.0);
	Host.Players[0].Team = 1;
	EXPECT_EQ(SyncAt(2.0), FStrings{});
	EXPECT_EQ(Roster.GetTracked()[0].Team, 1);
	// Still stored when the match turns out to be a team game: no late event.
	Host.MatchInfo.bTeamGame = true;
	// The comparison is with the stored team, 1 against 1, not with the last team announced.
	EXPECT_EQ(SyncAt(3.0), FStrings{});
}

TEST_F(KvRosterTest, WithoutAnAddressOnlyNameChangesArePublishedAndNothingIsReplayedLater)
{
	Host.MatchInfo.bTeamGame = true;
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"), TEXT(""));
	SyncAt(1.0);
	FKvPlayer& P = Host.Players[0];
	P.bSpectator = true;
	P.bAdmin = true;
	P.Team = 1;
	P.Name = TEXT("Anna");
	EXPECT_EQ(
		SyncAt(2.0), (FStrings{R"(v1/player/name/changed {"LastName":"Ann","NewName":"Anna","PlayerGuid":"g1"})"}));

	// The address arrives: stored, and the earlier changes are not replayed.
	P.Ip = TEXT("10.0.0.9");
	EXPECT_EQ(SyncAt(3.0), FStrings{});
	EXPECT_EQ(ToStd(Roster.GetTracked()[0].Ip), "10.0.0.9");

	// An address once known is never replaced.
	P.Ip = TEXT("10.0.0.10");
	P.bAdmin = false;
	EXPECT_EQ(SyncAt(4.0),
		(FStrings{R"(v1/player/admin/logout {"PlayerName":"Anna","PlayerIp":"10.0.0.9","PlayerGuid":"g1"})"}));
}

TEST_F(KvRosterTest, PublishSyncListsTrackedPlayersWithTeamOnlyWhereItMeansSomething)
{
	// Nobody tracked: an empty list, still sent.
	Seen.clear();
	Roster.PublishSync(MAX_int32);
	EXPECT_EQ(Seen, (FStrings{R"(v1/server/players/sync {"Players":[]})"}));

	Host.MatchInfo.bTeamGame = true;
	Host.AddPlayer(TEXT("g1"), TEXT("Ann")).Team = 1;
	// Bob's fields are set before the next AddPlayer, because a growing list can move its entries
	// and leave this reference dangling.
	FKvPlayer& Bob = Host.AddPlayer(TEXT("g2"), TEXT("Bob"), TEXT(""));
	Bob.Team = 0;
	Bob.bSpectator = true;
	Host.AddPlayer(TEXT("g3"), TEXT("Cat"));
	SyncAt(1.0);

	Seen.clear();
	Roster.PublishSync(MAX_int32);
	// Ann has a team and plays, so Team is there. Bob's team 0 is left out because he is a
	// spectator, and Cat was given no team.
	EXPECT_EQ(Seen,
		(FStrings{R"(v1/server/players/sync {"Players":[)"
				  R"({"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1","Team":1,"IsSpectator":false},)"
				  R"({"PlayerName":"Bob","PlayerGuid":"g2","IsSpectator":true},)"
				  R"({"PlayerName":"Cat","PlayerIp":"10.0.0.1","PlayerGuid":"g3","IsSpectator":false}]})"}));

	// No sync runs in between, so the flag has to be read from the host while publishing; Ann is
	// still stored with team 1.
	Host.MatchInfo.bTeamGame = false;
	Seen.clear();
	Roster.PublishSync(MAX_int32);
	EXPECT_EQ(Seen[0].find("\"Team\""), std::string::npos) << Seen[0];
}

TEST_F(KvRosterTest, PublishSyncCutsTheListFromTheEndToFitAndSaysSoOnce)
{
	Host.AddPlayer(TEXT("g1"), TEXT("Ann"));
	Host.AddPlayer(TEXT("g2"), TEXT("B\u00f6b"));
	Host.AddPlayer(TEXT("g3"), TEXT("Cat"));
	SyncAt(1.0);
	Seen.clear();
	Roster.PublishSync(MAX_int32);
	const std::string Full = Seen[0].substr(Seen[0].find(' ') + 1);
	// The literal is split around the two bytes, since raw strings take no escapes and a b right
	// after \xb6 would be read as another hex digit.
	const std::string Two = R"({"Players":[{"PlayerName":"Ann","PlayerIp":"10.0.0.1","PlayerGuid":"g1",)"
							R"("IsSpectator":false},{"PlayerName":"B)"
							"\xc3\xb6"
							R"(b","PlayerIp":"10.0.0.1",)"
							R"("PlayerGuid":"g2","IsSpectator":false}]})";
	struct FCase
	{
		int32 Budget;
		const char* Players;
	};
	// A null Players stands for the full list. Two has to outlive this table, which keeps pointers
	// into it. The empty list is 14 bytes long and is sent even with a budget of 3, so it is the
	// floor below which nothing more is cut.
	const FCase Cases[] = {
		{static_cast<int32>(Full.size()), nullptr},
		{static_cast<int32>(Full.size()) - 1, Two.c_str()},
		{static_cast<int32>(Two.size()), Two.c_str()},
		{14, R"({"Players":[]})"},
		{3, R"({"Players":[]})"},
	};
	for (const FCase& Case : Cases)
	{
		Seen.clear();
		Roster.PublishSync(Case.Budget);
		EXPECT_EQ(Seen[0].substr(Seen[0].find(' ') + 1), Case.Players ? std::string(Case.Players) : Full)
			<< Case.Budget;
	}
	// Four of the five budgets above cut the list, yet one line is logged for them together.
	EXPECT_EQ(1, Log.CountContaining(TEXT("The player list is longer than can be sent; it was cut."))) << Log.Dump();
}

TEST_F(KvRosterTest, FindIgnoresLetterCaseAndLeavesOutAloneOnAMiss)
{
	Host.AddPlayer(TEXT("GuidA"), TEXT("Ann")).bAdmin = true;
	SyncAt(1.0);

	FKvPlayer Out;
	ASSERT_TRUE(Roster.Find(TEXT("guida"), Out));
	EXPECT_EQ(ToStd(Out.Guid), "GuidA");
	EXPECT_EQ(ToStd(Out.Name), "Ann");
	EXPECT_TRUE(Out.bAdmin);

	FKvPlayer Untouched;
	Untouched.Name = TEXT("keep");
	// A miss returns false and writes nothing, so a caller keeps what it had put into Out.
	EXPECT_FALSE(Roster.Find(TEXT("other"), Untouched));
	EXPECT_EQ(ToStd(Untouched.Name), "keep");
}
