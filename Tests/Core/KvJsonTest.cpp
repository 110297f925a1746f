#include "KvJson.h"

#include "KvValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint32> FUnits;
typedef std::vector<uint8> FBytes;

/**
 * The elements of a text exactly (the text's own comparison ignores case), one code unit each: the same in both
 * widths of the wide character, and printable in failure messages.
 */
std::u32string W(const FString& Text)
{
	std::u32string Units;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		Units.push_back(static_cast<char32_t>(static_cast<uint32>(Text[Index])));
	}
	return Units;
}

/** A text of exactly these elements, surrogates and (with 4-byte elements) values above U+FFFF included. */
FString Text(const FUnits& Units)
{
	FString Result;
	for (const uint32 Unit : Units)
	{
		EXPECT_EQ(static_cast<uint32>(static_cast<TCHAR>(Unit)), Unit) << "the element does not fit: a test mistake";
		Result.AppendChar(static_cast<TCHAR>(Unit));
	}
	return Result;
}

FString TextOf(const std::u32string& Units)
{
	return Text(FUnits(Units.begin(), Units.end()));
}

FUnits UnitsOf(const FString& Text)
{
	FUnits Units;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		Units.push_back(static_cast<uint32>(Text[Index]));
	}
	return Units;
}

FBytes Utf8Of(const FString& Text)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	return FBytes(Bytes.GetData(), Bytes.GetData() + Bytes.Num());
}

FUnits FromUtf8Units(const FBytes& Bytes)
{
	return UnitsOf(KvJson::FromUtf8(Bytes.data(), static_cast<int32>(Bytes.size())));
}

std::u32string Repeat(const std::u32string& Piece, int32 Times)
{
	std::u32string Result;
	for (int32 Index = 0; Index < Times; ++Index)
	{
		Result += Piece;
	}
	return Result;
}

std::u32string EncodeOne(const FKvValue& Value)
{
	FKvObject Object;
	Object.Set(TEXT("v"), Value);
	return W(KvJson::Encode(Object));
}

const uint32 Fffd = 0xFFFD;
}

TEST(KvJsonSanitize, CleansControlsAndBrokenSurrogates)
{
	struct FCase
	{
		const char* Name;
		FUnits In;
		FUnits Expected;
	};
	const std::vector<FCase> Cases = {
		{"tab, line feed, carriage return become spaces", {'a', 9, 'b', 10, 'c', 13}, {'a', ' ', 'b', ' ', 'c', ' '}},
		{"bell, escape, unit separator and DEL dropped", {7, 'a', 27, 31, 127, 'b'}, {'a', 'b'}},
		{"C1 controls and non-ASCII kept", {128, 159, 0xE9, 0xFFFE}, {128, 159, 0xE9, 0xFFFE}},
		{"surrogate pair kept", {0xD83D, 0xDE00}, {0xD83D, 0xDE00}},
		{"lone high surrogate at the end", {'a', 0xD83D}, {'a', Fffd}},
		{"lone low surrogate", {0xDE00, 'a'}, {Fffd, 'a'}},
		{"reversed pair", {0xDE00, 0xD83D}, {Fffd, Fffd}},
		{"high before a pair", {0xD83D, 0xD83D, 0xDE00}, {Fffd, 0xD83D, 0xDE00}},
		{"high before a control", {0xD83D, 9}, {Fffd, ' '}},
		{"pair of the last character kept", {0xDBFF, 0xDFFF}, {0xDBFF, 0xDFFF}},
#if PLATFORM_TCHAR_IS_4_BYTES
		{"whole character above U+FFFF kept", {0x1F600, 0x10FFFF}, {0x1F600, 0x10FFFF}},
		{"element above U+10FFFF kept", {0x110000, 0xFFFFFFFF}, {0x110000, 0xFFFFFFFF}},
#endif
		{"empty", {}, {}},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(UnitsOf(KvJson::Sanitize(Text(Case.In))), Case.Expected) << Case.Name;
	}
}

TEST(KvJsonEncode, MembersInOrderWithoutWhiteSpaceAndNullLeftOut)
{
	FKvObject Object;
	Object.Text(TEXT("Name"), TEXT("Ann")).Number(TEXT("Kills"), 3).Real(TEXT("Ratio"), 0.5).Flag(TEXT("Alive"), true);
	Object.Set(TEXT("Gone"), FKvValue());
	EXPECT_EQ(W(KvJson::Encode(Object)), U"{\"Name\":\"Ann\",\"Kills\":3,\"Ratio\":0.5,\"Alive\":true}");

	FKvObject Empty;
	EXPECT_EQ(W(KvJson::Encode(Empty)), U"{}");
}

TEST(KvJsonEncode, LeftOutMembersTakeTheirCommaWithThem)
{
	FKvValue NullObject;
	NullObject.Kind = FKvValue::EKind::Object;
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();

	FKvObject Object;
	Object.Set(TEXT("a"), FKvValue());
	Object.Set(TEXT("b"), FKvValue::OfDouble(NaN));
	Object.Number(TEXT("c"), 1);
	Object.Set(TEXT("d"), FKvValue::OfDouble(Inf));
	Object.Set(TEXT("e"), NullObject);
	Object.Flag(TEXT("f"), false);
	Object.Set(TEXT("g"), FKvValue::OfDouble(-Inf));
	EXPECT_EQ(W(KvJson::Encode(Object)), U"{\"c\":1,\"f\":false}");

	FKvObject Nothing;
	Nothing.Set(TEXT("a"), FKvValue()).Set(TEXT("b"), FKvValue::OfDouble(NaN));
	EXPECT_EQ(W(KvJson::Encode(Nothing)), U"{}");
}

TEST(KvJsonEncode, NumberForms)
{
	struct FCase
	{
		FKvValue Value;
		const char32_t* Expected;
	};
	const std::vector<FCase> Cases = {
		{FKvValue::OfInteger(3), U"3"},
		{FKvValue::OfInteger(0), U"0"},
		{FKvValue::OfInteger(-42), U"-42"},
		{FKvValue::OfInteger(std::numeric_limits<int64>::max()), U"9223372036854775807"},
		{FKvValue::OfInteger(std::numeric_limits<int64>::min()), U"-9223372036854775808"},
		{FKvValue::OfDouble(3.0), U"3.0"},
		{FKvValue::OfDouble(2.0), U"2.0"},
		{FKvValue::OfDouble(0.5), U"0.5"},
		{FKvValue::OfDouble(-2.5), U"-2.5"},
		{FKvValue::OfDouble(1.0 / 3.0), U"0.333333"},
		{FKvValue::OfDouble(2.0 / 3.0), U"0.666667"},
		{FKvValue::OfDouble(0.0000015), U"0.000002"},
		{FKvValue::OfDouble(1e-8), U"0.0"},
		{FKvValue::OfDouble(-1e-8), U"-0.0"},
		{FKvValue::OfDouble(0.0), U"0.0"},
		{FKvValue::OfDouble(-0.0), U"0.0"},
		{FKvValue::OfDouble(1e20), U"100000000000000000000.0"},
		{FKvValue::OfDouble(-1234567.25), U"-1234567.25"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(EncodeOne(Case.Value), std::u32string(U"{\"v\":") + Case.Expected + U"}");
	}
}

/** Switches the C library's numeric locale for one test and back; IsSet() tells whether the locale exists here. */
class FNumericLocale
{
public:
	explicit FNumericLocale(const char* Name)
		: Previous(std::setlocale(LC_NUMERIC, nullptr))
		, bSet(std::setlocale(LC_NUMERIC, Name) != nullptr)
	{
	}
	~FNumericLocale() { std::setlocale(LC_NUMERIC, Previous.c_str()); }
	bool IsSet() const { return bSet; }

private:
	std::string Previous;
	bool bSet;
};

TEST(KvJsonEncode, NumbersAreTheSameUnderADecimalCommaLocale)
{
	// Tools/install-deps.sh generates the locale; a machine without it cannot show the fault.
	const FNumericLocale German("de_DE.UTF-8");
	if (!German.IsSet())
	{
		GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
	}
	ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

	FKvObject Object;
	Object.Real(TEXT("a"), 2.5).Real(TEXT("b"), -1234567.25).Real(TEXT("c"), 1.0 / 3.0).Real(TEXT("d"), 3.0);
	Object.Real(TEXT("e"), 1e20).Number(TEXT("f"), 7);
	const std::u32string Expected =
		U"{\"a\":2.5,\"b\":-1234567.25,\"c\":0.333333,\"d\":3.0,\"e\":100000000000000000000.0,\"f\":7}";
	EXPECT_EQ(W(KvJson::Encode(Object)), Expected);

	// And read back as written, also a number long enough to take the reader's slow path.
	TSharedPtr<FKvObject> Out;
	ASSERT_TRUE(KvJson::TryDecode(TextOf(Expected), Out));
	Out->Real(TEXT("d"), 3.0);
	EXPECT_EQ(W(KvJson::Encode(*Out)), Expected) << "a whole Double reads back as an Integer";
	ASSERT_TRUE(KvJson::TryDecode(TEXT("{\"g\":0.12345678901234567890123}"), Out));
	EXPECT_DOUBLE_EQ(Out->Find(TEXT("g"))->Double, 0.12345678901234567890123);
}

TEST(KvJsonEncode, StringsAndKeysAreSanitizedThenEscaped)
{
	// Same text as escaping the sanitized form, for keys and string values alike.
	const std::vector<FUnits> Texts = {
		{'"', '\\', '/', 0x1F},
		{'a', 9, 'b', 10, 13, 8, 12, 127, 0xE9},
		{0xD83D, 0xDE00, 0xDE00, 0xD83D, '"'},
#if PLATFORM_TCHAR_IS_4_BYTES
		{0x1F600, 0x110000, '\\', '\\'},
#endif
	};
	for (const FUnits& Units : Texts)
	{
		const FString Raw = Text(Units);
		FString Escaped;
		KvJson::AppendEscaped(Escaped, KvJson::Sanitize(Raw));

		FKvObject Object;
		Object.TextAlways(Raw, Raw);
		EXPECT_EQ(W(KvJson::Encode(Object)), U"{" + W(Escaped) + U":" + W(Escaped) + U"}");
	}

	FKvObject Quoted;
	Quoted.Text(TEXT("k\"ey"), Text({'"', '\\', '/', 0x1F, 0xE9}));
	EXPECT_EQ(W(KvJson::Encode(Quoted)), U"{\"k\\\"ey\":\"\\\"\\\\/\xE9\"}");
}

TEST(KvJsonEncode, AppendEscapedWritesEveryRowOfTheTable)
{
	FString Out = TEXT("x");
	KvJson::AppendEscaped(Out, Text({'"', '\\', '/', 0x1F, 8, 9, 10, 12, 13, 1, 127, 0xE9, 0xD83D, 0xDE00, 'z'}));
	EXPECT_EQ(W(Out), U"x\"\\\"\\\\/\\u001f\\b\\t\\n\\f\\r\\u0001\\u007f\xE9\xD83D\xDE00z\"");
}

TEST(KvJsonEncode, ArraysLeaveOutWhatWritesNothing)
{
	FKvValue NullObject;
	NullObject.Kind = FKvValue::EKind::Object;

	FKvValue Array = FKvValue::OfArray();
	Array.Items.Add(MakeShared<FKvValue>());
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(1)));
	Array.Items.Add(MakeShared<FKvValue>());
	Array.Items.Add(TSharedPtr<FKvValue>());
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfDouble(std::nan(""))));
	Array.Items.Add(MakeShared<FKvValue>(NullObject));
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(2)));
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfArray()));
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfObject(FKvObject::Make())));
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfText(Text({'a', 7}))));
	EXPECT_EQ(EncodeOne(Array), U"{\"v\":[1,2,[],{},\"a\"]}");

	FKvValue OnlyNulls = FKvValue::OfArray();
	OnlyNulls.Items.Add(MakeShared<FKvValue>());
	OnlyNulls.Items.Add(TSharedPtr<FKvValue>());
	EXPECT_EQ(EncodeOne(OnlyNulls), U"{\"v\":[]}");

	FKvObject Setters;
	Setters.Strings(TEXT("s"), TArray<FString>{TEXT("x"), FString()}).Integers(TEXT("i"), TArray<int32>());
	EXPECT_EQ(W(KvJson::Encode(Setters)), U"{\"s\":[\"x\",\"\"],\"i\":[]}");
}

TEST(KvJsonEncode, AppendValueTellsWhetherItWrote)
{
	FString Out;
	EXPECT_FALSE(KvJson::AppendValue(Out, FKvValue(), 0));
	EXPECT_FALSE(KvJson::AppendValue(Out, FKvValue::OfDouble(std::nan("")), 0));
	EXPECT_FALSE(KvJson::AppendValue(Out, FKvValue::OfInteger(1), KvJson::MaxDepth + 1));
	EXPECT_TRUE(Out.IsEmpty());
	EXPECT_TRUE(KvJson::AppendValue(Out, FKvValue::OfInteger(1), KvJson::MaxDepth));
	EXPECT_EQ(W(Out), U"1");
}

namespace
{
/** Objects nested Levels deep, counting the outer one as level 1; the innermost holds "x":1. */
TSharedRef<FKvObject> NestedObjects(int32 Levels)
{
	TSharedRef<FKvObject> Inner = FKvObject::Make();
	Inner->Number(TEXT("x"), 1);
	for (int32 Level = Levels - 1; Level >= 1; --Level)
	{
		TSharedRef<FKvObject> Outer = FKvObject::Make();
		Outer->Child(TEXT("a"), Inner);
		Inner = Outer;
	}
	return Inner;
}

/** An object whose member "a" holds arrays nested so that the innermost is at level Levels and holds 1. */
TSharedRef<FKvObject> NestedArrays(int32 Levels)
{
	FKvValue Inner = FKvValue::OfArray();
	Inner.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(1)));
	for (int32 Level = Levels - 1; Level >= 2; --Level)
	{
		FKvValue Outer = FKvValue::OfArray();
		Outer.Items.Add(MakeShared<FKvValue>(Inner));
		Inner = Outer;
	}
	TSharedRef<FKvObject> Object = FKvObject::Make();
	Object->Set(TEXT("a"), Inner);
	return Object;
}
}

TEST(KvJsonEncode, SeventeenLevelsAreWrittenAndTheEighteenthEmpty)
{
	const std::u32string Open = U"{\"a\":";
	EXPECT_EQ(W(KvJson::Encode(*NestedObjects(17))), Repeat(Open, 16) + U"{\"x\":1}" + Repeat(U"}", 16));
	EXPECT_EQ(W(KvJson::Encode(*NestedObjects(18))), Repeat(Open, 17) + U"{}" + Repeat(U"}", 17));
	EXPECT_EQ(W(KvJson::Encode(*NestedObjects(30))), Repeat(Open, 17) + U"{}" + Repeat(U"}", 17));

	EXPECT_EQ(W(KvJson::Encode(*NestedArrays(17))), U"{\"a\":" + Repeat(U"[", 16) + U"1" + Repeat(U"]", 16) + U"}");
	EXPECT_EQ(W(KvJson::Encode(*NestedArrays(18))), U"{\"a\":" + Repeat(U"[", 17) + Repeat(U"]", 17) + U"}");

	// An object in an array at level 18, and an array in an object at level 18.
	FKvValue Arrays = FKvValue::OfArray();
	Arrays.Items.Add(MakeShared<FKvValue>(FKvValue::OfObject(NestedObjects(1))));
	for (int32 Level = 16; Level >= 2; --Level)
	{
		FKvValue Outer = FKvValue::OfArray();
		Outer.Items.Add(MakeShared<FKvValue>(Arrays));
		Arrays = Outer;
	}
	EXPECT_EQ(EncodeOne(Arrays), U"{\"v\":" + Repeat(U"[", 16) + U"{}" + Repeat(U"]", 16) + U"}");
	TSharedRef<FKvObject> Deep = NestedObjects(16);
	FKvObject* Level16 = &Deep.Get();
	for (int32 Level = 1; Level < 16; ++Level)
	{
		Level16 = Level16->Find(TEXT("a"))->Object.Get();
	}
	FKvValue Level18Array = FKvValue::OfArray();
	Level18Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(7)));
	const TSharedRef<FKvObject> Level17 = FKvObject::Make();
	Level17->Set(TEXT("arr"), Level18Array).Number(TEXT("y"), 2);
	Level16->Child(TEXT("b"), Level17);
	EXPECT_EQ(W(KvJson::Encode(*Deep)), Repeat(Open, 15) + U"{\"x\":1,\"b\":{\"arr\":[],\"y\":2}}" + Repeat(U"}", 15));
}

TEST(KvJsonEncode, AnObjectHoldingItselfStopsAtTheDepthLimit)
{
	const TSharedRef<FKvObject> Loop = FKvObject::Make();
	Loop->Child(TEXT("a"), Loop);
	EXPECT_EQ(W(KvJson::Encode(*Loop)), Repeat(U"{\"a\":", 17) + U"{}" + Repeat(U"}", 17));
	Loop->Set(TEXT("a"), FKvValue()); // break the cycle so the object is freed
}

TEST(KvJsonDepth, CountsBracketsOutsideStringsOnly)
{
	struct FCase
	{
		const char32_t* Text;
		int32 Limit;
		bool bExceeds;
	};
	const std::vector<FCase> Cases = {
		{U"{\"a\":\"{{{{\"}", 1, false},
		{U"[[1]]", 1, true},
		{U"[1]", 1, false},
		{U"{\"a\":\"\\\"{{\"}", 1, false},
		{U"{\"a\":\"\\\\\",\"b\":{}}", 1, true},
		{U"{}{}{}", 1, false},
		{U"}}}{{", 1, false},
		{U"{", 0, true},
		{U"", 0, false},
		{U"x", 0, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(KvJson::ExceedsDepth(TextOf(Case.Text), Case.Limit), Case.bExceeds)
			<< ::testing::PrintToString(std::u32string(Case.Text));
	}
	const std::u32string Sixteen = Repeat(U"{\"a\":", 15) + U"{}" + Repeat(U"}", 15);
	EXPECT_FALSE(KvJson::ExceedsDepth(TextOf(Sixteen), 16));
	EXPECT_TRUE(KvJson::ExceedsDepth(TextOf(Sixteen), 15));
}

TEST(KvJsonDecode, AcceptsOneObjectAndRefusesTheRest)
{
	struct FCase
	{
		std::u32string Text;
		bool bAccepted;
	};
	const std::vector<FCase> Cases = {
		{U"  {\"a\":1}  ", true},
		{U"\t\r\n{}\n", true},
		{U"{\"s\":\"" + Repeat(U"{", 40) + U"\"}", true},
		{Repeat(U"{\"a\":", 15) + U"{}" + Repeat(U"}", 15), true},
		{U"{\"a\":" + Repeat(U"[", 15) + Repeat(U"]", 15) + U"}", true},
		{Repeat(U"{\"a\":", 16) + U"{}" + Repeat(U"}", 16), false},
		{U"{\"a\":" + Repeat(U"[", 16) + Repeat(U"]", 16) + U"}", false},
		{U"", false},
		{U"   ", false},
		{U"[1]", false},
		{U"\"text\"", false},
		{U"{", false},
		{U"{\"a\":}", false},
		{U"{} {}", false},
		{U"{}x", false},
		{U"{'a':1}", false},
	};
	for (const FCase& Case : Cases)
	{
		TSharedPtr<FKvObject> Out = FKvObject::Make();
		EXPECT_EQ(KvJson::TryDecode(TextOf(Case.Text), Out), Case.bAccepted)
			<< ::testing::PrintToString(std::u32string(Case.Text));
		EXPECT_EQ(Out.IsValid(), Case.bAccepted) << ::testing::PrintToString(std::u32string(Case.Text));
	}
}

TEST(KvJsonDecode, ConvertsEachKindOfValue)
{
	TSharedPtr<FKvObject> Out;
	ASSERT_TRUE(KvJson::TryDecode(TEXT("{\"i\":5,\"w\":5.0,\"h\":5.5,\"big\":1e300,\"max\":9007199254740992,"
									   "\"min\":-9007199254740992,\"over\":18014398509481984,\"neg\":-0.25,"
									   "\"n\":null,\"t\":true,\"f\":false,\"s\":\"a\\u0001\\ud83d\\ude00\\\"\","
									   "\"o\":{\"x\":null,\"y\":[]},\"a\":[1,null,\"b\",[null],{}]}"),
		Out));
	ASSERT_TRUE(Out.IsValid());
	const FKvObject& Object = *Out;

	const std::vector<std::u32string> Keys = {
		U"i", U"w", U"h", U"big", U"max", U"min", U"over", U"neg", U"t", U"f", U"s", U"o", U"a"};
	ASSERT_EQ(Object.Num(), static_cast<int32>(Keys.size()));
	for (int32 Index = 0; Index < Object.Num(); ++Index)
	{
		EXPECT_EQ(W(Object.KeyAt(Index)), Keys[Index]) << "reader order, null member left out";
	}

	struct FNumber
	{
		const TCHAR* Key;
		FKvValue::EKind Kind;
		double Value;
	};
	const std::vector<FNumber> Numbers = {
		{TEXT("i"), FKvValue::EKind::Integer, 5.0},
		{TEXT("w"), FKvValue::EKind::Integer, 5.0},
		{TEXT("h"), FKvValue::EKind::Double, 5.5},
		{TEXT("big"), FKvValue::EKind::Double, 1e300},
		{TEXT("max"), FKvValue::EKind::Integer, 9007199254740992.0},
		{TEXT("min"), FKvValue::EKind::Integer, -9007199254740992.0},
		{TEXT("over"), FKvValue::EKind::Double, 18014398509481984.0},
		{TEXT("neg"), FKvValue::EKind::Double, -0.25},
	};
	for (const FNumber& Number : Numbers)
	{
		const FKvValue* Value = Object.Find(Number.Key);
		ASSERT_NE(Value, nullptr) << ::testing::PrintToString(W(Number.Key));
		EXPECT_EQ(Value->Kind, Number.Kind) << ::testing::PrintToString(W(Number.Key));
		EXPECT_EQ(Value->Double, Number.Value) << ::testing::PrintToString(W(Number.Key));
		if (Number.Kind == FKvValue::EKind::Integer)
		{
			EXPECT_EQ(Value->Integer, static_cast<int64>(Number.Value)) << ::testing::PrintToString(W(Number.Key));
		}
	}

	bool bFlag = false;
	EXPECT_TRUE(Object.TryGetFlag(TEXT("t"), bFlag) && bFlag);
	EXPECT_TRUE(Object.TryGetFlag(TEXT("f"), bFlag) && !bFlag);
	EXPECT_EQ(UnitsOf(Object.GetText(TEXT("s"))), (FUnits{'a', 1, 0xD83D, 0xDE00, '"'})) << "decoded, not sanitized";

	const FKvValue* Child = Object.Find(TEXT("o"));
	ASSERT_TRUE(Child != nullptr && Child->Object.IsValid());
	EXPECT_EQ(Child->Object->Num(), 1);
	EXPECT_EQ(Child->Object->Find(TEXT("y"))->Kind, FKvValue::EKind::Array);

	const FKvValue* Array = Object.Find(TEXT("a"));
	ASSERT_TRUE(Array != nullptr && Array->Kind == FKvValue::EKind::Array);
	ASSERT_EQ(Array->Items.Num(), 4);
	EXPECT_EQ(Array->Items[0]->Integer, 1);
	EXPECT_EQ(W(Array->Items[1]->Text), U"b");
	EXPECT_EQ(Array->Items[2]->Items.Num(), 0);
	EXPECT_EQ(Array->Items[3]->Kind, FKvValue::EKind::Object);
}

TEST(KvJsonDecode, KeysDifferingOnlyInCaseMakeOneMember)
{
	TSharedPtr<FKvObject> Out;
	ASSERT_TRUE(KvJson::TryDecode(TEXT("{\"Name\":\"a\",\"x\":1,\"NAME\":\"b\"}"), Out));
	EXPECT_EQ(Out->Num(), 2);
	EXPECT_EQ(W(Out->GetText(TEXT("name"))), U"b");
	EXPECT_EQ(W(Out->KeyAt(1)), U"x");
}

TEST(KvJsonDecode, WideObjectsKeepTheReaderRules)
{
	// Members in order of first appearance, each with its latest spelling and value, gone when that value is null:
	// the same on either side of the size where keys get an index, and for many repeats.
	const auto Number = [](int32 Value) { return W(FString::Printf(TEXT("%d"), Value)); };
	for (const int32 Count : {5, FKvObject::IndexedFrom + 3, 4000})
	{
		std::u32string Text = U"{";
		std::vector<std::u32string> Keys;
		std::vector<std::u32string> Values;
		const auto Add = [&](const std::u32string& Key, const std::u32string& Value)
		{ Text += (Text.size() > 1 ? U",\"" : U"\"") + Key + U"\":" + Value; };
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Add(U"Key" + Number(Index), Number(Index));
			Keys.push_back(U"Key" + Number(Index));
			Values.push_back(Number(Index));
		}
		for (int32 Index = 0; Index < Count; Index += 3)
		{
			// Repeated in capitals: a new value, or null, which takes the member out.
			const bool bNull = Index % 2 == 0;
			Add(U"KEY" + Number(Index), bNull ? U"null" : U"-1");
			Keys[Index] = U"KEY" + Number(Index);
			Values[Index] = bNull ? U"" : U"-1";
		}
		Text += U"}";

		TSharedPtr<FKvObject> Out;
		ASSERT_TRUE(KvJson::TryDecode(TextOf(Text), Out)) << Count;
		std::u32string Expected = U"{";
		for (size_t Index = 0; Index < Keys.size(); ++Index)
		{
			if (!Values[Index].empty())
			{
				Expected += (Expected.size() > 1 ? U",\"" : U"\"") + Keys[Index] + U"\":" + Values[Index];
			}
		}
		EXPECT_EQ(W(KvJson::Encode(*Out)), Expected + U"}") << Count;
		EXPECT_EQ(Out->Find(TEXT("key0")), nullptr);
		ASSERT_NE(Out->Find(TEXT("key3")), nullptr);
		EXPECT_EQ(Out->Find(TEXT("key3"))->Integer, -1);
	}
}

TEST(KvJsonDecode, RoundTripsWhatTheEncoderWrites)
{
	FKvObject Object;
	Object.Text(TEXT("Name"), Text({'A', '"', '\\', 0xE9, 0xD83D, 0xDE00}))
		.Number(TEXT("Big"), -9007199254740992LL)
		.Real(TEXT("Ratio"), 0.25)
		.Real(TEXT("Whole"), 3.0)
		.Strings(TEXT("List"), TArray<FString>{TEXT("x"), FString()})
		.Child(TEXT("Child"), NestedObjects(3));
	const FString Encoded = KvJson::Encode(Object);
	TSharedPtr<FKvObject> Out;
	ASSERT_TRUE(KvJson::TryDecode(Encoded, Out));
	// A whole Double comes back as an Integer; everything else is unchanged.
	EXPECT_EQ(Out->Find(TEXT("Whole"))->Kind, FKvValue::EKind::Integer);
	Out->Real(TEXT("Whole"), 3.0);
	EXPECT_EQ(W(KvJson::Encode(*Out)), W(Encoded));
}

TEST(KvJsonUtf8, ToUtf8Vectors)
{
	struct FCase
	{
		const char* Name;
		FUnits In;
		FBytes Expected;
	};
	const std::vector<FCase> Cases = {
		{"ASCII", {'A', 'z'}, {0x41, 0x7A}},
		{"e acute", {0xE9}, {0xC3, 0xA9}},
		{"last two-byte", {0x7FF}, {0xDF, 0xBF}},
		{"first three-byte", {0x800}, {0xE0, 0xA0, 0x80}},
		{"last BMP", {0xFFFF}, {0xEF, 0xBF, 0xBF}},
		{"surrogate pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
		{"lone low surrogate", {0xDE00}, {0xEF, 0xBF, 0xBD}},
		{"lone high at the end", {'a', 0xD83D}, {0x61, 0xEF, 0xBF, 0xBD}},
		{"high before ASCII", {0xD83D, 'a'}, {0xEF, 0xBF, 0xBD, 0x61}},
		{"two highs then a low", {0xD83D, 0xD83D, 0xDE00}, {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
		{"pair of U+10FFFF", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
		{"pair of U+10000", {0xD800, 0xDC00}, {0xF0, 0x90, 0x80, 0x80}},
#if PLATFORM_TCHAR_IS_4_BYTES
		{"whole element above U+FFFF", {0x1F600}, {0xF0, 0x9F, 0x98, 0x80}},
		{"U+10FFFF", {0x10FFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
		{"above U+10FFFF", {0x110000, 0xFFFFFFFF}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
#endif
		{"empty", {}, {}},
	};
	// Each case also among runs of ASCII, which are written sixteen elements at a time: at the start, in the middle
	// and at the end of a block.
	const int32 Pads[] = {0, 1, 7, 15, 16, 19};
	for (const FCase& Case : Cases)
	{
		for (const int32 Before : Pads)
		{
			for (const int32 After : Pads)
			{
				FUnits In(static_cast<size_t>(Before), 'a');
				In.insert(In.end(), Case.In.begin(), Case.In.end());
				In.insert(In.end(), static_cast<size_t>(After), 'z');
				FBytes Expected(static_cast<size_t>(Before), 'a');
				Expected.insert(Expected.end(), Case.Expected.begin(), Case.Expected.end());
				Expected.insert(Expected.end(), static_cast<size_t>(After), 'z');
				const std::string Where =
					std::string(Case.Name) + " after " + std::to_string(Before) + " before " + std::to_string(After);
				EXPECT_EQ(Utf8Of(Text(In)), Expected) << Where;
				EXPECT_EQ(KvJson::Utf8Length(Text(In)), static_cast<int32>(Expected.size())) << Where;
			}
		}
	}

	TArray<uint8> Reused;
	Reused.Add(0xAA);
	KvJson::ToUtf8(TEXT("b"), Reused);
	ASSERT_EQ(Reused.Num(), 1) << "the old contents are replaced";
	EXPECT_EQ(Reused[0], 'b');
}

TEST(KvJsonUtf8, FromUtf8Vectors)
{
	struct FCase
	{
		const char* Name;
		FBytes In;
		FUnits Expected;
	};
	const std::vector<FCase> Cases = {
		{"ASCII", {0x41, 0x7A}, {'A', 'z'}},
		{"e acute", {0xC3, 0xA9}, {0xE9}},
		{"four bytes to a pair", {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
		{"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
		{"overlong two-byte", {0xC0, 0x80}, {Fffd, Fffd}},
		{"overlong three-byte", {0xE0, 0x80, 0x80}, {Fffd, Fffd, Fffd}},
		{"overlong four-byte", {0xF0, 0x8F, 0xBF, 0xBF}, {Fffd, Fffd, Fffd, Fffd}},
		{"cut short at the end", {0xE2, 0x82}, {Fffd, Fffd}},
		{"encoded surrogate", {0xED, 0xA0, 0x80}, {Fffd, Fffd, Fffd}},
		{"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {Fffd, Fffd, Fffd, Fffd}},
		{"NUL", {0x00}, {Fffd}},
		{"stray continuation", {0x80, 0xBF}, {Fffd, Fffd}},
		{"lead bytes F8 and FF", {0xF8, 0xFF}, {Fffd, Fffd}},
		{"lead F5", {0xF5, 0x80, 0x80, 0x80}, {Fffd, Fffd, Fffd, Fffd}},
		{"broken sequence then ASCII", {0x41, 0xC3, 0x42}, {'A', Fffd, 'B'}},
		{"lead before a new lead", {0xE2, 0xC3, 0xA9}, {Fffd, 0xE9}},
		// Control characters end a fast run of plain bytes, yet read as themselves.
		{"control characters", {0x01, 0x1D, 0x1F, 0x7F, 0x09}, {0x01, 0x1D, 0x1F, 0x7F, 0x09}},
		{"a block of control characters", FBytes(40, 0x1D), FUnits(40, 0x1D)},
	};
	// The same cases among runs of ASCII, which are read sixteen or thirty-two bytes at a time, the last few by
	// looking again at the last sixteen: every case stands at the start, in the middle and at the end of a block.
	const int32 Pads[] = {0, 1, 3, 7, 15, 16, 19, 31, 32, 33, 47, 64};
	for (const FCase& Case : Cases)
	{
		for (const int32 Before : Pads)
		{
			for (const int32 After : Pads)
			{
				FCase Padded = Case;
				Padded.In.insert(Padded.In.begin(), static_cast<size_t>(Before), 'a');
				Padded.In.insert(Padded.In.end(), static_cast<size_t>(After), 'z');
				Padded.Expected.insert(Padded.Expected.begin(), static_cast<size_t>(Before), 'a');
				Padded.Expected.insert(Padded.Expected.end(), static_cast<size_t>(After), 'z');
				const std::string Where =
					std::string(Case.Name) + " after " + std::to_string(Before) + " before " + std::to_string(After);
				EXPECT_EQ(FromUtf8Units(Padded.In), Padded.Expected) << Where;
				// Decoding over an earlier text replaces it whole.
				FString Reused(TEXT("an earlier, longer frame that was decoded into this text before"));
				KvJson::FromUtf8(Padded.In.data(), static_cast<int32>(Padded.In.size()), Reused);
				EXPECT_EQ(UnitsOf(Reused), Padded.Expected) << Where;

				// Up to a separator, the bytes before it read exactly as they would alone, whatever follows.
				const FBytes Tails[] = {{0x1E}, {0x1E, 0x80, 0xA9}, {0x1E, 'b', 0x1E}, FBytes(20, 0x1E)};
				for (const FBytes& Tail : Tails)
				{
					FBytes Framed = Padded.In;
					Framed.insert(Framed.end(), Tail.begin(), Tail.end());
					FString Frame(TEXT("earlier"));
					EXPECT_EQ(KvJson::FromUtf8Frame(Framed.data(), static_cast<int32>(Framed.size()), Frame),
						static_cast<int32>(Padded.In.size()))
						<< Where;
					EXPECT_EQ(UnitsOf(Frame), Padded.Expected) << Where;
				}
				FString Unframed;
				EXPECT_EQ(
					KvJson::FromUtf8Frame(Padded.In.data(), static_cast<int32>(Padded.In.size()), Unframed), INDEX_NONE)
					<< Where;
			}
		}
	}

	const uint8 Bytes[] = {0xC3, 0xA9};
	EXPECT_EQ(UnitsOf(KvJson::FromUtf8(Bytes, 1)), (FUnits{Fffd})) << "bytes past Count are not read";
	EXPECT_TRUE(KvJson::FromUtf8(Bytes, 0).IsEmpty());
	EXPECT_TRUE(KvJson::FromUtf8(Bytes, -1).IsEmpty());
	EXPECT_TRUE(KvJson::FromUtf8(nullptr, 2).IsEmpty());
	const uint8 CutBySeparator[] = {0xE2, 0x1E, 0x82};
	FString Frame;
	EXPECT_EQ(KvJson::FromUtf8Frame(CutBySeparator, 3, Frame), 1);
	EXPECT_EQ(UnitsOf(Frame), (FUnits{Fffd})) << "a separator never continues a character";
	EXPECT_EQ(KvJson::FromUtf8Frame(CutBySeparator + 1, 2, Frame), 0);
	EXPECT_TRUE(Frame.IsEmpty());
	EXPECT_EQ(KvJson::FromUtf8Frame(CutBySeparator, 0, Frame), INDEX_NONE);
}

TEST(KvJsonUtf8, ValidTextRoundTrips)
{
	const FString Original =
		Text({'a', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF});
	const FBytes Bytes = Utf8Of(Original);
	EXPECT_EQ(UnitsOf(KvJson::FromUtf8(Bytes.data(), static_cast<int32>(Bytes.size()))), UnitsOf(Original));
}

namespace
{
bool IsHigh(uint32 Unit)
{
	return Unit >= 0xD800 && Unit <= 0xDBFF;
}

bool IsLow(uint32 Unit)
{
	return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

/** The cleaning rules, element by element, as plainly as they can be written. */
FUnits PlainSanitize(const FUnits& In)
{
	FUnits Out;
	for (size_t Index = 0; Index < In.size(); ++Index)
	{
		const uint32 Unit = In[Index];
		if (IsHigh(Unit) && Index + 1 < In.size() && IsLow(In[Index + 1]))
		{
			Out.push_back(Unit);
			Out.push_back(In[++Index]);
		}
		else if (IsHigh(Unit) || IsLow(Unit))
		{
			Out.push_back(Fffd);
		}
		else if (Unit == 9 || Unit == 10 || Unit == 13)
		{
			Out.push_back(' ');
		}
		else if (Unit >= 32 && Unit != 127)
		{
			Out.push_back(Unit);
		}
	}
	return Out;
}

/** The characters of a text: pairs joined, broken surrogates and elements above U+10FFFF as U+FFFD. */
FUnits CharactersOf(const FUnits& In)
{
	FUnits Out;
	for (size_t Index = 0; Index < In.size(); ++Index)
	{
		const uint32 Unit = In[Index];
		if (IsHigh(Unit) && Index + 1 < In.size() && IsLow(In[Index + 1]))
		{
			Out.push_back(0x10000 + ((Unit - 0xD800) << 10) + (In[++Index] - 0xDC00));
		}
		else
		{
			Out.push_back(IsHigh(Unit) || IsLow(Unit) || Unit > 0x10FFFF ? Fffd : Unit);
		}
	}
	return Out;
}

FBytes PlainUtf8(const FUnits& In)
{
	FBytes Out;
	for (const uint32 Char : CharactersOf(In))
	{
		if (Char < 0x80)
		{
			Out.push_back(static_cast<uint8>(Char));
		}
		else if (Char < 0x800)
		{
			Out.insert(Out.end(), {static_cast<uint8>(0xC0 | (Char >> 6)), static_cast<uint8>(0x80 | (Char & 0x3F))});
		}
		else if (Char < 0x10000)
		{
			Out.insert(Out.end(),
				{static_cast<uint8>(0xE0 | (Char >> 12)), static_cast<uint8>(0x80 | ((Char >> 6) & 0x3F)),
					static_cast<uint8>(0x80 | (Char & 0x3F))});
		}
		else
		{
			Out.insert(Out.end(),
				{static_cast<uint8>(0xF0 | (Char >> 18)), static_cast<uint8>(0x80 | ((Char >> 12) & 0x3F)),
					static_cast<uint8>(0x80 | ((Char >> 6) & 0x3F)), static_cast<uint8>(0x80 | (Char & 0x3F))});
		}
	}
	return Out;
}

/** The same characters as 16-bit code units, the form text takes after it crossed the wire. */
FUnits Utf16Of(const FUnits& In)
{
	FUnits Out;
	for (const uint32 Char : CharactersOf(In))
	{
		if (Char >= 0x10000)
		{
			Out.push_back(0xD800 + ((Char - 0x10000) >> 10));
			Out.push_back(0xDC00 + ((Char - 0x10000) & 0x3FF));
		}
		else
		{
			Out.push_back(Char);
		}
	}
	return Out;
}
}

// Long texts, with what needs care at every place of the blocks the codec reads at once, whichever the width of
// the wide character: cleaned, escaped, sent as UTF-8 and read back, as a frame travels.
TEST(KvJsonUtf8, RandomTextsTravelAsThePlainRulesSay)
{
	std::vector<uint32> Palette = {'a', 'Z', ' ', '"', '\\', '/', 1, 9, 10, 13, 31, 127, 0x80, 0xE9, 0x7FF, 0x800,
		0x4E2D, 0xFFFD, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF};
#if PLATFORM_TCHAR_IS_4_BYTES
	Palette.insert(Palette.end(), {0x1F600, 0x10FFFF, 0x110000});
#endif
	std::mt19937 Random(12);
	for (int32 Round = 0; Round < 3000; ++Round)
	{
		const size_t Length = std::uniform_int_distribution<size_t>(0, 80)(Random);
		FUnits Units;
		for (size_t Index = 0; Index < Length; ++Index)
		{
			const bool bPlain = std::uniform_int_distribution<int32>(0, 3)(Random) > 0;
			const uint32 Unit = bPlain ? 'a' + (Index % 26)
									   : Palette[std::uniform_int_distribution<size_t>(0, Palette.size() - 1)(Random)];
			if (Unit == 0xD83D && std::uniform_int_distribution<int32>(0, 1)(Random) == 0)
			{
				// A whole pair as often as a lone half.
				Units.insert(Units.end(), {0xD83D, 0xDE00});
				continue;
			}
			Units.push_back(Unit);
		}
		const FString In = Text(Units);
		const std::string Where = "round " + std::to_string(Round);

		EXPECT_EQ(UnitsOf(KvJson::Sanitize(In)), PlainSanitize(Units)) << Where;
		EXPECT_EQ(Utf8Of(In), PlainUtf8(Units)) << Where;
		EXPECT_EQ(KvJson::Utf8Length(In), static_cast<int32>(PlainUtf8(Units).size())) << Where;

		std::u32string Quoted;
		for (const uint32 Unit : PlainSanitize(Units))
		{
			if (Unit == '"' || Unit == '\\')
			{
				Quoted.push_back(U'\\');
			}
			Quoted.push_back(static_cast<char32_t>(Unit));
		}
		// The key begins with k, as an empty key sets nothing.
		FKvObject Object;
		Object.TextAlways(FString(TEXT("k")) + In, In);
		const FString Encoded = KvJson::Encode(Object);
		ASSERT_EQ(W(Encoded), U"{\"k" + Quoted + U"\":\"" + Quoted + U"\"}") << Where;

		const FBytes Wire = Utf8Of(Encoded);
		TSharedPtr<FKvObject> Back;
		ASSERT_TRUE(KvJson::TryDecode(KvJson::FromUtf8(Wire.data(), static_cast<int32>(Wire.size())), Back)) << Where;
		const FUnits Arrived = Utf16Of(PlainSanitize(Units));
		ASSERT_EQ(Back->Num(), 1) << Where;
		FUnits Key = Arrived;
		Key.insert(Key.begin(), 'k');
		EXPECT_EQ(UnitsOf(Back->KeyAt(0)), Key) << Where;
		EXPECT_EQ(UnitsOf(Back->ValueAt(0).Text), Arrived) << Where;
	}
}
