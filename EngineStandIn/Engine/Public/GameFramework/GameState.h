// AGameState: the game state of a match-based game.
#pragma once

#include "GameFramework/GameStateBase.h"

class ENGINE_API AGameState : public AGameStateBase
{
	DECLARE_STANDIN_CLASS(AGameState, AGameStateBase)

public:
	explicit AGameState(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
