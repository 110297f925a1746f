/*
 * Checks the JSON writer and reader of KvJson against exact texts, from cleaning and escaping
 * strings through encoding and the depth check to decoding. The encode tests build an FKvObject by
 * hand and compare what is written. The decode tests start from a text and look at the members it
 * gave, and the last test joins both directions. NestedObjects and NestedArrays build the deep
 * values for the depth limits. The tests share no objects, but FNumericLocale changes the numeric
 * locale of the whole process while it lives.
 */
#include "KvJson.h"
#include "KvJsonTestUnits.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Strings are given as lists of code units because several rows hold lone surrogates, which no
// well-formed text can carry. A high surrogate is judged by the unit after it, and that unit is
// then judged on its own: 0xD83D, 9 gives Fffd and a space, and 0xD83D, 0xD83D, 0xDE00 gives Fffd
// and an intact pair.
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
	// A default FKvValue is null. Setting it adds nothing to the text, while the object without
	// members below still writes its two braces.
	Object.Set(TEXT("Gone"), FKvValue());
	EXPECT_EQ(W(KvJson::Encode(Object)), U"{\"Name\":\"Ann\",\"Kills\":3,\"Ratio\":0.5,\"Alive\":true}");

	FKvObject Empty;
	EXPECT_EQ(W(KvJson::Encode(Empty)), U"{}");
}

// The comma has to depend on what was written before, not on a member's position. Here a and b
// vanish before c, d and e vanish between c and f, and g vanishes at the end, so a comma placed by
// index would show up as a leading, doubled or trailing one.
TEST(KvJsonEncode, LeftOutMembersTakeTheirCommaWithThem)
{
	// Says it is an object but points to none. The writer treats it like null.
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

// Doubles are written without an exponent, rounded to six decimals, with trailing zeros cut but
// one decimal kept: 1/3 gives 0.333333, 0.0000015 gives 0.000002 and 3.0 stays 3.0. A small
// negative that rounds to nothing keeps its sign, as -1e-8 gives -0.0, whereas negative zero
// itself gives 0.0. The smallest int64 has a row of its own because it has no positive counterpart
// to take digits from.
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
	// With a null name setlocale only reports the current locale. Its result is copied into a
	// string because the next setlocale call may overwrite the buffer it points to.
	explicit FNumericLocale(const char* Name)
		: Previous(std::setlocale(LC_NUMERIC, nullptr))
		, bSet(std::setlocale(LC_NUMERIC, Name) != nullptr)
	{
	}
	// Also runs when a failed ASSERT or a skip leaves the test early, so later tests get the old
	// locale back. If the switch had failed, this sets what was already in force.
	~FNumericLocale() { std::setlocale(LC_NUMERIC, Previous.c_str()); }
	bool IsSet() const { return bSet; }

private:
	// Must stay declared before bSet: members are initialized in order of declaration, and the old
	// name has to be read before the locale is switched.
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
	// Makes sure the switch took effect. Under a locale with a decimal point the checks below
	// would pass without testing anything.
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
	// The reader turned 3.0 into an Integer, which would be written as 3. Setting d again keeps
	// its place among the members, so the order still matches. The 1e20 needs no such step: it is
	// too large to become an Integer.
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
		// The same raw text serves as key and as value, so both have to come out alike.
		const FString Raw = Text(Units);
		FString Escaped;
		KvJson::AppendEscaped(Escaped, KvJson::Sanitize(Raw));

		FKvObject Object;
		Object.TextAlways(Raw, Raw);
		EXPECT_EQ(W(KvJson::Encode(Object)), U"{" + W(Escaped) + U":" + W(Escaped) + U"}");
	}

	// Here the expected text is written out by hand and does not lean on AppendEscaped: 0x1F is
	// dropped by the cleaning and the slash stays unescaped.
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
	// An object value without an object, which an array must skip just like a null.
	FKvValue NullObject;
	NullObject.Kind = FKvValue::EKind::Object;

	FKvValue Array = FKvValue::OfArray();
	Array.Items.Add(MakeShared<FKvValue>());
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(1)));
	Array.Items.Add(MakeShared<FKvValue>());
	// An empty pointer, as opposed to a pointer to a null value. Both are skipped.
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

	// An empty string is still a value and is written, and an empty list gives brackets rather
	// than a missing member.
	FKvObject Setters;
	Setters.Strings(TEXT("s"), TArray<FString>{TEXT("x"), FString()}).Integers(TEXT("i"), TArray<int32>());
	EXPECT_EQ(W(KvJson::Encode(Setters)), U"{\"s\":[\"x\",\"\"],\"i\":[]}");
}

TEST(KvJsonEncode, AppendValueTellsWhetherItWrote)
{
	FString Out;
	EXPECT_FALSE(KvJson::AppendValue(Out, FKvValue(), 0));
	EXPECT_FALSE(KvJson::AppendValue(Out, FKvValue::OfDouble(std::nan("")), 0));
	// One past the limit even a plain number is refused, while MaxDepth itself is still allowed.
	// The refused calls must leave Out untouched.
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
	// Wraps from the inside out, Levels - 1 times. For 3 levels it runs twice and gives
	// {"a":{"a":{"x":1}}}; for 1 level it does not run and the innermost object is returned as it
	// is.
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
	// The object is level 1 and the outermost array level 2, hence the stop at 2. For 4 levels the
	// loop runs for 3 and 2 and gives {"a":[[[1]]]}.
	for (int32 Level = Levels - 1; Level >= 2; --Level)
	{
		FKvValue Outer = FKvValue::OfArray();
		// Copies Inner into a value of its own, so that Inner can be overwritten on the next line.
		Outer.Items.Add(MakeShared<FKvValue>(Inner));
		Inner = Outer;
	}
	TSharedRef<FKvObject> Object = FKvObject::Make();
	Object->Set(TEXT("a"), Inner);
	return Object;
}
}

// A container at level 18 still gets its brackets but loses its contents, so that the text stays
// valid JSON. Nothing deeper is reached, which is why 30 levels give the same text as 18.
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
	// Starts with an array meant for level 17 that holds the object of level 18. Fifteen more
	// arrays around it, for levels 16 to 2, make the 16 brackets expected below, and EncodeOne
	// adds the object at level 1.
	for (int32 Level = 16; Level >= 2; --Level)
	{
		FKvValue Outer = FKvValue::OfArray();
		Outer.Items.Add(MakeShared<FKvValue>(Arrays));
		Arrays = Outer;
	}
	EXPECT_EQ(EncodeOne(Arrays), U"{\"v\":" + Repeat(U"[", 16) + U"{}" + Repeat(U"]", 16) + U"}");
	TSharedRef<FKvObject> Deep = NestedObjects(16);
	FKvObject* Level16 = &Deep.Get();
	// Follows a 15 times, from level 1 to the object at level 16 that holds x. The plain pointer
	// stays valid because Deep owns the whole chain.
	for (int32 Level = 1; Level < 16; ++Level)
	{
		Level16 = Level16->Find(TEXT("a"))->Object.Get();
	}
	FKvValue Level18Array = FKvValue::OfArray();
	Level18Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(7)));
	const TSharedRef<FKvObject> Level17 = FKvObject::Make();
	// The array lands on level 18 and comes out empty, while the number beside it is still
	// written: level 17 itself is within the limit.
	Level17->Set(TEXT("arr"), Level18Array).Number(TEXT("y"), 2);
	Level16->Child(TEXT("b"), Level17);
	EXPECT_EQ(W(KvJson::Encode(*Deep)), Repeat(Open, 15) + U"{\"x\":1,\"b\":{\"arr\":[],\"y\":2}}" + Repeat(U"}", 15));
}

TEST(KvJsonEncode, AnObjectHoldingItselfStopsAtTheDepthLimit)
{
	// The object is its own member, so the depth limit is what ends the writing: 17 levels with
	// contents, then an empty one, as for 18 nested objects.
	const TSharedRef<FKvObject> Loop = FKvObject::Make();
	Loop->Child(TEXT("a"), Loop);
	EXPECT_EQ(W(KvJson::Encode(*Loop)), Repeat(U"{\"a\":", 17) + U"{}" + Repeat(U"}", 17));
	Loop->Set(TEXT("a"), FKvValue()); // break the cycle so the object is freed
}

// The check looks at depth and not at whether the text is valid. An escaped quote does not end a
// string, but the quote after an escaped backslash does, so the later {} counts. Surplus closing
// brackets take the count below zero: }}}{{ goes to -3 and back to -1, which is within a limit of
// 1.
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
	// Fifteen openings and the inner {} make 16 levels. A depth equal to the limit does not exceed
	// it.
	const std::u32string Sixteen = Repeat(U"{\"a\":", 15) + U"{}" + Repeat(U"}", 15);
	EXPECT_FALSE(KvJson::ExceedsDepth(TextOf(Sixteen), 16));
	EXPECT_TRUE(KvJson::ExceedsDepth(TextOf(Sixteen), 15));
}

// The reader takes 16 levels, brackets inside strings not counted: 15 wrappers around {} pass and
// 16 are refused. The writer fills 17 levels, so an object nested that deep is written but cannot
// be read back.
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
		// Starts out valid, so that a refused text is seen to clear it rather than leave the old
		// object in place.
		TSharedPtr<FKvObject> Out = FKvObject::Make();
		EXPECT_EQ(KvJson::TryDecode(TextOf(Case.Text), Out), Case.bAccepted)
			<< ::testing::PrintToString(std::u32string(Case.Text));
		EXPECT_EQ(Out.IsValid(), Case.bAccepted) << ::testing::PrintToString(std::u32string(Case.Text));
	}
}

// A whole number becomes an Integer however it is spelled, so 5.0 does too, as long as its size is
// at most 9007199254740992, which is 2 to the power of 53. Up to there a double holds whole
// numbers exactly; twice that value stays a Double.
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
	// An ASSERT, because the loop below uses the object's indices on Keys and a surplus member
	// would read past its end.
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
		// Double is filled for Integers as well, so a caller can read any number from it.
		EXPECT_EQ(Value->Double, Number.Value) << ::testing::PrintToString(W(Number.Key));
		if (Number.Kind == FKvValue::EKind::Integer)
		{
			EXPECT_EQ(Value->Integer, static_cast<int64>(Number.Value)) << ::testing::PrintToString(W(Number.Key));
		}
	}

	bool bFlag = false;
	EXPECT_TRUE(Object.TryGetFlag(TEXT("t"), bFlag) && bFlag);
	// The flag is still true from the line before, so this also shows that false is really stored
	// and not just left alone.
	EXPECT_TRUE(Object.TryGetFlag(TEXT("f"), bFlag) && !bFlag);
	EXPECT_EQ(UnitsOf(Object.GetText(TEXT("s"))), (FUnits{'a', 1, 0xD83D, 0xDE00, '"'})) << "decoded, not sanitized";

	const FKvValue* Child = Object.Find(TEXT("o"));
	ASSERT_TRUE(Child != nullptr && Child->Object.IsValid());
	// Nulls are taken out of nested objects too: x is gone and y remains.
	EXPECT_EQ(Child->Object->Num(), 1);
	EXPECT_EQ(Child->Object->Find(TEXT("y"))->Kind, FKvValue::EKind::Array);

	const FKvValue* Array = Object.Find(TEXT("a"));
	ASSERT_TRUE(Array != nullptr && Array->Kind == FKvValue::EKind::Array);
	// Five elements were written and the null is dropped, so those after it move up: "b" is at
	// index 1, and [null] at index 2 has become an empty array.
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
	// The repeated name replaced the value in place. Had it been removed and added again, x would
	// be at index 0.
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
		// Only the opening brace is in Text before the first member, so a size above 1 means that
		// a comma is due.
		const auto Add = [&](const std::u32string& Key, const std::u32string& Value)
		{ Text += (Text.size() > 1 ? U",\"" : U"\"") + Key + U"\":" + Value; };
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Add(U"Key" + Number(Index), Number(Index));
			Keys.push_back(U"Key" + Number(Index));
			Values.push_back(Number(Index));
		}
		// Takes every third member: 0 becomes null, 3 becomes -1, 6 null again. Even the smallest
		// count, 5, has one of both kinds.
		for (int32 Index = 0; Index < Count; Index += 3)
		{
			// Repeated in capitals: a new value, or null, which takes the member out.
			const bool bNull = Index % 2 == 0;
			Add(U"KEY" + Number(Index), bNull ? U"null" : U"-1");
			Keys[Index] = U"KEY" + Number(Index);
			// An empty string marks a member that was taken out. The expected text is built by
			// skipping those.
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
		// Looked up in lower case, a spelling that the text never used for these keys.
		EXPECT_EQ(Out->Find(TEXT("key0")), nullptr);
		ASSERT_NE(Out->Find(TEXT("key3")), nullptr);
		EXPECT_EQ(Out->Find(TEXT("key3"))->Integer, -1);
	}
}

TEST(KvJsonDecode, RoundTripsWhatTheEncoderWrites)
{
	FKvObject Object;
	// Holds only characters that the cleaning keeps. With a control or a lone surrogate the text
	// read back would differ from the one put in.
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
	// Made a Double again, since an Integer would be written as 3 and the two texts would differ.
	Out->Real(TEXT("Whole"), 3.0);
	EXPECT_EQ(W(KvJson::Encode(*Out)), W(Encoded));
}
