// What a hostile relay can cost the game thread: whole-client ticks on a ready link, at 120 frames a second, while
// the relay sends one pattern without pause: the widest object and the deepest nesting a frame can hold, a stream
// that never separates its frames, bytes that are not UTF-8, or a flood of one inbound topic at 5000 invocations a
// second. Each benchmark times every frame and reports the median, the 99th percentile and the worst frame.
//
// A frame's time is the game thread's own processor time spent in the tick: on a shared machine a wall-clock
// frame also holds the spells in which the thread was not running at all, which are not the plug-in's cost (the
// worst wall-clock frame is reported beside it).

#include "KvBenchDoubles.h"
#include "KvClient.h"
#include "KvFrameReassembler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <malloc.h>
#include <string>

namespace
{
using namespace KvBench;
typedef std::chrono::steady_clock FSteady;

constexpr double FrameSeconds = 1.0 / 120.0;
/**
 * One second of play before measuring. The first frame of a stream lands on memory the process has never used,
 * and the system's page faults for it come once in a process's life, not with every frame; the longest pattern
 * goes round in under half a second.
 */
constexpr int32 WarmUpFrames = 120;
/** 10 s of play: a 99th percentile of a dozen frames above it. */
constexpr int32 MeasuredFrames = 120 * 10;
/** The streams repeat one pattern every few frames: 2 s of play show it many times over. */
constexpr int32 StreamFrames = 120 * 2;
/** What one socket read delivers. */
constexpr int32 ChunkBytes = 16384;
constexpr double InvocationsPerSecond = 5000.0;

/** Processor time of the calling thread. */
std::chrono::nanoseconds ThreadTime()
{
	timespec Now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
	return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
}

/** A frame as the relay writes it: its bytes and the separator. */
std::string Framed(const std::string& Json)
{
	return Json + '\x1e';
}

/** The most distinct members an object in one frame can have, below the longest frame held. */
std::string WideObject()
{
	std::string Json = "{\"type\":1,\"target\":\"v1/kestovan/web/chat\",\"arguments\":[{";
	for (int32 Index = 0; Json.size() + 32 < static_cast<size_t>(FKvFrameReassembler::RxLimit); ++Index)
	{
		Json += (Index > 0 ? ",\"k" : "\"k") + std::to_string(Index) + "\":0";
	}
	return Framed(Json + "}]}");
}

/** The most elements an array in one frame can hold. */
std::string LongArray(const char* Element)
{
	std::string Json = "{\"type\":1,\"target\":\"v1/kestovan/web/chat\",\"arguments\":[{\"a\":[";
	for (int32 Index = 0; Json.size() + 32 < static_cast<size_t>(FKvFrameReassembler::RxLimit); ++Index)
	{
		Json += (Index > 0 ? "," : "") + std::string(Element);
	}
	return Framed(Json + "]}]}");
}

/** The widest object again, with a member that holds null at its end: the members are gathered once more. */
std::string WideObjectEndingInNull()
{
	std::string Json = WideObject();
	return Json.substr(0, Json.size() - 4) + ",\"k0\":null}]}\x1e";
}

/** The deepest nesting a frame can hold. */
std::string DeepNesting()
{
	const std::string Head = "{\"type\":1,\"target\":\"v1/kestovan/web/chat\",\"arguments\":[";
	const size_t Depth = (static_cast<size_t>(FKvFrameReassembler::RxLimit) - Head.size() - 8) / 2;
	return Framed(Head + std::string(Depth, '[') + std::string(Depth, ']') + "]}");
}

std::string NoSeparators()
{
	std::string Stream;
	for (int32 Index = 0; Index < ChunkBytes * 4; ++Index)
	{
		Stream += static_cast<char>('a' + Index % 26);
	}
	return Stream;
}

/** Bytes that never form a UTF-8 character, cut into frames of 200 bytes. */
std::string InvalidUtf8()
{
	std::string Stream;
	uint32 Random = 2024;
	for (int32 Index = 0; Index < ChunkBytes * 4; ++Index)
	{
		Random = Random * 1103515245u + 12345u;
		Stream += Index % 200 == 199 ? '\x1e' : static_cast<char>(0x80 | ((Random >> 16) & 0x7F));
	}
	return Stream;
}

struct FPattern
{
	const char* Name;
	/** Sent without pause: the relay writes as fast as the client reads. */
	std::string Stream;
	/** Sent 5000 times a second. */
	std::string Invocation;
};

std::string Invocation(const char* Target, const char* Argument)
{
	return Framed(std::string("{\"type\":1,\"target\":\"") + Target + "\",\"arguments\":[" + Argument + "]}");
}

std::vector<FPattern> Patterns()
{
	return {
		{"wide_object", WideObject(), ""},
		{"wide_object_null", WideObjectEndingInNull(), ""},
		{"long_array", LongArray("0"), ""},
		{"array_of_objects", LongArray("{}"), ""},
		{"deep_nesting", DeepNesting(), ""},
		{"no_separators", NoSeparators(), ""},
		{"invalid_utf8", InvalidUtf8(), ""},
		{"discord_chatmessage", "",
			Invocation("v1/discord/chatmessage", R"({"Username":"Ann","Message":"hello from Discord"})")},
		{"discord_chat", "", Invocation("v1/kestovan/discord/chat", R"({"Username":"Ann","Message":"hi"})")},
		{"web_chat", "", Invocation("v1/kestovan/web/chat", R"({"Username":"Web User","Message":"from the portal"})")},
		{"network_chat", "",
			Invocation("v1/kestovan/network/chat", R"({"OriginServer":"EU #2","Username":"Bob","Message":"gg"})")},
		{"admin_kick", "", Invocation("v1/kestovan/admin/kick", R"({"PlayerGuid":"guid-nobody"})")},
		{"admin_ban", "", Invocation("v1/kestovan/admin/ban", R"({"PlayerName":"Nobody","PlayerIp":"10.9.9.9"})")},
		{"admin_unban", "", Invocation("v1/kestovan/admin/unban", R"({"PlayerGuid":"guid-banned"})")},
		{"admin_switchmap", "",
			Invocation("v1/kestovan/admin/switchmap", R"({"MapName":"DM-Deck","GameClass":"/Script/Mode.Rules"})")},
		{"admin_restartmap", "", Invocation("v1/kestovan/admin/restartmap", "{}")},
		{"admin_restartprocess", "", Invocation("v1/kestovan/admin/restartprocess", "{}")},
		{"admin_unknown", "", Invocation("v1/kestovan/admin/nonsense", "{}")},
		{"command_commands", "", Invocation("v1/kestovan/command/commands", R"({"PlayerGuid":"guid-nobody"})")},
		{"settings_relay_notice", "", Invocation("v1/kestovan/settings/relay-notice", R"({"RepeatMinutes":90})")},
		{"gateway_shutdown", "", Invocation("v1/kestovan/gateway/shutdown", "{}")},
	};
}

/** A match server with 64 players on a ready link, and the relay's side of one pattern. */
struct FHostileServer
{
	FHost Host;
	FTransport Transport;
	FSettings Settings;
	FNoticeStore Store;
	FClock Clock;
	FLog Log;
	FKvClient Client;
	const FPattern& Pattern;
	size_t Cursor = 0;
	double Due = 0.0;

	explicit FHostileServer(const FPattern& InPattern)
		: Client(Host, Transport, Settings, Store, Clock, Log)
		, Pattern(InPattern)
	{
		Host.Players = MatchPlayers(64);
		Host.MatchInfo.MapName = TEXT("CTF-Face");
		Host.MatchInfo.ModeLabel = TEXT("Capture the Flag");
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
		for (int32 Index = 0; Index < WarmUpFrames; ++Index)
		{
			Send();
			Clock.Time += FrameSeconds;
			Client.Tick();
		}
		return true;
	}

	/** What the relay writes before the next frame. */
	void Send()
	{
		if (!Pattern.Stream.empty())
		{
			// Always more waiting than a tick reads.
			while (Transport.Incoming.Num() - Transport.NextIncoming < 8)
			{
				TArray<uint8> Chunk;
				Chunk.SetNumUninitialized(ChunkBytes);
				for (int32 Index = 0; Index < ChunkBytes; ++Index)
				{
					Chunk[Index] = static_cast<uint8>(Pattern.Stream[Cursor]);
					Cursor = Cursor + 1 == Pattern.Stream.size() ? 0 : Cursor + 1;
				}
				Transport.Incoming.Add(MoveTemp(Chunk));
			}
			return;
		}
		Due += InvocationsPerSecond * FrameSeconds;
		TArray<uint8> Chunk;
		for (; Due >= 1.0; Due -= 1.0)
		{
			Chunk.Append(reinterpret_cast<const uint8*>(Pattern.Invocation.data()),
				static_cast<int32>(Pattern.Invocation.size()));
		}
		if (Chunk.Num() > 0)
		{
			Transport.Incoming.Add(MoveTemp(Chunk));
		}
	}
};

/**
 * The game's allocator on Linux (the engine's binned one) frees a small block at once. glibc's fast bins put that
 * work off until the next large block is freed or taken, and then do all of it: after a frame of a hundred
 * thousand values was freed over many ticks, whichever tick came next would be charged for all of them. Frame
 * times here are measured with every small block freed when it is freed.
 */
void FreeSmallBlocksAtOnce()
{
	static const bool bSet = mallopt(M_MXFAST, 0) != 0;
	(void)bSet;
}

void HostileRelay(benchmark::State& State, const FPattern& Pattern)
{
	FreeSmallBlocksAtOnce();
	FHostileServer Server(Pattern);
	if (!Server.Open())
	{
		State.SkipWithError("the link did not come up");
		return;
	}
	FFrameTimes Times;
	Times.Reserve(MeasuredFrames);
	FSteady::duration WallWorst = FSteady::duration::zero();
	for (auto _ : State)
	{
		Server.Send();
		Server.Clock.Time += FrameSeconds;
		const FSteady::time_point WallBegin = FSteady::now();
		const std::chrono::nanoseconds Begin = ThreadTime();
		Server.Client.Tick();
		const std::chrono::nanoseconds Elapsed = ThreadTime() - Begin;
		WallWorst = std::max(WallWorst, FSteady::now() - WallBegin);
		State.SetIterationTime(std::chrono::duration<double>(Elapsed).count());
		Times.Add(std::chrono::duration_cast<FSteady::duration>(Elapsed));
	}
	State.counters["wall_max_us"] = std::chrono::duration<double, std::micro>(WallWorst).count();
	if (Server.Client.GetConnection().GetState() != EKvConnectionState::Ready)
	{
		State.SkipWithError("the link went down while measuring");
		return;
	}
	Times.Report(State);
}

const bool bRegistered = []()
{
	static const std::vector<FPattern> All = Patterns();
	for (const FPattern& Pattern : All)
	{
		benchmark::RegisterBenchmark(("BM_HostileRelay/" + std::string(Pattern.Name)).c_str(),
			[&Pattern](benchmark::State& State) { HostileRelay(State, Pattern); })
			->UseManualTime()
			->Iterations(Pattern.Stream.empty() ? MeasuredFrames : StreamFrames)
			->Unit(benchmark::kMicrosecond);
	}
	return true;
}();
}
