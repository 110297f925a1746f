// KvRules::BuildCatalog on any catalogue. The payload must respect every limit and cleaning rule, list no map
// twice (ignoring case) and no mode key twice, exist exactly when some map is listable, report a cut
// whenever a listable map was left out, and fit its byte budget unless it is down to one map.

#include "KvFuzzSupport.h"
#include "KvGameHost.h"
#include "KvJson.h"
#include "KvRules.h"
#include "KvText.h"
#include "KvValue.h"

namespace
{
/** Cleaned as the catalogue cleans: sanitized, then trimmed. */
FString Clean(const FString& In)
{
	return KvText::Trim(KvJson::Sanitize(In));
}

void CheckCleanText(const FKvValue& Value, int32 MaxChars)
{
	KV_FUZZ_CHECK(Value.IsString(), "a listed entry is not a text");
	KV_FUZZ_CHECK(!Value.Text.IsEmpty() && Value.Text.Len() <= MaxChars, "a listed text is empty or too long");
	KV_FUZZ_CHECK(Value.Text.Equals(Clean(Value.Text), ESearchCase::CaseSensitive), "a listed text is not clean");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	FuzzedDataProvider In(Data, Size);
	const bool bAskCut = In.ConsumeBool();
	FKvCatalog Catalog;
	// Generated names reach the 2048-map limit with little input; fuzzed ones bring blanks and case twins.
	// One input in thirty-two goes past the 2048-map limit (it costs as much as a few hundred others); the rest stay
	// small and fast.
	const int32 Maps = In.ConsumeIntegralInRange<int32>(0, In.ConsumeIntegralInRange<int32>(0, 31) == 0 ? 2100 : 64);
	const int32 Generated = In.ConsumeIntegralInRange<int32>(0, Maps);
	for (int32 Index = 0; Index < Maps; ++Index)
	{
		Catalog.Maps.Add(Index < Generated ? FString::Printf(TEXT("DM-Map%d"), Index) : KvFuzz::ConsumeText(In, 140));
	}
	const int32 Modes = In.ConsumeIntegralInRange<int32>(0, 70);
	for (int32 Index = 0; Index < Modes; ++Index)
	{
		FKvCatalogMode Mode;
		Mode.Key = In.ConsumeBool() ? FString::Printf(TEXT("Mode%d"), Index) : KvFuzz::ConsumeText(In, 270);
		Mode.Label = KvFuzz::ConsumeText(In, 300);
		const int32 Prefixes = In.ConsumeIntegralInRange<int32>(0, 20);
		for (int32 Prefix = 0; Prefix < Prefixes; ++Prefix)
		{
			Mode.Prefixes.Add(KvFuzz::ConsumeText(In, 270));
		}
		Catalog.Modes.Add(Mode);
	}

	// Taken last, so that inputs written before there was a budget keep their meaning, with none.
	const int32 MaxBytes = In.ConsumeBool() ? In.ConsumeIntegralInRange<int32>(0, 60000) : MAX_int32;

	bool bCut = false;
	const TSharedPtr<FKvObject> Payload = KvRules::BuildCatalog(Catalog, MaxBytes, bAskCut ? &bCut : nullptr);

	// Which maps can be listed at all, by the cleaning and duplicate rules alone.
	TArray<FString> Listable;
	TSet<FString> Lowered;
	for (const FString& Raw : Catalog.Maps)
	{
		const FString Name = Clean(Raw);
		bool bSeen = false;
		if (!Name.IsEmpty())
		{
			Lowered.Add(KvText::FoldCase(Name), &bSeen);
		}
		if (!Name.IsEmpty() && !bSeen)
		{
			Listable.Add(Name);
		}
	}
	TArray<FString> Fitting;
	for (const FString& Name : Listable)
	{
		if (Name.Len() <= 128)
		{
			Fitting.Add(Name);
		}
	}
	KV_FUZZ_CHECK(Payload.IsValid() == (Fitting.Num() > 0), "a payload without maps, or no payload despite maps");
	if (!Payload.IsValid())
	{
		return 0;
	}

	const FKvValue* MapList = Payload->Find(TEXT("Maps"));
	KV_FUZZ_CHECK(MapList != nullptr && MapList->Kind == FKvValue::EKind::Array, "no map list");
	KV_FUZZ_CHECK(MapList->Items.Num() >= 1 && MapList->Items.Num() <= 2048, "a map list of the wrong size");
	const int32 Listed = MapList->Items.Num();
	KV_FUZZ_CHECK(Listed == FMath::Min(Fitting.Num(), 2048) || (MaxBytes < MAX_int32 && Listed < Fitting.Num()),
		"the wrong number of maps listed");
	for (int32 Index = 0; Index < Listed; ++Index)
	{
		KV_FUZZ_CHECK(MapList->Items[Index]->Text.Equals(Fitting[Index], ESearchCase::CaseSensitive),
			"the maps listed are not the first ones");
	}
	KV_FUZZ_CHECK(
		KvJson::Utf8Length(KvJson::Encode(*Payload)) <= MaxBytes || (Listed == 1 && !Payload->Has(TEXT("Modes"))),
		"a payload over its budget with more than one map, or with modes");
	TSet<FString> SeenMaps;
	for (const TSharedPtr<FKvValue>& Item : MapList->Items)
	{
		KV_FUZZ_CHECK(Item.IsValid(), "a null map entry");
		CheckCleanText(*Item, 128);
		bool bSeen = false;
		SeenMaps.Add(KvText::FoldCase(Item->Text), &bSeen);
		KV_FUZZ_CHECK(!bSeen, "a map listed twice");
	}
	if (bAskCut && !bCut)
	{
		KV_FUZZ_CHECK(MapList->Items.Num() == Listable.Num(), "a listable map was left out without a cut");
	}

	const FKvValue* ModeList = Payload->Find(TEXT("Modes"));
	if (ModeList == nullptr)
	{
		return 0;
	}
	KV_FUZZ_CHECK(ModeList->Kind == FKvValue::EKind::Array, "the mode list is not a list");
	KV_FUZZ_CHECK(ModeList->Items.Num() >= 1 && ModeList->Items.Num() <= 64, "a mode list of the wrong size");
	TArray<FString> SeenKeys;
	for (const TSharedPtr<FKvValue>& Item : ModeList->Items)
	{
		KV_FUZZ_CHECK(Item.IsValid() && Item->Object.IsValid(), "a mode entry is not an object");
		const FKvObject& Mode = *Item->Object;
		const FKvValue* Key = Mode.Find(TEXT("Key"));
		KV_FUZZ_CHECK(Key != nullptr, "a mode without a key");
		CheckCleanText(*Key, 256);
		KV_FUZZ_CHECK(!SeenKeys.ContainsByPredicate(
						  [Key](const FString& Other) { return Other.Equals(Key->Text, ESearchCase::CaseSensitive); }),
			"a mode key listed twice");
		SeenKeys.Add(Key->Text);
		const FKvValue* Label = Mode.Find(TEXT("Label"));
		KV_FUZZ_CHECK(Label == nullptr || (Label->IsString() && !Label->Text.IsEmpty() && Label->Text.Len() <= 256),
			"a label empty or longer than 256 characters");
		const FKvValue* Prefixes = Mode.Find(TEXT("Prefixes"));
		if (Prefixes != nullptr)
		{
			KV_FUZZ_CHECK(Prefixes->Items.Num() >= 1 && Prefixes->Items.Num() <= 16, "a prefix list of the wrong size");
			for (const TSharedPtr<FKvValue>& Prefix : Prefixes->Items)
			{
				KV_FUZZ_CHECK(Prefix.IsValid(), "a null prefix");
				CheckCleanText(*Prefix, 256);
			}
		}
	}
	return 0;
}
