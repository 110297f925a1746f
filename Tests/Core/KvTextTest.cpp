#include "KvText.h"

#include "KvGameHost.h"
#include "KvRelayNotice.h"
#include "KvTestDoubles.h"

#include <clocale>

#include <gtest/gtest.h>

#include <string>

namespace
{
/** Text from code units, so a surrogate pair is two elements whatever the width of the element type. */
FString Units(std::initializer_list<uint32> Codes)
{
	FString Out;
	for (const uint32 Code : Codes)
	{
		Out.AppendChar(static_cast<TCHAR>(Code));
	}
	return Out;
}

/** Runs Body under a UTF-8 character locale, as the engine sets one from the environment at start-up. */
template<typename BodyType>
void UnderUtf8Locale(BodyType Body)
{
	const std::string Before = std::setlocale(LC_CTYPE, nullptr);
	ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
	Body();
	std::setlocale(LC_CTYPE, Before.c_str());
}
}

// --- Keys and labels

TEST(KvTextTest, TeamTexts)
{
	EXPECT_EQ("red", ToStd(KvText::TeamKey(0)));
	EXPECT_EQ("blue", ToStd(KvText::TeamKey(1)));
	EXPECT_EQ("green", ToStd(KvText::TeamKey(2)));
	EXPECT_EQ("gold", ToStd(KvText::TeamKey(3)));
	EXPECT_EQ("Red Team", ToStd(KvText::TeamLabel(0)));
	EXPECT_EQ("Blue Team", ToStd(KvText::TeamLabel(1)));
	EXPECT_EQ("Green Team", ToStd(KvText::TeamLabel(2)));
	EXPECT_EQ("Gold Team", ToStd(KvText::TeamLabel(3)));
	for (int32 Outside : {-1, 4, 255})
	{
		EXPECT_EQ("", ToStd(KvText::TeamKey(Outside))) << Outside;
		EXPECT_EQ("", ToStd(KvText::TeamLabel(Outside))) << Outside;
	}
}

TEST(KvTextTest, PseudonymousKeyIsFnv1aForwardsAndBackwardsOverUtf8)
{
	EXPECT_EQ("811c9dc55bd1e995", ToStd(KvText::PseudonymousKey(TEXT(""))));
	EXPECT_EQ("1a47e90b08c5b593", ToStd(KvText::PseudonymousKey(TEXT("abc"))));
	// The bytes are UTF-8: U+00E9 hashes as C3 A9, so it differs from the single byte E9 a narrow copy would give.
	const FString Accented = TEXT("\u00e9");
	EXPECT_EQ("1e9de8c1afb7ab15", ToStd(KvText::PseudonymousKey(Accented)));
	EXPECT_EQ(16, KvText::PseudonymousKey(TEXT("a much longer text than sixteen characters")).Len());

	// A character above U+FFFF hashes as its four UTF-8 bytes, so a player keeps one key on Linux and Windows
	// servers: held as a surrogate pair (always so on Windows) or, where an element holds it, whole.
	FString Pair;
	Pair.AppendChar(static_cast<TCHAR>(0xD83D));
	Pair.AppendChar(static_cast<TCHAR>(0xDE00));
	EXPECT_EQ("33a29608f820b5aa", ToStd(KvText::PseudonymousKey(Pair)));
	EXPECT_EQ("c6bbd68da0eca711", ToStd(KvText::PseudonymousKey(TEXT("a") + Pair + TEXT("\u00e9"))));
#if PLATFORM_TCHAR_IS_4_BYTES
	FString Whole;
	Whole.AppendChar(static_cast<TCHAR>(0x1F600));
	EXPECT_EQ("33a29608f820b5aa", ToStd(KvText::PseudonymousKey(Whole)));
#endif
}

// --- Text cuts

TEST(KvTextTest, LeftWholeNeverKeepsHalfASurrogatePair)
{
	struct FCase
	{
		FString In;
		int32 Max;
		FString Expected;
	};
	const FCase Cases[] = {
		{Units({'a', 'b', 'c'}), 2, Units({'a', 'b'})},
		{Units({'a', 'b'}), 5, Units({'a', 'b'})},
		{Units({'a', 'b'}), 0, FString()},
		{Units({'a', 'b'}), -1, FString()},
		// The pair straddles the limit: the whole character goes.
		{Units({'a', 0xD83D, 0xDE00, 'b'}), 2, Units({'a'})},
		{Units({0xD83D, 0xDE00}), 1, FString()},
		// The pair ends at the limit, or starts after it: an ordinary cut.
		{Units({'a', 0xD83D, 0xDE00, 'b'}), 3, Units({'a', 0xD83D, 0xDE00})},
		{Units({'a', 0xD83D, 0xDE00}), 1, Units({'a'})},
		// Two pairs in a row, cut between them and through the second.
		{Units({0xD83D, 0xDE00, 0xD83D, 0xDE01}), 2, Units({0xD83D, 0xDE00})},
		{Units({0xD83D, 0xDE00, 0xD83D, 0xDE01}), 3, Units({0xD83D, 0xDE00})},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_TRUE(KvText::LeftWhole(Case.In, Case.Max).Equals(Case.Expected, ESearchCase::CaseSensitive))
			<< ToStd(Case.In) << " cut at " << Case.Max;
	}
}

TEST(KvTextTest, WithoutInvisibleRemovesOnlyCharactersThatShowNothing)
{
	struct FCase
	{
		FString In;
		FString Expected;
	};
	const FCase Cases[] = {
		{Units({'K', 0x200B, 'v', 0x200D, 0xFEFF}), Units({'K', 'v'})},
		{Units({0x00AD, 0x034F, 0x061C, 0x180E, 0x202E, 0x2066, 0x3164, 0xFE0F, 0xFFA0}), FString()},
		// Above U+FFFF as a pair: tag characters and musical formatting go, an emoji stays.
		{Units({'a', 0xDB40, 0xDC41, 0xD834, 0xDD73, 'b'}), Units({'a', 'b'})},
		{Units({0xD83D, 0xDE00}), Units({0xD83D, 0xDE00})},
		// Visible neighbours of the ranges, spaces and a lone half stay.
		{Units({0x00AC, 0x200A, 0x2010, 0x2070, ' ', 0xA0, 0xDB40, 'x'}),
			Units({0x00AC, 0x200A, 0x2010, 0x2070, ' ', 0xA0, 0xDB40, 'x'})},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_TRUE(KvText::WithoutInvisible(Case.In).Equals(Case.Expected, ESearchCase::CaseSensitive))
			<< ToStd(Case.In);
	}
	// With elements wide enough, a character above U+FFFF may also be one element.
	if (sizeof(TCHAR) >= 4)
	{
		EXPECT_TRUE(KvText::WithoutInvisible(Units({'a', 0xE0041, 0x1F600}))
						.Equals(Units({'a', 0x1F600}), ESearchCase::CaseSensitive));
	}
}

// --- Addresses

TEST(KvTextTest, StripPortRemovesOnlyASinglePort)
{
	const char* Cases[][2] = {
		{"10.0.0.5:7777", "10.0.0.5"},
		{"10.0.0.5", "10.0.0.5"},
		{"::1", "::1"},
		{"[::1]:7777", "[::1]:7777"},
		{"host:", "host"},
		{"", ""},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Case[1], ToStd(KvText::StripPort(FString(Case[0])))) << Case[0];
	}
}

// --- Trimming, case and numbers

TEST(KvTextTest, TrimFoldAndNumbersDoNotFollowTheLocale)
{
	// U+3000 is white space to the C library only under a UTF-8 locale; no-break space never is.
	const FString Padded(TEXT("\x3000 \tÉloise Kay\x00A0\r\n"));
	const FString Trimmed = KvText::Trim(Padded);
	const FString Folded = KvText::FoldCase(Trimmed);
	FKvPlayer Eloise;
	Eloise.Guid = TEXT("epic-eloise");
	Eloise.Name = TEXT("\x3000Éloise Kay");
	Eloise.Ip = TEXT("10.0.0.5");
	const FString NoticeKey = FKvRelayNotice::SeenKey(Eloise);
	EXPECT_EQ(Trimmed, FString(TEXT("Éloise Kay\x00A0")));
	EXPECT_TRUE(Folded.Equals(TEXT("Éloise kay\x00A0"), ESearchCase::CaseSensitive));
	UnderUtf8Locale(
		[&]()
		{
		EXPECT_TRUE(KvText::Trim(Padded).Equals(Trimmed, ESearchCase::CaseSensitive));
		EXPECT_TRUE(KvText::FoldCase(Trimmed).Equals(Folded, ESearchCase::CaseSensitive));
		EXPECT_EQ(FKvRelayNotice::SeenKey(Eloise), NoticeKey);
	});

	struct FNumberCase
	{
		const TCHAR* Text;
		bool bParsed;
		int32 Value;
	};
	const FNumberCase Cases[] = {{TEXT("7000"), true, 7000}, {TEXT("-1"), true, -1}, {TEXT("+80"), true, 80},
		{TEXT("2147483647"), true, MAX_int32}, {TEXT("-2147483648"), true, MIN_int32}, {TEXT("2147483648"), false, 0},
		{TEXT("4294974296"), false, 0}, {TEXT("70x0"), false, 0}, {TEXT(""), false, 0}, {TEXT("-"), false, 0},
		{TEXT(" 7"), false, 0}, {TEXT("seven"), false, 0}};
	for (const FNumberCase& Case : Cases)
	{
		int32 Value = 0;
		EXPECT_EQ(KvText::ParseInt32(Case.Text, Value), Case.bParsed) << ToStd(Case.Text);
		EXPECT_EQ(Value, Case.Value) << ToStd(Case.Text);
	}
}
