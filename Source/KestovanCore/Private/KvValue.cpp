/*
 * Holds JSON-like values and an object that keeps its members in insertion order in two parallel
 * arrays, Keys and Values. Lookups ignore case: a small object is scanned, and one that outgrows
 * IndexedFrom gets a hash table, Slots, whose entries point into the arrays. The setters end in
 * Set, which calls Locate and then overwrites the value found or hands the new member to Append,
 * while the getters go through Find. Code that moves or removes members has to rebuild or drop
 * Slots, or lookups would land on the wrong member.
 */
#include "KvValue.h"

#include <cmath>

// Before C++17, a static constexpr member needs a definition outside the class once something
// binds a reference to it.
constexpr int32 FKvObject::IndexedFrom;
constexpr int32 FKvObject::FirstRoom;

namespace
{
/** Keys match when every character is equal or lower-cases to the same character. */
bool KeysMatch(const FString& A, const FString& B)
{
	const int32 Length = A.Len();
	if (B.Len() != Length)
	{
		return false;
	}
	const TCHAR* Left = *A;
	const TCHAR* Right = *B;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		// The plain comparison comes first, so characters that are already equal cost no case
		// folding.
		if (Left[Index] != Right[Index] && FChar::ToLower(Left[Index]) != FChar::ToLower(Right[Index]))
		{
			return false;
		}
	}
	return true;
}

/** The same for keys that match: each character lower-cased first, as KeysMatch compares them. */
uint32 KeyHash(const FString& Key)
{
	// FNV-1a over the folded characters. Folding here differently from KeysMatch would put
	// matching keys in different slots, and an indexed lookup would miss them.
	uint32 Hash = 2166136261u;
	const TCHAR* Chars = *Key;
	const int32 Length = Key.Len();
	for (int32 Index = 0; Index < Length; ++Index)
	{
		Hash = (Hash ^ static_cast<uint32>(FChar::ToLower(Chars[Index]))) * 16777619u;
	}
	// The low bits pick the slot: fold the high ones in.
	return Hash ^ (Hash >> 15);
}
}

FKvValue FKvValue::OfText(const FString& In)
{
	FKvValue Value;
	Value.Kind = EKind::String;
	Value.Text = In;
	return Value;
}

FKvValue FKvValue::OfText(FString&& In)
{
	FKvValue Value;
	Value.Kind = EKind::String;
	Value.Text = MoveTemp(In);
	return Value;
}

FKvValue FKvValue::OfFlag(bool In)
{
	FKvValue Value;
	Value.Kind = EKind::Bool;
	Value.bFlag = In;
	return Value;
}

FKvValue FKvValue::OfInteger(int64 In)
{
	FKvValue Value;
	Value.Kind = EKind::Integer;
	Value.Integer = In;
	// Kept in both forms. Beyond 2^53 the double may be rounded, so Integer is the exact one.
	Value.Double = static_cast<double>(In);
	return Value;
}

FKvValue FKvValue::OfDouble(double In)
{
	FKvValue Value;
	Value.Kind = EKind::Double;
	Value.Double = In;
	return Value;
}

// The object is shared, not copied: later changes made through In show in this value too.
FKvValue FKvValue::OfObject(const TSharedRef<FKvObject>& In)
{
	FKvValue Value;
	Value.Kind = EKind::Object;
	Value.Object = In;
	return Value;
}

FKvValue FKvValue::OfArray()
{
	FKvValue Value;
	Value.Kind = EKind::Array;
	return Value;
}

TSharedRef<FKvObject> FKvObject::Make()
{
	return MakeShared<FKvObject>();
}

int32 FKvObject::IndexOf(const FString& Key) const
{
	uint32 Hash = 0;
	return Locate(Key, Hash);
}

// Returns the member's position or INDEX_NONE. OutHash is written only when the index exists;
// after a linear search it keeps the caller's 0, which Append does not use, since it hashes the
// keys itself when it builds the index.
int32 FKvObject::Locate(const FString& Key, uint32& OutHash) const
{
	if (Slots.Num() > 0)
	{
		OutHash = KeyHash(Key);
		// The slot count is 64 or a doubling of it, so the mask acts as a remainder: with 64
		// slots, hash 200 starts at slot 8.
		const uint32 Mask = static_cast<uint32>(Slots.Num() - 1);
		for (uint32 Slot = OutHash & Mask;; Slot = (Slot + 1) & Mask)
		{
			const FSlot& Entry = Slots[static_cast<int32>(Slot)];
			// An empty slot ends the search, so the table must keep at least one free, and
			// clearing a single entry would hide keys placed beyond it.
			if (Entry.Index == INDEX_NONE)
			{
				return INDEX_NONE;
			}
			// Comparing the stored hashes first spares most of the string comparisons.
			if (Entry.Hash == OutHash && KeysMatch(Keys[Entry.Index], Key))
			{
				return Entry.Index;
			}
		}
	}
	// Payloads hold a few dozen members at most: a linear search beats hashing every key.
	const int32 Count = Keys.Num();
	for (int32 Index = 0; Index < Count; ++Index)
	{
		if (KeysMatch(Keys[Index], Key))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

// Takes the first free slot from the hash onwards, wrapping at the end: with 64 slots, hashes 200
// and 72 both start at 8, so the second goes to 9. It does not look for duplicates; the key must
// not be indexed yet.
void FKvObject::AddToIndex(int32 Index, uint32 Hash)
{
	const uint32 Mask = static_cast<uint32>(Slots.Num() - 1);
	uint32 Slot = Hash & Mask;
	while (Slots[static_cast<int32>(Slot)].Index != INDEX_NONE)
	{
		Slot = (Slot + 1) & Mask;
	}
	Slots[static_cast<int32>(Slot)] = FSlot{Index, Hash};
}

// Adds a member without looking for the key, so callers run Locate first and pass on its hash.
void FKvObject::Append(FString&& Key, FKvValue&& Value, uint32 Hash)
{
	if (Keys.Max() == 0)
	{
		// Room at once for what most payloads hold, rather than growing through a few sizes on the way.
		Keys.Reserve(FirstRoom);
		Values.Reserve(FirstRoom);
	}
	Keys.Add(MoveTemp(Key));
	Values.Add(MoveTemp(Value));
	const int32 Count = Keys.Num();
	if (Count <= IndexedFrom)
	{
		return;
	}
	if (Slots.Num() == 0)
	{
		// The object has just grown past IndexedFrom: every key is hashed, once.
		Slots.Init(FSlot{INDEX_NONE, 0}, 64);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			AddToIndex(Index, KeyHash(Keys[Index]));
		}
		return;
	}
	// Keeps the table at most half full, so probes stay short: the 33rd member needs 66 and turns
	// 64 slots into 128. The resize places only the older members; the new one follows below.
	if (Count * 2 > Slots.Num())
	{
		ResizeIndex(Slots.Num() * 2);
	}
	AddToIndex(Count - 1, Hash);
}

// Entries must be placed again because their slot depends on the table size: hash 72 starts at
// slot 8 of 64 but at slot 72 of 128.
void FKvObject::ResizeIndex(int32 SlotCount)
{
	// No key is read again: resizing costs a move per member, whatever the keys.
	const TArray<FSlot> Old = MoveTemp(Slots);
	Slots.Init(FSlot{INDEX_NONE, 0}, SlotCount);
	for (const FSlot& Entry : Old)
	{
		if (Entry.Index != INDEX_NONE)
		{
			AddToIndex(Entry.Index, Entry.Hash);
		}
	}
}

void FKvObject::Reserve(int32 Count)
{
	Keys.Reserve(Count);
	Values.Reserve(Count);
	if (Slots.Num() == 0)
	{
		// Not indexed yet: it is, once it grows past IndexedFrom.
		return;
	}
	int32 SlotCount = Slots.Num();
	// Uses the same half-full rule as Append: for 100 members, 64 slots become 256.
	while (SlotCount < Count * 2)
	{
		SlotCount *= 2;
	}
	if (SlotCount > Slots.Num())
	{
		ResizeIndex(SlotCount);
	}
}

// Unlike Set, this also takes over the new spelling of the key and accepts an empty one. When the
// key existed, it returns true and Value comes back holding the replaced value.
bool FKvObject::SetRespelled(FString&& Key, FKvValue& Value)
{
	uint32 Hash = 0;
	const int32 Index = Locate(Key, Hash);
	if (Index == INDEX_NONE)
	{
		Append(MoveTemp(Key), MoveTemp(Value), Hash);
		return false;
	}
	FKvValue Old = MoveTemp(Values[Index]);
	Values[Index] = MoveTemp(Value);
	Value = MoveTemp(Old);
	// The same key ignoring case: its place in the index stays.
	Keys[Index] = MoveTemp(Key);
	return true;
}

void FKvObject::Shrink()
{
	Keys.Shrink();
	Values.Shrink();
	if (Keys.Num() <= IndexedFrom)
	{
		Slots.Empty();
		return;
	}
	int32 SlotCount = 64;
	while (SlotCount < Keys.Num() * 2)
	{
		SlotCount *= 2;
	}
	if (SlotCount < Slots.Num())
	{
		ResizeIndex(SlotCount);
	}
}

// Removes null members in slices of at most Steps members. Start with Read and Write at 0 and pass
// both back unchanged until it returns true; in between, members are partly moved and the index is
// incomplete, so the object must not be searched or changed. For a, null, c, the last moves from
// position 2 to 1.
bool FKvObject::TakeOutNulls(int32& Read, int32& Write, int32& Steps)
{
	const int32 Count = Keys.Num();
	if (Read == 0)
	{
		// The kept members are indexed again as they move down.
		for (FSlot& Slot : Slots)
		{
			Slot.Index = INDEX_NONE;
		}
	}
	for (; Read < Count; ++Read)
	{
		if (Steps <= 0)
		{
			return false;
		}
		--Steps;
		if (Values[Read].Kind == FKvValue::EKind::Null)
		{
			// Freed as it is passed, not all together at the end.
			Keys[Read].Empty();
			continue;
		}
		if (Write != Read)
		{
			Keys[Write] = MoveTemp(Keys[Read]);
			Values[Write] = MoveTemp(Values[Read]);
		}
		if (Slots.Num() > 0)
		{
			AddToIndex(Write, KeyHash(Keys[Write]));
		}
		++Write;
	}
	// What is left past Write holds nothing to free; the storage is kept rather than copied into a smaller block.
	Keys.SetNum(Write, false);
	Values.SetNum(Write, false);
	if (Write <= IndexedFrom)
	{
		Slots.Empty();
	}
	return true;
}

bool FKvObject::PopLast(FKvValue& Out)
{
	if (Keys.Num() == 0)
	{
		return false;
	}
	// Drops the whole index instead of one entry; later lookups scan the keys.
	Slots.Empty();
	Out = Values.Pop(false);
	Keys.RemoveAt(Keys.Num() - 1, 1, false);
	return true;
}

FKvObject& FKvObject::Set(const FString& Key, const FKvValue& Value)
{
	return Set(Key, FKvValue(Value));
}

// Overwriting keeps the member's position and the first spelling of its key. An empty key changes
// nothing.
FKvObject& FKvObject::Set(const FString& Key, FKvValue&& Value)
{
	if (Key.IsEmpty())
	{
		return *this;
	}
	uint32 Hash = 0;
	const int32 Index = Locate(Key, Hash);
	if (Index != INDEX_NONE)
	{
		Values[Index] = MoveTemp(Value);
	}
	else
	{
		Append(FString(Key), MoveTemp(Value), Hash);
	}
	return *this;
}

FKvObject& FKvObject::Set(FString&& Key, FKvValue&& Value)
{
	if (Key.IsEmpty())
	{
		return *this;
	}
	uint32 Hash = 0;
	const int32 Index = Locate(Key, Hash);
	if (Index != INDEX_NONE)
	{
		Values[Index] = MoveTemp(Value);
	}
	else
	{
		Append(MoveTemp(Key), MoveTemp(Value), Hash);
	}
	return *this;
}

// Empty text is skipped, so a value already stored under the key stays; TextAlways stores it
// regardless.
FKvObject& FKvObject::Text(FString Key, const FString& Value)
{
	if (Value.IsEmpty())
	{
		return *this;
	}
	return Set(MoveTemp(Key), FKvValue::OfText(Value));
}

FKvObject& FKvObject::Text(FString Key, FString&& Value)
{
	if (Value.IsEmpty())
	{
		return *this;
	}
	return Set(MoveTemp(Key), FKvValue::OfText(MoveTemp(Value)));
}

FKvObject& FKvObject::TextAlways(FString Key, const FString& Value)
{
	return Set(MoveTemp(Key), FKvValue::OfText(Value));
}

FKvObject& FKvObject::TextAlways(FString Key, FString&& Value)
{
	return Set(MoveTemp(Key), FKvValue::OfText(MoveTemp(Value)));
}

FKvObject& FKvObject::Number(FString Key, int64 Value)
{
	return Set(MoveTemp(Key), FKvValue::OfInteger(Value));
}

FKvObject& FKvObject::Real(FString Key, double Value)
{
	// JSON has no form for NaN or infinity, so such a number is left out and any earlier value
	// stays.
	if (!std::isfinite(Value))
	{
		return *this;
	}
	return Set(MoveTemp(Key), FKvValue::OfDouble(Value));
}

FKvObject& FKvObject::Flag(FString Key, bool Value)
{
	return Set(MoveTemp(Key), FKvValue::OfFlag(Value));
}

FKvObject& FKvObject::Child(FString Key, const TSharedRef<FKvObject>& Value)
{
	return Set(MoveTemp(Key), FKvValue::OfObject(Value));
}

// An empty list is still stored, as an empty array.
FKvObject& FKvObject::Objects(FString Key, const TArray<TSharedRef<FKvObject>>& In)
{
	FKvValue Array = FKvValue::OfArray();
	Array.Items.Reserve(In.Num());
	for (const TSharedRef<FKvObject>& Element : In)
	{
		Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfObject(Element)));
	}
	return Set(MoveTemp(Key), MoveTemp(Array));
}

FKvObject& FKvObject::Strings(FString Key, const TArray<FString>& In)
{
	FKvValue Array = FKvValue::OfArray();
	Array.Items.Reserve(In.Num());
	for (const FString& Element : In)
	{
		Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfText(Element)));
	}
	return Set(MoveTemp(Key), MoveTemp(Array));
}

FKvObject& FKvObject::Integers(FString Key, const TArray<int32>& In)
{
	FKvValue Array = FKvValue::OfArray();
	Array.Items.Reserve(In.Num());
	for (const int32 Element : In)
	{
		Array.Items.Add(MakeShared<FKvValue>(FKvValue::OfInteger(Element)));
	}
	return Set(MoveTemp(Key), MoveTemp(Array));
}

// The pointer leads into Values, so adding or removing members can invalidate it.
const FKvValue* FKvObject::Find(const FString& Key) const
{
	const int32 Index = IndexOf(Key);
	return Index != INDEX_NONE ? &Values[Index] : nullptr;
}

// A missing key, a value of another kind and an empty text all give an empty string.
FString FKvObject::GetText(const FString& Key) const
{
	const FKvValue* Value = Find(Key);
	return Value != nullptr && Value->IsString() ? Value->Text : FString();
}

bool FKvObject::TryGetFlag(const FString& Key, bool& Out) const
{
	const FKvValue* Value = Find(Key);
	if (Value == nullptr || !Value->IsBool())
	{
		return false;
	}
	Out = Value->bFlag;
	return true;
}

// Only the Integer kind counts: a value stored through Real is refused even when it is whole, and
// Out stays untouched.
bool FKvObject::TryGetInteger(const FString& Key, int64& Out) const
{
	const FKvValue* Value = Find(Key);
	if (Value == nullptr || Value->Kind != FKvValue::EKind::Integer)
	{
		return false;
	}
	Out = Value->Integer;
	return true;
}
