// UNetConnection: a player's connection to the server.
#pragma once

#include "Engine/Player.h"

class ENGINE_API UNetConnection : public UPlayer
{
	DECLARE_STANDIN_CLASS(UNetConnection, UPlayer)

public:
	explicit UNetConnection(const FObjectInitializer& ObjectInitializer = FObjectInitializer::Get());

	/** The remote end's address ("10.0.0.5"), with ":port" appended when asked. */
	virtual FString LowLevelGetRemoteAddress(bool bAppendPort = false);
	/** The player's own commands first, then the engine's. */
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar = *GLog) override;

	/** The stand-in's remote end (the engine keeps a socket address). */
	FString RemoteIp;
	int32 RemotePort;
};
