// AUTBot: a computer-controlled player.
#pragma once

#include "UnrealTournament.h"
#include "GameFramework/Controller.h"

class UNREALTOURNAMENT_API AUTBot : public AController
{
	DECLARE_STANDIN_CLASS(AUTBot, AController)

public:
	explicit AUTBot(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
