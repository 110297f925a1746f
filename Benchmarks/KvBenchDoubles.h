// Stand-ins for the host objects that cost nothing themselves, so the figures are the core's own, and the
// realistic data the benchmarks feed through them.
#pragma once

#include "CoreMinimal.h"
#include "KvClient.h"
#include "KvGameHost.h"
#include "KvPlatform.h"
#include "KvRelayConnection.h"
#include "KvTransport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace KvBench
{
/**
 * A game server's allocator keeps freed memory for the next allocation, while glibc gives everything above
 * 128 KiB back to the system at each free: a loop that builds one large text would then time the page faults of
 * getting it back (very costly on this virtual machine) rather than the code. Both sides of every comparison run
 * in the same process with this setting.
 */
inline bool KeepFreedMemory()
{
	mallopt(M_TRIM_THRESHOLD, 256 << 20);
	mallopt(M_MMAP_THRESHOLD, 32 << 20);
	return true;
}
static const bool bKeepsFreedMemory = KeepFreedMemory();

/** Time as the benchmark sets it: one engine frame at a time. */
class FClock : public IKvClock
{
public:
	double Time = 1000.0;
	virtual double Now() const override { return Time; }
};

/** Drops every line, but counts the errors so a benchmark can tell that its link stayed up. */
class FLog : public IKvLog
{
public:
	int32 ErrorCount = 0;
	virtual void Info(const FString&) override {}
	virtual void Error(const FString&) override { ++ErrorCount; }
	virtual void Debug(const FString&) override {}
};

class FSettings : public IKvSettingsSource
{
public:
	virtual FKvSettings Read() const override
	{
		FKvSettings Settings;
		Settings.Host = TEXT("relay.invalid");
		Settings.Token = TEXT("bench-token-0123456789abcdef");
		return Settings;
	}
};

class FNoticeStore : public IKvNoticeStore
{
public:
	virtual void Load(int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen) override
	{
		OutRepeatMinutes = 1440;
		OutSeen.Reset();
	}
	virtual void Save(int32, const TArray<FKvSeenPlayer>&) override {}
};

/** Connected as soon as asked, takes every byte it is given, and hands out whatever the benchmark feeds it. */
class FTransport : public IKvTransport
{
public:
	EKvTransportState State = EKvTransportState::Idle;
	int64 SentBytes = 0;
	int64 SentFrames = 0;
	TArray<TArray<uint8>> Incoming;
	int32 NextIncoming = 0;

	/** Bytes at the end of this session's stream the relay has not acknowledged; everything counts when negative. */
	int64 Unacknowledged = 0;
	/** Where this session's stream starts in SentBytes. */
	int64 SessionStart = 0;

	virtual void Connect(const FString&, int32) override
	{
		State = EKvTransportState::Connected;
		SessionStart = SentBytes;
	}
	virtual void Close() override
	{
		State = EKvTransportState::Idle;
		Incoming.Reset();
		NextIncoming = 0;
	}
	virtual void Poll() override {}
	virtual EKvTransportState GetState() const override { return State; }
	virtual FString GetLastError() const override { return FString(); }
	virtual bool Send(const TArray<uint8>& Bytes) override
	{
		SentBytes += Bytes.Num();
		++SentFrames;
		return State == EKvTransportState::Connected;
	}
	virtual int64 GetUnsentBytes() const override { return 0; }
	virtual bool TryReceive(TArray<uint8>& OutChunk) override
	{
		if (NextIncoming >= Incoming.Num())
		{
			Incoming.Reset();
			NextIncoming = 0;
			return false;
		}
		OutChunk = MoveTemp(Incoming[NextIncoming++]);
		return true;
	}
	virtual int64 GetAcknowledgedBytes() const override
	{
		const int64 Stream = SentBytes - SessionStart;
		return Unacknowledged < 0 ? 0 : FMath::Max<int64>(0, Stream - Unacknowledged);
	}
	virtual void Abort() override { Close(); }

	/** Queues one frame from the relay: the ASCII text and its separator. */
	void Feed(const char* Json)
	{
		const int32 Length = static_cast<int32>(std::strlen(Json));
		TArray<uint8> Chunk;
		Chunk.Append(reinterpret_cast<const uint8*>(Json), Length);
		Chunk.Add(static_cast<uint8>(30));
		Incoming.Add(MoveTemp(Chunk));
	}
	void Feed(const std::string& Json) { Feed(Json.c_str()); }
};

/** The game as the core reads it; every call only copies out what the benchmark set up. */
class FHost : public IKvGameHost
{
public:
	TArray<FKvPlayer> Players;
	FKvMatchInfo MatchInfo;
	FKvCatalog Catalog;
	bool bHub = false;
	TArray<FKvHubMatch> HubMatches;
	int64 Broadcasts = 0;

	virtual void GetPlayers(TArray<FKvPlayer>& Out) override { Out = Players; }
	virtual FKvMatchInfo GetMatchInfo() override { return MatchInfo; }
	virtual void GetCatalog(FKvCatalog& Out) override { Out = Catalog; }
	virtual bool GetHubMatches(TArray<FKvHubMatch>& Out) override
	{
		if (!bHub)
		{
			Out.Reset();
			return false;
		}
		// Written over the last list's records, as the game's host does, so their texts keep their memory.
		Out.SetNum(HubMatches.Num());
		for (int32 Index = 0; Index < HubMatches.Num(); ++Index)
		{
			const FKvHubMatch& From = HubMatches[Index];
			FKvHubMatch& To = Out[Index];
			To.Key = From.Key;
			To.Map = From.Map;
			To.ModeLabel = From.ModeLabel;
			To.ModeKey = From.ModeKey;
			To.LobbyState = From.LobbyState;
			To.MatchState = From.MatchState;
			To.TimeLimit = From.TimeLimit;
			To.GameTime = From.GameTime;
			To.bReported = From.bReported;
			To.ReportAgeSeconds = From.ReportAgeSeconds;
			To.TeamScores = From.TeamScores;
			To.Players.SetNum(From.Players.Num());
			for (int32 Player = 0; Player < From.Players.Num(); ++Player)
			{
				To.Players[Player] = From.Players[Player];
			}
		}
		return true;
	}
	virtual void BroadcastChat(const FString&) override { ++Broadcasts; }
	virtual bool SendChatTo(const FString&, const FString&) override { return true; }
	virtual bool Kick(const FString&, const FString&) override { return true; }
	virtual bool Ban(const FString&, const FString&) override { return true; }
	virtual void Unban(const FString&) override {}
	virtual void Travel(const FString&) override {}
	virtual void RestartMap() override {}
	virtual void RestartProcess() override {}
	virtual int64 WallClockMinutes() override { return 29000000; }
};

/** The relay's side of opening a session: handshake reply, then a successful authentication response. */
inline const char* HandshakeReply()
{
	return "{}";
}
inline const char* AuthAccepted()
{
	return "{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{\"Success\":true,"
		   "\"ServerVersion\":\"2.4.1\",\"RelayNoticeRepeatMinutes\":1440}]}";
}
inline const char* Ping()
{
	return "{\"type\":6}";
}

/** Starts the client and feeds the opening exchange until the link is ready; false when it never got there. */
inline bool BringUp(FKvClient& Client, FTransport& Transport, FClock& Clock)
{
	Client.Start();
	Client.Tick();
	Transport.Feed(HandshakeReply());
	Clock.Time += 1.0 / 120.0;
	Client.Tick();
	Transport.Feed(AuthAccepted());
	Clock.Time += 1.0 / 120.0;
	Client.Tick();
	return Client.GetConnection().GetState() == EKvConnectionState::Ready;
}

/** Text of Len characters cycling through one-, two-, three- and four-byte UTF-8 forms. */
inline FString MixedText(int32 Seed, int32 Len)
{
	static const uint32 Chars[] = {'a', 0xE9, 0x4E2D, 0x1F600, 'Q', 0x416, 0x3042, '7'};
	FString Out;
	Out.Reserve(Len);
	for (int32 Index = 0; Index < Len; ++Index)
	{
		Out.AppendChar(static_cast<TCHAR>(Chars[(Seed + Index * 7) % 8]));
	}
	return Out;
}

/** An online identity as the game reports it: 32 hexadecimal digits. */
inline FString AccountId(int32 Seed)
{
	return FString::Printf(
		TEXT("%08x%08x%08x%08x"), 0x5e1f0000u + Seed, 0x9a2bu * (Seed + 1), 0x77u + Seed * 13, 0xc0ffeeu ^ Seed);
}

/** A player name of the usual kind: mostly ASCII, now and then a clan tag or an accented letter. */
inline FString PlayerName(int32 Seed)
{
	static const TCHAR* Stems[] = {TEXT("Malcolm"), TEXT("Xan"), TEXT("Frag"), TEXT("Brock"), TEXT("Lauren"),
		TEXT("Raptor"), TEXT("Zoë"), TEXT("Kragoth"), TEXT("Skaarj"), TEXT("Nightfall"), TEXT("Jóhann"), TEXT("Taye")};
	return FString::Printf(TEXT("%s%s%d"), Seed % 5 == 0 ? TEXT("[UTP] ") : TEXT(""), Stems[Seed % 12], Seed);
}

/** A match server's human players: account identities, addresses, two teams. */
inline TArray<FKvPlayer> MatchPlayers(int32 Count)
{
	TArray<FKvPlayer> Players;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		FKvPlayer Player;
		Player.Guid = AccountId(Index);
		Player.Name = PlayerName(Index);
		Player.Ip = FString::Printf(TEXT("203.0.%d.%d"), 113 + Index / 200, 10 + Index % 200);
		Player.Team = Index % 2;
		Players.Add(Player);
	}
	return Players;
}

/**
 * 64 matches of 64 players on a hub, with match texts (map, mode) of TextLen characters and player names and
 * identities of NameLen, in mixed UTF-8: the lengths decide how far the list must be cut to fit its byte budget.
 */
inline TArray<FKvHubMatch> LargeHub(int32 TextLen, int32 NameLen)
{
	TArray<FKvHubMatch> Matches;
	for (int32 MatchIndex = 0; MatchIndex < 64; ++MatchIndex)
	{
		FKvHubMatch Match;
		Match.Key = FString::Printf(TEXT("%032d"), MatchIndex);
		Match.Map = MixedText(MatchIndex, TextLen);
		Match.ModeLabel = MixedText(MatchIndex + 1, TextLen);
		Match.ModeKey = MixedText(MatchIndex + 2, TextLen);
		Match.LobbyState = TEXT("InProgress");
		Match.MatchState = TEXT("InProgress");
		Match.TimeLimit = 1200.f;
		Match.GameTime = 1100.f;
		Match.bReported = true;
		Match.ReportAgeSeconds = 2.0;
		Match.TeamScores = {MatchIndex, 64 - MatchIndex};
		for (int32 PlayerIndex = 0; PlayerIndex < 64; ++PlayerIndex)
		{
			FKvHubPlayer Player;
			Player.Name = MixedText(MatchIndex * 64 + PlayerIndex, NameLen);
			Player.Guid = MixedText(PlayerIndex, NameLen);
			Player.Team = PlayerIndex % 2;
			Player.Score = (PlayerIndex * 37 + MatchIndex) % 23;
			Match.Players.Add(Player);
		}
		Matches.Add(Match);
	}
	return Matches;
}

/**
 * The worst hub the client meets: 64 matches of 64 players whose names and identities are as long as the list
 * keeps them (128 characters, in mixed UTF-8), on ordinary maps and modes.
 */
inline TArray<FKvHubMatch> HubOfLongNames()
{
	static const TCHAR* Maps[] = {TEXT("CTF-Face"), TEXT("DM-Outpost23"), TEXT("CTF-Titan-Pass"), TEXT("DM-Chill")};
	static const TCHAR* Modes[] = {
		TEXT("Capture the Flag"), TEXT("Deathmatch"), TEXT("Capture the Flag"), TEXT("Duel")};
	static const TCHAR* ModeKeys[] = {TEXT("CTF"), TEXT("DM"), TEXT("CTF"), TEXT("Duel")};
	TArray<FKvHubMatch> Matches = LargeHub(0, 128);
	for (int32 Index = 0; Index < Matches.Num(); ++Index)
	{
		Matches[Index].Map = Maps[Index % 4];
		Matches[Index].ModeLabel = Modes[Index % 4];
		Matches[Index].ModeKey = ModeKeys[Index % 4];
	}
	return Matches;
}

/** A server's catalogue: Count map names of the usual form, and a dozen modes with their prefixes. */
inline FKvCatalog LargeCatalog(int32 Count)
{
	static const TCHAR* Kinds[] = {TEXT("DM"), TEXT("CTF"), TEXT("FR"), TEXT("BR"), TEXT("TSK")};
	FKvCatalog Catalog;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Catalog.Maps.Add(FString::Printf(TEXT("%s-Community%04d_v%d"), Kinds[Index % 5], Index, 1 + Index % 4));
	}
	for (int32 Index = 0; Index < 12; ++Index)
	{
		FKvCatalogMode Mode;
		Mode.Key = FString::Printf(TEXT("/Script/UnrealTournament.UTGameMode%d"), Index);
		Mode.Label = FString::Printf(TEXT("Game mode number %d"), Index);
		Mode.Prefixes = {Kinds[Index % 5], Kinds[(Index + 1) % 5]};
		Catalog.Modes.Add(Mode);
	}
	return Catalog;
}

/** Per-frame times a benchmark collects itself, reported as counters in microseconds. */
class FFrameTimes
{
public:
	void Reserve(size_t Count) { Micros.reserve(Count); }
	void Add(std::chrono::steady_clock::duration Elapsed)
	{
		Micros.push_back(std::chrono::duration<double, std::micro>(Elapsed).count());
	}
	/** Median, 99th and 99.9th percentile and worst frame of everything added. */
	void Report(benchmark::State& State)
	{
		if (Micros.empty())
		{
			return;
		}
		std::vector<double> Sorted = Micros;
		std::sort(Sorted.begin(), Sorted.end());
		const auto At = [&Sorted](double Fraction)
		{
			const size_t Index = static_cast<size_t>(Fraction * static_cast<double>(Sorted.size() - 1) + 0.5);
			return Sorted[std::min(Index, Sorted.size() - 1)];
		};
		State.counters["median_us"] = At(0.5);
		State.counters["p99_us"] = At(0.99);
		State.counters["p999_us"] = At(0.999);
		State.counters["max_us"] = Sorted.back();
	}

private:
	std::vector<double> Micros;
};

/** The JSON benchmarks' documents (KvJsonBench.cpp), for a peer codec measured on the same texts. */
int32 JsonDocumentCount();
const char* JsonDocumentName(int32 Index);
/** The document's UTF-8 text, as the plug-in's codec writes it. */
const std::string& JsonDocumentUtf8(int32 Index);
}
