// UPlayer: who drives a player controller: a local player or a network connection.
#pragma once

#include "EngineMinimal.h"

class APlayerController;

class ENGINE_API UPlayer : public UObject
{
	DECLARE_STANDIN_CLASS(UPlayer, UObject)

public:
	explicit UPlayer(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	APlayerController* PlayerController;
};
