#!/usr/bin/env bash
# Runs the core's tests linked against the game's own Core, Sockets, Json and Projects, and the settings suite on its
# CoreUObject with the reflection code of its own header tool, all built from the game's source tree (the folder
# holding Engine/Source). The engine is built once into the build folder and reused.
# Usage: Tools/engine-tests.sh TREE [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || [ ! -f "$1/Engine/Source/Runtime/Core/Core.Build.cs" ]; then
	echo "usage: Tools/engine-tests.sh TREE [build-dir]  (TREE holds Engine/Source of the game's source tree)" >&2
	exit 2
fi
tree="$(cd "$1" && pwd)"
build="${2:-$root/build-engine}"
start=$(date +%s)

# The engine's Linux code needs these beside the usual build tools (see Tools/RealEngine/README.md).
"$root/Tools/install-deps.sh" cmake make clang libgtest-dev libgmock-dev googletest libsdl2-dev libelf-dev \
	libdwarf-dev zlib1g-dev

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root/Tools/RealEngine" -B "$build" -G "Unix Makefiles" -DKV_ENGINE_TREE="$tree" \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
jobs="${KV_ENGINE_JOBS:-2}"
echo "building the engine's Core, Sockets, Json, Projects, CoreUObject and header tool, the core and the suites" \
	"into $build"
if ! nice cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
	grep -E 'error|Error' "$build/build.log" | head -n 40
	echo "engine-tests: build failed; the whole log is $build/build.log" >&2
	exit 1
fi

# A tree without the header tool's sources gets the other suites; say so.
if [ -f "$build/object-system-skipped.txt" ]; then
	echo "engine-tests: $(cat "$build/object-system-skipped.txt")"
fi

# Each suite runs in a scratch folder of its own; its GoogleTest summary is kept, and a suite that crashes
# counts as failed whatever it printed.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
suites=0 failed=0 tests=0 passed=0
failures=()
while read -r program; do
	[ -n "$program" ] || continue
	suite="$(basename "$program")"
	suites=$((suites + 1))
	mkdir -p "$scratch/$suite"
	if (cd "$scratch/$suite" && "$program" --gtest_brief=1 >"$scratch/$suite.log" 2>&1); then
		status=0
	else
		status=$?
	fi
	# The engine colours its log lines on a terminal's escape codes, which may end up in front of GoogleTest's.
	summary=$(sed 's/\x1b\[[0-9;]*m//g' "$scratch/$suite.log")
	ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' <<<"$summary" | tail -1)
	ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\..*/\1/p' <<<"$summary" | tail -1)
	tests=$((tests + ${ran:-0}))
	passed=$((passed + ${ok:-0}))
	if [ "$status" -ne 0 ]; then
		failed=$((failed + 1))
		failures+=("$suite")
		echo "---- $suite failed (exit $status):"
		tail -n 40 "$scratch/$suite.log"
	fi
done <"$build/suites.txt"

skipped=""
[ -f "$build/object-system-skipped.txt" ] && skipped="; the settings suite on CoreUObject skipped (no header tool in TREE)"
echo "[==========] real engine: $suites suites, $tests tests ran, $passed passed; $failed suites failed$skipped" \
	"($(($(date +%s) - start)) s)"
if [ "$failed" -ne 0 ]; then
	echo "[  FAILED  ] ${failures[*]}"
	exit 1
fi
echo "[  PASSED  ] every suite"
