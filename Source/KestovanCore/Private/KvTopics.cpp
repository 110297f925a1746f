/*
 * Lists the topics and prefixes used for outgoing events and decides which topic names may be used
 * in each direction. The prefix list drives both direction checks, so a prefix added there is also
 * reserved against inbound use. The lists are filled on first use and then returned by reference.
 */
#include "KvTopics.h"

namespace KvTopics
{
const TArray<FString>& Outbound()
{
	static TArray<FString> List;
	if (List.Num() == 0)
	{
		List = {PlayerConnecting, PlayerConnected, PlayerDisconnected, PlayerChat, PlayerDied, PlayerSuicided,
			PlayerEliminated, PlayerNameChanged, PlayerTeamChanged, PlayerSpectatorChanged, PlayerAdminLogin,
			PlayerAdminLogout, MatchStateDelta, MatchTeamScore, MatchFlagEvent, MatchFirstBlood, ServerPlayersSync,
			ServerCatalogSync, ServerHubMatchesSync, RelayEmbed, AuthRequest, Reestablished};
	}
	return List;
}

const TArray<FString>& EgressPrefixes()
{
	static TArray<FString> List;
	if (List.Num() == 0)
	{
		List = {PrefixPlayer, PrefixMatch, PrefixServer, PrefixGame, PrefixRelay};
	}
	return List;
}

// Matches case exactly, unlike IsReservedInbound: a prefix in different case does not count as
// egress here, yet is still refused inbound.
bool HasEgressPrefix(const FString& Topic)
{
	for (const FString& Prefix : EgressPrefixes())
	{
		if (Topic.StartsWith(Prefix, ESearchCase::CaseSensitive))
		{
			return true;
		}
	}
	return false;
}

bool IsReservedInbound(const FString& Topic)
{
	if (Topic.IsEmpty())
	{
		// Empty is not reserved, but IsWellFormed rejects it.
		return false;
	}
	// Egress names would echo back to the relay and could impersonate server events.
	for (const FString& Prefix : EgressPrefixes())
	{
		if (Topic.StartsWith(Prefix, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	// These prefixes are reserved inbound without being added to the egress list.
	static const TCHAR* const LinkPrefixes[] = {PrefixInternal, PrefixConnection, PrefixDebug, PrefixAuthentication};
	for (const TCHAR* Prefix : LinkPrefixes)
	{
		if (Topic.StartsWith(Prefix, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

bool IsWellFormed(const FString& Topic)
{
	if (Topic.IsEmpty())
	{
		return false;
	}
	for (int32 Index = 0; Index < Topic.Len(); ++Index)
	{
		const TCHAR C = Topic[Index];
		// Only these ASCII characters pass, so spaces, control characters and accented letters are
		// refused.
		const bool bAllowed = (C >= TEXT('0') && C <= TEXT('9')) || (C >= TEXT('A') && C <= TEXT('Z')) ||
			(C >= TEXT('a') && C <= TEXT('z')) || C == TEXT('-') || C == TEXT('.') || C == TEXT('/') || C == TEXT('_');
		if (!bAllowed)
		{
			return false;
		}
	}
	return true;
}
}
