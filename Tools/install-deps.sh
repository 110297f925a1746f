#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Kestovan. Safe to run again.
# Usage: Tools/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=(cmake make g++ clang-format libgtest-dev libgmock-dev googletest libbenchmark-dev rapidjson-dev python3 nodejs npm
	clang libclang-rt-14-dev locales iproute2 util-linux)
# iproute2 (ip, ss) and util-linux (unshare) run the network fault suite in a namespace of its own.
# A caller that needs only some of them (the demo needs only the compiler tools) names them.
if [ $# -gt 0 ]; then
	packages=("$@")
fi
missing=()
for package in "${packages[@]}"; do
	# Node.js may come from elsewhere than Debian's packages, with npm inside it: the commands are what count.
	case "$package" in
		nodejs) command -v node >/dev/null 2>&1 && continue ;;
		npm) command -v npm >/dev/null 2>&1 && continue ;;
	esac
	dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
	echo "installing: ${missing[*]}"
	$sudo apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# A locale whose decimal point is a comma, for the test that numbers are written alike in every locale.
if [[ " ${packages[*]} " == *" locales "* ]] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
	echo "generating the de_DE.UTF-8 locale"
	$sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
# The relay suite (Tests/Relay) runs a relay on ASP.NET Core: it needs the .NET SDK with ASP.NET Core's shared
# framework, which is not a Debian package and is not installed from here.
if [ $# -eq 0 ]; then
	if ! command -v dotnet >/dev/null 2>&1; then
		echo "the .NET SDK (dotnet) is missing: the relay suite (Tests/Relay/run.sh) cannot run without it;" \
			"install the .NET 10 SDK, which is not a Debian package"
	elif ! dotnet --list-runtimes 2>/dev/null | grep -q '^Microsoft.AspNetCore.App 10\.'; then
		echo "the .NET SDK has no ASP.NET Core 10 framework (Microsoft.AspNetCore.App): the relay suite" \
			"(Tests/Relay/run.sh) cannot run without it; install the .NET 10 SDK"
	fi
fi
