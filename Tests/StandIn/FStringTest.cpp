// The string behaviours the plug-in relies on: equality and hashing ignore case, engine formatting,
// the float text form, the numeric-text test, splitting, trimming and the search defaults.
#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Pins down string behaviour with small tests, many of them driven by a table whose rows pair an
// input with the result it must give. A loop runs each row through the call under test and, in
// most tables, prints the row on failure. The tests share no state, so they can run in any order.
// Because == on strings ignores case, checks on exact text go through Equals, which respects case
// unless told otherwise.
struct FPair
{
	const TCHAR* A;
	const TCHAR* B;
	bool bEqualIgnoringCase;
};

TEST(FStringTest, EqualityIgnoresCaseAndHashAgrees)
{
	// '@' (0x40) and '`' (0x60) lie 0x20 apart, just as 'A' and 'a' do, and so do '[' and '{'.
	// Folding by flipping that one bit without a range check would make these rows equal.
	const FPair Cases[] = {
		{TEXT("Player"), TEXT("pLAYER"), true},
		{TEXT(""), TEXT(""), true},
		{TEXT("abc"), TEXT("abcd"), false},
		{TEXT("a-b_c[1]"), TEXT("A-B_C[1]"), true},
		{TEXT("@"), TEXT("`"), false}, // neighbours of the letter ranges must not fold
		{TEXT("["), TEXT("{"), false},
		{TEXT("\u00e9t\u00e9"), TEXT("\u00e9t\u00e9"), true},
	};
	for (const FPair& Case : Cases)
	{
		const FString A(Case.A);
		const FString B(Case.B);
		EXPECT_EQ(Case.bEqualIgnoringCase, A == B) << Case.A << " vs " << Case.B;
		EXPECT_EQ(Case.bEqualIgnoringCase, A == Case.B);
		EXPECT_EQ(Case.bEqualIgnoringCase, Case.A == B);
		// EXPECT_NE against the expected equality means != must give the opposite answer to ==.
		EXPECT_NE(Case.bEqualIgnoringCase, A != B);
		// Only equal strings must share a hash. Unequal ones may collide, so nothing is asserted
		// for them.
		if (A == B)
		{
			EXPECT_EQ(GetTypeHash(A), GetTypeHash(B));
		}
	}
	EXPECT_FALSE(FString(TEXT("Abc")).Equals(TEXT("abc")));
	EXPECT_TRUE(FString(TEXT("Abc")).Equals(TEXT("abc"), ESearchCase::IgnoreCase));
	EXPECT_EQ(0, FString(TEXT("Abc")).Compare(TEXT("aBC"), ESearchCase::IgnoreCase));
	// Compare respects case by default, unlike ==. Only a nonzero result is required here, not its
	// sign.
	EXPECT_NE(0, FString(TEXT("Abc")).Compare(TEXT("aBC")));
}

TEST(FStringTest, OrderingIgnoresCase)
{
	TArray<FString> Names = {TEXT("charlie"), TEXT("Bravo"), TEXT("alpha"), TEXT("Delta")};
	Names.Sort();
	// Sorting by raw character code would put "Bravo" and "Delta" first, since capitals have lower
	// codes than small letters.
	EXPECT_EQ(Names, (TArray<FString>{TEXT("alpha"), TEXT("Bravo"), TEXT("charlie"), TEXT("Delta")}));
	// Neither string may sort before the other. This keeps < in step with ==, which calls the two
	// equal.
	EXPECT_FALSE(FString(TEXT("ABC")) < FString(TEXT("abc")));
	EXPECT_FALSE(FString(TEXT("abc")) < FString(TEXT("ABC")));
}

TEST(FStringTest, DereferenceIsNeverNull)
{
	const FString Empty;
	// The assertion ends the test on null, so Strlen below never reads through a null pointer.
	ASSERT_NE(nullptr, *Empty);
	EXPECT_EQ(0, FCString::Strlen(*Empty));
	EXPECT_TRUE(Empty.IsEmpty());
	EXPECT_EQ(0, Empty.Len());
	FString Cleared(TEXT("text"));
	Cleared.Empty();
	EXPECT_NE(nullptr, *Cleared);
	EXPECT_TRUE(Cleared.IsEmpty());
}

TEST(FStringTest, EmptyReleasesStorageResetKeepsIt)
{
	FString Text(TEXT("some text that needs storage"));
	Text.Reset();
	EXPECT_TRUE(Text.IsEmpty());
	// Only a nonzero size is required, as the exact capacity is the allocator's business.
	EXPECT_GT(Text.GetAllocatedSize(), 0u);
	Text.Empty();
	EXPECT_EQ(0u, Text.GetAllocatedSize());
}

TEST(FStringTest, AppendingBuildsTheText)
{
	FString Text;
	for (int32 Index = 0; Index < 1000; ++Index)
	{
		Text.AppendChar(TEXT('a') + (TCHAR)(Index % 26));
	}
	EXPECT_EQ(1000, Text.Len());
	EXPECT_EQ(TEXT('a'), Text[0]);
	// 999 % 26 is 11, and 'a' + 11 is 'l'.
	EXPECT_EQ(TEXT('l'), Text[999]);
	// Growth is geometric: far fewer bytes reserved than a quadratic scheme would touch, but room to spare.
	EXPECT_LT(Text.GetAllocatedSize(), 4000u * sizeof(TCHAR));

	FString Built(TEXT("ab"));
	Built += TEXT("cd");
	Built += FString(TEXT("ef"));
	Built += TEXT('g');
	// The count limits how much is taken: "hi" from "hijk" here and "x" from "xyz" below, which
	// gives "abcdefghix".
	Built.AppendChars(TEXT("hijk"), 2);
	Built.Append(TEXT("xyz"), 1);
	EXPECT_TRUE(Built.Equals(TEXT("abcdefghix")));
	EXPECT_TRUE((FString(TEXT("a")) + TEXT("b") + FString(TEXT("c")) + TEXT('d')).Equals(TEXT("abcd")));
	EXPECT_TRUE((TEXT("x") + FString(TEXT("y"))).Equals(TEXT("xy")));

	// Appending a string to itself, which may move its storage while copying.
	FString Self(TEXT("abc"));
	// The length goes from 3 to 6 here and to 12 on the next line. There the source pointer leads
	// into the string's own buffer, so growing must not lose the old characters before they are
	// copied.
	Self += Self;
	Self.AppendChars(*Self, Self.Len());
	EXPECT_TRUE(Self.Equals(TEXT("abcabcabcabc")));
}

TEST(FStringTest, ConstructsFromCountAndNarrowText)
{
	// The count comes first and takes that many leading characters; a count of 0 gives an empty
	// string.
	EXPECT_TRUE(FString(3, TEXT("abcdef")).Equals(TEXT("abc")));
	EXPECT_TRUE(FString(0, TEXT("abc")).IsEmpty());
	EXPECT_TRUE(FString("narrow").Equals(TEXT("narrow")));
}

// Actual owns its text, so each Printf call runs while the table is being built, before the loop
// checks the first row.
struct FFormatCase
{
	FString Actual;
	const TCHAR* Expected;
};

TEST(FStringTest, PrintfFollowsEngineConventions)
{
	const FString Name(TEXT("Ärger"));
	// 2.25 is exact in binary, so one decimal is a true tie and rounds to the even digit, 2.2. In
	// "%ds" the conversion ends at d and the s is plain text. A precision on %s cuts the text, so
	// "efgh" becomes "ef", while a width only pads.
	const FFormatCase Cases[] = {
		{FString::Printf(TEXT("%s"), *Name), TEXT("Ärger")},
		{FString::Printf(TEXT("[%s]"), TEXT("")), TEXT("[]")},
		{FString::Printf(TEXT("%d|%i"), -42, 7), TEXT("-42|7")},
		{FString::Printf(TEXT("%u"), 4000000000u), TEXT("4000000000")},
		{FString::Printf(TEXT("%lld"), (long long)MIN_int64), TEXT("-9223372036854775808")},
		{FString::Printf(TEXT("%llu"), (unsigned long long)MAX_uint64), TEXT("18446744073709551615")},
		{FString::Printf(TEXT("%x"), 255u), TEXT("ff")},
		{FString::Printf(TEXT("%08x"), 0xbeefu), TEXT("0000beef")},
		{FString::Printf(TEXT("\\u%04x"), 0x1f), TEXT("\\u001f")},
		{FString::Printf(TEXT("%X"), 0xabcu), TEXT("ABC")},
		{FString::Printf(TEXT("%f"), 0.5), TEXT("0.500000")},
		{FString::Printf(TEXT("%.1f"), 2.25f), TEXT("2.2")},
		{FString::Printf(TEXT("%.2f"), 1e20), TEXT("100000000000000000000.00")},
		{FString::Printf(TEXT("%c%c"), TEXT('o'), TEXT('k')), TEXT("ok")},
		{FString::Printf(TEXT("100%%")), TEXT("100%")},
		{FString::Printf(TEXT("%5s|%-5s|%.2s"), TEXT("ab"), TEXT("cd"), TEXT("efgh")), TEXT("   ab|cd   |ef")},
		{FString::Printf(TEXT("%3d|%-3d|%+d"), 5, 5, 5), TEXT("  5|5  |+5")},
		{FString::Printf(TEXT("reconnecting in %ds"), 12), TEXT("reconnecting in 12s")},
		{FString::Printf(TEXT("no conversions")), TEXT("no conversions")},
	};
	for (const FFormatCase& Case : Cases)
	{
		// Case must count here, or "ff" and "FF" would both pass for %x.
		EXPECT_TRUE(Case.Actual.Equals(Case.Expected, ESearchCase::CaseSensitive))
			<< "got '" << *Case.Actual << "' expected '" << Case.Expected << "'";
	}
	// A very long piece of text is formatted whole.
	const FString Long = FString::ChrN(5000, TEXT('z'));
	// 5000 characters plus the two brackets; a fixed-size buffer would show up as a shorter
	// length.
	EXPECT_EQ(5002, FString::Printf(TEXT("<%s>"), *Long).Len());
}

struct FFloatCase
{
	double Value;
	const TCHAR* Expected;
};

TEST(FStringTest, SanitizeFloatIsFixedPointTrimmedToOneDecimal)
{
	// The value is written with six decimals, then trailing zeros are dropped down to one decimal.
	// So 123456.0000004 becomes 123456.000000 and then "123456.0". A tiny negative such as -1e-8
	// keeps its sign after rounding, while negative zero itself prints without one.
	const FFloatCase Cases[] = {
		{2.0, TEXT("2.0")},
		{0.5, TEXT("0.5")},
		{1.0 / 3.0, TEXT("0.333333")},
		{2.0 / 3.0, TEXT("0.666667")},
		{1e-8, TEXT("0.0")},
		{-1e-8, TEXT("-0.0")},
		{0.0, TEXT("0.0")},
		{-0.0, TEXT("0.0")},
		{1e20, TEXT("100000000000000000000.0")},
		{-3.25, TEXT("-3.25")},
		{123456.0000004, TEXT("123456.0")},
		{1234.5678, TEXT("1234.5678")},
	};
	for (const FFloatCase& Case : Cases)
	{
		const FString Text = FString::SanitizeFloat(Case.Value);
		EXPECT_TRUE(Text.Equals(Case.Expected, ESearchCase::CaseSensitive))
			<< Case.Value << ": got '" << *Text << "' expected '" << Case.Expected << "'";
	}
	// The second argument is the least number of decimals to keep: 0 lets the point go as well,
	// and 3 pads 2.5 to "2.500".
	EXPECT_TRUE(FString::SanitizeFloat(2.0, 0).Equals(TEXT("2")));
	EXPECT_TRUE(FString::SanitizeFloat(2.5, 3).Equals(TEXT("2.500")));
}

struct FNumericCase
{
	const TCHAR* Text;
	bool bNumeric;
};

TEST(FStringTest, IsNumericAcceptsPlainSignedDecimals)
{
	// One optional sign, digits and at most one point are accepted. Exponents, hex, blanks and
	// empty text are refused, so callers must trim first.
	const FNumericCase Cases[] = {
		{TEXT(""), false},
		{TEXT("0"), true},
		{TEXT("1440"), true},
		{TEXT("-12"), true},
		{TEXT("+12"), true},
		{TEXT("90.5"), true},
		{TEXT(".5"), true},
		{TEXT("1.2.3"), false},
		{TEXT("1e5"), false},
		{TEXT(" 1"), false},
		{TEXT("1 "), false},
		{TEXT("0x10"), false},
		{TEXT("--1"), false},
		{TEXT("abc"), false},
		{TEXT("12a"), false},
	};
	for (const FNumericCase& Case : Cases)
	{
		EXPECT_EQ(Case.bNumeric, FString(Case.Text).IsNumeric()) << Case.Text;
	}
}

TEST(FStringTest, SplitAtFirstOccurrence)
{
	// Both outputs start with a marker text, so a successful split has to overwrite them.
	FString Left(TEXT("untouched"));
	FString Right(TEXT("untouched"));
	EXPECT_TRUE(FString(TEXT("key=value=more")).Split(TEXT("="), &Left, &Right));
	EXPECT_TRUE(Left.Equals(TEXT("key")));
	EXPECT_TRUE(Right.Equals(TEXT("value=more")));

	// Ignoring case, the first match is the 'X' at index 1, which leaves "a". The case-sensitive
	// call below passes over it to the 'x' at index 3, which leaves "aXb".
	EXPECT_TRUE(FString(TEXT("aXbxc")).Split(TEXT("x"), &Left, &Right));
	EXPECT_TRUE(Left.Equals(TEXT("a"))) << "the search ignores case by default";
	EXPECT_TRUE(FString(TEXT("aXbxc")).Split(TEXT("x"), &Left, &Right, ESearchCase::CaseSensitive));
	EXPECT_TRUE(Left.Equals(TEXT("aXb")));
	EXPECT_TRUE(FString(TEXT("a.b.c")).Split(TEXT("."), &Left, &Right, ESearchCase::IgnoreCase, ESearchDir::FromEnd));
	EXPECT_TRUE(Left.Equals(TEXT("a.b")));
	EXPECT_TRUE(Right.Equals(TEXT("c")));

	// A failed split must leave both outputs as they were, so a caller can preset defaults.
	Left = TEXT("kept");
	Right = TEXT("kept");
	EXPECT_FALSE(FString(TEXT("novalue")).Split(TEXT("="), &Left, &Right));
	EXPECT_TRUE(Left.Equals(TEXT("kept")));
	EXPECT_TRUE(Right.Equals(TEXT("kept")));

	EXPECT_TRUE(FString(TEXT("=x")).Split(TEXT("="), &Left, &Right));
	EXPECT_TRUE(Left.IsEmpty());
	EXPECT_TRUE(Right.Equals(TEXT("x")));

	// The source may also be an output.
	FString Row(TEXT("id=90"));
	// Writing the left part into Row destroys the source, so both parts must be taken before
	// either output is assigned. Otherwise "90" would be lost.
	EXPECT_TRUE(Row.Split(TEXT("="), &Row, &Right));
	EXPECT_TRUE(Row.Equals(TEXT("id")));
	EXPECT_TRUE(Right.Equals(TEXT("90")));
}

TEST(FStringTest, TrimmingRemovesWhiteSpaceAtTheEnds)
{
	const FString Padded(TEXT(" \t\r\n middle part \n\t "));
	// Only the ends are trimmed; the blank inside "middle part" stays. These forms return copies,
	// which is why Padded can be const.
	EXPECT_TRUE(Padded.TrimStartAndEnd().Equals(TEXT("middle part")));
	EXPECT_TRUE(Padded.TrimStart().Equals(TEXT("middle part \n\t ")));
	EXPECT_TRUE(Padded.TrimEnd().Equals(TEXT(" \t\r\n middle part")));
	EXPECT_TRUE(FString(TEXT(" \t ")).TrimStartAndEnd().IsEmpty());
	EXPECT_TRUE(FString().TrimStartAndEnd().IsEmpty());

	FString Inline(TEXT("  x  "));
	Inline.TrimStartAndEndInline();
	EXPECT_TRUE(Inline.Equals(TEXT("x")));
}

TEST(FStringTest, PrefixAndSuffixTests)
{
	const FString Topic(TEXT("v1/Player/chat"));
	EXPECT_TRUE(Topic.StartsWith(TEXT("V1/player/")));
	EXPECT_FALSE(Topic.StartsWith(TEXT("V1/player/"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Topic.StartsWith(TEXT("v1/Player/"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Topic.EndsWith(TEXT("/CHAT")));
	EXPECT_FALSE(Topic.EndsWith(TEXT("/CHAT"), ESearchCase::CaseSensitive));
	EXPECT_FALSE(Topic.StartsWith(TEXT("v1/Player/chat/longer")));
	EXPECT_FALSE(Topic.StartsWith(TEXT(""))) << "the engine answers false for an empty prefix";
	FString Url(TEXT("/Game/Maps/CTF-Face"));
	EXPECT_TRUE(Url.RemoveFromStart(TEXT("/game/")));
	EXPECT_TRUE(Url.Equals(TEXT("Maps/CTF-Face")));
	// A suffix that doesn't match must leave the text alone, since the next call still has to find
	// "-Face" there.
	EXPECT_FALSE(Url.RemoveFromEnd(TEXT("-Titan")));
	EXPECT_TRUE(Url.RemoveFromEnd(TEXT("-face")));
	EXPECT_TRUE(Url.Equals(TEXT("Maps/CTF")));
	EXPECT_FALSE(Topic.EndsWith(FString()));
}

TEST(FStringTest, SubstringsClampTheirArguments)
{
	const FString Text(TEXT("abcdef"));
	EXPECT_TRUE(Text.Left(2).Equals(TEXT("ab")));
	EXPECT_TRUE(Text.Left(100).Equals(TEXT("abcdef")));
	EXPECT_TRUE(Text.Left(-1).IsEmpty());
	EXPECT_TRUE(Text.Right(2).Equals(TEXT("ef")));
	EXPECT_TRUE(Text.Right(100).Equals(TEXT("abcdef")));
	EXPECT_TRUE(Text.Mid(2).Equals(TEXT("cdef")));
	EXPECT_TRUE(Text.Mid(2, 3).Equals(TEXT("cde")));
	EXPECT_TRUE(Text.Mid(4, 100).Equals(TEXT("ef")));
	EXPECT_TRUE(Text.Mid(10).IsEmpty());
	// The range -2 to 2 is cut to the text, so the two positions before the start use up part of
	// the count. The result is "ab", not "abcd".
	EXPECT_TRUE(Text.Mid(-2, 4).Equals(TEXT("ab")));
	EXPECT_TRUE(Text.Mid(2, -1).IsEmpty());
	// LeftChop drops characters from the end and RightChop from the start. Chopping more than
	// there is gives an empty string.
	EXPECT_TRUE(Text.LeftChop(2).Equals(TEXT("abcd")));
	EXPECT_TRUE(Text.LeftChop(10).IsEmpty());
	EXPECT_TRUE(Text.RightChop(2).Equals(TEXT("cdef")));
	EXPECT_TRUE(Text.RightChop(10).IsEmpty());
}

TEST(FStringTest, SearchIgnoresCaseByDefault)
{
	const FString Text(TEXT("One two ONE two"));
	EXPECT_EQ(0, Text.Find(TEXT("one")));
	EXPECT_EQ(INDEX_NONE, Text.Find(TEXT("one"), ESearchCase::CaseSensitive));
	EXPECT_EQ(8, Text.Find(TEXT("one"), ESearchCase::IgnoreCase, ESearchDir::FromEnd));
	EXPECT_EQ(8, Text.Find(TEXT("ONE"), ESearchCase::CaseSensitive, ESearchDir::FromStart, 1));
	// Searching backwards from 7 leaves out the match at 8, so the one at 0 is found.
	EXPECT_EQ(0, Text.Find(TEXT("one"), ESearchCase::IgnoreCase, ESearchDir::FromEnd, 7));
	EXPECT_EQ(INDEX_NONE, Text.Find(TEXT("three")));
	EXPECT_TRUE(Text.Contains(TEXT("TWO")));
	EXPECT_FALSE(Text.Contains(TEXT("TWO"), ESearchCase::CaseSensitive));
	int32 Index = 0;
	EXPECT_TRUE(Text.FindChar(TEXT('t'), Index));
	EXPECT_EQ(4, Index);
	EXPECT_FALSE(Text.FindChar(TEXT('z'), Index));
	// A miss overwrites the index, so the 4 from the earlier hit does not survive.
	EXPECT_EQ(INDEX_NONE, Index);
}

TEST(FStringTest, ReplaceAndParse)
{
	EXPECT_TRUE(FString(TEXT("a-B-b")).Replace(TEXT("b"), TEXT("xy")).Equals(TEXT("a-xy-xy")));
	EXPECT_TRUE(
		FString(TEXT("a-B-b")).Replace(TEXT("b"), TEXT("xy"), ESearchCase::CaseSensitive).Equals(TEXT("a-B-xy")));
	FString Inline(TEXT("aaa"));
	// The scan goes on after each match, so "aaa" holds one "aa" and the last 'a' is left over,
	// giving "ba".
	EXPECT_EQ(1, Inline.ReplaceInline(TEXT("aa"), TEXT("b")));
	EXPECT_TRUE(Inline.Equals(TEXT("ba")));
	EXPECT_EQ(0, Inline.ReplaceInline(TEXT(""), TEXT("x")));

	TArray<FString> Parts;
	// Five commas cut the text into six pieces, three of them empty. Empty pieces are dropped by
	// default, and passing false keeps them.
	EXPECT_EQ(3, FString(TEXT(",a,,b,c,")).ParseIntoArray(Parts, TEXT(",")));
	EXPECT_EQ(Parts, (TArray<FString>{TEXT("a"), TEXT("b"), TEXT("c")}));
	EXPECT_EQ(6, FString(TEXT(",a,,b,c,")).ParseIntoArray(Parts, TEXT(","), false));
	EXPECT_TRUE(Parts[0].IsEmpty());
	EXPECT_TRUE(Parts[2].IsEmpty());
	EXPECT_TRUE(Parts[5].IsEmpty());
	// Empty input yields no pieces at all, not one empty piece, even when empties are kept.
	EXPECT_EQ(0, FString().ParseIntoArray(Parts, TEXT(","), false));

	EXPECT_TRUE(FString::Join(TArray<FString>{TEXT("a"), TEXT("b"), TEXT("c")}, TEXT(", ")).Equals(TEXT("a, b, c")));
	EXPECT_TRUE(FString::Join(TArray<FString>(), TEXT(", ")).IsEmpty());
}

TEST(FStringTest, CaseNumbersAndCharacters)
{
	const FString Mixed(TEXT("MiXeD 1"));
	EXPECT_TRUE(Mixed.ToLower().Equals(TEXT("mixed 1"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Mixed.ToUpper().Equals(TEXT("MIXED 1"), ESearchCase::CaseSensitive));
	EXPECT_TRUE(Mixed.Equals(TEXT("MiXeD 1"), ESearchCase::CaseSensitive)) << "the copies leave the original alone";
	// The lowest int32 is written as a subtraction because 2147483648 does not fit in an int
	// before the minus is applied.
	EXPECT_TRUE(FString::FromInt(-2147483647 - 1).Equals(TEXT("-2147483648")));
	EXPECT_TRUE(FString::Chr(TEXT('q')).Equals(TEXT("q")));

	EXPECT_EQ(9223372036854775807LL, FCString::Atoi64(TEXT("9223372036854775807")));
	EXPECT_EQ(-42, FCString::Atoi64(TEXT("  -42xyz")));
	EXPECT_EQ(90, FCString::Atoi(TEXT("90.5")));
	EXPECT_EQ(0, FCString::Atoi(TEXT("")));
	TCHAR* End = nullptr;
	const TCHAR* Source = TEXT("123abc");
	EXPECT_EQ(123, FCString::Strtoi(Source, &End, 10));
	// End is left on the first character not read, the 'a' after three digits.
	EXPECT_EQ(Source + 3, End);
	EXPECT_DOUBLE_EQ(2.5, FCString::Atod(TEXT("2.5")));
	EXPECT_DOUBLE_EQ(-25.0, FCString::Atod(TEXT(" \t-2.5e1x")));
	// Reading stops at a character outside ASCII, so the 7 is not joined on to make 37.
	EXPECT_DOUBLE_EQ(3.0, FCString::Atod(TEXT("3\u00e97")));
	EXPECT_DOUBLE_EQ(0.0, FCString::Atod(TEXT("\u00e97")));
	EXPECT_EQ(0, FCString::Stricmp(TEXT("AbC"), TEXT("aBc")));
	EXPECT_NE(nullptr, FCString::Stristr(TEXT("Hello World"), TEXT("WORLD")));
	EXPECT_TRUE(FChar::IsWhitespace(TEXT('\t')));
	EXPECT_EQ(TEXT('a'), FChar::ToLower(TEXT('A')));
}

TEST(FStringTest, Utf8ConversionRoundTrips)
{
	// A surrogate pair, and where an element holds it, a whole character above U+FFFF.
	const TCHAR Text[] = {
		TEXT('a'),
		0xE9,
		0xD83D,
		0xDE00,
#if PLATFORM_TCHAR_IS_4_BYTES
		0x1F600,
#endif
		0xDC00,
		0
	};
	const FTCHARToUTF8 Utf8(Text);
	// The surrogate pair combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the same four bytes
	// as the whole character gives. The low surrogate 0xDC00 has no partner and becomes EF BF BD,
	// the encoding of U+FFFD.
	const uint8 Expected[] = {
		'a',
		0xC3,
		0xA9,
		0xF0,
		0x9F,
		0x98,
		0x80,
#if PLATFORM_TCHAR_IS_4_BYTES
		0xF0,
		0x9F,
		0x98,
		0x80,
#endif
		0xEF,
		0xBF,
		0xBD
	};
	// The length is asserted first so that memcmp cannot read past the converted text.
	ASSERT_EQ((int32)sizeof(Expected), Utf8.Length());
	EXPECT_EQ(0, std::memcmp(Expected, Utf8.Get(), sizeof(Expected)));

	// The conversion macros make temporaries that last only to the end of this statement, so the
	// result is kept in an FString.
	const FString Back(UTF8_TO_TCHAR(TCHAR_TO_UTF8(TEXT("\u00e9t\u00e9"))));
	EXPECT_TRUE(Back.Equals(TEXT("\u00e9t\u00e9"), ESearchCase::CaseSensitive));
	EXPECT_STREQ("plain", TCHAR_TO_ANSI(TEXT("plain")));
	EXPECT_TRUE(FString(ANSI_TO_TCHAR("plain")).Equals(TEXT("plain")));
}
}
