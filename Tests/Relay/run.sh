#!/usr/bin/env bash
# The simulated server against a relay on ASP.NET Core's own SignalR server (a hub on a plain TCP listener, the
# framework's defaults unless a case sets an option): the cases run at the same time, each point is named with
# its result, and the last line counts them. Runs in a private network namespace of its own when one may be made
# (as root), otherwise on this machine's loopback; nothing but loopback is ever dialled.
# Usage: Tests/Relay/run.sh BUILD-DIR [CASE...]   (every case when none is named; about 4 minutes)
# Needs the .NET SDK (dotnet) and kestovan-simserver built in BUILD-DIR.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: Tests/Relay/run.sh BUILD-DIR [CASE...]}" && pwd)"
shift
server_bin="$build/Tools/SimServer/kestovan-simserver"
if [ ! -x "$server_bin" ]; then
	echo "relay suite: build kestovan-simserver in $build first" >&2
	exit 2
fi
if ! command -v dotnet >/dev/null 2>&1; then
	echo "relay suite: FAILED: the .NET SDK (dotnet) is not installed, so the relay on ASP.NET Core cannot be built;" \
		"install the .NET 10 SDK (it is not a Debian package) and run again" >&2
	exit 1
fi
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 DOTNET_GENERATE_ASPNET_CERTIFICATE=false

if [ "${KV_RELAY_IN_NAMESPACE:-}" != 1 ]; then
	artifacts="$build/relay-dotnet"
	echo "relay suite: building the relay and the suite (dotnet, offline: no package is referenced)"
	for project in Hub Suite; do
		if ! dotnet build "$here/$project" -c Release --nologo -v quiet --artifacts-path "$artifacts" >"$build/relay-$project-build.log" 2>&1; then
			cat "$build/relay-$project-build.log" >&2
			echo "relay suite: FAILED: the $project project did not build" >&2
			exit 1
		fi
	done
	if unshare -n true 2>/dev/null; then
		exec unshare -n env KV_RELAY_IN_NAMESPACE=1 "$0" "$build" "$@"
	fi
	echo "relay suite: no private network namespace may be made here (unshare -n needs root); using this machine's loopback"
else
	ip link set lo up
fi

work="$build/relay-suite"
rm -rf "$work"
mkdir -p "$work"
dotnet "$build/relay-dotnet/bin/KestovanRelaySuite/release/kestovan-relay-suite.dll" --simserver "$server_bin" \
	--relay "$build/relay-dotnet/bin/KestovanRelay/release/kestovan-relay.dll" --work "$work" "$@"
