// AUTPlayerController: a human player in the game.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTBasePlayerController.h"

// Adds only its class declaration and a constructor to AUTBasePlayerController; the object
// initializer has a default, so a controller can be built without arguments.
class UNREALTOURNAMENT_API AUTPlayerController : public AUTBasePlayerController
{
	DECLARE_STANDIN_CLASS(AUTPlayerController, AUTBasePlayerController)

public:
	explicit AUTPlayerController(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
