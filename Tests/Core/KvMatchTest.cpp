/*
 * Checks which bus events the match tracking publishes for map starts, phases, travel, scores,
 * flags and deaths. A test sets up what the scripted host knows, calls the match as the game
 * would, and compares the recorded events as topic plus encoded JSON, so the order of events and
 * of their members counts. Taking the events also clears them, which makes each comparison cover
 * just the calls since the last one. Suicides of players with an identity are held until Tick,
 * which looks the player up at the host first. The last test reaches the match through the client
 * instead.
 */
#include "KvMatch.h"

#include "KvClient.h"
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
/** Topic and wire form of every recorded event, e.g. "v1/match/firstblood {"PlayerName":"Bob"}". */
std::vector<std::string> Wire(const FBusRecorder& Recorder)
{
	std::vector<std::string> Out;
	for (const FBusRecorder::FEvent& Event : Recorder.Events)
	{
		// An event without data becomes the word null, so it shows up in a comparison instead of
		// being dereferenced.
		Out.push_back(ToStd(Event.Topic) + " " + (Event.Data.IsValid() ? ToStd(KvJson::Encode(*Event.Data)) : "null"));
	}
	return Out;
}

// Builds a usable player: bValid has to be set, since deaths of victims without it are dropped.
FKvCombatant Combatant(const FString& Name, const FString& Guid, int32 Team)
{
	FKvCombatant Out;
	Out.Name = Name;
	Out.Guid = Guid;
	Out.Team = Team;
	Out.bValid = true;
	return Out;
}

const std::string Waiting = R"("Status":"pending_start","Phase":"waiting")";
// The full snapshot of the fixture's host before play begins. The members stand in the order in
// which they are published, and the texts are compared whole, so a changed order fails the tests.
const std::string Snapshot =
	R"(v1/match/state/delta {"ServerIp":"203.0.113.5:7777","ModeLabel":"Capture the Flag","MapName":"CTF-Face",)"
	R"("MaxPlayers":16,"Status":"pending_start","Phase":"waiting"})";

// Wires a match to a scripted host and a recorded bus. Members are built in the order written: the
// match needs the host, bus and log before it, and the recorder needs the bus. Nobody, left as
// constructed, is passed where a death has no killer.
class KvMatchTest : public ::testing::Test
{
protected:
	FCapturingLog Log;
	FScriptedHost Host;
	FKvEventBus Bus{&Log};
	FKvMatch Match{Host, Bus, Log};
	FBusRecorder Events{Bus};

	FKvCombatant Ann = Combatant(TEXT("Ann"), TEXT("guid-ann"), 0);
	FKvCombatant Bob = Combatant(TEXT("Bob"), TEXT("guid-bob"), 1);
	FKvCombatant Cat = Combatant(TEXT("Cat"), TEXT("guid-cat"), 0);
	FKvCombatant Nobody;

	// The match is already built when these values are set, so the tests rely on it asking the
	// host when an event is due. Several tests change MatchInfo later for the same reason.
	KvMatchTest()
	{
		Host.MatchInfo.MapName = TEXT("CTF-Face");
		Host.MatchInfo.ModeLabel = TEXT("Capture the Flag");
		Host.MatchInfo.ServerAddress = TEXT("203.0.113.5:7777");
		Host.MatchInfo.MaxPlayers = 16;
		Host.MatchInfo.bTeamGame = true;
	}

	// Match events are reported on the bus only.
	virtual void TearDown() override { EXPECT_EQ(0, Log.Lines.Num()) << Log.Dump(); }

	/** Starts a map and forgets its snapshot. */
	void StartMap()
	{
		Match.OnMapStarted();
		Events.Clear();
	}

	/** Wire form of what was published since the last call, then forgets it. */
	std::vector<std::string> Take()
	{
		std::vector<std::string> Out = Wire(Events);
		Events.Clear();
		return Out;
	}

	/** A text member of a recorded event as it was published, before the encoder cleans it. */
	std::string Raw(int32 Index, const TCHAR* Key) const
	{
		// Encoding cleans texts too, so the wire form cannot show whether the match did it; this
		// reads the member directly. Call it before Take, which clears the events. An index past
		// the end gives a marker text and a failed comparison, not a read outside the array.
		return Index < Events.Events.Num() ? ToStd(Events.Events[Index].Data->GetText(Key)) : "<no event>";
	}

	// Key is used twice, as the team and as its colour key, because both carry the same word.
	static std::string Score(const char* Key, int32 Value, const char* Label)
	{
		return std::string("v1/match/team/score {\"Team\":\"") + Key + "\",\"Score\":" + std::to_string(Value) +
			",\"Label\":\"" + Label + "\",\"ColorKey\":\"" + Key + "\"}";
	}
};

TEST_F(KvMatchTest, NothingButDeathsIsReportedBeforeTheFirstMap)
{
	// Every call here needs a map, so none may publish or change anything: the phase stays Waiting
	// although InProgress was reported.
	Match.OnPhase(KvMatchPhase::InProgress, -1);
	Match.OnTravel(TEXT("DM-Deck"), TEXT("Deathmatch"));
	Match.OnTravelCancelled();
	Match.PublishResync();
	Match.OnTeamScores({3, 5});
	Match.OnFlagEvent(0, TEXT("taken"), TEXT("Ann"));
	EXPECT_EQ(std::vector<std::string>{}, Take());
	EXPECT_FALSE(Match.HasMap());
	EXPECT_EQ(KvMatchPhase::Waiting, Match.GetPhase());

	// The victim comes first, then the killer. The three flags at the end stand for a headshot, a
	// team kill and an elimination, as the later tests show.
	Match.OnDeath(Ann, Bob, TEXT("Shock Rifle"), false, false, false);
	EXPECT_EQ(
		(std::vector<std::string>{R"(v1/player/died {"KillerName":"Bob","PlayerName":"Ann","Weapon":"Shock Rifle"})",
			R"(v1/match/firstblood {"PlayerName":"Bob"})"}),
		Take());
}

TEST_F(KvMatchTest, MapStartPublishesASnapshotAndResyncMarksIt)
{
	Match.OnMapStarted();
	EXPECT_TRUE(Match.HasMap());
	Match.PublishResync();
	// The resync event is the same snapshot with one member more: the closing brace is cut off and
	// "Resync":true is added before a new one.
	EXPECT_EQ(
		(std::vector<std::string>{Snapshot, Snapshot.substr(0, Snapshot.size() - 1) + R"(,"Resync":true})"}), Take());
}

TEST_F(KvMatchTest, SnapshotLeavesOutWhatTheHostDoesNotKnowAndSanitizesNames)
{
	// With nothing known to the host, only status and phase are left, as these come from the match
	// itself.
	Host.MatchInfo = FKvMatchInfo();
	Match.OnMapStarted();
	EXPECT_EQ(std::vector<std::string>{"v1/match/state/delta {" + Waiting + "}"}, Take());

	Host.MatchInfo.MapName = TEXT("DM-\tDeck\a");
	Host.MatchInfo.ModeLabel = TEXT("Death\nmatch");
	Host.MatchInfo.MaxPlayers = -1;
	Match.PublishSnapshot(false);
	ASSERT_EQ(1, Events.Events.Num());
	// Read from the data and not from the wire form, as the encoder would clean the names as well.
	// The tab and the line break become spaces, the bell character disappears, and a negative
	// player limit is left out.
	const FKvObject& Data = *Events.Events[0].Data;
	EXPECT_EQ("DM- Deck", ToStd(Data.GetText(TEXT("MapName"))));
	EXPECT_EQ("Death match", ToStd(Data.GetText(TEXT("ModeLabel"))));
	EXPECT_FALSE(Data.Has(TEXT("MaxPlayers")));
}

TEST_F(KvMatchTest, PhaseChangesArePublishedOnce)
{
	StartMap();
	Match.OnPhase(KvMatchPhase::InProgress, 0);
	Match.OnPhase(KvMatchPhase::InProgress, 0);
	EXPECT_EQ(KvMatchPhase::InProgress, Match.GetPhase());
	Match.OnPhase(KvMatchPhase::Ended, 1);
	// The phase is already Ended, so this call is dropped whole: the winner stays blue and does
	// not turn red.
	Match.OnPhase(KvMatchPhase::Ended, 0);
	EXPECT_EQ(KvMatchPhase::Ended, Match.GetPhase());
	EXPECT_EQ((std::vector<std::string>{R"(v1/match/state/delta {"Status":"in_progress","Phase":"in_progress"})",
				  R"(v1/match/state/delta {"WinnerTeam":"blue","Status":"ended","Phase":"ended"})"}),
		Take());

	// A new map starts waiting again, and the snapshot says so.
	Match.OnMapStarted();
	EXPECT_EQ(KvMatchPhase::Waiting, Match.GetPhase());
	Match.OnPhase(KvMatchPhase::InProgress, -1);
	Match.PublishSnapshot(false);
	EXPECT_EQ(
		(std::vector<std::string>{Snapshot, R"(v1/match/state/delta {"Status":"in_progress","Phase":"in_progress"})",
			R"(v1/match/state/delta {"ServerIp":"203.0.113.5:7777","ModeLabel":"Capture the Flag",)"
			R"("MapName":"CTF-Face","MaxPlayers":16,"Status":"in_progress","Phase":"in_progress"})"}),
		Take());
}

TEST_F(KvMatchTest, WinnerTeamOnlyForAKnownTeamOfATeamGame)
{
	struct FCase
	{
		bool bTeamGame;
		int32 Winner;
		const char* Expected;
	};
	// Teams 0 to 3 have keys, here red for 0 and gold for 3. The values -1, 4 and 255 fall outside
	// and name no winner, and without teams even the valid 1 is ignored.
	const FCase Cases[] = {
		{true, 0, R"(v1/match/state/delta {"WinnerTeam":"red","Status":"ended","Phase":"ended"})"},
		{true, 3, R"(v1/match/state/delta {"WinnerTeam":"gold","Status":"ended","Phase":"ended"})"},
		{true, -1, R"(v1/match/state/delta {"Status":"ended","Phase":"ended"})"},
		{true, 4, R"(v1/match/state/delta {"Status":"ended","Phase":"ended"})"},
		{true, 255, R"(v1/match/state/delta {"Status":"ended","Phase":"ended"})"},
		{false, 1, R"(v1/match/state/delta {"Status":"ended","Phase":"ended"})"},
	};
	for (const FCase& Case : Cases)
	{
		Host.MatchInfo.bTeamGame = Case.bTeamGame;
		// A new map returns the phase to Waiting; without it, every Ended after the first would
		// count as a repeat and publish nothing.
		StartMap();
		Match.OnPhase(KvMatchPhase::Ended, Case.Winner);
		EXPECT_EQ(std::vector<std::string>{Case.Expected}, Take()) << Case.Winner;
	}

	// Only the end of a match names a winner.
	StartMap();
	Match.OnPhase(KvMatchPhase::InProgress, 1);
	EXPECT_EQ(
		std::vector<std::string>{R"(v1/match/state/delta {"Status":"in_progress","Phase":"in_progress"})"}, Take());
}

TEST_F(KvMatchTest, TravelIsReportedOncePerAnnouncedChange)
{
	StartMap();
	Match.OnPhase(KvMatchPhase::InProgress, -1);
	Events.Clear();

	// The first announcement is published and the second dropped, since a change is already under
	// way. The phase in the event is waiting although the match is in progress, because it
	// describes the map to come.
	Match.OnTravel(TEXT("DM-\tDeck"), TEXT("Deathmatch"));
	Match.OnTravel(TEXT("DM-Deck"), TEXT("Deathmatch"));
	EXPECT_EQ("DM- Deck", Raw(0, TEXT("MapName")));
	EXPECT_EQ((std::vector<std::string>{R"(v1/match/state/delta {"MapName":"DM- Deck","ModeLabel":"Deathmatch",)"
										R"("Status":"switching","Phase":"waiting"})"}),
		Take());

	// The change failed: the current state again, and the next announcement is reported.
	Match.OnTravelCancelled();
	// Only the first cancel has a travel to undo; this one must publish nothing. The empty mode in
	// the next call leaves ModeLabel out of its event.
	Match.OnTravelCancelled();
	Match.OnTravel(TEXT("DM-Deck"), TEXT(""));
	EXPECT_EQ((std::vector<std::string>{
				  R"(v1/match/state/delta {"ServerIp":"203.0.113.5:7777","ModeLabel":"Capture the Flag",)"
				  R"("MapName":"CTF-Face","MaxPlayers":16,"Status":"in_progress","Phase":"in_progress"})",
				  R"(v1/match/state/delta {"MapName":"DM-Deck","Status":"switching","Phase":"waiting"})"}),
		Take());

	// The new map re-arms the report.
	Match.OnMapStarted();
	// The travel announced before the map start was never cancelled, so this one is reported only
	// because the new map cleared it. The two events are the snapshot and the travel.
	Match.OnTravel(TEXT("DM-Deck"), TEXT("Deathmatch"));
	EXPECT_EQ(2u, Take().size());
}

TEST_F(KvMatchTest, ScoresAreSentInFullAfterEachSnapshotThenOnlyChanges)
{
	StartMap();
	Match.OnTeamScores({3, 5});
	EXPECT_EQ((std::vector<std::string>{Score("red", 3, "Red Team"), Score("blue", 5, "Blue Team")}), Take());

	// Scores are compared team by team with the last ones known: red stays at 3 and is not sent,
	// blue goes from 5 to 6 and is.
	Match.OnTeamScores({3, 6});
	EXPECT_EQ(std::vector<std::string>{Score("blue", 6, "Blue Team")}, Take());
	Match.OnTeamScores({3, 6});
	EXPECT_EQ(std::vector<std::string>{}, Take());

	// A snapshot carries the known scores with it.
	Match.PublishResync();
	const std::vector<std::string> Resync = Take();
	ASSERT_EQ(3u, Resync.size());
	EXPECT_EQ(0u, Resync[0].find("v1/match/state/delta {"));
	EXPECT_EQ(Score("red", 3, "Red Team"), Resync[1]);
	EXPECT_EQ(Score("blue", 6, "Blue Team"), Resync[2]);

	// The resync has just sent these values, so they are no change; the next call then sends red
	// alone.
	Match.OnTeamScores({3, 6});
	Match.OnTeamScores({4, 6});
	EXPECT_EQ(std::vector<std::string>{Score("red", 4, "Red Team")}, Take());

	// A cancelled travel's snapshot too.
	Match.OnTravel(TEXT("DM-Deck"), TEXT("Deathmatch"));
	Match.OnTravelCancelled();
	const std::vector<std::string> Cancelled = Take();
	// Four events: the travel, the snapshot after its cancelling, then red and blue. The scores
	// therefore start at index 2.
	ASSERT_EQ(4u, Cancelled.size());
	EXPECT_EQ(Score("red", 4, "Red Team"), Cancelled[2]);
	EXPECT_EQ(Score("blue", 6, "Blue Team"), Cancelled[3]);
}

TEST_F(KvMatchTest, ANewMapForgetsScoresAndSendsTheNextOnesInFull)
{
	StartMap();
	Match.OnTeamScores({3, 5});
	EXPECT_EQ(2u, Take().size());
	Match.OnMapStarted();
	// The new map's snapshot carries no scores of the old one.
	EXPECT_EQ(std::vector<std::string>{Snapshot}, Take());
	// The same numbers as on the old map are sent again, because there is nothing left to compare
	// them with.
	Match.OnTeamScores({3, 5});
	EXPECT_EQ((std::vector<std::string>{Score("red", 3, "Red Team"), Score("blue", 5, "Blue Team")}), Take());
}

TEST_F(KvMatchTest, AtMostFourTeamsArePublishedAndAllAreRemembered)
{
	StartMap();
	// The fifth team has no key and is not published. When its score goes from 5 to 9 below,
	// nothing is sent, and the four others are not repeated either.
	Match.OnTeamScores({1, 2, 3, 4, 5});
	EXPECT_EQ((std::vector<std::string>{Score("red", 1, "Red Team"), Score("blue", 2, "Blue Team"),
				  Score("green", 3, "Green Team"), Score("gold", 4, "Gold Team")}),
		Take());
	Match.OnTeamScores({1, 2, 3, 4, 9});
	EXPECT_EQ(std::vector<std::string>{}, Take());

	// Fewer teams than before: only the ones reported are compared, and a team beyond the known ones is new.
	Match.OnTeamScores({1});
	Match.OnTeamScores({1, 2});
	EXPECT_EQ(std::vector<std::string>{Score("blue", 2, "Blue Team")}, Take());
}

TEST_F(KvMatchTest, ScoresOfAGameWithoutTeamsAreNeitherPublishedNorRemembered)
{
	Host.MatchInfo.bTeamGame = false;
	StartMap();
	Match.OnTeamScores({3, 5});
	Host.MatchInfo.bTeamGame = true;
	Match.PublishResync();
	// A single event means a snapshot without scores; had the 3 and 5 been remembered, there would
	// be three. Both are then sent as new once the game has teams.
	EXPECT_EQ(1u, Take().size());
	Match.OnTeamScores({3, 5});
	EXPECT_EQ(2u, Take().size());
}

TEST_F(KvMatchTest, FlagEvents)
{
	StartMap();
	Match.OnFlagEvent(0, TEXT("taken"), TEXT("Ann"));
	// The tab in the name becomes a space and the bell character goes, giving "B ob". The empty
	// name in the next call leaves PlayerName out, as a flag can return without a player.
	Match.OnFlagEvent(3, TEXT("captured"), TEXT("B\tob\a"));
	Match.OnFlagEvent(1, TEXT("returned"), TEXT(""));
	EXPECT_EQ("B ob", Raw(1, TEXT("PlayerName")));
	EXPECT_EQ(
		(std::vector<std::string>{
			R"(v1/match/flag/event {"Action":"taken","FlagTeam":"red","FlagLabel":"Red Flag","PlayerName":"Ann"})",
			R"(v1/match/flag/event {"Action":"captured","FlagTeam":"gold","FlagLabel":"Gold Flag","PlayerName":"B ob"})",
			R"(v1/match/flag/event {"Action":"returned","FlagTeam":"blue","FlagLabel":"Blue Flag"})"}),
		Take());

	// No team key or no action: nothing.
	Match.OnFlagEvent(4, TEXT("taken"), TEXT("Ann"));
	Match.OnFlagEvent(255, TEXT("taken"), TEXT("Ann"));
	Match.OnFlagEvent(-1, TEXT("taken"), TEXT("Ann"));
	Match.OnFlagEvent(2, TEXT(""), TEXT("Ann"));
	EXPECT_EQ(std::vector<std::string>{}, Take());
}

TEST_F(KvMatchTest, KillsAndFirstBlood)
{
	StartMap();
	Match.OnDeath(Ann, Bob, TEXT("Shock\tRifle"), true, false, false);
	// Ann's kill comes after Bob's on the same map, so it brings no first blood. The last flag
	// adds an elimination event after the death.
	Match.OnDeath(Bob, Ann, TEXT("Flak Cannon"), false, false, true);
	EXPECT_EQ("Shock Rifle", Raw(0, TEXT("Weapon")));
	EXPECT_EQ((std::vector<std::string>{
				  R"(v1/player/died {"KillerName":"Bob","PlayerName":"Ann","Weapon":"Shock Rifle","Headshot":true})",
				  R"(v1/match/firstblood {"PlayerName":"Bob"})",
				  R"(v1/player/died {"KillerName":"Ann","PlayerName":"Bob","Weapon":"Flak Cannon"})",
				  R"(v1/player/eliminated {"PlayerName":"Bob"})"}),
		Take());

	// Each map has its own first blood.
	StartMap();
	// An empty weapon is left out. This also fixes the order of the events one kill can cause:
	// death, first blood, elimination.
	Match.OnDeath(Ann, Bob, TEXT(""), false, false, true);
	EXPECT_EQ((std::vector<std::string>{R"(v1/player/died {"KillerName":"Bob","PlayerName":"Ann"})",
				  R"(v1/match/firstblood {"PlayerName":"Bob"})", R"(v1/player/eliminated {"PlayerName":"Ann"})"}),
		Take());
}

TEST_F(KvMatchTest, TeamKillsAndNamelessKillersAreNoFirstBlood)
{
	StartMap();
	// A team kill is reported as a death, but it must not use up the first blood, which Bob still
	// gets two deaths later.
	Match.OnDeath(Ann, Cat, TEXT("Enforcer"), false, true, false);
	// The bell character is cleaned away and leaves an empty name. The killer is still valid, so
	// the death goes out as a kill without KillerName and not as a suicide.
	FKvCombatant Nameless = Combatant(TEXT("\a"), TEXT(""), 1);
	Match.OnDeath(Ann, Nameless, TEXT("Enforcer"), false, false, false);
	Match.OnDeath(Ann, Bob, TEXT("Enforcer"), false, false, false);
	Match.OnDeath(Cat, Bob, TEXT("Enforcer"), false, false, false);
	EXPECT_EQ((std::vector<std::string>{R"(v1/player/died {"KillerName":"Cat","PlayerName":"Ann","Weapon":"Enforcer"})",
				  R"(v1/player/died {"PlayerName":"Ann","Weapon":"Enforcer"})",
				  R"(v1/player/died {"KillerName":"Bob","PlayerName":"Ann","Weapon":"Enforcer"})",
				  R"(v1/match/firstblood {"PlayerName":"Bob"})",
				  R"(v1/player/died {"KillerName":"Bob","PlayerName":"Cat","Weapon":"Enforcer"})"}),
		Take());
}

TEST_F(KvMatchTest, DeathsOfUnusableVictimsAreDropped)
{
	StartMap();
	FKvCombatant Invalid = Ann;
	Invalid.bValid = false;
	FKvCombatant Leaving = Ann;
	Leaving.bLeaving = true;
	FKvCombatant Nameless = Ann;
	Nameless.Name = TEXT("\a\x01");
	// Each victim dies once by Bob and once without a killer, as the two ways are handled
	// differently: a kill is published at once, a suicide may be held.
	for (const FKvCombatant& Victim : {Invalid, Leaving, Nameless})
	{
		Match.OnDeath(Victim, Bob, TEXT("Enforcer"), false, false, true);
		Match.OnDeath(Victim, Nobody, TEXT("Fell"), false, false, true);
	}
	// A suicide wrongly held would come out here. The host is not asked for its players either, as
	// nothing is waiting.
	Match.Tick();
	EXPECT_EQ(std::vector<std::string>{}, Take());
	EXPECT_EQ(0, Host.GetPlayersCount);
}

TEST_F(KvMatchTest, SuicideOfAVictimWithoutIdentityIsPublishedAtOnce)
{
	// Without a Guid the player could not be found again at the next tick, so the suicide is not
	// held, and KilledGuid is missing from the event.
	FKvCombatant Bot = Combatant(TEXT("Bot\t1"), TEXT(""), 0);
	Match.OnDeath(Bot, Nobody, TEXT("Fell\a"), false, false, true);
	EXPECT_EQ("Bot 1", Raw(0, TEXT("KilledName")));
	EXPECT_EQ("Fell", Raw(0, TEXT("Weapon")));
	EXPECT_EQ("Bot 1", Raw(1, TEXT("PlayerName")));
	EXPECT_EQ((std::vector<std::string>{R"(v1/player/suicided {"KilledName":"Bot 1","Weapon":"Fell"})",
				  R"(v1/player/eliminated {"PlayerName":"Bot 1"})"}),
		Take());
}

TEST_F(KvMatchTest, SuicidesWaitOneTickAndAreDroppedForPlayersWhoChangedSides)
{
	// The teams equal those of the combatants at the time of death; the tick compares the two to
	// find players who changed sides. Dan is not added and so counts as having left.
	Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann")).Team = 0;
	Host.AddPlayer(TEXT("guid-bob"), TEXT("Bob")).Team = 1;
	Host.AddPlayer(TEXT("guid-cat"), TEXT("Cat")).Team = 0;
	FKvCombatant Dan = Combatant(TEXT("Dan"), TEXT("guid-dan"), 1);
	// Killed by themselves: the binding names no killer.
	Match.OnDeath(Ann, Nobody, TEXT("Redeemer"), false, false, true);
	Match.OnDeath(Bob, Nobody, TEXT("Fell"), false, false, false);
	Match.OnDeath(Cat, Nobody, TEXT("Fell"), false, false, false);
	Match.OnDeath(Dan, Nobody, TEXT("Lava"), false, false, false);
	EXPECT_EQ(std::vector<std::string>{}, Take());

	// Before the tick: Bob switched team, Cat went spectating, Dan left.
	Host.FindPlayer(TEXT("guid-bob"))->Team = 0;
	Host.FindPlayer(TEXT("guid-cat"))->bSpectator = true;
	Match.Tick();
	// Ann is unchanged and Dan cannot be found, so both suicides stand; those of Bob and Cat came
	// from changing sides and are dropped. Ann's elimination was held together with her suicide.
	EXPECT_EQ((std::vector<std::string>{
				  R"(v1/player/suicided {"KilledName":"Ann","KilledGuid":"guid-ann","Weapon":"Redeemer"})",
				  R"(v1/player/eliminated {"PlayerName":"Ann"})",
				  R"(v1/player/suicided {"KilledName":"Dan","KilledGuid":"guid-dan","Weapon":"Lava"})"}),
		Take());

	Match.Tick();
	EXPECT_EQ(std::vector<std::string>{}, Take());
	// One query served all four held suicides, and the second tick, with none waiting, made no
	// other.
	EXPECT_EQ(1, Host.GetPlayersCount);
}

TEST_F(KvMatchTest, HeldSuicideMatchesTheIdentityExactly)
{
	// A player whose identity differs only in letter case is someone else, so the suicide stands.
	Host.AddPlayer(TEXT("GUID-ANN"), TEXT("Ann")).Team = 1;
	// Comparing texts with == ignores case and would find this player on team 1 while Ann died on
	// team 0. The suicide would then be dropped as a change of sides.
	Match.OnDeath(Ann, Nobody, TEXT("Fell"), false, false, false);
	Match.Tick();
	EXPECT_EQ(1u, Take().size());
}

TEST_F(KvMatchTest, HeldSuicidesSurviveAMapChange)
{
	Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann")).Team = 0;
	StartMap();
	Match.OnDeath(Ann, Nobody, TEXT("Fell"), false, false, false);
	// A map start resets phase, scores and first blood, but what is held must stay: the suicide
	// follows the new snapshot at the next tick.
	Match.OnMapStarted();
	Match.Tick();
	EXPECT_EQ((std::vector<std::string>{
				  Snapshot, R"(v1/player/suicided {"KilledName":"Ann","KilledGuid":"guid-ann","Weapon":"Fell"})"}),
		Take());
}

TEST_F(KvMatchTest, SuicidesHeldWhileATickPublishesWaitForTheNextTick)
{
	Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann")).Team = 0;
	Host.AddPlayer(TEXT("guid-cat"), TEXT("Cat")).Team = 0;
	bool bReentered = false;
	Bus.Subscribe(KvTopics::PlayerSuicided,
		[this, &bReentered](const FString&, const TSharedPtr<FKvObject>&)
		{
		if (!bReentered)
		{
			// Set before the call, so that the handler adds just one suicide and not another when
			// Cat's is published.
			bReentered = true;
			Match.OnDeath(Cat, Nobody, TEXT("Fell"), false, false, false);
		}
	});
	Match.OnDeath(Ann, Nobody, TEXT("Fell"), false, false, false);
	// Cat's death is added while this tick is publishing Ann's. It must not join the round under
	// way, so one event comes now and Cat's at the next tick.
	Match.Tick();
	EXPECT_EQ(1u, Take().size());
	Match.Tick();
	EXPECT_EQ(
		std::vector<std::string>{R"(v1/player/suicided {"KilledName":"Cat","KilledGuid":"guid-cat","Weapon":"Fell"})"},
		Take());
}

TEST_F(KvMatchTest, PhaseAndStatusTexts)
{
	EXPECT_EQ("waiting", ToStd(FKvMatch::PhaseText(KvMatchPhase::Waiting)));
	EXPECT_EQ("in_progress", ToStd(FKvMatch::PhaseText(KvMatchPhase::InProgress)));
	EXPECT_EQ("ended", ToStd(FKvMatch::PhaseText(KvMatchPhase::Ended)));
	// A value outside the enumeration falls back to the texts of the waiting phase, here and for
	// the status below.
	EXPECT_EQ("waiting", ToStd(FKvMatch::PhaseText(static_cast<KvMatchPhase::Type>(7))));
	EXPECT_EQ("pending_start", ToStd(FKvMatch::StatusText(KvMatchPhase::Waiting)));
	EXPECT_EQ("in_progress", ToStd(FKvMatch::StatusText(KvMatchPhase::InProgress)));
	EXPECT_EQ("ended", ToStd(FKvMatch::StatusText(KvMatchPhase::Ended)));
	EXPECT_EQ("pending_start", ToStd(FKvMatch::StatusText(static_cast<KvMatchPhase::Type>(-1))));
}

/** The client's map lifecycle and authentication reach the match as they should. */
TEST(KvMatchClientTest, ClientDrivesSnapshotsTravelAndResync)
{
	FScriptedHost Host;
	Host.MatchInfo.MapName = TEXT("CTF-Face");
	FScriptedTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	// Declared after everything it is given, so it is destroyed before them; the recorder below
	// uses the client's bus and goes first of all.
	FKvClient Client(Host, Transport, Settings, Store, Clock, Log);
	FBusRecorder Events(Client.GetBus(), KvTopics::PrefixMatch);

	// No map yet: authentication brings no snapshot.
	Client.GetBus().Publish(KvTopics::InternalAuthenticated, FKvObject::Make());
	EXPECT_EQ(0, Events.Events.Num());

	Client.OnMapStarted();
	// The empty map name stands for the current map, so the event below names CTF-Face. The failed
	// travel then brings the plain snapshot, and the authentication after it the one marked as a
	// resync.
	Client.OnTravel(TEXT(""), TEXT(""));
	Client.OnTravelFailed();
	Client.GetBus().Publish(KvTopics::InternalAuthenticated, FKvObject::Make());
	EXPECT_EQ(
		(std::vector<std::string>{
			R"(v1/match/state/delta {"MapName":"CTF-Face","Status":"pending_start","Phase":"waiting"})",
			R"(v1/match/state/delta {"MapName":"CTF-Face","Status":"switching","Phase":"waiting"})",
			R"(v1/match/state/delta {"MapName":"CTF-Face","Status":"pending_start","Phase":"waiting"})",
			R"(v1/match/state/delta {"MapName":"CTF-Face","Status":"pending_start","Phase":"waiting","Resync":true})"}),
		Wire(Events));
}
}
