/*
 * Builds the catalog payload from the host's raw lists and completes the server's join address.
 * Names are cleaned, freed of duplicates and held to fixed limits first; only then is the whole
 * payload measured and shortened to the byte limit. Maps are required and modes are optional, so a
 * catalog without a usable map gives null.
 */
#include "KvRules.h"

#include "KvJson.h"
#include "KvText.h"
#include "KvValue.h"

// The payload of the server's maps and modes, and its join address.

namespace
{
FString CatalogClean(const FString& In)
{
	return KvText::Trim(KvJson::Sanitize(In));
}

TSharedRef<FKvObject> CatalogPayload(const TArray<FString>& Maps, const TArray<TSharedRef<FKvObject>>& Modes)
{
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Strings(TEXT("Maps"), Maps);
	if (Modes.Num() > 0)
	{
		Data->Objects(TEXT("Modes"), Modes);
	}
	return Data;
}

int32 EncodedBytes(const FKvObject& Data)
{
	// Counts UTF-8 bytes, since the limit is in bytes and a character outside ASCII takes more
	// than one.
	return KvJson::Utf8Length(KvJson::Encode(Data));
}
}

TSharedPtr<FKvObject> KvRules::BuildCatalog(const FKvCatalog& Catalog, int32 MaxBytes, bool* OutCut)
{
	const int32 MaxMaps = 2048;
	const int32 MaxMapChars = 128;
	const int32 MaxModes = 64;
	const int32 MaxChars = 256;
	const int32 MaxPrefixes = 16;

	bool bCut = false;
	TArray<FString> Maps;
	TSet<FString> SeenMaps;
	for (const FString& Raw : Catalog.Maps)
	{
		FString Name = CatalogClean(Raw);
		if (Name.IsEmpty())
		{
			continue;
		}
		// Used for comparison only; the first spelling met is the one sent, so "DM-Deck" followed
		// by "dm-deck" keeps "DM-Deck".
		FString Lower = KvText::FoldCase(Name);
		if (SeenMaps.Contains(Lower))
		{
			continue;
		}
		// Tested after the duplicate check, so repeating a kept map does not count as a cut. A
		// name of 128 characters passes and one of 129 is left out.
		if (Name.Len() > MaxMapChars || Maps.Num() >= MaxMaps)
		{
			bCut = true;
			continue;
		}
		SeenMaps.Add(MoveTemp(Lower));
		Maps.Add(MoveTemp(Name));
	}
	// Written before the early return too: a list whose only name is too long gives null with the
	// cut flag true.
	if (OutCut)
	{
		*OutCut = bCut;
	}
	if (Maps.Num() == 0)
	{
		return nullptr;
	}

	TArray<TSharedRef<FKvObject>> Modes;
	TArray<FString> SeenKeys;
	for (const FKvCatalogMode& Mode : Catalog.Modes)
	{
		FString Key = CatalogClean(Mode.Key);
		// Mode keys are case-sensitive names of the game's classes, unlike map names.
		const bool bSeen = SeenKeys.ContainsByPredicate(
			[&Key](const FString& Seen) { return Seen.Equals(Key, ESearchCase::CaseSensitive); });
		if (Key.IsEmpty() || bSeen)
		{
			continue;
		}
		if (Key.Len() > MaxChars || Modes.Num() >= MaxModes)
		{
			bCut = true;
			continue;
		}
		SeenKeys.Add(Key);
		const TSharedRef<FKvObject> Object = FKvObject::Make();
		Object->Text(TEXT("Key"), Key).Text(TEXT("Label"), KvText::LeftWhole(KvJson::Sanitize(Mode.Label), MaxChars));
		TArray<FString> Prefixes;
		for (const FString& Raw : Mode.Prefixes)
		{
			FString Prefix = CatalogClean(Raw);
			// Prefixes beyond these limits are left out without setting bCut.
			if (Prefix.Len() >= 1 && Prefix.Len() <= MaxChars && Prefixes.Num() < MaxPrefixes)
			{
				Prefixes.Add(MoveTemp(Prefix));
			}
		}
		if (Prefixes.Num() > 0)
		{
			Object->Strings(TEXT("Prefixes"), Prefixes);
		}
		Modes.Add(Object);
	}

	// Too long for a frame: the maps at the end of the list go first, down to one, then the modes at the end.
	TSharedRef<FKvObject> Data = CatalogPayload(Maps, Modes);
	const int32 Full = EncodedBytes(*Data);
	if (Full > MaxBytes)
	{
		TArray<int32> Sizes;
		// Starts with the commas between names. Names of 6, 8 and 10 encoded bytes make 24 + 2 =
		// 26, so a full payload of 100 has 74 bytes that are not maps.
		int32 MapBytes = Maps.Num() - 1;
		for (const FString& Name : Maps)
		{
			FString Quoted;
			KvJson::AppendEscaped(Quoted, Name);
			Sizes.Add(KvJson::Utf8Length(Quoted));
			MapBytes += Sizes.Last();
		}
		const int32 Kept = FMath::Max(1, LeadingThatFit(Sizes, Full - MapBytes, MaxBytes));
		if (Kept < Maps.Num())
		{
			Maps.SetNum(Kept);
			bCut = true;
		}
		Data = CatalogPayload(Maps, Modes);
		// Measured again after each removal, because modes differ in size. One map without modes
		// is the least that is returned.
		while (Modes.Num() > 0 && EncodedBytes(*Data) > MaxBytes)
		{
			Modes.RemoveAt(Modes.Num() - 1);
			bCut = true;
			Data = CatalogPayload(Maps, Modes);
		}
	}
	if (OutCut)
	{
		*OutCut = bCut;
	}
	return Data;
}

FString KvRules::ServerAddress(const FString& EngineUrl, const FString& LocalAddress)
{
	// A URL that begins with its port, such as ":7777", needs the local address in front; without
	// one the result is empty, not a bare port.
	if (!EngineUrl.StartsWith(TEXT(":"), ESearchCase::CaseSensitive))
	{
		return EngineUrl;
	}
	// The engine knows only the port.
	return LocalAddress.IsEmpty() ? FString() : LocalAddress + EngineUrl;
}
