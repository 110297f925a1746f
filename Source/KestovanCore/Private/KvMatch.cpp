/*
 * Turns the game's match callbacks into events on the bus, remembering the phase, the last scores
 * and a few flags so that repeats are dropped. Until OnMapStarted has run, phase, travel, score,
 * flag and resync calls publish nothing, while deaths go through regardless. Full snapshots go out
 * on map start, resync and cancelled travel; in between, the events carry only what changed. A
 * death without a valid killer can be parked in Held, and then Tick has to run for it to be
 * published or dropped.
 */
#include "KvMatch.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvText.h"
#include "KvTopics.h"
#include "KvValue.h"

namespace
{
/** At most this many teams are reported; more scores are remembered only. */
constexpr int32 MaxReportedTeams = 4;
}

FKvMatch::FKvMatch(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog)
	: Host(InHost)
	, Bus(InBus)
	, Log(InLog)
	, Phase(KvMatchPhase::Waiting)
	, bHasMap(false)
	, bFirstBlood(false)
	, bTravelReported(false)
	, bScoresDue(false)
{
	// Nothing is logged: match events are reported on the bus only.
	(void)Log;
}

const TCHAR* FKvMatch::PhaseText(KvMatchPhase::Type InPhase)
{
	switch (InPhase)
	{
		case KvMatchPhase::InProgress:
			return TEXT("in_progress");
		case KvMatchPhase::Ended:
			return TEXT("ended");
		default:
			return TEXT("waiting");
	}
}

// Differs from PhaseText only in the fallback, "pending_start" against "waiting". Both texts go
// out side by side, so a new phase needs a case in each.
const TCHAR* FKvMatch::StatusText(KvMatchPhase::Type InPhase)
{
	switch (InPhase)
	{
		case KvMatchPhase::InProgress:
			return TEXT("in_progress");
		case KvMatchPhase::Ended:
			return TEXT("ended");
		default:
			return TEXT("pending_start");
	}
}

void FKvMatch::OnMapStarted()
{
	// Held deaths are left alone: they belong to players, not to the map, and resolve at the next tick.
	bHasMap = true;
	// The reset comes before the snapshot, which reads Phase and LastScores: done later, the new
	// map would be announced with the old map's phase and scores.
	Phase = KvMatchPhase::Waiting;
	bFirstBlood = false;
	bTravelReported = false;
	LastScores.Empty();
	PublishSnapshot(false);
}

void FKvMatch::PublishSnapshot(bool bResync)
{
	const FKvMatchInfo Info = Host.GetMatchInfo();
	TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("ServerIp"), Info.ServerAddress)
		.Text(TEXT("ModeLabel"), KvJson::Sanitize(Info.ModeLabel))
		.Text(TEXT("MapName"), KvJson::Sanitize(Info.MapName));
	// Zero or a negative limit leaves the field out of the snapshot altogether.
	if (Info.MaxPlayers > 0)
	{
		Data->Number(TEXT("MaxPlayers"), Info.MaxPlayers);
	}
	Data->Text(TEXT("Status"), StatusText(Phase)).Text(TEXT("Phase"), PhaseText(Phase));
	if (bResync)
	{
		Data->Flag(TEXT("Resync"), true);
	}
	Bus.Publish(KvTopics::MatchStateDelta, Data);
	// PublishScores clears this again, so it stays set only when there are no remembered scores to
	// resend; the next OnTeamScores then sends with force.
	bScoresDue = true;
	if (LastScores.Num() > 0)
	{
		PublishScores(LastScores, true);
	}
}

void FKvMatch::PublishResync()
{
	if (bHasMap)
	{
		PublishSnapshot(true);
	}
}

void FKvMatch::OnPhase(KvMatchPhase::Type NewPhase, int32 WinnerTeam)
{
	if (!bHasMap || NewPhase == Phase)
	{
		return;
	}
	Phase = NewPhase;
	TSharedRef<FKvObject> Data = FKvObject::Make();
	// A winner is named only when a team game ends; other phase changes carry just the status and
	// phase.
	if (NewPhase == KvMatchPhase::Ended && Host.GetMatchInfo().bTeamGame)
	{
		Data->Text(TEXT("WinnerTeam"), KvText::TeamKey(WinnerTeam));
	}
	Data->Text(TEXT("Status"), StatusText(NewPhase)).Text(TEXT("Phase"), PhaseText(NewPhase));
	Bus.Publish(KvTopics::MatchStateDelta, Data);
}

void FKvMatch::OnTravel(const FString& NextMap, const FString& NextModeLabel)
{
	if (!bHasMap || bTravelReported)
	{
		return;
	}
	// One report per travel: repeats are ignored until a new map starts or the travel is
	// cancelled. Phase itself is not touched, so a cancel during play publishes "in_progress"
	// again.
	bTravelReported = true;
	TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("MapName"), KvJson::Sanitize(NextMap))
		.Text(TEXT("ModeLabel"), KvJson::Sanitize(NextModeLabel))
		.Text(TEXT("Status"), TEXT("switching"))
		.Text(TEXT("Phase"), PhaseText(KvMatchPhase::Waiting));
	Bus.Publish(KvTopics::MatchStateDelta, Data);
}

void FKvMatch::OnTravelCancelled()
{
	if (!bHasMap || !bTravelReported)
	{
		return;
	}
	bTravelReported = false;
	PublishSnapshot(false);
}

void FKvMatch::OnTeamScores(const TArray<int32>& Scores)
{
	if (!bHasMap || !Host.GetMatchInfo().bTeamGame)
	{
		return;
	}
	PublishScores(Scores, bScoresDue);
}

void FKvMatch::PublishScores(const TArray<int32>& Scores, bool bForce)
{
	for (int32 Team = 0; Team < MaxReportedTeams && Team < Scores.Num(); ++Team)
	{
		// A team beyond the end of LastScores counts as changed. With {3, 5} remembered and {3, 6,
		// 0} passed in, team 0 is skipped and teams 1 and 2 are published; with bForce all three
		// are.
		if (!bForce && Team < LastScores.Num() && LastScores[Team] == Scores[Team])
		{
			continue;
		}
		const FString Key = KvText::TeamKey(Team);
		TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Text(TEXT("Team"), Key)
			.Number(TEXT("Score"), Scores[Team])
			.Text(TEXT("Label"), KvText::TeamLabel(Team))
			.Text(TEXT("ColorKey"), Key);
		Bus.Publish(KvTopics::MatchTeamScore, Data);
	}
	// The snapshot passes LastScores itself.
	if (&Scores != &LastScores)
	{
		LastScores = Scores;
	}
	bScoresDue = false;
}

void FKvMatch::OnFlagEvent(int32 FlagTeam, const FString& Action, const FString& PlayerName)
{
	const FString Key = KvText::TeamKey(FlagTeam);
	if (!bHasMap || Key.IsEmpty() || Action.IsEmpty())
	{
		return;
	}
	TSharedRef<FKvObject> Data = FKvObject::Make();
	// The label is the key with its first letter raised, so a key "red" would give "Red Flag".
	Data->Text(TEXT("Action"), Action)
		.Text(TEXT("FlagTeam"), Key)
		.Text(TEXT("FlagLabel"), Key.Left(1).ToUpper() + Key.Mid(1) + TEXT(" Flag"))
		.Text(TEXT("PlayerName"), KvJson::Sanitize(PlayerName));
	Bus.Publish(KvTopics::MatchFlagEvent, Data);
}

void FKvMatch::OnDeath(const FKvCombatant& Victim, const FKvCombatant& Killer, const FString& Weapon, bool bHeadshot,
	bool bTeamKill, bool bVictimEliminated)
{
	const FString VictimName = KvJson::Sanitize(Victim.Name);
	// The sanitized name is tested, so a name that sanitizing leaves empty also drops the death.
	if (!Victim.bValid || Victim.bLeaving || VictimName.IsEmpty())
	{
		return;
	}
	const FString KillerName = Killer.bValid ? KvJson::Sanitize(Killer.Name) : FString();
	const FString CleanWeapon = KvJson::Sanitize(Weapon);
	TSharedPtr<FKvObject> Eliminated;
	if (bVictimEliminated)
	{
		Eliminated = FKvObject::Make();
		Eliminated->Text(TEXT("PlayerName"), VictimName);
	}

	// Subscribers get the death first, then first blood, then the elimination. A valid killer
	// whose name is empty still yields the death event but does not use up first blood.
	if (Killer.bValid)
	{
		TSharedRef<FKvObject> Died = FKvObject::Make();
		Died->Text(TEXT("KillerName"), KillerName)
			.Text(TEXT("PlayerName"), VictimName)
			.Text(TEXT("Weapon"), CleanWeapon);
		if (bHeadshot)
		{
			Died->Flag(TEXT("Headshot"), true);
		}
		Bus.Publish(KvTopics::PlayerDied, Died);
		// A team kill is no first blood, and leaves the first enemy kill still to come.
		if (!bFirstBlood && !bTeamKill && !KillerName.IsEmpty())
		{
			bFirstBlood = true;
			TSharedRef<FKvObject> FirstBlood = FKvObject::Make();
			FirstBlood->Text(TEXT("PlayerName"), KillerName);
			Bus.Publish(KvTopics::MatchFirstBlood, FirstBlood);
		}
		if (Eliminated.IsValid())
		{
			Bus.Publish(KvTopics::PlayerEliminated, Eliminated);
		}
		return;
	}

	TSharedRef<FKvObject> Suicided = FKvObject::Make();
	Suicided->Text(TEXT("KilledName"), VictimName)
		.Text(TEXT("KilledGuid"), Victim.Guid)
		.Text(TEXT("Weapon"), CleanWeapon);
	// Without a GUID the victim could not be found again in Tick, so such a death is published at
	// once.
	if (!Victim.Guid.IsEmpty())
	{
		// The game kills a player who switches team or goes spectating; a tick later we can tell.
		FHeldDeath Death;
		Death.Guid = Victim.Guid;
		// The team at the moment of death, which Tick compares with the player's team by then.
		Death.Team = Victim.Team;
		Death.Suicided = Suicided;
		Death.Eliminated = Eliminated;
		Held.Add(Death);
		return;
	}
	Bus.Publish(KvTopics::PlayerSuicided, Suicided);
	if (Eliminated.IsValid())
	{
		Bus.Publish(KvTopics::PlayerEliminated, Eliminated);
	}
}

void FKvMatch::Tick()
{
	if (Held.Num() == 0)
	{
		return;
	}
	TArray<FKvPlayer> Players;
	Host.GetPlayers(Players);
	// Deaths held while these are published wait for the next tick.
	TArray<FHeldDeath> Taken = MoveTemp(Held);
	Held.Empty();
	for (const FHeldDeath& Death : Taken)
	{
		const FKvPlayer* Player = Players.FindByPredicate([&Death](const FKvPlayer& Candidate)
			{ return Candidate.Guid.Equals(Death.Guid, ESearchCase::CaseSensitive); });
		// A player who changed team or now spectates did not really die, so both the suicide and
		// its elimination are dropped: held with team 0 and found on team 1, nothing goes out. A
		// player no longer in the list gives no such sign, and the death is published.
		if (Player != nullptr && (Player->Team != Death.Team || Player->bSpectator))
		{
			continue;
		}
		Bus.Publish(KvTopics::PlayerSuicided, Death.Suicided);
		if (Death.Eliminated.IsValid())
		{
			Bus.Publish(KvTopics::PlayerEliminated, Death.Eliminated);
		}
	}
}
