// The hub list is built on the game thread once a second and at every send, so it must never cost a frame.

#include "KvBenchDoubles.h"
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
using KvBench::LargeHub;

TKvCaselessMap<int32> ElapsedOf(const TArray<FKvHubMatch>& Matches)
{
	TKvCaselessMap<int32> Elapsed;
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
	const TKvCaselessMap<int32> Elapsed = ElapsedOf(Matches);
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
	const TKvCaselessMap<int32> Elapsed = ElapsedOf(Matches);
	for (auto _ : State)
	{
		bool bCut = false;
		benchmark::DoNotOptimize(KvStepwise::BuildHubMatches(Matches, &Elapsed, FKvHubStatus::MaxPayloadBytes, &bCut));
	}
}
BENCHMARK(BM_HubMatchesStepwise)->Args({128, 128})->Args({16, 16})->Unit(benchmark::kMicrosecond);

/**
 * The whole once-a-second poll of a hub with the large list: the host writing it over the last one, memories, list
 * and its shape. In the game ticks without a poll come between two polls: one is made here too, outside the
 * measurement.
 */
void BM_HubStatusPoll(benchmark::State& State)
{
	KvBench::FHost Host;
	Host.bHub = true;
	Host.HubMatches = LargeHub(static_cast<int32>(State.range(0)), static_cast<int32>(State.range(1)));
	KvBench::FLog Log;
	FKvEventBus Bus(&Log);
	FKvHubStatus Status(Host, Bus, Log);
	double Now = 1000.0;
	for (auto _ : State)
	{
		Status.Tick(Now, false);
		State.PauseTiming();
		Status.Tick(Now + FKvHubStatus::PollSeconds / 2, false);
		State.ResumeTiming();
		Now += FKvHubStatus::PollSeconds;
	}
}
BENCHMARK(BM_HubStatusPoll)->Args({128, 128})->Args({16, 16})->Unit(benchmark::kMicrosecond);
}
