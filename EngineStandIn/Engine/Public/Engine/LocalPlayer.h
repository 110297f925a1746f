// ULocalPlayer: a player on this machine (a listen server's own player).
#pragma once

#include "Engine/Player.h"

class ENGINE_API ULocalPlayer : public UPlayer
{
	DECLARE_STANDIN_CLASS(ULocalPlayer, UPlayer)

public:
	explicit ULocalPlayer(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
