/*
 * BuildHubMatches turns the listed matches into rows, Payload renders the rows under a roster cap,
 * and Utf8Size measures the result. While it is too large, the cap falls by one for all rosters;
 * at zero, rows go from the end until it fits or none is left. Rows point into the caller's array,
 * which must stay unchanged during the call.
 */
#pragma once

// The hub list's cutting rule written plainly, step by step, re-encoding the whole payload after every step.
// It is the yardstick of KvRules::BuildHubMatches: the tests compare the two on generated hubs, and the
// benchmark times both. Shared by both, so there is exactly one plain form.

#include "CoreMinimal.h"
#include "KvGameHost.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvValue.h"

namespace KvStepwise
{
struct FRow
{
	const FKvHubMatch* Match = nullptr;
	FString Key;
	FString State;
	// Indexes into Match->Players of the first 64 named players, in ascending order.
	TArray<int32> Players;
};

inline TSharedRef<FKvObject> Payload(const TArray<FRow>& Rows, int32 PlayerCap, const TKvCaselessMap<int32>* Elapsed)
{
	TArray<TSharedRef<FKvObject>> MatchObjects;
	for (const FRow& Row : Rows)
	{
		const FKvHubMatch& Match = *Row.Match;
		const TSharedRef<FKvObject> Object = FKvObject::Make();
		Object->Text(TEXT("Key"), Row.Key);
		Object->TextAlways(TEXT("Map"), KvRules::HubText(Match.Map));
		Object->Text(TEXT("ModeLabel"), KvRules::HubText(Match.ModeLabel));
		Object->Text(TEXT("ModeKey"), KvRules::HubText(Match.ModeKey));
		Object->Text(TEXT("State"), Row.State);
		if (Elapsed && Elapsed->Contains(Row.Key))
		{
			Object->Number(TEXT("ElapsedSeconds"), Elapsed->FindChecked(Row.Key));
		}
		if (Match.TeamScores.Num() > 0)
		{
			Object->Integers(TEXT("TeamScores"), Match.TeamScores);
		}

		// Works on a copy, so each cap is applied to the whole roster and not to an earlier cut.
		TArray<int32> Kept = Row.Players;
		if (Kept.Num() > PlayerCap)
		{
			// Being stable, the sort puts the later of two equal scores last, where it is cut
			// first. Scores 5, 1, 9, 1 with a cap of 3 give indexes 2, 0, 1, which the final sort
			// returns to 0, 1, 2.
			Kept.StableSort([&Match](int32 A, int32 B) { return Match.Players[A].Score > Match.Players[B].Score; });
			Kept.SetNum(PlayerCap);
			Kept.Sort();
		}
		TArray<TSharedRef<FKvObject>> PlayerObjects;
		for (const int32 Index : Kept)
		{
			const FKvHubPlayer& Player = Match.Players[Index];
			const TSharedRef<FKvObject> PlayerObject = FKvObject::Make();
			PlayerObject->Text(TEXT("Name"), KvRules::HubText(Player.Name));
			PlayerObject->Text(TEXT("PlayerGuid"), KvRules::HubText(Player.Guid));
			if (Match.TeamScores.Num() > 0 && !Player.bSpectator && Player.Team >= 0)
			{
				PlayerObject->Number(TEXT("Team"), Player.Team);
			}
			PlayerObject->Number(TEXT("Score"), Player.Score);
			PlayerObject->Flag(TEXT("IsSpectator"), Player.bSpectator);
			PlayerObjects.Add(PlayerObject);
		}
		Object->Objects(TEXT("Players"), PlayerObjects);
		MatchObjects.Add(Object);
	}
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Objects(TEXT("Matches"), MatchObjects);
	return Data;
}

inline int32 Utf8Size(const FKvObject& Data)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(KvJson::Encode(Data), Bytes);
	return Bytes.Num();
}

inline TSharedRef<FKvObject> BuildHubMatches(
	const TArray<FKvHubMatch>& Matches, const TKvCaselessMap<int32>* Elapsed, int32 MaxBytes, bool* OutCut)
{
	TArray<FRow> Rows;
	// FString keys compare without case here, so "A" is a duplicate of "a".
	TSet<FString> Seen;
	int32 Largest = 0;
	bool bCut = false;
	for (const FKvHubMatch& Match : Matches)
	{
		const FString Key = KvRules::HubText(Match.Key);
		if (Key.IsEmpty() || Seen.Contains(Key) || !KvRules::HubMatchIsListed(Match))
		{
			continue;
		}
		// Tested after the filter above, so a blank, duplicate or unlisted match beyond the 64th
		// is no cut.
		if (Rows.Num() >= 64)
		{
			bCut = true;
			break;
		}
		Seen.Add(Key);
		FRow Row;
		Row.Match = &Match;
		Row.Key = Key;
		Row.State = KvRules::HubMatchState(Match.LobbyState, Match.MatchState);
		for (int32 Index = 0; Index < Match.Players.Num(); ++Index)
		{
			if (KvRules::HubText(Match.Players[Index].Name).IsEmpty())
			{
				continue;
			}
			if (Row.Players.Num() == 64)
			{
				bCut = true;
				break;
			}
			Row.Players.Add(Index);
		}
		Largest = FMath::Max(Largest, Row.Players.Num());
		Rows.Add(Row);
	}

	int32 PlayerCap = Largest;
	TSharedRef<FKvObject> Data = Payload(Rows, PlayerCap, Elapsed);
	while (Utf8Size(*Data) > MaxBytes)
	{
		if (PlayerCap >= 1)
		{
			--PlayerCap;
		}
		else if (Rows.Num() > 0)
		{
			Rows.RemoveAt(Rows.Num() - 1);
		}
		else
		{
			// Even the empty list is too large; it is returned over budget.
			break;
		}
		bCut = true;
		Data = Payload(Rows, PlayerCap, Elapsed);
	}
	if (OutCut)
	{
		*OutCut = bCut;
	}
	return Data;
}
}
