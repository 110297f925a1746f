// AUTLobbyMatchInfo: one match of a hub, with what its instance last reported.
#pragma once

#include "UnrealTournament.h"
#include "GameFramework/Info.h"
#include "GameFramework/OnlineReplStructs.h"
#include "Misc/Guid.h"

class AUTReplicatedGameRuleset;

/** A player in a hub match's instance. */
struct UNREALTOURNAMENT_API FRemotePlayerInfo
{
	FString PlayerName;
	FUniqueNetIdRepl PlayerID;
	/** 255 when on no team. */
	uint8 TeamNum = 255;
	int32 PlayerScore = 0;
	bool bIsSpectator = false;
};

/** What an instance last reported about its match. */
struct UNREALTOURNAMENT_API FMatchUpdate
{
	/** None until the instance reports one. */
	FName MatchState;
	float TimeLimit = 0.0f;
	/** With a time limit, the time that remains; without, the time played. */
	float GameTime = 0.0f;
	TArray<int32> TeamScores;
};

class UNREALTOURNAMENT_API AUTLobbyMatchInfo : public AInfo
{
	DECLARE_STANDIN_CLASS(AUTLobbyMatchInfo, AInfo)

public:
	explicit AUTLobbyMatchInfo(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** One of ELobbyMatchState. */
	FName CurrentState;
	/** The match runs on a dedicated instance, named DedicatedServerName. */
	bool bDedicatedMatch;
	FString DedicatedServerName;
	FGuid UniqueMatchID;
	/** The map, as a map name or package path. */
	FString InitialMap;
	TWeakObjectPtr<AUTReplicatedGameRuleset> CurrentRuleset;
	/** The game mode's display text, when there is no ruleset. */
	FString GameModeName;
	FMatchUpdate MatchUpdate;
	/** The lobby's real time of the instance's last report; 0 before the first. */
	float InstanceLastUpdateTime;
	TArray<FRemotePlayerInfo> PlayersInMatchInstance;
};
