// AUTCTFFlag: a capture-the-flag flag.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTCarriedObject.h"

// Adds only a constructor to AUTCarriedObject; a flag's state, holder and team are the fields it
// inherits from there.
class UNREALTOURNAMENT_API AUTCTFFlag : public AUTCarriedObject
{
	DECLARE_STANDIN_CLASS(AUTCTFFlag, AUTCarriedObject)

public:
	explicit AUTCTFFlag(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
