// APlayerState: what everybody knows about a player.
#pragma once

#include "GameFramework/Info.h"
#include "GameFramework/OnlineReplStructs.h"

class ENGINE_API APlayerState : public AInfo
{
	DECLARE_STANDIN_CLASS(APlayerState, AInfo)

public:
	explicit APlayerState(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	FString PlayerName;
	/** The player only spectates. */
	bool bOnlySpectator;
	bool bIsSpectator;
	bool bIsABot;
	FUniqueNetIdRepl UniqueId;
};
