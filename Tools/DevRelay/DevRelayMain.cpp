// kestovan-devrelay: a development relay for game servers running the plug-in, on this machine.
#include "DevRelay.h"
#include "DevRelayTopics.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Printed by --help ahead of DevRelayCommand::Help(), with the blank line at its end separating
// the two texts. The options listed here are kept by hand, so a change to the option chain or to a
// default in main needs a matching change in this text.
const char* Usage = R"(Usage: kestovan-devrelay [options]

A development relay on this machine: game servers running the plug-in dial it, it answers the
handshake and the authentication request, pings every 15 s, prints every event it receives and
sends the events you type (or script) to the connected servers.

Options:
  --address A          listen address, IPv4 (default 127.0.0.1)
  --port N             listen port (default 13000; 0 picks a free one, shown at start)
  --token T            the token servers must present; without one any token is accepted.
                       Prefer the environment variable KESTOVAN_TOKEN, which ps does not show.
                       The token is never printed.
  --notice-minutes N   send RelayNoticeRepeatMinutes N in the authentication response
  --ping-seconds S     seconds between pings (default 15; 0 = never)
  --max-message-bytes N  refuse a frame of N bytes or more before its separator as a standard hub
                       does (MaximumReceiveMessageSize; a hub's default is 32768): close the
                       session with an error and drop everything after it (default 0 = no limit)
  --json               print events as JSON lines {"server":N,"topic":...,"data":{...}}
  --verbose            also show every frame sent and received (tokens redacted)
  --script FILE        run the commands in FILE (see below), alongside standard input
  --exit-after-script  stop when the script is done
  --duration S         stop after S seconds
  --expect TOPIC       may be repeated: exit 0 only when each TOPIC was received
  --stop-when-expected stop as soon as every --expect topic was received
  --topics             print every topic with its payload's fields (Markdown) and stop
  --help               this text

Events go to standard output, one line each; connections, commands and errors go to standard error.
Exit code: 0 when done (and every --expect topic was received), 1 when an expected topic is missing,
2 when the relay could not start.

)";

// Accepts Text only when strtod consumes all of it and the result lies in Min to Max, both
// included. Empty text fails because End stays at Text, "80x" fails because End stops at the x,
// and "nan" fails because its comparisons with the bounds are false. Out is written even on
// failure, so callers use it only after true.
bool ReadNumber(const char* Text, double Min, double Max, double& Out)
{
	char* End = nullptr;
	Out = std::strtod(Text, &End);
	return End != Text && *End == 0 && Out >= Min && Out <= Max;
}

// Only asks the relay to stop. Because this handler replaces the default action, which would end
// the process at once, the exit code can still come from Run.
void HandleSignal(int)
{
	FDevRelay::RequestStop();
}
}

int main(int ArgumentCount, char** Arguments)
{
	FDevRelayOptions Options;
	// Read before the options, so a --token on the command line replaces the value from the
	// environment.
	if (const char* Token = std::getenv("KESTOVAN_TOKEN"))
	{
		Options.Token = Token;
	}
	// Each pass handles one option. Branches that use Value advance Index once more to step over
	// it, so a new option with a value must do the same or its value will be parsed as an option
	// name.
	for (int Index = 1; Index < ArgumentCount; ++Index)
	{
		const std::string Name = Arguments[Index];
		const bool bHasValue = Index + 1 < ArgumentCount;
		const char* Value = bHasValue ? Arguments[Index + 1] : "";
		double Number = 0.0;
		if (Name == "--help" || Name == "-h")
		{
			std::fputs(Usage, stdout);
			std::fputs(DevRelayCommand::Help(), stdout);
			return 0;
		}
		else if (Name == "--topics")
		{
			std::fputs(DevRelayTopics::Table().c_str(), stdout);
			return 0;
		}
		else if (Name == "--json")
		{
			Options.bJson = true;
		}
		else if (Name == "--verbose")
		{
			Options.bVerbose = true;
		}
		else if (Name == "--exit-after-script")
		{
			Options.bExitAfterScript = true;
		}
		else if (Name == "--stop-when-expected")
		{
			Options.bStopWhenExpected = true;
		}
		else if (!bHasValue)
		{
			std::fprintf(stderr, "unknown option or missing value: %s (try --help)\n", Name.c_str());
			return 2;
		}
		else if (Name == "--address")
		{
			Options.Address = Value;
			++Index;
		}
		else if (Name == "--port" && ReadNumber(Value, 0, 65535, Number) && Number == static_cast<int>(Number))
		{
			Options.Port = static_cast<int>(Number);
			++Index;
		}
		else if (Name == "--token")
		{
			Options.Token = Value;
			++Index;
		}
		else if (Name == "--notice-minutes" && ReadNumber(Value, -1e15, 1e15, Number) &&
			Number == static_cast<double>(static_cast<long long>(Number)))
		{
			Options.bHasNoticeMinutes = true;
			Options.NoticeMinutes = static_cast<long long>(Number);
			++Index;
		}
		else if (Name == "--ping-seconds" && ReadNumber(Value, 0, 86400, Number))
		{
			Options.PingSeconds = Number;
			++Index;
		}
		else if (Name == "--max-message-bytes" && ReadNumber(Value, 0, 1 << 30, Number) &&
			Number == static_cast<int>(Number))
		{
			Options.MaxMessageBytes = static_cast<int>(Number);
			++Index;
		}
		else if (Name == "--script")
		{
			Options.ScriptPath = Value;
			++Index;
		}
		else if (Name == "--duration" && ReadNumber(Value, 0, 1e7, Number))
		{
			Options.DurationSeconds = Number;
			++Index;
		}
		else if (Name == "--expect")
		{
			Options.Expected.push_back(Value);
			++Index;
		}
		else
		{
			// The value is not echoed: it might be a token typed in the wrong place.
			std::fprintf(stderr, "unknown option or unusable value for %s (try --help)\n", Name.c_str());
			return 2;
		}
	}
	// Checked after the loop so that --exit-after-script and --script may come in either order.
	if (Options.bExitAfterScript && Options.ScriptPath.empty())
	{
		std::fprintf(stderr, "--exit-after-script needs --script FILE\n");
		return 2;
	}

	// Without this, writing to a connection whose other end has closed would kill the process with
	// SIGPIPE; ignored, the write fails with an error instead. It has to be in place before Run
	// starts.
	std::signal(SIGPIPE, SIG_IGN);
	std::signal(SIGINT, HandleSignal);
	std::signal(SIGTERM, HandleSignal);
	FDevRelay Relay(Options);
	return Relay.Run();
}
