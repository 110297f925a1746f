#!/usr/bin/env bash
# Builds the benchmarks in Release mode, runs them and writes BENCHMARKS.md at the repository root.
# Extra arguments go to the benchmark program instead of the usual groups, e.g. Benchmarks/run.sh --benchmark_filter=Client
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
repetitions="${KV_BENCH_REPETITIONS:-5}"

# Released game servers are Shipping builds, so the budgets are measured in one: the stand-in checks nothing.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_SHIPPING=ON -DKV_BUILD_TESTS=OFF >/dev/null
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
# run PROGRAM PREFIX ARGS...: one process of the benchmark program; PREFIX marks the engine build's results.
run() {
	local program="$1" prefix="$2"
	shift 2
	local json="$build/benchmarks-${#outputs[@]}.json"
	"${priority[@]}" "$program" \
		--benchmark_repetitions="$repetitions" \
		--benchmark_enable_random_interleaving=true \
		--benchmark_out="$json" --benchmark_out_format=json "$@"
	outputs+=("$prefix$json")
}
if [ $# -gt 0 ]; then
	run "$build/Benchmarks/bench" "" "$@"
else
	for filter in "${groups[@]}"; do
		run "$build/Benchmarks/bench" "" --benchmark_filter="$filter"
	done
fi

# Every game-thread group, the reassembler and the codec again on the game's own Core as a released server builds it
# (Shipping), with the engine's JSON codec as a further peer, when KV_ENGINE_TREE names the game's source tree (see
# Tools/RealEngine/README.md).
if [ $# -eq 0 ] && [ -n "${KV_ENGINE_TREE:-}" ]; then
	# A build folder of its own: the Shipping configuration is all it builds, from whichever tree is named.
	engine_build="$root/build-engine-shipping"
	cmake -S "$root/Tools/RealEngine" -B "$engine_build" -G "Unix Makefiles" -DKV_ENGINE_TREE="$KV_ENGINE_TREE" \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build "$engine_build" --target bench -j"$(nproc)"
	codec='BM_KvEncodeUtf8|BM_EngineJsonWrite|BM_RapidJsonWrite|BM_KvUtf8Decode|BM_EngineJsonParse|BM_RapidJsonParse'
	# The engine's programs run in a scratch folder, where they may write their own files.
	scratch="$(mktemp -d)"
	cd "$scratch"
	for filter in 'BM_ClientTickMatchIdle' 'BM_ClientTickMatchLoaded' 'BM_ClientTickHub' 'BM_EgressFlush' \
		'BM_HostileRelay/' "$codec" "$codec" "$codec" 'BM_ReassemblerSplit|BM_MemchrSplit' \
		'BM_ReassemblerSplit|BM_MemchrSplit' 'BM_ReassemblerSplit|BM_MemchrSplit'; do
		run "$engine_build/bench" "engine=" --benchmark_filter="$filter"
	done
	cd "$root"
	rm -rf "$scratch"
fi

python3 "$root/Benchmarks/report.py" "$root/BENCHMARKS.md" "$repetitions" "${outputs[@]}"
