// AUTCarriedObject: an object players carry, such as a flag.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
#include "GameFramework/Actor.h"

class AUTPlayerState;
class AUTTeamInfo;

class UNREALTOURNAMENT_API AUTCarriedObject : public AActor
{
	DECLARE_STANDIN_CLASS(AUTCarriedObject, AActor)

public:
	explicit AUTCarriedObject(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** The owning team's number, 255 when none. */
	uint8 GetTeamNum() const;

	/** One of CarriedObjectState. */
	FName ObjectState;
	/** Who carries it; null when nobody does. */
	AUTPlayerState* Holder;
	AUTTeamInfo* Team;
};
