#pragma once

#include "CoreMinimal.h"

/** One connected human player. */
struct KESTOVANCORE_API FKvPlayer
{
	/** Online identity, or an address-derived key; empty when neither is known. */
	FString Guid;
	FString Name;
	/** Network address without the port; a player without it is not yet reported. */
	FString Ip;
	int32 Team = -1;
	bool bSpectator = false;
	bool bAdmin = false;
};

/** The current map and match. */
struct KESTOVANCORE_API FKvMatchInfo
{
	FString MapName;
	FString ModeLabel;
	FString ServerAddress;
	int32 MaxPlayers = 0;
	bool bTeamGame = false;
};

/** A configured game mode. */
struct KESTOVANCORE_API FKvCatalogMode
{
	FString Key;
	FString Label;
	TArray<FString> Prefixes;
};

/** What this server can play. */
struct KESTOVANCORE_API FKvCatalog
{
	TArray<FString> Maps;
	TArray<FKvCatalogMode> Modes;
};

/** A player in a hub match instance. */
struct KESTOVANCORE_API FKvHubPlayer
{
	FString Name;
	FString Guid;
	int32 Team = -1;
	int32 Score = 0;
	bool bSpectator = false;
};

/** One match running in an instance of a hub server. */
struct KESTOVANCORE_API FKvHubMatch
{
	FString Key;
	FString Map;
	FString ModeLabel;
	/** Empty means absent. */
	FString ModeKey;
	FString LobbyState;
	FString MatchState;
	float TimeLimit = 0.f;
	float GameTime = 0.f;
	bool bReported = false;
	double ReportAgeSeconds = 0.0;
	TArray<int32> TeamScores;
	TArray<FKvHubPlayer> Players;
};

/** A killer or victim in a death event. */
struct KESTOVANCORE_API FKvCombatant
{
	FString Name;
	/** Set only for a connected human player. */
	FString Guid;
	/** The controller had player information; otherwise every other field is empty or default. */
	bool bValid = false;
	/** On the way out of the game; such a victim's death is not reported. */
	bool bLeaving = false;
	int32 Team = -1;
};

/** One entry of the relay-notice memory. */
struct KESTOVANCORE_API FKvSeenPlayer
{
	FString Id;
	/** Wall-clock minutes when the notice was last shown. */
	int64 SeenAt = 0;
};

namespace KvMatchPhase
{
enum Type : int32
{
	Waiting = 0,
	InProgress = 1,
	Ended = 2,
};
}

/** The game, as the core sees it. Called on the game thread only; never blocks for long. */
class KESTOVANCORE_API IKvGameHost
{
public:
	virtual ~IKvGameHost() {}
	/** Clears Out, then appends one record per connected human player. */
	virtual void GetPlayers(TArray<FKvPlayer>& Out) = 0;
	/** An empty record when no world is attached. */
	virtual FKvMatchInfo GetMatchInfo() = 0;
	virtual void GetCatalog(FKvCatalog& Out) = 0;
	/** True exactly when the current world is a hub; Out then holds one record per running match, else nothing. Out
	 * comes with the records of the last call, which the host may write over to keep their texts' memory. */
	virtual bool GetHubMatches(TArray<FKvHubMatch>& Out) = 0;
	virtual void BroadcastChat(const FString& Line) = 0;
	virtual bool SendChatTo(const FString& PlayerGuid, const FString& Line) = 0;
	virtual bool Kick(const FString& PlayerGuid, const FString& Reason) = 0;
	virtual bool Ban(const FString& PlayerGuid, const FString& Reason) = 0;
	virtual void Unban(const FString& PlayerGuid) = 0;
	virtual void Travel(const FString& Url) = 0;
	virtual void RestartMap() = 0;
	virtual void RestartProcess() = 0;
	/** Whole wall-clock minutes since a fixed epoch; -1 when not positive. */
	virtual int64 WallClockMinutes() = 0;
};

/** Persistence of the relay-notice state. */
class KESTOVANCORE_API IKvNoticeStore
{
public:
	virtual ~IKvNoticeStore() {}
	/** Sets 1440 minutes and no entries, then fills both from the stored state when there is one. */
	virtual void Load(int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen) = 0;
	/** Stores both, replacing what was stored. */
	virtual void Save(int32 RepeatMinutes, const TArray<FKvSeenPlayer>& Seen) = 0;
};
