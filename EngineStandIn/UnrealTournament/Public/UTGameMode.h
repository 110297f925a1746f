// AUTGameMode: a match, with its mutator chain; it tells the mutators about joins, leaves, kills, scored
// objects, match state changes and chat.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTBaseGameMode.h"
#include "GameFramework/DamageType.h"
#include "Templates/SubclassOf.h"

class AUTCarriedObject;
class AUTCharacter;
class AUTMutator;
class AUTPlayerState;

class UNREALTOURNAMENT_API AUTGameMode : public AUTBaseGameMode
{
	DECLARE_STANDIN_CLASS(AUTGameMode, AUTBaseGameMode)

public:
	explicit AUTGameMode(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Spawns a mutator of the class and links it at the end of the chain; a disallowed class is refused. */
	virtual void AddMutatorClass(TSubclassOf<AUTMutator> MutClass);
	/** Refuses a class the chain already has (and, in the stand-in only, a listed one). */
	virtual bool AllowMutator(TSubclassOf<AUTMutator> MutClass);

	/** Also reads the hub the instance reports to (?Hub=, ?HubKey=). */
	virtual void InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage) override;
	virtual void PostLogin(APlayerController* NewPlayer) override;
	virtual void Logout(AController* Exiting) override;
	virtual void SetMatchState(FName NewState) override;
	virtual bool AllowTextMessage(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender) override;
	virtual void ScoreKill(AController* Killer, AController* Other, TSubclassOf<UDamageType> DamageType);
	virtual void ScoreObject(
		AUTCarriedObject* GameObject, AUTCharacter* HolderPawn, AUTPlayerState* Holder, FName Reason);
	/** A bot or player has been set up (also called for bots, which never log in). */
	void GenericPlayerInitialization(AController* C);

	/** The first mutator of the chain. */
	AUTMutator* BaseMutator;
	bool bTeamGame;
	/** The prefix of the maps this mode plays ("CTF" for CTF-Face). */
	FString MapPrefix;
	/** Not offered to players. */
	bool bHideInUI;
	/** Set on a hub's instance: where its hub is. */
	FString HubAddress;
	FString HubKey;
	/** Stand-in only: mutator classes this match does not take, as a game mode overriding AllowMutator would. */
	TArray<UClass*> DisallowedMutatorClasses;
};
