// Names the game uses for states and chat destinations.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "GameFramework/GameMode.h"

/** States of a carried object (a flag). */
namespace CarriedObjectState
{
extern UNREALTOURNAMENT_API const FName Home;
extern UNREALTOURNAMENT_API const FName Held;
extern UNREALTOURNAMENT_API const FName Dropped;
extern UNREALTOURNAMENT_API const FName Delivered;
}

/** Where a chat line is shown. */
namespace ChatDestinations
{
extern UNREALTOURNAMENT_API const FName Local;
extern UNREALTOURNAMENT_API const FName Team;
extern UNREALTOURNAMENT_API const FName Spectator;
extern UNREALTOURNAMENT_API const FName System;
}

/** The game's match states beyond the engine's. */
namespace MatchState
{
extern UNREALTOURNAMENT_API const FName CountdownToBegin;
extern UNREALTOURNAMENT_API const FName MatchEnteringOvertime;
extern UNREALTOURNAMENT_API const FName MatchIsInOvertime;
extern UNREALTOURNAMENT_API const FName MatchIntermission;
extern UNREALTOURNAMENT_API const FName MapVoteHappening;
}

/** States of a match in a hub's lobby. */
namespace ELobbyMatchState
{
extern UNREALTOURNAMENT_API const FName Setup;
extern UNREALTOURNAMENT_API const FName Launching;
extern UNREALTOURNAMENT_API const FName InProgress;
extern UNREALTOURNAMENT_API const FName Completed;
}

/** What an instance last reported about its match to its hub. */
struct FMatchUpdate
{
	float TimeLimit = 0.0f;
	/** With a time limit, the time that remains; without, the time played. */
	float GameTime = 0.0f;
	TArray<int32> TeamScores;
	/** None until the instance reports one. */
	FName MatchState;
};

/** An entry of the non-ranked session's ban list. */
struct FBanInfo
{
	FString UserName;
	FString UniqueID;

	FBanInfo() {}
	FBanInfo(const FString& inUserName, const FString& inUniqueID)
		: UserName(inUserName)
		, UniqueID(inUniqueID)
	{
	}
};

/** A hub's ruleset: what a match of the hub is played under. */
struct UNREALTOURNAMENT_API FUTGameRuleset
{
	FString Title;
};
