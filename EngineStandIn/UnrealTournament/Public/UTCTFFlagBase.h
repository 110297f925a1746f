// AUTCTFFlagBase: where a team's flag sits when home.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Actor.h"

// Pairs a team number with a flag actor, whose inherited ObjectState tells whether it is home.
class AUTCTFFlag;

class UNREALTOURNAMENT_API AUTCTFFlagBase : public AActor
{
	DECLARE_STANDIN_CLASS(AUTCTFFlagBase, AActor)

public:
	explicit AUTCTFFlagBase(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	// Include UTCTFFlag.h to use its members; the type is only forward-declared here.
	AUTCTFFlag* MyFlag;
	uint8 TeamNum;
};
