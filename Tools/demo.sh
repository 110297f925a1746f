#!/usr/bin/env bash
# The demo, in one command: installs what is missing, builds the development relay and the simulated server,
# then runs both on loopback for about 45 seconds. The server plays a capture-the-flag match
# (Tools/SimServer/scenarios/ctf.txt); the relay, from a script, sends chat from Discord, the web portal and
# another server, sets the relay-notice period, answers a chat command, kicks a player by name and switches
# the map. Every line is prefixed with the side it comes from. The exit code is 0 only when the relay received
# every kind of event the match should produce.
# Usage: Tools/demo.sh [build-dir] [extra cmake options...]   (default: build-demo, a build of just these two programs)
# Under AddressSanitizer and UndefinedBehaviorSanitizer, where any report or leak fails the run:
#   Tools/demo.sh build-asan -DKV_SANITIZE=ON
# (an existing build directory, such as the one Tools/test.sh made for the sanitizers, keeps its other options).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-demo}"
shift || true

"$root/Tools/install-deps.sh" cmake make g++
echo "demo: building the relay and the simulated server in $build (the first build takes a few minutes)"
# A new build directory gets only what the demo needs; an existing one keeps its tests and benchmarks.
only_demo=()
[ -f "$build/CMakeCache.txt" ] || only_demo=(-DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF)
cmake -S "$root" -B "$build" -G "Unix Makefiles" "${only_demo[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kestovan-devrelay kestovan-simserver >/dev/null
relay_bin="$build/Tools/DevRelay/kestovan-devrelay"
server_bin="$build/Tools/SimServer/kestovan-simserver"

work="$(mktemp -d)"
relay_pid=""
cleanup() {
	if [ -n "$relay_pid" ]; then
		kill "$relay_pid" 2>/dev/null || true
	fi
	rm -rf "$work"
}
trap cleanup EXIT

# A fresh token for this run, shared through the environment only: it is never on a command line.
KESTOVAN_TOKEN="demo-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
export KESTOVAN_TOKEN

# A loopback port nobody answers on.
port=""
for _ in $(seq 1 50); do
	candidate=$((20000 + RANDOM % 20000))
	if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
		port="$candidate"
		break
	fi
done
if [ -z "$port" ]; then
	echo "demo: found no free loopback port" >&2
	exit 1
fi

cat >"$work/relay.txt" <<'EOF'
await-servers
notice 60
wait 2
discord Zed "hello from Discord"
web Wen "hi from the web portal"
network "EU #2" Kim "gg from another server"
await v1/player/chat
command commands
await v1/player/admin/login
wait 4
kick Bo
wait 10
switchmap DM-Deck
wait 8
EOF

expected=(
	v1/server/players/sync v1/server/catalog/sync v1/match/state/delta v1/match/team/score
	v1/player/connected v1/player/disconnected v1/player/chat v1/player/died v1/match/firstblood
	v1/player/suicided v1/player/eliminated v1/match/flag/event v1/player/name/changed
	v1/player/team/changed v1/player/spectator/changed v1/player/admin/login v1/kestovan/relay/embed
)
expect_args=()
for topic in "${expected[@]}"; do
	expect_args+=(--expect "$topic")
done

echo "demo: relay on 127.0.0.1:$port; the server plays Tools/SimServer/scenarios/ctf.txt (about 45 s)"
echo "demo: lines from the relay start with 'relay  |', lines from the game server with 'server |'"
"$relay_bin" --port "$port" --script "$work/relay.txt" --exit-after-script --duration 70 "${expect_args[@]}" \
	> >(sed -u 's/^/relay  | /') 2>&1 &
relay_pid=$!
sleep 0.5

server_status=0
(cd "$work" && "$server_bin" --scenario "$root/Tools/SimServer/scenarios/ctf.txt" --saved "$work/Saved" \
	"CTF-Face?Game=CTF" -KestovanHost=127.0.0.1 "-KestovanPort=$port") 2>&1 | sed -u 's/^/server | /' ||
	server_status=$?

relay_status=0
wait "$relay_pid" || relay_status=$?
relay_pid=""

echo "demo: the server's relay-notice memory (period in minutes, then one line per player told):"
sed 's/^/       /' "$work/Saved/Kestovan/relay-notice.txt" 2>/dev/null || echo "       (none written)"
if [ "$server_status" -ne 0 ]; then
	echo "demo: FAILED: the simulated server ended with status $server_status" >&2
	exit 1
fi
if [ "$relay_status" -ne 0 ]; then
	echo "demo: FAILED: the relay did not receive every expected event (status $relay_status)" >&2
	exit 1
fi
echo "demo: OK: the relay received every expected event"
