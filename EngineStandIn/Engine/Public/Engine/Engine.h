// UEngine and its world contexts.
#pragma once

#include "EngineMinimal.h"
#include "Containers/IndirectArray.h"
#include "Engine/EngineTypes.h"
#include "Misc/Exec.h"

class UWorld;

struct ENGINE_API FWorldContext
{
	FWorldContext()
		: WorldType(EWorldType::None)
		, ThisCurrentWorld(nullptr)
	{
	}

	UWorld* World() const { return ThisCurrentWorld; }
	void SetCurrentWorld(UWorld* World) { ThisCurrentWorld = World; }

	EWorldType::Type WorldType;
	UWorld* ThisCurrentWorld;
};

class ENGINE_API UEngine : public UObject, public FExec
{
	DECLARE_STANDIN_CLASS(UEngine, UObject)

public:
	explicit UEngine(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	const TIndirectArray<FWorldContext>& GetWorldContexts() const { return WorldList; }
	FWorldContext& CreateNewWorldContext(EWorldType::Type WorldType);
	void DestroyWorldContext(UWorld* InWorld);
	FWorldContext* GetWorldContextFromWorld(const UWorld* InWorld);

	/**
	 * Runs a console command: the server console's, and a remote administrator's through the player's connection.
	 * Commands go first to the object system's StaticExec and so to the self-registering handlers; the engine's
	 * own commands after them are not stood in.
	 */
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Out = *GLog) override;

private:
	TIndirectArray<FWorldContext> WorldList;
};

extern ENGINE_API UEngine* GEngine;
