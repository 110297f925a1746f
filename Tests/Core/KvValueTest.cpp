/*
 * Checks a value that holds one of several kinds, and an ordered object that stores such values
 * under text keys. The first tests cover the value alone: its unused fields and what a copy
 * shares. The later ones fill objects through chained setters, then read them back by position
 * with KeyAt and ValueAt and by key with Find and the typed getters. Both routes must agree, so
 * several checks compare the address Find returns with that of ValueAt.
 */
#include "KvValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
/** The elements of a text exactly, one code unit each, in either width of the wide character. */
std::u32string W(const FString& Text)
{
	// FString's == ignores letter case, so keys and texts are compared as code units instead;
	// otherwise "Name" and "name" would pass as equal.
	std::u32string Units;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		Units.push_back(static_cast<char32_t>(static_cast<uint32>(Text[Index])));
	}
	return Units;
}

std::vector<std::u32string> KeysOf(const FKvObject& Object)
{
	// Reading by position makes the result show order, spelling and number of keys in one
	// comparison.
	std::vector<std::u32string> Keys;
	for (int32 Index = 0; Index < Object.Num(); ++Index)
	{
		Keys.push_back(W(Object.KeyAt(Index)));
	}
	return Keys;
}
}

TEST(KvValue, DefaultAndConstructedValuesLeaveUnusedFieldsAtDefaults)
{
	const TSharedRef<FKvObject> Child = FKvObject::Make();
	struct FCase
	{
		const char* Name;
		FKvValue Value;
		FKvValue::EKind Kind;
	};
	// The payloads differ from the field defaults ("x", true, -7, 2.5), so a constructor that
	// dropped its argument would be noticed.
	const std::vector<FCase> Cases = {
		{"default", FKvValue(), FKvValue::EKind::Null},
		{"text", FKvValue::OfText(TEXT("x")), FKvValue::EKind::String},
		{"flag", FKvValue::OfFlag(true), FKvValue::EKind::Bool},
		{"integer", FKvValue::OfInteger(-7), FKvValue::EKind::Integer},
		{"double", FKvValue::OfDouble(2.5), FKvValue::EKind::Double},
		{"object", FKvValue::OfObject(Child), FKvValue::EKind::Object},
		{"array", FKvValue::OfArray(), FKvValue::EKind::Array},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FKvValue& Value = Case.Value;
		EXPECT_EQ(Value.Kind, Case.Kind);
		EXPECT_EQ(Value.Text.IsEmpty(), Case.Kind != FKvValue::EKind::String);
		EXPECT_EQ(Value.bFlag, Case.Kind == FKvValue::EKind::Bool);
		EXPECT_EQ(Value.Integer, Case.Kind == FKvValue::EKind::Integer ? -7 : 0);
		// An Integer fills Double as well, so -7 also reads as -7.0. The reverse does not hold:
		// 2.5 leaves Integer at 0.
		EXPECT_EQ(Value.Double,
			Case.Kind == FKvValue::EKind::Integer ? -7.0 : (Case.Kind == FKvValue::EKind::Double ? 2.5 : 0.0));
		EXPECT_EQ(Value.Object.IsValid(), Case.Kind == FKvValue::EKind::Object);
		EXPECT_EQ(Value.Items.Num(), 0);
		EXPECT_EQ(Value.IsString(), Case.Kind == FKvValue::EKind::String);
		EXPECT_EQ(Value.IsBool(), Case.Kind == FKvValue::EKind::Bool);
		EXPECT_EQ(Value.IsNumber(), Case.Kind == FKvValue::EKind::Integer || Case.Kind == FKvValue::EKind::Double);
	}
	// NaN never equals itself, so isnan is needed here. The value keeps it, while the object's
	// Real setter drops non-finite numbers.
	EXPECT_TRUE(std::isnan(FKvValue::OfDouble(std::nan("")).Double)) << "OfDouble stores anything";
}

TEST(KvValue, CopySharesTheChildAndTheElements)
{
	const TSharedRef<FKvObject> Child = FKvObject::Make();
	FKvValue Array = FKvValue::OfArray();
	Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(1)));

	// Both copies are taken before the originals change, so the later edits can reach them only
	// through shared pointers.
	const FKvValue ObjectCopy = FKvValue::OfObject(Child);
	const FKvValue ArrayCopy = Array;
	Child->Number(TEXT("Late"), 1);
	Array.Items[0]->Integer = 2;

	EXPECT_EQ(ObjectCopy.Object.Get(), &Child.Get());
	EXPECT_TRUE(ObjectCopy.Object->Has(TEXT("Late")));
	ASSERT_EQ(ArrayCopy.Items.Num(), 1);
	// Copying duplicates the list of pointers but not the elements they point to, so the 1 changed
	// to 2 through Array reads as 2 here too.
	EXPECT_EQ(ArrayCopy.Items[0].Get(), Array.Items[0].Get());
	EXPECT_EQ(ArrayCopy.Items[0]->Integer, 2);
}

TEST(KvObject, KeysKeepFirstSpellingAndPositionAcrossLetterCase)
{
	const TSharedRef<FKvObject> Object = FKvObject::Make();
	// The third call matches "Name" despite its lower-case key, so it replaces the value at
	// position 0; the key keeps its capital and "Team" stays at position 1.
	Object->Text(TEXT("Name"), TEXT("first")).Number(TEXT("Team"), 1).Text(TEXT("name"), TEXT("second"));

	EXPECT_EQ(KeysOf(*Object), (std::vector<std::u32string>{U"Name", U"Team"}));
	EXPECT_EQ(W(Object->GetText(TEXT("Name"))), U"second");
	EXPECT_EQ(W(Object->GetText(TEXT("NAME"))), U"second");
	// Comparing addresses shows that Find returns the stored value itself and not a copy.
	EXPECT_EQ(Object->Find(TEXT("nAmE")), &Object->ValueAt(0));
	EXPECT_EQ(Object->Find(TEXT("Nam")), nullptr) << "keys must end together";
	EXPECT_EQ(Object->Find(TEXT("Names")), nullptr);
	EXPECT_EQ(Object->Find(TEXT("Absent")), nullptr);
	EXPECT_FALSE(Object->Has(TEXT("Absent")));

	// A replacement by another setter changes the kind in place.
	Object->Flag(TEXT("TEAM"), true);
	EXPECT_EQ(KeysOf(*Object), (std::vector<std::u32string>{U"Name", U"Team"}));
	EXPECT_EQ(Object->ValueAt(1).Kind, FKvValue::EKind::Bool);
	// "Team" held Integer 1 until Flag replaced the whole value, so the field is back at its
	// default of 0.
	EXPECT_EQ(Object->ValueAt(1).Integer, 0) << "the replaced value does not keep the old fields";
}

TEST(KvObject, LargeObjectsFollowTheSameKeyRules)
{
	// Past the size where keys get an index, every rule of a small object holds alike: sizes on both sides of it,
	// keys repeated in another letter case (beside a letter outside ASCII) and keys that differ only in length.
	for (const int32 Count : {FKvObject::IndexedFrom - 1, FKvObject::IndexedFrom + 1, 3000})
	{
		// The object grows key by key, so keys stored before it passes IndexedFrom must still be
		// found, in place, afterwards.
		const TSharedRef<FKvObject> Object = FKvObject::Make();
		std::vector<std::u32string> Expected;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// The key starts with a letter outside ASCII, and only the "k" after it changes case
			// in this test, so nothing is claimed about folding the accented letter.
			const FString Key = FString::Printf(TEXT("\u00c9k%d"), Index);
			Object->Number(Key, Index);
			Expected.push_back(W(Key));
			if (Index % 7 == 0)
			{
				// The same key again, in capitals: replaced in place, first spelling kept.
				Object->Number(FString::Printf(TEXT("\u00c9K%d"), Index), -Index);
			}
		}
		Object->Number(TEXT("\u00c9k"), 1).Number(TEXT("\u00c9k00"), 2);
		Expected.push_back(U"\u00c9k");
		Expected.push_back(U"\u00c9k00");

		EXPECT_EQ(KeysOf(*Object), Expected) << Count;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			int64 Value = 0;
			ASSERT_TRUE(Object->TryGetInteger(FString::Printf(TEXT("\u00c9K%d"), Index), Value)) << Index;
			// Multiples of seven were written twice and hold the second value: 14 gives -14, while
			// 15 gives 15.
			EXPECT_EQ(Value, Index % 7 == 0 ? -Index : Index) << Index;
			// The repeated writes must not shift anything, so the key made from Index still sits
			// at position Index.
			EXPECT_EQ(Object->Find(FString::Printf(TEXT("\u00c9k%d"), Index)), &Object->ValueAt(Index));
		}
		EXPECT_EQ(Object->Find(TEXT("k1")), nullptr) << Count;
		// Numbering stops at Count - 1, so the key made from Count was never stored.
		EXPECT_EQ(Object->Find(FString::Printf(TEXT("\u00c9k%d"), Count)), nullptr) << Count;

		// A copy answers on its own.
		const FKvObject Copy = *Object;
		// Added after the copy was made, so the copy must not find it.
		Object->Number(TEXT("Later"), 0);
		EXPECT_EQ(Copy.Find(TEXT("later")), nullptr);
		// The address must lie in the copy's own storage; a lookup still tied to the original
		// would return a different one.
		EXPECT_EQ(Copy.Find(TEXT("\u00c9K0")), &Copy.ValueAt(0));
	}
}

TEST(KvObject, EveryMemberIsStoredByItsSetterRules)
{
	const TSharedRef<FKvObject> Child = FKvObject::Make();
	const TSharedRef<FKvObject> Object = FKvObject::Make();
	// Text ignores an empty string, so "Kept" stays "old" and "Skipped" never appears, while
	// TextAlways stores the blank. Real ignores NaN and both infinities. Empty arrays are stored.
	// The fourteen calls therefore leave nine keys.
	Object->Text(TEXT("Kept"), TEXT("old"))
		.Text(TEXT("Kept"), FString())
		.Text(TEXT("Skipped"), FString())
		.TextAlways(TEXT("Blank"), FString())
		.Number(TEXT("Five"), 5)
		.Real(TEXT("Two"), 2.0)
		.Real(TEXT("NaN"), std::numeric_limits<double>::quiet_NaN())
		.Real(TEXT("Inf"), std::numeric_limits<double>::infinity())
		.Real(TEXT("NegInf"), -std::numeric_limits<double>::infinity())
		.Flag(TEXT("On"), true)
		.Child(TEXT("Child"), Child)
		.Strings(TEXT("NoStrings"), TArray<FString>())
		.Objects(TEXT("NoObjects"), TArray<TSharedRef<FKvObject>>())
		.Integers(TEXT("NoIntegers"), TArray<int32>());

	EXPECT_EQ(KeysOf(*Object),
		(std::vector<std::u32string>{
			U"Kept", U"Blank", U"Five", U"Two", U"On", U"Child", U"NoStrings", U"NoObjects", U"NoIntegers"}));
	EXPECT_EQ(W(Object->GetText(TEXT("Kept"))), U"old");
	// This has to be an ASSERT, since the next line dereferences the result and a null would crash
	// the test program.
	ASSERT_NE(Object->Find(TEXT("Blank")), nullptr);
	EXPECT_TRUE(Object->Find(TEXT("Blank"))->IsString());

	int64 Integer = -1;
	EXPECT_TRUE(Object->TryGetInteger(TEXT("Five"), Integer));
	EXPECT_EQ(Integer, 5);
	EXPECT_EQ(Object->Find(TEXT("Five"))->Double, 5.0);

	// Reset to a value no key here holds, so a failed read that wrote to its output would show in
	// the last check of this group.
	Integer = -1;
	EXPECT_EQ(Object->Find(TEXT("Two"))->Kind, FKvValue::EKind::Double);
	EXPECT_FALSE(Object->TryGetInteger(TEXT("Two"), Integer)) << "a whole Double is not an Integer";
	EXPECT_FALSE(Object->TryGetInteger(TEXT("On"), Integer));
	EXPECT_FALSE(Object->TryGetInteger(TEXT("Absent"), Integer));
	EXPECT_EQ(Integer, -1) << "Out untouched on false";

	bool bFlag = false;
	EXPECT_TRUE(Object->TryGetFlag(TEXT("on"), bFlag));
	EXPECT_TRUE(bFlag);
	// The flag starts as true, so a failed read that cleared its output would be caught.
	bFlag = true;
	EXPECT_FALSE(Object->TryGetFlag(TEXT("Five"), bFlag));
	EXPECT_TRUE(bFlag) << "Out untouched on false";

	EXPECT_TRUE(Object->GetText(TEXT("On")).IsEmpty()) << "a Bool reads as no text";
	EXPECT_EQ(Object->Find(TEXT("Child"))->Object.Get(), &Child.Get());
	for (const TCHAR* Key : {TEXT("NoStrings"), TEXT("NoObjects"), TEXT("NoIntegers")})
	{
		ASSERT_NE(Object->Find(Key), nullptr) << ::testing::PrintToString(W(Key));
		EXPECT_EQ(Object->Find(Key)->Kind, FKvValue::EKind::Array) << ::testing::PrintToString(W(Key));
		EXPECT_EQ(Object->Find(Key)->Items.Num(), 0) << ::testing::PrintToString(W(Key));
	}
}

TEST(KvObject, ArraySettersKeepOrderAndShareObjects)
{
	const TSharedRef<FKvObject> First = FKvObject::Make();
	const TSharedRef<FKvObject> Second = FKvObject::Make();
	const TSharedRef<FKvObject> Object = FKvObject::Make();
	// The empty string in the middle must survive: Strings keeps blank elements, although Text
	// drops a blank member.
	Object->Strings(TEXT("S"), TArray<FString>{TEXT("a"), FString(), TEXT("c")})
		.Integers(TEXT("I"), TArray<int32>{3, -1})
		.Objects(TEXT("O"), TArray<TSharedRef<FKvObject>>{First, Second});

	// This reference points into the value stored in the object, so nothing is set on Object after
	// it is taken.
	const TArray<TSharedPtr<FKvValue>>& Strings = Object->Find(TEXT("S"))->Items;
	ASSERT_EQ(Strings.Num(), 3);
	EXPECT_EQ(W(Strings[0]->Text), U"a");
	EXPECT_TRUE(Strings[1]->IsString()) << "an empty string is still an element";
	EXPECT_TRUE(Strings[1]->Text.IsEmpty());
	EXPECT_EQ(W(Strings[2]->Text), U"c");

	const TArray<TSharedPtr<FKvValue>>& Integers = Object->Find(TEXT("I"))->Items;
	ASSERT_EQ(Integers.Num(), 2);
	EXPECT_EQ(Integers[0]->Kind, FKvValue::EKind::Integer);
	EXPECT_EQ(Integers[1]->Integer, -1);
	// Elements made by Integers fill Double too, just as a single Integer value does.
	EXPECT_EQ(Integers[1]->Double, -1.0);

	const TArray<TSharedPtr<FKvValue>>& Objects = Object->Find(TEXT("O"))->Items;
	ASSERT_EQ(Objects.Num(), 2);
	// The elements must point to First and Second themselves, so a later change to either would be
	// visible through the array.
	EXPECT_EQ(Objects[0]->Object.Get(), &First.Get());
	EXPECT_EQ(Objects[1]->Object.Get(), &Second.Get());
}

TEST(KvObject, EmptyKeyChangesNothingWhateverTheSetter)
{
	const TSharedRef<FKvObject> Child = FKvObject::Make();
	// Every setter gets a value it would store under a normal key, so the empty key alone can be
	// the reason that nothing is added.
	const std::vector<std::function<void(FKvObject&)>> Setters = {
		[](FKvObject& O) { O.Set(FString(), FKvValue::OfFlag(true)); },
		[](FKvObject& O) { O.Text(FString(), TEXT("x")); },
		[](FKvObject& O) { O.TextAlways(FString(), FString()); },
		[](FKvObject& O) { O.Number(FString(), 1); },
		[](FKvObject& O) { O.Real(FString(), 1.5); },
		[](FKvObject& O) { O.Flag(FString(), false); },
		[&Child](FKvObject& O) { O.Child(FString(), Child); },
		[&Child](FKvObject& O) { O.Objects(FString(), TArray<TSharedRef<FKvObject>>{Child}); },
		[](FKvObject& O) { O.Strings(FString(), TArray<FString>{TEXT("x")}); },
		[](FKvObject& O) { O.Integers(FString(), TArray<int32>{1}); },
	};
	for (size_t Index = 0; Index < Setters.size(); ++Index)
	{
		// A fresh object per setter keeps one failure from affecting the next round, and the
		// existing "Only" key shows that a refused call removes nothing either.
		FKvObject Object;
		Object.Number(TEXT("Only"), 1);
		Setters[Index](Object);
		EXPECT_EQ(KeysOf(Object), (std::vector<std::u32string>{U"Only"})) << "setter " << Index;
		EXPECT_EQ(Object.Find(FString()), nullptr) << "setter " << Index;
	}
}
