// The host adapter against the stand-in game: relayable players and their identities, chat and moderation,
// match information, the catalogue, hub matches, travel, the wall clock, the notice file, the log sink and the
// effective settings.

#include "BindingTestFixture.h"
#include "Engine/Engine.h"
#include "Engine/LocalPlayer.h"
#include "Engine/NetConnection.h"
#include "GameFramework/PlayerState.h"
#include "HAL/FileManager.h"
#include "Misc/DateTime.h"
#include "KvText.h"
#include "UnrealTournament.h"
#include "UTATypes.h"
#include "UTBot.h"
#include "UTDemoRecSpectator.h"
#include "UTGameSession.h"
#include "UTLobbyGameState.h"
#include "UTLobbyMatchInfo.h"
#include "UTPlayerController.h"
#include "UTPlayerState.h"
#include "UTReplicatedGameRuleset.h"

#include <string>
#include <sys/stat.h>

namespace
{
// An empty OnlineId makes a player without an account, whom the adapter then knows by address and
// port. Team stays at -1, no team, unless a test gives one.
UTStandIn::FPlayerSpec Player(const TCHAR* Name, const TCHAR* OnlineId, const TCHAR* Ip, int32 Port, int32 Team = -1)
{
	UTStandIn::FPlayerSpec Spec;
	Spec.Name = Name;
	Spec.OnlineId = OnlineId;
	Spec.Ip = Ip;
	Spec.Port = Port;
	Spec.Team = Team;
	return Spec;
}

// Reduces the records to their names, so one comparison checks who is listed, how many there are
// and in which order.
TArray<FString> Names(const TArray<FKvPlayer>& Players)
{
	TArray<FString> Out;
	for (const FKvPlayer& P : Players)
	{
		Out.Add(P.Name);
	}
	return Out;
}
}

// These tests call the adapter directly and never load the module, so what it reads (world,
// settings, command line, clock) is set by the test itself. The framework builds a new fixture for
// each test, so a world or sink given to Host in one does not reach the next.
class KestovanHostTest : public FBindingTest
{
protected:
	// Creating a world is not enough: Host looks only in the world handed to it by SetWorld. Tests
	// that need a lobby or options on the map URL do both steps themselves.
	UWorld* Match()
	{
		UWorld* World = CreateWorld(TEXT("CTF-Face"), AUTCTFGameMode::StaticClass());
		Host.SetWorld(World);
		return World;
	}

	FKestovanHost Host;
};

// Ann is joined by a bot, a demo recording, a local player, a player whose connection is lost and
// one being destroyed. Each is left out on a different ground, so a check dropped from the adapter
// shows up as an extra name or an extra chat line.
TEST_F(KestovanHostTest, OnlyHumansOnANetworkConnectionAreRelayable)
{
	UWorld* World = Match();
	AUTPlayerController* Ann = UTStandIn::Login(World, Player(TEXT("Ann"), TEXT("epic-ann"), TEXT("10.0.0.5"), 7777));
	UTStandIn::AddBot(World, TEXT("Bot"), 0);
	UTStandIn::StartDemoRecording(World);
	UTStandIn::LoginLocal(World, TEXT("Listener"));
	AUTPlayerController* Dropped = UTStandIn::Login(World, Player(TEXT("Gone"), TEXT(""), TEXT("10.0.0.6"), 7777));
	UTStandIn::LoseConnection(Dropped);
	AUTPlayerController* Leaving = UTStandIn::Login(World, Player(TEXT("Leaving"), TEXT(""), TEXT("10.0.0.7"), 7777));
	// This player keeps the connection, unlike Dropped, so the flag alone has to be enough to
	// leave it out.
	Leaving->bActorIsBeingDestroyed = true;

	TArray<FKvPlayer> Players;
	// A stale record goes in first to show that GetPlayers replaces the contents of the array. If
	// it appended, an empty name would stand before Ann.
	Players.Add(FKvPlayer());
	Host.GetPlayers(Players);
	EXPECT_EQ(Names(Players), TArray<FString>({TEXT("Ann")}));
	EXPECT_FALSE(FKestovanHost::IsRelayablePlayer(nullptr));

	// Chat reaches only the relayable players, and private lines find only them.
	Host.BroadcastChat(TEXT("[Discord] Zed: hi"));
	// An empty line is not sent. Ann's count below stays at 1 after two broadcasts.
	Host.BroadcastChat(FString());
	for (FConstPlayerControllerIterator It = World->GetPlayerControllerIterator(); It; ++It)
	{
		const AUTBasePlayerController* PC = Cast<AUTBasePlayerController>(It->Get());
		ASSERT_NE(PC, nullptr);
		EXPECT_EQ(PC->ReceivedChat.Num(), PC == Ann ? 1 : 0) << ToStd(PC->PlayerState->PlayerName);
	}
	// The speaker is already part of the text, so the speaker field stays empty and the line
	// arrives as a system message.
	EXPECT_EQ(Ann->ReceivedChat[0].Destination, ChatDestinations::System);
	EXPECT_TRUE(Ann->ReceivedChat[0].SpeakerName.IsEmpty());
	EXPECT_FALSE(Host.SendChatTo(FKestovanHost::GuidOf(Dropped), TEXT("notice")));
	// This is the identity the leaving player would have from its address and port, so the lookup
	// fails because the player is leaving and not because the key is misspelt.
	EXPECT_EQ(Host.FindPlayer(TEXT("addr-10.0.0.7-7777")), nullptr);
}

// The account identity comes first. Without one the identity is built as addr-address-port, where
// the port keeps apart two players who share an address.
TEST_F(KestovanHostTest, APlayerIsKnownByAccountOrElseByAddressWithPort)
{
	UWorld* World = Match();
	AUTPlayerController* Ann =
		UTStandIn::Login(World, Player(TEXT("Ann"), TEXT("Epic-Ann"), TEXT("10.0.0.5"), 7777, 1));
	AUTPlayerController* Bo = UTStandIn::Login(World, Player(TEXT("Bo"), TEXT(""), TEXT("10.0.0.6"), 7778));
	// Administrator and spectator are set on the player state after login, so Describe has to read
	// the current state and not what the login said.
	Cast<AUTPlayerState>(Bo->PlayerState)->bIsRconAdmin = true;
	Bo->PlayerState->bOnlySpectator = true;

	const FKvPlayer A = FKestovanHost::Describe(Ann);
	// The identity keeps the letter case of the account. Case is ignored only when looking a
	// player up, as the searches further down do.
	EXPECT_EQ(A.Guid, FString(TEXT("Epic-Ann")));
	EXPECT_EQ(A.Ip, FString(TEXT("10.0.0.5")));
	EXPECT_EQ(A.Team, 1);
	EXPECT_FALSE(A.bAdmin);

	const FKvPlayer B = FKestovanHost::Describe(Bo);
	EXPECT_EQ(B.Guid, FString(TEXT("addr-10.0.0.6-7778")));
	EXPECT_EQ(B.Team, -1);
	EXPECT_TRUE(B.bAdmin);
	EXPECT_TRUE(B.bSpectator);

	// Identities are found ignoring letter case.
	EXPECT_EQ(Host.FindPlayer(TEXT("epic-ann")), Ann);
	EXPECT_TRUE(Host.SendChatTo(TEXT("ADDR-10.0.0.6-7778"), TEXT("private")));
	EXPECT_EQ(Bo->ReceivedChat.Num(), 1);
	// An empty identity matches nobody, even though a player without an account is connected.
	EXPECT_FALSE(Host.SendChatTo(FString(), TEXT("private")));
}

// A combatant record is made even for controllers that GetPlayers would leave out. What changes
// for someone on the way out is that bLeaving is set and the identity is emptied, while the name
// is kept.
TEST_F(KestovanHostTest, ACombatantOnItsWayOutIsLeavingAndKeepsNoIdentity)
{
	UWorld* World = Match();
	AUTPlayerController* Ann =
		UTStandIn::Login(World, Player(TEXT("Ann"), TEXT("epic-ann"), TEXT("10.0.0.5"), 7777, 0));
	AUTBot* Bot = UTStandIn::AddBot(World, TEXT("Bot"), 1);
	AUTPlayerController* Gone =
		UTStandIn::Login(World, Player(TEXT("Gone"), TEXT("epic-gone"), TEXT("10.0.0.6"), 7777));
	UTStandIn::LoseConnection(Gone);

	const FKvCombatant Alive = FKestovanHost::DescribeCombatant(Ann);
	EXPECT_TRUE(Alive.bValid);
	EXPECT_FALSE(Alive.bLeaving);
	EXPECT_EQ(Alive.Guid, FString(TEXT("epic-ann")));
	EXPECT_EQ(Alive.Team, 0);

	const FKvCombatant Robot = FKestovanHost::DescribeCombatant(Bot);
	EXPECT_TRUE(Robot.bValid);
	EXPECT_FALSE(Robot.bLeaving);
	// A bot has no identity either but is not leaving, so an empty Guid must not be taken as a
	// sign of departure. bLeaving has to be read for that.
	EXPECT_TRUE(Robot.Guid.IsEmpty());
	EXPECT_EQ(Robot.Team, 1);

	const FKvCombatant Disconnected = FKestovanHost::DescribeCombatant(Gone);
	EXPECT_TRUE(Disconnected.bLeaving);
	EXPECT_TRUE(Disconnected.Guid.IsEmpty());

	// Ann was described as present a moment ago with the same connection and account, so this flag
	// alone accounts for the different result.
	Ann->bActorIsBeingDestroyed = true;
	const FKvCombatant Destroyed = FKestovanHost::DescribeCombatant(Ann);
	EXPECT_TRUE(Destroyed.bLeaving);
	EXPECT_TRUE(Destroyed.Guid.IsEmpty());
	EXPECT_EQ(Destroyed.Name, FString(TEXT("Ann")));

	// A null controller is accepted and gives a record marked as not valid, so callers have to
	// look at bValid before using the rest.
	EXPECT_FALSE(FKestovanHost::DescribeCombatant(nullptr).bValid);
}

TEST_F(KestovanHostTest, MatchInformationNamesTheMapModeAndJoinAddress)
{
	// No world has been set yet. The call still has to return, with an empty map name.
	EXPECT_TRUE(Host.GetMatchInfo().MapName.IsEmpty());

	UWorld* World = Match();
	const FKvMatchInfo Info = Host.GetMatchInfo();
	EXPECT_EQ(Info.MapName, FString(TEXT("CTF-Face")));
	EXPECT_EQ(Info.ModeLabel, FString(TEXT("Capture the Flag")));
	EXPECT_EQ(Info.MaxPlayers, 16);
	EXPECT_TRUE(Info.bTeamGame);
	// The engine knows only the port here; the local address completes it.
	EXPECT_TRUE(Info.ServerAddress.EndsWith(TEXT(":7777")));
	// The text ":7777" is 5 characters long, so a longer address proves that a host part stands
	// before the port. The address itself depends on the machine and cannot be compared.
	EXPECT_GT(Info.ServerAddress.Len(), 5);

	// A host known to the engine wins over the local address. The change shows at the next call,
	// so the address is not remembered from the first one.
	World->URLHost = TEXT("play.example.org");
	EXPECT_EQ(Host.GetMatchInfo().ServerAddress, FString(TEXT("play.example.org:7777")));

	// A hub lobby's game mode gives no name.
	Host.SetWorld(CreateWorld(TEXT("UT-Entry"), AUTLobbyGameMode::StaticClass()));
	const FKvMatchInfo Lobby = Host.GetMatchInfo();
	EXPECT_EQ(Lobby.ModeLabel, FString(TEXT("Hub")));
	EXPECT_FALSE(Lobby.bTeamGame);
}

// No world is set in this test, so the catalogue has to come from the configuration, the class
// defaults and the asset index alone.
TEST_F(KestovanHostTest, TheCatalogueListsConfiguredModesAndTheirInstalledMaps)
{
	const UClass* Hidden = CoreUObjectStandIn::MakeSubclass(AUTGameMode::StaticClass(), TEXT("/Script/Mods"),
		TEXT("HiddenMode"), [](UObject* Defaults) { Cast<AUTGameMode>(Defaults)->bHideInUI = true; });
	const UClass* NoPrefix = CoreUObjectStandIn::MakeSubclass(AUTGameMode::StaticClass(), TEXT("/Script/Mods"),
		TEXT("NoPrefixMode"), [](UObject* Defaults) { Cast<AUTGameMode>(Defaults)->MapPrefix.Empty(); });
	(void)Hidden;
	(void)NoPrefix;
	// Of these nine aliases three are listed. Flags repeats the class of CTF, and the first alias
	// gives the key; Secret is hidden; Bare and Bare2 have no map prefix; Missing names a class
	// that does not exist; the last has no name.
	FString Aliases = TEXT("[/Script/EngineSettings.GameMapsSettings]\n");
	for (const TCHAR* Alias : {
			 TEXT("(Name=\"CTF\",GameMode=\"/Script/UnrealTournament.UTCTFGameMode\")"),
			 TEXT("(Name=\"Flags\",GameMode=\"/Script/UnrealTournament.UTCTFGameMode\")"),
			 TEXT("(Name=\"DM\",GameMode=\"/Script/UnrealTournament.UTGameMode\")"),
			 TEXT("(Name=\"TDM\",GameMode=\"/Script/UnrealTournament.UTTeamGameMode\")"),
			 TEXT("(Name=\"Secret\",GameMode=\"/Script/Mods.HiddenMode\")"),
			 TEXT("(Name=\"Bare\",GameMode=\"/Script/Mods.NoPrefixMode\")"),
			 TEXT("(Name=\"Bare2\",GameMode=\"/Script/Mods.NoPrefixMode\")"),
			 TEXT("(Name=\"Missing\",GameMode=\"/Script/Mods.NotThere\")"),
			 TEXT("(GameMode=\"/Script/UnrealTournament.UTGameMode\")"),
		 })
	{
		Aliases += FString(TEXT("GameModeClassAliases=")) + Alias + TEXT("\n");
	}
	FFileHelper::SaveStringToFile(Aliases, *GEngineIni);
	// The reset has to follow the write, so that the aliases are read from the new file and not
	// from values already in memory.
	CoreStandIn::ResetConfig();

	EngineStandIn::ClearContent();
	// Six maps are added here and three remain. The second Foo repeats the first under another
	// case, DM-Template is engine content, and Arena-1 starts with no prefix of a listed mode. The
	// lower-case dm-Foo stays, so prefixes are matched ignoring case.
	EngineStandIn::AddMap(TEXT("/Game/Maps/dm-Foo"));
	EngineStandIn::AddMap(TEXT("/Game/Other/DM-Foo"));
	EngineStandIn::AddMap(TEXT("/Game/Maps/CTF-Face"));
	EngineStandIn::AddMap(TEXT("/Engine/Maps/DM-Template"));
	EngineStandIn::AddMap(TEXT("/Game/Maps/Arena-1"));
	EngineStandIn::AddMap(TEXT("/Game/Maps/DM-Alpha"));
	// Indexed but no longer on disk.
	EngineStandIn::AddAsset(FAssetData(FName(TEXT("/Game/Maps/CTF-Gone")), FName(TEXT("/Game/Maps")),
		FName(TEXT("CTF-Gone")), UWorld::StaticClass()->GetFName()));

	FKvCatalog Catalog;
	Host.GetCatalog(Catalog);
	ASSERT_EQ(Catalog.Modes.Num(), 3);
	EXPECT_EQ(Catalog.Modes[0].Key, FString(TEXT("CTF")));
	EXPECT_EQ(Catalog.Modes[0].Label, FString(TEXT("Capture the Flag")));
	EXPECT_EQ(Catalog.Modes[0].Prefixes, TArray<FString>({TEXT("CTF-")}));
	EXPECT_EQ(Catalog.Modes[1].Key, FString(TEXT("DM")));
	EXPECT_EQ(Catalog.Modes[2].Key, FString(TEXT("TDM")));
	// One entry per name ignoring case (the first found), no engine content, nothing missing from disk, sorted.
	ASSERT_EQ(Catalog.Maps.Num(), 3);
	// The comparison is spelled out because the equality operator of FString ignores case and
	// would accept DM-Foo where dm-Foo is expected.
	EXPECT_TRUE(Catalog.Maps[0].Equals(TEXT("CTF-Face"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Catalog.Maps[1].Equals(TEXT("DM-Alpha"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Catalog.Maps[2].Equals(TEXT("dm-Foo"), ESearchCase::CaseSensitive));

	// Gathered once per process.
	EngineStandIn::AddMap(TEXT("/Game/Maps/CTF-Late"));
	// CTF-Late has a listed prefix and would qualify, so its absence from this second, fresh
	// catalogue shows that the first result is reused. A map installed while the server runs is
	// therefore not listed until a restart.
	FKvCatalog Again;
	Host.GetCatalog(Again);
	EXPECT_EQ(Again.Maps, Catalog.Maps);
}

TEST_F(KestovanHostTest, HubMatchesAreReadFromTheLobbyOnly)
{
	TArray<FKvHubMatch> Matches;
	Matches.AddDefaulted();
	Match();
	// False means that this world is no hub. The array is emptied all the same, so the stale
	// record does not survive.
	EXPECT_FALSE(Host.GetHubMatches(Matches));
	EXPECT_EQ(Matches.Num(), 0);

	UWorld* Lobby = CreateWorld(TEXT("UT-Entry"), AUTLobbyGameMode::StaticClass());
	Host.SetWorld(Lobby);
	// True with no records is a different answer from false: this is a hub, and it has no matches
	// at the moment.
	EXPECT_TRUE(Host.GetHubMatches(Matches));
	EXPECT_EQ(Matches.Num(), 0);

	// The report ages are counted from this clock. The first match reported at 97, giving 100 - 97
	// = 3 seconds; the second is stamped 120, where the difference of -20 is raised to 0.
	Lobby->RealTimeSeconds = 100.0f;
	AUTLobbyMatchInfo* Dedicated = UTStandIn::AddHubMatch(Lobby);
	Dedicated->bDedicatedMatch = true;
	Dedicated->DedicatedServerName = TEXT("abc");
	Dedicated->CurrentState = ELobbyMatchState::InProgress;
	// The map arrives as an object path with URL options. Directory, object suffix and options are
	// all removed, which leaves CTF-Face.
	Dedicated->InitialMap = TEXT("/Game/Maps/CTF-Face.CTF-Face?Game=CTF");
	Dedicated->DedicatedServerGameMode = TEXT("Capture the Flag");
	Dedicated->MatchUpdate.MatchState = MatchState::InProgress;
	Dedicated->MatchUpdate.TimeLimit = 600.0f;
	Dedicated->MatchUpdate.GameTime = 450.0f;
	Dedicated->MatchUpdate.TeamScores = {1, 2};
	Dedicated->LastInstanceCommunicationTime = 97.0f;
	FRemotePlayerInfo Remote;
	Remote.PlayerName = TEXT("Ann");
	Remote.PlayerID = FUniqueNetIdRepl(TEXT("epic-ann"));
	// The value 255 has to come back as team -1, the same mark for no team that connected players
	// get.
	Remote.TeamNum = 255;
	Remote.PlayerScore = 7;
	Dedicated->PlayersInMatchInstance.Add(Remote);

	AUTLobbyMatchInfo* Listed = UTStandIn::AddHubMatch(Lobby);
	Listed->UniqueMatchID = FGuid(0x0123ABCD, 1, 2, 3);
	AUTReplicatedGameRuleset* Ruleset = Lobby->SpawnActor<AUTReplicatedGameRuleset>();
	Ruleset->Data.Title = TEXT("Big Team");
	Listed->CurrentRuleset = Ruleset;
	Listed->DedicatedServerGameMode = TEXT("ignored while the ruleset exists");
	Listed->LastInstanceCommunicationTime = 120.0f;

	// A match being destroyed and a null entry in the lobby's list are both passed over, so four
	// entries give two records.
	AUTLobbyMatchInfo* Going = UTStandIn::AddHubMatch(Lobby);
	Going->bActorIsBeingDestroyed = true;
	Cast<AUTLobbyGameState>(Lobby->GetGameState())->AvailableMatches.Add(nullptr);

	ASSERT_TRUE(Host.GetHubMatches(Matches));
	ASSERT_EQ(Matches.Num(), 2);
	const FKvHubMatch& First = Matches[0];
	// The server name goes into the key only in its pseudonymous form. The prefix keeps such keys
	// apart from those of the other matches, which are the 32 hexadecimal digits of their match
	// identifier.
	EXPECT_EQ(First.Key, FString(TEXT("dedicated-")) + KvText::PseudonymousKey(TEXT("abc")));
	EXPECT_EQ(First.Map, FString(TEXT("CTF-Face")));
	EXPECT_EQ(First.ModeLabel, FString(TEXT("Capture the Flag")));
	EXPECT_TRUE(First.ModeKey.IsEmpty());
	EXPECT_EQ(First.LobbyState, FString(TEXT("InProgress")));
	EXPECT_EQ(First.MatchState, FString(TEXT("InProgress")));
	EXPECT_TRUE(First.bReported);
	EXPECT_DOUBLE_EQ(First.ReportAgeSeconds, 3.0);
	EXPECT_EQ(First.TeamScores, TArray<int32>({1, 2}));
	ASSERT_EQ(First.Players.Num(), 1);
	EXPECT_EQ(First.Players[0].Guid, FString(TEXT("epic-ann")));
	EXPECT_EQ(First.Players[0].Team, -1);
	EXPECT_EQ(First.Players[0].Score, 7);

	const FKvHubMatch& Second = Matches[1];
	EXPECT_EQ(Second.Key, FString(TEXT("0123ABCD000000010000000200000003")));
	EXPECT_EQ(Second.ModeLabel, FString(TEXT("Big Team")));
	EXPECT_TRUE(Second.MatchState.IsEmpty());
	// A report stamped after the lobby's clock is never negative.
	EXPECT_DOUBLE_EQ(Second.ReportAgeSeconds, 0.0);

	// The next read writes over these records: the dedicated match gone, the other one takes its record whole.
	Cast<AUTLobbyGameState>(Lobby->GetGameState())->AvailableMatches.Remove(Dedicated);
	ASSERT_TRUE(Host.GetHubMatches(Matches));
	ASSERT_EQ(Matches.Num(), 1);
	// This record last held a time limit of 600, scores of 1 and 2, Ann as a player and an age of
	// 3 seconds. The remaining match supplies none of these, so each field must be reset when the
	// record is reused, or it would show the other match's data.
	const FKvHubMatch& Over = Matches[0];
	EXPECT_EQ(Over.Key, FString(TEXT("0123ABCD000000010000000200000003")));
	EXPECT_EQ(Over.ModeLabel, FString(TEXT("Big Team")));
	EXPECT_TRUE(Over.MatchState.IsEmpty());
	EXPECT_EQ(Over.TimeLimit, 0.0f);
	EXPECT_EQ(Over.TeamScores.Num(), 0);
	EXPECT_EQ(Over.Players.Num(), 0);
	EXPECT_DOUBLE_EQ(Over.ReportAgeSeconds, 0.0);
}

TEST_F(KestovanHostTest, KickBanAndUnbanGoThroughTheGameSession)
{
	UWorld* World = Match();
	AUTPlayerController* Ann = UTStandIn::Login(World, Player(TEXT("Ann"), TEXT("epic-ann"), TEXT("10.0.0.5"), 7777));
	UTStandIn::Login(World, Player(TEXT("Bo"), TEXT("epic-bo"), TEXT("10.0.0.6"), 7777));

	// The unranked session sends the player back to the hub with the game's own text, never the reason given,
	// and removes the player a second later; a second kick meanwhile is taken and changes nothing.
	EXPECT_TRUE(Host.Kick(TEXT("epic-ann"), TEXT("Kicked by an administrator")));
	EXPECT_EQ(Ann->KickTextShown, FString(TEXT("You were kicked by the host or admin.")));
	EXPECT_TRUE(Host.Kick(TEXT("epic-ann"), TEXT("again")));
	Frames(15);
	// The delayed removal falls between the 15th and the 25th frame: the player is still found
	// here and gone ten frames later.
	EXPECT_NE(UTStandIn::FindController(World, TEXT("Ann")), nullptr);
	Frames(10);
	EXPECT_EQ(UTStandIn::FindController(World, TEXT("Ann")), nullptr);
	// Once the player is gone the identity finds nobody, and the same call that was accepted
	// during the delay now reports false.
	EXPECT_FALSE(Host.Kick(TEXT("epic-ann"), TEXT("again")));

	EXPECT_TRUE(Host.Ban(TEXT("epic-bo"), TEXT("Banned by an administrator")));
	// A refused login gives a null controller, which is how the ban shows.
	EXPECT_EQ(UTStandIn::Login(World, Player(TEXT("Bo"), TEXT("epic-bo"), TEXT("10.0.0.6"), 7777)), nullptr);
	Host.Unban(TEXT("epic-bo"));
	EXPECT_NE(UTStandIn::Login(World, Player(TEXT("Bo"), TEXT("epic-bo"), TEXT("10.0.0.6"), 7777)), nullptr);

	// Without a world nothing is found.
	Host.SetWorld(nullptr);
	// Bo is still in the old world, so these calls fail because the adapter has no world to search
	// and not because the player left.
	EXPECT_FALSE(Host.Kick(TEXT("epic-bo"), TEXT("x")));
	EXPECT_FALSE(Host.Ban(TEXT("epic-bo"), TEXT("x")));
}

// The result of Ban says whether the ban will hold, not whether the player was removed. Both cases
// here return false although the player is kicked, and a warning tells the operator why.
TEST_F(KestovanHostTest, ABanThatTheGameCouldNotHoldKicksThePlayerAndIsReportedAsNotDone)
{
	UWorld* World = Match();
	// The session lists only account identities and checks nothing else at login: a ban of a player without
	// one would be a kick the player undoes by joining again. The player still leaves, as with the engine's ban.
	AUTBasePlayerController* Cy = UTStandIn::Login(World, Player(TEXT("Cy"), TEXT(""), TEXT("10.0.0.7"), 7777));
	ASSERT_NE(Cy, nullptr);
	EXPECT_FALSE(Host.Ban(FKestovanHost::GuidOf(Cy), TEXT("Banned by an administrator")));
	// Kicked as the unranked session kicks: the game's own text, not the ban's reason.
	EXPECT_EQ(Cy->KickTextShown, FString(TEXT("You were kicked by the host or admin.")));
	Frames(25);
	EXPECT_EQ(UTStandIn::FindController(World, TEXT("Cy")), nullptr);
	EXPECT_TRUE(Log.Has(TEXT("[admin] ban of Cy would not hold: the player has no account identity, and the game "
							 "bans only those; the player was kicked instead."),
		ELogVerbosity::Warning));
	// Not listed: the player may come back.
	EXPECT_NE(UTStandIn::Login(World, Player(TEXT("Cy"), TEXT(""), TEXT("10.0.0.7"), 7777)), nullptr);

	// A session without a ban list (the ranked one) the same, and the line goes through the client's log sink
	// when there is one. The name is the player's text, escaped by the sink.
	FCapturingLog Sink;
	Host.SetLineSink(&Sink);
	AUTPlayerController* Di = UTStandIn::Login(World, Player(TEXT("Di"), TEXT("epic-di"), TEXT("10.0.0.8"), 7777));
	AGameModeBase* Game = World->GetAuthGameMode();
	// The session is replaced after Di has logged in, so the login goes through the usual session
	// and only the ban meets the one without a list.
	Game->GameSession = World->SpawnActor<AUTGameSession>();
	EXPECT_FALSE(Host.Ban(TEXT("epic-di"), TEXT("Banned by an administrator")));
	// The engine's own kick: the player is shown the reason and removed at once.
	EXPECT_EQ(Di->KickTextShown, FString(TEXT("Banned by an administrator")));
	EXPECT_EQ(UTStandIn::FindController(World, TEXT("Di")), nullptr);
	EXPECT_EQ(Sink.Errors(),
		TArray<FString>({TEXT("[admin] ban of Di would not hold: this game session keeps no ban "
							  "list; the player was kicked instead.")}));
	// The sink is a local of this test while Host lives on until the fixture is destroyed, so the
	// pointer is taken back before it can dangle. It also sets up the case without a sink that
	// follows.
	Host.SetLineSink(nullptr);

	// Without a sink, the adapter escapes the name itself.
	UTStandIn::Login(World, Player(TEXT("Ed\nLogKestovan: forged"), TEXT("epic-ed"), TEXT("10.0.0.9"), 7777));
	EXPECT_FALSE(Host.Ban(TEXT("epic-ed"), TEXT("Banned by an administrator")));
	EXPECT_TRUE(Log.Has(TEXT("[admin] ban of Ed\\nLogKestovan: forged would not hold")));
	EXPECT_FALSE(Log.Has(TEXT("Ed\n")));
}

// Passwords, server name and hub key are carried over behind the options of the new URL. Game=CTF
// and TimeLimit=20 belong to the old match and are dropped.
TEST_F(KestovanHostTest, ATravelKeepsWhatOnlyTheOperatorGaveOnTheMapUrl)
{
	UWorld* World = CreateWorld(
		TEXT("CTF-Face?Game=CTF?ServerPassword=pw?SpectatePassword=sp?TimeLimit=20?ServerName=Mine?HubKey=hk"),
		AUTCTFGameMode::StaticClass());
	Host.SetWorld(World);
	Host.Travel(TEXT("DM-Deck?Game=DM?GoalScore=5"));
	EXPECT_EQ(World->NextURL,
		FString(TEXT("DM-Deck?Game=DM?GoalScore=5?ServerPassword=pw?SpectatePassword=sp?ServerName=Mine?HubKey=hk")));

	// The engine carries it out: the new map's game reads them again, and the old map's match rules are gone.
	Frames(30);
	// The travel replaces the world, so the new one is fetched from the engine and the old pointer
	// is not used again.
	UWorld* Next = GEngine->GetWorldContexts()[0].World();
	ASSERT_EQ(Next->GetMapName(), FString(TEXT("DM-Deck")));
	const AUTBaseGameMode* Game = Cast<AUTBaseGameMode>(Next->GetAuthGameMode());
	ASSERT_NE(Game, nullptr);
	EXPECT_EQ(Game->ServerPassword, FString(TEXT("pw")));
	EXPECT_EQ(Game->SpectatePassword, FString(TEXT("sp")));
	EXPECT_EQ(Game->ServerNameOverride, FString(TEXT("Mine")));
	EXPECT_EQ(Next->URL.Map, FString(TEXT("/Game/Maps/DM-Deck")));
	EXPECT_FALSE(Next->URL.HasOption(TEXT("TimeLimit")));
	EXPECT_EQ(FString(Next->URL.GetOption(TEXT("GoalScore="), TEXT(""))), FString(TEXT("5")));
}

TEST_F(KestovanHostTest, TravelGoesOnlyToMapsOnDisk)
{
	UWorld* World = Match();
	// The current URL has no options to carry over, so an accepted request has to arrive exactly
	// as given.
	Host.Travel(TEXT("CTF-Titan?Game=CTF?Mutator=X"));
	EXPECT_EQ(World->NextURL, FString(TEXT("CTF-Titan?Game=CTF?Mutator=X")));

	// Emptied before each request, as an address left by the previous travel would hide one that
	// did nothing.
	World->NextURL.Empty();
	// A full package path is accepted as well as a bare map name, and both forms are checked
	// against the disk.
	Host.Travel(TEXT("/Game/Maps/DM-Deck"));
	EXPECT_EQ(World->NextURL, FString(TEXT("/Game/Maps/DM-Deck")));

	// The refusal goes straight to the log category, never through a sink that could hold it back.
	FCapturingLog Sink;
	Host.SetLineSink(&Sink);
	World->NextURL.Empty();
	// A refused travel leaves NextURL untouched, so the running match goes on.
	Host.Travel(TEXT("CTF-Nowhere?Game=CTF"));
	Host.Travel(TEXT("/Game/Maps/Nowhere"));
	EXPECT_TRUE(World->NextURL.IsEmpty());
	EXPECT_TRUE(Log.Has(TEXT("[admin] switch map refused: there is no map called CTF-Nowhere on this server."),
		ELogVerbosity::Warning));
	EXPECT_TRUE(Log.Has(TEXT("there is no map called /Game/Maps/Nowhere on this server.")));
	EXPECT_EQ(Sink.Lines.Num(), 0) << Sink.Dump();

	// The map name is the relay's text: control characters escaped, the token never shown.
	FKestovanHost::Settings()->Token = TEXT("tok-secret-123");
	Host.Travel(TEXT("DM-\u001b[2Jtok-secret-123\nx?Game=CTF"));
	EXPECT_TRUE(
		Log.Has(TEXT("there is no map called DM-\\u001b[2J<redacted>\\nx on this server."), ELogVerbosity::Warning));
	EXPECT_EQ(Log.Count(TEXT("tok-secret-123")), 0);
	Host.SetLineSink(nullptr);

	Host.RestartMap();
	EXPECT_EQ(World->NextURL, FString(TEXT("?restart")));
}

TEST_F(KestovanHostTest, WallClockMinutesCountFromTheYear2000)
{
	CoreStandIn::SetNow(FDateTime(2000, 1, 1, 0, 2, 59));
	// Seconds are cut off, not rounded: 2 minutes 59 seconds count as 2.
	EXPECT_EQ(Host.WallClockMinutes(), 2);
	CoreStandIn::SetNow(FDateTime(2000, 1, 2));
	// One full day is 24 * 60 = 1440 minutes.
	EXPECT_EQ(Host.WallClockMinutes(), 1440);
	// Nothing positive to count: before 2000, or less than a minute into it.
	CoreStandIn::SetNow(FDateTime(2000, 1, 1, 0, 0, 30));
	// Thirty seconds make 0 whole minutes, which is reported as -1, just as the -60 of the hour
	// before 2000 is below. Callers therefore get either a count of at least 1 or -1 for no usable
	// time.
	EXPECT_EQ(Host.WallClockMinutes(), -1);
	CoreStandIn::SetNow(FDateTime(1999, 12, 31, 23, 0, 0));
	EXPECT_EQ(Host.WallClockMinutes(), -1);
}

TEST_F(KestovanHostTest, TheNoticeStateIsKeptUnderTheSavedDataDirectory)
{
	const FString Path = FKestovanHost::NoticeStatePath();
	EXPECT_EQ(Path, SavedDir + TEXT("Kestovan/relay-notice.txt"));
	FKvSeenPlayer Entry;
	Entry.Id = TEXT("1a47e90b08c5b593");
	Entry.SeenAt = 2900;
	// The file holds the minutes on its first line and then one line per player, as
	// identity=minutes. Comparing the lines themselves fixes this format, which a later start of
	// the server has to read; the Load below checks the way back.
	Host.Save(90, {Entry});
	TArray<FString> Lines;
	ASSERT_TRUE(FFileHelper::LoadANSITextFileToStrings(*Path, nullptr, Lines));
	EXPECT_EQ(Lines, TArray<FString>({TEXT("90"), TEXT("1a47e90b08c5b593=2900")}));

	int32 Minutes = 0;
	TArray<FKvSeenPlayer> Seen;
	Host.Load(Minutes, Seen);
	EXPECT_EQ(Minutes, 90);
	ASSERT_EQ(Seen.Num(), 1);
	EXPECT_EQ(Seen[0].Id, Entry.Id);
}

TEST_F(KestovanHostTest, LogLinesGoToTheCategoryAndDebugLinesFollowTheEffectiveSettings)
{
	Host.Info(TEXT("an info line"));
	Host.Error(TEXT("an error line"));
	Host.Debug(TEXT("a hidden debug line"));
	EXPECT_TRUE(Log.Has(TEXT("an info line"), ELogVerbosity::Log));
	// Errors are logged at the Warning level, so a search for them by the Error level would find
	// nothing.
	EXPECT_TRUE(Log.Has(TEXT("an error line"), ELogVerbosity::Warning));
	EXPECT_FALSE(Log.Has(TEXT("a hidden debug line")));

	// The adapter already exists when the command line changes, and the next debug line is shown.
	// The setting is thus looked up when a line is written and not once at the start.
	FCommandLine::Set(TEXT("UT-Entry?Game=Lobby -KestovanDebug"));
	Host.Debug(TEXT("a shown debug line"));
	EXPECT_TRUE(Log.Has(TEXT("a shown debug line"), ELogVerbosity::Log));

	// A message is written as it stands, never read as a format.
	Host.Info(TEXT("100% %s %d"));
	EXPECT_TRUE(Log.Has(TEXT("100% %s %d")));
}

TEST_F(KestovanHostTest, TheCommandLineOverridesTheConfiguration)
{
	UKestovanSettings* Settings = FKestovanHost::Settings();
	Settings->HostName = TEXT("relay.configured");
	Settings->Port = 13000;
	Settings->Token = TEXT("configured-token");
	Settings->bDebug = false;
	// The trailing space is deliberate input: Read hands the list on as configured, without
	// trimming its entries.
	Settings->DisabledRemoteCommands = {TEXT("Kick ")};
	Settings->bAllowRemoteControl = false;
	Settings->ReconnectInterval = 9;
	Settings->MaxFrameBytes = 32000;

	struct FCase
	{
		const TCHAR* CommandLine;
		const TCHAR* Host;
		int32 Port;
		const TCHAR* Token;
		bool bDebug;
	};
	// Every form of the overrides is in KestovanOverridesTest; here, that Read applies them to the configuration.
	const FCase Cases[] = {
		{TEXT(""), TEXT("relay.configured"), 13000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -KestovanHost=10.0.0.9 -KestovanToken=\"from cli\" -KestovanDebug -KestovanPort=7000"),
			TEXT("10.0.0.9"), 7000, TEXT("from cli"), true},
	};
	for (const FCase& Case : Cases)
	{
		// The command line is set before Read in each round. The empty one yields the configured
		// values, such as port 13000; the second turns the port into 7000 and the token into "from
		// cli", with its space kept and its quotes removed.
		FCommandLine::Set(Case.CommandLine);
		const FKvSettings Read = Host.Read();
		EXPECT_EQ(Read.Host, FString(Case.Host)) << ToStd(Case.CommandLine);
		EXPECT_EQ(Read.Port, Case.Port) << ToStd(Case.CommandLine);
		EXPECT_EQ(Read.Token, FString(Case.Token)) << ToStd(Case.CommandLine);
		EXPECT_EQ(Read.bDebug, Case.bDebug) << ToStd(Case.CommandLine);
		// Never overridden from the command line.
		EXPECT_EQ(Read.ReconnectIntervalSeconds, 9);
		EXPECT_EQ(Read.MaxFrameBytes, 32000);
		EXPECT_FALSE(Read.bAllowRemoteControl);
		EXPECT_EQ(Read.DisabledRemoteCommands, TArray<FString>({TEXT("Kick ")}));
	}
	// The test never sets this value, so it checks the default: hub match instances are not
	// relayed unless the operator turns it on.
	EXPECT_FALSE(Settings->bRelayHubInstances);
}
