#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "KestovanSettings.generated.h"

/**
 * What the operator configures, in the section "/Script/Kestovan.KestovanSettings" of the server's own
 * configuration file "Kestovan". The engine loads the section into the class default object when the class is
 * first used; the runtime writes the whole section with its defaults when a fresh server has none yet. The
 * effective settings, command-line overrides included, come from FKestovanHost::Read.
 */
UCLASS(config = Kestovan)
class KESTOVAN_API UKestovanSettings : public UObject
{
	GENERATED_BODY()

public:
	UKestovanSettings(const FObjectInitializer& ObjectInitializer);

	/** The relay's host name or IPv4 address literal. */
	UPROPERTY(Config)
	FString HostName;

	/** The relay's TCP port. */
	UPROPERTY(Config)
	int32 Port;

	/** The server's relay token: a secret chosen by the operator, never logged. */
	UPROPERTY(Config)
	FString Token;

	/** Base delay in seconds before a redial. */
	UPROPERTY(Config)
	int32 ReconnectInterval;

	/**
	 * The longest frame sent to the relay, in bytes of JSON (4096 to 60000); lists are cut to fit. At most 32767
	 * for a relay hub left at its default receive limit.
	 */
	UPROPERTY(Config)
	int32 MaxFrameBytes;

	/** Write debug lines to the log. */
	UPROPERTY(Config)
	bool bDebug;

	/** Accept remote administration and chat commands at all. */
	UPROPERTY(Config)
	bool bAllowRemoteControl;

	/** Remote commands refused by name. */
	UPROPERTY(Config)
	TArray<FString> DisabledRemoteCommands;

	/** Connect to the relay also when this process is a hub match instance. */
	UPROPERTY(Config)
	bool bRelayHubInstances;
};
