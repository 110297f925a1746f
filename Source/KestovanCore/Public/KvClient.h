#pragma once

#include "CoreMinimal.h"
#include "KvChat.h"
#include "KvConsole.h"
#include "KvEgressBridge.h"
#include "KvEventBus.h"
#include "KvGameHost.h"
#include "KvHubStatus.h"
#include "KvLogSink.h"
#include "KvMatch.h"
#include "KvModeration.h"
#include "KvPlatform.h"
#include "KvRelayConnection.h"
#include "KvRelayNotice.h"
#include "KvRoster.h"

class IKvTransport;

/**
 * The composition root: owns the bus and every feature, wires them once, and drives them from one
 * tick per engine frame. Handlers keep a pointer to the client, so it is never copied or moved.
 */
class KESTOVANCORE_API FKvClient
{
public:
	static constexpr double RosterIntervalSeconds = 0.5;
	/** How long departures are held back after a map change is announced. */
	static constexpr double TravelGraceSeconds = 45.0;
	/** Most events held while the link is not ready. */
	static constexpr int32 EgressCapacity = 1000;

	FKvClient(IKvGameHost& InHost, IKvTransport& InTransport, IKvSettingsSource& InSettings, IKvNoticeStore& InStore,
		IKvClock& InClock, IKvLog& InLog);
	FKvClient(const FKvClient&) = delete;
	FKvClient& operator=(const FKvClient&) = delete;

	void Start();
	void Tick();
	/**
	 * Closes the link for good, writes any pending notice state and says how many log lines were left out; the owner
	 * calls it before destroying the client.
	 */
	void Shutdown();
	void OnMapStarted();
	void OnTravel(const FString& NextMap, const FString& NextModeLabel);
	void OnTravelFailed();
	void OnRosterHint();

	FKvEventBus& GetBus() { return Bus; }
	FKvRelayConnection& GetConnection() { return Connection; }
	FKvEgressBridge& GetEgress() { return Egress; }
	FKvRoster& GetRoster() { return Roster; }
	FKvChat& GetChat() { return Chat; }
	FKvMatch& GetMatch() { return Match; }
	FKvRelayNotice& GetNotice() { return Notice; }
	FKvHubStatus& GetHub() { return Hub; }
	/** Where every line of the core goes: lines written here are cleaned like the core's own. */
	IKvLog& GetLog() { return Log; }
	/** The link, the relay and the events as they stand now, with Effective stripped of its token. */
	FKvStatus GetStatus(const FKvSettings& Effective) const;

private:
	void OnAuthenticated();

	IKvGameHost& Host;
	IKvClock& Clock;
	/** Wraps the host's log; every member writes through it. */
	FKvLogSink Log;
	FKvEventBus Bus;
	FKvRelayConnection Connection;
	FKvEgressBridge Egress;
	FKvRoster Roster;
	FKvChat Chat;
	FKvMatch Match;
	FKvModeration Moderation;
	FKvRelayNotice Notice;
	FKvHubStatus Hub;
	double NextRosterAt;
	bool bRosterHint;
};
