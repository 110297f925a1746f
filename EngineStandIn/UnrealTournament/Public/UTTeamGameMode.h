// AUTTeamGameMode: a match of two teams.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTGameMode.h"

class UNREALTOURNAMENT_API AUTTeamGameMode : public AUTGameMode
{
	DECLARE_STANDIN_CLASS(AUTTeamGameMode, AUTGameMode)

public:
	explicit AUTTeamGameMode(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Sets up the teams in the game state. */
	virtual void PreInitializeComponents() override;

	int32 NumTeams;
};
