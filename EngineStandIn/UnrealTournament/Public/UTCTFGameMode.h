// AUTCTFGameMode: capture the flag: two teams, each with a flag on its base.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTTeamGameMode.h"

class UNREALTOURNAMENT_API AUTCTFGameMode : public AUTTeamGameMode
{
	DECLARE_STANDIN_CLASS(AUTCTFGameMode, AUTTeamGameMode)

public:
	explicit AUTCTFGameMode(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Sets up a flag base with its flag at home for every team. */
	virtual void PreInitializeComponents() override;
};
