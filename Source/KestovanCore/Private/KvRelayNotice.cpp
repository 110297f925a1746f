/*
 * Tells joining players in chat that what they write is relayed, and remembers who was told so
 * that it is not repeated within the period. A join puts the player in Waiting, Tick sends what
 * has come due, and a delivered notice is recorded in Seen under a key made from the player. The
 * period is loaded from the store and then follows the relay's messages on the bus; changes to it
 * or to Seen are saved together, with a pause between saves.
 */
#include "KvRelayNotice.h"

#include "KvEventBus.h"
#include "KvPlatform.h"
#include "KvRules.h"
#include "KvText.h"
#include "KvTopics.h"
#include "KvValue.h"

const TCHAR* const FKvRelayNotice::Text =
	TEXT("[Kestovan] Chat here is relayed to Discord, networked servers, and the web portal. It is public.");
// The values are given in the class; before C++17 a constant used by reference also needs a
// definition like these.
constexpr int32 FKvRelayNotice::DefaultRepeatMinutes;
constexpr int32 FKvRelayNotice::MinRepeatMinutes;
constexpr int32 FKvRelayNotice::MaxRepeatMinutes;
constexpr int32 FKvRelayNotice::MaxSeen;
constexpr double FKvRelayNotice::DelaySeconds;
constexpr double FKvRelayNotice::RetrySeconds;
constexpr int32 FKvRelayNotice::MaxRetries;
constexpr double FKvRelayNotice::SaveIntervalSeconds;

FKvRelayNotice::FKvRelayNotice(IKvGameHost& InHost, FKvEventBus& InBus, IKvNoticeStore& InStore, IKvLog& InLog)
	: Host(InHost)
	, Bus(InBus)
	, Store(InStore)
	, Log(InLog)
{
	int32 Loaded = DefaultRepeatMinutes;
	Store.Load(Loaded, Seen);
	// A bad stored period is quietly replaced; the relay sends the real one at authentication anyway.
	RepeatMinutes = IsValidPeriod(Loaded) ? Loaded : DefaultRepeatMinutes;

	// Both handlers hold a bare this, so the object must live for as long as the bus can call
	// them.
	Bus.Subscribe(KvTopics::SettingsRelayNotice,
		[this](const FString& Topic, const TSharedPtr<FKvObject>& Data)
		{
		// The prefix match would also deliver longer topics; only this one carries the setting.
		if (Topic.Equals(KvTopics::SettingsRelayNotice, ESearchCase::IgnoreCase))
		{
			TakePeriodFrom(Data, TEXT("RepeatMinutes"));
		}
	});
	Bus.Subscribe(KvTopics::InternalAuthenticated,
		[this](const FString&, const TSharedPtr<FKvObject>& Data)
		{ TakePeriodFrom(Data, TEXT("RelayNoticeRepeatMinutes")); });
}

bool FKvRelayNotice::IsValidPeriod(int64 Minutes)
{
	// Zero is a period of its own: nobody is remembered and each join gets the notice.
	return Minutes == 0 || (Minutes >= MinRepeatMinutes && Minutes <= MaxRepeatMinutes);
}

void FKvRelayNotice::TakePeriodFrom(const TSharedPtr<FKvObject>& Data, const FString& Key)
{
	int64 Value = 0;
	if (!Data.IsValid() || !Data->TryGetInteger(Key, Value))
	{
		return;
	}
	// Clamped before the cast, which could otherwise turn a huge number into a valid one:
	// 4294967356 would wrap to 60.
	SetRepeatMinutes(static_cast<int32>(FMath::Clamp<int64>(Value, -1, MAX_int32)));
}

void FKvRelayNotice::SetRepeatMinutes(int32 Minutes)
{
	int32 Period = Minutes;
	if (!IsValidPeriod(Period))
	{
		Log.Info(FString::Printf(
			TEXT("The relay sent a relay notice interval of %d minutes, which is not valid, so it repeats every 24h."),
			Period));
		Period = DefaultRepeatMinutes;
	}
	// Compared after the default has stepped in, so a relay that repeats the same value, good or
	// bad, causes no further saves.
	if (Period == RepeatMinutes)
	{
		return;
	}
	RepeatMinutes = Period;
	RequestSave();
}

void FKvRelayNotice::RemoveWaiting(const FString& Guid)
{
	Waiting.RemoveAll([&Guid](const FDue& Due) { return Due.Player.Guid.Equals(Guid, ESearchCase::IgnoreCase); });
}

void FKvRelayNotice::OnPlayerConnected(const FKvPlayer& Player, double Now)
{
	// A reconnect restarts the delay rather than queueing a second notice.
	RemoveWaiting(Player.Guid);
	FDue Due;
	Due.Player = Player;
	Due.At = Now + DelaySeconds;
	Waiting.Add(Due);
}

void FKvRelayNotice::OnPlayerDisconnected(const FKvPlayer& Player)
{
	RemoveWaiting(Player.Guid);
}

void FKvRelayNotice::OnPlayerRekeyed(const FString& OldGuid, const FString& NewGuid)
{
	for (FDue& Due : Waiting)
	{
		if (Due.Player.Guid.Equals(OldGuid, ESearchCase::IgnoreCase))
		{
			// The entry keeps its due time. Under the old GUID the message would be misaddressed
			// and a disconnect would not find it.
			Due.Player.Guid = NewGuid;
		}
	}
}

void FKvRelayNotice::Tick(double Now)
{
	SendDue(Now);
	if (bSavePending && Now >= NextSaveAt)
	{
		// The first change after a quiet spell is saved on the next tick, and later ones wait out
		// the interval.
		NextSaveAt = Now + SaveIntervalSeconds;
		Flush();
	}
}

void FKvRelayNotice::Flush()
{
	if (!bSavePending)
	{
		return;
	}
	bSavePending = false;
	Store.Save(RepeatMinutes, Seen);
}

void FKvRelayNotice::SendDue(double Now)
{
	if (Waiting.Num() == 0)
	{
		return;
	}
	// Backwards, so removals do not disturb the walk and retries appended at the end wait for the next tick.
	for (int32 Index = Waiting.Num() - 1; Index >= 0; --Index)
	{
		if (Waiting[Index].At > Now)
		{
			continue;
		}
		FDue Due = Waiting[Index];
		Waiting.RemoveAt(Index);
		const int64 NowMinutes = Host.WallClockMinutes();
		// Asked when the notice is due and not at the join, so a period that arrived during the
		// delay already counts.
		if (!IsDue(Due.Player, NowMinutes))
		{
			continue;
		}
		if (Host.SendChatTo(Due.Player.Guid, Text))
		{
			MarkSeen(Due.Player, NowMinutes);
		}
		else if (Due.Retries < MaxRetries)
		{
			Due.At = Now + RetrySeconds;
			++Due.Retries;
			Waiting.Add(Due);
		}
	}
}

FString FKvRelayNotice::SeenKey(const FKvPlayer& Player)
{
	if (Player.Guid.IsEmpty())
	{
		return FString();
	}
	// The name is part of the key, so a known player under a new name is told again, while a
	// change of outer spaces or case makes no difference.
	return KvText::PseudonymousKey(
		KvRules::StableIdentity(Player.Guid, Player.Ip) + TEXT("\n") + KvText::FoldCase(KvText::Trim(Player.Name)));
}

bool FKvRelayNotice::IsDue(const FKvPlayer& Player, int64 NowMinutes)
{
	const FString Key = SeenKey(Player);
	// Without a clock, a period or a key nothing can be looked up, and the notice is sent. This
	// must come before Prune, which with a period of zero would expire the whole record.
	if (NowMinutes < 0 || RepeatMinutes <= 0 || Key.IsEmpty())
	{
		return true;
	}
	// Once expired entries are gone, merely being in Seen means the player was told within the
	// period.
	Prune(NowMinutes);
	return !Seen.ContainsByPredicate(
		[&Key](const FKvSeenPlayer& Entry) { return Entry.Id.Equals(Key, ESearchCase::IgnoreCase); });
}

void FKvRelayNotice::MarkSeen(const FKvPlayer& Player, int64 NowMinutes)
{
	const FString Key = SeenKey(Player);
	if (NowMinutes < 0 || RepeatMinutes <= 0 || Key.IsEmpty())
	{
		return;
	}
	// Removing and adding again moves the player to the end, so the cut below takes those told
	// longest ago.
	Seen.RemoveAll([&Key](const FKvSeenPlayer& Entry) { return Entry.Id.Equals(Key, ESearchCase::IgnoreCase); });
	FKvSeenPlayer Entry;
	Entry.Id = Key;
	Entry.SeenAt = NowMinutes;
	Seen.Add(Entry);
	if (Seen.Num() > MaxSeen)
	{
		Seen.RemoveAt(0, Seen.Num() - MaxSeen);
	}
	RequestSave();
}

void FKvRelayNotice::Prune(int64 NowMinutes)
{
	// "Now - SeenAt >= Period" written as "SeenAt <= Now - Period": stored minutes come from a file and may be
	// anything, and the subtraction must not overflow.
	const bool bCanExpire = NowMinutes >= MIN_int64 + RepeatMinutes;
	const int64 ExpiredUpTo = bCanExpire ? NowMinutes - RepeatMinutes : MIN_int64;
	// At minute 10000 with a period of 1440, an entry from 8560 goes and one from 8561 stays.
	// Entries later than now, as after a clock was set back, would hold the notice off too long
	// and go as well.
	const int32 Removed = Seen.RemoveAll([NowMinutes, bCanExpire, ExpiredUpTo](const FKvSeenPlayer& Entry)
		{ return Entry.Id.Len() != 16 || Entry.SeenAt > NowMinutes || (bCanExpire && Entry.SeenAt <= ExpiredUpTo); });
	if (Removed > 0)
	{
		RequestSave();
	}
}
