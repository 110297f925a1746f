#include "KvCaselessKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Describe(const FString& A, const FString& B)
{
	return std::string(TCHAR_TO_UTF8(*A)) + " / " + TCHAR_TO_UTF8(*B);
}
}

// The keys of the sets and maps that replace the engine's own text keys must be the same keys: a pair matches
// exactly when the engine's comparison ignoring case says equal, and matching keys hash alike.
TEST(KvCaselessKeysTest, KeysMatchAsTheEnginesTextKeysDoAndMatchingKeysHashAlike)
{
	const FString Keys[] = {TEXT(""), TEXT("a"), TEXT("A"), TEXT("b"), TEXT("ab"), TEXT("0123ABCD"), TEXT("0123abcd"),
		TEXT("0123abce"), TEXT("epic-ann"), TEXT("EPIC-ANN"), TEXT("epic-ann "), TEXT("addr-10.0.0.5:7777"),
		TEXT("ADDR-10.0.0.5:7777"), TEXT("@"), TEXT("`"), TEXT("["), TEXT("{"), TEXT("Éloise"), TEXT("éloise"),
		TEXT("ÉLOISE"), TEXT("Ωmega"), TEXT("ωmega"), TEXT("日本"), TEXT("日本語")};
	for (const FString& A : Keys)
	{
		for (const FString& B : Keys)
		{
			const bool bEngine = A.Equals(B, ESearchCase::IgnoreCase);
			EXPECT_EQ(FKvCaselessKeys::Matches(A, B), bEngine) << Describe(A, B);
			if (bEngine)
			{
				EXPECT_EQ(FKvCaselessKeys::GetKeyHash(A), FKvCaselessKeys::GetKeyHash(B)) << Describe(A, B);
			}
		}
	}
}

TEST(KvCaselessKeysTest, SetsAndMapsFindAKeyInAnyCase)
{
	FKvCaselessSet Seen;
	bool bAlready = false;
	Seen.Add(TEXT("0123ABCD"), &bAlready);
	EXPECT_FALSE(bAlready);
	Seen.Add(TEXT("0123abcd"), &bAlready);
	EXPECT_TRUE(bAlready);
	EXPECT_EQ(Seen.Num(), 1);
	EXPECT_TRUE(Seen.Contains(TEXT("0123AbCd")));
	EXPECT_FALSE(Seen.Contains(TEXT("0123ABCE")));

	TKvCaselessMap<int32> Scores;
	Scores.Add(TEXT("Match-One"), 1);
	Scores.Add(TEXT("MATCH-ONE"), 2);
	ASSERT_EQ(Scores.Num(), 1);
	ASSERT_NE(Scores.Find(TEXT("match-one")), nullptr);
	EXPECT_EQ(*Scores.Find(TEXT("match-one")), 2);
	Scores.Remove(TEXT("mAtCh-OnE"));
	EXPECT_EQ(Scores.Num(), 0);
}
