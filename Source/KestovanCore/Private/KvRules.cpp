#include "KvRules.h"

#include "KvJson.h"
#include "KvValue.h"

// The pure rules of KvRules and KvText, grouped by the feature that owns them.

// --- Player identity

FString KvRules::GuidFor(const FString& AccountId, const FString& AddressWithPort)
{
	if (!AccountId.IsEmpty())
	{
		return AccountId;
	}
	if (!AddressWithPort.IsEmpty())
	{
		return FString(TEXT("addr-")) + AddressWithPort.Replace(TEXT(":"), TEXT("-"), ESearchCase::CaseSensitive);
	}
	return FString();
}

FString KvRules::StableIdentity(const FString& Guid, const FString& Ip)
{
	if (Guid.StartsWith(TEXT("addr-"), ESearchCase::CaseSensitive) && !Ip.IsEmpty())
	{
		return FString(TEXT("addr-")) + Ip;
	}
	return Guid;
}

namespace
{
uint32 Fnv1a(const TArray<uint8>& Bytes, uint32 Seed, bool bBackward)
{
	uint32 Hash = Seed;
	const int32 Count = Bytes.Num();
	for (int32 Step = 0; Step < Count; ++Step)
	{
		Hash ^= Bytes[bBackward ? Count - 1 - Step : Step];
		Hash *= 0x01000193u;
	}
	return Hash;
}

void AppendHex8(FString& Out, uint32 Value)
{
	const TCHAR* const Digits = TEXT("0123456789abcdef");
	for (int32 Shift = 28; Shift >= 0; Shift -= 4)
	{
		Out.AppendChar(Digits[(Value >> Shift) & 0xFu]);
	}
}
}

FString KvText::PseudonymousKey(const FString& In)
{
	// Two passes in opposite directions with different seeds make 64 bits from a 32-bit hash.
	TArray<uint8> Bytes;
	KvJson::ToUtf8(In, Bytes);
	FString Key;
	Key.Reserve(16);
	AppendHex8(Key, Fnv1a(Bytes, 0x811C9DC5u, false));
	AppendHex8(Key, Fnv1a(Bytes, 0x5BD1E995u, true));
	return Key;
}

// --- Chat

bool KvRules::ChatIsDelivered(float OverflowTime, float RealTime, bool bOverflowed, bool bRepeatsLastMessage)
{
	// The game keeps these in float; predicting in double would disagree with it at large real times.
	const float TimePerMessage = 1.0f;
	const float MaxOverflow = 4.0f;
	if (bOverflowed && OverflowTime > RealTime)
	{
		return false;
	}
	const float Start = RealTime <= OverflowTime ? OverflowTime : RealTime;
	const float Cost = bRepeatsLastMessage ? 2.0f * TimePerMessage : TimePerMessage;
	const float Until = Start + Cost;
	return Until - RealTime <= MaxOverflow;
}

// --- Match events

bool KvRules::PhaseFor(const FString& MatchStateName, KvMatchPhase::Type& Out)
{
	if (MatchStateName.Equals(TEXT("InProgress"), ESearchCase::IgnoreCase) ||
		MatchStateName.Equals(TEXT("MatchEnteringOvertime"), ESearchCase::IgnoreCase) ||
		MatchStateName.Equals(TEXT("MatchIsInOvertime"), ESearchCase::IgnoreCase))
	{
		Out = KvMatchPhase::InProgress;
		return true;
	}
	if (MatchStateName.Equals(TEXT("WaitingPostMatch"), ESearchCase::IgnoreCase))
	{
		Out = KvMatchPhase::Ended;
		return true;
	}
	return false;
}

bool KvRules::IsHeadshot(const FString& DamageTypeName)
{
	return DamageTypeName.Contains(TEXT("Headshot"), ESearchCase::IgnoreCase);
}

FString KvRules::FlagActionForScore(const FString& Reason)
{
	if (Reason.Equals(TEXT("FlagCapture"), ESearchCase::IgnoreCase))
	{
		return TEXT("captured");
	}
	if (Reason.Equals(TEXT("SentHome"), ESearchCase::IgnoreCase))
	{
		return TEXT("returned");
	}
	return FString();
}

FString KvRules::FlagActionForState(const FString& Previous, const FString& Now, double SecondsSinceScored)
{
	if (Previous.IsEmpty() || Previous.Equals(Now, ESearchCase::IgnoreCase))
	{
		return FString();
	}
	if (Now.Equals(TEXT("Held"), ESearchCase::IgnoreCase))
	{
		return TEXT("taken");
	}
	if (Now.Equals(TEXT("Home"), ESearchCase::IgnoreCase) && Previous.Equals(TEXT("Dropped"), ESearchCase::IgnoreCase))
	{
		// A flag sent home by a score: the score event has already reported it.
		const bool bJustScored = SecondsSinceScored >= 0.0 && SecondsSinceScored <= 2.0;
		return bJustScored ? FString() : FString(TEXT("returned"));
	}
	return FString();
}

FString KvText::TeamKey(int32 TeamIndex)
{
	const TCHAR* const Keys[] = {TEXT("red"), TEXT("blue"), TEXT("green"), TEXT("gold")};
	return TeamIndex >= 0 && TeamIndex < 4 ? FString(Keys[TeamIndex]) : FString();
}

FString KvText::TeamLabel(int32 TeamIndex)
{
	const TCHAR* const Labels[] = {TEXT("Red Team"), TEXT("Blue Team"), TEXT("Green Team"), TEXT("Gold Team")};
	return TeamIndex >= 0 && TeamIndex < 4 ? FString(Labels[TeamIndex]) : FString();
}

// --- Text cuts

namespace
{
bool IsHighSurrogate(uint32 Code)
{
	return Code >= 0xD800 && Code <= 0xDBFF;
}

bool IsLowSurrogate(uint32 Code)
{
	return Code >= 0xDC00 && Code <= 0xDFFF;
}

/** Unicode's default-ignorable code points: characters that render as nothing. */
bool IsInvisible(uint32 Code)
{
	return Code == 0x00AD || Code == 0x034F || Code == 0x061C || (Code >= 0x115F && Code <= 0x1160) ||
		(Code >= 0x17B4 && Code <= 0x17B5) || (Code >= 0x180B && Code <= 0x180F) ||
		(Code >= 0x200B && Code <= 0x200F) || (Code >= 0x202A && Code <= 0x202E) ||
		(Code >= 0x2060 && Code <= 0x206F) || Code == 0x3164 || (Code >= 0xFE00 && Code <= 0xFE0F) || Code == 0xFEFF ||
		Code == 0xFFA0 || (Code >= 0xFFF0 && Code <= 0xFFF8) || (Code >= 0x1BCA0 && Code <= 0x1BCA3) ||
		(Code >= 0x1D173 && Code <= 0x1D17A) || (Code >= 0xE0000 && Code <= 0xE0FFF);
}
}

FString KvText::LeftWhole(const FString& In, int32 MaxChars)
{
	if (In.Len() <= MaxChars)
	{
		return In;
	}
	int32 Keep = FMath::Max(MaxChars, 0);
	if (Keep > 0 && IsHighSurrogate((uint32)In[Keep - 1]) && IsLowSurrogate((uint32)In[Keep]))
	{
		--Keep;
	}
	return In.Left(Keep);
}

FString KvText::WithoutInvisible(const FString& In)
{
	FString Out;
	Out.Reserve(In.Len());
	const int32 Len = In.Len();
	for (int32 Index = 0; Index < Len; ++Index)
	{
		const uint32 Code = (uint32)In[Index];
		// A character above U+FFFF may come as a surrogate pair or, with wide elements, as one element.
		const bool bPair = IsHighSurrogate(Code) && Index + 1 < Len && IsLowSurrogate((uint32)In[Index + 1]);
		const uint32 Whole = bPair ? 0x10000 + ((Code - 0xD800) << 10) + ((uint32)In[Index + 1] - 0xDC00) : Code;
		if (!IsInvisible(Whole))
		{
			Out.AppendChar(In[Index]);
			if (bPair)
			{
				Out.AppendChar(In[Index + 1]);
			}
		}
		Index += bPair ? 1 : 0;
	}
	return Out;
}

// --- Remote administration

FString KvText::StripPort(const FString& Address)
{
	// One colon is host:port; more than one is an IPv6 form, which is left alone.
	int32 Colons = 0;
	int32 First = INDEX_NONE;
	for (int32 Index = 0; Index < Address.Len(); ++Index)
	{
		if (Address[Index] == TEXT(':'))
		{
			First = Colons == 0 ? Index : First;
			++Colons;
		}
	}
	return Colons == 1 ? Address.Left(First) : Address;
}

FString KvRules::TravelMapName(const FString& Url)
{
	FString Name = Url;
	int32 Index = INDEX_NONE;
	if (Name.FindChar(TEXT('?'), Index))
	{
		Name = Name.Left(Index);
	}
	if (Name.FindLastChar(TEXT('/'), Index))
	{
		Name = Name.RightChop(Index + 1);
	}
	if (Name.FindChar(TEXT('.'), Index))
	{
		Name = Name.Left(Index);
	}
	return Name;
}

// --- Relay notice

FString KvRules::EncodeSeen(const FKvSeenPlayer& Entry)
{
	return FString::Printf(TEXT("%s=%lld"), *Entry.Id, (long long)Entry.SeenAt);
}

bool KvRules::DecodeSeen(const FString& Row, FKvSeenPlayer& Out)
{
	FString Id;
	FString Minutes;
	if (!Row.Split(TEXT("="), &Id, &Minutes, ESearchCase::CaseSensitive) || Id.IsEmpty() || Minutes.IsEmpty() ||
		!Minutes.IsNumeric())
	{
		return false;
	}
	// The engine's numeric test also passes a lone sign or dot; a minute needs at least one digit.
	bool bHasDigit = false;
	for (const TCHAR Char : Minutes)
	{
		bHasDigit = bHasDigit || FChar::IsDigit(Char);
	}
	if (!bHasDigit)
	{
		return false;
	}
	Out.Id = Id;
	Out.SeenAt = FCString::Atoi64(*Minutes);
	return true;
}

// --- Hub match status

namespace
{
bool HubWordIsAnyOf(const FString& Text, std::initializer_list<const TCHAR*> Words)
{
	for (const TCHAR* Word : Words)
	{
		if (Text.Equals(Word, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

/** Longer than any match runs: a report beyond it is garbage, not a time. */
const float HubMaxPlausibleSeconds = 604800.f;

bool HubPlausibleSeconds(float Seconds)
{
	return FMath::IsFinite(Seconds) && Seconds >= 0.f && Seconds <= HubMaxPlausibleSeconds;
}
}

FString KvRules::HubMatchState(const FString& LobbyState, const FString& MatchState)
{
	if (!LobbyState.Equals(TEXT("InProgress"), ESearchCase::IgnoreCase))
	{
		return TEXT("waiting");
	}
	if (HubWordIsAnyOf(MatchState, {TEXT("InProgress"), TEXT("MatchIntermission"), TEXT("MatchExitingIntermission")}))
	{
		return TEXT("in-progress");
	}
	if (HubWordIsAnyOf(MatchState, {TEXT("MatchEnteringOvertime"), TEXT("MatchIsInOvertime")}))
	{
		return TEXT("overtime");
	}
	if (HubWordIsAnyOf(MatchState, {TEXT("WaitingPostMatch"), TEXT("MatchRankedAbandon"), TEXT("Aborted")}))
	{
		return TEXT("ended");
	}
	if (HubWordIsAnyOf(MatchState, {TEXT("MapVoteHappening"), TEXT("WaitingTravel"), TEXT("LeavingMap")}))
	{
		return TEXT("switching");
	}
	return TEXT("waiting");
}

bool KvRules::HubReportedElapsed(const FString& MatchState, float TimeLimit, float GameTime, int32& OutSeconds)
{
	if (!HubPlausibleSeconds(TimeLimit) || !HubPlausibleSeconds(GameTime))
	{
		return false;
	}
	const bool bInProgress = MatchState.Equals(TEXT("InProgress"), ESearchCase::IgnoreCase);
	const bool bOvertime = HubWordIsAnyOf(MatchState, {TEXT("MatchEnteringOvertime"), TEXT("MatchIsInOvertime")});
	if (TimeLimit > 0.f)
	{
		// The lobby reports the time that remains; in overtime there is nothing left to subtract from.
		if (GameTime > TimeLimit || !bInProgress)
		{
			return false;
		}
		OutSeconds = FMath::FloorToInt(TimeLimit - GameTime);
		return true;
	}
	if (!bInProgress && !bOvertime)
	{
		return false;
	}
	OutSeconds = FMath::FloorToInt(GameTime);
	return true;
}

bool KvRules::HubMatchIsRunning(const FString& LobbyState)
{
	return HubWordIsAnyOf(LobbyState, {TEXT("Launching"), TEXT("InProgress")});
}

bool KvRules::HubMatchIsListed(const FKvHubMatch& Match)
{
	return HubMatchIsRunning(Match.LobbyState) && (!Match.bReported || Match.ReportAgeSeconds <= HubStaleSeconds);
}

bool KvRules::IsHubInstance(bool bHasInstanceId, const FString& HubAddress, const FString& HubKey)
{
	return bHasInstanceId || (!HubAddress.TrimStartAndEnd().IsEmpty() && !HubKey.TrimStartAndEnd().IsEmpty());
}

// --- Hub match list payload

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
		if (Code >= 32 && Code != 127 && !FChar::IsWhitespace(Char))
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
TSharedRef<FKvObject> HubMatchObject(const FHubRow& Row, const TMap<FString, int32>* Elapsed)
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
TSharedRef<FKvObject> HubPayload(TArray<FHubRow>& Rows, int32 PlayerCap, const TMap<FString, int32>* Elapsed)
{
	TArray<TSharedRef<FKvObject>> MatchObjects;
	MatchObjects.Reserve(Rows.Num());
	for (FHubRow& Row : Rows)
	{
		TArray<int32> Kept;
		if (Row.Players.Num() > PlayerCap)
		{
			RankHubPlayers(Row, PlayerCap);
			Kept.Append(Row.Ranked.GetData(), PlayerCap);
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
	FString Out = KvJson::Sanitize(In);
	Out.TrimStartAndEndInline();
	if (Out.Len() > MaxHubChars)
	{
		// A cut just after a space would leave a form that a second cleaning changes, and the status keys its
		// memories by the cleaned key that the payload cleans again.
		Out = KvText::LeftWhole(Out, MaxHubChars);
		Out.TrimEndInline();
	}
	return Out;
}

TSharedRef<FKvObject> KvRules::BuildHubMatches(
	const TArray<FKvHubMatch>& Matches, const TMap<FString, int32>* Elapsed, int32 MaxBytes, bool* OutCut)
{
	TArray<FHubRow> Rows;
	TSet<FString> Seen;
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

// --- Server catalogue

namespace
{
FString CatalogClean(const FString& In)
{
	FString Out = KvJson::Sanitize(In);
	Out.TrimStartAndEndInline();
	return Out;
}
}

TSharedPtr<FKvObject> KvRules::BuildCatalog(const FKvCatalog& Catalog, bool* OutCut)
{
	const int32 MaxMaps = 2048;
	const int32 MaxMapChars = 128;
	const int32 MaxModes = 64;
	const int32 MaxChars = 256;
	const int32 MaxPrefixes = 16;

	bool bCut = false;
	TArray<FString> Maps;
	TSet<FString> SeenMaps;
	for (const FString& Raw : Catalog.Maps)
	{
		FString Name = CatalogClean(Raw);
		if (Name.IsEmpty())
		{
			continue;
		}
		FString Lower = Name.ToLower();
		if (SeenMaps.Contains(Lower))
		{
			continue;
		}
		if (Name.Len() > MaxMapChars || Maps.Num() >= MaxMaps)
		{
			bCut = true;
			continue;
		}
		SeenMaps.Add(MoveTemp(Lower));
		Maps.Add(MoveTemp(Name));
	}
	if (OutCut)
	{
		*OutCut = bCut;
	}
	if (Maps.Num() == 0)
	{
		return nullptr;
	}

	TArray<TSharedRef<FKvObject>> Modes;
	TArray<FString> SeenKeys;
	for (const FKvCatalogMode& Mode : Catalog.Modes)
	{
		FString Key = CatalogClean(Mode.Key);
		// Mode keys are case-sensitive names of the game's classes, unlike map names.
		const bool bSeen = SeenKeys.ContainsByPredicate(
			[&Key](const FString& Seen) { return Seen.Equals(Key, ESearchCase::CaseSensitive); });
		if (Key.IsEmpty() || bSeen)
		{
			continue;
		}
		if (Key.Len() > MaxChars || Modes.Num() >= MaxModes)
		{
			bCut = true;
			continue;
		}
		SeenKeys.Add(Key);
		const TSharedRef<FKvObject> Object = FKvObject::Make();
		Object->Text(TEXT("Key"), Key).Text(TEXT("Label"), KvText::LeftWhole(KvJson::Sanitize(Mode.Label), MaxChars));
		TArray<FString> Prefixes;
		for (const FString& Raw : Mode.Prefixes)
		{
			FString Prefix = CatalogClean(Raw);
			if (Prefix.Len() >= 1 && Prefix.Len() <= MaxChars && Prefixes.Num() < MaxPrefixes)
			{
				Prefixes.Add(MoveTemp(Prefix));
			}
		}
		if (Prefixes.Num() > 0)
		{
			Object->Strings(TEXT("Prefixes"), Prefixes);
		}
		Modes.Add(Object);
	}
	if (OutCut)
	{
		*OutCut = bCut;
	}

	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Strings(TEXT("Maps"), Maps);
	if (Modes.Num() > 0)
	{
		Data->Objects(TEXT("Modes"), Modes);
	}
	return Data;
}

FString KvRules::ServerAddress(const FString& EngineUrl, const FString& LocalAddress)
{
	if (!EngineUrl.StartsWith(TEXT(":"), ESearchCase::CaseSensitive))
	{
		return EngineUrl;
	}
	// The engine knows only the port.
	return LocalAddress.IsEmpty() ? FString() : LocalAddress + EngineUrl;
}
