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

	/**
	 * Reads what the server's operator gives on the map URL: the passwords, the server's name and the hub
	 * instance's identifier. An option that is not there leaves the configured password and clears the name.
	 */
	virtual void InitGame(const FString& MapName, const FString& Options, FString& ErrorMessage) override;

	/** True when this process runs a match of a hub, as one of its instances. */
	bool IsGameInstanceServer() const { return LobbyInstanceID > 0; }
	/** Whether a chat line may be said; a lobby allows everything. */
	virtual bool AllowTextMessage(FString& Msg, bool bIsTeamMessage, AUTBasePlayerController* Sender);

	FText DisplayName;
	/** The instance's identifier given by its hub; 0 when not an instance. */
	int32 LobbyInstanceID;
	/** Who may join as a player, and as a spectator (the game also reads them from its configuration). */
	FString ServerPassword;
	FString SpectatePassword;
	uint32 bRequirePassword : 1;
	/** The name the server advertises when the map URL gives one (?ServerName=). */
	FString ServerNameOverride;
};
