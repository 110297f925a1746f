// Worlds, the engine's world contexts, the asset registry and the stand-in's frame loop.
#include "AssetRegistryModule.h"
#include "Containers/Ticker.h"
#include "CoreUObjectStandIn.h"
#include "Engine/Engine.h"
#include "Engine/Player.h"
#include "Engine/World.h"
#include "EngineStandIn.h"
#include "GameFramework/Controller.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "Logging/LogMacros.h"
#include "Misc/PackageName.h"

// Keeps worlds in the engine's contexts, loads and tears them down, and advances them frame by
// frame. ServerTravel only records a request on its world; Tick counts it down, reads it against
// the world's URL and hands the result to the installed travel handler. Creating a world starts
// the engine if need be, and destroying one removes its context and collects garbage. The asset
// registry answers from one shared list that AddAsset fills and ClearContent empties.
DECLARE_LOG_CATEGORY_CLASS(LogWorld, Log, All)
DECLARE_LOG_CATEGORY_CLASS(LogGameMode, Log, All)
DECLARE_LOG_CATEGORY_CLASS(LogEngine, Log, All)
DECLARE_LOG_CATEGORY_CLASS(LogNet, Log, All)
DECLARE_LOG_CATEGORY_CLASS(LogLoad, Log, All)

IMPLEMENT_STANDIN_CLASS(UWorld, "/Script/Engine", "World")
IMPLEMENT_STANDIN_CLASS(UEngine, "/Script/Engine", "Engine")

UEngine* GEngine = nullptr;

namespace
{
EngineStandIn::FTravelHandler& TravelHandler()
{
	static EngineStandIn::FTravelHandler Handler;
	return Handler;
}

TArray<FAssetData>& RegisteredAssets()
{
	static TArray<FAssetData> Assets;
	return Assets;
}

class FStandInAssetRegistry : public IAssetRegistry
{
public:
	// Appends to the caller's array without emptying it, and returns true even when nothing
	// matches.
	virtual bool GetAssetsByClass(FName ClassName, TArray<FAssetData>& OutAssetData, bool) const override
	{
		for (const FAssetData& Asset : RegisteredAssets())
		{
			if (Asset.AssetClass == ClassName)
			{
				OutAssetData.Add(Asset);
			}
		}
		return true;
	}
};
}

// --- Worlds

UWorld::UWorld(const FObjectInitializer& ObjectInitializer)
	: UObject(ObjectInitializer)
	, NextTravelType(TRAVEL_Relative)
	, NextSwitchCountdown(0.0f)
	, URLPort(7777)
	, AuthorityGameMode(nullptr)
	, RealTimeSeconds(0.0f)
	, TimeSeconds(0.0f)
	, GameState(nullptr)
{
}

FString UWorld::GetAddressURL() const
{
	return FString::Printf(TEXT("%s:%d"), *URLHost, URLPort);
}

// A second call before the travel happens replaces the first request and starts the one-second
// countdown again.
bool UWorld::ServerTravel(const FString& InURL, bool bAbsolute, bool bShouldSkipGameNotify)
{
	if (InURL.IsEmpty())
	{
		return false;
	}
	NextTravelType = bAbsolute ? TRAVEL_Absolute : TRAVEL_Relative;
	if (AuthorityGameMode && !bShouldSkipGameNotify)
	{
		// The game mode's own line, with the URL as it was asked for.
		UE_LOG(LogGameMode, Log, TEXT("ProcessServerTravel: %s"), *InURL);
	}
	NextURL = InURL;
	NextSwitchCountdown = 1.0f;
	return true;
}

void UWorld::AddController(AController* Controller)
{
	// AddUnique makes a repeated call harmless; a player controller is held in both lists.
	ControllerList.AddUnique(Controller);
	if (APlayerController* PC = Cast<APlayerController>(Controller))
	{
		PlayerControllerList.AddUnique(PC);
	}
}

void UWorld::RemoveController(AController* Controller)
{
	const TWeakObjectPtr<AController> Weak(Controller);
	ControllerList.Remove(Weak);
	if (APlayerController* PC = Cast<APlayerController>(Controller))
	{
		PlayerControllerList.Remove(TWeakObjectPtr<APlayerController>(PC));
	}
}

AActor* UWorld::SpawnActorOfClass(UClass* Class, UClass* Base)
{
	AActor* Actor = static_cast<AActor*>(StaticConstructObject_Internal(Class, Base, this, NAME_None, RF_NoFlags));
	if (!Actor)
	{
		return nullptr;
	}
	// The actor joins the list before its initialisation hooks run, so code they call already
	// finds it in GetActors.
	Actors.Add(Actor);
	Actor->PreInitializeComponents();
	Actor->PostInitializeComponents();
	return Actor;
}

bool UWorld::DestroyActor(AActor* Actor)
{
	if (!Actor || Actor->IsPendingKillPending())
	{
		return true;
	}
	// Set before Destroyed() runs, so a nested DestroyActor call from there returns early instead
	// of destroying the actor twice. The actor is still in the world's list during that call.
	Actor->bActorIsBeingDestroyed = true;
	Actor->Destroyed();
	Actors.Remove(Actor);
	Actor->MarkPendingKill();
	return true;
}

// --- The engine

UEngine::UEngine(const FObjectInitializer& ObjectInitializer)
	: UObject(ObjectInitializer)
{
}

bool UEngine::Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Out)
{
	return StaticExec(InWorld, Cmd, Out);
}

FWorldContext& UEngine::CreateNewWorldContext(EWorldType::Type WorldType)
{
	FWorldContext* Context = new FWorldContext();
	Context->WorldType = WorldType;
	// The list takes ownership of the heap object. It stores pointers, so the returned reference
	// stays good as more contexts are added, until this one is removed.
	WorldList.Add(Context);
	return *Context;
}

// Removes the first context holding this world. Null matches a context with no current world,
// which StopEngine uses to clear such contexts.
void UEngine::DestroyWorldContext(UWorld* InWorld)
{
	for (int32 Index = 0; Index < WorldList.Num(); Index++)
	{
		if (WorldList[Index].World() == InWorld)
		{
			WorldList.RemoveAt(Index);
			return;
		}
	}
}

FWorldContext* UEngine::GetWorldContextFromWorld(const UWorld* InWorld)
{
	for (int32 Index = 0; Index < WorldList.Num(); Index++)
	{
		if (WorldList[Index].World() == InWorld)
		{
			return &WorldList[Index];
		}
	}
	return nullptr;
}

// --- Asset registry

IAssetRegistry& FAssetRegistryModule::Get() const
{
	static FStandInAssetRegistry Registry;
	return Registry;
}

// --- Stand-in controls

UEngine* EngineStandIn::StartEngine()
{
	if (!GEngine)
	{
		GEngine = NewObject<UEngine>();
	}
	return GEngine;
}

void EngineStandIn::StopEngine()
{
	if (!GEngine)
	{
		return;
	}
	// Each pass removes a context, through DestroyWorld or directly, so the loop takes index 0
	// again until none is left.
	while (GEngine->GetWorldContexts().Num() > 0)
	{
		UWorld* World = GEngine->GetWorldContexts()[0].World();
		if (World)
		{
			DestroyWorld(World);
		}
		else
		{
			GEngine->DestroyWorldContext(nullptr);
		}
	}
	GEngine->MarkPendingKill();
	GEngine = nullptr;
	CollectGarbage();
}

UWorld* EngineStandIn::CreateWorld(const FString& MapName, UClass* GameModeClass, EWorldType::Type WorldType)
{
	return CreateWorldWithURL(MapURL(MapName), GameModeClass, WorldType);
}

UWorld* EngineStandIn::CreateWorldWithURL(const FURL& URL, UClass* GameModeClass, EWorldType::Type WorldType)
{
	StartEngine();
	FWorldContext& Context = GEngine->CreateNewWorldContext(WorldType);
	// "/Game/Maps/CTF-Face" becomes "CTF-Face", used for the world's object name, its MapName and
	// InitGame.
	const FString ShortName = FPackageName::GetShortName(URL.Map);
	UWorld* World = NewObject<UWorld>(GEngine, nullptr, FName(*ShortName));
	World->MapName = ShortName;
	World->URL = URL;
	Context.SetCurrentWorld(World);
	if (GameModeClass)
	{
		AGameModeBase* GameMode = World->SpawnActor<AGameModeBase>(GameModeClass);
		// Assigned before InitGame, so code run from there can already get the game mode from the
		// world.
		World->AuthorityGameMode = GameMode;
		// The game mode reads the URL's options as the map starts.
		FString Options;
		for (const FString& Option : URL.Op)
		{
			// Op holding "Game=CTF" and "Bots=4" becomes "?Game=CTF?Bots=4".
			Options += TEXT("?") + Option;
		}
		FString Error;
		GameMode->InitGame(ShortName, Options, Error);
	}
	return World;
}

FURL EngineStandIn::MapURL(const FString& Text)
{
	FURL URL(nullptr, *Text, TRAVEL_Absolute);
	if (URL.Valid)
	{
		return URL;
	}
	// A map not on the stand-in's disk: taken as named, with the text's options.
	int32 OptionsAt = Text.Len();
	// Finds the earlier of the two separators: in "Foo#P?A" the "?" is at 5 and the "#" at 3, so
	// OptionsAt ends as 3. With neither, it stays at the text's length.
	for (const TCHAR Separator : {TEXT('?'), TEXT('#')})
	{
		int32 At = INDEX_NONE;
		if (Text.FindChar(Separator, At) && At < OptionsAt)
		{
			OptionsAt = At;
		}
	}
	FURL Named(*Text.Left(OptionsAt));
	// The remaining text has no map part, so the relative reading keeps the map of Named and the
	// URL stays valid: "Foo?A=1" gives map "Foo" with option "A=1".
	return FURL(&Named, *Text.Mid(OptionsAt), TRAVEL_Relative);
}

void EngineStandIn::DestroyWorld(UWorld* World)
{
	if (!World)
	{
		return;
	}
	// The actors are marked directly rather than through DestroyActor, so their Destroyed() does
	// not run here.
	const TArray<AActor*> Actors = World->GetActors();
	for (AActor* Actor : Actors)
	{
		Actor->bActorIsBeingDestroyed = true;
		Actor->MarkPendingKill();
		// A player's connection goes with the world.
		if (APlayerController* Player = Cast<APlayerController>(Actor))
		{
			if (Player->Player)
			{
				Player->Player->MarkPendingKill();
			}
		}
	}
	World->MarkPendingKill();
	// The context goes before garbage is collected, so none is left pointing at the collected
	// world.
	if (GEngine)
	{
		GEngine->DestroyWorldContext(World);
	}
	CollectGarbage();
}

UWorld* EngineStandIn::LoadMap(UWorld* OldWorld, const FString& MapName, UClass* GameModeClass)
{
	return LoadMapWithURL(OldWorld, MapURL(MapName), GameModeClass);
}

UWorld* EngineStandIn::LoadMapWithURL(UWorld* OldWorld, const FURL& URL, UClass* GameModeClass)
{
	UE_LOG(LogLoad, Log, TEXT("LoadMap: %s"), *URL.ToString());
	// Listeners run while the old world still exists.
	FCoreUObjectDelegates::PreLoadMap.Broadcast(URL.Map);
	// URL is read again after this, so it must not refer to the old world's own URL member. A null
	// OldWorld is skipped, as for a first load.
	DestroyWorld(OldWorld);
	return CreateWorldWithURL(URL, GameModeClass);
}

void EngineStandIn::SetTravelHandler(FTravelHandler Handler)
{
	TravelHandler() = MoveTemp(Handler);
}

void EngineStandIn::Tick(float DeltaSeconds)
{
	// Gathered up front because a travel handler may add and remove contexts while the worlds are
	// being run.
	TArray<UWorld*> Worlds;
	if (GEngine)
	{
		for (const FWorldContext& Context : GEngine->GetWorldContexts())
		{
			if (Context.World() && Context.WorldType == EWorldType::Game)
			{
				Worlds.Add(Context.World());
			}
		}
	}
	for (UWorld* World : Worlds)
	{
		World->RealTimeSeconds += DeltaSeconds;
		World->TimeSeconds += DeltaSeconds;
		// The actors of the frame's start; one destroyed by another's tick is not ticked.
		const TArray<AActor*> Actors = World->GetActors();
		for (AActor* Actor : Actors)
		{
			// The list is checked first, so the pointer is not followed once its actor has left
			// the world.
			if (World->GetActors().Contains(Actor) && !Actor->IsPendingKillPending())
			{
				Actor->Tick(DeltaSeconds);
			}
		}
		if (World->NextURL.IsEmpty())
		{
			continue;
		}
		// The frame that makes the request counts too if an actor's tick made it: with frames of
		// 0.25 seconds, the 1.0 runs out on the fourth.
		World->NextSwitchCountdown -= DeltaSeconds;
		if (World->NextSwitchCountdown > 0.0f)
		{
			continue;
		}
		// Next and StayingOn are copies because the handler may destroy the world; after a
		// successful travel World is not touched again.
		const FString Next = World->NextURL;
		const FString StayingOn = World->GetMapName();
		UE_LOG(LogEngine, Log, TEXT("Server switch level: %s"), *Next);
		// The travel URL read against the current one, and written to the log whole, as the engine does.
		FURL URL(&World->URL, *Next, World->NextTravelType);
		UE_LOG(LogNet, Log, TEXT("Browse: %s"), *URL.ToString());
		if (URL.Valid && URL.HasOption(TEXT("restart")))
		{
			// A restart uses the world's own URL, dropping whatever else the request said. It is a
			// copy, so it outlives the world if the handler destroys it.
			URL = World->URL;
		}
		// An invalid URL or an unset handler counts as a failed travel without any call.
		const bool bTravelled = URL.Valid && TravelHandler() && TravelHandler()(World, URL);
		if (!bTravelled)
		{
			// The world is still there: a failed travel leaves the server on its map.
			UE_LOG(LogWorld, Warning, TEXT("Travel to %s failed; staying on %s"), *Next, *StayingOn);
			// Without this the spent countdown would try the same travel again every frame.
			World->NextURL.Empty();
		}
	}
	// Runs once a frame after the worlds, even when there is no engine or no world.
	FTicker::GetCoreTicker().Tick(DeltaSeconds);
}

void EngineStandIn::AddMap(const FString& LongPackageName)
{
	CoreUObjectStandIn::AddPackageOnDisk(LongPackageName);
	// For "/Game/Maps/CTF-Face" this is 19 - 8 - 1 = 10 characters, "/Game/Maps". A name with no
	// slash would give -1, which Max raises to an empty path.
	const FString Path = LongPackageName.Left(
		FMath::Max(0, LongPackageName.Len() - FPackageName::GetShortName(LongPackageName).Len() - 1));
	AddAsset(FAssetData(FName(LongPackageName), FName(Path), FName(FPackageName::GetShortName(LongPackageName)),
		UWorld::StaticClass()->GetFName()));
}

void EngineStandIn::AddAsset(const FAssetData& Asset)
{
	// Duplicates are not checked: an asset added twice is listed twice.
	RegisteredAssets().Add(Asset);
}

void EngineStandIn::ClearContent()
{
	RegisteredAssets().Empty();
	CoreUObjectStandIn::ClearPackagesOnDisk();
}
