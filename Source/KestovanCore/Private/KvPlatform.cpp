#include "KvPlatform.h"

#include "HAL/PlatformTime.h"
#include "KvModeration.h"

TArray<FString> FKvSettings::EffectiveDisabledCommands() const
{
	return FKvModeration::NormalizeDisabled(bAllowRemoteControl, DisabledRemoteCommands);
}

double FKvSystemClock::Now() const
{
	return FPlatformTime::Seconds();
}
