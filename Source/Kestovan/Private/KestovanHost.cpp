/*
 * Carries out the relay client's requests on the running game server and hands back plain records
 * that describe it. Operations on the match or its players start from the world given to
 * SetWorld(), and do nothing or return an empty, false or null result when there is none.
 * IsRelayablePlayer() and GuidOf() together settle who counts and under which identity, so the
 * list from GetPlayers() agrees with the lookup behind single-player chat, kick and ban. The local
 * address and the catalog are gathered on first use and kept, while settings are worked out again
 * at each read.
 */
#include "KestovanHost.h"

#include "AssetRegistryModule.h"
#include "Engine/NetConnection.h"
#include "Engine/World.h"
#include "GameFramework/GameSession.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerState.h"
#include "HAL/PlatformMisc.h"
#include "IPAddress.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/DateTime.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/PackageName.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "SocketSubsystem.h"
#include "UObject/UnrealType.h"
#include "KestovanConfig.h"
#include "KestovanNoticeFile.h"
#include "KestovanOverrides.h"
#include "KestovanSettings.h"
#include "KvLogSink.h"
#include "KvRules.h"
#include "KvText.h"
#include "UnrealTournament.h"
#include "UTATypes.h"
#include "UTBaseGameMode.h"
#include "UTBasePlayerController.h"
#include "UTDemoRecSpectator.h"
#include "UTGameSession.h"
#include "UTGameSessionNonRanked.h"
#include "UTGameMode.h"
#include "UTLobbyGameState.h"
#include "UTLobbyMatchInfo.h"
#include "UTPlayerState.h"
#include "UTReplicatedGameRuleset.h"

namespace
{
/** The game's team number, with 255 (no team) as -1. */
int32 TeamIndexOf(uint8 TeamNum)
{
	return TeamNum == 255 ? -1 : (int32)TeamNum;
}
}

FKestovanHost::FKestovanHost()
	: Lines(nullptr)
	, bLocalAddressKnown(false)
	, bCatalogKnown(false)
{
}

FKestovanHost::~FKestovanHost() {}

void FKestovanHost::SetLineSink(IKvLog* InLines)
{
	// Kept as a bare pointer and never deleted here: the sink must outlive its use, or be replaced
	// with null first.
	Lines = InLines;
}

void FKestovanHost::SetWorld(UWorld* InWorld)
{
	// Held weakly, so a world that the engine has destroyed reads back as null from GetWorld() and
	// is not kept alive by this object.
	World = InWorld;
}

UWorld* FKestovanHost::GetWorld() const
{
	return World.Get();
}

AUTGameMode* FKestovanHost::GetGame() const
{
	UWorld* Current = GetWorld();
	// The cast also gives null for a game mode that is not an AUTGameMode, so a non-null result
	// means both a world and a UT match.
	return Current ? Cast<AUTGameMode>(Current->GetAuthGameMode()) : nullptr;
}

AUTBasePlayerController* FKestovanHost::FindPlayer(const FString& Guid) const
{
	UWorld* Current = GetWorld();
	// An empty identity is refused before the search, or it would match a player whose own
	// identity came out empty.
	if (!Current || Guid.IsEmpty())
	{
		return nullptr;
	}
	for (FConstPlayerControllerIterator It = Current->GetPlayerControllerIterator(); It; ++It)
	{
		AUTBasePlayerController* PC = Cast<AUTBasePlayerController>(It->Get());
		// The same filter and the same identity function as in GetPlayers(), so an identity taken
		// from that list finds its player again while the player stays relayable. Callers may also
		// rely on a non-null PlayerState in the result.
		if (PC && IsRelayablePlayer(PC) && GuidOf(PC).Equals(Guid, ESearchCase::IgnoreCase))
		{
			return PC;
		}
	}
	return nullptr;
}

void FKestovanHost::GetPlayers(TArray<FKvPlayer>& Out)
{
	// Cleared before the world is checked, so a missing world gives an empty list and not the
	// caller's old one.
	Out.Empty();
	UWorld* Current = GetWorld();
	if (!Current)
	{
		return;
	}
	for (FConstPlayerControllerIterator It = Current->GetPlayerControllerIterator(); It; ++It)
	{
		APlayerController* PC = It->Get();
		if (IsRelayablePlayer(PC))
		{
			Out.Add(Describe(PC));
		}
	}
}

FKvMatchInfo FKestovanHost::GetMatchInfo()
{
	FKvMatchInfo Info;
	UWorld* Current = GetWorld();
	if (!Current)
	{
		return Info;
	}
	Info.MapName = Current->GetMapName();

	// Looked up once per process; a failure is not retried.
	if (!bLocalAddressKnown)
	{
		// Set before the attempt, so a missing socket subsystem or an invalid address also counts
		// as looked up and LocalAddress stays empty.
		bLocalAddressKnown = true;
		if (ISocketSubsystem* Sockets = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM))
		{
			bool bCanBindAll = false;
			TSharedRef<FInternetAddr> Address = Sockets->GetLocalHostAddr(*GLog, bCanBindAll);
			if (Address->IsValid())
			{
				// False leaves the port out of the text.
				LocalAddress = Address->ToString(false);
			}
		}
	}
	// Combined afresh at each call, because the world's URL can change with the map while the
	// cached local address does not.
	Info.ServerAddress = KvRules::ServerAddress(Current->GetAddressURL(), LocalAddress);

	if (const AUTBaseGameMode* Mode = Cast<AUTBaseGameMode>(Current->GetAuthGameMode()))
	{
		Info.ModeLabel = Mode->DisplayName.ToString();
		if (Mode->GameSession)
		{
			Info.MaxPlayers = Mode->GameSession->MaxPlayers;
		}
	}
	// Returning here keeps the "Hub" label below away from UT matches, even from one whose display
	// name is empty.
	if (const AUTGameMode* Game = GetGame())
	{
		Info.bTeamGame = Game->bTeamGame;
		return Info;
	}
	if (Info.ModeLabel.IsEmpty())
	{
		Info.ModeLabel = TEXT("Hub");
	}
	return Info;
}

void FKestovanHost::GetCatalog(FKvCatalog& Out)
{
	// Set before gathering: a gathering that finds nothing is not retried.
	if (!bCatalogKnown)
	{
		bCatalogKnown = true;
		GatherCatalog();
	}
	Out = Catalog;
}

void FKestovanHost::GatherCatalog()
{
	TArray<FString> Aliases;
	GConfig->GetArray(
		TEXT("/Script/EngineSettings.GameMapsSettings"), TEXT("GameModeClassAliases"), Aliases, GEngineIni);

	TArray<const UClass*> Taken;
	for (const FString& Alias : Aliases)
	{
		FString Name;
		FString ClassPath;
		// An entry needs both fields. One that lacks either is skipped without ending the scan.
		if (!FParse::Value(*Alias, TEXT("Name="), Name) || !FParse::Value(*Alias, TEXT("GameMode="), ClassPath))
		{
			continue;
		}
		// An unquoted last field keeps the entry's closing parenthesis: the engine stops a value only at a comma.
		Name.RemoveFromEnd(TEXT(")"));
		// Both fields are trimmed because either may stand last. In (Name=DM,GameMode=/Game/A.A_C)
		// the path is read as "/Game/A.A_C)" and would not load with the parenthesis.
		ClassPath.RemoveFromEnd(TEXT(")"));
		// Loads the class if it is not in memory yet and gives null when it is missing or not an
		// AUTGameMode. The flags keep the log quiet, since an alias may name a mode that is not
		// installed.
		UClass* Class =
			StaticLoadClass(AUTGameMode::StaticClass(), nullptr, *ClassPath, nullptr, LOAD_NoWarn | LOAD_Quiet);
		if (!Class)
		{
			continue;
		}
		const AUTGameMode* Defaults = Cast<AUTGameMode>(Class->GetDefaultObject());
		// MapPrefix is found by name through reflection and read below from the class default
		// object, so no game mode has to be spawned. A class without such a string property is
		// passed over.
		const UStrProperty* PrefixProperty = FindField<UStrProperty>(Class, TEXT("MapPrefix"));
		if (!Defaults || !PrefixProperty || Defaults->bHideInUI)
		{
			continue;
		}
		// A class counts once, under its first alias, even when that alias lists no mode.
		if (Taken.Contains(Class))
		{
			continue;
		}
		Taken.Add(Class);
		const FString Prefix = PrefixProperty->GetPropertyValue_InContainer(Defaults);
		if (Prefix.IsEmpty())
		{
			continue;
		}
		FKvCatalogMode Mode;
		Mode.Key = Name;
		Mode.Label = Defaults->DisplayName.ToString();
		// The dash makes the prefix end at a word: "DM" becomes "DM-", which fits "DM-Arena" but
		// not "DMX-Arena".
		Mode.Prefixes.Add(Prefix + TEXT("-"));
		Catalog.Modes.Add(Mode);
	}

	FAssetRegistryModule& Registry = FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry"));
	TArray<FAssetData> Worlds;
	// Answered from the registry's records, so listing the maps does not load them. False leaves
	// out subclasses of UWorld.
	Registry.Get().GetAssetsByClass(UWorld::StaticClass()->GetFName(), Worlds, false);
	for (const FAssetData& Asset : Worlds)
	{
		const FString Package = Asset.PackageName.ToString();
		const FString MapName = Asset.AssetName.ToString();
		for (const FKvCatalogMode& Mode : Catalog.Modes)
		{
			// Index 0 is valid because each mode added above carries exactly one prefix. A map
			// that fits no mode's prefix falls through the loop and is not listed.
			if (!MapName.StartsWith(Mode.Prefixes[0], ESearchCase::IgnoreCase))
			{
				continue;
			}
			// Only the first mode whose prefix fits is asked; engine content is never listed.
			if (!Package.StartsWith(TEXT("/Engine/"), ESearchCase::IgnoreCase) &&
				FPackageName::DoesPackageExist(Package))
			{
				// Two packages in different folders can hold maps of the same name; the name is
				// then listed once.
				Catalog.Maps.AddUnique(MapName);
			}
			break;
		}
	}
	Catalog.Maps.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });
}

bool FKestovanHost::GetHubMatches(TArray<FKvHubMatch>& Out)
{
	// False means that this world is not a hub. A hub without matches returns true with an empty
	// list, so callers can tell the two apart.
	UWorld* Current = GetWorld();
	const AUTLobbyGameState* Lobby = Current ? Cast<AUTLobbyGameState>(Current->GetGameState()) : nullptr;
	if (!Lobby)
	{
		Out.Empty();
		return false;
	}
	// One reading serves the whole list, so all report ages are measured from the same moment.
	const float RealTimeNow = Current->GetRealTimeSeconds();
	// Written over the last list's records, whose texts mostly fit the new ones.
	int32 Count = 0;
	for (const AUTLobbyMatchInfo* Info : Lobby->AvailableMatches)
	{
		if (Info && !Info->IsPendingKillPending())
		{
			// With three old records and two live matches, the first two are overwritten and
			// SetNum below drops the third; a fourth match would add a record. Since old records
			// are reused, DescribeHubMatch() has to set or clear each field it is responsible for.
			if (Count == Out.Num())
			{
				Out.AddDefaulted();
			}
			DescribeHubMatch(*Info, RealTimeNow, Out[Count]);
			++Count;
		}
	}
	Out.SetNum(Count);
	return true;
}

void FKestovanHost::BroadcastChat(const FString& Line)
{
	UWorld* Current = GetWorld();
	if (!Current || Line.IsEmpty())
	{
		return;
	}
	for (FConstPlayerControllerIterator It = Current->GetPlayerControllerIterator(); It; ++It)
	{
		AUTBasePlayerController* PC = Cast<AUTBasePlayerController>(It->Get());
		if (PC && IsRelayablePlayer(PC))
		{
			// No speaker is passed and the system channel is used, so the line is not shown as the
			// words of some player.
			PC->ClientSay(nullptr, Line, ChatDestinations::System);
		}
	}
}

bool FKestovanHost::SendChatTo(const FString& PlayerGuid, const FString& Line)
{
	AUTBasePlayerController* PC = FindPlayer(PlayerGuid);
	if (!PC)
	{
		return false;
	}
	PC->ClientSay(nullptr, Line, ChatDestinations::System);
	// True says that the player was found and the line was sent, not that it has arrived.
	return true;
}

bool FKestovanHost::Kick(const FString& PlayerGuid, const FString& Reason)
{
	AUTBasePlayerController* PC = FindPlayer(PlayerGuid);
	AUTGameMode* Game = GetGame();
	if (!PC || !Game || !Game->GameSession)
	{
		return false;
	}
	// The session has the last word: it may turn the kick down, and its answer is passed back as
	// it is.
	return Game->GameSession->KickPlayer(PC, FText::FromString(Reason));
}

bool FKestovanHost::Ban(const FString& PlayerGuid, const FString& Reason)
{
	AUTBasePlayerController* PC = FindPlayer(PlayerGuid);
	AUTGameMode* Game = GetGame();
	if (!PC || !Game || !Game->GameSession)
	{
		return false;
	}
	// Only the non-ranked session keeps a ban list, and it checks nothing but account identities at login: any
	// other ban would be a kick that the player can undo by joining again. The player is still removed, as the
	// engine's own ban would have done, but the ban is reported as not done.
	const bool bKeepsBans = Cast<AUTGameSessionNonRanked>(Game->GameSession) != nullptr;
	// PlayerState can be used without a check, because FindPlayer() returns only players that pass
	// IsRelayablePlayer().
	if (!bKeepsBans || !PC->PlayerState->UniqueId.IsValid())
	{
		// Copied before the kick, which may tear down the controller and its player state.
		const FString Name = PC->PlayerState->PlayerName;
		const bool bKicked = Game->GameSession->KickPlayer(PC, FText::FromString(Reason));
		// The name is the player's own text, which the log sink escapes and redacts like the relay's.
		const FString Template = FString::Printf(TEXT("[admin] ban of %%s would not hold: %s; %s"),
			bKeepsBans ? TEXT("the player has no account identity, and the game bans only those")
					   : TEXT("this game session keeps no ban list"),
			bKicked ? TEXT("the player was kicked instead.") : TEXT("the game refused to kick the player too."));
		// Printf has turned the doubled percent sign into a plain %s, which still waits for the
		// name. The sink receives the name separately and can treat it as outside text; without a
		// sink the name is put in here and the whole line is escaped.
		if (Lines)
		{
			Lines->ErrorWith(*Template, Name);
		}
		else
		{
			Error(KvLogText::EscapeControls(Template.Replace(TEXT("%s"), *Name)));
		}
		return false;
	}
	return Game->GameSession->BanPlayer(PC, FText::FromString(Reason));
}

void FKestovanHost::Unban(const FString& PlayerGuid)
{
	AUTGameMode* Game = GetGame();
	// Works from the identity text alone and needs no connected player, since a banned player is
	// normally not on the server.
	if (AUTGameSession* Session = Game ? Cast<AUTGameSession>(Game->GameSession) : nullptr)
	{
		Session->UnbanPlayer(PlayerGuid);
	}
}

void FKestovanHost::Travel(const FString& Url)
{
	UWorld* Current = GetWorld();
	if (!Current || Url.IsEmpty())
	{
		return;
	}
	// Only the part before the first '?' names the map: "DM-Arena?TimeLimit=10" is checked as
	// "DM-Arena", while the full URL is what travels.
	FString Map = Url;
	int32 OptionsAt = INDEX_NONE;
	if (Url.FindChar(TEXT('?'), OptionsAt))
	{
		Map = Url.Left(OptionsAt);
	}
	// A name with a leading slash is taken as a package path and checked directly; a short name
	// has to be searched for on disk. Checking first keeps the server on its current map when the
	// requested one does not exist.
	const bool bExists =
		Map.StartsWith(TEXT("/")) ? FPackageName::DoesPackageExist(Map) : FPackageName::SearchForPackageOnDisk(Map);
	if (bExists)
	{
		// Absolute, so the relay's map, mode and options replace the current ones; what only the operator sets
		// (passwords, the server's name, its hub) is carried from the current map URL, or the engine would drop it.
		Current->ServerTravel(KvRules::WithOperatorTravelOptions(Url, Current->URL.Op), true, false);
	}
	else
	{
		// Straight to the category, so that no repeat limit can hide it. The map name is the relay's text: it is
		// shown escaped, and without the token should the relay have sent that.
		const FString Shown = KvLogText::Redact(KvLogText::EscapeControls(Map), Read().Token);
		UE_LOG(LogKestovan, Warning, TEXT("[admin] switch map refused: there is no map called %s on this server."),
			*Shown);
	}
}

void FKestovanHost::RestartMap()
{
	if (UWorld* Current = GetWorld())
	{
		// The engine answers the restart option by loading its last URL again, so neither the map
		// nor its options have to be named.
		Current->ServerTravel(TEXT("?restart"), true, false);
	}
}

void FKestovanHost::RestartProcess()
{
	// False asks for an orderly exit instead of ending at once. No new process is started here;
	// that is left to whatever launched the server.
	FPlatformMisc::RequestExit(false);
}

int64 FKestovanHost::WallClockMinutes()
{
	// Now() is local time, so the count follows the server's own clock and jumps when that clock
	// is changed.
	const FTimespan SinceEpoch = FDateTime::Now() - FDateTime(2000, 1, 1);
	// A tick is 100 nanoseconds, so a minute has 600,000,000 of them. One day after the start of
	// 2000 is 864,000,000,000 ticks, which gives 1440.
	const int64 Minutes = (int64)((double)SinceEpoch.GetTicks() / 600000000.0);
	// A clock set before 2000, or within its first minute, yields -1 and not a zero or negative
	// count.
	return Minutes > 0 ? Minutes : -1;
}

FKvSettings FKestovanHost::Read() const
{
	return KestovanConfig::Effective(*Settings(), FCommandLine::Get());
}

bool FKestovanHost::ReadDebug() const
{
	// Either source is enough: the command-line switch can turn debug on, but its absence does not
	// turn the setting off.
	return Settings()->bDebug || KestovanOverrides::HasDebugSwitch(FCommandLine::Get());
}

void FKestovanHost::Load(int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen)
{
	KestovanNoticeFile::Load(NoticeStatePath(), OutRepeatMinutes, OutSeen);
}

void FKestovanHost::Save(int32 RepeatMinutes, const TArray<FKvSeenPlayer>& Seen)
{
	KestovanNoticeFile::Save(NoticeStatePath(), RepeatMinutes, Seen);
}

void FKestovanHost::Info(const FString& Message)
{
	UE_LOG(LogKestovan, Log, TEXT("%s"), *Message);
}

void FKestovanHost::Error(const FString& Message)
{
	// Errors are written at Warning verbosity, so a log filter set to Error alone does not show
	// them.
	UE_LOG(LogKestovan, Warning, TEXT("%s"), *Message);
}

void FKestovanHost::Debug(const FString& Message)
{
	// Asked again for each line, so a reloaded bDebug takes effect from the next message.
	if (ReadDebug())
	{
		UE_LOG(LogKestovan, Log, TEXT("%s"), *Message);
	}
}

bool FKestovanHost::IsRelayablePlayer(const APlayerController* PC)
{
	// GuidOf(), Describe() and Ban() read the player state, so a controller without one cannot be
	// handled as a player.
	if (!PC || !PC->PlayerState)
	{
		return false;
	}
	if (PC->PlayerState->bIsABot)
	{
		return false;
	}
	if (PC->IsPendingKillPending())
	{
		return false;
	}
	if (PC->IsA(AUTDemoRecSpectator::StaticClass()))
	{
		return false;
	}
	// A player on this machine has a local player object here and not a network connection, and so
	// does not count.
	return Cast<UNetConnection>(PC->Player) != nullptr;
}

FString FKestovanHost::GuidOf(const APlayerController* PC)
{
	if (!PC || !PC->PlayerState)
	{
		return FString();
	}
	const FUniqueNetIdRepl& OnlineId = PC->PlayerState->UniqueId;
	const FString AccountId = OnlineId.IsValid() ? OnlineId.ToString() : FString();
	UNetConnection* Connection = Cast<UNetConnection>(PC->Player);
	// True includes the port in the address given to GuidFor(). Describe() strips the port for the
	// Ip field, so the two texts can differ.
	const FString Address = Connection ? Connection->LowLevelGetRemoteAddress(true) : FString();
	return KvRules::GuidFor(AccountId, Address);
}

FKvPlayer FKestovanHost::Describe(APlayerController* PC)
{
	FKvPlayer Player;
	if (!PC || !PC->PlayerState)
	{
		return Player;
	}
	const APlayerState* State = PC->PlayerState;
	Player.Name = State->PlayerName;
	Player.Ip = KvText::StripPort(PC->GetPlayerNetworkAddress());
	Player.Guid = GuidOf(PC);
	Player.bSpectator = State->bOnlySpectator;
	// Team and admin flag exist only on the UT player state; with any other state the record keeps
	// its defaults for both.
	if (const AUTPlayerState* UTState = Cast<AUTPlayerState>(State))
	{
		Player.Team = TeamIndexOf(UTState->GetTeamNum());
		Player.bAdmin = UTState->bIsRconAdmin;
	}
	return Player;
}

FKvCombatant FKestovanHost::DescribeCombatant(AController* C)
{
	FKvCombatant Combatant;
	if (!C || !C->PlayerState)
	{
		return Combatant;
	}
	// Set only once a player state is known to exist, so a default record stands for "nobody". The
	// mutator passes such a record when a death has no killer.
	Combatant.bValid = true;
	Combatant.Name = C->PlayerState->PlayerName;
	APlayerController* PC = Cast<APlayerController>(C);
	if (C->IsPendingKillPending())
	{
		Combatant.bLeaving = true;
	}
	else if (PC)
	{
		// A remote player's controller can outlive its connection for a while, so a missing
		// connection already counts as leaving. A bot has no player controller and is judged by
		// pending destruction alone.
		Combatant.bLeaving = !PC->IsLocalController() && PC->GetNetConnection() == nullptr;
	}
	// Bots are described too, but without a Guid, since they have no connection to take an
	// identity from.
	if (PC && IsRelayablePlayer(PC))
	{
		Combatant.Guid = GuidOf(PC);
	}
	if (const AUTPlayerState* UTState = Cast<AUTPlayerState>(C->PlayerState))
	{
		Combatant.Team = TeamIndexOf(UTState->GetTeamNum());
	}
	return Combatant;
}

void FKestovanHost::DescribeHubMatch(const AUTLobbyMatchInfo& Info, float RealTimeNow, FKvHubMatch& Match)
{
	if (Info.bDedicatedMatch && !Info.DedicatedServerName.IsEmpty())
	{
		// The prefix keeps the two kinds of key apart: the Digits format below gives 32
		// hexadecimal digits and no dash, so it can never equal a key that starts with
		// "dedicated-".
		Match.Key = TEXT("dedicated-") + KvText::PseudonymousKey(Info.DedicatedServerName);
	}
	else
	{
		Match.Key = Info.UniqueMatchID.ToString(EGuidFormats::Digits);
	}
	Match.Map = KvRules::TravelMapName(Info.InitialMap);
	const AUTReplicatedGameRuleset* Ruleset = Info.CurrentRuleset.Get();
	Match.ModeLabel = Ruleset ? Ruleset->Data.Title : Info.DedicatedServerGameMode;
	// Cleared because the record may be a reused one that still holds an earlier match's text; the
	// same goes for the other Reset() calls below.
	Match.ModeKey.Reset();
	Match.LobbyState = Info.CurrentState.ToString();
	const FMatchUpdate& Update = Info.MatchUpdate;
	// An unset name would turn into the word "None", so it is reported as empty text instead.
	if (Update.MatchState == NAME_None)
	{
		Match.MatchState.Reset();
	}
	else
	{
		Match.MatchState = Update.MatchState.ToString();
	}
	Match.TimeLimit = Update.TimeLimit;
	Match.GameTime = Update.GameTime;
	const float ReportedAt = Info.LastInstanceCommunicationTime;
	Match.bReported = ReportedAt > 0.0f;
	// With the clock at 120 and the last report at 95 the age is 25 seconds. A report time ahead
	// of the clock counts as 0, and a match that has not reported has age 0 with bReported false.
	Match.ReportAgeSeconds = Match.bReported ? (double)FMath::Max(RealTimeNow - ReportedAt, 0.0f) : 0.0;
	Match.TeamScores = Update.TeamScores;
	const TArray<FRemotePlayerInfo>& Remotes = Info.PlayersInMatchInstance;
	// Surviving player records keep their old contents, so the loop assigns each field, including
	// an empty Guid for a player without a valid ID.
	Match.Players.SetNum(Remotes.Num());
	for (int32 Index = 0; Index < Remotes.Num(); ++Index)
	{
		const FRemotePlayerInfo& Remote = Remotes[Index];
		FKvHubPlayer& Player = Match.Players[Index];
		Player.Name = Remote.PlayerName;
		if (Remote.PlayerID.IsValid())
		{
			Player.Guid = Remote.PlayerID.ToString();
		}
		else
		{
			Player.Guid.Reset();
		}
		Player.Team = TeamIndexOf(Remote.TeamNum);
		Player.Score = Remote.PlayerScore;
		Player.bSpectator = Remote.bIsSpectator;
	}
}

UKestovanSettings* FKestovanHost::Settings()
{
	// All callers share this one object, which is why values written by a reload are seen by the
	// next Read().
	return GetMutableDefault<UKestovanSettings>();
}

FString FKestovanHost::NoticeStatePath()
{
	return FPaths::GameSavedDir() / TEXT("Kestovan") / TEXT("relay-notice.txt");
}

FString FKestovanHost::StringProperty(const UObject* Object, const TCHAR* PropertyName)
{
	if (!Object)
	{
		return FString();
	}
	// The search is for a string property of that name, so a property of another type gives empty
	// text just as a missing one does.
	const UStrProperty* Property = FindField<UStrProperty>(Object->GetClass(), PropertyName);
	return Property ? Property->GetPropertyValue_InContainer(Object) : FString();
}
