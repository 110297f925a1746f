#include "KvRules.h"

#include "KvText.h"

// The small pure rules, grouped by the feature that owns them. The two payload builders have sources of their
// own: KvHubList.cpp and KvCatalog.cpp.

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

// --- Remote administration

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

FString KvRules::OperatorTravelOptionKey(const FString& Option)
{
	// Read by the game when a map loads (the engine, the game modes and their sessions), and not match rules.
	static const TCHAR* const OperatorKeys[] = {
		// The server's identity and its link to a hub: the name it advertises, the instance and hub it reports
		// as, the hub's address, key and port.
		TEXT("ServerName"), TEXT("InstanceID"), TEXT("HubGUID"), TEXT("Hub"), TEXT("HubKey"), TEXT("HostPort"),
		// Listening: whether a game that is not a dedicated server listens for players; the matchmaking session,
		// which opens a beacon port of its own for reservations.
		TEXT("Listen"), TEXT("MatchmakingSession"),
		// Who may join, spectate or administer.
		TEXT("ServerPassword"), TEXT("SpectatePassword"), TEXT("RconPassword")};
	FString Key = Option;
	int32 EqualsAt = INDEX_NONE;
	if (Key.FindChar(TEXT('='), EqualsAt))
	{
		Key = Key.Left(EqualsAt);
	}
	// The engine takes a leading "-" as "remove this option".
	const FString Bare = Key.StartsWith(TEXT("-"), ESearchCase::CaseSensitive) ? Key.RightChop(1) : Key;
	for (const TCHAR* Reserved : OperatorKeys)
	{
		if (Bare.Equals(Reserved, ESearchCase::IgnoreCase))
		{
			return Key;
		}
	}
	return FString();
}

FString KvRules::WithOperatorTravelOptions(const FString& Url, const TArray<FString>& CurrentOptions)
{
	FString Out = Url;
	for (const FString& Option : CurrentOptions)
	{
		// A removal ("-Key") is never among a loaded map's options; an empty key names nothing.
		const FString Key = OperatorTravelOptionKey(Option);
		if (!Key.IsEmpty() && !Key.StartsWith(TEXT("-"), ESearchCase::CaseSensitive))
		{
			Out += TEXT("?") + Option;
		}
	}
	return Out;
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
	return bHasInstanceId || (!KvText::Trim(HubAddress).IsEmpty() && !KvText::Trim(HubKey).IsEmpty());
}

// --- Lists cut to a frame

int32 KvRules::LeadingThatFit(const TArray<int32>& ItemBytes, int32 OtherBytes, int32 MaxBytes)
{
	int64 Total = OtherBytes;
	for (int32 Count = 0; Count < ItemBytes.Num(); ++Count)
	{
		Total += ItemBytes[Count] + (Count > 0 ? 1 : 0);
		if (Total > MaxBytes)
		{
			return Count;
		}
	}
	return ItemBytes.Num();
}
