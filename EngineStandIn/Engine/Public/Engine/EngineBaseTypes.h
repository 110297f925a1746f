// FURL, the URL a map is loaded with (its map and options), and the kinds of travel between maps.
#pragma once

#include "EngineMinimal.h"

/** How a travel URL is read against the URL of the map the server is on. */
enum ETravelType
{
	/** Nothing of the current URL is kept. */
	TRAVEL_Absolute,
	/** The current URL's options are kept; the rest comes from the new text or the defaults. */
	TRAVEL_Partial,
	/** The current URL's map, host, port, portal and options are kept unless the new text gives its own. */
	TRAVEL_Relative,
	TRAVEL_MAX,
};

struct ENGINE_API FURL
{
	/** "unreal" for a map of this engine. */
	FString Protocol;
	/** Empty for a map loaded here. */
	FString Host;
	int32 Port;
	/** The long package name of the map ("/Game/Maps/CTF-Face"). */
	FString Map;
	FString RedirectURL;
	/** The options, each "Key" or "Key=Value", in the order they were added. */
	TArray<FString> Op;
	FString Portal;
	/** 0 when the text could not be read (an unknown map): the URL is then the default one. */
	int32 Valid;

	/** The default URL: the server's default map with no options; or a map of that file name. */
	FURL(const TCHAR* Filename = nullptr);
	/**
	 * A URL read from text, keeping of Base what the travel type keeps. Options after "?" are added in order, one
	 * already there replaced; "?-Key" removes Key. The stand-in reads only local map URLs (no host part): a short
	 * map name is looked up on disk, and an unknown one gives the default URL with Valid 0.
	 */
	FURL(FURL* Base, const TCHAR* TextURL, ETravelType Type);

	/** Whether an option starts with Test ("Listen", or "Game=" for one with a value), ignoring case. */
	bool HasOption(const TCHAR* Test) const;
	/**
	 * What follows Match in the first option that starts with it, ignoring case ("Game=" gives the value), or
	 * Default when none does.
	 */
	const TCHAR* GetOption(const TCHAR* Match, const TCHAR* Default) const;
	/** Adds "Key" or "Key=Value", replacing an option of the same key (ignoring case). */
	void AddOption(const TCHAR* Str);
	/**
	 * Removes every option that begins with Key, ignoring case ("Bot" removes "Bots=4" too). The engine also
	 * removes Key from a section of the game's configuration file, which the stand-in does not keep.
	 */
	void RemoveOption(const TCHAR* Key);
	/** The map, then each option after "?", then the portal after "#"; a host and port only when not local. */
	FString ToString(bool FullyQualified = 0) const;

	bool operator==(const FURL& Other) const;
};
