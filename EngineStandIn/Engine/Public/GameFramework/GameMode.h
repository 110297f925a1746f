// AGameMode: a game mode with match states.
#pragma once

#include "GameFramework/GameModeBase.h"

namespace MatchState
{
// Declared only: each name needs one definition in a source file, and static initialisers
// elsewhere can't count on it being constructed.
extern ENGINE_API const FName EnteringMap;
extern ENGINE_API const FName WaitingToStart;
extern ENGINE_API const FName InProgress;
extern ENGINE_API const FName WaitingPostMatch;
extern ENGINE_API const FName LeavingMap;
extern ENGINE_API const FName Aborted;
}

class ENGINE_API AGameMode : public AGameModeBase
{
	DECLARE_STANDIN_CLASS(AGameMode, AGameModeBase)

public:
	explicit AGameMode(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	FName GetMatchState() const { return MatchState; }
	virtual void SetMatchState(FName NewState);

protected:
	// Hides the MatchState namespace inside the class, except before "::", where lookup ignores
	// data members.
	FName MatchState;
};
