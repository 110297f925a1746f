#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "UObject/NameTypes.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "KestovanConsole.h"
#include "KestovanHost.h"
#include "KvClient.h"
#include "KvPlatform.h"
#include "KvSocketTransport.h"

class AActor;
class UWorld;

/**
 * The process-wide owner of the core: the host adapter, the clock, the socket transport and the one client.
 * Ticked by the core ticker once per frame on the game thread: it attaches to each new game world (adding the
 * mutator to a match), watches for announced and abandoned map changes, drives the client, and every 0.5 s polls
 * the team scores and flag states that the game reports through no hook.
 */
class FKestovanRuntime
{
public:
	FKestovanRuntime();
	~FKestovanRuntime();
	FKestovanRuntime(const FKestovanRuntime&) = delete;
	FKestovanRuntime& operator=(const FKestovanRuntime&) = delete;

	/** Creates the one runtime: the module's start-up. */
	static void Start();
	/** Destroys it: the module's shut-down. */
	static void Stop();
	/** The one runtime, or null before start-up and after shut-down. */
	static FKestovanRuntime* Get();

	FKvClient& GetClient() { return *Client; }
	FKestovanHost& GetHost() { return Host; }
	/** Whether the client was started on the current first world; not on a hub instance that is not relayed. */
	bool IsClientStarted() const { return bClientStarted; }
	/** Why the client is not started, for the operator; empty when it is. */
	FString WhyNotStarted() const;

	/** Whether Mutator is the instance found in the attached match; every hook acts only then. */
	bool Owns(const AActor* Mutator) const;
	/** Remembers when the flag of FlagTeam was last scored, so the state poll does not report it again. */
	void NoteFlagScored(int32 FlagTeam);
	/** Passes a match state of World's match to the match publisher as the phase it means, if any. */
	void ReportMatchState(const UWorld* World, FName State);

	/** One frame; always true, so the ticker keeps it. */
	bool Tick(float DeltaTime);
	/** Attaches to a new world, or to none. */
	void AttachTo(UWorld* World);
	/** Reads team scores and flag states into the match publisher. */
	void PollMatch();
	/** A map is about to be loaded. */
	void OnPreLoadMap(const FString& MapName);

	/** The server's game world, or null. */
	static UWorld* FindGameWorld();

	/** Seconds between two match polls. */
	static constexpr double PollIntervalSeconds = 0.5;

private:
	void StartClient();

	FKestovanHost Host;
	FKvSystemClock Clock;
	FKvSocketTransport Transport;
	TUniquePtr<FKvClient> Client;
	FDelegateHandle TickHandle;
	FDelegateHandle PreLoadHandle;
	TWeakObjectPtr<UWorld> AttachedWorld;
	TWeakObjectPtr<AActor> AttachedMutator;
	/** The lobby line has been written; at most once per process. */
	bool bWarnedLobby;
	/** A map change has been announced and has neither happened nor been abandoned. */
	bool bTravelSeen;
	/** Last seen state of each flag, by the index of its flag base. */
	TMap<int32, FName> FlagStates;
	/** Platform time of the last scored-object event, by flag team. */
	TMap<int32, double> FlagScoredAt;
	double NextPollAt;
	bool bClientStarted;
	/** Last: registered with the engine once everything it reaches exists, and unregistered first. */
	FKestovanConsole Console;
};
