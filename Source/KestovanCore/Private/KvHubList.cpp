#include "KvRules.h"

#include "KvJson.h"
#include "KvText.h"
#include "KvValue.h"

// The payload of a hub's match list.

namespace
{
const int32 MaxHubMatches = 64;
const int32 MaxHubPlayers = 64;
const int32 MaxHubChars = 128;

/**
 * One match taken for the payload. Besides what it shows, it keeps what measuring learnt, so that every piece
 * of the payload is built and encoded at most once however far the list has to be cut.
 */
struct FHubRow
{
	const FKvHubMatch* Match = nullptr;
	FString Key;
	FString State;
	/** Indices into the match's Players of the players taken, ascending. */
	TArray<int32> Players;
	/**
	 * Positions in Players, best score first, equal scores in list order: the order a lower cap keeps them.
	 * Empty until a cap needs it.
	 */
	TArray<int32> Ranked;
	/** Per position in Players: already among Ranked. Empty until players are picked one by one. */
	TArray<bool> Taken;
	/** The match object with an empty Players array, and the UTF-8 size of its JSON text. */
	TSharedPtr<FKvObject> Object;
	int64 ObjectBytes = 0;
	/** Per position in Players: the player object once built, and the UTF-8 size of its JSON text. */
	TArray<TSharedPtr<FKvObject>> PlayerObjects;
	TArray<int32> PlayerBytes;
};

/** Whether HubText(In) is empty, without building it: nothing is left once control characters and white space go. */
bool HubTextIsBlank(const FString& In)
{
	for (const TCHAR Char : In)
	{
		const uint32 Code = static_cast<uint32>(Char);
		if (Code >= 32 && Code != 127 && !KvText::IsSpace(Char))
		{
			return false;
		}
	}
	return true;
}

int32 EncodedBytes(const FKvObject& Object)
{
	// Only the size counts: the bytes themselves are never made.
	return KvJson::Utf8Length(KvJson::Encode(Object));
}

TSharedRef<FKvObject> HubPlayerObject(const FKvHubPlayer& Player, bool bTeams)
{
	const TSharedRef<FKvObject> Object = FKvObject::Make();
	Object->Text(TEXT("Name"), KvRules::HubText(Player.Name)).Text(TEXT("PlayerGuid"), KvRules::HubText(Player.Guid));
	if (bTeams && !Player.bSpectator && Player.Team >= 0)
	{
		Object->Number(TEXT("Team"), Player.Team);
	}
	Object->Number(TEXT("Score"), Player.Score).Flag(TEXT("IsSpectator"), Player.bSpectator);
	return Object;
}

/** The match object of a row, Players still empty; Players is its last member. */
TSharedRef<FKvObject> HubMatchObject(const FHubRow& Row, const TKvCaselessMap<int32>* Elapsed)
{
	const FKvHubMatch& Match = *Row.Match;
	const TSharedRef<FKvObject> Object = FKvObject::Make();
	Object->Text(TEXT("Key"), Row.Key)
		.TextAlways(TEXT("Map"), KvRules::HubText(Match.Map))
		.Text(TEXT("ModeLabel"), KvRules::HubText(Match.ModeLabel))
		.Text(TEXT("ModeKey"), KvRules::HubText(Match.ModeKey))
		.Text(TEXT("State"), Row.State);
	const int32* Seconds = Elapsed ? Elapsed->Find(Row.Key) : nullptr;
	if (Seconds)
	{
		Object->Number(TEXT("ElapsedSeconds"), *Seconds);
	}
	if (Match.TeamScores.Num() > 0)
	{
		Object->Integers(TEXT("TeamScores"), Match.TeamScores);
	}
	Object->Objects(TEXT("Players"), TArray<TSharedRef<FKvObject>>());
	return Object;
}

/**
 * Ranks the row's players far enough that the first Count ranks are known: best score first, equal scores in list
 * order (a stable sort by score). Caps are mostly small, so the best ones are picked out one at a time; past a few
 * ranks the rest is sorted at once.
 */
void RankHubPlayers(FHubRow& Row, int32 Count)
{
	const int32 Total = Row.Players.Num();
	if (Row.Ranked.Num() >= FMath::Min(Count, Total))
	{
		return;
	}
	const TArray<FKvHubPlayer>& Players = Row.Match->Players;
	const TArray<int32>& Indices = Row.Players;
	const int32 PickLimit = 8;
	if (Count <= PickLimit)
	{
		if (Row.Taken.Num() != Total)
		{
			Row.Taken.SetNumZeroed(Total);
		}
		while (Row.Ranked.Num() < Count)
		{
			int32 Best = INDEX_NONE;
			for (int32 Position = 0; Position < Total; ++Position)
			{
				if (!Row.Taken[Position] &&
					(Best == INDEX_NONE || Players[Indices[Position]].Score > Players[Indices[Best]].Score))
				{
					Best = Position;
				}
			}
			Row.Taken[Best] = true;
			Row.Ranked.Add(Best);
		}
		return;
	}
	// The ranks already picked are the best, in order; the others follow, sorted.
	TArray<int32> Rest;
	Rest.Reserve(Total - Row.Ranked.Num());
	for (int32 Position = 0; Position < Total; ++Position)
	{
		if (Row.Ranked.Num() == 0 || !Row.Taken[Position])
		{
			Rest.Add(Position);
		}
	}
	Rest.StableSort(
		[&Players, &Indices](int32 A, int32 B) { return Players[Indices[A]].Score > Players[Indices[B]].Score; });
	Row.Ranked.Append(Rest);
}

/** The object of the row's player at Position (in Players), built the first time it is asked for. */
const TSharedPtr<FKvObject>& HubRowPlayer(FHubRow& Row, int32 Position)
{
	TSharedPtr<FKvObject>& Object = Row.PlayerObjects[Position];
	if (!Object.IsValid())
	{
		Object = HubPlayerObject(Row.Match->Players[Row.Players[Position]], Row.Match->TeamScores.Num() > 0);
	}
	return Object;
}

/** The encoded size of the row's player at Rank, measured the first time it is asked for. */
int32 RankedPlayerBytes(FHubRow& Row, int32 Rank)
{
	RankHubPlayers(Row, Rank + 1);
	const int32 Position = Row.Ranked[Rank];
	// No JSON object is shorter than {}, so 0 means not measured yet.
	if (Row.PlayerBytes[Position] == 0)
	{
		Row.PlayerBytes[Position] = EncodedBytes(*HubRowPlayer(Row, Position));
	}
	return Row.PlayerBytes[Position];
}

/**
 * The payload of the rows with at most PlayerCap players per match: over the cap, the best scorers stay, shown in
 * list order. Completes each row's match object in place, so it is called once, on rows measured for it.
 */
TSharedRef<FKvObject> HubPayload(TArray<FHubRow>& Rows, int32 PlayerCap, const TKvCaselessMap<int32>* Elapsed)
{
	TArray<TSharedRef<FKvObject>> MatchObjects;
	MatchObjects.Reserve(Rows.Num());
	for (FHubRow& Row : Rows)
	{
		TArray<int32> Kept;
		if (Row.Players.Num() > PlayerCap)
		{
			// One by one: cut to no players, the ranking is empty, and the engine's Append refuses its null data.
			RankHubPlayers(Row, PlayerCap);
			Kept.Reserve(PlayerCap);
			for (int32 Rank = 0; Rank < PlayerCap; ++Rank)
			{
				Kept.Add(Row.Ranked[Rank]);
			}
			Kept.Sort();
		}
		else
		{
			for (int32 Position = 0; Position < Row.Players.Num(); ++Position)
			{
				Kept.Add(Position);
			}
		}
		TArray<TSharedRef<FKvObject>> PlayerObjects;
		PlayerObjects.Reserve(Kept.Num());
		for (const int32 Position : Kept)
		{
			PlayerObjects.Add(HubRowPlayer(Row, Position).ToSharedRef());
		}
		if (!Row.Object.IsValid())
		{
			Row.Object = HubMatchObject(Row, Elapsed);
		}
		Row.Object->Objects(TEXT("Players"), PlayerObjects);
		MatchObjects.Add(Row.Object.ToSharedRef());
	}
	const TSharedRef<FKvObject> Payload = FKvObject::Make();
	Payload->Objects(TEXT("Matches"), MatchObjects);
	return Payload;
}
}

FString KvRules::HubText(const FString& In)
{
	FString Out = KvText::Trim(KvJson::Sanitize(In));
	if (Out.Len() > MaxHubChars)
	{
		// A cut just after a space would leave a form that a second cleaning changes, and the status keys its
		// memories by the cleaned key that the payload cleans again.
		Out = KvText::Trim(KvText::LeftWhole(Out, MaxHubChars));
	}
	return Out;
}

TSharedRef<FKvObject> KvRules::BuildHubMatches(
	const TArray<FKvHubMatch>& Matches, const TKvCaselessMap<int32>* Elapsed, int32 MaxBytes, bool* OutCut)
{
	TArray<FHubRow> Rows;
	FKvCaselessSet Seen;
	int32 Largest = 0;
	bool bCut = false;
	for (const FKvHubMatch& Match : Matches)
	{
		FString Key = HubText(Match.Key);
		if (Key.IsEmpty() || Seen.Contains(Key) || !HubMatchIsListed(Match))
		{
			continue;
		}
		if (Rows.Num() >= MaxHubMatches)
		{
			bCut = true;
			break;
		}
		Seen.Add(Key);
		FHubRow& Row = Rows[Rows.AddDefaulted()];
		Row.Match = &Match;
		Row.Key = MoveTemp(Key);
		Row.State = HubMatchState(Match.LobbyState, Match.MatchState);
		for (int32 Index = 0; Index < Match.Players.Num(); ++Index)
		{
			if (HubTextIsBlank(Match.Players[Index].Name))
			{
				continue;
			}
			if (Row.Players.Num() >= MaxHubPlayers)
			{
				bCut = true;
				break;
			}
			Row.Players.Add(Index);
		}
		Largest = FMath::Max(Largest, Row.Players.Num());
	}

	// The payload's text is the empty list's text plus each match's text and a comma between two; a match's
	// text is its text without players plus each player's and a comma between two. So every size below is
	// exact, and no candidate payload is ever built or encoded as a whole.
	const TSharedRef<FKvObject> EmptyList = FKvObject::Make();
	EmptyList->Objects(TEXT("Matches"), TArray<TSharedRef<FKvObject>>());
	int64 Bytes = EncodedBytes(*EmptyList);
	for (int32 RowIndex = 0; RowIndex < Rows.Num(); ++RowIndex)
	{
		FHubRow& Row = Rows[RowIndex];
		Row.Object = HubMatchObject(Row, Elapsed);
		Row.ObjectBytes = EncodedBytes(*Row.Object);
		Bytes += Row.ObjectBytes + (RowIndex > 0 ? 1 : 0);
		Row.PlayerObjects.SetNum(Row.Players.Num());
		Row.PlayerBytes.SetNumZeroed(Row.Players.Num());
	}

	// Lowering the shared cap one step at a time until the text fits stops at the highest cap that fits, since
	// the text only grows with the cap. So the cap is found from below, one rank of players at a time, and the
	// search stops at the first player that does not fit: only the players kept, and one more, are measured.
	int32 PlayerCap = 0;
	if (Bytes <= MaxBytes)
	{
		for (; PlayerCap < Largest; ++PlayerCap)
		{
			int64 WithNextRank = Bytes;
			for (FHubRow& Row : Rows)
			{
				if (Row.Players.Num() > PlayerCap)
				{
					WithNextRank += RankedPlayerBytes(Row, PlayerCap) + (PlayerCap > 0 ? 1 : 0);
					if (WithNextRank > MaxBytes)
					{
						break;
					}
				}
			}
			if (WithNextRank > MaxBytes)
			{
				break;
			}
			Bytes = WithNextRank;
		}
	}
	else
	{
		// Not even the matches without players fit: whole matches go from the end until the rest does.
		while (Bytes > MaxBytes && Rows.Num() > 0)
		{
			Bytes -= Rows.Last().ObjectBytes + (Rows.Num() > 1 ? 1 : 0);
			Rows.RemoveAt(Rows.Num() - 1);
			bCut = true;
		}
	}
	if (PlayerCap < Largest)
	{
		bCut = true;
	}

	const TSharedRef<FKvObject> Data = HubPayload(Rows, PlayerCap, Elapsed);
	if (OutCut)
	{
		*OutCut = bCut;
	}
	return Data;
}
