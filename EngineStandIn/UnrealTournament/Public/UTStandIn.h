// Controls of the stand-in game for tests and tools: what players and the match do, so that every
// notification reaches the mutators the way the game sends it. No game header has these, so plug-in code
// never includes this file.
#pragma once

#include "UnrealTournament.h"
#include "Engine/EngineBaseTypes.h"

class AController;
class AUTBot;
class AUTCTFFlag;
class AUTDemoRecSpectator;
class AUTLobbyMatchInfo;
class AUTPlayerController;
class UWorld;

namespace UTStandIn
{
/** Who joins. */
struct FPlayerSpec
{
	FString Name;
	/** The online identity; empty for a player without one. */
	FString OnlineId;
	FString Ip = TEXT("127.0.0.1");
	int32 Port = 7777;
	/** -1 for no team. */
	int32 Team = -1;
	bool bSpectator = false;
	bool bAdmin = false;
};

/** A human joining over the network; null when the session refuses the identity (banned). */
UNREALTOURNAMENT_API AUTPlayerController* Login(UWorld* World, const FPlayerSpec& Spec);
/** A listen server's own player. */
UNREALTOURNAMENT_API AUTPlayerController* LoginLocal(UWorld* World, const FString& Name);
/** The server starts recording a demo through a spectator on a demo connection. */
UNREALTOURNAMENT_API AUTDemoRecSpectator* StartDemoRecording(UWorld* World);
UNREALTOURNAMENT_API AUTBot* AddBot(UWorld* World, const FString& Name, int32 Team);
/** The controller leaves: the game mode hears of it and the controller is destroyed. */
UNREALTOURNAMENT_API void Logout(AController* Controller);
/** The player's connection drops without a logout yet: the controller lingers without a connection. */
UNREALTOURNAMENT_API void LoseConnection(AController* Controller);

/** The controller of the named player (human or bot), or null. */
UNREALTOURNAMENT_API AController* FindController(UWorld* World, const FString& Name);
/** -1 for no team. */
UNREALTOURNAMENT_API void SetTeam(AController* Controller, int32 Team);

/**
 * A damage type class of that name: a UT damage type naming WeaponName, or with bUTDamage false an engine
 * damage type. Made once per name.
 */
UNREALTOURNAMENT_API UClass* DamageType(const FString& Name, const FString& WeaponName, bool bUTDamage = true);
/** Victim dies; Killer may be null or the victim. With bOutOfLives the victim is out of the match. */
UNREALTOURNAMENT_API void Kill(
	AController* Killer, AController* Victim, UClass* DamageTypeClass, bool bOutOfLives = false);

UNREALTOURNAMENT_API AUTCTFFlag* FindFlag(UWorld* World, int32 FlagTeam);
UNREALTOURNAMENT_API void TakeFlag(UWorld* World, int32 FlagTeam, AController* Holder);
UNREALTOURNAMENT_API void DropFlag(UWorld* World, int32 FlagTeam);
/** The flag goes home: sent home by a player (a scored object), or by itself after lying dropped too long. */
UNREALTOURNAMENT_API void ReturnFlag(UWorld* World, int32 FlagTeam, AController* ByPlayer);
/** The holder scores with the flag; it goes home. */
UNREALTOURNAMENT_API void CaptureFlag(UWorld* World, int32 FlagTeam);

UNREALTOURNAMENT_API void SetTeamScore(UWorld* World, int32 Team, int32 Score);
UNREALTOURNAMENT_API void SetMatchState(UWorld* World, FName NewState);
/** The match ends; WinnerTeam -1 for none. */
UNREALTOURNAMENT_API void EndMatch(UWorld* World, int32 WinnerTeam);

/**
 * The game mode a map plays: the alias named by GameOption ("?Game=CTF") in the engine configuration's
 * GameModeClassAliases, else the class of that path, else the mode of the map's prefix in GameModeMapPrefixes,
 * else the plain match.
 */
UNREALTOURNAMENT_API UClass* GameModeFor(const FString& MapName, const FString& GameOption);
/**
 * The engine's travel to the URL it read, as the game does it: a map that is not on disk fails; otherwise the
 * map is loaded with the URL (the current world's own URL is a restart, with the same game mode) and its players
 * and bots come along to the new world.
 */
UNREALTOURNAMENT_API bool Travel(UWorld* World, const FURL& URL);

/** A new match in a hub's lobby. */
UNREALTOURNAMENT_API AUTLobbyMatchInfo* AddHubMatch(UWorld* World);
UNREALTOURNAMENT_API void RemoveHubMatch(UWorld* World, AUTLobbyMatchInfo* Match);
}
