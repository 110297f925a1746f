/*
 * Checks KvRules::BuildHubMatches and the text cleaning it uses, first on hand-made hubs with the
 * expected keys, names or JSON spelled out, then on generated hubs. The helpers at the top make a
 * match that gets listed and read keys and rosters back out of the payload. Where a test needs a
 * tight byte budget, it first builds an uncut or smaller payload, measures it and passes that size
 * in, so member names and values can change without recounting bytes. The generated hubs go
 * through KvStepwise::BuildHubMatches as well, and both results must agree in JSON text and cut
 * flag.
 */
#include "KvHubMatchesStepwise.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvTestDoubles.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// Its states are enough to be listed, so a test changes just the one property whose effect it is
// after.
FKvHubMatch Listed(const FString& Key)
{
	FKvHubMatch Match;
	Match.Key = Key;
	Match.Map = TEXT("DM-Deck");
	Match.ModeLabel = TEXT("Deathmatch");
	Match.LobbyState = TEXT("InProgress");
	Match.MatchState = TEXT("InProgress");
	return Match;
}

FKvHubPlayer Player(const FString& Name, int32 Score, const FString& Guid = FString())
{
	FKvHubPlayer Out;
	Out.Name = Name;
	Out.Guid = Guid;
	Out.Score = Score;
	return Out;
}

std::string Json(const FKvObject& Data)
{
	return ToStd(KvJson::Encode(Data));
}

int32 Utf8Size(const FKvObject& Data)
{
	return KvStepwise::Utf8Size(Data);
}

// Nothing is checked on the way: Index must be below MatchCount. The reference points into Data,
// which has to stay alive while it is used.
const FKvObject& MatchAt(const FKvObject& Data, int32 Index)
{
	return *Data.Find(TEXT("Matches"))->Items[Index]->Object;
}

int32 MatchCount(const FKvObject& Data)
{
	return Data.Find(TEXT("Matches"))->Items.Num();
}

// Keys come out in payload order, so comparing the vector checks the order of the matches as well
// as their selection.
std::vector<std::string> Keys(const FKvObject& Data)
{
	std::vector<std::string> Out;
	for (int32 Index = 0; Index < MatchCount(Data); ++Index)
	{
		Out.push_back(ToStd(MatchAt(Data, Index).GetText(TEXT("Key"))));
	}
	return Out;
}

std::vector<std::string> Names(const FKvObject& Match)
{
	std::vector<std::string> Out;
	for (const TSharedPtr<FKvValue>& Item : Match.Find(TEXT("Players"))->Items)
	{
		Out.push_back(ToStd(Item->Object->GetText(TEXT("Name"))));
	}
	return Out;
}
}

TEST(KvHubMatches, EmptyListHasEmptyMatchesAndNoCut)
{
	// Starts as true so that the later check proves the builder writes false, and does not merely
	// leave the flag alone.
	bool bCut = true;
	const TSharedRef<FKvObject> Data = KvRules::BuildHubMatches(TArray<FKvHubMatch>(), nullptr, 48000, &bCut);
	EXPECT_EQ(Json(*Data), R"({"Matches":[]})");
	EXPECT_FALSE(bCut);
}

TEST(KvHubMatches, LeavesOutUnlistableMatchesWithoutCutting)
{
	TArray<FKvHubMatch> Matches;
	// Only whitespace and a control character: the key is empty once cleaned, and a match without
	// a key is left out.
	Matches.Add(Listed(TEXT(" \t\x01 ")));
	Matches.Add(Listed(TEXT("a")));
	// Keys are compared without regard to case, so this is a duplicate of "a" and the first one
	// stays.
	Matches.Add(Listed(TEXT("A")));
	FKvHubMatch Setup = Listed(TEXT("setup"));
	Setup.LobbyState = TEXT("Setup");
	Matches.Add(Setup);
	FKvHubMatch Stale = Listed(TEXT("stale"));
	Stale.bReported = true;
	// A report may be up to 45 s old. 46 is past that, while the match at exactly 45.0 below is
	// still listed.
	Stale.ReportAgeSeconds = 46.0;
	Matches.Add(Stale);
	FKvHubMatch Fresh = Listed(TEXT("fresh"));
	Fresh.bReported = true;
	Fresh.ReportAgeSeconds = 45.0;
	Matches.Add(Fresh);
	// The padding must be gone from the key in the payload, and the lower-case lobby state must
	// still count as launching.
	FKvHubMatch Launching = Listed(TEXT("  launching  "));
	Launching.LobbyState = TEXT("launching");
	Matches.Add(Launching);

	// Matches left out by the listing rule are no cut; the flag is for matches or players lost to
	// a limit.
	bool bCut = true;
	const TSharedRef<FKvObject> Data = KvRules::BuildHubMatches(Matches, nullptr, 48000, &bCut);
	EXPECT_EQ(Keys(*Data), (std::vector<std::string>{"a", "fresh", "launching"}));
	EXPECT_FALSE(bCut);
}

TEST(KvHubMatches, TakesTheFirst64MatchesAndTheFirst64NamedPlayers)
{
	TArray<FKvHubMatch> Matches;
	for (int32 Index = 0; Index < 70; ++Index)
	{
		Matches.Add(Listed(FString::Printf(TEXT("m%d"), Index)));
	}
	bool bCut = false;
	// The budget is far above what 64 small matches need, so only the count limit can cut here.
	TSharedRef<FKvObject> Data = KvRules::BuildHubMatches(Matches, nullptr, 1000000, &bCut);
	// An ASSERT, because the next line indexes match 63 without a check.
	ASSERT_EQ(MatchCount(*Data), 64);
	EXPECT_EQ(MatchAt(*Data, 63).GetText(TEXT("Key")), TEXT("m63"));
	EXPECT_TRUE(bCut);

	FKvHubMatch Crowded = Listed(TEXT("crowded"));
	for (int32 Index = 0; Index < 70; ++Index)
	{
		// Three blank names among the first 64 do not count towards the limit.
		const bool bBlank = Index == 3 || Index == 10 || Index == 20;
		Crowded.Players.Add(Player(bBlank ? FString(TEXT(" \r\n")) : FString::Printf(TEXT("p%d"), Index), 0));
	}
	bCut = false;
	Data = KvRules::BuildHubMatches(TArray<FKvHubMatch>{Crowded}, nullptr, 1000000, &bCut);
	const std::vector<std::string> Taken = Names(MatchAt(*Data, 0));
	ASSERT_EQ(Taken.size(), 64u);
	// Index 3 is blank, so the fourth name taken is p4. With three blanks skipped, 64 names reach
	// up to index 66, and p67 to p69 are what sets the cut flag.
	EXPECT_EQ(Taken[3], "p4");
	EXPECT_EQ(Taken.back(), "p66");
	EXPECT_TRUE(bCut);
}

TEST(KvHubMatches, WritesMembersInOrderAndOnlyWhenTheyApply)
{
	FKvHubMatch Teams = Listed(TEXT("k1"));
	Teams.ModeKey = TEXT("CTF");
	Teams.TeamScores = {3, 1};
	FKvHubPlayer Red = Player(TEXT("Red"), 5, TEXT("guid-red"));
	// Team 0 is a real team and must be written; only negative numbers mean no team.
	Red.Team = 0;
	FKvHubPlayer Watcher = Player(TEXT("Watcher"), 0, TEXT("guid-w"));
	// The team is set, yet the expected text has none for this player: spectators are written
	// without it.
	Watcher.Team = 1;
	Watcher.bSpectator = true;
	FKvHubPlayer Loner = Player(TEXT("Loner"), -2);
	Teams.Players = {Red, Watcher, Loner};

	FKvHubMatch Plain = Listed(TEXT("k2"));
	// Map is written even when it cleans to nothing, as "Map":"", whereas the empty ModeLabel
	// below disappears from the object.
	Plain.Map = TEXT("  ");
	Plain.ModeLabel = FString();
	Plain.LobbyState = TEXT("Launching");
	FKvHubPlayer OnTeam = Player(TEXT("A \"quoted\" one"), 1, TEXT("g"));
	// This match has no team scores, so the player's team must not appear although it is set.
	OnTeam.Team = 1;
	Plain.Players = {OnTeam};

	TKvCaselessMap<int32> Elapsed;
	// Differs from the key "k1" in case only and must still be found. There is no entry for "k2",
	// so that match gets no ElapsedSeconds.
	Elapsed.Add(TEXT("K1"), 42);
	const TSharedRef<FKvObject> Data = KvRules::BuildHubMatches({Teams, Plain}, &Elapsed, 48000, nullptr);
	// Compared as text, so the order of the members is part of what is checked, not just their
	// values.
	EXPECT_EQ(Json(*Data),
		R"({"Matches":[)"
		R"({"Key":"k1","Map":"DM-Deck","ModeLabel":"Deathmatch","ModeKey":"CTF","State":"in-progress",)"
		R"("ElapsedSeconds":42,"TeamScores":[3,1],"Players":[)"
		R"({"Name":"Red","PlayerGuid":"guid-red","Team":0,"Score":5,"IsSpectator":false},)"
		R"({"Name":"Watcher","PlayerGuid":"guid-w","Score":0,"IsSpectator":true},)"
		R"({"Name":"Loner","Score":-2,"IsSpectator":false}]},)"
		R"({"Key":"k2","Map":"","State":"waiting","Players":[)"
		R"({"Name":"A \"quoted\" one","PlayerGuid":"g","Score":1,"IsSpectator":false}]}]})");

	// Both the elapsed map and the cut flag are optional and may be null.
	const TSharedRef<FKvObject> Shape = KvRules::BuildHubMatches({Teams, Plain}, nullptr, 48000, nullptr);
	EXPECT_FALSE(MatchAt(*Shape, 0).Has(TEXT("ElapsedSeconds")));
}

TEST(KvHubMatches, SlightlyOverBudgetDropsTheLowestScorerOfTheLargestRosters)
{
	// One byte too many lowers the roster cap from 4 to 3 for the whole hub. The first roster
	// loses p4, the second loses q1 with 0, and the third, with two players, is not touched even
	// though r2 has the lowest score of all.
	FKvHubMatch First = Listed(TEXT("a"));
	First.Players = {Player(TEXT("p1"), 5), Player(TEXT("p2"), 1), Player(TEXT("p3"), 9), Player(TEXT("p4"), 1)};
	FKvHubMatch Second = Listed(TEXT("b"));
	Second.Players = {Player(TEXT("q1"), 0), Player(TEXT("q2"), 7), Player(TEXT("q3"), 3), Player(TEXT("q4"), 8)};
	FKvHubMatch Small = Listed(TEXT("c"));
	Small.Players = {Player(TEXT("r1"), -5), Player(TEXT("r2"), -9)};
	const TArray<FKvHubMatch> Matches = {First, Second, Small};

	const int32 Full = Utf8Size(*KvRules::BuildHubMatches(Matches, nullptr, 1000000, nullptr));
	bool bCut = false;
	const TSharedRef<FKvObject> Data = KvRules::BuildHubMatches(Matches, nullptr, Full - 1, &bCut);
	EXPECT_TRUE(bCut);
	// Of the two lowest scorers with 1, the later in the list goes.
	EXPECT_EQ(Names(MatchAt(*Data, 0)), (std::vector<std::string>{"p1", "p2", "p3"}));
	EXPECT_EQ(Names(MatchAt(*Data, 1)), (std::vector<std::string>{"q2", "q3", "q4"}));
	EXPECT_EQ(Names(MatchAt(*Data, 2)), (std::vector<std::string>{"r1", "r2"}));

	// The budget is inclusive: a payload of exactly Full bytes is not cut. The flag starts as true
	// again to show that it gets cleared.
	bCut = true;
	const TSharedRef<FKvObject> Exact = KvRules::BuildHubMatches(Matches, nullptr, Full, &bCut);
	EXPECT_FALSE(bCut);
	EXPECT_EQ(Utf8Size(*Exact), Full);
}

TEST(KvHubMatches, RemovesMatchesFromTheEndOnceRostersAreEmpty)
{
	TArray<FKvHubMatch> Matches;
	for (int32 Index = 0; Index < 5; ++Index)
	{
		Matches.Add(Listed(FString::Printf(TEXT("m%d"), Index)));
		// With one player in each match, a single step of the cap empties the rosters, and from
		// there on only whole matches can go.
		Matches.Last().Players = {Player(TEXT("somebody"), Index)};
	}
	TArray<FKvHubMatch> Bare = Matches;
	for (FKvHubMatch& Match : Bare)
	{
		Match.Players.Empty();
	}
	// The size of the first three matches without players. Five matches with empty rosters are
	// still larger, so m4 and then m3 have to go before the budget is met.
	const int32 ThreeBare = Utf8Size(*KvRules::BuildHubMatches({Bare[0], Bare[1], Bare[2]}, nullptr, 1000000, nullptr));

	bool bCut = false;
	const TSharedRef<FKvObject> Data = KvRules::BuildHubMatches(Matches, nullptr, ThreeBare, &bCut);
	EXPECT_TRUE(bCut);
	EXPECT_EQ(Keys(*Data), (std::vector<std::string>{"m0", "m1", "m2"}));
	EXPECT_EQ(Names(MatchAt(*Data, 0)).size(), 0u);

	// Nothing fits at all: the empty list is returned, over budget.
	const TSharedRef<FKvObject> None = KvRules::BuildHubMatches(Matches, nullptr, 3, &bCut);
	// The empty list takes 14 bytes, more than the 3 allowed, and there is nothing left to remove.
	EXPECT_EQ(Json(*None), R"({"Matches":[]})");
	EXPECT_TRUE(bCut);
}

TEST(KvHubMatches, HubTextIsCleanTrimmedShortAndStable)
{
	// The bell inside vanishes without leaving a gap, and the whitespace at both ends is trimmed.
	EXPECT_EQ(KvRules::HubText(TEXT("\t Big\x07 Room\n ")), TEXT("Big Room"));
	const FString Long = FString::ChrN(130, TEXT('x'));
	EXPECT_EQ(KvRules::HubText(Long), FString::ChrN(128, TEXT('x')));

	// A cut that leaves a space at the end, or half a surrogate pair, must not change when cleaned again: the
	// status keys its memories by the cleaned key, and the payload cleans it once more.
	const FString SpaceAtCut = FString::ChrN(127, TEXT('k')) + TEXT(" tail");
	EXPECT_EQ(KvRules::HubText(SpaceAtCut), FString::ChrN(127, TEXT('k')));
	FString PairAtCut = FString::ChrN(127, TEXT('k'));
	// The first half of the pair is element 128 and the second is element 129, so a plain cut
	// would keep a lone half.
	PairAtCut.AppendChar(static_cast<TCHAR>(0xD83D));
	PairAtCut.AppendChar(static_cast<TCHAR>(0xDE00));
	// The character the cut would halve goes whole.
	EXPECT_TRUE(KvRules::HubText(PairAtCut).Equals(FString::ChrN(127, TEXT('k')), ESearchCase::CaseSensitive));
	// Cleaning twice must equal cleaning once. The comparison is case-sensitive because FString's
	// == ignores case.
	for (const FString& Text : {SpaceAtCut, PairAtCut, Long})
	{
		EXPECT_TRUE(
			KvRules::HubText(KvRules::HubText(Text)).Equals(KvRules::HubText(Text), ESearchCase::CaseSensitive));
	}

	// Such a key still finds its elapsed time.
	TKvCaselessMap<int32> Elapsed;
	Elapsed.Add(KvRules::HubText(SpaceAtCut), 7);
	const TSharedRef<FKvObject> Data =
		KvRules::BuildHubMatches({Listed(KvRules::HubText(SpaceAtCut))}, &Elapsed, 48000, nullptr);
	EXPECT_TRUE(MatchAt(*Data, 0).Has(TEXT("ElapsedSeconds")));
}

// The one-pass builder must give exactly what the stepwise rule gives, on hubs of every shape and at budgets
// that cut nothing, trim rosters, empty them, and drop matches.
namespace
{
// Draws random hubs from one seeded engine. Every draw advances that engine, so adding, removing
// or reordering a draw changes what follows it for the same seed. A seed repeats its hub only with
// the same standard library, since the standard leaves the algorithm of uniform_int_distribution
// open.
class FHubGenerator
{
public:
	explicit FHubGenerator(uint32 Seed)
		: Random(Seed)
	{
	}

	// Both ends are included, and Low must not be greater than High.
	int32 Between(int32 Low, int32 High) { return std::uniform_int_distribution<int32>(Low, High)(Random); }
	bool Chance(int32 Percent) { return Between(1, 100) <= Percent; }

	// MaxLen bounds the rounds, not the length: a round that adds a surrogate pair appends two
	// elements, so the text can get twice as long.
	FString Text(int32 MaxLen)
	{
		static const uint32 Pieces[] = {
			'a', 'Z', '7', ' ', '"', '\\', '\t', 0x01, 0x7F, 0xE9, 0x4E2D, 0x1F600, 0xD83D, 0xDE00, 0x3000, 0xA0};
		FString Out;
		const int32 Len = Between(0, MaxLen);
		for (int32 Index = 0; Index < Len; ++Index)
		{
			const uint32 Code = Pieces[Between(0, static_cast<int32>(sizeof(Pieces) / sizeof(Pieces[0])) - 1)];
			if (Code == 0xD83D && Chance(70))
			{
				// Mostly a correct pair, sometimes a lone half.
				Out.AppendChar(static_cast<TCHAR>(0xD83D));
				Out.AppendChar(static_cast<TCHAR>(0xDE00));
				continue;
			}
			const uint32 Picked = Chance(60) ? 'a' + Between(0, 25) : Code;
			// For 0x1F600 the difference is 0xF600: its upper bits give 0xD83D and its lower ten
			// bits give 0xDE00. With a wider TCHAR the character is appended whole below.
			if (Picked > 0xFFFF && sizeof(TCHAR) == 2)
			{
				// What a 2-byte element cannot hold comes as its pair.
				Out.AppendChar(static_cast<TCHAR>(0xD800 + ((Picked - 0x10000) >> 10)));
				Out.AppendChar(static_cast<TCHAR>(0xDC00 + ((Picked - 0x10000) & 0x3FF)));
				continue;
			}
			Out.AppendChar(static_cast<TCHAR>(Picked));
		}
		return Out;
	}

	FString Key(const TArray<FKvHubMatch>& Earlier)
	{
		if (Earlier.Num() > 0 && Chance(8))
		{
			// Repeats an earlier key in upper case, to reach the rule for duplicates that differ
			// only in case.
			return Earlier[Between(0, Earlier.Num() - 1)].Key.ToUpper();
		}
		if (Chance(3))
		{
			return TEXT(" \t ");
		}
		// Up to 200 rounds of text, enough to pass the 128-element limit, so that cut keys occur
		// too.
		return Chance(5) ? Text(200) : FString::Printf(TEXT("match-%d"), Between(0, 1000000));
	}

	TArray<FKvHubMatch> Hub()
	{
		// Many small matches, few large ones, or a mix; seldom over the limits.
		const int32 Shape = Between(0, 2);
		// Shape 0 can exceed the limit of 64 matches and shape 1, with up to 72 players, the limit
		// of 64 names.
		const int32 MatchCount = Shape == 0 ? Between(0, 70) : Shape == 1 ? Between(1, 2) : Between(0, 16);
		const int32 MaxPlayers = Shape == 0 ? 6 : Shape == 1 ? 72 : 24;
		// A range of 3 gives scores from -1 to 3, so larger rosters are full of ties and test
		// which of two equals goes; 200 gives -66 to 200.
		const int32 ScoreRange = Chance(50) ? 3 : 200;
		// The order matters: the draw below takes one of the first three nine times in ten, and
		// the last one is the state that is not listed.
		static const TCHAR* LobbyStates[] = {TEXT("InProgress"), TEXT("Launching"), TEXT("inprogress"), TEXT("Setup")};
		static const TCHAR* MatchStates[] = {TEXT("InProgress"), TEXT("MatchIsInOvertime"), TEXT("WaitingPostMatch"),
			TEXT("MapVoteHappening"), TEXT("")};
		TArray<FKvHubMatch> Matches;
		for (int32 Index = 0; Index < MatchCount; ++Index)
		{
			FKvHubMatch Match;
			Match.Key = Key(Matches);
			Match.Map = Text(Chance(10) ? 160 : 20);
			Match.ModeLabel = Text(20);
			Match.ModeKey = Chance(50) ? FString() : Text(10);
			Match.LobbyState = Chance(90) ? LobbyStates[Between(0, 2)] : LobbyStates[3];
			Match.MatchState = MatchStates[Between(0, 4)];
			Match.bReported = Chance(50);
			// Falls on both sides of the 45 s limit, so some reported matches are stale.
			Match.ReportAgeSeconds = Match.bReported ? Between(0, 50) : 0.0;
			if (Chance(60))
			{
				Match.TeamScores = {Between(-3, 300), Between(0, 3)};
			}
			const int32 PlayerCount = Between(0, MaxPlayers);
			for (int32 PlayerIndex = 0; PlayerIndex < PlayerCount; ++PlayerIndex)
			{
				FKvHubPlayer Player;
				Player.Name = Chance(5) ? FString(TEXT(" \x02\n")) : Text(Chance(10) ? 150 : 16);
				Player.Guid = Chance(30) ? FString() : Text(Chance(10) ? 140 : 32);
				Player.Team = Between(-1, 3);
				Player.Score = Between(-ScoreRange / 3, ScoreRange);
				Player.bSpectator = Chance(15);
				Match.Players.Add(Player);
			}
			Matches.Add(Match);
		}
		return Matches;
	}

	std::mt19937 Random;
};

struct FOutcome
{
	int32 Bytes = 0;
	int32 Matches = 0;
	bool bCut = false;
};

/** Compares the two at one budget, and tells what the stepwise rule arrived at. */
void ExpectSameAsStepwise(
	const TArray<FKvHubMatch>& Matches, const TKvCaselessMap<int32>* Elapsed, int32 Budget, uint32 Seed, FOutcome& Out)
{
	// The opposite of FOutcome's initial value, so a builder that never wrote its flag would be
	// caught.
	bool bCut = true;
	const TSharedRef<FKvObject> Expected = KvStepwise::BuildHubMatches(Matches, Elapsed, Budget, &Out.bCut);
	const TSharedRef<FKvObject> Actual = KvRules::BuildHubMatches(Matches, Elapsed, Budget, &bCut);
	const std::string ExpectedJson = Json(*Expected);
	Out.Bytes = Utf8Size(*Expected);
	Out.Matches = MatchCount(*Expected);
	// ASSERT leaves only this helper, so the caller has to ask HasFatalFailure. Out is filled
	// before it for that caller.
	ASSERT_EQ(Json(*Actual), ExpectedJson) << "seed " << Seed << ", budget " << Budget;
	ASSERT_EQ(bCut, Out.bCut) << "seed " << Seed << ", budget " << Budget;
}
}

TEST(KvHubMatches, GivesExactlyWhatTheStepwiseRuleGives)
{
	// How often each stage of the rule was reached, so that the generator keeps reaching them all.
	int32 Untouched = 0;
	int32 RostersCut = 0;
	int32 MatchesDropped = 0;
	for (uint32 Seed = 1; Seed <= 150; ++Seed)
	{
		FHubGenerator Generator(Seed);
		const TArray<FKvHubMatch> Matches = Generator.Hub();
		TKvCaselessMap<int32> Elapsed;
		for (const FKvHubMatch& Match : Matches)
		{
			if (Generator.Chance(50))
			{
				// Cleaned in the way the builder cleans keys, or the lookup would miss padded and
				// overlong ones.
				Elapsed.Add(KvRules::HubText(Match.Key), Generator.Between(0, 100000));
			}
		}
		const TKvCaselessMap<int32>* ElapsedOrNone = Generator.Chance(70) ? &Elapsed : nullptr;

		FOutcome Full;
		// Without a byte limit only the count limits can cut; this size and match count are the
		// baseline for the runs below.
		ExpectSameAsStepwise(Matches, ElapsedOrNone, MAX_int32, Seed, Full);
		// Full.Bytes - 1 forces the first step of cutting. 14 is the exact size of the empty list,
		// 15 leaves one spare byte, and 0 cannot be met.
		TArray<int32> Budgets = {Full.Bytes - 1, 0, 14, 15, 48000};
		const int32 FirstDrawn = Budgets.Num();
		for (int32 Draw = 0; Draw < 3; ++Draw)
		{
			Budgets.Add(Generator.Between(0, Full.Bytes));
		}
		const int32 EndDrawn = Budgets.Num();
		// Num() is read again in each round because the list grows inside the loop. Only indexes 5
		// to 7 are drawn and add two budgets each, so it ends at 14 entries.
		for (int32 Index = 0; Index < Budgets.Num(); ++Index)
		{
			FOutcome Outcome;
			ExpectSameAsStepwise(Matches, ElapsedOrNone, Budgets[Index], Seed, Outcome);
			if (HasFatalFailure())
			{
				return;
			}
			const bool bDrawn = Index >= FirstDrawn && Index < EndDrawn;
			if (bDrawn)
			{
				// The exact size a drawn budget led to, and one byte less: the edges of every stage.
				Budgets.Add(Outcome.Bytes);
				Budgets.Add(Outcome.Bytes - 1);
			}
			// A run counts in one of the three: same size as the baseline, smaller with as many
			// matches, or fewer matches.
			Untouched += Outcome.Bytes == Full.Bytes ? 1 : 0;
			RostersCut += Outcome.Bytes < Full.Bytes && Outcome.Matches == Full.Matches ? 1 : 0;
			MatchesDropped += Outcome.Matches < Full.Matches ? 1 : 0;
		}
	}
	EXPECT_GT(Untouched, 50);
	EXPECT_GT(RostersCut, 50);
	EXPECT_GT(MatchesDropped, 50);
}
