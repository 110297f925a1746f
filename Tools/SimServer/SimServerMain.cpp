// kestovan-simserver: a simulated dedicated server. It plays the engine's part for the plug-in: loads the two
// modules through their entry points, takes the operator's configuration and command line, ticks the core ticker
// at a server frame rate in real time, and plays a scenario through the stand-in game.

#include "CoreGlobals.h"
#include "CoreStandIn.h"
#include "EngineStandIn.h"
#include "KestovanSettings.h"
#include "Logging/LogMacros.h"
#include "Misc/CommandLine.h"
#include "Misc/FileHelper.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "SimGame.h"
#include "SimScenario.h"
#include "UTStandIn.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" IModuleInterface* InitializeModule_KestovanCore();
extern "C" IModuleInterface* InitializeModule_Kestovan();

DECLARE_LOG_CATEGORY_CLASS(LogInit, Log, All)

namespace
{
volatile std::sig_atomic_t GStopRequested = 0;

void OnStopSignal(int)
{
	GStopRequested = 1;
}

const char* const Usage =
	"usage: kestovan-simserver --scenario FILE [--saved DIR] [--fps N] [ENGINE ARGUMENTS...]\n"
	"\n"
	"  --scenario FILE   the timed actions to play (see Tools/SimServer/README.md)\n"
	"  --saved DIR       the server's saved-data directory (default ./Saved): configuration files in\n"
	"                    DIR/Config/LinuxServer/, the relay-notice memory in DIR/Kestovan/\n"
	"  --fps N           server frames per second (default 30)\n"
	"\n"
	"Every other argument is the engine's command line, as a real server gets it, for example\n"
	"  CTF-Face?Game=CTF?ServerPassword=secret -KestovanHost=127.0.0.1 -KestovanPort=13000 -KestovanDebug\n"
	"The options of its map URL are the server's own: every map the scenario loads gets them. The engine writes\n"
	"the whole command line to its log at start. The token comes from the configuration file or from the\n"
	"environment variable KESTOVAN_TOKEN, which the server puts in place of the file's Token (never on its\n"
	"command line); -KestovanToken= works too, and shows in the log.\n";

/** One argument as the engine joins it into its command line: quoted when it holds a space (after "-Key="). */
FString EngineArgument(const char* Argument)
{
	FString Text = UTF8_TO_TCHAR(Argument);
	if (!Text.Contains(TEXT(" ")))
	{
		return Text;
	}
	int32 Quote = 0;
	int32 Equals = INDEX_NONE;
	if (Text.StartsWith(TEXT("-")) && Text.FindChar(TEXT('='), Equals))
	{
		Quote = Equals + 1;
	}
	return Text.Left(Quote) + TEXT("\"") + Text.Mid(Quote) + TEXT("\"");
}

void Say(const char* Line)
{
	std::printf("%s\n", Line);
	std::fflush(stdout);
}

/** One line on how long the engine's ticks took, so that a run can show whether the plug-in held the game up. */
void ReportTicks(std::vector<double> Seconds, double FrameSeconds)
{
	if (Seconds.empty())
	{
		return;
	}
	std::sort(Seconds.begin(), Seconds.end());
	const size_t Over = Seconds.end() - std::upper_bound(Seconds.begin(), Seconds.end(), FrameSeconds);
	std::printf("[engine] %zu ticks: median %.3f ms, 99.9th percentile %.3f ms, longest %.3f ms; %zu longer than a "
				"frame (%.1f ms)\n",
		Seconds.size(), Seconds[Seconds.size() / 2] * 1000.0, Seconds[(Seconds.size() - 1) * 999 / 1000] * 1000.0,
		Seconds.back() * 1000.0, Over, FrameSeconds * 1000.0);
	std::fflush(stdout);
}
}

int main(int Argc, char** Argv)
{
	FString ScenarioPath;
	FString SavedDir = TEXT("Saved");
	int32 FramesPerSecond = 30;
	FString CommandLine;
	// The map URL on the command line, as the engine takes it: the first word, unless it is an option.
	FString StartUrl;
	for (int32 Index = 1; Index < Argc; Index++)
	{
		const std::string Argument = Argv[Index];
		const bool bHasValue = Index + 1 < Argc;
		if (Argument == "--help" || Argument == "-h")
		{
			std::fputs(Usage, stdout);
			return 0;
		}
		if (Argument == "--scenario" && bHasValue)
		{
			ScenarioPath = UTF8_TO_TCHAR(Argv[++Index]);
		}
		else if (Argument == "--saved" && bHasValue)
		{
			SavedDir = UTF8_TO_TCHAR(Argv[++Index]);
		}
		else if (Argument == "--fps" && bHasValue)
		{
			FramesPerSecond = std::atoi(Argv[++Index]);
		}
		else if (Argument.rfind("--", 0) == 0)
		{
			std::fprintf(stderr, "unknown option or missing value: %s\n\n%s", Argument.c_str(), Usage);
			return 2;
		}
		else
		{
			if (CommandLine.IsEmpty() && Argument.rfind("-", 0) != 0)
			{
				StartUrl = UTF8_TO_TCHAR(Argv[Index]);
			}
			// As a Linux server joins its arguments: a space before each, the first one too.
			CommandLine += TEXT(" ") + EngineArgument(Argv[Index]);
		}
	}
	if (ScenarioPath.IsEmpty() || FramesPerSecond < 1 || FramesPerSecond > 1000)
	{
		std::fputs(Usage, stderr);
		return 2;
	}

	TArray<FSimAction> Actions;
	TArray<FString> Problems;
	const bool bLoaded = SimScenario::Load(ScenarioPath, Actions, Problems);
	for (const FString& Problem : Problems)
	{
		std::fprintf(stderr, "scenario: %s\n", TCHAR_TO_UTF8(*Problem));
	}
	if (!bLoaded)
	{
		return 2;
	}

	FCommandLine::Set(*CommandLine);
	// The engine's first line about the server: the whole command line, nothing filtered.
	UE_LOG(LogInit, Log, TEXT("Command line: %s"), FCommandLine::Get());

	std::signal(SIGINT, &OnStopSignal);
	std::signal(SIGTERM, &OnStopSignal);

	CoreStandIn::SetSavedDir(SavedDir);
	if (!FPaths::FileExists(GEngineIni))
	{
		FFileHelper::SaveStringToFile(FSimGame::DefaultEngineConfig(), *GEngineIni);
		CoreStandIn::ResetConfig();
	}
	FSimGame::InstallDefaultContent();
	EngineStandIn::StartEngine();
	EngineStandIn::SetTravelHandler(&UTStandIn::Travel);

	// The engine loads the plug-in's modules in dependency order and starts them.
	FModuleManager::Get().LoadModuleFromEntryPoint(TEXT("KestovanCore"), &InitializeModule_KestovanCore);
	FModuleManager::Get().LoadModuleFromEntryPoint(TEXT("Kestovan"), &InitializeModule_Kestovan);

	// A token from the environment takes the place of the file's, in memory only: it is never written to the
	// file, never on the command line, and 'Kestovan reload' reads the file's again.
	const char* Token = std::getenv("KESTOVAN_TOKEN");
	if (Token && *Token)
	{
		GetMutableDefault<UKestovanSettings>()->Token = UTF8_TO_TCHAR(Token);
	}

	FSimGame Game(StartUrl);
	const double FrameSeconds = 1.0 / FramesPerSecond;
	typedef std::chrono::steady_clock FClock;
	const FClock::time_point Started = FClock::now();
	double Previous = 0.0;
	int32 Next = 0;
	bool bRunning = true;
	// How long each engine tick took, the plug-in's tick inside it, reported at the end.
	std::vector<double> TickSeconds;
	while (bRunning)
	{
		const double Now = std::chrono::duration<double>(FClock::now() - Started).count();
		while (bRunning && Next < Actions.Num() && Actions[Next].At <= Now)
		{
			bRunning = Game.Run(Actions[Next++]);
		}
		const FClock::time_point TickStart = FClock::now();
		EngineStandIn::Tick((float)(Now - Previous));
		TickSeconds.push_back(std::chrono::duration<double>(FClock::now() - TickStart).count());
		Previous = Now;
		Game.ReportWhatPlayersSee();
		if (GIsRequestingExit)
		{
			Say("[game] the engine was asked to end the process; shutting down in order");
			bRunning = false;
		}
		if (GStopRequested)
		{
			Say("[game] stop signal received; shutting down in order");
			bRunning = false;
		}
		if (bRunning && Next >= Actions.Num())
		{
			Say("[game] the scenario is over; shutting down");
			bRunning = false;
		}
		const FClock::time_point Due =
			Started + std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(Now + FrameSeconds));
		std::this_thread::sleep_until(Due);
	}

	ReportTicks(TickSeconds, FrameSeconds);
	FModuleManager::Get().UnloadModulesAtShutdown();
	EngineStandIn::StopEngine();
	return 0;
}
