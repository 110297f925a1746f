/*
 * Checks the KvRules functions with plain values, mostly as tables with one row per input. The
 * functions are called without an object and the tests share no state, so they can run in any
 * order. Lookups answer an unknown input with an empty string, or with false and the out parameter
 * left as it was, and many rows pin that down. The two travel option tests cover the same set of
 * keys, first one by one and then carried over to a new URL.
 */
#include "KvRules.h"

#include "KvGameHost.h"
#include "KvTestDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// --- Chat

TEST(KvRulesChatTest, ChatIsDeliveredFollowsTheFloodRule)
{
	struct FCase
	{
		float OverflowTime;
		float RealTime;
		bool bOverflowed;
		bool bRepeats;
		bool bExpected;
	};
	// The rows fit a cost of 1 per line, 2 for a repeated one, added to the later of the two
	// times, with at most 4 ahead of RealTime. 13 + 1 - 10 = 4 passes and 13.5 + 1 - 10 = 4.5
	// fails; for a repeat, 12 + 2 - 10 = 4 passes and 12.5 + 2 - 10 = 4.5 fails. Once overflowed,
	// a line is refused while OverflowTime is still ahead, as with 12 against 10.
	const FCase Cases[] = {
		{10.f, 10.f, false, false, true},
		{13.5f, 10.f, false, false, false},
		{13.f, 10.f, false, false, true},
		{12.f, 10.f, true, false, false},
		{12.f, 10.f, false, true, true},
		{12.5f, 10.f, false, true, false},
		// Throttle time in the past: the line costs from now on.
		{2.f, 10.f, true, true, true},
		// Overflowed but the throttle has run out.
		{10.f, 10.f, true, false, true},
		// Single precision as the game computes it: 16777216 + 1 rounds back to 16777216, so the cost vanishes.
		{16777216.f, 16777212.f, false, false, true},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(
			Case.bExpected, KvRules::ChatIsDelivered(Case.OverflowTime, Case.RealTime, Case.bOverflowed, Case.bRepeats))
			<< Case.OverflowTime << " " << Case.RealTime << " " << Case.bOverflowed << " " << Case.bRepeats;
	}
}

// --- Match events

TEST(KvRulesMatchTest, PhaseForKnowsTheStatesThatMoveAMatch)
{
	struct FCase
	{
		const TCHAR* State;
		bool bKnown;
		KvMatchPhase::Type Expected;
	};
	// States match as whole words in any letter case, so a suffix or a leading space makes them
	// unknown. Waiting in the unknown rows is the starting value of Out, not an answer.
	const FCase Cases[] = {
		{TEXT("InProgress"), true, KvMatchPhase::InProgress},
		{TEXT("inprogress"), true, KvMatchPhase::InProgress},
		{TEXT("MatchEnteringOvertime"), true, KvMatchPhase::InProgress},
		{TEXT("MATCHISINOVERTIME"), true, KvMatchPhase::InProgress},
		{TEXT("WaitingPostMatch"), true, KvMatchPhase::Ended},
		{TEXT("WaitingToStart"), false, KvMatchPhase::Waiting},
		{TEXT("Waiting"), false, KvMatchPhase::Waiting},
		{TEXT("InProgressX"), false, KvMatchPhase::Waiting},
		{TEXT(" InProgress"), false, KvMatchPhase::Waiting},
		{TEXT(""), false, KvMatchPhase::Waiting},
	};
	for (const FCase& Case : Cases)
	{
		// An unknown state leaves the caller's value alone.
		KvMatchPhase::Type Out = KvMatchPhase::Waiting;
		EXPECT_EQ(Case.bKnown, KvRules::PhaseFor(Case.State, Out)) << ToStd(Case.State);
		EXPECT_EQ(Case.Expected, Out) << ToStd(Case.State);
	}
	// Starting from Ended shows that a miss does not write Waiting, which the loop above could not
	// tell apart.
	KvMatchPhase::Type Kept = KvMatchPhase::Ended;
	EXPECT_FALSE(KvRules::PhaseFor(TEXT("MapVote"), Kept));
	EXPECT_EQ(KvMatchPhase::Ended, Kept);
}

TEST(KvRulesMatchTest, IsHeadshotLooksForTheWordAnywhere)
{
	EXPECT_TRUE(KvRules::IsHeadshot(TEXT("UTDmgType_SniperHeadshot")));
	EXPECT_TRUE(KvRules::IsHeadshot(TEXT("DMG_HEADSHOT_X")));
	EXPECT_TRUE(KvRules::IsHeadshot(TEXT("headshot")));
	EXPECT_FALSE(KvRules::IsHeadshot(TEXT("UTDmgType_SniperPrimary")));
	EXPECT_FALSE(KvRules::IsHeadshot(TEXT("Head shot")));
	EXPECT_FALSE(KvRules::IsHeadshot(TEXT("")));
}

TEST(KvRulesMatchTest, FlagActionForScore)
{
	EXPECT_EQ("captured", ToStd(KvRules::FlagActionForScore(TEXT("FlagCapture"))));
	EXPECT_EQ("captured", ToStd(KvRules::FlagActionForScore(TEXT("flagcapture"))));
	EXPECT_EQ("returned", ToStd(KvRules::FlagActionForScore(TEXT("SentHome"))));
	EXPECT_EQ("returned", ToStd(KvRules::FlagActionForScore(TEXT("SENTHOME"))));
	// The whole reason has to match: this one begins with FlagCapture but is no capture.
	EXPECT_EQ("", ToStd(KvRules::FlagActionForScore(TEXT("FlagCaptureAssist"))));
	EXPECT_EQ("", ToStd(KvRules::FlagActionForScore(TEXT("FlagReturn"))));
	EXPECT_EQ("", ToStd(KvRules::FlagActionForScore(TEXT(""))));
}

TEST(KvRulesMatchTest, FlagActionForState)
{
	struct FCase
	{
		const TCHAR* Previous;
		const TCHAR* Now;
		double SecondsSinceScored;
		const char* Expected;
	};
	// A drop that ends at Home counts as a return unless a score came 0 to 2.0 seconds before,
	// both ends included: 2.0 is silent, 2.001 is not. The negative -1.0 lies outside that window.
	// The window does not touch "taken", which needs a known previous state other than Held.
	const FCase Cases[] = {
		{TEXT("Dropped"), TEXT("Home"), 1.5, ""},
		{TEXT("Dropped"), TEXT("Home"), 0.0, ""},
		{TEXT("Dropped"), TEXT("Home"), 2.0, ""},
		{TEXT("Dropped"), TEXT("Home"), -1.0, "returned"},
		{TEXT("Dropped"), TEXT("Home"), 5.0, "returned"},
		{TEXT("Dropped"), TEXT("Home"), 2.001, "returned"},
		{TEXT("dropped"), TEXT("HOME"), -1.0, "returned"},
		{TEXT("Home"), TEXT("Held"), -1.0, "taken"},
		{TEXT("Dropped"), TEXT("held"), 1.0, "taken"},
		{TEXT(""), TEXT("Held"), -1.0, ""},
		{TEXT("Held"), TEXT("HELD"), -1.0, ""},
		{TEXT("Held"), TEXT("Home"), -1.0, ""},
		{TEXT("Held"), TEXT("Dropped"), -1.0, ""},
		{TEXT("Home"), TEXT("Dropped"), -1.0, ""},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Case.Expected, ToStd(KvRules::FlagActionForState(Case.Previous, Case.Now, Case.SecondsSinceScored)))
			<< ToStd(Case.Previous) << " -> " << ToStd(Case.Now) << " after " << Case.SecondsSinceScored;
	}
}

// --- Player identity

TEST(KvRulesIdentityTest, GuidForPrefersTheAccountAndElseUsesTheEndpoint)
{
	EXPECT_EQ("acct-1", ToStd(KvRules::GuidFor(TEXT("acct-1"), TEXT("10.0.0.5:7777"))));
	EXPECT_EQ("addr-10.0.0.5-7777", ToStd(KvRules::GuidFor(TEXT(""), TEXT("10.0.0.5:7777"))));
	// Each colon becomes a dash: ::1:7777 turns into --1-7777 behind the addr- prefix.
	EXPECT_EQ("addr---1-7777", ToStd(KvRules::GuidFor(TEXT(""), TEXT("::1:7777"))));
	// With neither an account nor an endpoint the GUID is empty, and the roster skips such an
	// entry.
	EXPECT_EQ("", ToStd(KvRules::GuidFor(TEXT(""), TEXT(""))));
}

TEST(KvRulesIdentityTest, StableIdentityDropsThePortOfAddressGuidsOnly)
{
	EXPECT_EQ("addr-10.0.0.5", ToStd(KvRules::StableIdentity(TEXT("addr-10.0.0.5-7777"), TEXT("10.0.0.5"))));
	// Without an address there is nothing to rebuild it from; the prefix test is case-sensitive.
	EXPECT_EQ("addr-10.0.0.5-7777", ToStd(KvRules::StableIdentity(TEXT("addr-10.0.0.5-7777"), TEXT(""))));
	EXPECT_EQ("ADDR-10.0.0.5-7777", ToStd(KvRules::StableIdentity(TEXT("ADDR-10.0.0.5-7777"), TEXT("10.0.0.5"))));
	EXPECT_EQ("acct-1", ToStd(KvRules::StableIdentity(TEXT("acct-1"), TEXT("10.0.0.5"))));
	EXPECT_EQ("", ToStd(KvRules::StableIdentity(TEXT(""), TEXT("10.0.0.5"))));
}

// --- Remote administration

TEST(KvRulesAdminTest, TravelMapNameIsTheShortNameBeforeOptions)
{
	// The options have to be cut at the question mark before the path is: in the second row the
	// last slash belongs to the Game option, and cutting there first would give Mode.Rules.
	const char* Cases[][2] = {
		{"/Game/Maps/Arena-1.Arena-1?Game=X", "Arena-1"},
		{"Arena-1?Game=/Script/Mode.Rules", "Arena-1"},
		{"CTF-Face", "CTF-Face"},
		{"/Game/Maps/DM-Deck", "DM-Deck"},
		{"?restart", ""},
		{"", ""},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Case[1], ToStd(KvRules::TravelMapName(FString(Case[0])))) << Case[0];
	}
}

TEST(KvRulesAdminTest, OperatorTravelOptionsAreKnownByKeyInAnySpelling)
{
	// The key comes back as it was written, with its own letter case and a single leading dash;
	// two dashes are not accepted. It ends at the first equals sign, so HubKey=a=b gives HubKey.
	const char* Cases[][2] = {
		{"ServerName=Mine", "ServerName"},
		{"servername", "servername"},
		{"-RconPassword", "-RconPassword"},
		{"HubKey=a=b", "HubKey"},
		{"Listen", "Listen"},
		{"InstanceID=3", "InstanceID"},
		{"HubGUID=x", "HubGUID"},
		{"Hub=10.0.0.1", "Hub"},
		{"HostPort=14001", "HostPort"},
		{"MatchmakingSession=1", "MatchmakingSession"},
		{"ServerPassword=x", "ServerPassword"},
		{"SpectatePassword=", "SpectatePassword"},
		// Match rules, and keys that only resemble the operator's.
		{"TimeLimit=20", ""},
		{"Password=x", ""},
		{"ServerNameX=1", ""},
		{"x=ServerName", ""},
		{"--Listen", ""},
		{"", ""},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Case[1], ToStd(KvRules::OperatorTravelOptionKey(FString(Case[0])))) << Case[0];
	}
}

TEST(KvRulesAdminTest, ATravelKeepsTheOperatorsOptionsOfTheCurrentMapAndNothingElse)
{
	struct FCase
	{
		const char* Url;
		std::vector<const char*> Current;
		const char* Expected;
	};
	// Options are appended whole and unescaped, so the space in "p w" stays. In the first row the
	// new URL's TimeLimit=5 remains and the current map's TimeLimit=20 is dropped.
	const FCase Cases[] = {
		// Passwords, the name and the hub link come along, in their order; match rules and the rest do not.
		{"DM-Deck?Game=DM?TimeLimit=5",
			{"Game=CTF", "ServerPassword=p w", "TimeLimit=20", "SpectatePassword=s", "Mutator=X",
				"ServerName=My Server", "InstanceID=3", "HubGUID=g", "Hub=10.0.0.1", "HubKey=k", "HostPort=14001",
				"MatchmakingSession=1", "Listen", "RconPassword=r"},
			"DM-Deck?Game=DM?TimeLimit=5?ServerPassword=p w?SpectatePassword=s?ServerName=My Server?InstanceID=3"
			"?HubGUID=g?Hub=10.0.0.1?HubKey=k?HostPort=14001?MatchmakingSession=1?Listen?RconPassword=r"},
		// Any letter case of the key, and an option with an empty value.
		{"/Game/Maps/CTF-Titan", {"serverpassword=x", "ServerName="},
			"/Game/Maps/CTF-Titan?serverpassword=x?ServerName="},
		// Nothing of the operator's: the URL unchanged.
		{"CTF-Face?Mutator=A,B", {"Game=CTF", "Bots=4", "Password=x"}, "CTF-Face?Mutator=A,B"},
		{"CTF-Face", {}, "CTF-Face"},
	};
	for (const FCase& Case : Cases)
	{
		TArray<FString> Current;
		for (const char* Option : Case.Current)
		{
			Current.Add(FString(UTF8_TO_TCHAR(Option)));
		}
		EXPECT_EQ(Case.Expected, ToStd(KvRules::WithOperatorTravelOptions(FString(UTF8_TO_TCHAR(Case.Url)), Current)))
			<< Case.Url;
	}
}

// --- Relay notice

TEST(KvRulesNoticeTest, SeenEntriesRoundTripThroughTheirStoredLine)
{
	FKvSeenPlayer Entry;
	Entry.Id = TEXT("1a47e90b08c5b593");
	Entry.SeenAt = 2900;
	EXPECT_EQ("1a47e90b08c5b593=2900", ToStd(KvRules::EncodeSeen(Entry)));
	Entry.SeenAt = -5;
	EXPECT_EQ("1a47e90b08c5b593=-5", ToStd(KvRules::EncodeSeen(Entry)));
	// The largest int64 has more digits than a double can hold exactly, so a detour through
	// floating point would show here.
	Entry.SeenAt = MAX_int64;
	FKvSeenPlayer Back;
	ASSERT_TRUE(KvRules::DecodeSeen(KvRules::EncodeSeen(Entry), Back));
	EXPECT_EQ(MAX_int64, Back.SeenAt);
}

TEST(KvRulesNoticeTest, DecodeSeenAcceptsAKeyAndANumberOnly)
{
	struct FCase
	{
		const char* Row;
		bool bOk;
		const char* Id;
		int64 SeenAt;
	};
	// The number needs at least one digit, so "-" and "." alone fail, and so does trailing text,
	// even a space. A fraction is accepted and dropped: 12.7 gives 12.
	const FCase Cases[] = {
		{"abc=12", true, "abc", 12},
		{"abc=-5", true, "abc", -5},
		{"abc=12.7", true, "abc", 12},
		{"a=b=3", false, "", 0},
		// The key is taken as it stands, spaces and all.
		{" abc =12", true, " abc ", 12},
		{"=12", false, "", 0},
		{"abc=", false, "", 0},
		{"abc=1x", false, "", 0},
		{"abc=-", false, "", 0},
		{"abc=.", false, "", 0},
		{"abc=1 ", false, "", 0},
		{"abc", false, "", 0},
		{"", false, "", 0},
	};
	for (const FCase& Case : Cases)
	{
		// The preset values show that a refused row writes neither field, not even the key it had
		// already found.
		FKvSeenPlayer Out;
		Out.Id = TEXT("untouched");
		Out.SeenAt = 99;
		EXPECT_EQ(Case.bOk, KvRules::DecodeSeen(FString(Case.Row), Out)) << Case.Row;
		EXPECT_EQ(Case.bOk ? Case.Id : "untouched", ToStd(Out.Id)) << Case.Row;
		EXPECT_EQ(Case.bOk ? Case.SeenAt : 99, Out.SeenAt) << Case.Row;
	}
}

}
