// UPlayer: who drives a player controller: a local player or a network connection.
#pragma once

#include "EngineMinimal.h"
#include "Misc/Exec.h"

class APlayerController;

class ENGINE_API UPlayer : public UObject, public FExec
{
	DECLARE_STANDIN_CLASS(UPlayer, UObject)

public:
	explicit UPlayer(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/**
	 * The console commands of this player's controller, its pawn, HUD, game mode and so on; none of those are
	 * stood in, so nothing is taken here.
	 */
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) override;
	/**
	 * Runs each command of Cmd (separated by '|') while the player has a controller, answering "Command not
	 * recognized: ..." for one nobody takes. The answers go to a console output device that copies every line to
	 * the log; they are returned only without bWriteToLog.
	 */
	FString ConsoleCommand(const FString& Cmd, bool bWriteToLog = true);

	APlayerController* PlayerController;
};
