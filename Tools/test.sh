#!/usr/bin/env bash
# One command: install what is missing, build everything, run every test.
# Usage: Tools/test.sh [build-dir] [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true

"$root/Tools/install-deps.sh"
if [ -f "$root/Tests/Interop/package.json" ]; then
	(cd "$root/Tests/Interop" && npm ci --no-audit --no-fund --silent)
fi

cmake -S "$root" -B "$build" -G "Unix Makefiles" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
