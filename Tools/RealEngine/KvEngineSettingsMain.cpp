// The settings suite as an engine program: GoogleTest's main, and the object system started as the engine's own
// programs start it (the engine loop's pre-initialisation, which loads CoreUObject, then the registration of every
// compiled-in class with its class default object).
#include "CoreMinimal.h"
#include "LaunchEngineLoop.h"
#include "Misc/CommandLine.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "UObject/UObjectBase.h"
#include "ObjectSystem.h"

#include <gtest/gtest.h>

#include <cstdio>

IMPLEMENT_APPLICATION(KestovanSettingsTest, "KestovanSettingsTest")
// As a server's primary game module defines it: the executable runs the one game it was built for.
bool GIsGameAgnosticExe = false;

namespace
{
bool GStarted = false;
}

void KvObjectSystem::StartAsFreshServer()
{
	if (GStarted)
	{
		return;
	}
	GStarted = true;
	const TCHAR* const CommandLine = TEXT("-Unattended");
	FCommandLine::Set(CommandLine);
	// The program's saved configuration outlives a run; a fresh server has no file of ours yet. The start-up
	// below already loads the classes (and their configuration), so the file goes first.
	const FString Platform = ANSI_TO_TCHAR(FPlatformProperties::PlatformName());
	const FString Stale = FPaths::GeneratedConfigDir() / Platform / TEXT("Kestovan.ini");
	std::remove(TCHAR_TO_UTF8(*FPaths::ConvertRelativePathToFull(Stale)));
	verify(GEngineLoop.PreInit(CommandLine) == 0);
	ProcessNewlyLoadedUObjects();
	FCommandLine::Set(TEXT(""));
}

int main(int ArgC, char** ArgV)
{
	testing::InitGoogleTest(&ArgC, ArgV);
	const int Result = RUN_ALL_TESTS();
	if (GStarted)
	{
		FEngineLoop::AppPreExit();
		FEngineLoop::AppExit();
	}
	return Result;
}
