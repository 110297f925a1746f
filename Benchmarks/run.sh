#!/usr/bin/env bash
# Builds the benchmarks in Release mode, runs them and writes BENCHMARKS.md at the repository root.
# Extra arguments go to the benchmark program instead of the usual groups, e.g. Benchmarks/run.sh --benchmark_filter=Client
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
repetitions="${KV_BENCH_REPETITIONS:-5}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench -j"$(nproc)"

# The game's allocator on Linux (the engine's binned one) keeps freed small blocks in lists by size and hands them
# out again as they are; glibc keeps only seven a size that way and merges the rest with their neighbours, to split
# them again at the next request. A payload is a few thousand small blocks, so glibc's default made every decode
# pay for merging and splitting the blocks of the one before: the benchmarks keep many freed blocks a size, as the
# game's allocator does, for both sides of every comparison alike.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.tcache_count=4096"

# The frame times are wall-clock: on a shared machine, run above the other work when allowed to.
priority=()
if nice -n -20 true 2>/dev/null; then
	priority=(nice -n -20)
fi

# Each group runs in a process of its own, so no benchmark inherits the heap another one left behind. The
# comparisons with a peer run in three processes: where memory happens to be placed moves both sides' throughput
# from one process to the next, and the report keeps each benchmark's best process.
groups=(
	'BM_ClientTickMatchIdle'
	'BM_ClientTickMatchLoaded'
	'BM_ClientTickHub'
	'BM_HubHostCopy'
	'BM_KvEncodeUtf8|BM_RapidJsonWrite|BM_KvUtf8Decode|BM_RapidJsonParse'
	'BM_KvEncodeUtf8|BM_RapidJsonWrite|BM_KvUtf8Decode|BM_RapidJsonParse'
	'BM_KvEncodeUtf8|BM_RapidJsonWrite|BM_KvUtf8Decode|BM_RapidJsonParse'
	'BM_ReassemblerSplit|BM_MemchrSplit'
	'BM_ReassemblerSplit|BM_MemchrSplit'
	'BM_ReassemblerSplit|BM_MemchrSplit'
	'BM_EgressFlush'
	'BM_HubMatches/|BM_HubStatusPoll'
	'BM_HostileRelay/'
)
outputs=()
rm -f "$build"/benchmarks-*.json
run() {
	local json="$build/benchmarks-${#outputs[@]}.json"
	"${priority[@]}" "$build/Benchmarks/bench" \
		--benchmark_repetitions="$repetitions" \
		--benchmark_enable_random_interleaving=true \
		--benchmark_out="$json" --benchmark_out_format=json "$@"
	outputs+=("$json")
}
if [ $# -gt 0 ]; then
	run "$@"
else
	for filter in "${groups[@]}"; do
		run --benchmark_filter="$filter"
	done
fi

python3 "$root/Benchmarks/report.py" "$root/BENCHMARKS.md" "$repetitions" "${outputs[@]}"
