/*
 * Checks that a default FKvSettings holds the expected values and that EffectiveDisabledCommands
 * turns the configured command list into a normalised one.
 */
#include "KvPlatform.h"

#include "TestText.h"

#include <gtest/gtest.h>

TEST(KvSettings, DefaultsAreThoseOfAFreshServer)
{
	const FKvSettings Settings;
	EXPECT_TRUE(Settings.Host.IsEmpty());
	EXPECT_EQ(Settings.Port, 13000);
	EXPECT_TRUE(Settings.Token.IsEmpty());
	EXPECT_EQ(Settings.ReconnectIntervalSeconds, 5);
	EXPECT_FALSE(Settings.bDebug);
	EXPECT_TRUE(Settings.bAllowRemoteControl);
	EXPECT_EQ(Settings.DisabledRemoteCommands.Num(), 0);
	EXPECT_EQ(Settings.EffectiveDisabledCommands().Num(), 0);
}

TEST(KvSettings, EffectiveDisabledCommandsNormalisesTheList)
{
	FKvSettings Settings;
	// Entries are trimmed and lowercased, so the first two both become "kick" and count once. An
	// entry holding a backslash or a quote is dropped whole, as is the empty one, leaving "kick"
	// and "ban" in their order.
	Settings.DisabledRemoteCommands = {
		TEXT("  Kick "), TEXT("kick"), TEXT("ba\\n"), TEXT("tr\"avel"), TEXT(""), TEXT("\tBAN")};
	const TArray<FString> Effective = Settings.EffectiveDisabledCommands();
	ASSERT_EQ(Effective.Num(), 2);
	EXPECT_TRUE(Effective[0].Equals(TEXT("kick"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Effective[1].Equals(TEXT("ban"), ESearchCase::CaseSensitive));

	Settings.bAllowRemoteControl = false;
	const TArray<FString> Off = Settings.EffectiveDisabledCommands();
	ASSERT_EQ(Off.Num(), 1);
	EXPECT_TRUE(Off[0].Equals(TEXT("*"), ESearchCase::CaseSensitive));

	Settings.bAllowRemoteControl = true;
	// A star, even padded with spaces, replaces all other entries.
	Settings.DisabledRemoteCommands = {TEXT("kick"), TEXT(" * ")};
	const TArray<FString> Star = Settings.EffectiveDisabledCommands();
	ASSERT_EQ(Star.Num(), 1);
	EXPECT_TRUE(Star[0].Equals(TEXT("*"), ESearchCase::CaseSensitive));
}
