#pragma once

#include "CoreMinimal.h"
#include "KvGameHost.h"

class FKvEventBus;
class FKvObject;
class IKvLog;

/**
 * Turns what happens in a match into events: the match state (map, mode, phase), team scores, flag events,
 * kills, suicides, eliminations and first blood. Fed by the game binding's hooks and polls and by the client's
 * map lifecycle. Events with an unusable subject are dropped silently.
 */
class KESTOVANCORE_API FKvMatch
{
public:
	/** A suicide waiting one tick: it is dropped when the victim meanwhile changed team or became a spectator. */
	struct FHeldDeath
	{
		FString Guid;
		/** The victim's team at death. */
		int32 Team = -1;
		TSharedPtr<FKvObject> Suicided;
		/** Null when the victim was not eliminated. */
		TSharedPtr<FKvObject> Eliminated;
	};

	FKvMatch(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog);

	/** "waiting", "in_progress" or "ended"; any unknown phase reads as waiting. */
	static const TCHAR* PhaseText(KvMatchPhase::Type InPhase);
	/** "pending_start", "in_progress" or "ended"; any unknown phase reads as pending. */
	static const TCHAR* StatusText(KvMatchPhase::Type InPhase);

	/** A new map is running: resets the per-map state and publishes a snapshot. */
	void OnMapStarted();
	/** WinnerTeam is the winning team index or -1. */
	void OnPhase(KvMatchPhase::Type NewPhase, int32 WinnerTeam);
	/** Publishes "switching" once per travel. */
	void OnTravel(const FString& NextMap, const FString& NextModeLabel);
	void OnTravelCancelled();
	/** A snapshot marked as a resync, when a map is known. */
	void PublishResync();
	/** Current team scores, index = team index; ignored outside team games. */
	void OnTeamScores(const TArray<int32>& Scores);
	/** Action is one of the texts of the flag rules. */
	void OnFlagEvent(int32 FlagTeam, const FString& Action, const FString& PlayerName);
	/** Killer is invalid when nobody else caused the death; Weapon is the damage type's display name. */
	void OnDeath(const FKvCombatant& Victim, const FKvCombatant& Killer, const FString& Weapon, bool bHeadshot,
		bool bTeamKill, bool bVictimEliminated);
	/** Publishes the suicides held since the last tick, unless their victim changed sides meanwhile. */
	void Tick();

	KvMatchPhase::Type GetPhase() const { return Phase; }
	/** Whether a map has started since construction. */
	bool HasMap() const { return bHasMap; }

	void PublishSnapshot(bool bResync);
	/** Publishes every team when forced, else only changed ones; at most four teams; remembers all scores. */
	void PublishScores(const TArray<int32>& Scores, bool bForce);

private:
	TArray<FHeldDeath> Held;
	IKvGameHost& Host;
	FKvEventBus& Bus;
	IKvLog& Log;
	KvMatchPhase::Type Phase;
	bool bHasMap;
	bool bFirstBlood;
	/** A "switching" state has been published for the current travel. */
	bool bTravelReported;
	/** The next score report is published in full. */
	bool bScoresDue;
	/** Scores last published, one per team. */
	TArray<int32> LastScores;
};
