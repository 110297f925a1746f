#include "KvValue.h"

#include <cmath>

constexpr int32 FKvObject::IndexedFrom;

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
	if (Slots.Num() > 0)
	{
		const uint32 Mask = static_cast<uint32>(Slots.Num() - 1);
		for (uint32 Slot = KeyHash(Key) & Mask;; Slot = (Slot + 1) & Mask)
		{
			const int32 Index = Slots[static_cast<int32>(Slot)];
			if (Index == INDEX_NONE || KeysMatch(Keys[Index], Key))
			{
				return Index;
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

void FKvObject::Rebuild(int32 SlotCount)
{
	Slots.Init(INDEX_NONE, SlotCount);
	const uint32 Mask = static_cast<uint32>(SlotCount - 1);
	for (int32 Index = 0; Index < Keys.Num(); ++Index)
	{
		uint32 Slot = KeyHash(Keys[Index]) & Mask;
		while (Slots[static_cast<int32>(Slot)] != INDEX_NONE)
		{
			Slot = (Slot + 1) & Mask;
		}
		Slots[static_cast<int32>(Slot)] = Index;
	}
}

void FKvObject::Append(FString&& Key, FKvValue&& Value)
{
	Keys.Add(MoveTemp(Key));
	Values.Add(MoveTemp(Value));
	const int32 Count = Keys.Num();
	if (Count <= IndexedFrom)
	{
		return;
	}
	if (Count * 2 > Slots.Num())
	{
		// Every key hashed again, at each doubling: the cost stays linear in all the keys ever added.
		Rebuild(FMath::Max(64, Slots.Num() * 2));
		return;
	}
	const uint32 Mask = static_cast<uint32>(Slots.Num() - 1);
	uint32 Slot = KeyHash(Keys.Last()) & Mask;
	while (Slots[static_cast<int32>(Slot)] != INDEX_NONE)
	{
		Slot = (Slot + 1) & Mask;
	}
	Slots[static_cast<int32>(Slot)] = Count - 1;
}

FKvObject& FKvObject::Set(const FString& Key, const FKvValue& Value)
{
	return Set(Key, FKvValue(Value));
}

FKvObject& FKvObject::Set(const FString& Key, FKvValue&& Value)
{
	if (Key.IsEmpty())
	{
		return *this;
	}
	const int32 Index = IndexOf(Key);
	if (Index != INDEX_NONE)
	{
		Values[Index] = MoveTemp(Value);
	}
	else
	{
		Append(FString(Key), MoveTemp(Value));
	}
	return *this;
}

FKvObject& FKvObject::Set(FString&& Key, FKvValue&& Value)
{
	if (Key.IsEmpty())
	{
		return *this;
	}
	const int32 Index = IndexOf(Key);
	if (Index != INDEX_NONE)
	{
		Values[Index] = MoveTemp(Value);
	}
	else
	{
		Append(MoveTemp(Key), MoveTemp(Value));
	}
	return *this;
}

FKvObject& FKvObject::Text(FString Key, const FString& Value)
{
	if (Value.IsEmpty())
	{
		return *this;
	}
	return Set(MoveTemp(Key), FKvValue::OfText(Value));
}

FKvObject& FKvObject::TextAlways(FString Key, const FString& Value)
{
	return Set(MoveTemp(Key), FKvValue::OfText(Value));
}

FKvObject& FKvObject::Number(FString Key, int64 Value)
{
	return Set(MoveTemp(Key), FKvValue::OfInteger(Value));
}

FKvObject& FKvObject::Real(FString Key, double Value)
{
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

const FKvValue* FKvObject::Find(const FString& Key) const
{
	const int32 Index = IndexOf(Key);
	return Index != INDEX_NONE ? &Values[Index] : nullptr;
}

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
