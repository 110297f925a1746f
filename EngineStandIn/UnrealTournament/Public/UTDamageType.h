// UUTDamageType: the game's damage types, which name the weapon that dealt them.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif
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
