// AUTLobbyGameMode: a hub's lobby, which runs matches in instance processes and runs none itself.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTBaseGameMode.h"

class UNREALTOURNAMENT_API AUTLobbyGameMode : public AUTBaseGameMode
{
	DECLARE_STANDIN_CLASS(AUTLobbyGameMode, AUTBaseGameMode)

public:
	explicit AUTLobbyGameMode(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
