#include "KvRoster.h"

#include "KvCaselessKeys.h"
#include "KvEventBus.h"
#include "KvJson.h"
#include "KvPlatform.h"
#include "KvRules.h"
#include "KvTopics.h"
#include "KvValue.h"

namespace
{
const TCHAR* AddressPrefix = TEXT("addr-");

bool SameGuid(const FString& A, const FString& B)
{
	return A.Equals(B, ESearchCase::IgnoreCase);
}

bool IsAddressDerived(const FString& Guid)
{
	return Guid.StartsWith(AddressPrefix, ESearchCase::CaseSensitive);
}

/** Whether the host lists exactly the tracked players, in the order they are tracked: the usual tick. */
bool ListsExactly(const TArray<FKvPlayer>& HostPlayers, const TArray<FKvPlayer>& Tracked)
{
	if (HostPlayers.Num() != Tracked.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < Tracked.Num(); ++Index)
	{
		if (!SameGuid(HostPlayers[Index].Guid, Tracked[Index].Guid))
		{
			return false;
		}
	}
	return true;
}

bool IsReported(const FString& Guid, const TArray<FKvPlayer>& HostPlayers)
{
	return HostPlayers.ContainsByPredicate([&Guid](const FKvPlayer& P) { return SameGuid(P.Guid, Guid); });
}

/** Team is only meaningful in a team game, for a player on a team who is not watching. */
bool ShowsTeam(const FKvPlayer& P, bool bTeamGame)
{
	return bTeamGame && !P.bSpectator && P.Team >= 0;
}
}

FKvRoster::FKvRoster(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog)
	: Host(InHost)
	, Bus(InBus)
	, Log(InLog)
{
}

void FKvRoster::Sync(double Now)
{
	TArray<FKvPlayer> HostPlayers;
	Host.GetPlayers(HostPlayers);

	// In the usual tick nobody has come or gone: then nobody departs and no GUID repeats (tracked GUIDs are unique),
	// and the sets of GUIDs that find those out are not built.
	const bool bUnchanged = ListsExactly(HostPlayers, Tracked);
	if (!bUnchanged && Now >= DeparturesHeldUntil)
	{
		Depart(HostPlayers);
	}

	const bool bTeamGame = Host.GetMatchInfo().bTeamGame;
	// GUIDs are text keys that compare ignoring case, as the set's do; the set keeps a full server linear.
	FKvCaselessSet Handled;
	if (!bUnchanged)
	{
		Handled.Reserve(HostPlayers.Num());
	}
	// Tracked GUIDs are unique, and the host mostly lists players in the order they are tracked: the entry after
	// the last one found is looked at first.
	int32 Hint = 0;
	for (const FKvPlayer& C : HostPlayers)
	{
		if (C.Guid.IsEmpty() || C.Name.IsEmpty())
		{
			continue;
		}
		// The first of several host entries with one GUID wins, also for changes.
		bool bAlreadyHandled = false;
		if (!bUnchanged)
		{
			Handled.Add(C.Guid, &bAlreadyHandled);
		}
		if (bAlreadyHandled)
		{
			continue;
		}

		int32 Index = Tracked.IsValidIndex(Hint) && SameGuid(Tracked[Hint].Guid, C.Guid)
			? Hint
			: Tracked.IndexOfByPredicate([&C](const FKvPlayer& T) { return SameGuid(T.Guid, C.Guid); });
		Hint = Index + 1;
		if (Index == INDEX_NONE)
		{
			Index = FindRekeyCandidate(C, HostPlayers);
			if (Index != INDEX_NONE)
			{
				const FString OldGuid = Tracked[Index].Guid;
				Tracked[Index].Guid = C.Guid;
				if (OnRekeyed)
				{
					OnRekeyed(OldGuid, C.Guid);
				}
			}
		}
		if (Index == INDEX_NONE)
		{
			Tracked.Add(C);
			Bus.Publish(KvTopics::PlayerConnected, Identity(C));
			if (OnConnected)
			{
				OnConnected(C);
			}
			continue;
		}
		Update(Tracked[Index], C, bTeamGame);
	}
}

void FKvRoster::Depart(const TArray<FKvPlayer>& HostPlayers)
{
	FKvCaselessSet Reported;
	Reported.Reserve(HostPlayers.Num());
	for (const FKvPlayer& P : HostPlayers)
	{
		Reported.Add(P.Guid);
	}
	// Newest-tracked first, so several departures come out in reverse order of arrival.
	for (int32 Index = Tracked.Num() - 1; Index >= 0; --Index)
	{
		if (Reported.Contains(Tracked[Index].Guid))
		{
			continue;
		}
		const FKvPlayer Gone = Tracked[Index];
		Tracked.RemoveAt(Index);
		Bus.Publish(KvTopics::PlayerDisconnected, Identity(Gone));
		if (OnDisconnected)
		{
			OnDisconnected(Gone);
		}
	}
}

int32 FKvRoster::FindRekeyCandidate(const FKvPlayer& C, const TArray<FKvPlayer>& HostPlayers) const
{
	// A reconnect from another port changes an address-derived GUID; an account GUID is never rekeyed.
	if (!IsAddressDerived(C.Guid) || C.Ip.IsEmpty() || Tracked.Num() == 0)
	{
		return INDEX_NONE;
	}
	return Tracked.IndexOfByPredicate(
		[&C, &HostPlayers](const FKvPlayer& T)
		{
		return IsAddressDerived(T.Guid) && T.Ip.Equals(C.Ip, ESearchCase::IgnoreCase) &&
			T.Name.Equals(C.Name, ESearchCase::CaseSensitive) && !IsReported(T.Guid, HostPlayers);
	});
}

void FKvRoster::Update(FKvPlayer& T, const FKvPlayer& C, bool bTeamGame)
{
	// An address once known is kept, so events stay attributable to the first one.
	if (T.Ip.IsEmpty() && !C.Ip.IsEmpty())
	{
		T.Ip = C.Ip;
	}

	if (!T.Name.Equals(C.Name, ESearchCase::CaseSensitive))
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Text(TEXT("LastName"), T.Name)
			.Text(TEXT("NewName"), C.Name)
			.Text(TEXT("PlayerIp"), T.Ip)
			.Text(TEXT("PlayerGuid"), T.Guid);
		T.Name = C.Name;
		Bus.Publish(KvTopics::PlayerNameChanged, Data);
	}

	// A change made while its event is gated off is still stored, so it is never replayed later.
	if (C.bAdmin != T.bAdmin)
	{
		T.bAdmin = C.bAdmin;
		if (HasRequiredIdentity(T))
		{
			Bus.Publish(T.bAdmin ? KvTopics::PlayerAdminLogin : KvTopics::PlayerAdminLogout, Identity(T));
		}
	}

	if (C.bSpectator != T.bSpectator)
	{
		T.bSpectator = C.bSpectator;
		if (HasRequiredIdentity(T))
		{
			const TSharedRef<FKvObject> Data = Identity(T);
			Data->Flag(TEXT("IsSpectator"), T.bSpectator);
			Bus.Publish(KvTopics::PlayerSpectatorChanged, Data);
		}
	}

	if (C.Team != T.Team)
	{
		T.Team = C.Team;
		if (ShowsTeam(T, bTeamGame) && HasRequiredIdentity(T))
		{
			const TSharedRef<FKvObject> Data = Identity(T);
			Data->Number(TEXT("Team"), T.Team);
			Bus.Publish(KvTopics::PlayerTeamChanged, Data);
		}
	}
}

void FKvRoster::HoldDepartures(double Until)
{
	DeparturesHeldUntil = FMath::Max(DeparturesHeldUntil, Until);
}

void FKvRoster::PublishSync(int32 MaxBytes)
{
	const bool bTeamGame = Host.GetMatchInfo().bTeamGame;
	TArray<TSharedRef<FKvObject>> Players;
	TArray<int32> Sizes;
	for (const FKvPlayer& P : Tracked)
	{
		const TSharedRef<FKvObject> Entry = Identity(P);
		if (ShowsTeam(P, bTeamGame))
		{
			Entry->Number(TEXT("Team"), P.Team);
		}
		Entry->Flag(TEXT("IsSpectator"), P.bSpectator);
		Players.Add(Entry);
		Sizes.Add(KvJson::Utf8Length(KvJson::Encode(*Entry)));
	}
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Objects(TEXT("Players"), TArray<TSharedRef<FKvObject>>());
	const int32 Kept = KvRules::LeadingThatFit(Sizes, KvJson::Utf8Length(KvJson::Encode(*Data)), MaxBytes);
	if (Kept < Players.Num())
	{
		Players.RemoveAt(Kept, Players.Num() - Kept);
		if (!bWarnedCut)
		{
			bWarnedCut = true;
			Log.Info(TEXT("The player list is longer than can be sent; it was cut."));
		}
	}
	Data->Objects(TEXT("Players"), Players);
	Bus.Publish(KvTopics::ServerPlayersSync, Data);
}

bool FKvRoster::Find(const FString& Guid, FKvPlayer& Out) const
{
	const FKvPlayer* Found = Tracked.FindByPredicate([&Guid](const FKvPlayer& T) { return SameGuid(T.Guid, Guid); });
	if (Found == nullptr)
	{
		return false;
	}
	Out = *Found;
	return true;
}

TSharedRef<FKvObject> FKvRoster::Identity(const FKvPlayer& P) const
{
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("PlayerName"), P.Name).Text(TEXT("PlayerIp"), P.Ip).Text(TEXT("PlayerGuid"), P.Guid);
	return Data;
}

bool FKvRoster::HasRequiredIdentity(const FKvPlayer& P) const
{
	return !P.Ip.IsEmpty();
}
