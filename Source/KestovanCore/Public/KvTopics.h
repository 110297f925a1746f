#pragma once

#include "CoreMinimal.h"

/** Every topic name of the system, and the rules over topics. */
namespace KvTopics
{
// Outbound events.
constexpr const TCHAR* PlayerConnecting = TEXT("v1/player/connecting");
constexpr const TCHAR* PlayerConnected = TEXT("v1/player/connected");
constexpr const TCHAR* PlayerDisconnected = TEXT("v1/player/disconnected");
constexpr const TCHAR* PlayerChat = TEXT("v1/player/chat");
constexpr const TCHAR* PlayerDied = TEXT("v1/player/died");
constexpr const TCHAR* PlayerSuicided = TEXT("v1/player/suicided");
constexpr const TCHAR* PlayerEliminated = TEXT("v1/player/eliminated");
constexpr const TCHAR* PlayerNameChanged = TEXT("v1/player/name/changed");
constexpr const TCHAR* PlayerTeamChanged = TEXT("v1/player/team/changed");
constexpr const TCHAR* PlayerSpectatorChanged = TEXT("v1/player/spectator/changed");
constexpr const TCHAR* PlayerAdminLogin = TEXT("v1/player/admin/login");
constexpr const TCHAR* PlayerAdminLogout = TEXT("v1/player/admin/logout");
constexpr const TCHAR* MatchStateDelta = TEXT("v1/match/state/delta");
constexpr const TCHAR* MatchTeamScore = TEXT("v1/match/team/score");
constexpr const TCHAR* MatchFlagEvent = TEXT("v1/match/flag/event");
constexpr const TCHAR* MatchFirstBlood = TEXT("v1/match/firstblood");
constexpr const TCHAR* ServerPlayersSync = TEXT("v1/server/players/sync");
constexpr const TCHAR* ServerCatalogSync = TEXT("v1/server/catalog/sync");
constexpr const TCHAR* ServerHubMatchesSync = TEXT("v1/server/hub/matches/sync");
constexpr const TCHAR* RelayEmbed = TEXT("v1/kestovan/relay/embed");
constexpr const TCHAR* AuthRequest = TEXT("v1/kestovan/authentication/request");
constexpr const TCHAR* Reestablished = TEXT("v1/kestovan/connection/reestablished");

// Inbound from the relay.
constexpr const TCHAR* AuthResponse = TEXT("v1/kestovan/authentication/response");
constexpr const TCHAR* GatewayShutdown = TEXT("v1/kestovan/gateway/shutdown");
constexpr const TCHAR* DiscordChatMessage = TEXT("v1/discord/chatmessage");
constexpr const TCHAR* DiscordChat = TEXT("v1/kestovan/discord/chat");
constexpr const TCHAR* WebChat = TEXT("v1/kestovan/web/chat");
constexpr const TCHAR* NetworkChat = TEXT("v1/kestovan/network/chat");
constexpr const TCHAR* SettingsRelayNotice = TEXT("v1/kestovan/settings/relay-notice");

// Internal: the link's state, on the bus only.
constexpr const TCHAR* InternalAuthenticated = TEXT("v1/kestovan/internal/authenticated");
constexpr const TCHAR* InternalLost = TEXT("v1/kestovan/internal/lost");

// Prefixes.
constexpr const TCHAR* PrefixPlayer = TEXT("v1/player/");
constexpr const TCHAR* PrefixMatch = TEXT("v1/match/");
constexpr const TCHAR* PrefixServer = TEXT("v1/server/");
constexpr const TCHAR* PrefixGame = TEXT("v1/ut4/");
constexpr const TCHAR* PrefixRelay = TEXT("v1/kestovan/relay/");
constexpr const TCHAR* PrefixAdmin = TEXT("v1/kestovan/admin/");
constexpr const TCHAR* PrefixCommand = TEXT("v1/kestovan/command/");
constexpr const TCHAR* PrefixInternal = TEXT("v1/kestovan/internal/");
constexpr const TCHAR* PrefixConnection = TEXT("v1/kestovan/connection/");
constexpr const TCHAR* PrefixDebug = TEXT("v1/kestovan/debug/");
constexpr const TCHAR* PrefixAuthentication = TEXT("v1/kestovan/authentication/");

/** The 22 topics the server may emit, as a published catalogue. */
KESTOVANCORE_API const TArray<FString>& Outbound();
/** The five prefixes whose events travel to the relay. */
KESTOVANCORE_API const TArray<FString>& EgressPrefixes();
/** Starts with an egress prefix, case-sensitive. */
KESTOVANCORE_API bool HasEgressPrefix(const FString& Topic);
/** A topic from the relay that must not enter the bus. */
KESTOVANCORE_API bool IsReservedInbound(const FString& Topic);
/** Only ASCII letters, digits and "-", ".", "/", "_"; not empty. */
KESTOVANCORE_API bool IsWellFormed(const FString& Topic);
}

/** Who this client is, sent in the authentication request. */
namespace KvClientInfo
{
constexpr const TCHAR* GameKey = TEXT("ut4");
constexpr const TCHAR* Version = TEXT("0.1.0");
}
