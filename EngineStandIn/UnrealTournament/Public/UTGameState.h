// AUTGameState: the match as everybody sees it: teams, scores, the winner.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/GameState.h"

class AUTTeamInfo;

class UNREALTOURNAMENT_API AUTGameState : public AGameState
{
	DECLARE_STANDIN_CLASS(AUTGameState, AGameState)

public:
	explicit AUTGameState(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Whether both are on one team (controllers or player states). */
	virtual bool OnSameTeam(const AActor* Actor1, const AActor* Actor2);

	/** The teams in team order; entries may be null. */
	TArray<AUTTeamInfo*> Teams;
	/** Set when the match ends with a winning team. */
	AUTTeamInfo* WinningTeam;
};
