// AUTCTFFlag: a capture-the-flag flag.
#pragma once

#include "UTCarriedObject.h"

class UNREALTOURNAMENT_API AUTCTFFlag : public AUTCarriedObject
{
	DECLARE_STANDIN_CLASS(AUTCTFFlag, AUTCarriedObject)

public:
	explicit AUTCTFFlag(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
