// GetTypeHash for the built-in types; containers find a key's hash through this overload set.
#pragma once

#include "CoreTypes.h"

#include <cstring>
#include <type_traits>

// Turns keys of the built-in types into 32-bit hashes and mixes two hashes into one. Narrow and
// signed integers go through their unsigned type of the same width, wider values are folded down,
// and floats are hashed by their bits. HashCombine is order-dependent: swapping A and C generally
// gives another result, so callers must keep a fixed order.
FORCEINLINE uint32 HashCombine(uint32 A, uint32 C)
{
	uint32 B = 0x9e3779b9;
	A += B;
	A -= B;
	A -= C;
	A ^= (C >> 13);
	B -= C;
	B -= A;
	B ^= (A << 8);
	C -= A;
	C -= B;
	C ^= (B >> 13);
	A -= B;
	A -= C;
	A ^= (C >> 12);
	B -= C;
	B -= A;
	B ^= (A << 16);
	C -= A;
	C -= B;
	C ^= (B >> 5);
	A -= B;
	A -= C;
	A ^= (C >> 3);
	B -= C;
	B -= A;
	B ^= (A << 10);
	C -= A;
	C -= B;
	C ^= (B >> 15);
	return C;
}

FORCEINLINE uint32 GetTypeHash(const uint8 A)
{
	return A;
}
FORCEINLINE uint32 GetTypeHash(const int8 A)
{
	// The cast through uint8 stops sign extension: -1 hashes to 255, not to 0xFFFFFFFF.
	return (uint32)(uint8)A;
}
FORCEINLINE uint32 GetTypeHash(const uint16 A)
{
	return A;
}
FORCEINLINE uint32 GetTypeHash(const int16 A)
{
	return (uint32)(uint16)A;
}
FORCEINLINE uint32 GetTypeHash(const int32 A)
{
	return (uint32)A;
}
FORCEINLINE uint32 GetTypeHash(const uint32 A)
{
	return A;
}
FORCEINLINE uint32 GetTypeHash(const uint64 A)
{
	// Folds both halves in, so keys differing only in the high half still differ: 0x100000002
	// gives 2 + 1 * 23 = 25.
	return (uint32)A + ((uint32)(A >> 32) * 23);
}
FORCEINLINE uint32 GetTypeHash(const int64 A)
{
	return GetTypeHash((uint64)A);
}
FORCEINLINE uint32 GetTypeHash(const long long A)
{
	return GetTypeHash((uint64)A);
}
FORCEINLINE uint32 GetTypeHash(const unsigned long long A)
{
	return GetTypeHash((uint64)A);
}
FORCEINLINE uint32 GetTypeHash(const char A)
{
	return (uint32)(uint8)A;
}
FORCEINLINE uint32 GetTypeHash(const wchar_t A)
{
	return (uint32)A;
}
FORCEINLINE uint32 GetTypeHash(const bool A)
{
	return A ? 1u : 0u;
}
FORCEINLINE uint32 GetTypeHash(const float Value)
{
	uint32 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return Bits;
}
FORCEINLINE uint32 GetTypeHash(const double Value)
{
	uint64 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return GetTypeHash(Bits);
}
FORCEINLINE uint32 PointerHash(const void* A)
{
	const UPTRINT Value = reinterpret_cast<UPTRINT>(A);
	// Drops the low four bits, which are zero for 16-byte aligned objects: 0x1230 hashes as 0x123.
	return GetTypeHash((uint64)(Value >> 4));
}
FORCEINLINE uint32 GetTypeHash(void* A)
{
	return PointerHash(A);
}

// Chosen for enums only; the value is hashed as its underlying integer type.
template<typename EnumType>
FORCEINLINE typename std::enable_if<std::is_enum<EnumType>::value, uint32>::type GetTypeHash(EnumType E)
{
	return GetTypeHash((typename std::underlying_type<EnumType>::type)E);
}

FORCEINLINE uint32 GetTypeHash(const void* A)
{
	return PointerHash(A);
}
