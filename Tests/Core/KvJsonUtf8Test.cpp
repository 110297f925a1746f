#include "KvJson.h"
#include "KvJsonTestUnits.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
