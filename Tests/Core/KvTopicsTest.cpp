/*
 * Checks two fixed topic lists and three yes-or-no rules over topic strings. The list test pins
 * sizes, order and spelling with case-sensitive comparison, and the other two run tables of topics
 * through the rules, printing the topic when a row fails. Changing a list or a rule means changing
 * the matching rows here.
 */
#include "KvTopics.h"

#include "TestText.h"

#include <gtest/gtest.h>

TEST(KvTopics, ListsAreStableAndInOrder)
{
	const TArray<FString>& Outbound = KvTopics::Outbound();
	ASSERT_EQ(Outbound.Num(), 22);
	// Equal addresses prove that repeated calls return the same array; a list built anew per call
	// would fail here.
	EXPECT_EQ(&Outbound, &KvTopics::Outbound());
	EXPECT_TRUE(Outbound[0].Equals(TEXT("v1/player/connecting"), ESearchCase::CaseSensitive));
	// Index 21 is the last of the 22 entries, so this and the line above pin both ends of the
	// order.
	EXPECT_TRUE(Outbound[21].Equals(TEXT("v1/kestovan/connection/reestablished"), ESearchCase::CaseSensitive));

	const TArray<FString>& Egress = KvTopics::EgressPrefixes();
	ASSERT_EQ(Egress.Num(), 5);
	EXPECT_EQ(KvTopics::EgressPrefixes().Num(), 5);
	const TCHAR* Expected[] = {
		TEXT("v1/player/"), TEXT("v1/match/"), TEXT("v1/server/"), TEXT("v1/ut4/"), TEXT("v1/kestovan/relay/")};
	for (int32 Index = 0; Index < 5; ++Index)
	{
		EXPECT_TRUE(Egress[Index].Equals(Expected[Index], ESearchCase::CaseSensitive)) << Index;
	}
}

TEST(KvTopics, EgressAndReservedRules)
{
	struct FCase
	{
		const TCHAR* Topic;
		bool bEgress;
		bool bReserved;
	};
	// The two answers differ on letter case: "V1/PLAYER/CHAT" has no egress prefix but is still
	// reserved. "v1/player" is neither, because the prefix includes the closing slash.
	const FCase Cases[] = {
		{TEXT("v1/player/chat"), true, true},
		{TEXT("V1/PLAYER/CHAT"), false, true},
		{TEXT("v1/ut4/anything"), true, true},
		{TEXT("v1/kestovan/relay/embed"), true, true},
		{TEXT("v1/kestovan/authentication/response"), false, true},
		{TEXT("v1/Kestovan/INTERNAL/lost"), false, true},
		{TEXT("v1/kestovan/connection/reestablished"), false, true},
		{TEXT("v1/kestovan/debug/x"), false, true},
		{TEXT("v1/kestovan/gateway/shutdown"), false, false},
		{TEXT("v1/kestovan/admin/kick"), false, false},
		{TEXT("v1/kestovan/command/help"), false, false},
		{TEXT("v1/kestovan/settings/relay-notice"), false, false},
		{TEXT("v1/discord/chatmessage"), false, false},
		{TEXT("v1/kestovan/network/chat"), false, false},
		{TEXT("v1/player"), false, false},
		{TEXT(""), false, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(KvTopics::HasEgressPrefix(Case.Topic), Case.bEgress) << ToStd(Case.Topic);
		EXPECT_EQ(KvTopics::IsReservedInbound(Case.Topic), Case.bReserved) << ToStd(Case.Topic);
	}
}

TEST(KvTopics, WellFormedIsAboutCharactersOnly)
{
	struct FCase
	{
		const TCHAR* Topic;
		bool bWellFormed;
	};
	// "x" passes, so no version or prefix is required; a space, colon, tab or accented letter
	// fails a topic, and so does having no characters.
	const FCase Cases[] = {
		{TEXT(""), false},
		{TEXT("v1/player/chat"), true},
		{TEXT("v1/match/firstblood"), true},
		{TEXT("x"), true},
		{TEXT("v1/kestovan/settings/relay-notice"), true},
		{TEXT("A.b_C-9/"), true},
		{TEXT("v1/player chat"), false},
		{TEXT("v1:player"), false},
		{TEXT("v1/caf\u00e9"), false},
		{TEXT("v1/\ttab"), false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(KvTopics::IsWellFormed(Case.Topic), Case.bWellFormed) << ToStd(Case.Topic);
	}
}
