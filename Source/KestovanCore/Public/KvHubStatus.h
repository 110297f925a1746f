#pragma once

#include "CoreMinimal.h"
#include "KvCaselessKeys.h"
#include "KvGameHost.h"

class FKvEventBus;
class FKvObject;
class IKvLog;

/**
 * The hub's list of running matches, sent to the relay. Reads the host's list every second and keeps it in a
 * stable order with per-match memory: when a match was first seen, its last known team scores, and an anchor
 * from which its elapsed time is extrapolated. Sends at once after every authentication, then on change (at
 * most every 5 s) and every 60 s while the link is up. On a server that is not a hub it only asks the host.
 */
class KESTOVANCORE_API FKvHubStatus
{
public:
	static constexpr double PollSeconds = 1.0;
	/** Least time between two sends caused by a change. */
	static constexpr double CoalesceSeconds = 5.0;
	/** A send is made at least this often while the link is up. */
	static constexpr double ResyncSeconds = 60.0;
	/** The most bytes of payload JSON a list takes, whatever the link's frames could carry. */
	static constexpr int32 MaxPayloadBytes = 48000;
	/** A match key not seen for longer than this loses its place in the order. */
	static constexpr double ForgetSeconds = 300.0;

	FKvHubStatus(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog);

	/** Every client tick; bLive is true exactly when the relay link is authenticated. */
	void Tick(double Now, bool bLive);
	/** After each successful authentication: polls, and on a hub sends at once. */
	void OnAuthenticated(double Now);
	/** The most bytes of payload JSON a list may take from now on: MaxPayloadBytes, or less when frames are smaller. */
	void SetPayloadLimit(int32 Bytes);
	/** The payload of the current list, with the elapsed times extrapolated to Now or without any. */
	TSharedRef<FKvObject> Build(double Now, bool bWithElapsed);

private:
	/** Seconds of play at the clock time At. */
	struct FAnchor
	{
		double Elapsed;
		double At;
	};
	struct FFirstSeen
	{
		int64 Order;
		double LastSeenAt;
	};

	void Poll(double Now);
	void Send(double Now);

	IKvGameHost& Host;
	FKvEventBus& Bus;
	IKvLog& Log;
	bool bHub;
	/** The listed matches of the last poll, keys cleaned, in first-seen order. */
	TArray<FKvHubMatch> Running;
	TKvCaselessMap<FAnchor> Anchors;
	TKvCaselessMap<FFirstSeen> FirstSeen;
	int64 NextOrder;
	/** The last non-empty team scores reported per key. */
	TKvCaselessMap<TArray<int32>> TeamScores;
	/** The list's JSON text at the last poll, without elapsed times, which change every second. */
	FString CurrentShape;
	bool bWarnedDuplicate;
	double NextPollAt;
	bool bSent;
	double LastSentAt;
	FString LastSentShape;
	/** CurrentShape differs from LastSentShape, ignoring case: kept up to date where either changes, so a tick never
	 * compares the two texts. */
	bool bShapeChanged;
	bool bWarnedCut;
	int32 PayloadLimit;
};
