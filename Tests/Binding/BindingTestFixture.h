#pragma once

// A dedicated server on the stand-in engine for the game binding's tests: its own saved-data directory, a
// little installed content, the game's travel, the binding's log recorded, and the module loaded through its
// entry point.

#include "CoreGlobals.h"
#include "CoreStandIn.h"
#include "CoreUObjectStandIn.h"
#include "Engine/World.h"
#include "EngineStandIn.h"
#include "KestovanHost.h"
#include "KestovanRuntime.h"
#include "KestovanSettings.h"
#include "KvTestDoubles.h"
#include "Misc/CommandLine.h"
#include "Misc/FileHelper.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "UnrealTournament.h"
#include "UTCTFGameMode.h"
#include "UTGameMode.h"
#include "UTLobbyGameMode.h"
#include "UTStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

extern "C" IModuleInterface* InitializeModule_Kestovan();

/** Every line written to the log while it is attached. */
class FLogRecorder : public FOutputDevice
{
public:
	struct FLine
	{
		ELogVerbosity::Type Verbosity;
		FString Category;
		FString Text;
	};

	TArray<FLine> Lines;

	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
	{
		Lines.Add({Verbosity, Category.ToString(), FString(V)});
	}

	/** Lines of the category LogKestovan containing Fragment. */
	int32 Count(const FString& Fragment, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const
	{
		int32 Found = 0;
		for (const FLine& Line : Lines)
		{
			const bool bLevel = Verbosity == ELogVerbosity::All || Line.Verbosity == Verbosity;
			Found += bLevel && Line.Category == TEXT("LogKestovan") && Line.Text.Contains(Fragment) ? 1 : 0;
		}
		return Found;
	}

	bool Has(const FString& Fragment, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const
	{
		return Count(Fragment, Verbosity) > 0;
	}
};

class FBindingTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		GLog->SetConsoleOutput(false);
		GLog->AddOutputDevice(&Log);
		char Template[] = "/tmp/kv-binding-XXXXXX";
		SavedDir = FString(mkdtemp(Template)) + TEXT("/");
		CoreStandIn::SetSavedDir(SavedDir);
		FCommandLine::Set(TEXT(""));

		UKestovanSettings* Settings = FKestovanHost::Settings();
		OriginalSettings = MakeUnique<FSettingsCopy>(*Settings);

		EngineStandIn::ClearContent();
		for (const TCHAR* Map : {TEXT("/Game/Maps/CTF-Face"), TEXT("/Game/Maps/CTF-Titan"), TEXT("/Game/Maps/DM-Deck"),
				 TEXT("/Game/Maps/UT-Entry")})
		{
			EngineStandIn::AddMap(Map);
		}
		WriteEngineConfig();
		EngineStandIn::StartEngine();
		EngineStandIn::SetTravelHandler(&UTStandIn::Travel);
	}

	void TearDown() override
	{
		UnloadModule();
		EngineStandIn::StopEngine();
		EngineStandIn::SetTravelHandler(nullptr);
		OriginalSettings->RestoreTo(*FKestovanHost::Settings());
		CoreStandIn::ClearNow();
		GLog->RemoveOutputDevice(&Log);
		nftw(
			TCHAR_TO_UTF8(*SavedDir),
			[](const char* Path, const struct stat*, int, struct FTW*) { return remove(Path); }, 16,
			FTW_DEPTH | FTW_PHYS);
	}

	/**
	 * The engine configuration's game modes, as a server has them. (A server ships them in its default files with
	 * "+Key=" lines; its own Engine.ini, stood in here, holds a list as one plain line a value.)
	 */
	void WriteEngineConfig(const FString& ExtraAliases = FString())
	{
		FString Text = TEXT("[/Script/EngineSettings.GameMapsSettings]\n"
							"GameModeClassAliases=(Name=\"CTF\",GameMode=\"/Script/UnrealTournament.UTCTFGameMode\")\n"
							"GameModeClassAliases=(Name=\"DM\",GameMode=\"/Script/UnrealTournament.UTGameMode\")\n"
							"GameModeMapPrefixes=(Name=\"CTF\",GameMode=\"/Script/UnrealTournament.UTCTFGameMode\")\n"
							"GameModeMapPrefixes=(Name=\"DM\",GameMode=\"/Script/UnrealTournament.UTGameMode\")\n");
		Text += ExtraAliases;
		FFileHelper::SaveStringToFile(Text, *GEngineIni);
		CoreStandIn::ResetConfig();
	}

	/** Settings with which a started client dials at once (to a port nobody listens on). */
	void SettingsThatDial()
	{
		UKestovanSettings* Settings = FKestovanHost::Settings();
		Settings->HostName = TEXT("127.0.0.1");
		Settings->Port = 1;
		Settings->Token = TEXT("test-token");
	}

	void LoadModule()
	{
		FModuleManager::Get().LoadModuleFromEntryPoint(TEXT("Kestovan"), &InitializeModule_Kestovan);
		ASSERT_NE(FKestovanRuntime::Get(), nullptr);
		Recorder = MakeUnique<FBusRecorder>(Runtime().GetClient().GetBus());
	}

	void UnloadModule()
	{
		Recorder.Reset();
		FModuleManager::Get().UnloadModule(TEXT("Kestovan"));
	}

	FKestovanRuntime& Runtime() { return *FKestovanRuntime::Get(); }
	FBusRecorder& Bus() { return *Recorder; }

	/** Engine frames: the worlds advance, travel happens, the core ticker ticks the runtime. */
	void Frames(int32 Count = 1)
	{
		for (int32 Index = 0; Index < Count; Index++)
		{
			EngineStandIn::Tick(0.05f);
		}
	}

	UWorld* CreateWorld(const TCHAR* Map, UClass* Mode) { return EngineStandIn::CreateWorld(Map, Mode); }

	/** Dials made by the client so far. */
	int32 Dials() { return Runtime().GetClient().GetConnection().GetAttempts(); }

	/** The values of a delta topic's field over the events recorded, in order. */
	TArray<FString> Texts(const TCHAR* Topic, const TCHAR* Field)
	{
		TArray<FString> Out;
		for (const FBusRecorder::FEvent& Event : Bus().Of(Topic))
		{
			Out.Add(Event.Data.IsValid() ? Event.Data->GetText(Field) : FString());
		}
		return Out;
	}

	FLogRecorder Log;
	FString SavedDir;

private:
	/** The settings' class default object is one per process: each test gets it back as it found it. */
	struct FSettingsCopy
	{
		explicit FSettingsCopy(const UKestovanSettings& From)
			: HostName(From.HostName)
			, Port(From.Port)
			, Token(From.Token)
			, ReconnectInterval(From.ReconnectInterval)
			, bDebug(From.bDebug)
			, bAllowRemoteControl(From.bAllowRemoteControl)
			, DisabledRemoteCommands(From.DisabledRemoteCommands)
			, bRelayHubInstances(From.bRelayHubInstances)
		{
		}
		void RestoreTo(UKestovanSettings& To) const
		{
			To.HostName = HostName;
			To.Port = Port;
			To.Token = Token;
			To.ReconnectInterval = ReconnectInterval;
			To.bDebug = bDebug;
			To.bAllowRemoteControl = bAllowRemoteControl;
			To.DisabledRemoteCommands = DisabledRemoteCommands;
			To.bRelayHubInstances = bRelayHubInstances;
		}
		FString HostName;
		int32 Port;
		FString Token;
		int32 ReconnectInterval;
		bool bDebug;
		bool bAllowRemoteControl;
		TArray<FString> DisabledRemoteCommands;
		bool bRelayHubInstances;
	};

	TUniquePtr<FSettingsCopy> OriginalSettings;
	TUniquePtr<FBusRecorder> Recorder;
};
