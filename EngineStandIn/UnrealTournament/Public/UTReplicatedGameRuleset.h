// AUTReplicatedGameRuleset: a ruleset a hub match is played under.
#pragma once

#include "UnrealTournament.h"
#include "GameFramework/Info.h"

class UNREALTOURNAMENT_API AUTReplicatedGameRuleset : public AInfo
{
	DECLARE_STANDIN_CLASS(AUTReplicatedGameRuleset, AInfo)

public:
	explicit AUTReplicatedGameRuleset(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	FString Title;
};
