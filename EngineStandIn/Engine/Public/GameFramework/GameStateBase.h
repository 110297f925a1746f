// AGameStateBase: what everybody knows about the game.
#pragma once

#include "GameFramework/Info.h"

class ENGINE_API AGameStateBase : public AInfo
{
	DECLARE_STANDIN_CLASS(AGameStateBase, AInfo)

public:
	explicit AGameStateBase(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
