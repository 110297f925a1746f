#pragma once

#include "KvGameHost.h"

/**
 * A game the test scripts: it answers from its public fields and records every request made of it.
 * Players are looked up by GUID ignoring case, as the real host does.
 */
class FScriptedHost : public IKvGameHost
{
public:
	struct FPrivateLine
	{
		FString Guid;
		FString Line;
	};
	struct FRemoval
	{
		FString Guid;
		FString Reason;
	};

	// What the game reports.
	TArray<FKvPlayer> Players;
	FKvMatchInfo MatchInfo;
	FKvCatalog Catalog;
	bool bIsHub = false;
	TArray<FKvHubMatch> HubMatches;
	int64 Minutes = 1000000;
	/** When false, Kick and Ban report that the game refused even a known player. */
	bool bAcceptRemovals = true;

	// What the core asked for.
	TArray<FString> Broadcasts;
	TArray<FPrivateLine> PrivateLines;
	TArray<FRemoval> Kicks;
	TArray<FRemoval> Bans;
	TArray<FString> Unbans;
	TArray<FString> Travels;
	int32 RestartMapCount = 0;
	int32 RestartProcessCount = 0;
	int32 GetPlayersCount = 0;
	int32 GetHubMatchesCount = 0;
	int32 GetCatalogCount = 0;

	/** Adds a player with an address, on no team. */
	FKvPlayer& AddPlayer(const FString& Guid, const FString& Name, const FString& Ip = TEXT("10.0.0.1"));
	/** The reported player with this GUID (ignoring case), or null. */
	FKvPlayer* FindPlayer(const FString& Guid);
	/** Lines privately shown to the player with this GUID. */
	TArray<FString> LinesTo(const FString& Guid) const;

	virtual void GetPlayers(TArray<FKvPlayer>& Out) override;
	virtual FKvMatchInfo GetMatchInfo() override { return MatchInfo; }
	virtual void GetCatalog(FKvCatalog& Out) override;
	virtual bool GetHubMatches(TArray<FKvHubMatch>& Out) override;
	virtual void BroadcastChat(const FString& Line) override;
	virtual bool SendChatTo(const FString& PlayerGuid, const FString& Line) override;
	virtual bool Kick(const FString& PlayerGuid, const FString& Reason) override;
	virtual bool Ban(const FString& PlayerGuid, const FString& Reason) override;
	virtual void Unban(const FString& PlayerGuid) override { Unbans.Add(PlayerGuid); }
	virtual void Travel(const FString& Url) override { Travels.Add(Url); }
	virtual void RestartMap() override { ++RestartMapCount; }
	virtual void RestartProcess() override { ++RestartProcessCount; }
	virtual int64 WallClockMinutes() override { return Minutes; }
};
