#include "KvJsonDecoder.h"

#include "KvJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string Repeat(const std::string& Piece, int32 Times)
{
	std::string Result;
	for (int32 Index = 0; Index < Times; ++Index)
	{
		Result += Piece;
	}
	return Result;
}

/** A wide object of Count members, some repeated in capitals with a new value or null. */
std::string WideObject(int32 Count)
{
	std::string Text = "{";
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Text += (Index > 0 ? ",\"key" : "\"key") + std::to_string(Index) + "\":" + std::to_string(Index);
	}
	for (int32 Index = 0; Index < Count; Index += 7)
	{
		Text += ",\"KEY" + std::to_string(Index) + (Index % 2 == 0 ? "\":null" : "\":[1,null,{\"a\":\"b\"}]");
	}
	return Text + "}";
}

struct FOutcome
{
	bool bAccepted = false;
	FString Encoded;
	int32 Slices = 0;
};

/** Reads Text in slices of Budget elements, as the connection does frame after frame. */
FOutcome Sliced(const FString& Text, int32 Budget)
{
	FKvJsonDecoder Decoder;
	Decoder.Begin(Text);
	FOutcome Outcome;
	FKvJsonDecoder::EStep Step = FKvJsonDecoder::EStep::Reading;
	while (Step == FKvJsonDecoder::EStep::Reading && Outcome.Slices <= Text.Len() + 1)
	{
		int32 Left = Budget;
		Step = Decoder.Continue(Left);
		++Outcome.Slices;
	}
	const TSharedPtr<FKvObject> Result = Decoder.TakeResult();
	Outcome.bAccepted = Step == FKvJsonDecoder::EStep::Done;
	EXPECT_EQ(Result.IsValid(), Outcome.bAccepted);
	EXPECT_FALSE(Decoder.IsReading());
	if (Result.IsValid())
	{
		Outcome.Encoded = KvJson::Encode(*Result);
	}
	return Outcome;
}
}

TEST(KvJsonDecoder, AnySlicingGivesTheResultOfOneSlice)
{
	const std::vector<std::string> Texts = {
		"  {\"a\":1}  ",
		"\t\r\n{}\n",
		"{ \"a\" : [ 1 , 2 , [ ] , { } ] , \"b\" : { \"c\" : null } }",
		"{\"s\":\"" + Repeat("{", 40) + "\"}",
		Repeat("{\"a\":", 15) + "{}" + Repeat("}", 15),
		"{\"a\":" + Repeat("[", 15) + Repeat("]", 15) + "}",
		Repeat("{\"a\":", 16) + "{}" + Repeat("}", 16),
		"{\"a\":" + Repeat("[", 16) + Repeat("]", 16) + "}",
		"{\"i\":5,\"w\":5.0,\"h\":5.5,\"big\":1e300,\"neg\":-0.25,\"n\":null,\"t\":true,\"f\":false,"
		"\"s\":\"a\\u0001\\ud83d\\ude00\\\"\",\"o\":{\"x\":null,\"y\":[]},\"a\":[1,null,\"b\",[null],{}]}",
		"{\"Name\":\"a\",\"x\":1,\"NAME\":\"b\",\"name\":null,\"X\":{\"Y\":1,\"y\":2}}",
		WideObject(5),
		WideObject(FKvObject::IndexedFrom + 3),
		WideObject(600),
		"",
		"   ",
		"[1]",
		"\"text\"",
		"{",
		"{\"a\":}",
		"{\"a\":1,}",
		"{\"a\":[1,]}",
		"{\"a\" 1}",
		"{\"a\":[1}",
		"{\"a\":{]}",
		"{} {}",
		"{}x",
		"{'a':1}",
		"{\"a\":tru}",
		"{\"a\":01}",
		"{\"a\":\"\x01\"}",
	};
	for (const std::string& Source : Texts)
	{
		const FString Text(Source.c_str());
		TSharedPtr<FKvObject> Whole;
		const bool bAccepted = KvJson::TryDecode(Text, Whole);
		const FString Expected = Whole.IsValid() ? KvJson::Encode(*Whole) : FString();
		for (const int32 Budget : {1, 2, 3, 7, 64, 4096})
		{
			const FOutcome Outcome = Sliced(Text, Budget);
			EXPECT_EQ(Outcome.bAccepted, bAccepted) << Source.substr(0, 80) << " in slices of " << Budget;
			EXPECT_EQ(Outcome.Encoded, Expected) << Source.substr(0, 80) << " in slices of " << Budget;
		}
	}
}

TEST(KvJsonDecoder, ASliceReadsItsBudgetAndAtMostOneTokenMore)
{
	// A long frame, read as the connection reads it: 20000 members naming 3000 keys over and over.
	std::string Source = "{";
	for (int32 Index = 0; Index < 20000; ++Index)
	{
		Source += (Index > 0 ? ",\"key" : "\"key") + std::to_string(Index % 3000) + "\":" + std::to_string(Index);
	}
	const FString Text((Source + "}").c_str());
	const int32 Budget = 16384;
	const int32 LongestToken = 16;
	FKvJsonDecoder Decoder;
	Decoder.Begin(Text);
	int32 Read = 0;
	int32 Slices = 0;
	FKvJsonDecoder::EStep Step = FKvJsonDecoder::EStep::Reading;
	while (Step == FKvJsonDecoder::EStep::Reading)
	{
		int32 Left = Budget;
		Step = Decoder.Continue(Left);
		EXPECT_GE(Left, -LongestToken);
		if (Step == FKvJsonDecoder::EStep::Reading)
		{
			EXPECT_LE(Left, 0) << "a slice stopped before its budget was used";
		}
		Read += Budget - Left;
		++Slices;
	}
	ASSERT_EQ(Step, FKvJsonDecoder::EStep::Done);
	EXPECT_EQ(Read, Text.Len());
	EXPECT_LE(Slices, (Text.Len() + Budget - 1) / Budget);
	EXPECT_GE(Slices, Text.Len() / (Budget + LongestToken));
	const TSharedPtr<FKvObject> Result = Decoder.TakeResult();
	ASSERT_EQ(Result->Num(), 3000);
	EXPECT_EQ(Result->Find(TEXT("KEY0"))->Integer, 18000) << "the latest value";
}

TEST(KvJsonDecoder, BeginDropsTheTextUnderWayAndResetEndsIt)
{
	const FString First(WideObject(100).c_str());
	const FString Second(TEXT("{\"b\":2}"));
	FKvJsonDecoder Decoder;
	int32 Left = 1;
	EXPECT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Failed) << "nothing to read";

	Decoder.Begin(First);
	Left = 50;
	ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Reading);
	Decoder.Begin(Second);
	Left = 1000;
	ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Done);
	EXPECT_EQ(KvJson::Encode(*Decoder.TakeResult()), Second);
	EXPECT_FALSE(Decoder.TakeResult().IsValid()) << "taken once";

	Decoder.Begin(First);
	Left = 50;
	ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Reading);
	Decoder.Reset();
	EXPECT_FALSE(Decoder.IsReading());
	Left = 1000;
	EXPECT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Failed);
}

TEST(KvJsonDecoder, ATextHoldsAtMostMaxValuesValues)
{
	// Values held as members and elements, containers included, at any depth; a repeated key holds no more.
	const int32 Most = KvJson::MaxValues;
	const auto Members = [](int32 Count, const std::string& Value)
	{
		std::string Text = "{";
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Text += (Index > 0 ? ",\"k" : "\"k") + std::to_string(Index) + "\":" + Value;
		}
		return Text + "}";
	};
	const auto Elements = [](int32 Count, const std::string& Element)
	{
		std::string Text = "{\"a\":[";
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Text += (Index > 0 ? "," : "") + Element;
		}
		return Text + "]}";
	};
	struct FCase
	{
		std::string Text;
		bool bAccepted;
	};
	const std::vector<FCase> Cases = {
		{Members(Most, "0"), true},
		{Members(Most + 1, "0"), false},
		{Members(Most + 1, "null"), false},
		{Members(Most, "0").substr(0, Members(Most, "0").size() - 1) + ",\"K0\":1,\"k1\":null}", true},
		{Elements(Most - 1, "0"), true},
		{Elements(Most, "0"), false},
		{Elements(Most - 1, "0").substr(0, Elements(Most - 1, "0").size() - 2) + ",null,null]}", true},
		{Elements(Most / 2 - 1, "[]"), true},
		{Elements(Most / 2, "[1]"), false},
		{Members(2, Members(Most / 2 - 1, "true")), true},
		{Members(2, Members(Most / 2, "true")), false},
	};
	for (const FCase& Case : Cases)
	{
		TSharedPtr<FKvObject> Out;
		EXPECT_EQ(KvJson::TryDecode(FString(Case.Text.c_str()), Out), Case.bAccepted) << Case.Text.substr(0, 60);
		EXPECT_EQ(Sliced(FString(Case.Text.c_str()), 100).bAccepted, Case.bAccepted) << Case.Text.substr(0, 60);
	}
}
