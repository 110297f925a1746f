/*
 * Listens to the game's mutator hooks and passes chat, match state, flag scores, deaths and roster
 * changes to the relay client. A hook reports only when OwningRuntime() gives it a runtime, so a
 * mutator that the runtime does not own merely passes the call along. Each hook calls its parent
 * whatever the relay does, which keeps the rest of the mutator chain working. Chat calls the
 * parent first because it needs the verdict; the other hooks report first and call it last.
 */
#include "KestovanMutator.h"

#include "Engine/World.h"
#include "GameFramework/DamageType.h"
#include "GameFramework/PlayerState.h"
#include "KestovanHost.h"
#include "KestovanRuntime.h"
#include "KvRules.h"
#include "UnrealTournament.h"
#include "UTBasePlayerController.h"
#include "UTCarriedObject.h"
#include "UTDamageType.h"
#include "UTGameState.h"
#include "UTPlayerState.h"
#include "UTTeamInfo.h"

namespace
{
/** The runtime when this mutator is the one it attached to the current match; null otherwise. */
FKestovanRuntime* OwningRuntime(const AKestovanMutator* Mutator)
{
	FKestovanRuntime* Runtime = FKestovanRuntime::Get();
	return Runtime && Runtime->Owns(Mutator) ? Runtime : nullptr;
}
}

AKestovanMutator::AKestovanMutator(const FObjectInitializer& ObjectInitializer)
	: Super(ObjectInitializer)
{
}

bool AKestovanMutator::AllowTextMessage_Implementation(
	FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender)
{
	// The rest of the chain decides first; the line is never changed here.
	const bool bAllowed = Super::AllowTextMessage_Implementation(Msg, bIsTeamMessage, Sender);
	FKestovanRuntime* Runtime = OwningRuntime(this);
	UWorld* World = GetWorld();
	// A line that the chain has rejected is not relayed, and the chain's verdict is returned
	// unchanged on each path.
	if (!Runtime || !bAllowed || !Sender || !Sender->PlayerState || !World)
	{
		return bAllowed;
	}

	// The game's own flood protection runs after the mutators: relay only what it will let through.
	const bool bRepeatsLastMessage = Msg.Equals(Sender->LastChatMessage, ESearchCase::IgnoreCase);
	// As that protection has yet to run, the sender's fields still describe the messages before
	// this one, which is what the prediction needs.
	const bool bDelivered = KvRules::ChatIsDelivered(
		Sender->ChatOverflowTime, World->GetRealTimeSeconds(), Sender->bOverflowed, bRepeatsLastMessage);
	if (bDelivered && FKestovanHost::IsRelayablePlayer(Sender))
	{
		Runtime->GetClient().GetChat().OnPlayerChat(
			FKestovanHost::Describe(Sender), Msg, bIsTeamMessage, Sender->PlayerState->bOnlySpectator);
	}
	return bAllowed;
}

void AKestovanMutator::NotifyMatchStateChange_Implementation(FName NewState)
{
	if (FKestovanRuntime* Runtime = OwningRuntime(this))
	{
		// Reported before the parent call, so the runtime learns of the new state before the rest
		// of the chain acts on it.
		Runtime->ReportMatchState(GetWorld(), NewState);
	}
	Super::NotifyMatchStateChange_Implementation(NewState);
}

void AKestovanMutator::ScoreObject_Implementation(
	AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason)
{
	FKestovanRuntime* Runtime = OwningRuntime(this);
	if (Runtime && GameObject)
	{
		const FString Action = KvRules::FlagActionForScore(Reason.ToString());
		// An empty action means that the reason is not one to report, and then no score is stamped
		// either.
		if (!Action.IsEmpty())
		{
			// An object can score without a holder; the event then goes out with an empty name.
			const FString PlayerName = Holder ? Holder->PlayerName : FString();
			const int32 FlagTeam = GameObject->GetTeamNum();
			// Stamped first, so the flag-state poll does not report the same homecoming as a return.
			Runtime->NoteFlagScored(FlagTeam);
			Runtime->GetClient().GetMatch().OnFlagEvent(FlagTeam, Action, PlayerName);
		}
	}
	Super::ScoreObject_Implementation(GameObject, HolderPawn, Holder, Reason);
}

void AKestovanMutator::ScoreKill_Implementation(
	AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType)
{
	FKestovanRuntime* Runtime = OwningRuntime(this);
	if (Runtime && Other)
	{
		const FKvCombatant Victim = FKestovanHost::DescribeCombatant(Other);
		// A suicide or an environmental death has no valid killer.
		const bool bKilledByOther = Killer && Killer != Other;
		// A default record has bValid false, which also keeps the team-kill test below from
		// running without a killer.
		const FKvCombatant KillerRecord = bKilledByOther ? FKestovanHost::DescribeCombatant(Killer) : FKvCombatant();

		FString Weapon;
		bool bHeadshot = false;
		UClass* DamageClass = DamageType;
		// With no damage type the weapon stays empty and the headshot flag false; the death is
		// still reported.
		if (DamageClass && DamageClass->IsChildOf(UDamageType::StaticClass()))
		{
			// The weapon name needs a UT damage type, whose default object holds it. The headshot
			// test goes by the class name and so works for other damage types too.
			if (const UUTDamageType* UTDamage = Cast<UUTDamageType>(DamageClass->GetDefaultObject()))
			{
				Weapon = UTDamage->AssociatedWeaponName.ToString();
			}
			bHeadshot = KvRules::IsHeadshot(DamageClass->GetName());
		}

		UWorld* World = GetWorld();
		AUTGameState* GameState = World ? Cast<AUTGameState>(World->GetGameState()) : nullptr;
		// A valid KillerRecord implies that Killer is not null. The game is asked instead of
		// comparing team numbers, because two players without a team both have -1 and would look
		// like team mates.
		const bool bTeamKill = GameState && KillerRecord.bValid && GameState->OnSameTeam(Killer, Other);
		const AUTPlayerState* VictimState = Cast<AUTPlayerState>(Other->PlayerState);
		// Read before the parent call, so it reflects what the game had set by the time this hook
		// ran.
		const bool bVictimEliminated = VictimState && VictimState->bOutOfLives;

		Runtime->GetClient().GetMatch().OnDeath(Victim, KillerRecord, Weapon, bHeadshot, bTeamKill, bVictimEliminated);
	}
	Super::ScoreKill_Implementation(Killer, Other, DamageType);
}

void AKestovanMutator::NotifyLogout_Implementation(AController* C)
{
	if (FKestovanRuntime* Runtime = OwningRuntime(this))
	{
		// Only says that the roster may have changed and names no player, so it carries nothing
		// about C, who is on the way out.
		Runtime->GetClient().OnRosterHint();
	}
	Super::NotifyLogout_Implementation(C);
}

void AKestovanMutator::PostPlayerInit_Implementation(AController* C)
{
	if (FKestovanRuntime* Runtime = OwningRuntime(this))
	{
		// The same hint as at logout, sent here once the game has initialised a joining player.
		Runtime->GetClient().OnRosterHint();
	}
	Super::PostPlayerInit_Implementation(C);
}
