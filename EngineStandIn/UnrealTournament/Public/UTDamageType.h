// UUTDamageType: the game's damage types, which name the weapon that dealt them.
#pragma once

#include "UnrealTournament.h"
#include "GameFramework/DamageType.h"
#include "Internationalization/Text.h"

class UNREALTOURNAMENT_API UUTDamageType : public UDamageType
{
	DECLARE_STANDIN_CLASS(UUTDamageType, UDamageType)

public:
	explicit UUTDamageType(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** The weapon's display name. */
	FText AssociatedWeaponName;
};
