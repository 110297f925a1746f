/*
 * Makes random identifiers from a generator seeded once per process and prints them as 32
 * upper-case hexadecimal digits, plain or hyphenated as 8-4-4-4-12.
 */
#include "Misc/Guid.h"

#include <random>

FGuid FGuid::NewGuid()
{
	static std::mt19937 Generator{std::random_device{}()};
	FGuid Guid;
	do
	{
		Guid = FGuid(Generator(), Generator(), Generator(), Generator());
	} while (!Guid.IsValid());
	return Guid;
}

FString FGuid::ToString(EGuidFormats Format) const
{
	if (Format == EGuidFormats::DigitsWithHyphens)
	{
		return FString::Printf(TEXT("%08X-%04X-%04X-%04X-%04X%08X"), A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	}
	return FString::Printf(TEXT("%08X%08X%08X%08X"), A, B, C, D);
}
