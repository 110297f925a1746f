// AActor: an object placed in a world.
#pragma once

#include "EngineMinimal.h"

class UNetConnection;

class ENGINE_API AActor : public UObject
{
	DECLARE_STANDIN_CLASS(AActor, UObject)

public:
	explicit AActor(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Asks the world to destroy the actor; true when it is gone or going. */
	bool Destroy();
	bool IsActorBeingDestroyed() const { return bActorIsBeingDestroyed; }
	/** Being destroyed, or already pending kill. */
	bool IsPendingKillPending() const { return bActorIsBeingDestroyed || IsPendingKill(); }

	/** Called by the world once the actor is spawned, before and after its components are set up. */
	virtual void PreInitializeComponents() {}
	virtual void PostInitializeComponents() {}
	/** Called by the world when the actor is destroyed, before it becomes pending kill. */
	virtual void Destroyed() {}
	/** Called by the world once every frame while the actor lives. */
	virtual void Tick(float /*DeltaSeconds*/) {}
	virtual UNetConnection* GetNetConnection() const { return nullptr; }

	/** Set by the world while it destroys the actor. */
	bool bActorIsBeingDestroyed;
};
