// AUTTeamInfo: one team of a match.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Info.h"

// Keeps a team's index and score in an Info actor; both are public, and GetTeamNum hands back the
// index as it stands.
class UNREALTOURNAMENT_API AUTTeamInfo : public AInfo
{
	DECLARE_STANDIN_CLASS(AUTTeamInfo, AInfo)

public:
	explicit AUTTeamInfo(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	uint8 GetTeamNum() const { return TeamIndex; }

	uint8 TeamIndex;
	int32 Score;
};
