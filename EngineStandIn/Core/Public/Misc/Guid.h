// FGuid: a 128-bit identifier.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

// Keeps the identifier as four 32-bit words. All words zero means invalid, which is what the
// default constructor and Invalidate produce.
enum class EGuidFormats
{
	/** 32 hexadecimal digits without separators. */
	Digits,
	DigitsWithHyphens,
};

struct CORE_API FGuid
{
	FGuid()
		: A(0)
		, B(0)
		, C(0)
		, D(0)
	{
	}
	FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD)
		: A(InA)
		, B(InB)
		, C(InC)
		, D(InD)
	{
	}

	static FGuid NewGuid();
	// One nonzero word is enough: 0, 0, 0, 1 is valid.
	bool IsValid() const { return (A | B | C | D) != 0; }
	void Invalidate() { A = B = C = D = 0; }
	FString ToString(EGuidFormats Format = EGuidFormats::Digits) const;

	bool operator==(const FGuid& Other) const { return A == Other.A && B == Other.B && C == Other.C && D == Other.D; }
	bool operator!=(const FGuid& Other) const { return !(*this == Other); }

	uint32 A;
	uint32 B;
	uint32 C;
	uint32 D;
};
