// AGameModeBase: the rules of the game, on the server only.
#pragma once

#include "GameFramework/Info.h"

class AController;
class AGameSession;
class AGameStateBase;
class APlayerController;
class APlayerState;

class ENGINE_API AGameModeBase : public AInfo
{
	DECLARE_STANDIN_CLASS(AGameModeBase, AInfo)

public:
	explicit AGameModeBase(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Spawns the game session and the game state of the configured classes. */
	virtual void PreInitializeComponents() override;
	/** The map starts: the game mode reads the options of its URL ("?Key=Value?Other"). */
	virtual void InitGame(const FString& /*MapName*/, const FString& /*Options*/, FString& /*ErrorMessage*/) {}
	/** A player has joined. */
	virtual void PostLogin(APlayerController* /*NewPlayer*/) {}
	/** A controller is leaving. */
	virtual void Logout(AController* /*Exiting*/) {}

	AGameSession* GameSession;
	AGameStateBase* GameState;
	UClass* GameSessionClass;
	UClass* GameStateClass;
	UClass* PlayerStateClass;
	UClass* PlayerControllerClass;
};
