#!/usr/bin/env bash
# Network faults between the simulated server and the development relay, each run in a private network namespace
# whose only network is its own loopback, so nothing here can reach any other address. The server says a numbered
# chat line every second ("line 1", "line 2", ...) and the relay records every event it reads; then:
#   partition  the network goes silent for 60 s mid-match (the loopback is taken down: every packet vanishes and
#              nothing is reset). Required: no line lost, none twice, all in order.
#   kill       the relay stops reading for 3 s, is killed and started again. What is lost is what the relay's kernel
#              had acknowledged and the relay never read (measured before the kill); nothing twice, all in order.
#   stall      the relay stops reading for good (still pinging) and the server sends a burst of 3000 deaths of
#              about 2 KB each (players with long names; numbered by their weapon, "FN"). The system's buffers
#              take what they can, the transport stops taking events at 256 KiB unsent, the rest wait in the
#              egress backlog (bound 1000, oldest dropped), and after 45 s without a byte written the server drops
#              the session as stalled. Required: the stall named in the log, no send_backlog failure, and the
#              newest deaths arrive on the next session, every one from the first that arrives to the last, in
#              order, none twice: at least the 512 KiB handed back.
# Usage: Tests/Fault/run.sh BUILD-DIR [partition] [kill] [stall]    (all when none is named; about 5 minutes)
# Needs root for the namespace; where it is not permitted the suite says so and counts as skipped.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: Tests/Fault/run.sh BUILD-DIR [partition] [kill] [stall]}" && pwd)"
shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(partition kill stall)
relay_bin="$build/Tools/DevRelay/kestovan-devrelay"
server_bin="$build/Tools/SimServer/kestovan-simserver"
if [ ! -x "$relay_bin" ] || [ ! -x "$server_bin" ]; then
	echo "fault suite: build kestovan-devrelay and kestovan-simserver in $build first" >&2
	exit 2
fi

if [ "${KV_FAULT_IN_NAMESPACE:-}" != 1 ]; then
	if ! unshare -n true 2>/dev/null; then
		echo "fault suite: SKIPPED: a private network namespace is not permitted here (unshare -n needs root)"
		exit 0
	fi
	exec unshare -n env KV_FAULT_IN_NAMESPACE=1 "$0" "$build" "${cases[@]}"
fi
ip link set lo up

port=13000
work="$(mktemp -d)"
relay_pid=""
server_pid=""
cleanup() {
	for pid in "$server_pid" "$relay_pid"; do
		if [ -n "$pid" ]; then
			kill -CONT "$pid" 2>/dev/null || true
			kill -KILL "$pid" 2>/dev/null || true
		fi
	done
	ip link set lo up 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT
KESTOVAN_TOKEN="fault-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
export KESTOVAN_TOKEN

start_relay() { # RECORD-FILE [RELAY-OPTIONS...]
	local record="$1"
	shift
	"$relay_bin" --port "$port" --json "$@" >>"$record" 2>>"$work/relay.log" </dev/null &
	relay_pid=$!
}
stop_relay() {
	kill -TERM "$relay_pid" 2>/dev/null || true
	wait "$relay_pid" 2>/dev/null || true
	relay_pid=""
}
# Plays LINES numbered chat lines, one a second from 2 s on, and stops TAIL seconds after the last.
start_server() { # NAME LINES TAIL
	{
		echo "0 map DM-Deck"
		echo "0.5 join Ann id=fault-ann ip=10.0.0.5"
		echo "1 state InProgress"
		for n in $(seq 1 "$2"); do echo "+1 say Ann \"line $n\""; done
		echo "+$3 quit"
	} >"$work/$1.txt"
	play "$1"
}
play() { # NAME: the scenario $work/NAME.txt
	local scenario="$work/$1.txt"
	started=$(date +%s)
	"$server_bin" --scenario "$scenario" --saved "$work/saved-$1" "DM-Deck?Game=DM" -KestovanHost=127.0.0.1 \
		-KestovanPort="$port" >"$work/$1.server.log" 2>&1 </dev/null &
	server_pid=$!
}
at() { # SECONDS after the server started
	local wait=$((started + $1 - $(date +%s)))
	[ "$wait" -le 0 ] || sleep "$wait"
}
wait_server() { # DEADLINE-SECONDS after the server started
	while kill -0 "$server_pid" 2>/dev/null; do
		if [ "$(date +%s)" -ge $((started + $1)) ]; then
			echo "fault suite: the simulated server did not finish in time" >&2
			kill -KILL "$server_pid" 2>/dev/null || true
			break
		fi
		sleep 1
	done
	wait "$server_pid" 2>/dev/null || true
	server_pid=""
}
field() { # JSON KEY
	python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"
}
failures=0
fail() { # CASE MESSAGE
	echo "fault suite: $1: FAILED: $2" >&2
	echo "--- server log (last lines) ---" >&2
	grep -E "LogKestovan" "$work/$1.server.log" | tail -40 >&2 || true
	failures=$((failures + 1))
}

run_partition() {
	local lines=150
	start_relay "$work/partition.jsonl"
	start_server partition "$lines" 20
	at 35
	ip link set lo down
	sleep 60
	ip link set lo up
	wait_server $((lines + 90))
	stop_relay
	local result
	result=$(python3 "$here/check.py" chat "$lines" "$work/partition.jsonl")
	local resent
	resent=$(sed -n 's/.*egress: \([0-9]*\) events the relay never received will be sent again.*/\1/p' \
		"$work/partition.server.log" | awk '{s+=$1} END {print s+0}')
	echo "fault suite: partition: 60 s silent mid-match, $lines lines: $(field "$result" lost) lost," \
		"$(field "$result" duplicated) twice, in order: $(field "$result" in_order); $resent events sent again"
	if [ "$(field "$result" lost)" != 0 ] || [ "$(field "$result" duplicated)" != 0 ] ||
		[ "$(field "$result" in_order)" != True ]; then
		fail partition "$result"
	elif ! grep -q "connection lost (peer_silent)" "$work/partition.server.log" || [ "$resent" -eq 0 ]; then
		fail partition "the link was never found silent, or nothing had to be sent again: the fault did not bite"
	fi
}

run_kill() {
	local lines=60
	start_relay "$work/kill-1.jsonl"
	start_server kill "$lines" 20
	at 25
	kill -STOP "$relay_pid"
	sleep 3
	# Both held still, so that the count below is exactly what the relay's kernel holds when it dies.
	kill -STOP "$server_pid"
	sleep 0.5
	local held
	held=$(ss -tnH state established "( sport = :$port )" | awk '{s+=$1} END {print s+0}')
	kill -KILL "$relay_pid"
	wait "$relay_pid" 2>/dev/null || true
	kill -CONT "$server_pid"
	sleep 1
	start_relay "$work/kill-2.jsonl"
	wait_server $((lines + 60))
	stop_relay
	local result lost
	result=$(python3 "$here/check.py" chat "$lines" "$work/kill-1.jsonl" "$work/kill-2.jsonl")
	lost=$(field "$result" lost)
	echo "fault suite: kill: relay stopped reading for 3 s, then killed and restarted, $lines lines: $lost lost" \
		"(its kernel held $held bytes it had acknowledged and never read), $(field "$result" duplicated) twice," \
		"in order: $(field "$result" in_order)"
	# Every chat frame is well over 100 bytes, so the lines lost fit in what the relay's kernel held.
	if [ "$(field "$result" duplicated)" != 0 ] || [ "$(field "$result" in_order)" != True ] ||
		[ $((lost * 100)) -gt "$held" ]; then
		fail kill "$result"
	elif ! grep -q "connection lost (transport_closed)" "$work/kill.server.log"; then
		fail kill "the server never saw the relay go: the fault did not bite"
	fi
}

run_stall() {
	local deaths=3000 padding
	padding=$(printf 'x%.0s' $(seq 1 900))
	printf 'await-servers\nwait 5\nstall\n' >"$work/stall-relay.txt"
	start_relay "$work/stall.jsonl" --script "$work/stall-relay.txt"
	{
		echo "0 map DM-Deck"
		echo "0.5 join Ann$padding id=fault-ann ip=10.0.0.5"
		echo "0.6 join Bob$padding id=fault-bob ip=10.0.0.6"
		echo "1 state InProgress"
		for n in $(seq 1 "$deaths"); do echo "12 kill Ann$padding Bob$padding weapon=F$n"; done
		# The stall limit (45 s), the redial (5 s and jitter) and the backlog's 2 MB to write on the next session.
		echo "+95 quit"
	} >"$work/stall.txt"
	play stall
	wait_server 200
	stop_relay
	local result
	result=$(python3 "$here/check.py" died "$deaths" "$work/stall.jsonl")
	local unread
	unread=$(sed -n 's/.*gone while stalled; \([0-9]*\) bytes.*/\1/p' "$work/relay.log" | tail -1)
	echo "fault suite: stall: the relay stopped reading, then $deaths deaths at once: $(field "$result" received)" \
		"arrived (F$(field "$result" first) to F$(field "$result" last)), $(field "$result" lost) lost," \
		"$(field "$result" duplicated) twice, in order: $(field "$result" in_order); the stalled relay never read" \
		"${unread:-?} bytes"
	if [ "$(field "$result" duplicated)" != 0 ] || [ "$(field "$result" in_order)" != True ] ||
		[ "$(field "$result" last)" != "$deaths" ] ||
		[ "$(field "$result" received)" != $((deaths - $(field "$result" first) + 1)) ] ||
		[ "$(field "$result" received)" -lt 200 ]; then
		fail stall "$result"
	elif grep -q "send_backlog" "$work/stall.server.log"; then
		fail stall "the transport's buffer filled and failed the stream: the events did not wait in the backlog"
	elif ! grep -q "treating the connection as stalled" "$work/stall.server.log" ||
		! grep -q "connection lost (send_stalled)" "$work/stall.server.log"; then
		fail stall "the stall was never found: the fault did not bite"
	fi
	echo "fault suite: stall: backlog-full line: $(grep -c "egress: the backlog is full" "$work/stall.server.log" || true)"
}

for name in "${cases[@]}"; do
	case "$name" in
		partition) run_partition ;;
		kill) run_kill ;;
		stall) run_stall ;;
		*) echo "fault suite: no case named $name" >&2; exit 2 ;;
	esac
done
[ "$failures" -eq 0 ] || exit 1
echo "fault suite: all cases passed"
