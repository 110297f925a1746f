// UWorld: a loaded map with its actors.
#pragma once

#include "EngineMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "GameFramework/Actor.h"

class AController;
class AGameModeBase;
class AGameStateBase;
class APlayerController;

typedef TArray<TWeakObjectPtr<APlayerController>>::TConstIterator FConstPlayerControllerIterator;
typedef TArray<TWeakObjectPtr<AController>>::TConstIterator FConstControllerIterator;

class ENGINE_API UWorld : public UObject
{
	DECLARE_STANDIN_CLASS(UWorld, UObject)

public:
	explicit UWorld(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	virtual UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }

	AGameModeBase* GetAuthGameMode() const { return AuthorityGameMode; }
	AGameStateBase* GetGameState() const { return GameState; }
	void SetGameState(AGameStateBase* NewGameState) { GameState = NewGameState; }
	/** The short name of the loaded map. */
	FString GetMapName() const { return MapName; }
	/** "host:port", or ":port" when the engine knows no host. */
	FString GetAddressURL() const;
	/** Seconds since the world began, not slowed by pauses or time dilation. */
	float GetRealTimeSeconds() const { return RealTimeSeconds; }
	float GetTimeSeconds() const { return TimeSeconds; }

	/**
	 * Asks for a change of map: records the URL and how it is read (an absolute URL keeps nothing of the current
	 * one, a relative one keeps its options), and the engine travels once the countdown has run out.
	 */
	bool ServerTravel(const FString& InURL, bool bAbsolute = false, bool bShouldSkipGameNotify = false);

	FConstPlayerControllerIterator GetPlayerControllerIterator() const
	{
		return PlayerControllerList.CreateConstIterator();
	}
	FConstControllerIterator GetControllerIterator() const { return ControllerList.CreateConstIterator(); }
	void AddController(AController* Controller);
	void RemoveController(AController* Controller);

	template<class T>
	T* SpawnActor(UClass* Class)
	{
		return static_cast<T*>(SpawnActorOfClass(Class ? Class : T::StaticClass(), T::StaticClass()));
	}
	template<class T>
	T* SpawnActor()
	{
		return SpawnActor<T>(T::StaticClass());
	}
	AActor* SpawnActorOfClass(UClass* Class, UClass* Base);
	/** Destroys the actor: Destroyed() runs, the actor leaves the world and becomes pending kill. */
	bool DestroyActor(AActor* Actor);
	/** The live actors, in spawn order. */
	const TArray<AActor*>& GetActors() const { return Actors; }

	/** The URL this world was loaded with: its map and options. */
	FURL URL;
	/** How NextURL is read against URL. */
	ETravelType NextTravelType;
	/** The URL of a requested change of map; empty when none is pending. */
	FString NextURL;
	/** Seconds left before the engine carries out NextURL. */
	float NextSwitchCountdown;

	// The stand-in's world setup, which the engine takes from the map and its URL.
	FString MapName;
	FString URLHost;
	int32 URLPort;
	AGameModeBase* AuthorityGameMode;
	float RealTimeSeconds;
	float TimeSeconds;

private:
	AGameStateBase* GameState;
	TArray<AActor*> Actors;
	TArray<TWeakObjectPtr<APlayerController>> PlayerControllerList;
	TArray<TWeakObjectPtr<AController>> ControllerList;
};
