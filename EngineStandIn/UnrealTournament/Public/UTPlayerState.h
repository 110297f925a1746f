// AUTPlayerState: a player's state in the game.
#pragma once

#include "UnrealTournament.h"
#include "GameFramework/PlayerState.h"

class AUTTeamInfo;

class UNREALTOURNAMENT_API AUTPlayerState : public APlayerState
{
	DECLARE_STANDIN_CLASS(AUTPlayerState, APlayerState)

public:
	explicit AUTPlayerState(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** The team's number, 255 when on none. */
	uint8 GetTeamNum() const;

	AUTTeamInfo* Team;
	/** Logged in as a server administrator. */
	bool bIsRconAdmin;
	/** Out of the match (no lives left). */
	bool bOutOfLives;
};
