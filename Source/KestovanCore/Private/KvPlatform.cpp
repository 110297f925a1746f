/*
 * Fills log templates with outside text, reads the platform clock, and reduces the
 * disabled-command settings to one clean list.
 */
#include "KvPlatform.h"

#include "HAL/PlatformTime.h"
#include "KvLogSink.h"
#include "KvText.h"

void IKvLog::InfoWith(const TCHAR* Template, const FString& Outside)
{
	Info(KvLogText::Fill(Template, Outside));
}

void IKvLog::ErrorWith(const TCHAR* Template, const FString& Outside)
{
	Error(KvLogText::Fill(Template, Outside));
}

// Entries are trimmed and case-folded before AddUnique, so " Kick" and "kick" give one entry. A
// "*" entry, or remote control being off, replaces the list.
TArray<FString> FKvSettings::EffectiveDisabledCommands() const
{
	bool bAllDisabled = !bAllowRemoteControl;
	TArray<FString> Result;
	for (const FString& Entry : DisabledRemoteCommands)
	{
		const FString Name = KvText::FoldCase(KvText::Trim(Entry));
		if (Name.IsEmpty() || Name.Contains(TEXT("\"")) || Name.Contains(TEXT("\\")))
		{
			continue;
		}
		if (Name == TEXT("*"))
		{
			bAllDisabled = true;
		}
		else
		{
			Result.AddUnique(Name);
		}
	}
	if (bAllDisabled)
	{
		return {TEXT("*")};
	}
	return Result;
}

double FKvSystemClock::Now() const
{
	return FPlatformTime::Seconds();
}
