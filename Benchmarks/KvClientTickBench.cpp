// What the plug-in costs the game thread per frame: the client's tick on a ready link, with the game hooks of the
// same frame, on a full match server (idle and under load) and on the largest hub. Each benchmark times every
// frame itself and reports the median, the 99.9th percentile and the worst frame.

#include "KvBenchDoubles.h"
#include "KvChat.h"
#include "KvClient.h"
#include "KvMatch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{
using namespace KvBench;
typedef std::chrono::steady_clock FSteady;

constexpr double FrameSeconds = 1.0 / 120.0;
/** The relay pings an idle link well within the 45 s silence limit. */
constexpr int32 FramesPerPing = 120 * 10;
/** Frames run before measuring: the roster is tracked and the relay notices are shown by then. */
constexpr int32 WarmUpFrames = 120 * 40;
/** 100 s of play at 120 Hz: enough frames for a 99.9th percentile of a hundred or so above it. */
constexpr int32 MeasuredFrames = 120 * 100;

/** A match server with 64 players on a ready link. */
struct FMatchServer
{
	FHost Host;
	FTransport Transport;
	FSettings Settings;
	FNoticeStore Store;
	FClock Clock;
	FLog Log;
	FKvClient Client;
	int64 Frame = 0;

	FMatchServer()
		: Client(Host, Transport, Settings, Store, Clock, Log)
	{
		Host.Players = MatchPlayers(64);
		Host.MatchInfo.MapName = TEXT("CTF-Face");
		Host.MatchInfo.ModeLabel = TEXT("Capture the Flag");
		Host.MatchInfo.ServerAddress = TEXT("203.0.113.5:7777");
		Host.MatchInfo.MaxPlayers = 64;
		Host.MatchInfo.bTeamGame = true;
		Host.Catalog = LargeCatalog(300);
	}

	bool Open()
	{
		Client.OnMapStarted();
		if (!BringUp(Client, Transport, Clock))
		{
			return false;
		}
		Client.GetMatch().OnPhase(KvMatchPhase::InProgress, -1);
		for (int32 Index = 0; Index < WarmUpFrames; ++Index)
		{
			NextFrame();
			Client.Tick();
		}
		return true;
	}

	/** Advances the clock by one frame and lets the relay ping now and then. */
	void NextFrame()
	{
		++Frame;
		Clock.Time += FrameSeconds;
		if (Frame % FramesPerPing == 0)
		{
			Transport.Feed(Ping());
		}
	}

	bool StillReady() const
	{
		return const_cast<FKvClient&>(Client).GetConnection().GetState() == EKvConnectionState::Ready &&
			Log.ErrorCount == 0;
	}
};

void BM_ClientTickMatchIdle(benchmark::State& State)
{
	FMatchServer Server;
	if (!Server.Open())
	{
		State.SkipWithError("the link did not come up");
		return;
	}
	FFrameTimes Times;
	Times.Reserve(MeasuredFrames);
	for (auto _ : State)
	{
		Server.NextFrame();
		const FSteady::time_point Begin = FSteady::now();
		Server.Client.Tick();
		const FSteady::duration Elapsed = FSteady::now() - Begin;
		State.SetIterationTime(std::chrono::duration<double>(Elapsed).count());
		Times.Add(Elapsed);
	}
	if (!Server.StillReady())
	{
		State.SkipWithError("the link went down while measuring");
		return;
	}
	Times.Report(State);
}
BENCHMARK(BM_ClientTickMatchIdle)->UseManualTime()->Iterations(MeasuredFrames)->Unit(benchmark::kMicrosecond);

/**
 * 200 events a second at 120 frames a second, in a fixed rotation of twenty: five chat lines typed in the game,
 * one chat line from Discord, six kills, four team-score changes and four roster changes (a rename, a team
 * switch, a spectator toggle, a departure or a return), so 50, 10, 60, 40 and 40 of each per second. Chat, kills
 * and scores reach the core through the hooks during the frame; roster changes show at the next roster sync and
 * inbound chat is read in the tick. The time of a frame covers the hooks and the tick.
 */
class FMatchLoad
{
public:
	explicit FMatchLoad(FMatchServer& InServer)
		: Server(InServer)
	{
		Scores = {0, 0};
	}

	/** Changes the game's state for this frame and notes the hooks the game will call during it. */
	void Prepare()
	{
		Accumulated += EventsPerSecond * FrameSeconds;
		Due.Reset();
		while (Accumulated >= 1.0)
		{
			Accumulated -= 1.0;
			const int32 Slot = static_cast<int32>(Sequence++ % 20);
			if (Slot < 5)
			{
				Due.Add(EHook::Chat);
			}
			else if (Slot < 6)
			{
				FeedInboundChat();
			}
			else if (Slot < 12)
			{
				Due.Add(EHook::Kill);
			}
			else if (Slot < 16)
			{
				Due.Add(EHook::Score);
			}
			else
			{
				ChangeRoster();
			}
		}
	}

	/** The hooks the game calls during this frame. */
	void TimedHooks()
	{
		for (const EHook Hook : Due)
		{
			switch (Hook)
			{
				case EHook::Chat:
					Chat();
					break;
				case EHook::Kill:
					Kill();
					break;
				default:
					Score();
					break;
			}
		}
	}

private:
	enum class EHook : uint8
	{
		Chat,
		Kill,
		Score,
	};

	static constexpr double EventsPerSecond = 200.0;

	FKvPlayer& Someone(int32 Salt)
	{
		TArray<FKvPlayer>& Players = Server.Host.Players;
		return Players[static_cast<int32>((Sequence * 7 + Salt) % Players.Num())];
	}

	void Chat()
	{
		static const TCHAR* Lines[] = {TEXT("gg"), TEXT("nice shot!"), TEXT("who has our flag?? mid now"),
			TEXT("lol that translocator"), TEXT("défense please, they are coming low")};
		Server.Client.GetChat().OnPlayerChat(Someone(1), Lines[Sequence % 5], false, false);
	}

	void Kill()
	{
		const FKvPlayer& VictimPlayer = Someone(2);
		const FKvPlayer& KillerPlayer = Someone(5);
		FKvCombatant Victim;
		Victim.Name = VictimPlayer.Name;
		Victim.Guid = VictimPlayer.Guid;
		Victim.bValid = true;
		Victim.Team = VictimPlayer.Team;
		FKvCombatant Killer;
		Killer.Name = KillerPlayer.Name;
		Killer.Guid = KillerPlayer.Guid;
		Killer.bValid = true;
		Killer.Team = KillerPlayer.Team;
		Server.Client.GetMatch().OnDeath(Victim, Killer, TEXT("Shock Rifle"), Sequence % 3 == 0, false, false);
	}

	void Score()
	{
		Scores[Sequence % 2] += 1;
		Server.Client.GetMatch().OnTeamScores(Scores);
	}

	void FeedInboundChat()
	{
		const std::string Frame = "{\"type\":1,\"target\":\"v1/discord/chatmessage\",\"arguments\":[{\"Username\":"
								  "\"moderator_" +
			std::to_string(Sequence % 97) +
			"\",\"Message\":\"Tournament starts in 10 minutes, sign-ups close soon \\u2014 good "
			"luck everyone!\"}]}";
		Server.Transport.Feed(Frame);
	}

	void ChangeRoster()
	{
		TArray<FKvPlayer>& Players = Server.Host.Players;
		switch (RosterTurn++ % 4)
		{
			case 0:
				Someone(3).Name = PlayerName(static_cast<int32>(Sequence));
				break;
			case 1:
			{
				FKvPlayer& Player = Someone(4);
				Player.Team = 1 - FMath::Max(0, Player.Team);
				break;
			}
			case 2:
			{
				FKvPlayer& Player = Someone(6);
				Player.bSpectator = !Player.bSpectator;
				break;
			}
			default:
				if (bAway)
				{
					Players.Add(Away);
					bAway = false;
				}
				else
				{
					const int32 Index = static_cast<int32>(Sequence % Players.Num());
					Away = Players[Index];
					Players.RemoveAt(Index);
					bAway = true;
				}
				break;
		}
	}

	FMatchServer& Server;
	TArray<int32> Scores;
	TArray<EHook> Due;
	double Accumulated = 0.0;
	int64 Sequence = 0;
	int64 RosterTurn = 0;
	FKvPlayer Away;
	bool bAway = false;
};

void BM_ClientTickMatchLoaded(benchmark::State& State)
{
	FMatchServer Server;
	if (!Server.Open())
	{
		State.SkipWithError("the link did not come up");
		return;
	}
	FMatchLoad Load(Server);
	FFrameTimes Times;
	Times.Reserve(MeasuredFrames);
	const int64 FramesBefore = Server.Transport.SentFrames;
	for (auto _ : State)
	{
		Server.NextFrame();
		Load.Prepare();
		const FSteady::time_point Begin = FSteady::now();
		Load.TimedHooks();
		Server.Client.Tick();
		const FSteady::duration Elapsed = FSteady::now() - Begin;
		State.SetIterationTime(std::chrono::duration<double>(Elapsed).count());
		Times.Add(Elapsed);
	}
	if (!Server.StillReady())
	{
		State.SkipWithError("the link went down while measuring");
		return;
	}
	Times.Report(State);
	State.counters["sent_per_s"] =
		static_cast<double>(Server.Transport.SentFrames - FramesBefore) / (MeasuredFrames * FrameSeconds);
}
BENCHMARK(BM_ClientTickMatchLoaded)->UseManualTime()->Iterations(MeasuredFrames)->Unit(benchmark::kMicrosecond);

/**
 * The loaded match again, but the relay acknowledges nothing (a silent link) and every 5 s the link is lost: the
 * lost tick hands every remembered event back to the queue, and the redial 5 s later sends them again. Beside the
 * loaded row, it shows what remembering each frame and handing them back costs the frames around a loss.
 */
void BM_ClientTickMatchLoadedLinkLost(benchmark::State& State)
{
	FMatchServer Server;
	if (!Server.Open())
	{
		State.SkipWithError("the link did not come up");
		return;
	}
	FMatchLoad Load(Server);
	FFrameTimes Times;
	Times.Reserve(MeasuredFrames);
	FKvRelayConnection& Connection = Server.Client.GetConnection();
	Server.Transport.Unacknowledged = -1;
	const int32 FramesPerLoss = 120 * 5;
	int64 Losses = 0;
	EKvConnectionState Answered = EKvConnectionState::Down;
	for (auto _ : State)
	{
		Server.NextFrame();
		Load.Prepare();
		const EKvConnectionState Now = Connection.GetState();
		if (Now == EKvConnectionState::Ready && Server.Frame % FramesPerLoss == 0)
		{
			Server.Transport.State = EKvTransportState::Failed;
			++Losses;
		}
		else if (Now != Answered && Now == EKvConnectionState::AwaitingHandshake)
		{
			Server.Transport.Feed(HandshakeReply());
		}
		else if (Now != Answered && Now == EKvConnectionState::AwaitingAuth)
		{
			Server.Transport.Feed(AuthAccepted());
		}
		Answered = Now;
		const FSteady::time_point Begin = FSteady::now();
		Load.TimedHooks();
		Server.Client.Tick();
		const FSteady::duration Elapsed = FSteady::now() - Begin;
		State.SetIterationTime(std::chrono::duration<double>(Elapsed).count());
		Times.Add(Elapsed);
	}
	Times.Report(State);
	State.counters["losses"] = static_cast<double>(Losses);
	State.counters["requeued"] = static_cast<double>(Server.Client.GetEgress().Requeued());
}
BENCHMARK(BM_ClientTickMatchLoadedLinkLost)->UseManualTime()->Iterations(MeasuredFrames)->Unit(benchmark::kMicrosecond);

/** The largest hub: 64 matches of 64 players with the longest names and identities, scores changing every second. */
struct FHubServer
{
	FHost Host;
	FTransport Transport;
	FSettings Settings;
	FNoticeStore Store;
	FClock Clock;
	FLog Log;
	FKvClient Client;
	int64 Frame = 0;

	FHubServer()
		: Client(Host, Transport, Settings, Store, Clock, Log)
	{
		Host.bHub = true;
		Host.HubMatches = HubOfLongNames();
		Host.Players = MatchPlayers(16);
		Host.MatchInfo.MapName = TEXT("UT-Entry");
		Host.MatchInfo.ModeLabel = TEXT("Hub");
		Host.Catalog = LargeCatalog(300);
	}

	bool Open()
	{
		Client.OnMapStarted();
		if (!BringUp(Client, Transport, Clock))
		{
			return false;
		}
		for (int32 Index = 0; Index < 120 * 10; ++Index)
		{
			NextFrame();
			Client.Tick();
		}
		return true;
	}

	/** One frame on: the instances report their clocks and a few scores change once a second. */
	void NextFrame()
	{
		++Frame;
		Clock.Time += FrameSeconds;
		if (Frame % FramesPerPing == 0)
		{
			Transport.Feed(Ping());
		}
		if (Frame % 120 == 0)
		{
			for (FKvHubMatch& Match : Host.HubMatches)
			{
				Match.GameTime = FMath::Max(0.f, Match.GameTime - 1.f);
			}
			FKvHubMatch& Changed = Host.HubMatches[static_cast<int32>((Frame / 120) % 64)];
			Changed.Players[static_cast<int32>((Frame / 120) % 64)].Score += 3;
			Changed.TeamScores[0] += 1;
		}
	}
};

void BM_ClientTickHub(benchmark::State& State)
{
	FHubServer Server;
	if (!Server.Open())
	{
		State.SkipWithError("the link did not come up");
		return;
	}
	FFrameTimes Times;
	Times.Reserve(120 * 60);
	const int64 FramesBefore = Server.Transport.SentFrames;
	for (auto _ : State)
	{
		Server.NextFrame();
		const FSteady::time_point Begin = FSteady::now();
		Server.Client.Tick();
		const FSteady::duration Elapsed = FSteady::now() - Begin;
		State.SetIterationTime(std::chrono::duration<double>(Elapsed).count());
		Times.Add(Elapsed);
	}
	if (Server.Client.GetConnection().GetState() != EKvConnectionState::Ready)
	{
		State.SkipWithError("the link went down while measuring");
		return;
	}
	Times.Report(State);
	State.counters["frames_sent"] = static_cast<double>(Server.Transport.SentFrames - FramesBefore);
}
// A minute of frames: 60 polls, a dozen of them followed by a send in the same frame.
BENCHMARK(BM_ClientTickHub)->UseManualTime()->Iterations(120 * 60)->Unit(benchmark::kMicrosecond);
}

namespace
{
/**
 * The game's own share of a hub poll: writing the 64 matches of 64 players over the list of the poll before.
 */
void BM_HubHostCopy(benchmark::State& State)
{
	FHost Host;
	Host.bHub = true;
	Host.HubMatches = HubOfLongNames();
	TArray<FKvHubMatch> Read;
	for (auto _ : State)
	{
		Host.GetHubMatches(Read);
	}
}
BENCHMARK(BM_HubHostCopy)->Unit(benchmark::kMicrosecond);
}
