// Arrays, maps and sets as the plug-in uses them: order kept on removal, text compared ignoring case,
// engine semantics of Empty and Reset, and lookups that stay right through growth and removal.
#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{
/** Counts live instances, so tests can see that containers construct and destroy exactly once. */
struct FTracked
{
	// Every constructor adds one and the destructor takes one away, so the value is the number of
	// objects alive. It is shared by all instances, which is why a test sets it to zero before
	// counting.
	static int32 Live;
	int32 Value;
	// The default argument makes this the default constructor too, and leaving out explicit lets a
	// plain int32 stand in for an element.
	FTracked(int32 InValue = 0)
		: Value(InValue)
	{
		++Live;
	}
	FTracked(const FTracked& Other)
		: Value(Other.Value)
	{
		++Live;
	}
	// A move counts as a new object, because the source stays alive until its own destructor runs.
	// Relocating an element by move and destroy therefore leaves Live unchanged.
	FTracked(FTracked&& Other)
		: Value(Other.Value)
	{
		++Live;
	}
	// Assignment neither starts nor ends an object's life, so the defaulted operators rightly
	// leave Live alone.
	FTracked& operator=(const FTracked&) = default;
	FTracked& operator=(FTracked&&) = default;
	~FTracked() { --Live; }
	bool operator==(const FTracked& Other) const { return Value == Other.Value; }
};
int32 FTracked::Live = 0;

// Wraps a braced list in a call, because the commas of a bare list would split the arguments of
// the EXPECT macros.
TArray<int32> Ints(std::initializer_list<int32> Values)
{
	return TArray<int32>(Values);
}

TEST(TArrayTest, AddInsertAndRemoveKeepOrder)
{
	TArray<int32> Array;
	EXPECT_EQ(0, Array.Add(10));
	EXPECT_EQ(1, Array.Add(20));
	EXPECT_EQ(2, Array.Emplace(30));
	Array.Insert(5, 0);
	// The insert at the front has already shifted everything by one, so index 3 is now the slot of
	// 30 and 25 lands just before it.
	Array.Insert(25, 3);
	EXPECT_EQ(Array, Ints({5, 10, 20, 25, 30}));

	Array.RemoveAt(1);
	EXPECT_EQ(Array, Ints({5, 20, 25, 30}));
	// The arguments are index and count: from {5, 20, 25, 30} this drops 20 and 25.
	Array.RemoveAt(1, 2);
	EXPECT_EQ(Array, Ints({5, 30}));

	TArray<int32> Swapped = Ints({1, 2, 3, 4, 5});
	// The last element fills the gap instead of the tail shifting down: 5 moves into slot 1, and
	// order is given up.
	Swapped.RemoveAtSwap(1);
	EXPECT_EQ(Swapped, Ints({1, 5, 3, 4}));

	TArray<int32> Repeated = Ints({1, 2, 1, 3, 1});
	EXPECT_EQ(3, Repeated.Remove(1));
	EXPECT_EQ(Repeated, Ints({2, 3}));
	Repeated = Ints({1, 2, 1});
	// Only the first match goes, so the second 1 survives, unlike with Remove above.
	EXPECT_EQ(1, Repeated.RemoveSingle(1));
	EXPECT_EQ(Repeated, Ints({2, 1}));
	EXPECT_EQ(0, Repeated.RemoveSingle(7));

	TArray<int32> Odd = Ints({1, 2, 3, 4, 5, 6});
	EXPECT_EQ(3, Odd.RemoveAll([](int32 Value) { return Value % 2 == 0; }));
	EXPECT_EQ(Odd, Ints({1, 3, 5}));
}

TEST(TArrayTest, TextElementsCompareIgnoringCase)
{
	TArray<FString> Names = {TEXT("Alpha"), TEXT("Bravo")};
	// The text already matches "Alpha" ignoring case, so nothing is added and the index of the
	// existing element comes back.
	EXPECT_EQ(0, Names.AddUnique(TEXT("ALPHA")));
	EXPECT_EQ(2, Names.Num());
	EXPECT_EQ(2, Names.AddUnique(TEXT("Charlie")));
	EXPECT_TRUE(Names.Contains(TEXT("bravo")));
	EXPECT_EQ(1, Names.Find(TEXT("BRAVO")));
	int32 Index = INDEX_NONE;
	EXPECT_TRUE(Names.Find(FString(TEXT("charlie")), Index));
	EXPECT_EQ(2, Index);
	EXPECT_EQ(1, Names.Remove(TEXT("alpha")));
	// Equals without a second argument is case sensitive, so this also checks that the stored
	// spelling is untouched after the element moved down to index 0.
	EXPECT_TRUE(Names[0].Equals(TEXT("Bravo")));
}

TEST(TArrayTest, EmptyReleasesResetKeeps)
{
	TArray<int32> Array = Ints({1, 2, 3});
	// Reset drops the elements but keeps the allocation, so the capacity must still cover the
	// three old ones.
	Array.Reset();
	EXPECT_EQ(0, Array.Num());
	EXPECT_GE(Array.Max(), 3);
	Array.Empty();
	EXPECT_EQ(0, Array.Max());
	EXPECT_EQ(nullptr, Array.GetData());
	// Empty with an argument leaves exactly that capacity, while Reserve below only promises a
	// minimum, hence the looser comparison there.
	Array.Empty(16);
	EXPECT_EQ(16, Array.Max());
	Array.Reserve(100);
	EXPECT_GE(Array.Max(), 100);
}

TEST(TArrayTest, SizingAndAccess)
{
	TArray<int32> Array;
	Array.SetNum(3);
	EXPECT_EQ(Array, Ints({0, 0, 0}));
	// Three elements plus two zeroed plus one defaulted make six.
	Array.AddZeroed(2);
	Array.AddDefaulted();
	EXPECT_EQ(6, Array.Num());
	Array.SetNum(2);
	EXPECT_EQ(2, Array.Num());
	Array[1] = 7;
	EXPECT_EQ(7, Array.Last());
	EXPECT_EQ(7, Array.Top());
	// Pop both returns and removes the 7, leaving {0}, so index 1 is no longer valid below.
	EXPECT_EQ(7, Array.Pop());
	EXPECT_EQ(1, Array.Num());
	EXPECT_TRUE(Array.IsValidIndex(0));
	EXPECT_FALSE(Array.IsValidIndex(1));
	EXPECT_FALSE(Array.IsValidIndex(-1));

	TArray<FString> Filled;
	Filled.Init(TEXT("x"), 3);
	// EmplaceAt inserts rather than overwrites: three "x" become four elements with "y" second.
	Filled.EmplaceAt(1, TEXT("y"));
	EXPECT_EQ(Filled, (TArray<FString>{TEXT("x"), TEXT("y"), TEXT("x"), TEXT("x")}));

	// Returns the index of the first new slot, here 1. The new slots hold no defined value, so
	// both are written before the array is compared.
	const int32 First = Array.AddUninitialized(2);
	Array[First] = 4;
	Array[First + 1] = 5;
	EXPECT_EQ(Array, Ints({0, 4, 5}));
	Array.Append(Ints({6, 7}));
	Array.Append({8});
	const int32 Raw[] = {9, 10};
	Array.Append(Raw, 2);
	EXPECT_EQ(Array, Ints({0, 4, 5, 6, 7, 8, 9, 10}));
	int32 Sum = 0;
	for (int32 Value : Array)
	{
		Sum += Value;
	}
	EXPECT_EQ(49, Sum);
}

// What a Development build of the engine stops on, the stand-in stops on too: an index out of range, a null
// pointer to append or insert even for no elements, and adding, inserting or removing by the array's own
// element or the array itself, which a reallocation could free mid-call.
TEST(TArrayDeathTest, StopsWhereTheEngineChecks)
{
	if (!DO_CHECK)
	{
		GTEST_SKIP() << "a Shipping build has no checks";
	}
	const struct
	{
		const char* Name;
		// A plain function pointer is enough because none of the lambdas captures anything; each
		// builds its own array.
		void (*Call)();
	} Cases[] =
		{
			{"index past the end",
				[]
				{
		// With one element, index 1 equals Num() and is the first index out of range.
		TArray<int32> A = {1};
		(void)A[1];
			 }},
			{"negative index",
				[]
				{
		const TArray<int32> A = {1};
		(void)A[-1];
			 }},
	  {"last of none",
		  []
		  {
		TArray<int32> A;
		(void)A.Last();
	   }},
		{"pop of none",
			[]
			{
		TArray<int32> A;
		A.Pop();
		 }},
		{"append null",
			[]
			{
		TArray<int32> A;
		// The count is zero, so nothing would be copied; the pointer itself must still be checked.
		A.Append(static_cast<const int32*>(nullptr), 0);
		 }},
		{"insert null",
			[]
			{
		TArray<int32> A;
		A.Insert(static_cast<const int32*>(nullptr), 0, 0);
		 }},
		{"append itself",
			[]
			{
		TArray<int32> A = {1};
		A.Append(A);
		 }},
		{"insert itself",
			[]
			{
		TArray<int32> A = {1};
		A.Insert(A, 0);
		 }},
		{"add own element",
			[]
			{
		TArray<FString> A = {TEXT("x")};
		A.Add(A[0]);
		 }},
		{"insert own element",
			[]
			{
		TArray<FString> A = {TEXT("x")};
		A.Insert(A[0], 0);
		 }},
		{"remove by own element",
			[]
			{
		TArray<FString> A = {TEXT("x")};
		A.Remove(A[0]);
		 }},
		{"swap out of range",
			[]
			{
		TArray<int32> A = {1};
		// Index 0 is valid and 1 is not, so the check has to cover the second argument as well.
		A.Swap(0, 1);
		 }},
		};
	for (const auto& Case : Cases)
	{
		// The death assertion runs the call in a child process, so the stop does not end this
		// test, and the message must match as well. The case name tells which entry failed.
		EXPECT_DEATH(Case.Call(), "Assertion failed") << Case.Name;
	}
	// Appending an empty array's data is refused; appending the empty array itself is not.
	TArray<int32> Empty;
	TArray<int32> Target = {1};
	Target.Append(Empty);
	EXPECT_EQ(Target, Ints({1}));
}

TEST(TArrayTest, ObjectsAreConstructedAndDestroyedOnce)
{
	FTracked::Live = 0;
	{
		TArray<FTracked> Array;
		for (int32 Index = 0; Index < 100; ++Index)
		{
			Array.Emplace(Index);
		}
		// The count runs 100 - 20 = 80, then 81 with the insert, 80 after the swap removal and 50
		// after SetNum. The temporary passed to Insert is gone by the end of its statement.
		Array.RemoveAt(10, 20);
		Array.Insert(FTracked(-1), 5);
		Array.RemoveAtSwap(0);
		Array.SetNum(50);
		EXPECT_EQ(50, FTracked::Live);
		TArray<FTracked> Copy = Array;
		// The move hands over Copy's 50 elements without leaving any behind, so Array and Moved
		// together account for 100.
		TArray<FTracked> Moved = MoveTemp(Copy);
		EXPECT_EQ(100, FTracked::Live);
		Array.Empty();
		EXPECT_EQ(50, FTracked::Live);
	}
	// A leaked element would leave this above zero, and one destroyed twice would push it below.
	EXPECT_EQ(0, FTracked::Live);
}

TEST(TArrayTest, SearchingAndSorting)
{
	TArray<int32> Array = Ints({5, 3, 9, 1});
	EXPECT_EQ(2, Array.IndexOfByPredicate([](int32 V) { return V > 5; }));
	EXPECT_EQ(INDEX_NONE, Array.IndexOfByPredicate([](int32 V) { return V > 50; }));
	ASSERT_NE(nullptr, Array.FindByPredicate([](int32 V) { return V < 4; }));
	// The first match in array order wins: 3 comes before 1, though both are under 4.
	EXPECT_EQ(3, *Array.FindByPredicate([](int32 V) { return V < 4; }));
	EXPECT_EQ(nullptr, Array.FindByPredicate([](int32 V) { return V > 50; }));
	EXPECT_TRUE(Array.ContainsByPredicate([](int32 V) { return V == 9; }));
	EXPECT_EQ(3, Array.IndexOfByKey(1));
	EXPECT_EQ(Array.FilterByPredicate([](int32 V) { return V % 3 == 0; }), Ints({3, 9}));

	Array.Sort();
	EXPECT_EQ(Array, Ints({1, 3, 5, 9}));
	Array.Sort([](int32 A, int32 B) { return A > B; });
	EXPECT_EQ(Array, Ints({9, 5, 3, 1}));

	struct FEntry
	{
		int32 Key;
		int32 Order;
	};
	TArray<FEntry> Entries;
	for (int32 Index = 0; Index < 40; ++Index)
	{
		// Key cycles through 0, 1, 2 while Order records the insertion position, giving many equal
		// keys whose original order can be checked.
		Entries.Add(FEntry{Index % 3, Index});
	}
	Entries.StableSort([](const FEntry& A, const FEntry& B) { return A.Key < B.Key; });
	for (int32 Index = 1; Index < Entries.Num(); ++Index)
	{
		// Stability only concerns neighbours with equal keys; among those, Order must still rise.
		if (Entries[Index - 1].Key == Entries[Index].Key)
		{
			EXPECT_LT(Entries[Index - 1].Order, Entries[Index].Order);
		}
	}
	// The array is still {9, 5, 3, 1} from the descending sort, so this exchanges its two ends.
	Array.Swap(0, 3);
	EXPECT_EQ(Array, Ints({1, 5, 3, 9}));
}

TEST(TMapTest, KeepsInsertionOrderAndReplacesValues)
{
	TMap<FString, int32> Map;
	Map.Add(TEXT("Name"), 1);
	Map.Add(TEXT("Team"), 2);
	Map.Add(TEXT("Score"), 3);
	// "name" matches the key "Name" ignoring case, so the value is replaced in place: still three
	// entries, with this one first.
	int32& Replaced = Map.Add(TEXT("name"), 10);
	EXPECT_EQ(10, Replaced);
	EXPECT_EQ(3, Map.Num());

	TArray<FString> Keys;
	Map.GenerateKeyArray(Keys);
	ASSERT_EQ(3, Keys.Num());
	// Compared ignoring case, so the test does not settle which spelling the key has after the
	// replacement.
	EXPECT_TRUE(Keys[0].Equals(TEXT("name"), ESearchCase::IgnoreCase));
	EXPECT_TRUE(Keys[1].Equals(TEXT("Team")));
	EXPECT_TRUE(Keys[2].Equals(TEXT("Score")));
	TArray<int32> Values;
	Map.GenerateValueArray(Values);
	EXPECT_EQ(Values, Ints({10, 2, 3}));

	int32 Position = 0;
	for (const TPair<FString, int32>& Pair : Map)
	{
		EXPECT_TRUE(Pair.Key == Keys[Position]);
		EXPECT_EQ(Values[Position], Pair.Value);
		++Position;
	}
	EXPECT_EQ(3, Position);
}

TEST(TMapTest, TextKeysIgnoreCase)
{
	TMap<FString, int32> Map;
	Map.Add(TEXT("Player"), 7);
	ASSERT_NE(nullptr, Map.Find(TEXT("PLAYER")));
	EXPECT_EQ(7, *Map.Find(TEXT("player")));
	EXPECT_TRUE(Map.Contains(TEXT("pLaYeR")));
	EXPECT_EQ(nullptr, Map.Find(TEXT("Players")));
	EXPECT_EQ(7, Map.FindRef(TEXT("PLAYER")));
	// A missing key yields the default value and is not inserted, as the count of 2 further down
	// confirms.
	EXPECT_EQ(0, Map.FindRef(TEXT("absent")));
	EXPECT_EQ(7, Map[TEXT("player")]);
	// The key exists in another spelling, so the reference reaches the stored 7 and makes it 8.
	Map.FindOrAdd(TEXT("PLAYER")) += 1;
	EXPECT_EQ(8, Map.FindChecked(TEXT("Player")));
	Map.FindOrAdd(TEXT("Other")) = 3;
	EXPECT_EQ(2, Map.Num());
	EXPECT_EQ(1, Map.Remove(TEXT("OTHER")));
	EXPECT_EQ(0, Map.Remove(TEXT("OTHER")));
	EXPECT_EQ(1, Map.Num());

	TSet<FString> Set;
	Set.Add(TEXT("Admin"));
	Set.Add(TEXT("ADMIN"));
	EXPECT_EQ(1, Set.Num());
	EXPECT_TRUE(Set.Contains(TEXT("admin")));
	EXPECT_EQ(1, Set.Remove(TEXT("aDmIn")));
	EXPECT_EQ(0, Set.Num());
}

TEST(TMapTest, IteratorRemovesWhileWalking)
{
	TMap<int32, int32> Map;
	for (int32 Key = 0; Key < 20; ++Key)
	{
		Map.Add(Key, Key * 10);
	}
	for (auto It = Map.CreateIterator(); It; ++It)
	{
		if (It.Key() % 2 == 0)
		{
			// Removal must leave the iterator able to advance to the next entry. A skipped odd key
			// would miss its increment and fail the check below.
			It.RemoveCurrent();
		}
		else
		{
			It.Value() += 1;
		}
	}
	EXPECT_EQ(10, Map.Num());
	for (int32 Key = 0; Key < 20; ++Key)
	{
		if (Key % 2 == 0)
		{
			EXPECT_FALSE(Map.Contains(Key));
		}
		else
		{
			ASSERT_NE(nullptr, Map.Find(Key));
			EXPECT_EQ(Key * 10 + 1, *Map.Find(Key));
		}
	}
	TArray<int32> Keys;
	EXPECT_EQ(10, Map.GetKeys(Keys));
	Map.Empty();
	EXPECT_EQ(0, Map.Num());
	EXPECT_EQ(nullptr, Map.Find(1));
}

TEST(TMapTest, AgreesWithAReferenceMapThroughChurn)
{
	// Random adds, replacements and removals: every lookup must match std::map.
	std::mt19937 Random(1234);
	TMap<int32, int32> Map;
	std::map<int32, int32> Reference;
	for (int32 Step = 0; Step < 20000; ++Step)
	{
		// With 500 keys over 20000 steps each key comes up about 40 times, so replacements,
		// re-adds and removals of absent keys all occur.
		const int32 Key = (int32)(Random() % 500);
		const uint32 Action = Random() % 3;
		if (Action < 2)
		{
			Map.Add(Key, Step);
			Reference[Key] = Step;
		}
		else
		{
			// erase returns 1 or 0 for a key, and Remove must report the same, including for keys
			// that are absent.
			EXPECT_EQ((int32)Reference.erase(Key), Map.Remove(Key));
		}
	}
	ASSERT_EQ((int32)Reference.size(), Map.Num());
	for (int32 Key = 0; Key < 500; ++Key)
	{
		const auto Found = Reference.find(Key);
		const int32* Value = Map.Find(Key);
		if (Found == Reference.end())
		{
			EXPECT_EQ(nullptr, Value);
		}
		else
		{
			ASSERT_NE(nullptr, Value);
			EXPECT_EQ(Found->second, *Value);
		}
	}
	// Counting the walk catches entries that iteration skips or visits twice, which the lookups by
	// key would not show.
	int32 Visited = 0;
	for (const auto& Pair : Map)
	{
		EXPECT_EQ(Reference[Pair.Key], Pair.Value);
		++Visited;
	}
	EXPECT_EQ(Map.Num(), Visited);
}

TEST(TSetTest, BasicOperations)
{
	TSet<int32> Set;
	Set.Add(3);
	Set.Add(1);
	// Adding 3 again changes neither the count nor its place, so the array below is {3, 1}.
	Set.Add(3);
	EXPECT_EQ(2, Set.Num());
	ASSERT_NE(nullptr, Set.Find(1));
	EXPECT_EQ(nullptr, Set.Find(2));
	TArray<int32> Elements = Set.Array();
	EXPECT_EQ(Elements, Ints({3, 1}));
	int32 Sum = 0;
	for (int32 Value : Set)
	{
		Sum += Value;
	}
	EXPECT_EQ(4, Sum);
	Set.Empty();
	EXPECT_FALSE(Set.Contains(3));
}

// Deriving from TSharedFromThis supplies AsShared. The virtual destructor counts destructions and
// makes deleting an FDerived through a base pointer well defined.
struct FBase : public TSharedFromThis<FBase>
{
	static int32 Destroyed;
	virtual ~FBase() { ++Destroyed; }
	int32 Value = 1;
};
int32 FBase::Destroyed = 0;

struct FDerived : public FBase
{
	explicit FDerived(int32 InExtra)
		: Extra(InExtra)
	{
	}
	int32 Extra;
};

TEST(SharedPointerTest, CountsReferencesAndDestroysOnce)
{
	FBase::Destroyed = 0;
	{
		TSharedRef<FDerived> Ref = MakeShared<FDerived>(5);
		EXPECT_EQ(1, Ref.GetSharedReferenceCount());
		TSharedPtr<FBase> Base = Ref;
		EXPECT_EQ(2, Ref.GetSharedReferenceCount());
		// The move transfers the reference instead of adding one: Base becomes null and the count
		// stays at 2.
		TSharedPtr<FBase> Moved = MoveTemp(Base);
		EXPECT_FALSE(Base.IsValid());
		EXPECT_EQ(2, Moved.GetSharedReferenceCount());
		// AsShared must join the existing count, giving 3, rather than start a second one that
		// would destroy the object twice.
		TSharedRef<FBase> FromThis = Ref->AsShared();
		EXPECT_EQ(3, Ref.GetSharedReferenceCount());
		EXPECT_TRUE(FromThis == Ref);
		TSharedPtr<FDerived> Cast = StaticCastSharedPtr<FDerived>(Moved);
		EXPECT_EQ(5, Cast->Extra);
		EXPECT_EQ(Cast, Ref);
		Moved.Reset();
		Cast.Reset();
		// Four references existed after the cast; with Moved and Cast reset, Ref and FromThis
		// remain.
		EXPECT_EQ(2, Ref.GetSharedReferenceCount());
		EXPECT_EQ(0, FBase::Destroyed);
	}
	EXPECT_EQ(1, FBase::Destroyed);

	TSharedPtr<FBase> Raw = MakeShareable(new FDerived(2));
	EXPECT_EQ(1, Raw.GetSharedReferenceCount());
	// Raw and the temporary from AsShared make two, which shows that MakeShareable also sets up
	// the object for AsShared.
	EXPECT_EQ(2, Raw->AsShared().GetSharedReferenceCount());
	TSharedPtr<FBase> Explicit(new FBase());
	EXPECT_TRUE(Explicit.IsValid());
}

TEST(SharedPointerTest, WeakPointersSeeTheObjectGo)
{
	TWeakPtr<FBase> Weak;
	EXPECT_FALSE(Weak.Pin().IsValid());
	{
		TSharedPtr<FBase> Strong = MakeShared<FDerived>(1);
		Weak = Strong;
		EXPECT_TRUE(Weak.IsValid());
		TSharedPtr<FBase> Pinned = Weak.Pin();
		EXPECT_EQ(Strong, Pinned);
		// Strong and Pinned are counted; the weak pointer is not.
		EXPECT_EQ(2, Strong.GetSharedReferenceCount());
	}
	EXPECT_FALSE(Weak.IsValid());
	EXPECT_FALSE(Weak.Pin().IsValid());
}

TEST(SharedPointerTest, NullComparisonsAndConversions)
{
	TSharedPtr<FBase> Empty;
	EXPECT_TRUE(Empty == nullptr);
	EXPECT_FALSE(Empty != nullptr);
	EXPECT_FALSE((bool)Empty);
	EXPECT_EQ(nullptr, Empty.Get());
	EXPECT_EQ(0, Empty.GetSharedReferenceCount());
	TSharedPtr<FBase> Set = MakeShared<FBase>();
	EXPECT_TRUE(Set != nullptr);
	TSharedRef<FBase> Ref = Set.ToSharedRef();
	EXPECT_EQ(2, Ref.GetSharedReferenceCount());
	// Ref holds its own reference, so clearing Set lowers the count to 1 and the object lives on.
	Set = nullptr;
	EXPECT_EQ(1, Ref.GetSharedReferenceCount());
	TSharedPtr<const FBase> Const = Ref;
	EXPECT_EQ(1, Const->Value);
}

TEST(SharedPointerTest, UniquePointersAndFunctions)
{
	FBase::Destroyed = 0;
	{
		TUniquePtr<FBase> Unique = MakeUnique<FDerived>(3);
		EXPECT_TRUE(Unique.IsValid());
		TUniquePtr<FBase> Other = MoveTemp(Unique);
		EXPECT_FALSE(Unique.IsValid());
		EXPECT_TRUE(Other != nullptr);
		// The object dies here. Unique was emptied by the move, so the end of the scope must not
		// raise the count again.
		Other.Reset();
		EXPECT_EQ(1, FBase::Destroyed);
	}
	EXPECT_EQ(1, FBase::Destroyed);

	TFunction<int32(int32)> Unset;
	EXPECT_FALSE((bool)Unset);
	int32 Calls = 0;
	TFunction<int32(int32)> Add = [&Calls](int32 Value)
	{
		++Calls;
		return Value + 1;
	};
	// The copy keeps the captured reference to Calls, so one call through each function brings the
	// shared counter to 2.
	TFunction<int32(int32)> Copy = Add;
	EXPECT_EQ(3, Copy(2));
	EXPECT_EQ(4, Add(3));
	EXPECT_EQ(2, Calls);
	Copy = nullptr;
	EXPECT_FALSE((bool)Copy);
}

TEST(FMathTest, RandomsStayInRange)
{
	for (int32 Round = 0; Round < 2000; ++Round)
	{
		const float Unit = FMath::FRand();
		EXPECT_GE(Unit, 0.0f);
		EXPECT_LE(Unit, 1.0f);
		// Both bounds are inclusive, so -2 and 3 are themselves allowed results.
		const int32 Ranged = FMath::RandRange(-2, 3);
		EXPECT_GE(Ranged, -2);
		EXPECT_LE(Ranged, 3);
	}
	EXPECT_EQ(3, FMath::RoundToInt(2.5));
	// Halves round towards positive infinity, so -2.5 gives -2 and not -3.
	EXPECT_EQ(-2, FMath::RoundToInt(-2.5));
	EXPECT_EQ(2, FMath::FloorToInt(2.9));
	EXPECT_EQ(3, FMath::CeilToInt(2.1));
	EXPECT_EQ(5, FMath::Clamp(9, 0, 5));
	EXPECT_EQ(4, FMath::Max(4, -1));
	EXPECT_TRUE(FMath::IsNaN(std::nan("")));
	EXPECT_FALSE(FMath::IsFinite(HUGE_VAL));
	const double Start = FPlatformTime::Seconds();
	// Two readings may be equal, so the clock is only required not to run backwards.
	EXPECT_GE(FPlatformTime::Seconds(), Start);
}
}
