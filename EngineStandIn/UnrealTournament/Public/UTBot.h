// AUTBot: a computer-controlled player.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Controller.h"

// Derives from AController, not from AUTBasePlayerController, so a bot carries none of the chat,
// flood protection or kick countdown state.
class UNREALTOURNAMENT_API AUTBot : public AController
{
	DECLARE_STANDIN_CLASS(AUTBot, AController)

public:
	explicit AUTBot(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
