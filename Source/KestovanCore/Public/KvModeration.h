#pragma once

#include "CoreMinimal.h"
#include "KvGameHost.h"
#include "KvPlatform.h"

class FKvEventBus;
class FKvObject;
class FKvRoster;

/**
 * Remote administration (kick, ban, unban, switch map, restart map, restart process) and relay-side chat
 * commands, both arriving on the bus from the relay. Administrative commands are checked against the operator's
 * settings on every call, name their player by GUID, IP or name (resolved against the roster), and report their
 * outcome in the log; chat commands are answered with an embed for the relay.
 */
class KESTOVANCORE_API FKvModeration
{
public:
	/** Longest accepted text field of a command payload. */
	static constexpr int32 MaxFieldChars = 128;

	FKvModeration(
		IKvGameHost& InHost, FKvEventBus& InBus, FKvRoster& InRoster, IKvSettingsSource& InSettings, IKvLog& InLog);

	void OnAdmin(const FString& Topic, const TSharedPtr<FKvObject>& Data);
	void OnCommand(const FString& Topic, const TSharedPtr<FKvObject>& Data);

	/** Whether a list of FKvSettings::EffectiveDisabledCommands refuses Command ("*" refuses everything). */
	static bool IsDisabled(const TArray<FString>& Disabled, const FString& Command);
	/**
	 * The travel URL for a remote map switch, or empty when the request is unusable. Map names are refused rather
	 * than repaired; the game class, mutators and options keep only the characters a URL option can safely carry.
	 * Also empty when any part holds a character beyond ASCII, which the filter would drop without a word, or
	 * when an option is one only the server's operator may set (KvRules::OperatorTravelOptionKey).
	 */
	static FString BuildTravelUrl(
		const FString& MapName, const FString& GameClass, const FString& Mutators, const FString& Options);
	/**
	 * The comma-separated options of a map switch as URL options, in order: letters, digits and , - . / _ = kept,
	 * split at commas, empty pieces left out. No piece can hold a "?", so none can start an option of its own.
	 */
	static TArray<FString> TravelOptions(const FString& Options);
	/**
	 * A text field of a command payload, or empty when it is missing, not a text, longer than MaxFieldChars, or
	 * would need cleaning (control characters, broken characters, surrounding spaces): such values are refused,
	 * not repaired.
	 */
	static FString Field(const TSharedPtr<FKvObject>& Data, const FString& Key);

	/** What resolving a command's player came to. */
	enum class EResolve : uint8
	{
		/** Exactly one tracked player, and no field of the payload names someone else. */
		Found,
		/** Nobody, several players, or the field that decides was given as text but refused. */
		NoSinglePlayer,
		/** The fields name different players; acting on either could hit the wrong one. */
		Conflict,
	};

	/** True when the payload names exactly one tracked player; its GUID is then written to OutGuid. */
	bool Resolve(const TSharedPtr<FKvObject>& Data, FString& OutGuid) const;
	/** As Resolve, saying why it failed; OutGuid is written only when a player is found. */
	EResolve ResolveWhy(const TSharedPtr<FKvObject>& Data, FString& OutGuid) const;
	/** Resolves the player, applies Call to its GUID and logs the outcome. */
	void Act(const FString& What, const TSharedPtr<FKvObject>& Data, const TFunction<bool(const FString&)>& Call);
	/** Tells the relay the command is not available. */
	void ReplyUnknown();

private:
	/** Whether the payload carries the key as a non-empty text, usable or not. */
	static bool IsGiven(const TSharedPtr<FKvObject>& Data, const FString& Key);

	IKvGameHost& Host;
	FKvEventBus& Bus;
	FKvRoster& Roster;
	IKvSettingsSource& Settings;
	IKvLog& Log;
};
