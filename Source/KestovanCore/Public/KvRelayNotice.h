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
	/**
	 * Least time between two writes of the stored state. Changes are written at the next tick once this has passed
	 * since the last write, so a flood of relay settings costs one write per interval, not one per message.
	 */
	static constexpr double SaveIntervalSeconds = 5.0;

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
	/** Sends the notices that are due, then writes the stored state if it changed and the interval allows. */
	void Tick(double Now);
	/** Writes a pending change at once; the client calls it when it shuts down, so nothing is lost. */
	void Flush();
	bool HasPendingSave() const { return bSavePending; }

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
	/** Sends or retries every notice whose time has come. */
	void SendDue(double Now);
	/** Marks the stored state as changed; it is written by Tick or Flush. */
	void RequestSave() { bSavePending = true; }

	IKvGameHost& Host;
	FKvEventBus& Bus;
	IKvNoticeStore& Store;
	IKvLog& Log;
	int32 RepeatMinutes = DefaultRepeatMinutes;
	/** Oldest first. */
	TArray<FKvSeenPlayer> Seen;
	TArray<FDue> Waiting;
	bool bSavePending = false;
	/** Clock seconds before which no write happens; the first change is written at the next tick. */
	double NextSaveAt = TNumericLimits<double>::Lowest();
};
