// The JSON reader: standard JSON only, escapes decoded one code unit per \u, numbers as doubles,
// members in order of first appearance with case-insensitive replacement, and deep input refused
// without exhausting the stack.
#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Feeds JSON text to the reader and inspects the tree that comes back. Most tests go through two
// small helpers that create a reader and deserialize into a shared pointer, whose type decides
// whether any value or only an object is accepted at the top level. The remaining tests call the
// serializer directly, to read an array or to ask the reader where it failed. Nothing is shared
// between tests.
bool ReadValue(const FString& Text, TSharedPtr<FJsonValue>& Out)
{
	return FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Out);
}

// The type of Out picks the overload, and this one also fails on well-formed JSON whose top level
// is not an object.
bool ReadObject(const FString& Text, TSharedPtr<FJsonObject>& Out)
{
	return FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Out);
}

TEST(JsonReaderTest, AcceptsStandardJson)
{
	// JSON requires escapes only for control characters below U+0020, so the raw 0x7f in the last
	// row is legal.
	const TCHAR* Accepted[] = {
		TEXT("{}"),
		TEXT("[]"),
		TEXT(" \t\r\n{ } \n"),
		TEXT("{\"a\":1,\"b\":[true,false,null],\"c\":{\"d\":\"e\"}}"),
		TEXT("[1, -0, 0.5, -1.25e+3, 1E-2, 10, 1e400]"),
		TEXT("\"top-level string\""),
		TEXT("42"),
		TEXT("null"),
		TEXT("{\"\":0}"),
		TEXT("[[[[[]]]]]"),
		TEXT("{\"text\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\"}"),
		TEXT("[\"\u00e9\u4e2d\U0001F600\x7f\"]"),
	};
	for (const TCHAR* Text : Accepted)
	{
		TSharedPtr<FJsonValue> Value;
		EXPECT_TRUE(ReadValue(Text, Value)) << Text;
		// This holds for the text "null" too: it gives a value object of the null kind, not an
		// empty pointer.
		EXPECT_TRUE(Value.IsValid()) << Text;
	}
}

TEST(JsonReaderTest, RefusesAnythingElse)
{
	// Several rows hold a complete value followed by something else, such as "{} {}", so the
	// reader must check that nothing but white space remains after the first value.
	const TCHAR* Refused[] = {
		TEXT(""),
		TEXT("   "),
		TEXT("{"),
		TEXT("}"),
		TEXT("{\"a\":1,}"),
		TEXT("[1,]"),
		TEXT("[,1]"),
		TEXT("{\"a\" 1}"),
		TEXT("{\"a\":}"),
		TEXT("{a:1}"),
		TEXT("{'a':1}"),
		TEXT("['a']"),
		TEXT("{\"a\":1} // comment"),
		TEXT("/* c */ {}"),
		TEXT("[NaN]"),
		TEXT("[Infinity]"),
		TEXT("[-Infinity]"),
		TEXT("[01]"),
		TEXT("[-01]"),
		TEXT("[1.]"),
		TEXT("[.5]"),
		TEXT("[+1]"),
		TEXT("[1e]"),
		TEXT("[1e+]"),
		TEXT("[0x10]"),
		TEXT("[-]"),
		TEXT("[tru]"),
		TEXT("[True]"),
		TEXT("[nul]"),
		TEXT("[\"unterminated]"),
		TEXT("[\"tab\there\"]"),
		TEXT("[\"line\nbreak\"]"),
		TEXT("[\"bad \\x escape\"]"),
		TEXT("[\"short \\u12\"]"),
		TEXT("[\"bad hex \\u12g4\"]"),
		TEXT("[\"trailing backslash\\"),
		TEXT("{} {}"),
		TEXT("{}x"),
		TEXT("[1] 2"),
		TEXT("{\"a\":1}}"),
		TEXT("[1 2]"),
		TEXT("{\"a\":1 \"b\":2}"),
		TEXT("\xfeff{}"),
	};
	for (const TCHAR* Text : Refused)
	{
		// A fresh pointer for each row shows that a refused text leaves no partial tree behind.
		TSharedPtr<FJsonValue> Value;
		EXPECT_FALSE(ReadValue(Text, Value)) << Text;
		EXPECT_FALSE(Value.IsValid()) << Text;
	}
}

TEST(JsonReaderTest, ObjectOverloadNeedsAnObject)
{
	TSharedPtr<FJsonObject> Object;
	EXPECT_FALSE(ReadObject(TEXT("[1]"), Object));
	EXPECT_FALSE(ReadObject(TEXT("\"text\""), Object));
	EXPECT_FALSE(Object.IsValid());
	EXPECT_TRUE(ReadObject(TEXT("{\"k\":\"v\"}"), Object));
	ASSERT_TRUE(Object.IsValid());
	EXPECT_TRUE(Object->GetStringField(TEXT("k")).Equals(TEXT("v")));

	TArray<TSharedPtr<FJsonValue>> Array;
	EXPECT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(TEXT("[1,2]")), Array));
	EXPECT_EQ(2, Array.Num());
}

TEST(JsonReaderTest, DecodesEscapesOneUnitPerUnicodeEscape)
{
	TSharedPtr<FJsonObject> Object;
	// Two layers of escapes apply: the compiler turns \\\" into \", which the reader then turns
	// into a plain quote.
	ASSERT_TRUE(ReadObject(TEXT("{\"s\":\"q\\\"b\\\\s\\/b\\bf\\fn\\nr\\rt\\t\"}"), Object));
	EXPECT_TRUE(Object->GetStringField(TEXT("s")).Equals(TEXT("q\"b\\s/b\bf\fn\nr\rt\t"), ESearchCase::CaseSensitive));

	// A pair of escapes gives a surrogate pair, unpaired surrogates come through as written.
	ASSERT_TRUE(ReadObject(TEXT("{\"pair\":\"\\ud83d\\ude00\",\"lone\":\"x\\udc00y\",\"e\":\"\\u00E9\"}"), Object));
	const FString Pair = Object->GetStringField(TEXT("pair"));
	ASSERT_EQ(2, Pair.Len());
	EXPECT_EQ(0xD83D, (int32)Pair[0]);
	EXPECT_EQ(0xDE00, (int32)Pair[1]);
	const FString Lone = Object->GetStringField(TEXT("lone"));
	ASSERT_EQ(3, Lone.Len());
	EXPECT_EQ(0xDC00, (int32)Lone[1]);
	EXPECT_TRUE(Object->GetStringField(TEXT("e")).Equals(TEXT("\u00e9"), ESearchCase::CaseSensitive));

	// Raw text outside the escapes is kept as it stands, including characters above U+FFFF.
	ASSERT_TRUE(ReadObject(TEXT("{\"raw\":\"\U0001F600\u00e9\"}"), Object));
	const FString Raw = Object->GetStringField(TEXT("raw"));
	// One element for U+1F600 and one for the accented letter, which relies on a TCHAR of four
	// bytes.
	ASSERT_EQ(2, Raw.Len());
	EXPECT_EQ(0x1F600, (int32)Raw[0]);
}

struct FNumberCase
{
	const TCHAR* Text;
	double Expected;
};

TEST(JsonReaderTest, NumbersComeBackAsDoubles)
{
	// 9007199254740993 is 2^53 + 1, which a double cannot hold; it lies midway between two doubles
	// and rounds to the even one, 2^53. The "-0" row does not check the sign, because -0.0 == 0.0.
	const FNumberCase Cases[] = {
		{TEXT("0"), 0.0},
		{TEXT("-0"), -0.0},
		{TEXT("5"), 5.0},
		{TEXT("5.0"), 5.0},
		{TEXT("5.5"), 5.5},
		{TEXT("-12.25"), -12.25},
		{TEXT("1e300"), 1e300},
		{TEXT("2E-3"), 0.002},
		{TEXT("9007199254740993"), 9007199254740992.0},
		{TEXT("0.1"), 0.1},
	};
	for (const FNumberCase& Case : Cases)
	{
		TSharedPtr<FJsonValue> Value;
		ASSERT_TRUE(ReadValue(FString::Printf(TEXT("[%s]"), Case.Text), Value)) << Case.Text;
		const TArray<TSharedPtr<FJsonValue>>& Items = Value->AsArray();
		ASSERT_EQ(1, Items.Num());
		EXPECT_EQ(EJson::Number, Items[0]->Type);
		// The comparison is exact, with no tolerance, so 0.1 must parse to the same double the
		// compiler produces.
		EXPECT_EQ(Case.Expected, Items[0]->AsNumber()) << Case.Text;
	}
	TSharedPtr<FJsonValue> Huge;
	ASSERT_TRUE(ReadValue(TEXT("[1e400]"), Huge));
	// A number too large for a double becomes infinity; it is not a parse error.
	EXPECT_TRUE(std::isinf(Huge->AsArray()[0]->AsNumber()));
}

TEST(JsonReaderTest, KindsAndArrayOrder)
{
	TSharedPtr<FJsonValue> Value;
	ASSERT_TRUE(ReadValue(TEXT("[\"s\", 1, true, false, null, [2], {\"k\":3}]"), Value));
	// Items refers to an array owned by Value, so Value must stay alive and unchanged while it is
	// used.
	const TArray<TSharedPtr<FJsonValue>>& Items = Value->AsArray();
	ASSERT_EQ(7, Items.Num());
	const EJson Kinds[] = {
		EJson::String, EJson::Number, EJson::Boolean, EJson::Boolean, EJson::Null, EJson::Array, EJson::Object};
	for (int32 Index = 0; Index < 7; ++Index)
	{
		EXPECT_EQ(Kinds[Index], Items[Index]->Type) << Index;
	}
	EXPECT_TRUE(Items[2]->AsBool());
	EXPECT_FALSE(Items[3]->AsBool());
	EXPECT_TRUE(Items[4]->IsNull());
	EXPECT_EQ(2.0, Items[5]->AsArray()[0]->AsNumber());
	double Number = 0;
	EXPECT_TRUE(Items[6]->AsObject()->TryGetNumberField(TEXT("k"), Number));
	EXPECT_EQ(3.0, Number);
	FString Text;
	EXPECT_TRUE(Items[0]->TryGetString(Text));
	EXPECT_TRUE(Text.Equals(TEXT("s")));
	const TSharedPtr<FJsonObject>* Object = nullptr;
	// Asking for the wrong kind fails softly: the Try form answers false, AsObject gives an empty
	// pointer and AsArray an array with no items.
	EXPECT_FALSE(Items[0]->TryGetObject(Object));
	EXPECT_FALSE(Items[0]->AsObject().IsValid());
	EXPECT_EQ(0, Items[1]->AsArray().Num());
}

TEST(JsonReaderTest, MembersKeepFirstOrderAndLaterDuplicatesReplaceIgnoringCase)
{
	TSharedPtr<FJsonObject> Object;
	ASSERT_TRUE(ReadObject(TEXT("{\"Name\":\"a\",\"Team\":1,\"name\":\"b\",\"Score\":2,\"NAME\":\"c\"}"), Object));
	// Five members fold to three, because "name" and "NAME" replace the value of "Name" in its
	// first position.
	ASSERT_EQ(3, Object->Values.Num());
	TArray<FString> Keys;
	Object->Values.GenerateKeyArray(Keys);
	// == ignores case here, so the test leaves open which spelling of the key is kept. The other
	// two keys are checked exactly.
	EXPECT_TRUE(Keys[0] == TEXT("name"));
	EXPECT_TRUE(Keys[1].Equals(TEXT("Team")));
	EXPECT_TRUE(Keys[2].Equals(TEXT("Score")));
	EXPECT_TRUE(Object->GetStringField(TEXT("Name")).Equals(TEXT("c")));
	EXPECT_TRUE(Object->HasField(TEXT("SCORE")));
	EXPECT_FALSE(Object->HasField(TEXT("Absent")));

	FString Text;
	EXPECT_FALSE(Object->TryGetStringField(TEXT("Absent"), Text));
	bool bFlag = false;
	EXPECT_FALSE(Object->TryGetBoolField(TEXT("Absent"), bFlag));
}

TEST(JsonReaderTest, DeepNestingFailsCleanly)
{
	// Far deeper than any stack could recurse through: refused, no crash.
	TSharedPtr<FJsonValue> Value;
	EXPECT_FALSE(ReadValue(FString::ChrN(100000, TEXT('[')), Value));
	// The closing brackets make this text well formed, so depth alone is the reason for refusal.
	// The unclosed text above would fail in any case.
	EXPECT_FALSE(ReadValue(FString::ChrN(100000, TEXT('[')) + FString::ChrN(100000, TEXT(']')), Value));
	FString Objects;
	for (int32 Index = 0; Index < 50000; ++Index)
	{
		Objects += TEXT("{\"a\":");
	}
	EXPECT_FALSE(ReadValue(Objects, Value));

	// Nesting up to the reader's bound is fine.
	EXPECT_TRUE(ReadValue(FString::ChrN(512, TEXT('[')) + FString::ChrN(512, TEXT(']')), Value));
	// One level more than the accepted 512 must fail, which fixes the bound from both sides.
	EXPECT_FALSE(ReadValue(FString::ChrN(513, TEXT('[')) + FString::ChrN(513, TEXT(']')), Value));
}

TEST(JsonReaderTest, ReportsWhereParsingFailed)
{
	const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(TEXT("{\n  \"a\": tru\n}"));
	TSharedPtr<FJsonObject> Object;
	EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Object));
	EXPECT_FALSE(Reader->GetErrorMessage().IsEmpty());
	EXPECT_EQ(2u, Reader->GetLineNumber());
}

TEST(JsonReaderTest, LargeDocumentsParse)
{
	FString Text(TEXT("["));
	for (int32 Index = 0; Index < 20000; ++Index)
	{
		// The comma goes before each element except the first, since a trailing comma would make
		// the reader refuse the whole text.
		if (Index > 0)
		{
			Text += TEXT(",");
		}
		Text += FString::Printf(TEXT("{\"id\":%d,\"name\":\"player %d\"}"), Index, Index);
	}
	Text += TEXT("]");
	TSharedPtr<FJsonValue> Value;
	ASSERT_TRUE(ReadValue(Text, Value));
	const TArray<TSharedPtr<FJsonValue>>& Items = Value->AsArray();
	ASSERT_EQ(20000, Items.Num());
	EXPECT_TRUE(Items[19999]->AsObject()->GetStringField(TEXT("name")).Equals(TEXT("player 19999")));
}
}
