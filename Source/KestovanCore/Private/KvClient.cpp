/*
 * Wires the parts of the relay client together and sets the order in which they run. The parts
 * publish events on the shared bus, from which the egress bridge hands them to the connection;
 * events lost with a link come back to the bridge's queue. Tick drives everything from one caller,
 * and each authentication triggers a full resend of match, players, catalog and hub matches.
 * Start, the map and travel calls and Shutdown come from the owner, with no Tick expected after
 * Shutdown.
 */
#include "KvClient.h"

#include "KvRules.h"
#include "KvTopics.h"
#include "KvValue.h"

constexpr double FKvClient::RosterIntervalSeconds;
constexpr double FKvClient::TravelGraceSeconds;
constexpr int32 FKvClient::EgressCapacity;

FKvClient::FKvClient(IKvGameHost& InHost, IKvTransport& InTransport, IKvSettingsSource& InSettings,
	IKvNoticeStore& InStore, IKvClock& InClock, IKvLog& InLog)
	: Host(InHost)
	, Clock(InClock)
	, Log(InLog, InSettings, InClock)
	, Bus(&Log)
	, Connection(InTransport, InSettings, Bus, InClock, Log)
	, Egress(
		  Bus,
		  [this](const FString& Topic, const TSharedPtr<FKvObject>& Data) { return Connection.SendEvent(Topic, Data); },
		  Log, EgressCapacity)
	, Roster(InHost, Bus, Log)
	, Chat(InHost, Bus, Log)
	, Match(InHost, Bus, Log)
	, Moderation(InHost, Bus, Roster, InSettings, Log)
	, Notice(InHost, Bus, InStore, Log)
	, Hub(InHost, Bus, Log)
	, NextRosterAt(0.0)
	, bRosterHint(false)
{
	// The roster is the notice's only source of joins, leaves and changed ids here, so a notice
	// can follow only from a roster sync or another roster update.
	Roster.OnConnected = [this](const FKvPlayer& Player) { Notice.OnPlayerConnected(Player, Clock.Now()); };
	Roster.OnDisconnected = [this](const FKvPlayer& Player) { Notice.OnPlayerDisconnected(Player); };
	Roster.OnRekeyed = [this](const FString& OldGuid, const FString& NewGuid)
	{ Notice.OnPlayerRekeyed(OldGuid, NewGuid); };
	// Events the relay never received when a link was lost leave again first after the next authentication.
	Connection.OnUnacknowledged = [this](TArray<FKvEgressBridge::FPending>& Events) { Egress.Requeue(Events); };
	// Last subscriber of the authenticated topic: the queue is flushed and the notice period taken first.
	Bus.Subscribe(
		KvTopics::InternalAuthenticated, [this](const FString&, const TSharedPtr<FKvObject>&) { OnAuthenticated(); });
}

void FKvClient::Start()
{
	Connection.Start();
}

void FKvClient::Tick()
{
	Connection.Tick();
	// What waited for room leaves before anything this tick publishes, so order holds.
	Egress.Tick();
	Match.Tick();
	const double Now = Clock.Now();
	// A hint brings the sync forward and also restarts the interval, so several hints between two
	// ticks cost one sync.
	if (bRosterHint || Now >= NextRosterAt)
	{
		bRosterHint = false;
		NextRosterAt = Now + RosterIntervalSeconds;
		Roster.Sync(Now);
	}
	// Runs after the sync, so a player found this tick is already known to the notice.
	Notice.Tick(Now);
	Hub.Tick(Now, Connection.GetState() == EKvConnectionState::Ready);
	// Last, so lines written by the steps above are flushed in the same tick.
	Log.Flush();
}

void FKvClient::Shutdown()
{
	// Closed before the log is finished, so what it logs while closing is still counted.
	Connection.Shutdown();
	// Notice-file writes and the log's count of lines left out wait for the next tick; there is none after this.
	Notice.Flush();
	Log.Finish();
}

void FKvClient::OnMapStarted()
{
	Match.OnMapStarted();
	// Only asks for a sync; the next Tick does it.
	bRosterHint = true;
}

void FKvClient::OnTravel(const FString& NextMap, const FString& NextModeLabel)
{
	// Players drop out of the game while a map loads, so departures are held back for the grace
	// period and not taken as real leaves at once.
	Roster.HoldDepartures(Clock.Now() + TravelGraceSeconds);
	// An empty name means the destination is unknown, and the current map's name stands in for it.
	const FString MapName = NextMap.IsEmpty() ? Host.GetMatchInfo().MapName : NextMap;
	Match.OnTravel(MapName, NextModeLabel);
}

void FKvClient::OnTravelFailed()
{
	Match.OnTravelCancelled();
	bRosterHint = true;
}

void FKvClient::OnRosterHint()
{
	bRosterHint = true;
}

void FKvClient::OnAuthenticated()
{
	// The lists are cut to the frames of this session, which took its frame limit from the settings at its dial.
	Roster.Sync(Clock.Now());
	// Follows the sync above, so what is sent next rests on the players present now and not on a
	// list up to one interval old.
	Match.PublishResync();
	Roster.PublishSync(Connection.PayloadRoom(KvTopics::ServerPlayersSync));
	FKvCatalog Catalog;
	Host.GetCatalog(Catalog);
	bool bCut = false;
	const TSharedPtr<FKvObject> Data =
		KvRules::BuildCatalog(Catalog, Connection.PayloadRoom(KvTopics::ServerCatalogSync), &bCut);
	// Null when the host offers no usable map; nothing is published then, not even the modes.
	if (Data.IsValid())
	{
		if (bCut)
		{
			Log.Info(TEXT("The map list is longer than can be sent; it was cut."));
		}
		Bus.Publish(KvTopics::ServerCatalogSync, Data);
	}
	// The limit must be in place before the hub hears of the authentication, or its list would be
	// sized by an earlier session's limit.
	Hub.SetPayloadLimit(Connection.PayloadRoom(KvTopics::ServerHubMatchesSync));
	Hub.OnAuthenticated(Clock.Now());
}

FKvStatus FKvClient::GetStatus(const FKvSettings& Effective) const
{
	// Read once, so all the durations below refer to the same moment.
	const double Now = Clock.Now();
	FKvStatus Status;
	Status.State = Connection.GetState();
	Status.StateSeconds = Now - Connection.GetStateSince();
	Status.bRefused = Connection.IsRefused();
	double Since = 0.0;
	Status.bInOutage = Connection.GetOutageSince(Since);
	Status.OutageSeconds = Status.bInOutage ? Now - Since : 0.0;
	double DialAt = 0.0;
	Status.bRedialScheduled = Connection.GetNextDialAt(DialAt);
	// A dial due at 105 with the clock at 100 gives 5; 0 is reported when none is scheduled, so
	// bRedialScheduled must be read with it.
	Status.RedialInSeconds = Status.bRedialScheduled ? DialAt - Now : 0.0;
	Status.DialledHost = Connection.GetDialledHost();
	Status.DialledPort = Connection.GetDialledPort();
	Status.ServerVersion = Connection.GetServerVersion();
	Status.bHasLoss = Connection.HasLastLoss();
	Status.LossReason = Connection.GetLastLossReason();
	Status.LossSecondsAgo = Status.bHasLoss ? Now - Connection.GetLastLossAt() : 0.0;
	Status.EventsSent = Egress.GetSentCount();
	Status.EventsDropped = Egress.GetDroppedCount();
	Status.EventsRequeued = Egress.Requeued();
	Status.EventsQueued = Egress.QueueLength();
	Status.QueueCap = Egress.GetCap();
	Status.UnsentBytes = Connection.GetUnsentBytes();
	Status.NoticePlayers = Notice.GetSeen().Num();
	Status.NoticeRepeatMinutes = Notice.GetRepeatMinutes();
	Status.Settings = Effective;
	// The status is meant to be shown, so the copy loses the token; its length is taken from
	// Effective, which still has it.
	Status.Settings.Token.Empty();
	Status.TokenLength = Effective.Token.Len();
	return Status;
}
