#pragma once

#include "CoreMinimal.h"
#include "KvCaselessKeys.h"
#include "KvGameHost.h"

class FKvObject;

/** Pure rules shared by the core and the game binding; one small function per rule. */
namespace KvRules
{
// --- Player identity

/** The account identity when there is one; else "addr-" and the endpoint with every ":" as "-"; else empty. */
KESTOVANCORE_API FString GuidFor(const FString& AccountId, const FString& AddressWithPort);
/** An address-derived GUID as "addr-" and the bare IP, so a reconnect from another port keeps it; others unchanged. */
KESTOVANCORE_API FString StableIdentity(const FString& Guid, const FString& Ip);

// --- Chat

/**
 * Whether the game's own chat flood protection will let a line through, predicted in the game's single
 * precision: the speaker's throttle time and overflow flag, the world's real time in seconds, and whether the
 * line repeats the speaker's previous one (ignoring case). Changes nothing.
 */
KESTOVANCORE_API bool ChatIsDelivered(float OverflowTime, float RealTime, bool bOverflowed, bool bRepeatsLastMessage);

// --- Match events

/** The phase of a match state name (ignoring case); false, Out untouched, for a state that moves no phase. */
KESTOVANCORE_API bool PhaseFor(const FString& MatchStateName, KvMatchPhase::Type& Out);
/** Whether a damage type name says "Headshot", ignoring case. */
KESTOVANCORE_API bool IsHeadshot(const FString& DamageTypeName);
/** "captured" or "returned" for the game's scoring reasons; empty for any other reason (no event). */
KESTOVANCORE_API FString FlagActionForScore(const FString& Reason);
/**
 * The flag action a change of flag state shows, or empty: "taken" when it became held, "returned" when a dropped
 * flag came home, unless its team scored at most two seconds ago (the score event already told). Seconds since
 * scored is -1 when the team never scored.
 */
KESTOVANCORE_API FString FlagActionForState(const FString& Previous, const FString& Now, double SecondsSinceScored);

// --- Remote administration

/** The short map name a travel URL leads to: /Game/Maps/Arena-1.Arena-1?Game=X gives Arena-1. */
KESTOVANCORE_API FString TravelMapName(const FString& Url);
/**
 * The key of a travel URL option ("Key" or "Key=Value") that only the server's operator may set, because the
 * game reads it as the server's identity or hub link, a port or listening socket, or a password (ServerName,
 * InstanceID, HubGUID, Hub, HubKey, HostPort, Listen, MatchmakingSession, ServerPassword, SpectatePassword,
 * RconPassword; any letter case, with or without the "-" that removes an option); empty for any other option.
 */
KESTOVANCORE_API FString OperatorTravelOptionKey(const FString& Option);
/**
 * The travel URL with the operator's options of the map the server is on carried over: each of CurrentOptions
 * (the current map URL's options, "Key" or "Key=Value") whose key OperatorTravelOptionKey names is appended, in
 * order, after the URL's own. The engine keeps none of the current options on an absolute travel, which would
 * otherwise open a passworded server to everyone.
 */
KESTOVANCORE_API FString WithOperatorTravelOptions(const FString& Url, const TArray<FString>& CurrentOptions);

// --- Relay notice

/** The stored line of one seen entry: key, "=", minute. */
KESTOVANCORE_API FString EncodeSeen(const FKvSeenPlayer& Entry);
/** False and Out untouched when the row is not a key, "=" and a number. */
KESTOVANCORE_API bool DecodeSeen(const FString& Row, FKvSeenPlayer& Out);

// --- Hub match status

/** A match whose instance last reported longer ago than this is not listed. */
constexpr double HubStaleSeconds = 45.0;

/** The state word of a hub match: "waiting", "in-progress", "overtime", "ended" or "switching". */
KESTOVANCORE_API FString HubMatchState(const FString& LobbyState, const FString& MatchState);
/**
 * True and the seconds of play derived from the instance's last report; false, with OutSeconds untouched, when
 * the values are implausible or the state gives none (a timed match in overtime).
 */
KESTOVANCORE_API bool HubReportedElapsed(const FString& MatchState, float TimeLimit, float GameTime, int32& OutSeconds);
/** The lobby is launching the match or it is under way. */
KESTOVANCORE_API bool HubMatchIsRunning(const FString& LobbyState);
/** Running, and its instance has not been silent for longer than HubStaleSeconds. */
KESTOVANCORE_API bool HubMatchIsListed(const FKvHubMatch& Match);
/** The running process is a match instance started by a hub. */
KESTOVANCORE_API bool IsHubInstance(bool bHasInstanceId, const FString& HubAddress, const FString& HubKey);

// --- Hub match list payload

/** Sanitized, trimmed, cut to 128 characters; cleaning it again changes nothing. */
KESTOVANCORE_API FString HubText(const FString& In);
/**
 * The payload of the hub's match list, whose JSON text fits MaxBytes: rosters are cut to their best scorers
 * first, then whole matches dropped from the end. Elapsed (may be null) maps match keys to seconds of play;
 * OutCut (may be null) receives whether anything was left out.
 */
KESTOVANCORE_API TSharedRef<FKvObject> BuildHubMatches(
	const TArray<FKvHubMatch>& Matches, const TKvCaselessMap<int32>* Elapsed, int32 MaxBytes, bool* OutCut);

// --- Server catalogue

/**
 * The payload of the server's maps and modes, cleaned, without duplicates and within fixed limits; null when
 * no map can be listed. Its JSON text fits MaxBytes: maps are dropped from the end, down to one, then modes.
 * OutCut (may be null) receives whether a map or mode was left out because of a limit.
 */
KESTOVANCORE_API TSharedPtr<FKvObject> BuildCatalog(const FKvCatalog& Catalog, int32 MaxBytes, bool* OutCut);

// --- Lists cut to a frame

/**
 * How many of a JSON array's items, first ones first, fit MaxBytes: ItemBytes are the items' UTF-8 lengths, with a
 * comma between each two, and OtherBytes the length of the whole text with the array empty.
 */
KESTOVANCORE_API int32 LeadingThatFit(const TArray<int32>& ItemBytes, int32 OtherBytes, int32 MaxBytes);
/** The join address: EngineUrl, completed with LocalAddress when the engine knows only the port (":7777"). */
KESTOVANCORE_API FString ServerAddress(const FString& EngineUrl, const FString& LocalAddress);
}
