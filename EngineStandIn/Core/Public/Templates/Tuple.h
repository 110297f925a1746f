// TPair: the key/value pair of maps.
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

// Joins a key and a value that are compared and hashed as one unit. Both constructor arguments are
// forwarded, so temporaries are moved in, not copied. MakeTuple builds a pair by value, and
// GetTypeHash lets a pair itself serve as a map key.
template<typename KeyType, typename ValueType>
struct TPair
{
	KeyType Key;
	ValueType Value;

	TPair()
		: Key()
		, Value()
	{
	}
	template<typename KeyArg, typename ValueArg>
	TPair(KeyArg&& InKey, ValueArg&& InValue)
		: Key(Forward<KeyArg>(InKey))
		, Value(Forward<ValueArg>(InValue))
	{
	}

	bool operator==(const TPair& Other) const { return Key == Other.Key && Value == Other.Value; }
	bool operator!=(const TPair& Other) const { return !(*this == Other); }
};

// Decay strips references and const, so an lvalue argument yields a pair holding its own copy.
template<typename KeyType, typename ValueType>
FORCEINLINE TPair<typename std::decay<KeyType>::type, typename std::decay<ValueType>::type> MakeTuple(
	KeyType&& Key, ValueType&& Value)
{
	return TPair<typename std::decay<KeyType>::type, typename std::decay<ValueType>::type>(
		Forward<KeyType>(Key), Forward<ValueType>(Value));
}

template<typename KeyType, typename ValueType>
uint32 GetTypeHash(const TPair<KeyType, ValueType>& Pair)
{
	return HashCombine(GetTypeHash(Pair.Key), GetTypeHash(Pair.Value));
}
