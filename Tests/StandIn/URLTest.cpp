// Map URLs as the engine reads them against the URL of the map the server is on: what each kind of travel keeps,
// how options are added, replaced, removed and looked up.
#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "EngineStandIn.h"
#include "Misc/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
std::string Std(const FString& Text)
{
	return TCHAR_TO_UTF8(*Text);
}
}

class URLTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		FCommandLine::Set(TEXT(""));
		EngineStandIn::ClearContent();
		EngineStandIn::AddMap(TEXT("/Game/Maps/CTF-Face"));
		EngineStandIn::AddMap(TEXT("/Game/Maps/DM-Deck"));
	}
	void TearDown() override { EngineStandIn::ClearContent(); }
};

TEST_F(URLTest, EachKindOfTravelKeepsWhatTheEngineKeeps)
{
	FURL Current(nullptr, TEXT("CTF-Face?Game=CTF?ServerPassword=pw?TimeLimit=20#Spawn"), TRAVEL_Absolute);
	ASSERT_EQ(Current.Valid, 1);
	EXPECT_EQ(Std(Current.ToString()), "/Game/Maps/CTF-Face?Game=CTF?ServerPassword=pw?TimeLimit=20#Spawn");

	struct FCase
	{
		const TCHAR* Text;
		ETravelType Type;
		const char* Expected;
	};
	const FCase Cases[] = {
		// Absolute: nothing of the current URL.
		{TEXT("DM-Deck?Game=DM"), TRAVEL_Absolute, "/Game/Maps/DM-Deck?Game=DM"},
		// Relative: the options stay; a new value replaces one of the same key (any letter case); "-Key" removes.
		{TEXT("DM-Deck?game=DM?-TimeLimit"), TRAVEL_Relative, "/Game/Maps/DM-Deck?game=DM?ServerPassword=pw#Spawn"},
		// Partial: the options stay, the portal does not.
		{TEXT("DM-Deck?Bots=4"), TRAVEL_Partial, "/Game/Maps/DM-Deck?Game=CTF?ServerPassword=pw?TimeLimit=20?Bots=4"},
		// No map named: a relative URL stays on the current map; an absolute one goes to the default map.
		{TEXT("?restart"), TRAVEL_Relative,
			"/Game/Maps/CTF-Face?Game=CTF?ServerPassword=pw?TimeLimit=20?restart#Spawn"},
		{TEXT("?restart"), TRAVEL_Absolute, "/Engine/Maps/Entry?restart"},
		// A map that is not installed leaves the default URL, marked not valid.
		{TEXT("DM-Nowhere?Game=DM"), TRAVEL_Relative, "/Engine/Maps/Entry"},
	};
	for (const FCase& Case : Cases)
	{
		const FURL Next(&Current, Case.Text, Case.Type);
		EXPECT_EQ(Std(Next.ToString()), Case.Expected) << Std(Case.Text);
		EXPECT_EQ(Next.Valid, FString(Case.Text).StartsWith(TEXT("DM-Nowhere")) ? 0 : 1) << Std(Case.Text);
	}
}

TEST_F(URLTest, OptionsAreFoundByKeyIgnoringCaseAndRemovedByPrefix)
{
	FURL URL(nullptr, TEXT("DM-Deck?Listen?Game=DM?Bots=4?BotSkill=3"), TRAVEL_Absolute);
	EXPECT_TRUE(URL.HasOption(TEXT("listen")));
	EXPECT_TRUE(URL.HasOption(TEXT("Game=")));
	EXPECT_FALSE(URL.HasOption(TEXT("Gam")));
	EXPECT_EQ(FString(URL.GetOption(TEXT("game="), TEXT("none"))), FString(TEXT("DM")));
	EXPECT_EQ(FString(URL.GetOption(TEXT("Game"), TEXT("none"))), FString(TEXT("=DM")));
	EXPECT_EQ(FString(URL.GetOption(TEXT("Mutator="), TEXT("none"))), FString(TEXT("none")));

	URL.AddOption(TEXT("BOTS=6"));
	EXPECT_EQ(URL.Op, TArray<FString>({TEXT("Listen"), TEXT("Game=DM"), TEXT("BOTS=6"), TEXT("BotSkill=3")}));
	// The engine removes every option that begins with the key.
	URL.RemoveOption(TEXT("bot"));
	EXPECT_EQ(URL.Op, TArray<FString>({TEXT("Listen"), TEXT("Game=DM")}));
}

TEST_F(URLTest, AHostOrPortOtherThanTheServersOwnIsWrittenBeforeTheMap)
{
	FCommandLine::Set(TEXT("DM-Deck -Port=7778"));
	const FURL Local(nullptr, TEXT("DM-Deck"), TRAVEL_Absolute);
	EXPECT_EQ(Local.Port, 7778);
	EXPECT_EQ(Std(Local.ToString()), "/Game/Maps/DM-Deck");
	FURL Other = Local;
	Other.Port = 7777;
	EXPECT_EQ(Std(Other.ToString()), ":7777//Game/Maps/DM-Deck");
	EXPECT_FALSE(Other == Local);
	FCommandLine::Set(TEXT(""));
}
