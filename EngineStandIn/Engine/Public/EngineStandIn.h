// Controls of the stand-in engine for tests and tools: worlds, the frame loop, travel and content. No engine
// header has these, so plug-in code never includes this file.
#pragma once

#include "EngineMinimal.h"
#include "AssetData.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"

class UEngine;
class UWorld;

namespace EngineStandIn
{
/**
 * Carries out a requested change of map to the URL the engine read (a restart's is the current world's URL);
 * false when it could not (the travel then counts as failed).
 */
typedef TFunction<bool(UWorld* World, const FURL& URL)> FTravelHandler;

/** Creates GEngine when there is none. */
ENGINE_API UEngine* StartEngine();
/** Destroys every world and GEngine. */
ENGINE_API void StopEngine();

/**
 * A new world in a new context of that type, made current in it, loaded with the URL; with a game mode class,
 * the game mode is spawned (it spawns its session and game state), becomes the world's authority and reads the
 * URL's options (InitGame).
 */
ENGINE_API UWorld* CreateWorldWithURL(
	const FURL& URL, UClass* GameModeClass, EWorldType::Type WorldType = EWorldType::Game);
/** The same with a map URL as text ("CTF-Face?ServerPassword=x"), read as MapURL reads it. */
ENGINE_API UWorld* CreateWorld(
	const FString& MapName, UClass* GameModeClass, EWorldType::Type WorldType = EWorldType::Game);
/** A map URL read from text; a map that is not on the stand-in's disk is taken as named, with its options. */
ENGINE_API FURL MapURL(const FString& Text);
/** Tears the world down: it and its actors become pending kill, its context goes, and garbage is collected. */
ENGINE_API void DestroyWorld(UWorld* World);
/**
 * Loads a map the way the engine does: its "LoadMap:" line with the whole URL, the pre-load-map event, then the
 * old world goes, then the new one comes.
 */
ENGINE_API UWorld* LoadMapWithURL(UWorld* OldWorld, const FURL& URL, UClass* GameModeClass);
ENGINE_API UWorld* LoadMap(UWorld* OldWorld, const FString& MapName, UClass* GameModeClass);

/** Who carries out server travel; without one, every travel fails. */
ENGINE_API void SetTravelHandler(FTravelHandler Handler);
/**
 * One engine frame: every game world's clocks advance and its actors tick, a travel whose countdown has run out is
 * carried out (or dropped with a warning when it fails), then the core ticker runs. A travel writes the engine's lines:
 * "Server switch level:" with the URL as asked for, then "Browse:" with the whole URL it was read into.
 */
ENGINE_API void Tick(float DeltaSeconds);

/** Puts a map on the disk: its package, and its world asset in the asset registry. */
ENGINE_API void AddMap(const FString& LongPackageName);
/** Adds an asset to the asset registry only. */
ENGINE_API void AddAsset(const FAssetData& Asset);
/** Empties the asset registry and the disk. */
ENGINE_API void ClearContent();
}
