/*
 * Binds the relay client to the running game. A per-frame tick looks up the server's game world,
 * attaches when it differs from the last one, turns changes of the world's pending travel address
 * into travel calls, and then ticks the client. The first attached world alone decides whether the
 * client connects; later worlds only report a map start. AttachedWorld, AttachedMutator and the
 * two flag maps belong to one world and are cleared together, while the client and its started
 * flag outlive map changes.
 */
#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "HAL/PlatformTime.h"
#include "UObject/UObjectGlobals.h"
#include "KestovanConfig.h"
#include "KestovanMutator.h"
#include "KestovanRuntime.h"
#include "KestovanSettings.h"
#include "KvRules.h"
#include "UnrealTournament.h"
#include "UTBaseGameMode.h"
#include "UTCTFFlag.h"
#include "UTCTFFlagBase.h"
#include "UTCTFGameState.h"
#include "UTCarriedObject.h"
#include "UTGameMode.h"
#include "UTGameState.h"
#include "UTPlayerState.h"
#include "UTTeamInfo.h"

namespace
{
FKestovanRuntime* GRuntime = nullptr;
}

void FKestovanRuntime::Start()
{
	// GRuntime is set only once the constructor has returned, so Get still answers null to
	// anything that asks while it runs.
	GRuntime = new FKestovanRuntime();
}

void FKestovanRuntime::Stop()
{
	// The pointer is cleared after the delete, so Get still finds the runtime while its destructor
	// runs. Without a runtime this does nothing.
	delete GRuntime;
	GRuntime = nullptr;
}

FKestovanRuntime::FKestovanRuntime()
	: bWarnedLobby(false)
	, bTravelSeen(false)
	, NextPollAt(0.0)
	, bClientStarted(false)
	, Console(*this)
{
	// Host is passed four times because it fills four roles: game host, settings source, notice
	// store and log.
	Client = MakeUnique<FKvClient>(Host, Transport, Host, Host, Clock, Host);
	Host.SetLineSink(&Client->GetLog());

	// A fresh server gets the whole section with every key at its default, for the operator to edit.
	KestovanConfig::WriteSectionIfMissing(*FKestovanHost::Settings());

	// A delay of 0 means every frame. Both bindings hold a raw pointer to this object, so the
	// destructor must remove them by their handles.
	TickHandle = FTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FKestovanRuntime::Tick), 0.0f);
	PreLoadHandle = FCoreUObjectDelegates::PreLoadMap.AddRaw(this, &FKestovanRuntime::OnPreLoadMap);
}

FKestovanRuntime::~FKestovanRuntime()
{
	// The engine callbacks go first, so none can reach a client that is shutting down. The client
	// is then shut down while Host can still serve it, and Host lets go of the client's log before
	// the client that owns that log is destroyed.
	FTicker::GetCoreTicker().RemoveTicker(TickHandle);
	FCoreUObjectDelegates::PreLoadMap.Remove(PreLoadHandle);
	Client->Shutdown();
	FlagStates.Empty();
	FlagScoredAt.Empty();
	Host.SetLineSink(nullptr);
	Client.Reset();
}

FKestovanRuntime* FKestovanRuntime::Get()
{
	return GRuntime;
}

bool FKestovanRuntime::Owns(const AActor* Mutator) const
{
	// The null test comes first because AttachedMutator is also null when nothing is attached, and
	// two nulls would otherwise match.
	return Mutator != nullptr && Mutator == AttachedMutator.Get();
}

void FKestovanRuntime::NoteFlagScored(int32 FlagTeam)
{
	// A later score replaces the earlier time. PollMatch subtracts this from the same platform
	// clock.
	FlagScoredAt.Add(FlagTeam, FPlatformTime::Seconds());
}

bool FKestovanRuntime::Tick(float /*DeltaTime*/)
{
	UWorld* World = FindGameWorld();
	// When the attached world has been destroyed and no other is found, both sides are null and
	// nothing happens; the stale pointer stays behind and tells AttachTo that the next world is
	// not the first.
	if (World != AttachedWorld.Get())
	{
		AttachTo(World);
	}

	if (World)
	{
		const FString& TravelUrl = World->NextURL;
		// Only a travel address that empties while the same world stays attached counts as a
		// failed change: a change that succeeds goes through AttachTo above, which clears
		// bTravelSeen first.
		if (bTravelSeen && TravelUrl.IsEmpty())
		{
			bTravelSeen = false;
			UE_LOG(LogKestovan, Warning, TEXT("A map change was announced and did not happen; still on %s."),
				*World->GetMapName());
			Client->OnTravelFailed();
		}
		else if (!bTravelSeen && !TravelUrl.IsEmpty())
		{
			// Set so that an address that stays filled for many frames is announced once.
			bTravelSeen = true;
			Client->OnTravel(KvRules::TravelMapName(TravelUrl), FString());
		}
	}

	// Runs after the attach, so the roster sync that a new map asks for happens in this same
	// frame.
	Client->Tick();

	const double Now = FPlatformTime::Seconds();
	if (Now >= NextPollAt)
	{
		// Counted from now and not from the missed time, so a long stall is followed by one poll
		// and not by a burst.
		NextPollAt = Now + PollIntervalSeconds;
		PollMatch();
	}
	return true;
}

void FKestovanRuntime::AttachTo(UWorld* World)
{
	// A world that was attached and has since been destroyed, or is still being torn down (pending kill), still
	// counts: only the very first world, or the first after a world vanished while its object lived on, decides
	// whether to connect. The weak pointer's IsStale leaves pending kill out unless asked.
	const bool bFirstWorld = !AttachedWorld.IsValid() && !AttachedWorld.IsStale(true);

	// Flag states are kept by flag base index, so states left from the last map would be compared
	// with other flags on this one.
	AttachedWorld = World;
	AttachedMutator.Reset();
	FlagStates.Empty();
	FlagScoredAt.Empty();
	bTravelSeen = false;
	Host.SetWorld(World);
	if (!World)
	{
		return;
	}

	AGameModeBase* GameMode = World->GetAuthGameMode();
	AUTGameMode* Match = Cast<AUTGameMode>(GameMode);
	AUTBaseGameMode* UTMode = Cast<AUTBaseGameMode>(GameMode);
	FString HubAddress;
	FString HubKey;
	if (Match)
	{
		// The mutator chain is searched afterwards because the match may turn the class down; the
		// instance found is the one Owns accepts.
		Match->AddMutatorClass(AKestovanMutator::StaticClass());
		for (AUTMutator* Mutator = Match->BaseMutator; Mutator; Mutator = Mutator->NextMutator)
		{
			if (Cast<AKestovanMutator>(Mutator))
			{
				AttachedMutator = Mutator;
				break;
			}
		}
		if (!AttachedMutator.IsValid())
		{
			UE_LOG(LogKestovan, Warning,
				TEXT("The match refused the Kestovan mutator; chat, kills and match state will not be relayed on "
					 "this map."));
		}
		HubAddress = FKestovanHost::StringProperty(Match, TEXT("HubAddress"));
		HubKey = FKestovanHost::StringProperty(Match, TEXT("HubKey"));
	}
	else if (!bWarnedLobby)
	{
		bWarnedLobby = true;
		UE_LOG(LogKestovan, Log,
			TEXT("This map has no match (a hub lobby); only players joining and leaving are relayed here."));
	}

	if (bFirstWorld)
	{
		// A mode outside the game's own base class cannot be asked whether it is a hub instance,
		// so it connects. For a lobby both hub strings are still empty here.
		if (!UTMode)
		{
			StartClient();
		}
		else if (!KvRules::IsHubInstance(UTMode->IsGameInstanceServer(), HubAddress, HubKey))
		{
			StartClient();
		}
		else if (FKestovanHost::Settings()->bRelayHubInstances)
		{
			StartClient();
		}
		else
		{
			UE_LOG(LogKestovan, Log,
				TEXT("This process is a hub match instance and bRelayHubInstances is off; not connecting to the "
					 "relay."));
		}
	}

	Client->OnMapStarted();

	// The game adds its listed mutators in InitGame and changes the match state for the first time before this
	// runtime sees the world (in BeginPlay, or later in the same load); a mutator added now has missed that, so
	// the state the match is in is reported here. Players already in the match are found by the roster sync
	// that OnMapStarted asks for.
	if (Match && AttachedMutator.IsValid())
	{
		ReportMatchState(World, Match->GetMatchState());
	}
}

void FKestovanRuntime::StartClient()
{
	bClientStarted = true;
	Client->Start();
}

FString FKestovanRuntime::WhyNotStarted() const
{
	if (bClientStarted)
	{
		return FString();
	}
	// With a world attached, the hub instance branch of AttachTo is the one way to have left the
	// client unstarted.
	return AttachedWorld.IsValid() ? FString(TEXT("this process is a hub match instance and bRelayHubInstances is off"))
								   : FString(TEXT("no game world has been attached yet"));
}

void FKestovanRuntime::ReportMatchState(const UWorld* World, FName State)
{
	KvMatchPhase::Type Phase = KvMatchPhase::Waiting;
	// A state that stands for no phase is dropped, and the match publisher hears nothing of it.
	if (!KvRules::PhaseFor(State.ToString(), Phase))
	{
		return;
	}
	// Stays -1 in every phase but Ended, and also at the end when the game state names no winning
	// team.
	int32 WinnerTeam = -1;
	const AUTGameState* GameState = World ? Cast<AUTGameState>(World->GetGameState()) : nullptr;
	if (Phase == KvMatchPhase::Ended && GameState && GameState->WinningTeam)
	{
		WinnerTeam = GameState->WinningTeam->GetTeamNum();
	}
	Client->GetMatch().OnPhase(Phase, WinnerTeam);
}

void FKestovanRuntime::PollMatch()
{
	UWorld* World = AttachedWorld.Get();
	if (!World || !AttachedMutator.IsValid())
	{
		return;
	}
	AUTGameState* GameState = Cast<AUTGameState>(World->GetGameState());
	if (!GameState)
	{
		return;
	}

	TArray<int32> Scores;
	for (const AUTTeamInfo* Team : GameState->Teams)
	{
		// A missing team counts as 0 and keeps its place, so each score stays at its team's index:
		// a null team followed by one with 3 points gives 0, 3.
		Scores.Add(Team ? Team->Score : 0);
	}
	if (Scores.Num() > 0)
	{
		Client->GetMatch().OnTeamScores(Scores);
	}

	AUTCTFGameState* CTFState = Cast<AUTCTFGameState>(GameState);
	if (!CTFState)
	{
		return;
	}
	for (int32 Index = 0; Index < CTFState->FlagBases.Num(); Index++)
	{
		const AUTCTFFlagBase* Base = CTFState->FlagBases[Index];
		const AUTCarriedObject* Flag = Base ? Base->MyFlag : nullptr;
		if (!Flag)
		{
			continue;
		}
		const FName State = Flag->ObjectState;
		const FName* Seen = FlagStates.Find(Index);
		// Empty on the first poll that sees this flag, which lets FlagActionForState tell a first
		// sight from a change.
		const FString Previous = Seen ? Seen->ToString() : FString();
		FlagStates.Add(Index, State);

		const int32 FlagTeam = Flag->GetTeamNum();
		const double* ScoredAt = FlagScoredAt.Find(FlagTeam);
		// Scores are looked up by flag team, not by base index. A score noted at 100.0 and polled
		// at 100.3 gives about 0.3; -1 means that none was noted on this map.
		const double SinceScored = ScoredAt ? FPlatformTime::Seconds() - *ScoredAt : -1.0;
		const FString Action = KvRules::FlagActionForState(Previous, State.ToString(), SinceScored);
		if (Action.IsEmpty())
		{
			continue;
		}
		const bool bTaken = Action.Equals(TEXT("taken"), ESearchCase::IgnoreCase);
		const FString Holder = bTaken && Flag->Holder ? Flag->Holder->PlayerName : FString();
		Client->GetMatch().OnFlagEvent(FlagTeam, Action, Holder);
	}
}

void FKestovanRuntime::OnPreLoadMap(const FString& MapName)
{
	// With no world attached, this is the load of a first map and not a change away from one.
	if (!AttachedWorld.IsValid())
	{
		return;
	}
	// Keeps Tick from announcing the same change again. One that Tick announced earlier is still
	// passed on here, which restarts the client's grace period for departures at the start of the
	// load.
	bTravelSeen = true;
	Client->OnTravel(KvRules::TravelMapName(MapName), FString());
}

UWorld* FKestovanRuntime::FindGameWorld()
{
	if (!GEngine)
	{
		return nullptr;
	}
	for (const FWorldContext& Context : GEngine->GetWorldContexts())
	{
		UWorld* World = Context.World();
		// Only a world with authority has a game mode, so a client's world is passed over, as is a
		// server's world whose mode has not been created yet.
		if (World && Context.WorldType == EWorldType::Game && World->GetAuthGameMode())
		{
			return World;
		}
	}
	return nullptr;
}
