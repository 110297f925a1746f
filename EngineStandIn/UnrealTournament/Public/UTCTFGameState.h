// AUTCTFGameState: a capture-the-flag match's state, with its flag bases.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTGameState.h"

class AUTCTFFlagBase;

class UNREALTOURNAMENT_API AUTCTFGameState : public AUTGameState
{
	DECLARE_STANDIN_CLASS(AUTCTFGameState, AUTGameState)

public:
	explicit AUTCTFGameState(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** One per team, in team order; entries may be null. */
	TArray<AUTCTFFlagBase*> FlagBases;
};
