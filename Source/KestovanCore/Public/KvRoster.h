#pragma once

#include "CoreMinimal.h"
#include "KvGameHost.h"

class FKvEventBus;
class FKvObject;
class IKvLog;

/**
 * The plug-in's own list of the human players on the server. Each Sync compares it with what the game reports
 * and publishes the differences as player events; PublishSync sends the whole list. Departures can be held back
 * while the server travels, so players who come back on the next map are not announced again.
 */
class KESTOVANCORE_API FKvRoster
{
public:
	/** Called once per newly tracked player, after its event is published. May be unbound. */
	TFunction<void(const FKvPlayer&)> OnConnected;
	/** Called with a copy of each removed entry, after its event is published. May be unbound. */
	TFunction<void(const FKvPlayer&)> OnDisconnected;
	/** Called when a tracked player's address-derived GUID is replaced by a new one. May be unbound. */
	TFunction<void(const FString& OldGuid, const FString& NewGuid)> OnRekeyed;

	FKvRoster(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog);

	/** One comparison pass; events and callbacks happen before it returns. Not re-entrant. */
	void Sync(double Now);
	/** No departures before Until; a hold is only ever extended. */
	void HoldDepartures(double Until);
	/**
	 * Publishes the whole tracked list, or its first players when its JSON text would be longer than MaxBytes; a
	 * cut is said once.
	 */
	void PublishSync(int32 MaxBytes);
	/** Copies the first tracked player whose GUID equals Guid ignoring case; Out untouched when there is none. */
	bool Find(const FString& Guid, FKvPlayer& Out) const;
	/** In the order the players were first tracked. */
	const TArray<FKvPlayer>& GetTracked() const { return Tracked; }
	double GetDeparturesHeldUntil() const { return DeparturesHeldUntil; }

	/** PlayerName, PlayerIp, PlayerGuid of the player, each left out when empty. */
	TSharedRef<FKvObject> Identity(const FKvPlayer& P) const;
	/** Admin, spectator and team events are only published for players whose address is known. */
	bool HasRequiredIdentity(const FKvPlayer& P) const;

private:
	void Depart(const TArray<FKvPlayer>& HostPlayers);
	/** The tracked entry an address-derived newcomer replaces: same IP and exact name, old GUID gone. */
	int32 FindRekeyCandidate(const FKvPlayer& Candidate, const TArray<FKvPlayer>& HostPlayers) const;
	void Update(FKvPlayer& T, const FKvPlayer& C, bool bTeamGame);

	IKvGameHost& Host;
	FKvEventBus& Bus;
	IKvLog& Log;
	TArray<FKvPlayer> Tracked;
	double DeparturesHeldUntil = 0.0;
	bool bWarnedCut = false;
};
