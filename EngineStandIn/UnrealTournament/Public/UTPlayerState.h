// AUTPlayerState: a player's state in the game.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/PlayerState.h"
#include "GameFramework/OnlineReplStructs.h"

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

/** A player in a hub match's instance, as the instance reports it to its hub. */
struct FRemotePlayerInfo
{
	FUniqueNetIdRepl PlayerID;
	bool bIsSpectator = false;
	FString PlayerName;
	int32 PlayerScore = 0;
	/** 255 when on no team. */
	uint8 TeamNum = 255;
};
