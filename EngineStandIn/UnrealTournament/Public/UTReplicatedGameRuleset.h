// AUTReplicatedGameRuleset: a ruleset a hub match is played under.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Info.h"
#include "UTATypes.h"

// Carries one FUTGameRuleset by value inside an Info actor, so code that holds the actor reads and
// changes the ruleset directly through Data.
class UNREALTOURNAMENT_API AUTReplicatedGameRuleset : public AInfo
{
	DECLARE_STANDIN_CLASS(AUTReplicatedGameRuleset, AInfo)

public:
	explicit AUTReplicatedGameRuleset(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	FUTGameRuleset Data;
};
