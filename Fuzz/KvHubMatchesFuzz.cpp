// KvRules::BuildHubMatches on any list of hub matches and any budget. The payload must respect every limit
// (64 matches, 64 players each, texts of 128 characters, keys present and unique ignoring case), fit the budget
// unless nothing is left to cut, and report a cut whenever anything listable was left out for a limit.

#include "KvFuzzSupport.h"
#include "KvGameHost.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvValue.h"

namespace
{
// Turns fuzz bytes into hub matches, a byte budget and two optional arguments, calls
// BuildHubMatches once, and checks the payload against counts worked out here from the same
// matches. ConsumeMatch and ConsumeWord draw the input, CheckText checks single text members, and
// the entry point checks the rest. A failed check aborts the process, so later lines can rely on
// what earlier ones proved. All draws come from one provider, so changing their order changes what
// a stored input means.
const TCHAR* const LobbyStates[] = {TEXT("Setup"), TEXT("Launching"), TEXT("InProgress"), TEXT("Completed"),
	TEXT("Recycling"), TEXT("inprogress"), TEXT("")};
const TCHAR* const MatchStates[] = {TEXT("WaitingToStart"), TEXT("InProgress"), TEXT("MatchIsInOvertime"),
	TEXT("WaitingPostMatch"), TEXT("MapVoteHappening"), TEXT("MatchEnteringOvertime"), TEXT("")};

// Count must be the length of Words. The range includes Count itself: with 7 words, picks 0 to 6
// give a word and 7 gives free text.
FString ConsumeWord(FuzzedDataProvider& In, const TCHAR* const* Words, int32 Count)
{
	const int32 Pick = In.ConsumeIntegralInRange<int32>(0, Count);
	return Pick < Count ? FString(Words[Pick]) : KvFuzz::ConsumeText(In, 12);
}

FKvHubMatch ConsumeMatch(FuzzedDataProvider& In, int32 Index)
{
	FKvHubMatch Match;
	// Generated keys reach the 64-match limit with little input; fuzzed ones bring blanks and case twins.
	Match.Key = In.ConsumeBool() ? FString::Printf(TEXT("match-%d"), Index) : KvFuzz::ConsumeText(In, 140);
	// Up to 140 elements, so that some texts pass the 128-character limit.
	Match.Map = KvFuzz::ConsumeText(In, 140);
	Match.ModeLabel = KvFuzz::ConsumeText(In, 20);
	Match.ModeKey = KvFuzz::ConsumeText(In, 20);
	Match.LobbyState = ConsumeWord(In, LobbyStates, 7);
	Match.MatchState = ConsumeWord(In, MatchStates, 7);
	// Any finite float, negative and huge ones included.
	Match.TimeLimit = In.ConsumeFloatingPoint<float>();
	Match.GameTime = In.ConsumeFloatingPoint<float>();
	Match.bReported = In.ConsumeBool();
	Match.ReportAgeSeconds = In.ConsumeFloatingPointInRange<double>(-10.0, 100.0);
	const int32 Teams = In.ConsumeIntegralInRange<int32>(0, 4);
	for (int32 Team = 0; Team < Teams; ++Team)
	{
		Match.TeamScores.Add(In.ConsumeIntegral<int32>());
	}
	// Up to 80, so that the 64-player limit is crossed.
	const int32 Players = In.ConsumeIntegralInRange<int32>(0, 80);
	for (int32 Player = 0; Player < Players; ++Player)
	{
		FKvHubPlayer Entry;
		Entry.Name = In.ConsumeBool() ? FString::Printf(TEXT("Player%d"), Player) : KvFuzz::ConsumeText(In, 140);
		Entry.Guid = KvFuzz::ConsumeText(In, 40);
		Entry.Team = In.ConsumeIntegralInRange<int32>(-2, 3);
		Entry.Score = In.ConsumeIntegral<int32>();
		Entry.bSpectator = In.ConsumeBool();
		Match.Players.Add(Entry);
	}
	return Match;
}

// A missing member passes unless bRequired. Cleaning is checked by running HubText again: text
// that was already cleaned must come back unchanged.
void CheckText(const FKvObject& Object, const TCHAR* Key, bool bRequired)
{
	const FKvValue* Value = Object.Find(Key);
	KV_FUZZ_CHECK(!bRequired || Value != nullptr, "a required member is missing");
	if (Value != nullptr)
	{
		KV_FUZZ_CHECK(Value->IsString(), "a text member holds no text");
		KV_FUZZ_CHECK(Value->Text.Len() <= 128, "a text longer than 128 characters");
		KV_FUZZ_CHECK(Value->Text.Equals(KvRules::HubText(Value->Text), ESearchCase::CaseSensitive),
			"a text that was not cleaned");
	}
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	FuzzedDataProvider In(Data, Size);
	// A budget of -1 or 0 is below the size of any encoded payload, so the match list must then
	// come back empty.
	const int32 MaxBytes = In.ConsumeIntegralInRange<int32>(-1, 60000);
	const bool bWithElapsed = In.ConsumeBool();
	const bool bAskCut = In.ConsumeBool();
	TArray<FKvHubMatch> Matches;
	const int32 Count = In.ConsumeIntegralInRange<int32>(0, 72);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Matches.Add(ConsumeMatch(In, Index));
	}
	TKvCaselessMap<int32> Elapsed;
	for (const FKvHubMatch& Match : Matches)
	{
		if (In.ConsumeBool())
		{
			// Keyed by the cleaned key, the form in which the payload lists it. Matches skipped
			// here have no entry of their own.
			Elapsed.Add(KvRules::HubText(Match.Key), In.ConsumeIntegral<int32>());
		}
	}

	bool bCut = false;
	const TSharedRef<FKvObject> Payload =
		KvRules::BuildHubMatches(Matches, bWithElapsed ? &Elapsed : nullptr, MaxBytes, bAskCut ? &bCut : nullptr);

	const FKvValue* List = Payload->Find(TEXT("Matches"));
	KV_FUZZ_CHECK(List != nullptr && List->Kind == FKvValue::EKind::Array, "the payload has no match list");
	KV_FUZZ_CHECK(List->Items.Num() <= 64, "more than 64 matches");
	TArray<uint8> Bytes;
	// The budget counts UTF-8 bytes, not characters, so the encoded text is converted before it is
	// measured.
	KvJson::ToUtf8(KvJson::Encode(*Payload), Bytes);
	KV_FUZZ_CHECK(Bytes.Num() <= MaxBytes || List->Items.Num() == 0, "over budget while matches remain");

	int32 Listable = 0;
	TArray<FString> Keys;
	for (const FKvHubMatch& Match : Matches)
	{
		// Keys are compared after cleaning and ignoring case, so "A" and "a" count once. A match
		// that is not listed does not claim its key for a later one.
		const FString Key = KvRules::HubText(Match.Key);
		if (!Key.IsEmpty() && KvRules::HubMatchIsListed(Match) &&
			!Keys.ContainsByPredicate(
				[&Key](const FString& Other) { return Other.Equals(Key, ESearchCase::IgnoreCase); }))
		{
			Keys.Add(Key);
			++Listable;
		}
	}
	KV_FUZZ_CHECK(List->Items.Num() <= Listable, "more matches than listable ones");

	TArray<FString> Seen;
	for (const TSharedPtr<FKvValue>& Item : List->Items)
	{
		KV_FUZZ_CHECK(Item.IsValid() && Item->Kind == FKvValue::EKind::Object && Item->Object.IsValid(),
			"a match entry is not an object");
		const FKvObject& Match = *Item->Object;
		CheckText(Match, TEXT("Key"), true);
		CheckText(Match, TEXT("Map"), true);
		CheckText(Match, TEXT("ModeLabel"), false);
		CheckText(Match, TEXT("ModeKey"), false);
		const FString Key = Match.GetText(TEXT("Key"));
		KV_FUZZ_CHECK(!Key.IsEmpty(), "a match without a key");
		KV_FUZZ_CHECK(!Seen.ContainsByPredicate(
						  [&Key](const FString& Other) { return Other.Equals(Key, ESearchCase::IgnoreCase); }),
			"a key listed twice");
		Seen.Add(Key);
		// Checked one way only: with a map given, a match may still lack the member.
		KV_FUZZ_CHECK(bWithElapsed || !Match.Has(TEXT("ElapsedSeconds")), "elapsed time without an elapsed map");
		const FKvValue* Players = Match.Find(TEXT("Players"));
		KV_FUZZ_CHECK(Players != nullptr && Players->Kind == FKvValue::EKind::Array, "a match without players");
		KV_FUZZ_CHECK(Players->Items.Num() <= 64, "more than 64 players in a match");
		for (const TSharedPtr<FKvValue>& Player : Players->Items)
		{
			KV_FUZZ_CHECK(Player.IsValid() && Player->Object.IsValid(), "a player entry is not an object");
			CheckText(*Player->Object, TEXT("Name"), true);
			CheckText(*Player->Object, TEXT("PlayerGuid"), false);
			KV_FUZZ_CHECK(!Player->Object->GetText(TEXT("Name")).IsEmpty(), "a player without a name");
		}
	}
	// With 70 listable matches at most 64 can be listed, so bCut must be true. When it is true,
	// the count is not compared further.
	if (bAskCut && !bCut)
	{
		KV_FUZZ_CHECK(List->Items.Num() == Listable, "a listable match was left out without a cut");
	}
	return 0;
}
