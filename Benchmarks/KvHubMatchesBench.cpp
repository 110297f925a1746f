// The hub list is built on the game thread once a second and at every send, so it must never cost a frame.

#include "KvEventBus.h"
#include "KvHubMatchesStepwise.h"
#include "KvHubStatus.h"
#include "KvJson.h"
#include "KvPlatform.h"
#include "KvRules.h"
#include "KvValue.h"

#include <benchmark/benchmark.h>

namespace
{
/** Text of Len characters cycling through one-, two-, three- and four-byte UTF-8 forms. */
FString MixedText(int32 Seed, int32 Len)
{
	static const uint32 Chars[] = {'a', 0xE9, 0x4E2D, 0x1F600, 'Q', 0x416, 0x3042, '7'};
	FString Out;
	for (int32 Index = 0; Index < Len; ++Index)
	{
		Out.AppendChar(static_cast<TCHAR>(Chars[(Seed + Index * 7) % 8]));
	}
	return Out;
}

/**
 * 64 matches of 64 players, with match texts (map, mode) of TextLen characters and player names and identities
 * of NameLen: the lengths decide how far the list must be cut to fit.
 */
TArray<FKvHubMatch> LargeHub(int32 TextLen, int32 NameLen)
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

TMap<FString, int32> ElapsedOf(const TArray<FKvHubMatch>& Matches)
{
	TMap<FString, int32> Elapsed;
	for (const FKvHubMatch& Match : Matches)
	{
		Elapsed.Add(Match.Key, 1234);
	}
	return Elapsed;
}

void BM_HubMatches(benchmark::State& State)
{
	const TArray<FKvHubMatch> Matches =
		LargeHub(static_cast<int32>(State.range(0)), static_cast<int32>(State.range(1)));
	const TMap<FString, int32> Elapsed = ElapsedOf(Matches);
	for (auto _ : State)
	{
		bool bCut = false;
		benchmark::DoNotOptimize(KvRules::BuildHubMatches(Matches, &Elapsed, FKvHubStatus::MaxPayloadBytes, &bCut));
	}
}
// Every text at its 128 characters: not even the bare matches fit, so every roster empties and matches go (the
// worst case). Short texts: only the rosters are trimmed.
BENCHMARK(BM_HubMatches)->Args({128, 128})->Args({16, 16})->Unit(benchmark::kMicrosecond);

void BM_HubMatchesStepwise(benchmark::State& State)
{
	const TArray<FKvHubMatch> Matches =
		LargeHub(static_cast<int32>(State.range(0)), static_cast<int32>(State.range(1)));
	const TMap<FString, int32> Elapsed = ElapsedOf(Matches);
	for (auto _ : State)
	{
		bool bCut = false;
		benchmark::DoNotOptimize(KvStepwise::BuildHubMatches(Matches, &Elapsed, FKvHubStatus::MaxPayloadBytes, &bCut));
	}
}
BENCHMARK(BM_HubMatchesStepwise)->Args({128, 128})->Args({16, 16})->Unit(benchmark::kMicrosecond);

class FBenchHost : public IKvGameHost
{
public:
	TArray<FKvHubMatch> Matches;

	virtual void GetPlayers(TArray<FKvPlayer>& Out) override { Out.Empty(); }
	virtual FKvMatchInfo GetMatchInfo() override { return FKvMatchInfo(); }
	virtual void GetCatalog(FKvCatalog& Out) override { Out = FKvCatalog(); }
	virtual bool GetHubMatches(TArray<FKvHubMatch>& Out) override
	{
		Out = Matches;
		return true;
	}
	virtual void BroadcastChat(const FString&) override {}
	virtual bool SendChatTo(const FString&, const FString&) override { return false; }
	virtual bool Kick(const FString&, const FString&) override { return false; }
	virtual bool Ban(const FString&, const FString&) override { return false; }
	virtual void Unban(const FString&) override {}
	virtual void Travel(const FString&) override {}
	virtual void RestartMap() override {}
	virtual void RestartProcess() override {}
	virtual int64 WallClockMinutes() override { return 0; }
};

class FQuietLog : public IKvLog
{
public:
	virtual void Info(const FString&) override {}
	virtual void Error(const FString&) override {}
	virtual void Debug(const FString&) override {}
};

/** The whole once-a-second poll of a hub with the large list: host copy, memories, list and its shape. */
void BM_HubStatusPoll(benchmark::State& State)
{
	FBenchHost Host;
	Host.Matches = LargeHub(static_cast<int32>(State.range(0)), static_cast<int32>(State.range(1)));
	FQuietLog Log;
	FKvEventBus Bus(&Log);
	FKvHubStatus Status(Host, Bus, Log);
	double Now = 1000.0;
	for (auto _ : State)
	{
		Status.Tick(Now, false);
		Now += FKvHubStatus::PollSeconds;
	}
}
BENCHMARK(BM_HubStatusPoll)->Args({128, 128})->Args({16, 16})->Unit(benchmark::kMicrosecond);
}
