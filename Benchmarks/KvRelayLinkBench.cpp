// The relay link's bulk paths: cutting a received stream into frames, beside a plain memchr split of the same
// bytes, and draining a full egress backlog through the connection after an outage.

#include "KvBenchDoubles.h"
#include "KvEgressBridge.h"
#include "KvEventBus.h"
#include "KvFrameReassembler.h"
#include "KvJson.h"
#include "KvRelayConnection.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace KvBench;

/** What the transport reads at most at once. */
constexpr size_t ChunkBytes = 16384;

/**
 * About a mebibyte of what the relay sends: chat from Discord and the web (some of it beyond ASCII), pings, admin
 * commands and relay-notice settings, each frame ended by the separator.
 */
const std::string& InboundStream()
{
	static const std::string Stream = []
	{
		const std::string Frames[] = {
			"{\"type\":1,\"target\":\"v1/discord/chatmessage\",\"arguments\":[{\"Username\":\"moderator_17\","
			"\"Message\":\"Tournament starts in 10 minutes, sign-ups close soon \xE2\x80\x94 good luck everyone!\"}]}",
			"{\"type\":6}",
			"{\"type\":1,\"target\":\"v1/kestovan/web/chat\",\"arguments\":[{\"Username\":\"J\xC3\xB3hann\","
			"\"Message\":\"anyone up for a 2v2 on Face later?\"}]}",
			"{\"type\":1,\"target\":\"v1/kestovan/admin/kick\",\"arguments\":[{\"PlayerGuid\":"
			"\"5e1f00059a2b5400000000b200c0ffeb\",\"PlayerIp\":\"203.0.113.15\",\"PlayerName\":\"Raptor5\"}]}",
			"{\"type\":1,\"target\":\"v1/kestovan/network/chat\",\"arguments\":[{\"Username\":\"Lauren\","
			"\"OriginServer\":\"EU Duel #2\",\"Message\":\"\xE4\xB8\xAD\xE6\x96\x87 gg wp \xF0\x9F\x98\x80\"}]}",
			"{\"type\":1,\"target\":\"v1/kestovan/settings/relay-notice\",\"arguments\":[{\"RepeatMinutes\":720}]}",
		};
		std::string Out;
		for (size_t Index = 0; Out.size() < 1024 * 1024; ++Index)
		{
			Out += Frames[Index % 6];
			Out += '\x1e';
		}
		return Out;
	}();
	return Stream;
}

void BM_ReassemblerSplit(benchmark::State& State)
{
	const std::string& Stream = InboundStream();
	const uint8* Bytes = reinterpret_cast<const uint8*>(Stream.data());
	FKvFrameReassembler Rx(nullptr);
	FString Frame;
	int64 Frames = 0;
	for (auto _ : State)
	{
		for (size_t Offset = 0; Offset < Stream.size(); Offset += ChunkBytes)
		{
			Rx.Push(Bytes + Offset, static_cast<int32>(std::min(ChunkBytes, Stream.size() - Offset)));
			while (Rx.TryPop(Frame))
			{
				++Frames;
				benchmark::DoNotOptimize(*Frame);
			}
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Stream.size()));
	State.counters["frames"] = benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReassemblerSplit);

/**
 * The plain way to cut the same stream: append each chunk to a byte string, find separators with memchr, copy
 * each frame out as a byte string, drop what was consumed before the next chunk.
 */
void BM_MemchrSplit(benchmark::State& State)
{
	const std::string& Stream = InboundStream();
	std::string Buffer;
	std::string Frame;
	int64 Frames = 0;
	for (auto _ : State)
	{
		for (size_t Offset = 0; Offset < Stream.size(); Offset += ChunkBytes)
		{
			Buffer.append(Stream, Offset, std::min(ChunkBytes, Stream.size() - Offset));
			size_t Start = 0;
			for (;;)
			{
				const void* Found = std::memchr(Buffer.data() + Start, 0x1e, Buffer.size() - Start);
				if (Found == nullptr)
				{
					break;
				}
				const size_t End = static_cast<size_t>(static_cast<const char*>(Found) - Buffer.data());
				Frame.assign(Buffer, Start, End - Start);
				++Frames;
				benchmark::DoNotOptimize(Frame.data());
				Start = End + 1;
			}
			Buffer.erase(0, Start);
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Stream.size()));
	State.counters["frames"] = benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemchrSplit);

/** The plain split followed by the decoding the reassembler does: shows what the decoding itself costs. */
void BM_MemchrSplitDecode(benchmark::State& State)
{
	const std::string& Stream = InboundStream();
	std::string Buffer;
	FString Frame;
	int64 Frames = 0;
	for (auto _ : State)
	{
		for (size_t Offset = 0; Offset < Stream.size(); Offset += ChunkBytes)
		{
			Buffer.append(Stream, Offset, std::min(ChunkBytes, Stream.size() - Offset));
			size_t Start = 0;
			for (;;)
			{
				const void* Found = std::memchr(Buffer.data() + Start, 0x1e, Buffer.size() - Start);
				if (Found == nullptr)
				{
					break;
				}
				const size_t End = static_cast<size_t>(static_cast<const char*>(Found) - Buffer.data());
				KvJson::FromUtf8(
					reinterpret_cast<const uint8*>(Buffer.data()) + Start, static_cast<int32>(End - Start), Frame);
				++Frames;
				benchmark::DoNotOptimize(*Frame);
				Start = End + 1;
			}
			Buffer.erase(0, Start);
		}
	}
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Stream.size()));
	State.counters["frames"] = benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemchrSplitDecode);

/** The events of a long outage, in the mix the features publish them. */
TArray<FKvEgressBridge::FPending> Backlog(int32 Count)
{
	TArray<FKvEgressBridge::FPending> Events;
	const TArray<FKvPlayer> Players = MatchPlayers(64);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FKvPlayer& Player = Players[Index % 64];
		const FKvPlayer& Other = Players[(Index * 7 + 3) % 64];
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		FKvEgressBridge::FPending Event;
		switch (Index % 4)
		{
			case 0:
				Event.Topic = KvTopics::PlayerChat;
				Data->Text(TEXT("PlayerName"), Player.Name)
					.Text(TEXT("PlayerIp"), Player.Ip)
					.Text(TEXT("PlayerGuid"), Player.Guid)
					.Text(TEXT("Message"), TEXT("who has our flag?? défense mid now"));
				break;
			case 1:
				Event.Topic = KvTopics::PlayerDied;
				Data->Text(TEXT("KillerName"), Other.Name)
					.Text(TEXT("PlayerName"), Player.Name)
					.Text(TEXT("Weapon"), TEXT("Shock Rifle"))
					.Flag(TEXT("Headshot"), Index % 3 == 0);
				break;
			case 2:
				Event.Topic = KvTopics::MatchTeamScore;
				Data->Text(TEXT("Team"), TEXT("red"))
					.Number(TEXT("Score"), Index / 4)
					.Text(TEXT("Label"), TEXT("Red Team"))
					.Text(TEXT("ColorKey"), TEXT("red"));
				break;
			default:
				Event.Topic = KvTopics::PlayerConnected;
				Data->Text(TEXT("PlayerName"), Player.Name)
					.Text(TEXT("PlayerIp"), Player.Ip)
					.Text(TEXT("PlayerGuid"), Player.Guid);
				break;
		}
		Event.Data = Data;
		Events.Add(Event);
	}
	return Events;
}

/** The whole backlog of 1000 events leaving through the connection when the link is ready again. */
void BM_EgressFlush(benchmark::State& State)
{
	FTransport Transport;
	FSettings Settings;
	FClock Clock;
	FLog Log;
	FKvEventBus Bus(&Log);
	FKvRelayConnection Connection(Transport, Settings, Bus, Clock, Log);
	FKvEgressBridge Egress(
		Bus,
		[&Connection](const FString& Topic, const TSharedPtr<FKvObject>& Data)
		{ return Connection.SendEvent(Topic, Data); },
		Log, 1000);
	Connection.Start();
	Connection.Tick();
	Transport.Feed(HandshakeReply());
	Connection.Tick();
	Transport.Feed(AuthAccepted());
	Connection.Tick();
	if (Connection.GetState() != EKvConnectionState::Ready || !Egress.IsReady())
	{
		State.SkipWithError("the link did not come up");
		return;
	}
	const TArray<FKvEgressBridge::FPending> Events = Backlog(1000);
	const int64 BytesBefore = Transport.SentBytes;
	for (auto _ : State)
	{
		// The outage: the bridge hears the link is lost and holds everything published meanwhile.
		Bus.Publish(KvTopics::InternalLost, nullptr);
		for (const FKvEgressBridge::FPending& Event : Events)
		{
			Bus.Publish(Event.Topic, Event.Data);
		}
		if (Egress.QueueLength() != 1000)
		{
			State.SkipWithError("the backlog did not fill");
			return;
		}
		const std::chrono::steady_clock::time_point Begin = std::chrono::steady_clock::now();
		Egress.Flush();
		const std::chrono::steady_clock::duration Elapsed = std::chrono::steady_clock::now() - Begin;
		State.SetIterationTime(std::chrono::duration<double>(Elapsed).count());
		if (Egress.QueueLength() != 0)
		{
			State.SkipWithError("the backlog did not drain");
			return;
		}
	}
	State.counters["wire_bytes"] =
		static_cast<double>(Transport.SentBytes - BytesBefore) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_EgressFlush)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
