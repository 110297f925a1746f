#pragma once

#include "CoreMinimal.h"
#include "KvGameHost.h"

class FKvEventBus;
class FKvObject;
class IKvLog;

/**
 * Tells each arriving player privately, once per repeat period, that chat here is relayed and public. The notice
 * goes out some seconds after the player connects and is retried while the game cannot deliver it. Who was told
 * is remembered under a pseudonymous key, in a list that survives restarts through the notice store; the period
 * comes from the relay.
 */
class KESTOVANCORE_API FKvRelayNotice
{
public:
	static const TCHAR* const Text;
	/** Used when no period, or an invalid one, is given (24 hours). */
	static constexpr int32 DefaultRepeatMinutes = 1440;
	/** Smallest valid period other than 0 (0 means no memory: every connect is told). */
	static constexpr int32 MinRepeatMinutes = 60;
	/** Largest valid period (30 days). */
	static constexpr int32 MaxRepeatMinutes = 43200;
	static constexpr int32 MaxSeen = 1000;
	static constexpr double DelaySeconds = 30.0;
	static constexpr double RetrySeconds = 5.0;
	/** Retries after the first attempt. */
	static constexpr int32 MaxRetries = 18;

	/** A notice waiting to be sent. */
	struct FDue
	{
		FKvPlayer Player;
		/** Clock seconds of the next attempt. */
		double At = 0.0;
		/** Failed attempts so far. */
		int32 Retries = 0;
	};

	/** Loads the saved period and seen list, then subscribes to the relay's period updates. */
	FKvRelayNotice(IKvGameHost& InHost, FKvEventBus& InBus, IKvNoticeStore& InStore, IKvLog& InLog);

	void OnPlayerConnected(const FKvPlayer& Player, double Now);
	void OnPlayerDisconnected(const FKvPlayer& Player);
	void OnPlayerRekeyed(const FString& OldGuid, const FString& NewGuid);
	void Tick(double Now);

	/** Takes a period from the relay: an invalid one is logged and replaced by the default. */
	void SetRepeatMinutes(int32 Minutes);
	int32 GetRepeatMinutes() const { return RepeatMinutes; }
	const TArray<FKvSeenPlayer>& GetSeen() const { return Seen; }
	const TArray<FDue>& GetWaiting() const { return Waiting; }

	/** The player's key in the seen list: the same across ports and name letter case; empty without a GUID. */
	static FString SeenKey(const FKvPlayer& Player);
	/** Whether the player should be told now (always, when there is no memory). */
	bool IsDue(const FKvPlayer& Player, int64 NowMinutes);
	void MarkSeen(const FKvPlayer& Player, int64 NowMinutes);
	/** Forgets entries that are expired, from the future (clock set back) or not valid keys. */
	void Prune(int64 NowMinutes);

private:
	static bool IsValidPeriod(int64 Minutes);
	/** Brings a relay-sent 64-bit value into range and applies it. */
	void TakePeriodFrom(const TSharedPtr<FKvObject>& Data, const FString& Key);
	void RemoveWaiting(const FString& Guid);

	IKvGameHost& Host;
	FKvEventBus& Bus;
	IKvNoticeStore& Store;
	IKvLog& Log;
	int32 RepeatMinutes = DefaultRepeatMinutes;
	/** Oldest first. */
	TArray<FKvSeenPlayer> Seen;
	TArray<FDue> Waiting;
};
