// AUTMutator: a link in the match's chain of mutators. Each hook passes the notification on to the next link;
// a mutator overrides the _Implementation of a hook and calls Super to keep the chain going.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Info.h"
#include "GameFramework/DamageType.h"
#include "Templates/SubclassOf.h"

class AController;
class AUTBasePlayerController;
class AUTCarriedObject;
class AUTCharacter;
class AUTPlayerState;

class UNREALTOURNAMENT_API AUTMutator : public AInfo
{
	DECLARE_STANDIN_CLASS(AUTMutator, AInfo)

public:
	explicit AUTMutator(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	// What the game calls; each runs the hook's implementation.
	bool AllowTextMessage(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender)
	{
		return AllowTextMessage_Implementation(Msg, bIsTeamMessage, Sender);
	}
	void NotifyMatchStateChange(FName NewState) { NotifyMatchStateChange_Implementation(NewState); }
	void ScoreObject(AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason)
	{
		ScoreObject_Implementation(GameObject, HolderPawn, Holder, Reason);
	}
	void ScoreKill(AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType)
	{
		ScoreKill_Implementation(Killer, Other, DamageType);
	}
	void NotifyLogout(AController* C) { NotifyLogout_Implementation(C); }
	void PostPlayerInit(AController* C) { PostPlayerInit_Implementation(C); }

	/** Whether the line may be said; the rest of the chain decides when this link has no objection. */
	virtual bool AllowTextMessage_Implementation(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender);
	virtual void NotifyMatchStateChange_Implementation(FName NewState);
	virtual void ScoreObject_Implementation(
		AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason);
	virtual void ScoreKill_Implementation(AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType);
	virtual void NotifyLogout_Implementation(AController* C);
	virtual void PostPlayerInit_Implementation(AController* C);

	AUTMutator* NextMutator;
};
