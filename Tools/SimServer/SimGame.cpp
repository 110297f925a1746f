#include "SimGame.h"

#include "CoreUObjectStandIn.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "EngineStandIn.h"
#include "GameFramework/PlayerState.h"
#include "Logging/LogMacros.h"
#include "UnrealTournament.h"
#include "UTATypes.h"
#include "UTBasePlayerController.h"
#include "UTGameMode.h"
#include "UTGameState.h"
#include "UTLobbyMatchInfo.h"
#include "UTPlayerState.h"
#include "UTReplicatedGameRuleset.h"
#include "UTStandIn.h"
#include "UTTeamInfo.h"

#include <cstdio>

// Lets the "Browse:" line in RunMap appear under the category name the engine uses for its own
// lines of that kind.
DECLARE_LOG_CATEGORY_CLASS(LogNet, Log, All)

namespace
{
void Print(const FString& Line)
{
	std::printf("%s\n", TCHAR_TO_UTF8(*Line));
	// Standard output is buffered in blocks when it goes to a pipe or a file; flushing here lets a
	// reader see each line as it happens and keeps it if the process dies.
	std::fflush(stdout);
}

/** "0", "1", "red", "blue"; "none" or "-1" for no team; false when the word is none of these. */
bool ParseTeam(const FString& Word, int32& OutTeam)
{
	// The position in this list is the team number, so the order matters: "gold" gives 3.
	const TCHAR* const Names[] = {TEXT("red"), TEXT("blue"), TEXT("green"), TEXT("gold")};
	for (int32 Index = 0; Index < 4; Index++)
	{
		if (Word.Equals(Names[Index], ESearchCase::IgnoreCase))
		{
			OutTeam = Index;
			return true;
		}
	}
	if (Word.Equals(TEXT("none"), ESearchCase::IgnoreCase))
	{
		OutTeam = -1;
		return true;
	}
	// IsNumeric accepts a decimal point, and Atoi would quietly cut "1.5" to 1, so a word with a
	// point is refused here.
	if (!Word.IsNumeric() || Word.Contains(TEXT(".")))
	{
		return false;
	}
	OutTeam = FCString::Atoi(*Word);
	// The range ends at 254 because 255 stands for "no team" where a team is kept in one byte, as
	// in RunHubReport. A number out of range, such as 300, has already been written to OutTeam, so
	// use the value only after a true result.
	return OutTeam >= -1 && OutTeam < 255;
}

// Takes on, yes, off and no in any case. Other words, "1" and "true" among them, give false and
// leave bOut as it was.
bool ParseOnOff(const FString& Word, bool& bOut)
{
	if (Word.Equals(TEXT("on"), ESearchCase::IgnoreCase) || Word.Equals(TEXT("yes"), ESearchCase::IgnoreCase))
	{
		bOut = true;
		return true;
	}
	if (Word.Equals(TEXT("off"), ESearchCase::IgnoreCase) || Word.Equals(TEXT("no"), ESearchCase::IgnoreCase))
	{
		bOut = false;
		return true;
	}
	return false;
}

struct FWeapon
{
	const TCHAR* Key;
	const TCHAR* DamageType;
	const TCHAR* WeaponName;
	bool bUTDamage;
};

// Searched from the top by DamageTypeFor. Sniper and SniperHeadshot share the weapon name, so it
// is the damage type that sets a headshot apart.
const FWeapon Weapons[] = {
	{TEXT("Rocket"), TEXT("UTDmgType_Rocket"), TEXT("Rocket Launcher"), true},
	{TEXT("Shock"), TEXT("UTDmgType_ShockBeam"), TEXT("Shock Rifle"), true},
	{TEXT("Link"), TEXT("UTDmgType_LinkPlasma"), TEXT("Link Gun"), true},
	{TEXT("Enforcer"), TEXT("UTDmgType_Enforcer"), TEXT("Enforcer"), true},
	{TEXT("Sniper"), TEXT("UTDmgType_Sniper"), TEXT("Sniper Rifle"), true},
	{TEXT("SniperHeadshot"), TEXT("UTDmgType_SniperHeadshot"), TEXT("Sniper Rifle"), true},
	{TEXT("Fell"), TEXT("UTDmgType_Fell"), TEXT(""), true},
	{TEXT("Drowned"), TEXT("DmgType_Drowned"), TEXT(""), false},
};
}

FSimGame::FSimGame(const FString& InStartUrl)
	: StartUrl(InStartUrl)
{
}

// Registers the maps a scenario can use without a "content" line; that verb adds further ones
// through the same call.
void FSimGame::InstallDefaultContent()
{
	for (const TCHAR* Map : {TEXT("/Game/Maps/CTF-Face"), TEXT("/Game/Maps/CTF-Titan"), TEXT("/Game/Maps/CTF-Pistola"),
			 TEXT("/Game/Maps/DM-Deck"), TEXT("/Game/Maps/DM-Outpost23"), TEXT("/Game/Maps/DM-Underland"),
			 TEXT("/Game/Maps/UT-Entry"), TEXT("/Engine/Maps/Entry")})
	{
		EngineStandIn::AddMap(Map);
	}
}

FString FSimGame::DefaultEngineConfig()
{
	// Adjacent literals join into one text, so each entry needs its own line feed or it would run
	// into the next. Aliases name a mode directly, prefixes go by the start of a map's name. TDM
	// has an alias but no prefix, so no map name leads to it through these entries.
	return TEXT("[/Script/EngineSettings.GameMapsSettings]\n"
				"GameModeClassAliases=(Name=\"CTF\",GameMode=\"/Script/UnrealTournament.UTCTFGameMode\")\n"
				"GameModeClassAliases=(Name=\"DM\",GameMode=\"/Script/UnrealTournament.UTGameMode\")\n"
				"GameModeClassAliases=(Name=\"TDM\",GameMode=\"/Script/UnrealTournament.UTTeamGameMode\")\n"
				"GameModeClassAliases=(Name=\"Lobby\",GameMode=\"/Script/UnrealTournament.UTLobbyGameMode\")\n"
				"GameModeMapPrefixes=(Name=\"CTF\",GameMode=\"/Script/UnrealTournament.UTCTFGameMode\")\n"
				"GameModeMapPrefixes=(Name=\"DM\",GameMode=\"/Script/UnrealTournament.UTGameMode\")\n"
				"GameModeMapPrefixes=(Name=\"UT\",GameMode=\"/Script/UnrealTournament.UTLobbyGameMode\")\n");
}

// Gives the first game world that is loaded, or null when there is no engine or no map yet. Do not
// keep the result across a map load.
UWorld* FSimGame::World() const
{
	if (!GEngine)
	{
		return nullptr;
	}
	for (const FWorldContext& Context : GEngine->GetWorldContexts())
	{
		// A context can be of another kind, or be a game context whose world is not there; both
		// are passed over.
		if (Context.WorldType == EWorldType::Game && Context.World())
		{
			return Context.World();
		}
	}
	return nullptr;
}

// Reports and nothing more: the caller has to return by itself, and returns true so that the
// scenario goes on with its next line.
void FSimGame::Problem(const FSimAction& Action, const FString& Why) const
{
	Print(FString::Printf(TEXT("[scenario] line %d skipped: %s"), Action.Line, *Why));
}

// Looks up the player named by the word at Index. A null result has already been reported here,
// either as a missing word or as an unknown name, so callers add no message of their own.
AController* FSimGame::Player(const FSimAction& Action, int32 Index) const
{
	if (!Action.Words.IsValidIndex(Index))
	{
		Problem(Action, TEXT("a player name is missing"));
		return nullptr;
	}
	AController* Found = UTStandIn::FindController(World(), Action.Words[Index]);
	if (!Found)
	{
		Problem(Action, FString::Printf(TEXT("nobody called %s is on the server"), *Action.Words[Index]));
	}
	return Found;
}

UClass* FSimGame::DamageTypeFor(const FString& Weapon) const
{
	for (const FWeapon& Known : Weapons)
	{
		// The short word and the full type name lead to the same entry: "shock" and
		// "UTDmgType_ShockBeam" both give the Shock Rifle's damage type.
		if (Weapon.Equals(Known.Key, ESearchCase::IgnoreCase) ||
			Weapon.Equals(Known.DamageType, ESearchCase::IgnoreCase))
		{
			return UTStandIn::DamageType(Known.DamageType, Known.WeaponName, Known.bUTDamage);
		}
	}
	// Any other name is a damage type of that name whose weapon carries the same name.
	return UTStandIn::DamageType(Weapon, Weapon, true);
}

// Carries out one action and tells whether the scenario goes on. Mistakes in a line give true as
// well, so one bad line does not end the run.
bool FSimGame::Run(const FSimAction& Action)
{
	// Echoed before the action runs, so that whatever the action prints stands below its own line.
	Print(FString::Printf(TEXT("[scenario] %s"), *Action.Text));
	const FString& Verb = Action.Verb;
	if (Verb == TEXT("quit"))
	{
		return false;
	}
	if (Verb == TEXT("map"))
	{
		return RunMap(Action);
	}
	if (Verb == TEXT("content"))
	{
		for (const FString& Map : Action.Words)
		{
			// A bare name is taken as a map of the game: "DM-Deck" becomes "/Game/Maps/DM-Deck",
			// while "/Engine/Maps/Entry" stays as written.
			EngineStandIn::AddMap(Map.StartsWith(TEXT("/")) ? Map : TEXT("/Game/Maps/") + Map);
		}
		return true;
	}
	if (Verb == TEXT("console"))
	{
		// The server's own console: the engine runs the command and the answers go to the log.
		if (Action.Words.Num() < 1 || !GEngine || !GEngine->Exec(World(), *Action.Rest(0), *GLog))
		{
			Problem(Action, TEXT("usage: console COMMAND... (a command the server knows)"));
		}
		return true;
	}
	UWorld* Current = World();
	// The verbs above work without a map, and "map" is what brings one. Those below, and the Run
	// methods they call, rely on this check for a world.
	if (!Current)
	{
		Problem(Action, TEXT("no map is loaded yet (start with a map line)"));
		return true;
	}
	if (Verb == TEXT("join"))
	{
		return RunJoin(Action);
	}
	if (Verb == TEXT("bot"))
	{
		int32 Team = -1;
		// A missing team= falls back to "none", which parses to -1, so leaving it out is fine
		// while a misspelt team is refused.
		if (Action.Words.Num() < 1 || !ParseTeam(Action.Option(TEXT("team"), TEXT("none")), Team))
		{
			Problem(Action, TEXT("usage: bot NAME [team=N]"));
			return true;
		}
		UTStandIn::AddBot(Current, Action.Words[0], Team);
		return true;
	}
	if (Verb == TEXT("demorec"))
	{
		UTStandIn::StartDemoRecording(Current);
		return true;
	}
	if (Verb == TEXT("leave"))
	{
		UTStandIn::Logout(Player(Action, 0));
		return true;
	}
	if (Verb == TEXT("drop-connection"))
	{
		UTStandIn::LoseConnection(Player(Action, 0));
		return true;
	}
	if (Verb == TEXT("rename"))
	{
		AController* Who = Player(Action, 0);
		if (Who && Action.Words.Num() >= 2)
		{
			Who->PlayerState->PlayerName = Action.Words[1];
		}
		return true;
	}
	if (Verb == TEXT("team"))
	{
		AController* Who = Player(Action, 0);
		int32 Team = -1;
		// The team word is checked when the player was found; otherwise Player has already
		// reported the line, and a second message would only confuse.
		if (Who && (Action.Words.Num() < 2 || !ParseTeam(Action.Words[1], Team)))
		{
			Problem(Action, TEXT("usage: team NAME 0|1|red|blue|none"));
			return true;
		}
		UTStandIn::SetTeam(Who, Team);
		return true;
	}
	if (Verb == TEXT("spectator") || Verb == TEXT("admin"))
	{
		AController* Who = Player(Action, 0);
		bool bOn = false;
		if (!Who || Action.Words.Num() < 2 || !ParseOnOff(Action.Words[1], bOn))
		{
			// An unknown player was reported by Player; what is left to explain is a missing or
			// wrong on/off word.
			if (Who)
			{
				Problem(Action, FString::Printf(TEXT("usage: %s NAME on|off"), *Verb));
			}
			return true;
		}
		if (Verb == TEXT("spectator"))
		{
			// Both flags change together, so code that reads either one gets the same answer.
			Who->PlayerState->bOnlySpectator = bOn;
			Who->PlayerState->bIsSpectator = bOn;
		}
		else if (AUTPlayerState* State = Cast<AUTPlayerState>(Who->PlayerState))
		{
			State->bIsRconAdmin = bOn;
		}
		return true;
	}
	if (Verb == TEXT("say") || Verb == TEXT("teamsay"))
	{
		AUTBasePlayerController* Who = Cast<AUTBasePlayerController>(Player(Action, 0));
		if (Who)
		{
			// The two verbs differ in the team flag alone; the spoken text is the rest of the
			// line, spaces included.
			Who->ServerSay(Action.Rest(1), Verb == TEXT("teamsay"));
		}
		return true;
	}
	if (Verb == TEXT("rcon"))
	{
		// A remote administrator's console command; the game runs it only for a player logged in as admin.
		AUTBasePlayerController* Who = Cast<AUTBasePlayerController>(Player(Action, 0));
		if (Who)
		{
			Who->ServerRconExec(Action.Rest(1));
		}
		return true;
	}
	if (Verb == TEXT("kill") || Verb == TEXT("suicide"))
	{
		return RunKill(Action, Verb == TEXT("suicide"));
	}
	if (Verb == TEXT("flag"))
	{
		return RunFlag(Action);
	}
	if (Verb == TEXT("score"))
	{
		int32 Team = -1;
		// "none" is a valid team word but has no score, hence the extra test for a negative team.
		// "score red 3" sets team 0 to 3.
		if (Action.Words.Num() < 2 || !ParseTeam(Action.Words[0], Team) || Team < 0 || !Action.Words[1].IsNumeric())
		{
			Problem(Action, TEXT("usage: score TEAM POINTS"));
			return true;
		}
		UTStandIn::SetTeamScore(Current, Team, FCString::Atoi(*Action.Words[1]));
		return true;
	}
	if (Verb == TEXT("state"))
	{
		if (Action.Words.Num() < 1)
		{
			Problem(Action, TEXT("usage: state MATCHSTATE"));
			return true;
		}
		UTStandIn::SetMatchState(Current, FName(*Action.Words[0]));
		return true;
	}
	if (Verb == TEXT("end"))
	{
		int32 Winner = -1;
		// The winner is optional: without a word it stays -1, the same as for "none". A word that
		// is present must still parse.
		if (Action.Words.Num() > 0 && !ParseTeam(Action.Words[0], Winner))
		{
			Problem(Action, TEXT("usage: end [WINNING-TEAM]"));
			return true;
		}
		UTStandIn::EndMatch(Current, Winner);
		return true;
	}
	if (Verb == TEXT("travel"))
	{
		if (Action.Words.Num() < 1)
		{
			Problem(Action, TEXT("usage: travel URL"));
			return true;
		}
		// The game's own map changes keep the options of the map the server is on.
		Current->ServerTravel(Action.Words[0], false, false);
		return true;
	}
	if (Verb == TEXT("hub-match"))
	{
		return RunHubMatch(Action);
	}
	if (Verb == TEXT("hub-report"))
	{
		return RunHubReport(Action);
	}
	if (Verb == TEXT("hub-end"))
	{
		// Find gives null for an unknown key, and the weak pointer is invalid once the match is
		// gone; both count as no such match.
		TWeakObjectPtr<AUTLobbyMatchInfo>* Found = Action.Words.Num() > 0 ? HubMatches.Find(Action.Words[0]) : nullptr;
		if (!Found || !Found->IsValid())
		{
			Problem(Action, TEXT("no such hub match"));
			return true;
		}
		// The match is removed from the world first, because Found points into HubMatches and is
		// no longer usable after the Remove that follows.
		UTStandIn::RemoveHubMatch(Current, Found->Get());
		HubMatches.Remove(Action.Words[0]);
		return true;
	}
	Problem(Action, FString::Printf(TEXT("unknown action '%s'"), *Verb));
	return true;
}

bool FSimGame::RunMap(const FSimAction& Action)
{
	if (Action.Words.Num() < 1)
	{
		Problem(Action, TEXT("usage: map NAME [mode=ALIAS] [instance=N] [hubaddress=A] [hubkey=K]"));
		return true;
	}
	// The map named here, with the options of the map URL the server was started with; a hub instance's own
	// options are on its URL, as its hub starts it.
	int32 OptionsAt = INDEX_NONE;
	// FindChar sets OptionsAt to the place of the first "?", and Mid keeps that mark. With a start
	// URL of "DM-Deck?MaxPlayers=8", "map CTF-Face" gives "CTF-Face?MaxPlayers=8"; a start URL
	// without options adds nothing.
	FString Text = Action.Words[0] + (StartUrl.FindChar(TEXT('?'), OptionsAt) ? StartUrl.Mid(OptionsAt) : FString());
	// The scenario's word on the left, the URL option it becomes on the right: instance=3 is
	// appended as "?InstanceID=3".
	const TCHAR* const InstanceOptions[][2] = {
		{TEXT("instance"), TEXT("InstanceID")}, {TEXT("hubaddress"), TEXT("Hub")}, {TEXT("hubkey"), TEXT("HubKey")}};
	for (const auto& Option : InstanceOptions)
	{
		if (Action.HasOption(Option[0]))
		{
			Text += FString::Printf(TEXT("?%s=%s"), Option[1], *Action.Option(Option[0]));
		}
	}
	// Parsed after the instance options are appended, so the game and the logged line both get the
	// complete URL.
	const FURL URL = EngineStandIn::MapURL(Text);
	// A mode= on the scenario line wins over a Game= option carried in the URL.
	UClass* Mode = UTStandIn::GameModeFor(URL.Map, Action.Option(TEXT("mode"), URL.GetOption(TEXT("Game="), TEXT(""))));
	// The engine's lines of a map it is told to load, with the whole URL.
	UE_LOG(LogNet, Log, TEXT("Browse: %s"), *URL.ToString());
	EngineStandIn::LoadMapWithURL(World(), URL, Mode);
	// The keys stood for matches of the world that has just been replaced; a new lobby starts with
	// none.
	HubMatches.Empty();
	ReportMapStart();
	return true;
}

bool FSimGame::RunJoin(const FSimAction& Action)
{
	UTStandIn::FPlayerSpec Spec;
	int32 Team = -1;
	if (Action.Words.Num() < 1 || !ParseTeam(Action.Option(TEXT("team"), TEXT("none")), Team))
	{
		Problem(Action, TEXT("usage: join NAME [id=ONLINE-ID] [ip=ADDRESS] [port=N] [team=N] [spectator] [admin]"));
		return true;
	}
	Spec.Name = Action.Words[0];
	Spec.OnlineId = Action.Option(TEXT("id"));
	Spec.Ip = Action.Option(TEXT("ip"), TEXT("127.0.0.1"));
	Spec.Port = FCString::Atoi(*Action.Option(TEXT("port"), TEXT("7777")));
	Spec.Team = Team;
	Spec.bSpectator = Action.HasWord(TEXT("spectator"));
	Spec.bAdmin = Action.HasWord(TEXT("admin"));
	UTStandIn::Login(World(), Spec);
	return true;
}

bool FSimGame::RunKill(const FSimAction& Action, bool bSuicide)
{
	AController* Killer = nullptr;
	AController* Victim = nullptr;
	if (bSuicide)
	{
		// A suicide is passed on as a kill in which killer and victim are the same controller.
		Victim = Player(Action, 0);
		Killer = Victim;
	}
	else
	{
		// "-" names no killer: the world did it.
		const bool bNoKiller = Action.Words.Num() > 0 && Action.Words[0] == TEXT("-");
		Killer = bNoKiller ? nullptr : Player(Action, 0);
		// The victim is looked up before the killer's absence is acted on, so a line with two
		// wrong names reports both.
		Victim = Player(Action, 1);
		// Null has two meanings here: with "-" it is wanted and the kill goes ahead; otherwise the
		// killer was not found, and the line is dropped.
		if (!bNoKiller && !Killer)
		{
			return true;
		}
	}
	if (!Victim)
	{
		return true;
	}
	// Without weapon=, a suicide is a fall and a kill is made with a rocket.
	const FString Weapon = Action.Option(TEXT("weapon"), bSuicide ? TEXT("Fell") : TEXT("Rocket"));
	UTStandIn::Kill(Killer, Victim, DamageTypeFor(Weapon), Action.HasWord(TEXT("out")));
	return true;
}

bool FSimGame::RunFlag(const FSimAction& Action)
{
	int32 Team = -1;
	// The team is the second word, after what happens to the flag. "none" parses to -1 and is
	// refused, as a flag belongs to a team.
	if (Action.Words.Num() < 2 || !ParseTeam(Action.Words[1], Team) || Team < 0)
	{
		Problem(Action, TEXT("usage: flag take|drop|return|capture TEAM [PLAYER]"));
		return true;
	}
	const FString& What = Action.Words[0];
	UWorld* Current = World();
	// Tested once before the choice of action, so the branches below can count on the flag being
	// there.
	if (!UTStandIn::FindFlag(Current, Team))
	{
		Problem(Action, TEXT("this map has no flag of that team"));
		return true;
	}
	if (What.Equals(TEXT("take"), ESearchCase::IgnoreCase))
	{
		if (AController* Holder = Player(Action, 2))
		{
			UTStandIn::TakeFlag(Current, Team, Holder);
		}
	}
	else if (What.Equals(TEXT("drop"), ESearchCase::IgnoreCase))
	{
		UTStandIn::DropFlag(Current, Team);
	}
	else if (What.Equals(TEXT("return"), ESearchCase::IgnoreCase))
	{
		// The player is optional for a return. The word count is tested first because Player would
		// report a missing name as a problem.
		UTStandIn::ReturnFlag(Current, Team, Action.Words.Num() > 2 ? Player(Action, 2) : nullptr);
	}
	else if (What.Equals(TEXT("capture"), ESearchCase::IgnoreCase))
	{
		UTStandIn::CaptureFlag(Current, Team);
	}
	else
	{
		Problem(Action, TEXT("usage: flag take|drop|return|capture TEAM [PLAYER]"));
	}
	return true;
}

// Makes the match on first use of its key and changes it on later lines, so a scenario can move
// one match through its states.
bool FSimGame::RunHubMatch(const FSimAction& Action)
{
	UWorld* Current = World();
	if (Action.Words.Num() < 1)
	{
		Problem(Action, TEXT("usage: hub-match KEY [map=M] [mode=TEXT] [ruleset=TITLE] [state=S] [dedicated=NAME]"));
		return true;
	}
	// A reference into the map: it holds until HubMatches is changed again, which is why the match
	// itself is copied out below before any Remove.
	TWeakObjectPtr<AUTLobbyMatchInfo>& Slot = HubMatches.FindOrAdd(Action.Words[0]);
	// True for a new key and also for an old one whose match has since gone; both get a new match.
	if (!Slot.IsValid())
	{
		Slot = UTStandIn::AddHubMatch(Current);
	}
	AUTLobbyMatchInfo* Match = Slot.Get();
	if (!Match)
	{
		// FindOrAdd has already entered the key, so it is taken out again rather than left with no
		// match behind it.
		HubMatches.Remove(Action.Words[0]);
		Problem(Action, TEXT("this map is not a hub lobby"));
		return true;
	}
	// Options that are not on the line leave their fields alone: "hub-match A state=InProgress"
	// keeps the map and mode set earlier.
	if (Action.HasOption(TEXT("map")))
	{
		Match->InitialMap = Action.Option(TEXT("map"));
	}
	if (Action.HasOption(TEXT("mode")))
	{
		Match->DedicatedServerGameMode = Action.Option(TEXT("mode"));
	}
	if (Action.HasOption(TEXT("ruleset")))
	{
		// Each ruleset= spawns another ruleset actor and points this match at it, so a new title
		// does not alter a ruleset another match uses.
		AUTReplicatedGameRuleset* Ruleset = Current->SpawnActor<AUTReplicatedGameRuleset>();
		Ruleset->Data.Title = Action.Option(TEXT("ruleset"));
		Match->CurrentRuleset = Ruleset;
	}
	if (Action.HasOption(TEXT("state")))
	{
		Match->CurrentState = FName(*Action.Option(TEXT("state")));
	}
	if (Action.HasOption(TEXT("dedicated")))
	{
		Match->bDedicatedMatch = true;
		Match->DedicatedServerName = Action.Option(TEXT("dedicated"));
	}
	return true;
}

bool FSimGame::RunHubReport(const FSimAction& Action)
{
	TWeakObjectPtr<AUTLobbyMatchInfo>* Found = Action.Words.Num() > 0 ? HubMatches.Find(Action.Words[0]) : nullptr;
	AUTLobbyMatchInfo* Match = Found ? Found->Get() : nullptr;
	if (!Match)
	{
		Problem(Action, TEXT("no such hub match (make it with hub-match first)"));
		return true;
	}
	FMatchUpdate& Update = Match->MatchUpdate;
	// The present values serve as defaults, so a report changes what it names: with gametime=120
	// alone, the match state and time limit pass through text and back.
	Update.MatchState = FName(*Action.Option(TEXT("matchstate"), Update.MatchState.ToString()));
	Update.TimeLimit = FCString::Atof(*Action.Option(TEXT("timelimit"), FString::SanitizeFloat(Update.TimeLimit)));
	Update.GameTime = FCString::Atof(*Action.Option(TEXT("gametime"), FString::SanitizeFloat(Update.GameTime)));
	if (Action.HasOption(TEXT("scores")))
	{
		TArray<FString> Scores;
		Action.Option(TEXT("scores")).ParseIntoArray(Scores, TEXT(","), true);
		// Scores replace the whole list, with the position as team number. Empty entries were
		// dropped in the split, so "3,,5" gives two teams, not three.
		Update.TeamScores.Reset();
		for (const FString& Score : Scores)
		{
			Update.TeamScores.Add(FCString::Atoi(*Score));
		}
	}
	if (Action.HasOption(TEXT("players")))
	{
		// NAME:ONLINE-ID:TEAM:SCORE[:spectator], separated by commas.
		TArray<FString> Entries;
		Action.Option(TEXT("players")).ParseIntoArray(Entries, TEXT(","), true);
		Match->PlayersInMatchInstance.Reset();
		for (const FString& Entry : Entries)
		{
			TArray<FString> Parts;
			// Empty parts are kept here, unlike in the splits on commas, because a part's meaning
			// is its position: in "X::1:20" the identifier is empty, the team is 1 and the score
			// 20.
			Entry.ParseIntoArray(Parts, TEXT(":"), false);
			FRemotePlayerInfo Remote;
			Remote.PlayerName = Parts.IsValidIndex(0) ? Parts[0] : FString();
			Remote.PlayerID = FUniqueNetIdRepl(Parts.IsValidIndex(1) ? Parts[1] : FString());
			int32 Team = -1;
			// A missing, unreadable or negative team becomes 255. ParseTeam stops at 254, so a
			// real team cannot collide with that value, and the cast to one byte loses nothing.
			Remote.TeamNum = Parts.IsValidIndex(2) && ParseTeam(Parts[2], Team) && Team >= 0 ? (uint8)Team : 255;
			Remote.PlayerScore = Parts.IsValidIndex(3) ? FCString::Atoi(*Parts[3]) : 0;
			Remote.bIsSpectator = Parts.IsValidIndex(4) && Parts[4].Equals(TEXT("spectator"), ESearchCase::IgnoreCase);
			Match->PlayersInMatchInstance.Add(Remote);
		}
	}
	// The lobby stamps the report with its own clock; never 0, which means "never reported".
	Match->LastInstanceCommunicationTime = FMath::Max(World()->GetRealTimeSeconds(), 0.001f);
	return true;
}

// Announces a world once, however often it is called. RunMap calls it directly; the call from
// ReportWhatPlayersSee catches worlds that came by travel.
void FSimGame::ReportMapStart()
{
	UWorld* Current = World();
	// The world object is compared, not the map's name, so loading the same map again is announced
	// again.
	if (!Current || Current == ReportedWorld.Get())
	{
		return;
	}
	ReportedWorld = Current;
	AGameModeBase* Mode = Current->GetAuthGameMode();
	// Who may come in, and under what name, as the game took it from the map URL.
	TArray<FString> Access;
	if (const AUTBaseGameMode* Game = Cast<AUTBaseGameMode>(Mode))
	{
		// The line tells that a password is set but does not show it.
		if (!Game->ServerPassword.IsEmpty())
		{
			Access.Add(TEXT("a password to join"));
		}
		if (!Game->SpectatePassword.IsEmpty())
		{
			Access.Add(TEXT("a password to spectate"));
		}
		if (!Game->ServerNameOverride.IsEmpty())
		{
			Access.Add(FString::Printf(TEXT("named '%s'"), *Game->ServerNameOverride));
		}
	}
	FString Line = FString::Printf(TEXT("[game] %s is up (%s)"), *Current->GetMapName(),
		Mode ? *Mode->GetClass()->GetName() : TEXT("no game mode"));
	for (int32 Index = 0; Index < Access.Num(); ++Index)
	{
		// The first note follows a semicolon and the others a comma, as in "; a password to join,
		// a password to spectate".
		Line += (Index == 0 ? TEXT("; ") : TEXT(", ")) + Access[Index];
	}
	Print(Line);
}

// Prints what has reached the players' screens since the last call and empties it. A line that
// several players received is printed once with their names, which takes two passes: collect from
// all listeners, then print.
void FSimGame::ReportWhatPlayersSee()
{
	// First, so that a new map is announced above the chat heard on it.
	ReportMapStart();
	UWorld* Current = World();
	if (!Current)
	{
		return;
	}
	struct FShown
	{
		FString Speaker;
		FString Message;
		FName Destination;
		TArray<FString> Recipients;
	};
	TArray<FShown> Shown;
	for (FConstPlayerControllerIterator It = Current->GetPlayerControllerIterator(); It; ++It)
	{
		AUTBasePlayerController* Listener = Cast<AUTBasePlayerController>(It->Get());
		if (!Listener || !Listener->PlayerState)
		{
			continue;
		}
		for (const AUTBasePlayerController::FReceivedChat& Line : Listener->ReceivedChat)
		{
			FShown* Same = Shown.FindByPredicate(
				[&Line](const FShown& Candidate)
				{
				// Compared with case, which FString's == ignores; "GG" and "gg" are different
				// lines.
				return Candidate.Speaker.Equals(Line.SpeakerName, ESearchCase::CaseSensitive) &&
					Candidate.Message.Equals(Line.Message, ESearchCase::CaseSensitive) &&
					Candidate.Destination == Line.Destination;
			});
			if (!Same)
			{
				// Adding can move the array, so Same is used up to the end of this step and looked
				// up again for the next line.
				Same = &Shown[Shown.AddDefaulted()];
				Same->Speaker = Line.SpeakerName;
				Same->Message = Line.Message;
				Same->Destination = Line.Destination;
			}
			Same->Recipients.Add(Listener->PlayerState->PlayerName);
		}
		// Emptied once collected; otherwise the next call would print the same chat again. The
		// kick text below is cleared for the same reason.
		Listener->ReceivedChat.Reset();
		if (!Listener->KickTextShown.IsEmpty())
		{
			// Printed during the collecting pass, so kicks stand above the chat gathered in the
			// same call.
			Print(FString::Printf(TEXT("[game] %s is kicked and shown: %s"), *Listener->PlayerState->PlayerName,
				*Listener->KickTextShown));
			Listener->KickTextShown.Empty();
		}
	}
	for (const FShown& Line : Shown)
	{
		FString Who;
		for (const FString& Recipient : Line.Recipients)
		{
			Who += Who.IsEmpty() ? Recipient : TEXT(", ") + Recipient;
		}
		// A line without a speaker is a notice to the players, so it is worded from their side: "A
		// sees: ..." for one, "A, B see: ..." for more.
		if (Line.Speaker.IsEmpty())
		{
			Print(FString::Printf(TEXT("[game] %s %s: %s"), *Who,
				Line.Recipients.Num() == 1 ? TEXT("sees") : TEXT("see"), *Line.Message));
			continue;
		}
		// Team and spectator lines are marked; other destinations get no mark and read as ordinary
		// public chat.
		const FString Channel = Line.Destination == ChatDestinations::Team
			? TEXT(" (team)")
			: (Line.Destination == ChatDestinations::Spectator ? TEXT(" (spectators)") : TEXT(""));
		Print(FString::Printf(TEXT("[game] %s%s: %s    (seen by %s)"), *Line.Speaker, *Channel, *Line.Message, *Who));
	}
}
