// Controls of the stand-in engine for tests and tools: worlds, the frame loop, travel and content. No engine
// header has these, so plug-in code never includes this file.
#pragma once

#include "EngineMinimal.h"
#include "AssetData.h"
#include "Engine/EngineTypes.h"

class UEngine;
class UWorld;

namespace EngineStandIn
{
/** Carries out a requested change of map; false when it could not (the travel then counts as failed). */
typedef TFunction<bool(UWorld* World, const FString& URL)> FTravelHandler;

/** Creates GEngine when there is none. */
ENGINE_API UEngine* StartEngine();
/** Destroys every world and GEngine. */
ENGINE_API void StopEngine();

/**
 * A new world in a new context of that type, made current in it; with a game mode class, the game mode is
 * spawned (it spawns its session and game state) and becomes the world's authority.
 */
ENGINE_API UWorld* CreateWorld(
	const FString& MapName, UClass* GameModeClass, EWorldType::Type WorldType = EWorldType::Game);
/** Tears the world down: it and its actors become pending kill, its context goes, and garbage is collected. */
ENGINE_API void DestroyWorld(UWorld* World);
/** Loads a map the way the engine does: the pre-load-map event, then the old world goes, then the new one comes. */
ENGINE_API UWorld* LoadMap(UWorld* OldWorld, const FString& MapName, UClass* GameModeClass);

/** Who carries out server travel; without one, every travel fails. */
ENGINE_API void SetTravelHandler(FTravelHandler Handler);
/**
 * One engine frame: every game world's clocks advance, a travel whose countdown has run out is carried out
 * (or dropped with a warning when it fails), then the core ticker runs.
 */
ENGINE_API void Tick(float DeltaSeconds);

/** Puts a map on the disk: its package, and its world asset in the asset registry. */
ENGINE_API void AddMap(const FString& LongPackageName);
/** Adds an asset to the asset registry only. */
ENGINE_API void AddAsset(const FAssetData& Asset);
/** Empties the asset registry and the disk. */
ENGINE_API void ClearContent();
}
