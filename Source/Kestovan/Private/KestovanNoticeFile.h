#pragma once

#include "CoreMinimal.h"
#include "KvGameHost.h"

/**
 * The relay-notice state file: the repeat period on the first line, then one seen player per line. Written so
 * that a save dying at any step leaves the previous state or the new one, never a damaged one. Needs only the
 * engine's core (its file manager and file helpers).
 */
namespace KestovanNoticeFile
{
/** Reads the state kept at Path; a missing or unreadable file gives a period of 1440 minutes and no one seen. */
void Load(const FString& Path, int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen);

/** Replaces the state kept at Path. */
void Save(const FString& Path, int32 RepeatMinutes, const TArray<FKvSeenPlayer>& Seen);
}
