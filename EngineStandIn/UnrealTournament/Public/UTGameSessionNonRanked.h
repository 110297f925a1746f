// AUTGameSessionNonRanked: the session of an ordinary (non-ranked) match and of a hub, with its ban list.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "UTATypes.h"
#include "UTGameSession.h"

class UNREALTOURNAMENT_API AUTGameSessionNonRanked : public AUTGameSession
{
	DECLARE_STANDIN_CLASS(AUTGameSessionNonRanked, AUTGameSession)

public:
	explicit AUTGameSessionNonRanked(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Refuses an account identity on the ban list; a player without a valid identity is never refused. */
	virtual void ValidatePlayer(const FString& Address, const FUniqueNetIdRepl& UniqueId, FString& ErrorMessage,
		bool bValidateAsSpectator) override;
	/** Lists the player's identity text (valid or not) and kicks the player. */
	virtual bool BanPlayer(APlayerController* BannedPlayer, const FText& BanReason) override;
	/**
	 * The game's kick of a player on a network connection: sent back to its hub with the game's own text
	 * ("You were kicked by the host or admin."), never KickReason; removed a second later. False for anybody else.
	 */
	virtual bool KickPlayer(APlayerController* KickedPlayer, const FText& KickReason) override;
	/** Removes every entry whose identity equals UIDStr, ignoring case. */
	virtual void UnbanPlayer(const FString& UIDStr) override;

	TArray<FBanInfo> BannedUsers;
};
