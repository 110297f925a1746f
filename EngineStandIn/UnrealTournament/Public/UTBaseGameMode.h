// AUTBaseGameMode: the game's base of every game mode, matches and hub lobbies alike.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/GameMode.h"
#include "Internationalization/Text.h"

class AUTBasePlayerController;

class UNREALTOURNAMENT_API AUTBaseGameMode : public AGameMode
{
	DECLARE_STANDIN_CLASS(AUTBaseGameMode, AGameMode)

public:
	explicit AUTBaseGameMode(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** True when this process runs a match of a hub, as one of its instances. */
	bool IsGameInstanceServer() const { return LobbyInstanceID > 0; }
	/** Whether a chat line may be said; a lobby allows everything. */
	virtual bool AllowTextMessage(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender);

	FText DisplayName;
	/** The instance's identifier given by its hub; 0 when not an instance. */
	int32 LobbyInstanceID;
};
