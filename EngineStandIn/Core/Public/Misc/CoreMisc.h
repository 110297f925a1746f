// Console command handlers that register themselves, and what kind of process this is.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/Exec.h"

/**
 * A console command handler that is registered for as long as it exists. The engine routes every console command
 * it does not know itself (the server console's, and a remote administrator's through the player's connection) to
 * StaticExec, which asks each registered handler in registration order until one takes the command.
 */
class CORE_API FSelfRegisteringExec : public FExec
{
public:
	FSelfRegisteringExec();
	/** Unregisters; it must be registered exactly once (checked). */
	virtual ~FSelfRegisteringExec();

	/** Routes a command to the registered handlers: true when one of them took it. */
	static bool StaticExec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar);

private:
	static TArray<FSelfRegisteringExec*>& GetRegisteredExecs();
};

/**
 * Whether this process runs as a dedicated server. In the engine a server-only build answers true and a game or
 * client build false; the stand-in plays a dedicated server unless CoreStandIn::SetDedicatedServer says otherwise.
 */
CORE_API bool IsRunningDedicatedServer();
