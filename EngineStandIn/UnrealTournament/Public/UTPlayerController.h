// AUTPlayerController: a human player in the game.
#pragma once

#include "UTBasePlayerController.h"

class UNREALTOURNAMENT_API AUTPlayerController : public AUTBasePlayerController
{
	DECLARE_STANDIN_CLASS(AUTPlayerController, AUTBasePlayerController)

public:
	explicit AUTPlayerController(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
