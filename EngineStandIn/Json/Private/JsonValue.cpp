/*
 * Converts JSON values to the type a caller asks for and compares two values in depth. The base
 * class refuses the conversions to double, string, bool, array and object, and the value classes
 * override those that their data can answer. The narrower number types go through the double
 * version, so a class needs to supply that one only. The As methods call the TryGet methods and
 * put a default in place of a failure.
 */
#include "Dom/JsonValue.h"

#include "Dom/JsonObject.h"

#include <cmath>

namespace
{
// AsArray returns a reference, so the fallback has to be an object that outlives the call.
const TArray<TSharedPtr<FJsonValue>>& EmptyArray()
{
	static const TArray<TSharedPtr<FJsonValue>> Empty;
	return Empty;
}

const TSharedPtr<FJsonObject>& NullObject()
{
	static const TSharedPtr<FJsonObject> Null;
	return Null;
}

// Halves move away from zero: 2.5 gives 3, and -2.5 gives -floor(3.0) = -3. Plain floor(Value +
// 0.5) would turn -2.5 into -2.
double RoundHalfFromZero(double Value)
{
	return Value < 0 ? -std::floor(-Value + 0.5) : std::floor(Value + 0.5);
}
}

double FJsonValue::AsNumber() const
{
	double Number = 0.0;
	return TryGetNumber(Number) ? Number : 0.0;
}

FString FJsonValue::AsString() const
{
	FString Text;
	return TryGetString(Text) ? Text : FString();
}

bool FJsonValue::AsBool() const
{
	bool bValue = false;
	return TryGetBool(bValue) && bValue;
}

const TArray<TSharedPtr<FJsonValue>>& FJsonValue::AsArray() const
{
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	return TryGetArray(Array) ? *Array : EmptyArray();
}

const TSharedPtr<FJsonObject>& FJsonValue::AsObject() const
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	return TryGetObject(Object) ? *Object : NullObject();
}

bool FJsonValue::TryGetNumber(double&) const
{
	return false;
}

bool FJsonValue::TryGetNumber(float& OutNumber) const
{
	double Number;
	if (TryGetNumber(Number))
	{
		OutNumber = (float)Number;
		return true;
	}
	return false;
}

bool FJsonValue::TryGetNumber(int32& OutNumber) const
{
	double Number;
	// The range is tested before rounding, because converting an out-of-range double to an integer
	// is undefined. Both bounds are whole numbers, so rounding cannot cross them: 2147483646.5
	// becomes 2147483647, while 2147483647.5 is refused. NaN fails the comparisons too.
	if (TryGetNumber(Number) && Number >= (double)MIN_int32 && Number <= (double)MAX_int32)
	{
		OutNumber = (int32)RoundHalfFromZero(Number);
		return true;
	}
	return false;
}

bool FJsonValue::TryGetNumber(uint32& OutNumber) const
{
	double Number;
	// Negative fractions are refused before rounding, so -0.4 fails and does not become 0.
	if (TryGetNumber(Number) && Number >= 0.0 && Number <= (double)MAX_uint32)
	{
		OutNumber = (uint32)RoundHalfFromZero(Number);
		return true;
	}
	return false;
}

bool FJsonValue::TryGetNumber(int64& OutNumber) const
{
	double Number;
	// 2^63 itself is out of range, hence the strict upper bound.
	if (TryGetNumber(Number) && Number >= -9223372036854775808.0 && Number < 9223372036854775808.0)
	{
		OutNumber = (int64)RoundHalfFromZero(Number);
		return true;
	}
	return false;
}

bool FJsonValue::TryGetString(FString&) const
{
	return false;
}

bool FJsonValue::TryGetBool(bool&) const
{
	return false;
}

bool FJsonValue::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*&) const
{
	return false;
}

bool FJsonValue::TryGetObject(const TSharedPtr<FJsonObject>*&) const
{
	return false;
}

// No conversion takes place between types: the string "1" and the number 1 differ. Arrays compare
// in order, objects by name whatever their order.
bool FJsonValue::CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs)
{
	if (Lhs.Type != Rhs.Type)
	{
		return false;
	}
	switch (Lhs.Type)
	{
		case EJson::None:
		case EJson::Null:
			return true;
		case EJson::String:
			return Lhs.AsString().Equals(Rhs.AsString(), ESearchCase::CaseSensitive);
		case EJson::Number:
			return Lhs.AsNumber() == Rhs.AsNumber();
		case EJson::Boolean:
			return Lhs.AsBool() == Rhs.AsBool();
		case EJson::Array:
		{
			const TArray<TSharedPtr<FJsonValue>>& A = Lhs.AsArray();
			const TArray<TSharedPtr<FJsonValue>>& B = Rhs.AsArray();
			if (A.Num() != B.Num())
			{
				return false;
			}
			for (int32 Index = 0; Index < A.Num(); ++Index)
			{
				// Two null pointers count as equal and one alone does not; this test comes first,
				// so that both sides are valid when they are dereferenced.
				if (A[Index].IsValid() != B[Index].IsValid() ||
					(A[Index].IsValid() && !CompareEqual(*A[Index], *B[Index])))
				{
					return false;
				}
			}
			return true;
		}
		case EJson::Object:
		{
			const TSharedPtr<FJsonObject>& A = Lhs.AsObject();
			const TSharedPtr<FJsonObject>& B = Rhs.AsObject();
			if (!A.IsValid() || !B.IsValid())
			{
				return A.IsValid() == B.IsValid();
			}
			// With equal counts and unique keys, finding each name of A in B is enough; B cannot
			// hold an extra one.
			if (A->Values.Num() != B->Values.Num())
			{
				return false;
			}
			for (const auto& Pair : A->Values)
			{
				const TSharedPtr<FJsonValue>* Other = B->Values.Find(Pair.Key);
				if (!Other || Other->IsValid() != Pair.Value.IsValid() ||
					(Pair.Value.IsValid() && !CompareEqual(*Pair.Value, **Other)))
				{
					return false;
				}
			}
			return true;
		}
	}
	return false;
}

bool FJsonValueString::TryGetString(FString& OutString) const
{
	OutString = Value;
	return true;
}

bool FJsonValueString::TryGetNumber(double& OutNumber) const
{
	// Text that is not numeric is refused here, so it does not pass for 0; OutNumber then keeps
	// its value.
	if (Value.IsNumeric())
	{
		OutNumber = FCString::Atod(*Value);
		return true;
	}
	return false;
}

bool FJsonValueString::TryGetBool(bool& OutBool) const
{
	// Succeeds for whatever text there is, so a true return does not mean that the text spelled a
	// boolean.
	OutBool = FCString::ToBool(*Value);
	return true;
}

bool FJsonValueNumber::TryGetNumber(double& OutNumber) const
{
	OutNumber = Value;
	return true;
}

bool FJsonValueNumber::TryGetBool(bool& OutBool) const
{
	OutBool = Value != 0.0;
	return true;
}

bool FJsonValueNumber::TryGetString(FString& OutString) const
{
	OutString = FString::SanitizeFloat(Value);
	return true;
}

bool FJsonValueBoolean::TryGetNumber(double& OutNumber) const
{
	OutNumber = Value ? 1.0 : 0.0;
	return true;
}

bool FJsonValueBoolean::TryGetBool(bool& OutBool) const
{
	OutBool = Value;
	return true;
}

bool FJsonValueBoolean::TryGetString(FString& OutString) const
{
	OutString = Value ? TEXT("true") : TEXT("false");
	return true;
}

bool FJsonValueArray::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const
{
	// Points into this value and copies nothing, so the pointer must not be used after the value
	// is gone.
	OutArray = &Value;
	return true;
}

bool FJsonValueObject::TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const
{
	// Succeeds even when the held pointer is null, so callers must check the object itself, as
	// CompareEqual does.
	OutObject = &Value;
	return true;
}
