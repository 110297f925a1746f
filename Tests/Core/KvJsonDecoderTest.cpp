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
	// Each slice does at least one element of text or one step of other work, and there is less of that.
	while (Step == FKvJsonDecoder::EStep::Reading && Outcome.Slices <= 4 * Text.Len() + 16)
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
		WideObject(3 * FKvJsonDecoder::GrowAheadFrom),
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

TEST(KvJsonDecoder, ASliceSpendsItsBudgetAndAtMostOneTokenMore)
{
	// A long frame, read as the connection reads it: 20000 members naming 3000 keys over and over, the object
	// growing past GrowAheadFrom. Each slice spends its budget on text and on growing the object, never more than
	// one token beyond it, and only ends early to grow the object first thing in the next.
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
	int32 Spent = 0;
	int32 Slices = 0;
	int32 EndedEarly = 0;
	FKvJsonDecoder::EStep Step = FKvJsonDecoder::EStep::Reading;
	while (Step == FKvJsonDecoder::EStep::Reading && Slices < 100)
	{
		int32 Left = Budget;
		Step = Decoder.Continue(Left);
		EXPECT_GE(Left, -LongestToken);
		EndedEarly += Step == FKvJsonDecoder::EStep::Reading && Left > 0 ? 1 : 0;
		Spent += Budget - Left;
		++Slices;
	}
	ASSERT_EQ(Step, FKvJsonDecoder::EStep::Done);
	// Past GrowAheadFrom the object grew for all the members the text looked like holding, and gave back what it
	// did not need when it closed: its members moved twice, and not again.
	EXPECT_GE(Spent, Text.Len() + FKvJsonDecoder::GrowAheadFrom + 3000);
	EXPECT_LT(Spent, Text.Len() + 2 * FKvJsonDecoder::GrowAheadFrom + 3000);
	EXPECT_LE(EndedEarly, 2);
	EXPECT_LE(Slices, (Spent + Budget - 1) / Budget + EndedEarly);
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

TEST(KvJsonDecoder, ATextHoldsAsManyValuesAsItsLengthAllows)
{
	// No count of values refuses a text: wide objects, long arrays and many containers, with nulls to take out and
	// keys repeated in other spellings, read whole and in slices as the connection reads them.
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
		/** Members of the top object, and elements of its member "a" when it is an array. */
		int32 Members;
		int32 Elements;
	};
	const std::string Wide = Members(30000, "0");
	const std::vector<FCase> Cases = {
		{Members(5000, "0"), 5000, 0},
		{Wide, 30000, 0},
		{Wide.substr(0, Wide.size() - 1) + ",\"K0\":null,\"K1\":\"one\",\"k29999\":null}", 29998, 0},
		{Members(20000, "null"), 0, 0},
		{Elements(5000, "0"), 1, 5000},
		{Elements(100000, "0"), 1, 100000},
		{Elements(60000, "null"), 1, 0},
		{Elements(50000, "{}"), 1, 50000},
		{Elements(20000, "[1,{\"b\":null}]"), 1, 20000},
		{Members(2, Members(4000, "true")), 2, 0},
	};
	for (const FCase& Case : Cases)
	{
		const FString Text(Case.Text.c_str());
		TSharedPtr<FKvObject> Whole;
		ASSERT_TRUE(KvJson::TryDecode(Text, Whole)) << Case.Text.substr(0, 60);
		EXPECT_EQ(Whole->Num(), Case.Members) << Case.Text.substr(0, 60);
		const FKvValue* Array = Whole->Find(TEXT("a"));
		EXPECT_EQ(Array != nullptr ? Array->Items.Num() : 0, Case.Elements) << Case.Text.substr(0, 60);
		// Every member is found again through the object's index.
		for (int32 Index = 0; Index < Whole->Num(); ++Index)
		{
			const FKvValue* Found = Whole->Find(Whole->KeyAt(Index).ToUpper());
			ASSERT_EQ(Found, &Whole->ValueAt(Index)) << Case.Text.substr(0, 60) << " member " << Index;
		}
		const FOutcome Outcome = Sliced(Text, 16384);
		EXPECT_TRUE(Outcome.bAccepted);
		EXPECT_EQ(Outcome.Encoded, KvJson::Encode(*Whole)) << Case.Text.substr(0, 60);
	}
	TSharedPtr<FKvObject> Respelled;
	ASSERT_TRUE(KvJson::TryDecode(FString(Cases[2].Text.c_str()), Respelled));
	EXPECT_TRUE(Respelled->KeyAt(0).Equals(TEXT("K1"), ESearchCase::CaseSensitive)) << "k0 is out; the latest spelling";
	EXPECT_TRUE(Respelled->KeyAt(1).Equals(TEXT("k2"), ESearchCase::CaseSensitive));
	EXPECT_EQ(Respelled->GetText(TEXT("k1")), FString(TEXT("one")));
	EXPECT_EQ(Respelled->Find(TEXT("k0")), nullptr);
	EXPECT_EQ(Respelled->Find(TEXT("k29999")), nullptr);
}

TEST(KvJsonDecoder, WhatATextBuiltIsFreedInSlicesAndNeverWhileHeldElsewhere)
{
	std::string Source = "{\"type\":1,\"arguments\":[{\"Keep\":[1,2,3],\"a\":[";
	for (int32 Index = 0; Index < 20000; ++Index)
	{
		Source += Index > 0 ? ",{\"b\":[1]}" : "{\"b\":[1]}";
	}
	const FString Text((Source + "]}]}").c_str());
	FKvJsonDecoder Decoder;
	int32 Left = MAX_int32;
	EXPECT_TRUE(Decoder.Release(Left)) << "nothing to free yet";

	// A result let go by everyone else is freed over many small budgets.
	Decoder.Begin(Text);
	Left = MAX_int32;
	ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Done);
	Decoder.TakeResult().Reset();
	int32 Calls = 0;
	for (bool bDone = false; !bDone && Calls < 100000; ++Calls)
	{
		Left = 64;
		bDone = Decoder.Release(Left);
		EXPECT_GE(Left, 64 - 64 - FKvJsonDecoder::StepCost);
	}
	EXPECT_GT(Calls, 20000 * 3 * FKvJsonDecoder::StepCost / 64) << "three values an element, freed one at a time";

	// A payload a subscriber keeps is left whole, whatever is freed around it.
	Decoder.Begin(Text);
	Left = MAX_int32;
	ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Done);
	TSharedPtr<FKvObject> Payload = Decoder.TakeResult()->Find(TEXT("arguments"))->Items[0]->Object;
	Left = MAX_int32;
	EXPECT_TRUE(Decoder.Release(Left));
	ASSERT_EQ(Payload->Find(TEXT("a"))->Items.Num(), 20000);
	EXPECT_EQ(Payload->Find(TEXT("a"))->Items[19999]->Object->Find(TEXT("b"))->Items.Num(), 1);
	EXPECT_EQ(Payload->Find(TEXT("keep"))->Items.Num(), 3);

	// What a text half read, or refused near its end, had built is freed by the calls after.
	Decoder.Begin(Text);
	Left = Text.Len() / 2;
	ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Reading);
	Decoder.Reset();
	Left = 256;
	EXPECT_FALSE(Decoder.Release(Left)) << "more than a small budget frees";
	const FString Refused = Text.LeftChop(1) + TEXT(",}");
	Decoder.Begin(Refused);
	Left = MAX_int32;
	EXPECT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Failed);
	Left = MAX_int32;
	EXPECT_TRUE(Decoder.Release(Left));
	EXPECT_LT(Left, MAX_int32 - 20000 * 3 * FKvJsonDecoder::StepCost);
}

TEST(KvJsonDecoder, FreeingWhatTheLastTextLeftKeepsUpWithTheNextOne)
{
	// Freed and taken in turn, a value's block goes straight to the next value built: whatever the shape, a text as
	// long as the one before leaves at most the outer shells of that one behind by its end, though no budget was set
	// aside for freeing it.
	for (const std::string& Inner : {Repeat("0,", 20000) + "0", Repeat("{},", 20000) + "{}",
			 Repeat("[1],", 20000) + "[1]", Repeat("{\"a\":[{}]},", 5000) + "{}"})
	{
		const FString Text(("{\"type\":1,\"arguments\":[" + Inner + "]}").c_str());
		// What freeing one text's values costs, then what is left to free after two texts.
		int32 FreeingCost[2] = {};
		for (int32 Texts = 1; Texts <= 2; ++Texts)
		{
			FKvJsonDecoder Decoder;
			for (int32 Round = 0; Round < Texts; ++Round)
			{
				Decoder.Begin(Text);
				int32 Left = MAX_int32;
				ASSERT_EQ(Decoder.Continue(Left), FKvJsonDecoder::EStep::Done) << Inner.substr(0, 20);
				ASSERT_TRUE(Decoder.TakeResult().IsValid());
			}
			int32 Left = MAX_int32;
			EXPECT_TRUE(Decoder.Release(Left));
			FreeingCost[Texts - 1] = MAX_int32 - Left;
		}
		EXPECT_GT(FreeingCost[0], 20000 * FKvJsonDecoder::StepCost) << Inner.substr(0, 20);
		EXPECT_LE(FreeingCost[1], FreeingCost[0] + 4 * FKvJsonDecoder::StepCost)
			<< "only the last text is left: " << Inner.substr(0, 20);
	}
}

TEST(KvJsonDecoder, RoomGuessedForALongContainerIsGivenBackWhenItCloses)
{
	// Each array grows for all the text after it, as if it held the rest: fifty of them must not keep that room.
	std::string Source = "{";
	for (int32 Array = 0; Array < 50; ++Array)
	{
		Source += (Array > 0 ? ",\"a" : "\"a") + std::to_string(Array) + "\":[" + Repeat("0,", 1100) + "0]";
	}
	TSharedPtr<FKvObject> Decoded;
	ASSERT_TRUE(KvJson::TryDecode(FString((Source + "}").c_str()), Decoded));
	ASSERT_EQ(Decoded->Num(), 50);
	for (int32 Index = 0; Index < Decoded->Num(); ++Index)
	{
		const TArray<TSharedPtr<FKvValue>>& Items = Decoded->ValueAt(Index).Items;
		EXPECT_EQ(Items.Num(), 1101);
		EXPECT_LE(Items.Max(), 2 * Items.Num()) << "array " << Index;
	}
}
