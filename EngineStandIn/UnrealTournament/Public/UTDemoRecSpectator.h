// AUTDemoRecSpectator: the spectator through which the server records a demo.
#pragma once

#include "UTPlayerController.h"

class UNREALTOURNAMENT_API AUTDemoRecSpectator : public AUTPlayerController
{
	DECLARE_STANDIN_CLASS(AUTDemoRecSpectator, AUTPlayerController)

public:
	explicit AUTDemoRecSpectator(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
