/*
 * Checks how KvRules::BuildCatalog turns lists of maps and modes into a payload, and how
 * KvRules::ServerAddress composes an address. The catalog tests fill an FKvCatalog, build it with
 * a byte budget and compare the encoded JSON or the item counts with what should remain. Passing
 * MAX_int32 as the budget keeps the length limit out of play, so the fixed limits on names and
 * counts are seen on their own. One test then sweeps the budget byte by byte to check the order in
 * which entries are dropped.
 */
#include "KvJson.h"
#include "KvRules.h"
#include "KvTestDoubles.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
FKvCatalogMode Mode(const FString& Key, const FString& Label = FString(), const TArray<FString>& Prefixes = {})
{
	FKvCatalogMode Out;
	Out.Key = Key;
	Out.Label = Label;
	Out.Prefixes = Prefixes;
	return Out;
}

// An absent payload becomes a text that is not JSON, so a comparison fails with a readable message
// instead of dereferencing null.
std::string Json(const TSharedPtr<FKvObject>& Data)
{
	return Data.IsValid() ? ToStd(KvJson::Encode(*Data)) : std::string("(none)");
}
}

TEST(KvCatalog, NoListableMapMeansNoPayload)
{
	FKvCatalog Catalog;
	Catalog.Modes = {Mode(TEXT("DM"))};
	// Starts true, so a call that never wrote the flag would fail the check for false.
	bool bCut = true;
	EXPECT_FALSE(KvRules::BuildCatalog(Catalog, MAX_int32, &bCut).IsValid());
	EXPECT_FALSE(bCut);

	// Blanks, control characters and empty text leave no name after cleaning, and dropping such
	// entries does not count as a cut.
	Catalog.Maps = {TEXT("  "), TEXT("\t\x01"), FString()};
	bCut = true;
	EXPECT_FALSE(KvRules::BuildCatalog(Catalog, MAX_int32, &bCut).IsValid());
	EXPECT_FALSE(bCut);

	// Only overlong maps: nothing to list, but the cut is reported.
	Catalog.Maps = {FString::ChrN(129, TEXT('m'))};
	EXPECT_FALSE(KvRules::BuildCatalog(Catalog, MAX_int32, &bCut).IsValid());
	EXPECT_TRUE(bCut);
}

TEST(KvCatalog, CleansAndDeduplicatesMapsAndModes)
{
	FKvCatalog Catalog;
	// The first entry is trimmed to DM-Alpha; the second then equals it ignoring case and is
	// dropped, so the first spelling wins. The last name has exactly the 128 characters allowed.
	Catalog.Maps = {TEXT(" DM-Alpha\t"), TEXT("dm-alpha"), TEXT("CTF-\"Face\""), FString::ChrN(128, TEXT('m'))};
	// Mode keys, unlike map names, are told apart by case: "team" stays beside "Team", while the
	// second "Team" goes. Repeated prefixes are kept; blank or overlong ones are dropped.
	Catalog.Modes = {
		Mode(TEXT(" Team "), TEXT("  Team Deathmatch"),
			{TEXT("DM-"), TEXT(" "), FString::ChrN(257, TEXT('p')), TEXT("DM-"), TEXT(" CTF- ")}),
		Mode(TEXT("team")),
		Mode(TEXT("Team"), TEXT("again")),
		Mode(TEXT("  ")),
		Mode(TEXT("Duel"), TEXT("1v1\n"), {TEXT("\x02")}),
	};
	bool bCut = true;
	const TSharedPtr<FKvObject> Data = KvRules::BuildCatalog(Catalog, MAX_int32, &bCut);
	// Labels keep their leading blanks, and a line break in one becomes a blank. Duel's only
	// prefix is a control character, so its Prefixes member is left out altogether.
	EXPECT_EQ(Json(Data),
		std::string(R"({"Maps":["DM-Alpha","CTF-\"Face\"",")") + std::string(128, 'm') +
			R"("],"Modes":[)"
			R"({"Key":"Team","Label":"  Team Deathmatch","Prefixes":["DM-","DM-","CTF-"]},)"
			R"({"Key":"team"},)"
			R"({"Key":"Duel","Label":"1v1 "}]})");
	EXPECT_FALSE(bCut) << "dropped prefixes and duplicates are not cuts";
}

TEST(KvCatalog, AppliesTheLimits)
{
	FKvCatalog Catalog;
	// Two more than the 2048 maps that are listed, so DM-2048 and DM-2049 are the ones cut.
	for (int32 Index = 0; Index < 2050; ++Index)
	{
		Catalog.Maps.Add(FString::Printf(TEXT("DM-%04d"), Index));
	}
	bool bCut = false;
	TSharedPtr<FKvObject> Data = KvRules::BuildCatalog(Catalog, MAX_int32, &bCut);
	ASSERT_TRUE(Data.IsValid());
	const TArray<TSharedPtr<FKvValue>>& Maps = Data->Find(TEXT("Maps"))->Items;
	ASSERT_EQ(Maps.Num(), 2048);
	EXPECT_EQ(Maps.Last()->Text, TEXT("DM-2047"));
	EXPECT_TRUE(bCut);

	// 129 characters are too many for a map name, 257 for a mode key; 65 modes are one too many.
	Catalog.Maps = {TEXT("DM-Ok"), FString::ChrN(129, TEXT('m'))};
	bCut = false;
	KvRules::BuildCatalog(Catalog, MAX_int32, &bCut);
	EXPECT_TRUE(bCut);

	Catalog.Maps = {TEXT("DM-Ok")};
	// An overlong key drops its mode, but an overlong label is only shortened: the 256-character
	// key survives with 256 of its 300 label characters.
	Catalog.Modes = {Mode(FString::ChrN(257, TEXT('k'))), Mode(FString::ChrN(256, TEXT('k')), FString::ChrN(300, 'l'))};
	bCut = false;
	Data = KvRules::BuildCatalog(Catalog, MAX_int32, &bCut);
	EXPECT_TRUE(bCut);
	const TArray<TSharedPtr<FKvValue>>& Modes = Data->Find(TEXT("Modes"))->Items;
	ASSERT_EQ(Modes.Num(), 1);
	EXPECT_EQ(Modes[0]->Object->GetText(TEXT("Label")).Len(), 256);

	Catalog.Modes.Empty();
	// Goes over two limits at once: 64 of the 65 modes remain, and each mode's 20 prefixes are
	// more than the 16 that are kept, P0- to P15-.
	for (int32 Index = 0; Index < 65; ++Index)
	{
		TArray<FString> Prefixes;
		for (int32 Prefix = 0; Prefix < 20; ++Prefix)
		{
			Prefixes.Add(FString::Printf(TEXT("P%d-"), Prefix));
		}
		Catalog.Modes.Add(Mode(FString::Printf(TEXT("Mode%d"), Index), FString(), Prefixes));
	}
	bCut = false;
	Data = KvRules::BuildCatalog(Catalog, MAX_int32, &bCut);
	EXPECT_TRUE(bCut);
	ASSERT_EQ(Data->Find(TEXT("Modes"))->Items.Num(), 64);
	const TArray<TSharedPtr<FKvValue>>& Prefixes =
		Data->Find(TEXT("Modes"))->Items[0]->Object->Find(TEXT("Prefixes"))->Items;
	ASSERT_EQ(Prefixes.Num(), 16);
	EXPECT_EQ(Prefixes.Last()->Text, TEXT("P15-"));

	// Modes that are all skipped leave no Modes member; a null flag pointer is allowed.
	Catalog.Modes = {Mode(TEXT(" ")), Mode(FString::ChrN(300, TEXT('k')))};
	EXPECT_EQ(Json(KvRules::BuildCatalog(Catalog, MAX_int32, nullptr)), R"({"Maps":["DM-Ok"]})");
}

TEST(KvCatalog, TooLongForItsFrameItDropsMapsFromTheEndDownToOneThenModes)
{
	FKvCatalog Catalog;
	for (int32 Index = 0; Index < 12; ++Index)
	{
		// Two bytes of UTF-8 in every name: the budget counts bytes, not characters.
		Catalog.Maps.Add(FString::Printf(TEXT("DM-Ch\u00e2teau-%d"), Index));
	}
	Catalog.Modes = {Mode(TEXT("DM"), TEXT("Deathmatch"), {TEXT("DM-")}), Mode(TEXT("CTF"), TEXT("Flags"))};
	// Measures in the budget's own unit. It dereferences the payload, which holds here because at
	// least one map stays listed at every budget.
	const auto Bytes = [](const TSharedPtr<FKvObject>& Data) { return KvJson::Utf8Length(KvJson::Encode(*Data)); };
	bool bCut = true;
	const TSharedPtr<FKvObject> Full = KvRules::BuildCatalog(Catalog, MAX_int32, &bCut);
	EXPECT_FALSE(bCut);
	bCut = true;
	EXPECT_EQ(Json(Full), Json(KvRules::BuildCatalog(Catalog, Bytes(Full), &bCut))) << "exactly its length fits";
	EXPECT_FALSE(bCut);

	// At every budget: as many of the first maps as fit with every mode; below one map, as many of the first modes.
	FKvCatalog One;
	One.Maps = {Catalog.Maps[0]};
	// The smallest payload that trimming can reach. The loop starts three bytes below it to show
	// that one map is still returned when even that exceeds the budget.
	const int32 OneMapNoMode = Bytes(KvRules::BuildCatalog(One, MAX_int32, nullptr));
	for (int32 Budget = OneMapNoMode - 3; Budget <= Bytes(Full); ++Budget)
	{
		bCut = false;
		const TSharedPtr<FKvObject> Data = KvRules::BuildCatalog(Catalog, Budget, &bCut);
		const int32 Maps = Data->Find(TEXT("Maps"))->Items.Num();
		// The Modes member is absent once no mode is left, so null counts as zero.
		const FKvValue* ModeList = Data->Find(TEXT("Modes"));
		const int32 Modes = ModeList != nullptr ? ModeList->Items.Num() : 0;
		EXPECT_TRUE(Bytes(Data) <= Budget || (Maps == 1 && Modes == 0)) << Budget;
		EXPECT_EQ(Budget < Bytes(Full), bCut) << Budget;
		// Rebuilding from just the first entries without a budget must give the same JSON, which
		// shows that entries were dropped from the end and not picked out of the middle.
		FKvCatalog Fewer = Catalog;
		Fewer.Maps.SetNum(Maps);
		Fewer.Modes.SetNum(Modes);
		EXPECT_EQ(Json(KvRules::BuildCatalog(Fewer, MAX_int32, nullptr)), Json(Data)) << "the first ones";
		// One more would not have fitted.
		if (Modes == Catalog.Modes.Num() && Maps < Catalog.Maps.Num())
		{
			Fewer.Maps = Catalog.Maps;
			Fewer.Maps.SetNum(Maps + 1);
			EXPECT_GT(Bytes(KvRules::BuildCatalog(Fewer, MAX_int32, nullptr)), Budget) << Budget;
		}
		else if (Modes < Catalog.Modes.Num())
		{
			// Modes may go only after the maps are down to one.
			EXPECT_EQ(1, Maps) << Budget;
			Fewer.Modes = Catalog.Modes;
			Fewer.Modes.SetNum(Modes + 1);
			EXPECT_GT(Bytes(KvRules::BuildCatalog(Fewer, MAX_int32, nullptr)), Budget) << Budget;
		}
	}
}

// An address that names a host is used as it is, whatever the second argument says. One with only
// a port takes its host from that argument, and if either half is missing the result is empty.
TEST(KvCatalog, ServerAddress)
{
	EXPECT_EQ(KvRules::ServerAddress(TEXT("10.0.0.5:7777"), TEXT("192.168.1.2")), TEXT("10.0.0.5:7777"));
	EXPECT_EQ(KvRules::ServerAddress(TEXT("game.example.org:7777"), FString()), TEXT("game.example.org:7777"));
	EXPECT_EQ(KvRules::ServerAddress(TEXT(":7777"), TEXT("10.0.0.5")), TEXT("10.0.0.5:7777"));
	EXPECT_EQ(KvRules::ServerAddress(TEXT(":7777"), FString()), FString());
	EXPECT_EQ(KvRules::ServerAddress(FString(), TEXT("10.0.0.5")), FString());
}
