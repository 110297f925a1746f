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

DECLARE_LOG_CATEGORY_CLASS(LogWorld, Log, All)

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

bool UWorld::ServerTravel(const FString& InURL, bool, bool)
{
	if (InURL.IsEmpty())
	{
		return false;
	}
	UE_LOG(LogWorld, Log, TEXT("Server travel to %s requested"), *InURL);
	NextURL = InURL;
	NextSwitchCountdown = 1.0f;
	return true;
}

void UWorld::AddController(AController* Controller)
{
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
	WorldList.Add(Context);
	return *Context;
}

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
	StartEngine();
	FWorldContext& Context = GEngine->CreateNewWorldContext(WorldType);
	UWorld* World = NewObject<UWorld>(GEngine, nullptr, FName(FPackageName::GetShortName(MapName)));
	World->MapName = FPackageName::GetShortName(MapName);
	Context.SetCurrentWorld(World);
	if (GameModeClass)
	{
		World->AuthorityGameMode = World->SpawnActor<AGameModeBase>(GameModeClass);
	}
	return World;
}

void EngineStandIn::DestroyWorld(UWorld* World)
{
	if (!World)
	{
		return;
	}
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
	if (GEngine)
	{
		GEngine->DestroyWorldContext(World);
	}
	CollectGarbage();
}

UWorld* EngineStandIn::LoadMap(UWorld* OldWorld, const FString& MapName, UClass* GameModeClass)
{
	FCoreUObjectDelegates::PreLoadMap.Broadcast(MapName);
	DestroyWorld(OldWorld);
	return CreateWorld(MapName, GameModeClass);
}

void EngineStandIn::SetTravelHandler(FTravelHandler Handler)
{
	TravelHandler() = MoveTemp(Handler);
}

void EngineStandIn::Tick(float DeltaSeconds)
{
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
		if (World->NextURL.IsEmpty())
		{
			continue;
		}
		World->NextSwitchCountdown -= DeltaSeconds;
		if (World->NextSwitchCountdown > 0.0f)
		{
			continue;
		}
		const FString URL = World->NextURL;
		const FString StayingOn = World->GetMapName();
		const bool bTravelled = TravelHandler() && TravelHandler()(World, URL);
		if (!bTravelled)
		{
			// The world is still there: a failed travel leaves the server on its map.
			UE_LOG(LogWorld, Warning, TEXT("Travel to %s failed; staying on %s"), *URL, *StayingOn);
			World->NextURL.Empty();
		}
	}
	FTicker::GetCoreTicker().Tick(DeltaSeconds);
}

void EngineStandIn::AddMap(const FString& LongPackageName)
{
	CoreUObjectStandIn::AddPackageOnDisk(LongPackageName);
	const FString Path = LongPackageName.Left(
		FMath::Max(0, LongPackageName.Len() - FPackageName::GetShortName(LongPackageName).Len() - 1));
	AddAsset(FAssetData(FName(LongPackageName), FName(Path), FName(FPackageName::GetShortName(LongPackageName)),
		UWorld::StaticClass()->GetFName()));
}

void EngineStandIn::AddAsset(const FAssetData& Asset)
{
	RegisteredAssets().Add(Asset);
}

void EngineStandIn::ClearContent()
{
	RegisteredAssets().Empty();
	CoreUObjectStandIn::ClearPackagesOnDisk();
}
