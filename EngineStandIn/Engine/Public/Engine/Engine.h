// UEngine and its world contexts.
#pragma once

#include "EngineMinimal.h"
#include "Containers/IndirectArray.h"
#include "Engine/EngineTypes.h"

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

class ENGINE_API UEngine : public UObject
{
	DECLARE_STANDIN_CLASS(UEngine, UObject)

public:
	explicit UEngine(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	const TIndirectArray<FWorldContext>& GetWorldContexts() const { return WorldList; }
	FWorldContext& CreateNewWorldContext(EWorldType::Type WorldType);
	void DestroyWorldContext(UWorld* InWorld);
	FWorldContext* GetWorldContextFromWorld(const UWorld* InWorld);

private:
	TIndirectArray<FWorldContext> WorldList;
};

extern ENGINE_API UEngine* GEngine;
