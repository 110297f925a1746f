// The JSON codec on the payloads the plug-in really sends and receives, beside RapidJSON writing and parsing the
// same documents. Throughput counts the UTF-8 bytes of the document, the same for both sides.

#include "KvBenchDoubles.h"
#include "KvChat.h"
#include "KvEventBus.h"
#include "KvHubStatus.h"
#include "KvJson.h"
#include "KvRoster.h"
#include "KvRules.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

namespace
{
using namespace KvBench;

struct FDocument
{
	const char* Name;
	/** What the codec writes. */
	TSharedPtr<FKvObject> Object;
	/** Its UTF-8 text, which both readers parse and both writers produce. */
	std::string Utf8;
	/** The same document held by RapidJSON, for its writer. */
	rapidjson::Document Peer;
};

/** Catches the first payload a feature publishes under Topic. */
TSharedPtr<FKvObject> Capture(FKvEventBus& Bus, const TCHAR* Topic, const TFunction<void()>& Action)
{
	TSharedPtr<FKvObject> Caught;
	Bus.Subscribe(Topic,
		[&Caught](const FString&, const TSharedPtr<FKvObject>& Data)
		{
		if (!Caught.IsValid())
		{
			Caught = Data;
		}
	});
	Action();
	return Caught;
}

std::string Utf8Of(const FKvObject& Object)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(KvJson::Encode(Object), Bytes);
	return std::string(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
}

void AddDocument(std::vector<FDocument>& Out, const char* Name, const TSharedPtr<FKvObject>& Object)
{
	Out.emplace_back();
	FDocument& Document = Out.back();
	Document.Name = Name;
	Document.Object = Object;
	Document.Utf8 = Utf8Of(*Object);
	Document.Peer.Parse(Document.Utf8.c_str(), Document.Utf8.size());
}

/** A frame as it arrives from the relay, decoded once so the writers have it too. */
void AddInbound(std::vector<FDocument>& Out, const char* Name, const char* Frame)
{
	TArray<uint8> Bytes;
	Bytes.Append(reinterpret_cast<const uint8*>(Frame), static_cast<int32>(std::strlen(Frame)));
	TSharedPtr<FKvObject> Object;
	KvJson::TryDecode(KvJson::FromUtf8(Bytes.GetData(), Bytes.Num()), Object);
	AddDocument(Out, Name, Object);
}

const std::vector<FDocument>& Documents()
{
	static std::vector<FDocument> All = []
	{
		std::vector<FDocument> Out;
		Out.reserve(8);
		FHost Host;
		Host.Players = MatchPlayers(64);
		Host.MatchInfo.bTeamGame = true;
		FLog Log;
		FKvEventBus Bus(&Log);
		FKvChat Chat(Host, Bus, Log);
		FKvRoster Roster(Host, Bus, Log);

		AddDocument(Out, "chat",
			Capture(Bus, KvTopics::PlayerChat,
				[&] { Chat.OnPlayerChat(Host.Players[5], TEXT("who has our flag?? défense mid now"), false, false); }));
		AddDocument(Out, "players64",
			Capture(Bus, KvTopics::ServerPlayersSync,
				[&]
				{
			Roster.Sync(0.0);
			Roster.PublishSync(MAX_int32);
			}));
		TKvCaselessMap<int32> Elapsed;
		const TArray<FKvHubMatch> Hub = LargeHub(16, 16);
		for (const FKvHubMatch& Match : Hub)
		{
			Elapsed.Add(Match.Key, 1234);
		}
		AddDocument(Out, "hub48k", KvRules::BuildHubMatches(Hub, &Elapsed, FKvHubStatus::MaxPayloadBytes, nullptr));
		AddDocument(Out, "catalog2048", KvRules::BuildCatalog(LargeCatalog(2048), MAX_int32, nullptr));
		AddInbound(Out, "inbound_chat",
			"{\"type\":1,\"target\":\"v1/discord/chatmessage\",\"arguments\":[{\"Username\":\"moderator_17\","
			"\"Message\":\"Tournament starts in 10 minutes, sign-ups close soon \\u2014 good luck "
			"everyone!\"}]}");
		AddInbound(Out, "inbound_admin",
			"{\"type\":1,\"target\":\"v1/kestovan/admin/kick\",\"arguments\":[{\"PlayerGuid\":"
			"\"5e1f00059a2b5400000000b200c0ffeb\",\"PlayerIp\":\"203.0.113.15\",\"PlayerName\":\"Raptor5\"}]}");
		check(Out.size() == static_cast<size_t>(JsonDocumentCount()));
		return Out;
	}();
	return All;
}

const FDocument& DocumentAt(benchmark::State& State)
{
	return Documents()[static_cast<size_t>(State.range(0))];
}

void Finish(benchmark::State& State, const FDocument& Document)
{
	State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document.Utf8.size()));
	State.SetLabel(Document.Name);
	State.counters["doc_bytes"] = static_cast<double>(Document.Utf8.size());
}

void BM_KvEncodeUtf8(benchmark::State& State)
{
	const FDocument& Document = DocumentAt(State);
	TArray<uint8> Bytes;
	for (auto _ : State)
	{
		KvJson::ToUtf8(KvJson::Encode(*Document.Object), Bytes);
		benchmark::DoNotOptimize(Bytes.GetData());
	}
	Finish(State, Document);
}

void BM_RapidJsonWrite(benchmark::State& State)
{
	const FDocument& Document = DocumentAt(State);
	rapidjson::StringBuffer Buffer;
	for (auto _ : State)
	{
		Buffer.Clear();
		rapidjson::Writer<rapidjson::StringBuffer> Writer(Buffer);
		Document.Peer.Accept(Writer);
		benchmark::DoNotOptimize(Buffer.GetString());
	}
	Finish(State, Document);
}

void BM_KvUtf8Decode(benchmark::State& State)
{
	const FDocument& Document = DocumentAt(State);
	const uint8* Bytes = reinterpret_cast<const uint8*>(Document.Utf8.data());
	const int32 Count = static_cast<int32>(Document.Utf8.size());
	for (auto _ : State)
	{
		TSharedPtr<FKvObject> Object;
		const bool bOk = KvJson::TryDecode(KvJson::FromUtf8(Bytes, Count), Object);
		benchmark::DoNotOptimize(bOk);
		benchmark::DoNotOptimize(Object.Get());
	}
	Finish(State, Document);
}

void BM_RapidJsonParse(benchmark::State& State)
{
	const FDocument& Document = DocumentAt(State);
	for (auto _ : State)
	{
		rapidjson::Document Parsed;
		Parsed.Parse(Document.Utf8.data(), Document.Utf8.size());
		benchmark::DoNotOptimize(Parsed.HasParseError());
	}
	Finish(State, Document);
}

/**
 * A hostile frame's worst shape for the reader: one object of as many distinct keys as the argument, then every
 * key again in capitals. Time per member stays flat as the object widens when decoding is linear in its size.
 */
void BM_KvDecodeWideObject(benchmark::State& State)
{
	const int32 Members = static_cast<int32>(State.range(0));
	FString Text = TEXT("{");
	for (int32 Round = 0; Round < 2; ++Round)
	{
		for (int32 Index = 0; Index < Members; ++Index)
		{
			Text += FString::Printf(TEXT("%s\"%s%d\":%d"), Text.Len() > 1 ? TEXT(",") : TEXT(""),
				Round == 0 ? TEXT("key") : TEXT("KEY"), Index, Index);
		}
	}
	Text += TEXT("}");
	for (auto _ : State)
	{
		TSharedPtr<FKvObject> Object;
		const bool bOk = KvJson::TryDecode(Text, Object);
		benchmark::DoNotOptimize(bOk);
		benchmark::DoNotOptimize(Object.Get());
	}
	State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Members * 2);
	State.counters["text_chars"] = static_cast<double>(Text.Len());
}

/**
 * Frames nested 100 000 deep, refused by the reader at the first container beyond the depth limit: an array
 * nest, an object nest, and an array nest never closed. The time stays that of the first few levels.
 */
void BM_KvDecodeDeepNesting(benchmark::State& State)
{
	const int32 Depth = 100000;
	FString Text;
	switch (State.range(0))
	{
		case 0:
			Text = FString(TEXT("{\"a\":")) + FString::ChrN(Depth, TEXT('[')) + FString::ChrN(Depth, TEXT(']')) +
				TEXT("}");
			break;
		case 1:
			for (int32 Level = 0; Level < Depth; ++Level)
			{
				Text += TEXT("{\"a\":");
			}
			Text += TEXT("1") + FString::ChrN(Depth, TEXT('}'));
			break;
		default:
			Text = FString(TEXT("{\"a\":")) + FString::ChrN(Depth, TEXT('['));
			break;
	}
	for (auto _ : State)
	{
		TSharedPtr<FKvObject> Object;
		const bool bOk = KvJson::TryDecode(Text, Object);
		benchmark::DoNotOptimize(bOk);
	}
	State.counters["text_chars"] = static_cast<double>(Text.Len());
}

/** One argument per document, in the order of Documents(). */
void EachDocument(benchmark::internal::Benchmark* Bench)
{
	for (int64_t Index = 0; Index < KvBench::JsonDocumentCount(); ++Index)
	{
		Bench->Arg(Index);
	}
}

BENCHMARK(BM_KvEncodeUtf8)->Apply(EachDocument);
BENCHMARK(BM_RapidJsonWrite)->Apply(EachDocument);
BENCHMARK(BM_KvUtf8Decode)->Apply(EachDocument);
BENCHMARK(BM_RapidJsonParse)->Apply(EachDocument);
BENCHMARK(BM_KvDecodeWideObject)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_KvDecodeDeepNesting)->DenseRange(0, 2);
}

namespace KvBench
{
int32 JsonDocumentCount()
{
	// Fixed, so the benchmarks can be registered before the documents are built.
	return 6;
}

const char* JsonDocumentName(int32 Index)
{
	return Documents()[static_cast<size_t>(Index)].Name;
}

const std::string& JsonDocumentUtf8(int32 Index)
{
	return Documents()[static_cast<size_t>(Index)].Utf8;
}
}
