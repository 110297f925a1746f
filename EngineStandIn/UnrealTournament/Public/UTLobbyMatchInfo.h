// AUTLobbyMatchInfo: one match of a hub, with what its instance last reported.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Info.h"
#include "UTATypes.h"
#include "UTPlayerState.h"
#include "Misc/Guid.h"

class AUTReplicatedGameRuleset;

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
	/** The game mode's text of a dedicated instance, which has no ruleset. */
	FString DedicatedServerGameMode;
	FMatchUpdate MatchUpdate;
	/** The lobby's real time (seconds) of the instance's last report; 0 before the first. */
	float LastInstanceCommunicationTime;
	TArray<FRemotePlayerInfo> PlayersInMatchInstance;
};
