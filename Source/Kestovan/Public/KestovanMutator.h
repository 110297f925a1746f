#pragma once

#include "CoreMinimal.h"
#include "UnrealTournament.h"
#include "UTMutator.h"
#include "KestovanMutator.generated.h"

/**
 * Tells the system what the match exposes through no other route: joins and leaves, kills, flag scores, match
 * state changes and chat lines. Added to every match the runtime attaches to; only the instance the runtime
 * found acts, and every hook passes the notification on along the mutator chain unchanged.
 */
UCLASS()
class KESTOVAN_API AKestovanMutator : public AUTMutator
{
	GENERATED_BODY()

public:
	AKestovanMutator(const FObjectInitializer& ObjectInitializer);

	virtual bool AllowTextMessage_Implementation(
		FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender) override;
	virtual void NotifyMatchStateChange_Implementation(FName NewState) override;
	virtual void ScoreObject_Implementation(
		AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason) override;
	virtual void ScoreKill_Implementation(
		AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType) override;
	virtual void NotifyLogout_Implementation(AController* C) override;
	virtual void PostPlayerInit_Implementation(AController* C) override;
};
