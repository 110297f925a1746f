// AUTDemoRecSpectator: the spectator through which the server records a demo.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTPlayerController.h"

class UNREALTOURNAMENT_API AUTDemoRecSpectator : public AUTPlayerController
{
	DECLARE_STANDIN_CLASS(AUTDemoRecSpectator, AUTPlayerController)

public:
	explicit AUTDemoRecSpectator(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
