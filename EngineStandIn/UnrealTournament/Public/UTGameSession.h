// AUTGameSession: the game's session, with a ban list kept by online identity.
#pragma once

#include "UnrealTournament.h"
#include "GameFramework/GameSession.h"

class UNREALTOURNAMENT_API AUTGameSession : public AGameSession
{
	DECLARE_STANDIN_CLASS(AUTGameSession, AGameSession)

public:
	explicit AUTGameSession(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Bans the player's identity and kicks the player. */
	virtual bool BanPlayer(APlayerController* BannedPlayer, const FText& BanReason) override;
	bool IsBanned(const FString& UniqueId) const;
	void Unban(const FString& UniqueId);

	/** Identities (or addresses, for players without one) that may not join. */
	TArray<FString> BannedIds;
};
