// AController: what drives a pawn, a human's or a bot's.
#pragma once

#include "GameFramework/Actor.h"

class APlayerState;

class ENGINE_API AController : public AActor
{
	DECLARE_STANDIN_CLASS(AController, AActor)

public:
	explicit AController(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Joins the world's controller list. */
	virtual void PostInitializeComponents() override;
	/** Tells the game mode the controller leaves, and leaves the world's lists; its player state goes too. */
	virtual void Destroyed() override;

	APlayerState* PlayerState;
};
