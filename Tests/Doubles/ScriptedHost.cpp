/*
 * Answers from the test's scripted fields and appends what is asked of it to public lists. Private
 * lines, kicks and bans first look the GUID up in Players, and a request that returns false leaves
 * no record. An accepted kick or ban does not take the player out of Players.
 */
#include "ScriptedHost.h"

FKvPlayer& FScriptedHost::AddPlayer(const FString& Guid, const FString& Name, const FString& Ip)
{
	FKvPlayer Player;
	Player.Guid = Guid;
	Player.Name = Name;
	Player.Ip = Ip;
	// The reference points into the array, so it holds only until Players next grows or shrinks.
	return Players[Players.Add(Player)];
}

FKvPlayer* FScriptedHost::FindPlayer(const FString& Guid)
{
	// FString's == ignores case, so "GUID-ANN" finds "guid-ann".
	return Players.FindByPredicate([&Guid](const FKvPlayer& Player) { return Player.Guid == Guid; });
}

TArray<FString> FScriptedHost::LinesTo(const FString& Guid) const
{
	TArray<FString> Out;
	for (const FPrivateLine& Line : PrivateLines)
	{
		if (Line.Guid == Guid)
		{
			Out.Add(Line.Line);
		}
	}
	return Out;
}

void FScriptedHost::GetPlayers(TArray<FKvPlayer>& Out)
{
	++GetPlayersCount;
	Out = Players;
}

void FScriptedHost::GetCatalog(FKvCatalog& Out)
{
	++GetCatalogCount;
	Out = Catalog;
}

bool FScriptedHost::GetHubMatches(TArray<FKvHubMatch>& Out)
{
	++GetHubMatchesCount;
	// Emptied before the hub check so that a false answer never leaves stale matches with the
	// caller.
	Out.Empty();
	if (!bIsHub)
	{
		return false;
	}
	Out = HubMatches;
	return true;
}

void FScriptedHost::BroadcastChat(const FString& Line)
{
	if (!Line.IsEmpty())
	{
		Broadcasts.Add(Line);
	}
}

bool FScriptedHost::SendChatTo(const FString& PlayerGuid, const FString& Line)
{
	if (FindPlayer(PlayerGuid) == nullptr)
	{
		return false;
	}
	PrivateLines.Add({PlayerGuid, Line});
	return true;
}

bool FScriptedHost::Kick(const FString& PlayerGuid, const FString& Reason)
{
	if (FindPlayer(PlayerGuid) == nullptr || !bAcceptRemovals)
	{
		return false;
	}
	Kicks.Add({PlayerGuid, Reason});
	return true;
}

bool FScriptedHost::Ban(const FString& PlayerGuid, const FString& Reason)
{
	if (FindPlayer(PlayerGuid) == nullptr || !bAcceptRemovals)
	{
		return false;
	}
	Bans.Add({PlayerGuid, Reason});
	return true;
}
