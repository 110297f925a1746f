// AUTLobbyGameState: a hub lobby's state, with its list of matches.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTGameState.h"

class AUTLobbyMatchInfo;

class UNREALTOURNAMENT_API AUTLobbyGameState : public AUTGameState
{
	DECLARE_STANDIN_CLASS(AUTLobbyGameState, AUTGameState)

public:
	explicit AUTLobbyGameState(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** The hub's matches; entries may be null. */
	TArray<AUTLobbyMatchInfo*> AvailableMatches;
};
