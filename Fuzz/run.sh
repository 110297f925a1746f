#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) and runs each one over its seed corpus.
#
#   Fuzz/run.sh                   every target for a fixed number of runs (CI: KV_FUZZ_RUNS, default 4000)
#   Fuzz/run.sh --long [SECONDS]  every target for SECONDS each (default 600), keeping what it finds
#   Fuzz/run.sh [...] TARGET...   only the named targets
#
# Options: --build DIR (default build-fuzz at the root), --jobs N for the build and the runs (default: the core
# count).
# A finding stops the script with a non-zero status; the input that triggered it is in Fuzz/out/crashes/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz="$root/Fuzz"
build="$root/build-fuzz"
jobs="$(nproc)"
long=0
seconds=600
runs="${KV_FUZZ_RUNS:-4000}"
targets=()

while [ $# -gt 0 ]; do
	case "$1" in
		--long)
			long=1
			if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then
				seconds="$2"
				shift
			fi
			;;
		--build) build="$2"; shift ;;
		--jobs) jobs="$2"; shift ;;
		-h|--help) sed -n '2,10p' "$0"; exit 0 ;;
		*) targets+=("$1") ;;
	esac
	shift
done

"$root/Tools/install-deps.sh" cmake make clang libclang-rt-14-dev
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if ! { cmake -S "$fuzz" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER=clang++ &&
	cmake --build "$build" -j"$jobs"; } >"$scratch/build.log" 2>&1; then
	cat "$scratch/build.log" >&2
	echo "fuzz: the build failed" >&2
	exit 1
fi

if [ ${#targets[@]} -eq 0 ]; then
	for dir in "$fuzz"/corpus/*/; do
		name="$(basename "$dir")"
		[ -x "$build/$name" ] && targets+=("$name")
	done
fi

# Inputs large enough for long frame streams, wide and deep frames, and lists near their limits.
declare -A max_len=([KvRelayConnectionFuzz]=65536 [KvJsonDecodeFuzz]=65536 [KvHubMatchesFuzz]=16384
	[KvCatalogFuzz]=16384 [KvFrameReassemblerFuzz]=8192 [KvLogSinkFuzz]=4096)
declare -A dict=([KvJsonDecodeFuzz]=KvFrames.dict [KvRelayConnectionFuzz]=KvFrames.dict)
# Targets whose coverage grows with the length of a stream: long runs let their inputs reach full length at once.
declare -A long_args=([KvRelayConnectionFuzz]=-len_control=0)

# A small quarantine and no allocation stacks: the targets allocate much, and fresh pages and a stack walk for every
# allocation cost more than the checks themselves. Use-after-free of recent blocks is still caught; replaying a
# finding without these options shows where its memory was allocated and freed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:malloc_context_size=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$fuzz/out/crashes"

# One target; its summary goes to stdout, and its log to stderr when it fails.
run_target() {
	local name="$1" work log started
	if [ ! -x "$build/$name" ]; then
		echo "fuzz: no target called $name" >&2
		return 1
	fi
	local args=(-artifact_prefix="$fuzz/out/crashes/$name-" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1)
	[ -n "${max_len[$name]:-}" ] && args+=(-max_len="${max_len[$name]}")
	[ -n "${dict[$name]:-}" ] && args+=(-dict="$fuzz/dict/${dict[$name]}")
	if [ "$long" -eq 1 ]; then
		# New inputs are kept under Fuzz/out/ (not in the repository); copy good ones into corpus/ by hand.
		work="$fuzz/out/corpus/$name"
		args+=(-max_total_time="$seconds")
		[ -n "${long_args[$name]:-}" ] && args+=(${long_args[$name]})
	else
		# Same seed every time, fresh scratch corpus: the CI run is repeatable.
		work="$scratch/$name"
		args+=(-runs="$runs" -seed=1)
	fi
	mkdir -p "$work"
	log="$scratch/$name.log"
	started=$SECONDS
	if "$build/$name" "${args[@]}" "$work" "$fuzz/corpus/$name" >"$log" 2>&1; then
		local execs
		execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
		echo "fuzz: $name ok, ${execs:-?} executions in $((SECONDS - started)) s"
	else
		echo "fuzz: $name FAILED; its log follows" >&2
		tail -n 60 "$log" >&2
		return 1
	fi
}

# As many targets at once as there are cores.
declare -A pids=()
failed=()
for name in "${targets[@]}"; do
	while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
		wait -n || true
	done
	run_target "$name" &
	pids[$name]=$!
done
for name in "${!pids[@]}"; do
	wait "${pids[$name]}" || failed+=("$name")
done

if [ ${#failed[@]} -gt 0 ]; then
	echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}" >&2
	exit 1
fi
echo "fuzz: ${#targets[@]} targets passed"
