// AUTGameSession: the game's session. It keeps no ban list; the non-ranked session does.
#pragma once

#ifndef UT_STANDIN_GAME_MODULE_INCLUDED
#error "include UnrealTournament.h before any other game header"
#endif

#include "GameFramework/GameSession.h"
#include "GameFramework/OnlineReplStructs.h"

class UNREALTOURNAMENT_API AUTGameSession : public AGameSession
{
	DECLARE_STANDIN_CLASS(AUTGameSession, AGameSession)

public:
	explicit AUTGameSession(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** Sets ErrorMessage when the player may not join; this session lets everybody in. */
	virtual void ValidatePlayer(
		const FString& Address, const FUniqueNetIdRepl& UniqueId, FString& ErrorMessage, bool bValidateAsSpectator);

	/** Does nothing here: this session keeps no ban list. */
	virtual void UnbanPlayer(const FString& /*UIDStr*/) {}
};
