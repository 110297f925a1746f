// AInfo: an actor that only holds information.
#pragma once

#include "GameFramework/Actor.h"

class ENGINE_API AInfo : public AActor
{
	DECLARE_STANDIN_CLASS(AInfo, AActor)

public:
	explicit AInfo(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
