/*
 * Plays the part of clients and map events for the game classes: it logs players and bots in and
 * out, moves flags, reports kills and captures, changes match states and travels between maps.
 * Each action first updates the state that game code can read, such as teams, scores and flag
 * holders, and most go through the game mode, which tells the mutator chain. Player states tie the
 * steps together, since teams, flag holders and admin rights hang on them. Travel copies players
 * into specs, loads the new world and logs them in again, so pointers to old controllers must not
 * be kept across it.
 */
#include "UTStandIn.h"

#include "CoreUObjectStandIn.h"
#include "Engine/DemoNetConnection.h"
#include "Engine/LocalPlayer.h"
#include "Engine/NetConnection.h"
#include "Engine/World.h"
#include "EngineStandIn.h"
#include "Logging/LogMacros.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/PackageName.h"
#include "Misc/Parse.h"
#include "UTATypes.h"
#include "UTBot.h"
#include "UTCTFFlag.h"
#include "UTCTFFlagBase.h"
#include "UTCTFGameState.h"
#include "UTDamageType.h"
#include "UTDemoRecSpectator.h"
#include "UTGameMode.h"
#include "UTGameSession.h"
#include "UTGameState.h"
#include "UTLobbyGameState.h"
#include "UTLobbyMatchInfo.h"
#include "UTPlayerController.h"
#include "UTPlayerState.h"
#include "UTTeamInfo.h"

DECLARE_LOG_CATEGORY_CLASS(LogUTGame, Log, All)

namespace
{
// Null for a lobby too, because AUTLobbyGameMode derives from AUTBaseGameMode and not from
// AUTGameMode. Callers then skip the mutator notification.
AUTGameMode* MatchOf(UWorld* World)
{
	return World ? Cast<AUTGameMode>(World->GetAuthGameMode()) : nullptr;
}

AUTGameState* StateOf(UWorld* World)
{
	return World ? Cast<AUTGameState>(World->GetGameState()) : nullptr;
}

// Uses the game mode's own player state class if it derives from AUTPlayerState and falls back to
// that class otherwise, so the result has the fields set here and by the callers. World and
// Controller must not be null.
AUTPlayerState* MakePlayerState(UWorld* World, AController* Controller, const FString& Name)
{
	AGameModeBase* GameMode = World->GetAuthGameMode();
	UClass* StateClass = GameMode && GameMode->PlayerStateClass->IsChildOf(AUTPlayerState::StaticClass())
		? GameMode->PlayerStateClass
		: AUTPlayerState::StaticClass();
	AUTPlayerState* State = World->SpawnActor<AUTPlayerState>(StateClass);
	State->PlayerName = Name;
	Controller->PlayerState = State;
	return State;
}

// Links controller and connection in both directions. KickPlayer and Travel recognise a remote
// player by Controller->Player being a net connection. The player state is left to the caller.
template<class TController>
TController* Connect(UWorld* World, UNetConnection* Connection)
{
	TController* Controller = World->SpawnActor<TController>();
	Controller->Player = Connection;
	Controller->NetConnection = Connection;
	Connection->PlayerController = Controller;
	return Controller;
}

/** The class path an engine configuration list maps Name to ("(Name=\"CTF\",GameMode=\"/Script/...\")"). */
FString ConfiguredGameMode(const TCHAR* ListKey, const FString& Name)
{
	// Returns the first entry that has both fields and whose name matches without regard to case,
	// or an empty string when there is none.
	TArray<FString> Entries;
	GConfig->GetArray(TEXT("/Script/EngineSettings.GameMapsSettings"), ListKey, Entries, GEngineIni);
	for (const FString& Entry : Entries)
	{
		FString EntryName;
		FString ClassPath;
		if (FParse::Value(*Entry, TEXT("Name="), EntryName) && FParse::Value(*Entry, TEXT("GameMode="), ClassPath) &&
			EntryName.Equals(Name, ESearchCase::IgnoreCase))
		{
			return ClassPath;
		}
	}
	return FString();
}
}

// Returns null when there is no world or the session refuses the player. On success the controller
// has its connection, identity, rights and team before the game mode hears of it.
AUTPlayerController* UTStandIn::Login(UWorld* World, const FPlayerSpec& Spec)
{
	if (!World)
	{
		return nullptr;
	}
	AGameModeBase* GameMode = World->GetAuthGameMode();
	AUTGameSession* Session = GameMode ? Cast<AUTGameSession>(GameMode->GameSession) : nullptr;
	FString Refusal;
	if (Session)
	{
		// Runs before anything is created, so a refused player leaves no connection, controller or
		// player state behind. Without an AUTGameSession nobody is refused.
		Session->ValidatePlayer(Spec.Ip, FUniqueNetIdRepl(Spec.OnlineId), Refusal, Spec.bSpectator);
	}
	if (!Refusal.IsEmpty())
	{
		UE_LOG(LogUTGame, Log, TEXT("%s may not join: %s"), *Spec.Name, *Refusal);
		return nullptr;
	}
	UNetConnection* Connection = NewObject<UNetConnection>(World);
	Connection->RemoteIp = Spec.Ip;
	Connection->RemotePort = Spec.Port;
	AUTPlayerController* Controller = Connect<AUTPlayerController>(World, Connection);
	AUTPlayerState* State = MakePlayerState(World, Controller, Spec.Name);
	State->UniqueId = FUniqueNetIdRepl(Spec.OnlineId);
	State->bOnlySpectator = Spec.bSpectator;
	State->bIsSpectator = Spec.bSpectator;
	State->bIsRconAdmin = Spec.bAdmin;
	// Must follow MakePlayerState, because SetTeam does nothing for a controller without a player
	// state, and precede PostLogin, where mutators may look at the team.
	SetTeam(Controller, Spec.Team);
	if (GameMode)
	{
		GameMode->PostLogin(Controller);
	}
	return Controller;
}

// The player has a ULocalPlayer instead of a net connection, so KickPlayer returns false for it.
// The session is not asked, and no team is set.
AUTPlayerController* UTStandIn::LoginLocal(UWorld* World, const FString& Name)
{
	AUTPlayerController* Controller = World->SpawnActor<AUTPlayerController>();
	ULocalPlayer* Local = NewObject<ULocalPlayer>(World);
	Local->PlayerController = Controller;
	Controller->Player = Local;
	MakePlayerState(World, Controller, Name);
	if (AGameModeBase* GameMode = World->GetAuthGameMode())
	{
		GameMode->PostLogin(Controller);
	}
	return Controller;
}

// Adds the recorder as a spectator with a connection of its own and announces it through PostLogin
// like a player. Travel leaves it out by its class.
AUTDemoRecSpectator* UTStandIn::StartDemoRecording(UWorld* World)
{
	UDemoNetConnection* Connection = NewObject<UDemoNetConnection>(World);
	Connection->RemoteIp = TEXT("127.0.0.1");
	AUTDemoRecSpectator* Controller = Connect<AUTDemoRecSpectator>(World, Connection);
	AUTPlayerState* State = MakePlayerState(World, Controller, TEXT("DemoRecSpectator"));
	State->bOnlySpectator = true;
	State->bIsSpectator = true;
	if (AGameModeBase* GameMode = World->GetAuthGameMode())
	{
		GameMode->PostLogin(Controller);
	}
	return Controller;
}

// A bot has no connection and is known by bIsABot, which Travel looks for. It is not a player
// controller, so it skips PostLogin and goes straight to GenericPlayerInitialization, with its
// team already set.
AUTBot* UTStandIn::AddBot(UWorld* World, const FString& Name, int32 Team)
{
	AUTBot* Bot = World->SpawnActor<AUTBot>();
	AUTPlayerState* State = MakePlayerState(World, Bot, Name);
	State->bIsABot = true;
	SetTeam(Bot, Team);
	if (AUTGameMode* Match = MatchOf(World))
	{
		Match->GenericPlayerInitialization(Bot);
	}
	return Bot;
}

void UTStandIn::Logout(AController* Controller)
{
	if (Controller)
	{
		Controller->Destroy();
	}
}

// Cuts the connection but keeps the controller and its player state in the world, so
// FindController still finds the player while KickPlayer returns false.
void UTStandIn::LoseConnection(AController* Controller)
{
	if (APlayerController* Player = Cast<APlayerController>(Controller))
	{
		if (Player->Player)
		{
			// Has to happen before the pointer is cleared below, since the connection is reached
			// through it.
			Player->Player->MarkPendingKill();
		}
		Player->Player = nullptr;
		Player->NetConnection = nullptr;
	}
}

// Searches all controllers, bots included, and returns the first with that name, so players who
// share a name cannot be told apart here.
AController* UTStandIn::FindController(UWorld* World, const FString& Name)
{
	if (!World)
	{
		return nullptr;
	}
	for (FConstControllerIterator It = World->GetControllerIterator(); It; ++It)
	{
		AController* Controller = It->Get();
		if (Controller && Controller->PlayerState && Controller->PlayerState->PlayerName == Name)
		{
			return Controller;
		}
	}
	return nullptr;
}

void UTStandIn::SetTeam(AController* Controller, int32 Team)
{
	AUTPlayerState* State = Controller ? Cast<AUTPlayerState>(Controller->PlayerState) : nullptr;
	AUTGameState* GameState = Controller ? StateOf(Controller->GetWorld()) : nullptr;
	if (!State)
	{
		return;
	}
	// An index outside Teams, such as the -1 that Travel uses, takes the player off any team, as
	// does a game state without teams.
	State->Team = GameState && GameState->Teams.IsValidIndex(Team) ? GameState->Teams[Team] : nullptr;
}

// Returns the class of that name if it exists, in which case WeaponName and bUTDamage have no
// effect; otherwise it makes a new subclass.
UClass* UTStandIn::DamageType(const FString& Name, const FString& WeaponName, bool bUTDamage)
{
	const FString Path = FString(TEXT("/Script/UnrealTournament.")) + Name;
	if (UClass* Existing = StaticLoadClass(UDamageType::StaticClass(), nullptr, *Path, nullptr, LOAD_NoWarn))
	{
		return Existing;
	}
	UClass* Parent = bUTDamage ? UUTDamageType::StaticClass() : UDamageType::StaticClass();
	return CoreUObjectStandIn::MakeSubclass(Parent, TEXT("/Script/UnrealTournament"), *Name,
		[WeaponName](UObject* Defaults)
		{
		// With bUTDamage false the parent is plain UDamageType, the cast gives null and the weapon
		// name is dropped.
		if (UUTDamageType* Damage = Cast<UUTDamageType>(Defaults))
		{
			Damage->AssociatedWeaponName = FText::FromString(WeaponName);
		}
	});
}

void UTStandIn::Kill(AController* Killer, AController* Victim, UClass* DamageTypeClass, bool bOutOfLives)
{
	if (!Victim)
	{
		return;
	}
	if (AUTPlayerState* State = Cast<AUTPlayerState>(Victim->PlayerState))
	{
		// The flag can be set but not cleared here: once out of lives, a victim stays so even if a
		// later call passes false. It is set before ScoreKill so that mutators see it.
		State->bOutOfLives = State->bOutOfLives || bOutOfLives;
	}
	if (AUTGameMode* Match = MatchOf(Victim->GetWorld()))
	{
		Match->ScoreKill(Killer, Victim, DamageTypeClass);
	}
}

// Matches the flag's own team, not the base's TeamNum. Null without a CTF game state or when no
// flag belongs to that team.
AUTCTFFlag* UTStandIn::FindFlag(UWorld* World, int32 FlagTeam)
{
	AUTCTFGameState* State = World ? Cast<AUTCTFGameState>(World->GetGameState()) : nullptr;
	if (!State)
	{
		return nullptr;
	}
	for (AUTCTFFlagBase* Base : State->FlagBases)
	{
		if (Base && Base->MyFlag && Base->MyFlag->GetTeamNum() == FlagTeam)
		{
			return Base->MyFlag;
		}
	}
	return nullptr;
}

// FlagTeam is the team that owns the flag, not the holder's team. A previous holder is simply
// replaced, and mutators are not told.
void UTStandIn::TakeFlag(UWorld* World, int32 FlagTeam, AController* Holder)
{
	AUTCTFFlag* Flag = FindFlag(World, FlagTeam);
	if (Flag && Holder)
	{
		Flag->Holder = Cast<AUTPlayerState>(Holder->PlayerState);
		Flag->ObjectState = CarriedObjectState::Held;
	}
}

void UTStandIn::DropFlag(UWorld* World, int32 FlagTeam)
{
	if (AUTCTFFlag* Flag = FindFlag(World, FlagTeam))
	{
		Flag->Holder = nullptr;
		Flag->ObjectState = CarriedObjectState::Dropped;
	}
}

// With ByPlayer set, mutators hear of a "SentHome" by that player; with null the flag goes home
// without a notification.
void UTStandIn::ReturnFlag(UWorld* World, int32 FlagTeam, AController* ByPlayer)
{
	AUTCTFFlag* Flag = FindFlag(World, FlagTeam);
	if (!Flag)
	{
		return;
	}
	AUTGameMode* Match = MatchOf(World);
	if (Match && ByPlayer)
	{
		// Comes before the reset below, so mutators still see the flag's holder and state as they
		// were.
		Match->ScoreObject(Flag, nullptr, Cast<AUTPlayerState>(ByPlayer->PlayerState), FName(TEXT("SentHome")));
	}
	Flag->Holder = nullptr;
	Flag->ObjectState = CarriedObjectState::Home;
}

// The point goes to the holder's team, not to FlagTeam. If a team 0 player holds flag 1 and team 0
// has 2 points, it has 3 afterwards and the flag is home. A flag that nobody holds is left alone.
void UTStandIn::CaptureFlag(UWorld* World, int32 FlagTeam)
{
	AUTCTFFlag* Flag = FindFlag(World, FlagTeam);
	if (!Flag || !Flag->Holder)
	{
		return;
	}
	AUTPlayerState* Holder = Flag->Holder;
	if (AUTTeamInfo* ScoringTeam = Holder->Team)
	{
		// Raised before ScoreObject, so a mutator that reads the score during the notification
		// gets the new value.
		ScoringTeam->Score++;
	}
	if (AUTGameMode* Match = MatchOf(World))
	{
		Match->ScoreObject(Flag, nullptr, Holder, FName(TEXT("FlagCapture")));
	}
	Flag->Holder = nullptr;
	Flag->ObjectState = CarriedObjectState::Home;
}

void UTStandIn::SetTeamScore(UWorld* World, int32 Team, int32 Score)
{
	AUTGameState* State = StateOf(World);
	if (State && State->Teams.IsValidIndex(Team) && State->Teams[Team])
	{
		State->Teams[Team]->Score = Score;
	}
}

void UTStandIn::SetMatchState(UWorld* World, FName NewState)
{
	if (AGameMode* GameMode = World ? Cast<AGameMode>(World->GetAuthGameMode()) : nullptr)
	{
		GameMode->SetMatchState(NewState);
	}
}

// The winner is stored first, so mutators told of WaitingPostMatch can already read it. An index
// outside Teams, such as -1, means no winner.
void UTStandIn::EndMatch(UWorld* World, int32 WinnerTeam)
{
	if (AUTGameState* State = StateOf(World))
	{
		State->WinningTeam = State->Teams.IsValidIndex(WinnerTeam) ? State->Teams[WinnerTeam] : nullptr;
	}
	SetMatchState(World, MatchState::WaitingPostMatch);
}

// Tries the option, then the map prefix, then falls back to deathmatch. The option may be a
// configured alias or a class path; if it does not load, the choice moves on to the prefix instead
// of failing.
UClass* UTStandIn::GameModeFor(const FString& MapName, const FString& GameOption)
{
	if (!GameOption.IsEmpty())
	{
		const FString Aliased = ConfiguredGameMode(TEXT("GameModeClassAliases"), GameOption);
		const FString Path = Aliased.IsEmpty() ? GameOption : Aliased;
		if (UClass* Class = StaticLoadClass(AGameModeBase::StaticClass(), nullptr, *Path, nullptr, LOAD_NoWarn))
		{
			return Class;
		}
	}
	FString Prefix;
	// "/Game/Maps/CTF-Face" has the short name "CTF-Face" and so the prefix "CTF". A name without
	// "-" leaves Prefix empty, and the configured prefixes are not searched.
	FPackageName::GetShortName(MapName).Split(TEXT("-"), &Prefix, nullptr);
	if (!Prefix.IsEmpty())
	{
		const FString Path = ConfiguredGameMode(TEXT("GameModeMapPrefixes"), Prefix);
		if (UClass* Class = StaticLoadClass(AGameModeBase::StaticClass(), nullptr, *Path, nullptr, LOAD_NoWarn))
		{
			return Class;
		}
	}
	return AUTGameMode::StaticClass();
}

bool UTStandIn::Travel(UWorld* World, const FURL& URL)
{
	if (!World)
	{
		return false;
	}
	const FString& LongName = URL.Map;
	// Checked before anything is touched, so after a failed travel the old world and its players
	// are as they were.
	if (!FPackageName::DoesPackageExist(LongName))
	{
		UE_LOG(LogUTGame, Warning, TEXT("Failed to load map %s: there is no such package"), *LongName);
		return false;
	}
	// A restart reloads the map with the URL it was loaded with, and so with its game mode.
	const bool bRestart = URL == World->URL;
	// The running mode's class is reused on a restart, even if the alias or prefix lists would now
	// give another one.
	UClass* ModeClass = bRestart && World->GetAuthGameMode()
		? World->GetAuthGameMode()->GetClass()
		: GameModeFor(LongName, URL.GetOption(TEXT("Game="), TEXT("")));

	// Seamless travel: the humans and the bots come along.
	TArray<FPlayerSpec> Humans;
	TArray<FPlayerSpec> Bots;
	for (FConstControllerIterator It = World->GetControllerIterator(); It; ++It)
	{
		AController* Controller = It->Get();
		const AUTPlayerState* State = Controller ? Cast<AUTPlayerState>(Controller->PlayerState) : nullptr;
		// A recorder has a net connection too, so without this test it would be logged in as a
		// human on the new map.
		if (!State || Controller->IsA(AUTDemoRecSpectator::StaticClass()))
		{
			continue;
		}
		FPlayerSpec Spec;
		Spec.Name = State->PlayerName;
		Spec.OnlineId = State->UniqueId.ToString();
		// Turns 255, no team, into -1, which SetTeam reads as no team.
		Spec.Team = State->GetTeamNum() == 255 ? -1 : State->GetTeamNum();
		Spec.bSpectator = State->bOnlySpectator;
		Spec.bAdmin = State->bIsRconAdmin;
		const APlayerController* Human = Cast<APlayerController>(Controller);
		const UNetConnection* Connection = Human ? Cast<UNetConnection>(Human->Player) : nullptr;
		// A human without a net connection, whether local or cut off by LoseConnection, goes into
		// neither list and does not travel.
		if (Connection)
		{
			Spec.Ip = Connection->RemoteIp;
			Spec.Port = Connection->RemotePort;
			Humans.Add(Spec);
		}
		else if (State->bIsABot)
		{
			Bots.Add(Spec);
		}
	}
	// Read before the load, since from then on NewWorld takes the place of World.
	const FString Host = World->URLHost;
	const int32 Port = World->URLPort;
	UWorld* NewWorld = EngineStandIn::LoadMapWithURL(World, URL, ModeClass);
	NewWorld->URLHost = Host;
	NewWorld->URLPort = Port;
	UE_LOG(LogUTGame, Log, TEXT("Loaded %s (%s)"), *NewWorld->GetMapName(), *ModeClass->GetName());
	for (const FPlayerSpec& Spec : Humans)
	{
		// The session checks each player again, so one whose identity is on the new session's ban
		// list is not let in. Logging in also tells the new map's mutators about each player.
		Login(NewWorld, Spec);
	}
	for (const FPlayerSpec& Spec : Bots)
	{
		// A bot keeps its name and team; the rest of its spec is not used.
		AddBot(NewWorld, Spec.Name, Spec.Team);
	}
	return true;
}

// Returns null unless the world runs a lobby game state. The fresh GUID tells the match apart from
// the others in AvailableMatches.
AUTLobbyMatchInfo* UTStandIn::AddHubMatch(UWorld* World)
{
	AUTLobbyGameState* Lobby = World ? Cast<AUTLobbyGameState>(World->GetGameState()) : nullptr;
	if (!Lobby)
	{
		return nullptr;
	}
	AUTLobbyMatchInfo* Match = World->SpawnActor<AUTLobbyMatchInfo>();
	Match->UniqueMatchID = FGuid::NewGuid();
	Lobby->AvailableMatches.Add(Match);
	return Match;
}

void UTStandIn::RemoveHubMatch(UWorld* World, AUTLobbyMatchInfo* Match)
{
	AUTLobbyGameState* Lobby = World ? Cast<AUTLobbyGameState>(World->GetGameState()) : nullptr;
	if (Lobby && Match)
	{
		// Taken off the list first, so the lobby does not list a match that has been destroyed.
		Lobby->AvailableMatches.Remove(Match);
		Match->Destroy();
	}
}
