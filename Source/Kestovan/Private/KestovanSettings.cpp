/*
 * Gives the settings their defaults before configured values are loaded; Token and
 * DisabledRemoteCommands start empty.
 */
#include "KestovanSettings.h"

UKestovanSettings::UKestovanSettings(const FObjectInitializer& ObjectInitializer)
	: Super(ObjectInitializer)
	, HostName(TEXT("relay.kestovan.net"))
	, Port(13000)
	, ReconnectInterval(5)
	, MaxFrameBytes(60000)
	, bDebug(false)
	, bAllowRemoteControl(true)
	, bRelayHubInstances(false)
{
}
