// The runtime on the stand-in engine: module start-up, world attachment, travel watching and the match poll.

#include "BindingTestFixture.h"
#include "Engine/Engine.h"
#include "KestovanMutator.h"
#include "KvTopics.h"
#include "KvValue.h"
#include "Misc/ConfigCacheIni.h"
#include "UObject/UObjectGlobals.h"
#include "UnrealTournament.h"
#include "UTCTFGameState.h"
#include "UTPlayerController.h"
#include "UTTeamInfo.h"

namespace
{
const TCHAR* const StateDelta = TEXT("v1/match/state/delta");
const TCHAR* const FlagEvent = TEXT("v1/match/flag/event");
const TCHAR* const TeamScore = TEXT("v1/match/team/score");
}

class KestovanRuntimeTest : public FBindingTest
{
protected:
	UWorld* StartMatch(const TCHAR* Map = TEXT("CTF-Face"))
	{
		SettingsThatDial();
		LoadModule();
		UWorld* World = CreateWorld(Map, AUTCTFGameMode::StaticClass());
		Frames();
		return World;
	}
};

TEST_F(KestovanRuntimeTest, StartupAnnouncesItselfAndWritesTheSettingsSectionOnce)
{
	LoadModule();
	EXPECT_TRUE(Log.Has(TEXT("Kestovan 0.1.0 loaded (game 'ut4')"), ELogVerbosity::Log));

	const FString ConfigFile = FKestovanHost::Settings()->GetClass()->GetConfigName();
	FString Written;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Written, *ConfigFile));
	EXPECT_TRUE(Written.Contains(TEXT("[/Script/Kestovan.KestovanSettings]")));
	for (const TCHAR* Key : {TEXT("HostName="), TEXT("Port=13000"), TEXT("Token="), TEXT("ReconnectInterval=5"),
			 TEXT("MaxFrameBytes=60000"), TEXT("bDebug=False"), TEXT("bAllowRemoteControl=True"),
			 TEXT("bRelayHubInstances=False")})
	{
		EXPECT_TRUE(Written.Contains(Key)) << ToStd(Key);
	}

	// An operator's edit survives the next start: the section exists, so nothing is written over it.
	UnloadModule();
	FFileHelper::SaveStringToFile(TEXT("[/Script/Kestovan.KestovanSettings]\nPort=7000\n"), *ConfigFile);
	CoreStandIn::ResetConfig();
	LoadModule();
	// (The engine writes the file back in its own form as it reads it: the same keys, its own blank lines.)
	FString After;
	FFileHelper::LoadFileToString(After, *ConfigFile);
	TArray<FString> Lines;
	After.ParseIntoArrayLines(Lines);
	EXPECT_EQ(Lines, TArray<FString>({TEXT("[/Script/Kestovan.KestovanSettings]"), TEXT("Port=7000")}));
}

TEST_F(KestovanRuntimeTest, ATokenFromTheCommandLineIsFlaggedOnceWithoutItself)
{
	const FString Warning = TEXT("The relay token comes from the command line (-KestovanToken=), so the engine's "
								 "start-up line \"Command line: ...\" in this log holds it. Set Token in Kestovan.ini "
								 "instead, which keeps it out of the log.");
	struct FCase
	{
		const TCHAR* CommandLine;
		const TCHAR* ConfiguredToken;
		bool bWarned;
	};
	const FCase Cases[] = {
		{TEXT("CTF-Face?Game=CTF -KestovanToken=cli-Tq83-token-value"), TEXT(""), true},
		// The command line's token wins over the file's, so it is the one in use and in the log.
		{TEXT("CTF-Face -KestovanToken=\"cli-Tq83 token\" -log"), TEXT("ini-Ws61-token-value"), true},
		{TEXT("CTF-Face -KestovanHost=127.0.0.1"), TEXT("ini-Ws61-token-value"), false},
		{TEXT("CTF-Face -KestovanToken= "), TEXT("ini-Ws61-token-value"), false},
		{TEXT(""), TEXT(""), false},
	};
	for (const FCase& Case : Cases)
	{
		FCommandLine::Set(Case.CommandLine);
		FKestovanHost::Settings()->Token = Case.ConfiguredToken;
		Log.Lines.Empty();
		// The warning belongs to the module's start; no world is needed, so nothing dials.
		LoadModule();
		EXPECT_EQ(Log.Count(Warning, ELogVerbosity::Warning), Case.bWarned ? 1 : 0) << ToStd(Case.CommandLine);
		EXPECT_EQ(Log.Count(TEXT("Tq83")), 0) << ToStd(Case.CommandLine);
		UnloadModule();
		EngineStandIn::StopEngine();
	}
}

TEST_F(KestovanRuntimeTest, FirstWorldStartsTheClientAndLaterMapsOnlyStartTheMap)
{
	UWorld* World = StartMatch();
	EXPECT_EQ(Dials(), 1);
	EXPECT_EQ(Texts(StateDelta, TEXT("MapName")), TArray<FString>({TEXT("CTF-Face")}));

	// The next map is reached through a travel that destroys the old world: only the map starts.
	World->ServerTravel(TEXT("CTF-Titan"), true, false);
	Frames(30);
	EXPECT_EQ(Dials(), 1);
	const TArray<FString> Maps = Texts(StateDelta, TEXT("MapName"));
	ASSERT_GE(Maps.Num(), 3);
	EXPECT_EQ(Maps.Last(), FString(TEXT("CTF-Titan")));
	EXPECT_EQ(Texts(StateDelta, TEXT("Status")).Last(), FString(TEXT("pending_start")));
}

TEST_F(KestovanRuntimeTest, AWorldThatVanishesWhileItsObjectLivesMakesTheNextWorldAFirstOne)
{
	UWorld* World = StartMatch();
	ASSERT_EQ(Dials(), 1);

	// The context lets go of the world without destroying it: the runtime attaches to no world.
	GEngine->GetWorldContextFromWorld(World)->SetCurrentWorld(nullptr);
	Frames();
	EXPECT_EQ(Runtime().GetHost().GetWorld(), nullptr);

	CreateWorld(TEXT("DM-Deck"), AUTGameMode::StaticClass());
	Frames();
	EXPECT_EQ(Dials(), 2);
	EXPECT_EQ(Texts(StateDelta, TEXT("MapName")).Last(), FString(TEXT("DM-Deck")));
}

TEST_F(KestovanRuntimeTest, AWorldStillBeingTornDownWhenTheNextOneComesIsNotForgotten)
{
	UWorld* World = StartMatch();
	ASSERT_EQ(Dials(), 1);

	// A travel marks the old world pending kill; the garbage collector frees it only later.
	World->MarkPendingKill();
	GEngine->DestroyWorldContext(World);
	CreateWorld(TEXT("DM-Deck"), AUTGameMode::StaticClass());
	Frames();
	EXPECT_EQ(Dials(), 1);
	EXPECT_EQ(Texts(StateDelta, TEXT("MapName")).Last(), FString(TEXT("DM-Deck")));
}

TEST_F(KestovanRuntimeTest, AMatchAlreadyUnderWayWhenTheMutatorJoinsIsReportedAsSuch)
{
	// The game changes the match state before the runtime's first tick on the world; the mutator added then has
	// missed it, and whatever phase the match is in must still reach the relay.
	SettingsThatDial();
	LoadModule();
	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	UTStandIn::SetMatchState(World, MatchState::InProgress);
	Frames();
	EXPECT_EQ(Texts(StateDelta, TEXT("Status")), TArray<FString>({TEXT("pending_start"), TEXT("in_progress")}));

	// A mutator the game already has (listed by the operator) is the one the runtime uses; no second is added.
	AUTGameMode* Game = Cast<AUTGameMode>(World->GetAuthGameMode());
	int32 Mutators = 0;
	for (AUTMutator* Mutator = Game->BaseMutator; Mutator; Mutator = Mutator->NextMutator)
	{
		Mutators += Cast<AKestovanMutator>(Mutator) ? 1 : 0;
	}
	EXPECT_EQ(Mutators, 1);
}

TEST_F(KestovanRuntimeTest, AHubInstanceConnectsOnlyWhenTheOperatorAsksForIt)
{
	struct FCase
	{
		int32 InstanceId;
		const TCHAR* HubAddress;
		const TCHAR* HubKey;
		bool bRelayHubInstances;
		int32 ExpectedDials;
	};
	const FCase Cases[] = {
		{1, TEXT(""), TEXT(""), false, 0},
		{0, TEXT("10.0.0.1:7777"), TEXT("hub-key"), false, 0},
		{0, TEXT(" "), TEXT("hub-key"), false, 1},
		{1, TEXT(""), TEXT(""), true, 1},
	};
	for (const FCase& Case : Cases)
	{
		SettingsThatDial();
		FKestovanHost::Settings()->bRelayHubInstances = Case.bRelayHubInstances;
		LoadModule();
		UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
		AUTGameMode* Game = Cast<AUTGameMode>(World->GetAuthGameMode());
		Game->LobbyInstanceID = Case.InstanceId;
		Game->HubAddress = Case.HubAddress;
		Game->HubKey = Case.HubKey;
		Frames(3);

		EXPECT_EQ(Dials(), Case.ExpectedDials)
			<< "instance " << Case.InstanceId << " address '" << ToStd(Case.HubAddress) << "'";
		EXPECT_EQ(Log.Has(TEXT("This process is a hub match instance and bRelayHubInstances is off; not connecting "
							   "to the relay.")),
			Case.ExpectedDials == 0);
		// The map still starts, and the client keeps ticking.
		EXPECT_EQ(Bus().Of(StateDelta).Num(), 1);

		UnloadModule();
		EngineStandIn::DestroyWorld(World);
		Log.Lines.Empty();
	}
}

TEST_F(KestovanRuntimeTest, TheLobbyLineIsWrittenOncePerProcess)
{
	LoadModule();
	UWorld* Lobby = CreateWorld(TEXT("UT-Entry"), AUTLobbyGameMode::StaticClass());
	Frames();
	EngineStandIn::LoadMap(Lobby, TEXT("UT-Entry"), AUTLobbyGameMode::StaticClass());
	Frames();

	EXPECT_EQ(
		Log.Count(TEXT("This map has no match (a hub lobby); only players joining and leaving are relayed here.")), 1);
	EXPECT_EQ(Texts(StateDelta, TEXT("Status")),
		TArray<FString>({TEXT("pending_start"), TEXT("switching"), TEXT("pending_start")}));
}

TEST_F(KestovanRuntimeTest, ATravelThatIsAnnouncedAndAbandonedIsReportedOnceEach)
{
	UWorld* World = StartMatch();
	Bus().Clear();

	World->NextURL = TEXT("/Game/Maps/CTF-Titan?Game=CTF");
	World->NextSwitchCountdown = 1000.0f;
	Frames(5);
	ASSERT_EQ(Texts(StateDelta, TEXT("Status")), TArray<FString>({TEXT("switching")}));
	EXPECT_EQ(Texts(StateDelta, TEXT("MapName")), TArray<FString>({TEXT("CTF-Titan")}));

	World->NextURL.Empty();
	Frames(5);
	EXPECT_EQ(
		Log.Count(TEXT("A map change was announced and did not happen; still on CTF-Face."), ELogVerbosity::Warning),
		1);
	// The abandoned travel republishes the current map.
	EXPECT_EQ(Texts(StateDelta, TEXT("Status")), TArray<FString>({TEXT("switching"), TEXT("pending_start")}));
	EXPECT_EQ(Texts(StateDelta, TEXT("MapName")).Last(), FString(TEXT("CTF-Face")));
}

TEST_F(KestovanRuntimeTest, ThePreLoadMapEventCountsOnlyWhileAttached)
{
	LoadModule();
	FCoreUObjectDelegates::PreLoadMap.Broadcast(TEXT("/Game/Maps/DM-Deck"));
	Frames();
	EXPECT_EQ(Bus().Of(StateDelta).Num(), 0);

	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	Frames();
	Bus().Clear();
	FCoreUObjectDelegates::PreLoadMap.Broadcast(TEXT("/Game/Maps/DM-Deck"));
	EXPECT_EQ(Texts(StateDelta, TEXT("Status")), TArray<FString>({TEXT("switching")}));
	EXPECT_EQ(Texts(StateDelta, TEXT("MapName")), TArray<FString>({TEXT("DM-Deck")}));

	// The announced map change did not come: the pending travel URL is empty, so the next frame says so.
	Frames();
	EXPECT_TRUE(Log.Has(TEXT("A map change was announced and did not happen; still on CTF-Face.")));
	(void)World;
}

TEST_F(KestovanRuntimeTest, AMatchThatRefusesTheMutatorIsNeitherHookedNorPolled)
{
	SettingsThatDial();
	LoadModule();
	UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
	Cast<AUTGameMode>(World->GetAuthGameMode())->DisallowedMutatorClasses.Add(AKestovanMutator::StaticClass());
	Frames();

	EXPECT_TRUE(Log.Has(TEXT("The match refused the Kestovan mutator; chat, kills and match state will not be relayed "
							 "on this map."),
		ELogVerbosity::Warning));
	EXPECT_EQ(Dials(), 1);
	UTStandIn::SetTeamScore(World, 0, 3);
	Runtime().PollMatch();
	EXPECT_EQ(Bus().Of(TeamScore).Num(), 0);
}

TEST_F(KestovanRuntimeTest, TeamScoresArePolledInTeamOrderWithNullTeamsAsZero)
{
	UWorld* World = StartMatch();
	AUTGameState* State = Cast<AUTGameState>(World->GetGameState());
	State->Teams[1]->Score = 5;
	Runtime().PollMatch();
	Bus().Clear();

	State->Teams[1] = nullptr;
	Runtime().PollMatch();
	ASSERT_EQ(Texts(TeamScore, TEXT("Team")), TArray<FString>({TEXT("blue")}));
	int64 Score = -1;
	EXPECT_TRUE(Bus().Of(TeamScore)[0].Data->TryGetInteger(TEXT("Score"), Score));
	EXPECT_EQ(Score, 0);

	// No teams: nothing to report.
	State->Teams.Empty();
	Bus().Clear();
	Runtime().PollMatch();
	EXPECT_EQ(Bus().Of(TeamScore).Num(), 0);
}

TEST_F(KestovanRuntimeTest, FlagPollingReportsTakesAndTimedOutReturnsButNotScoredHomecomings)
{
	UWorld* World = StartMatch();
	UTStandIn::FPlayerSpec Spec;
	Spec.Name = TEXT("Ann");
	Spec.Team = 0;
	AController* Ann = UTStandIn::Login(World, Spec);

	// The first look at each flag reports nothing.
	Runtime().PollMatch();
	EXPECT_EQ(Bus().Of(FlagEvent).Num(), 0);

	UTStandIn::TakeFlag(World, 1, Ann);
	Runtime().PollMatch();
	UTStandIn::DropFlag(World, 1);
	Runtime().PollMatch();
	UTStandIn::ReturnFlag(World, 1, nullptr);
	Runtime().PollMatch();
	EXPECT_EQ(Texts(FlagEvent, TEXT("Action")), TArray<FString>({TEXT("taken"), TEXT("returned")}));
	EXPECT_EQ(Texts(FlagEvent, TEXT("PlayerName")), TArray<FString>({TEXT("Ann"), TEXT("")}));
	EXPECT_EQ(Texts(FlagEvent, TEXT("FlagTeam")), TArray<FString>({TEXT("blue"), TEXT("blue")}));

	// Sent home by a player: the scored-object hook reports it and stamps the team, so the poll stays quiet.
	Bus().Clear();
	UTStandIn::TakeFlag(World, 1, Ann);
	Runtime().PollMatch();
	UTStandIn::DropFlag(World, 1);
	Runtime().PollMatch();
	UTStandIn::ReturnFlag(World, 1, Ann);
	Runtime().PollMatch();
	// A capture is reported by the hook alone.
	UTStandIn::TakeFlag(World, 1, Ann);
	Runtime().PollMatch();
	UTStandIn::CaptureFlag(World, 1);
	Runtime().PollMatch();
	EXPECT_EQ(Texts(FlagEvent, TEXT("Action")),
		TArray<FString>({TEXT("taken"), TEXT("returned"), TEXT("taken"), TEXT("captured")}));
}

TEST_F(KestovanRuntimeTest, FlagStatesAreForgottenAtEveryAttachment)
{
	UWorld* World = StartMatch();
	UTStandIn::FPlayerSpec Spec;
	Spec.Name = TEXT("Ann");
	Spec.Team = 0;
	UTStandIn::TakeFlag(World, 1, UTStandIn::Login(World, Spec));
	Runtime().PollMatch();
	ASSERT_EQ(Texts(FlagEvent, TEXT("Action")), TArray<FString>({TEXT("taken")}));
	Bus().Clear();

	World->ServerTravel(TEXT("CTF-Titan"), true, false);
	Frames(30);
	UWorld* Next = Runtime().GetHost().GetWorld();
	ASSERT_EQ(Next->GetMapName(), FString(TEXT("CTF-Titan")));
	UTStandIn::TakeFlag(Next, 1, UTStandIn::FindController(Next, TEXT("Ann")));
	Runtime().PollMatch();
	EXPECT_EQ(Bus().Of(FlagEvent).Num(), 0);
}

TEST_F(KestovanRuntimeTest, ShutdownLeavesNoTickerOrMapHandlerBehind)
{
	UWorld* World = StartMatch();
	UnloadModule();
	EXPECT_EQ(FKestovanRuntime::Get(), nullptr);
	// Frames and map events after the module is gone reach nothing.
	Frames(3);
	FCoreUObjectDelegates::PreLoadMap.Broadcast(TEXT("DM-Deck"));
	(void)World;
}

TEST_F(KestovanRuntimeTest, UnloadingWritesTheRelayNoticeStateStillWaitingForItsInterval)
{
	StartMatch();
	auto SendPeriod = [this](int64 Minutes)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("RepeatMinutes"), Minutes);
		Runtime().GetClient().GetBus().Publish(KvTopics::SettingsRelayNotice, Data);
		Frames();
	};
	// The first change is written at the next frame, the second waits for the interval: the process ends first.
	SendPeriod(60);
	SendPeriod(120);
	FString Stored;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Stored, *FKestovanHost::NoticeStatePath()));
	EXPECT_TRUE(Stored.StartsWith(TEXT("60\r\n"))) << ToStd(Stored);
	UnloadModule();
	ASSERT_TRUE(FFileHelper::LoadFileToString(Stored, *FKestovanHost::NoticeStatePath()));
	EXPECT_TRUE(Stored.StartsWith(TEXT("120\r\n"))) << ToStd(Stored);
}
