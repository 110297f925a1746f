#pragma once

#include "CoreMinimal.h"
#include "KvPlatform.h"
#include "KvRelayConnection.h"

/**
 * What the operator's status command shows, read from the client at one moment. Times are spans in seconds
 * back from that moment. It never holds the token: only whether one is set and its length.
 */
struct KESTOVANCORE_API FKvStatus
{
	/** The link has been started in this process; when not, NotStartedWhy says why. */
	bool bStarted = true;
	FString NotStartedWhy;
	EKvConnectionState State = EKvConnectionState::Down;
	double StateSeconds = 0.0;
	/** The relay refused this server for good. */
	bool bRefused = false;
	/** The link is down (or coming up) after having been down since OutageSeconds ago. */
	bool bInOutage = false;
	double OutageSeconds = 0.0;
	bool bRedialScheduled = false;
	double RedialInSeconds = 0.0;
	/** The address of the latest dial; empty before the first. */
	FString DialledHost;
	int32 DialledPort = 0;
	/** From the latest successful authentication; empty before the first. */
	FString ServerVersion;
	bool bHasLoss = false;
	FString LossReason;
	double LossSecondsAgo = 0.0;
	int64 EventsSent = 0;
	int32 EventsQueued = 0;
	int32 QueueCap = 0;
	/** Bytes the transport holds that the relay has not taken yet. */
	int64 UnsentBytes = 0;
	int64 EventsDropped = 0;
	/** Events handed back after a loss because the relay's TCP never acknowledged them. */
	int64 EventsRequeued = 0;
	int32 NoticePlayers = 0;
	int32 NoticeRepeatMinutes = 0;
	/** The effective settings with the token taken out. */
	FKvSettings Settings;
	int32 TokenLength = 0;
	bool bRelayHubInstances = false;
};

/** The operator's console: the commands' texts, composed from plain values so they can be checked alone. */
namespace KvConsole
{
/** The lower-case word for a link state: "down", "dialling", "awaiting the handshake reply", ... */
KESTOVANCORE_API FString StateName(EKvConnectionState State);
/** A span as whole units, largest first: "0s", "45s", "2m 05s", "1h 02m 05s", "3d 04h 05m". */
KESTOVANCORE_API FString Duration(double Seconds);
/** The lines of "Kestovan status". */
KESTOVANCORE_API TArray<FString> StatusLines(const FKvStatus& Status);
/**
 * One line per effective setting that differs, named by its key in Kestovan.ini, with the old and the new
 * value; for the token only "Token changed". Empty when nothing differs.
 */
KESTOVANCORE_API TArray<FString> ChangedSettings(const FKvSettings& Before, const FKvSettings& After);
/** Whether a setting of the link itself (address, token, redial interval, frame size) differs. */
KESTOVANCORE_API bool LinkSettingsDiffer(const FKvSettings& Before, const FKvSettings& After);
/** What the commands are, for a command that is malformed or unknown. */
KESTOVANCORE_API TArray<FString> UsageLines();
}
