// UDamageType: the kind of damage that killed; used as a class, through its default object.
#pragma once

#include "EngineMinimal.h"

class ENGINE_API UDamageType : public UObject
{
	DECLARE_STANDIN_CLASS(UDamageType, UObject)

public:
	explicit UDamageType(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());
};
