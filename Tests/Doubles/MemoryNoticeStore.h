/*
 * Hands back from Load what Save was last given, and counts both calls.
 */
#pragma once

#include "KvGameHost.h"

/** Relay-notice state kept in memory. */
class FMemoryNoticeStore : public IKvNoticeStore
{
public:
	bool bHasState = false;
	int32 RepeatMinutes = 1440;
	TArray<FKvSeenPlayer> Seen;
	int32 LoadCount = 0;
	int32 SaveCount = 0;

	virtual void Load(int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen) override
	{
		++LoadCount;
		OutRepeatMinutes = 1440;
		OutSeen.Empty();
		/* A test that fills in RepeatMinutes or Seen itself must also set bHasState, or Load still
		   reports 1440 and nobody. */
		if (bHasState)
		{
			OutRepeatMinutes = RepeatMinutes;
			OutSeen = Seen;
		}
	}

	virtual void Save(int32 InRepeatMinutes, const TArray<FKvSeenPlayer>& InSeen) override
	{
		++SaveCount;
		bHasState = true;
		RepeatMinutes = InRepeatMinutes;
		Seen = InSeen;
	}
};
