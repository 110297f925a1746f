// AGameSession: the server's session: its player limit, kicks and bans.
#pragma once

#include "GameFramework/Info.h"
#include "Internationalization/Text.h"

class APlayerController;

class ENGINE_API AGameSession : public AInfo
{
	DECLARE_STANDIN_CLASS(AGameSession, AInfo)

public:
	explicit AGameSession(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Removes a remote player; false for a local player or none. */
	virtual bool KickPlayer(APlayerController* KickedPlayer, const FText& KickReason);
	/** The engine's session keeps no ban list: kicks the player. */
	virtual bool BanPlayer(APlayerController* BannedPlayer, const FText& BanReason);

	int32 MaxPlayers;
};
