// Helpers shared by the fuzz targets: checks that stop the run with a message, text built from fuzz input,
// and an independent strict reading of UTF-8.
#pragma once

#include "CoreMinimal.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

/** Stops the run as a crash, so libFuzzer keeps the input that broke the property. */
#define KV_FUZZ_CHECK(Condition, Message)                                                                              \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!(Condition))                                                                                              \
		{                                                                                                              \
			std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", __FILE__, __LINE__, Message, #Condition);        \
			std::abort();                                                                                              \
		}                                                                                                              \
	} while (false)

namespace KvFuzz
{
/**
 * A text of up to MaxLen elements, drawn from classes that matter to the text rules: a tiny alphabet (so
 * duplicates and case twins happen), ASCII, white space, control characters, lone and paired surrogates,
 * other BMP characters and whole characters above U+FFFF.
 */
inline FString ConsumeText(FuzzedDataProvider& In, int32 MaxLen)
{
	const int32 Len = In.ConsumeIntegralInRange<int32>(0, MaxLen);
	FString Out;
	Out.Reserve(FMath::Min(Len, static_cast<int32>(In.remaining_bytes())));
	for (int32 Index = 0; Index < Len && In.remaining_bytes() > 0; ++Index)
	{
		const uint8 Class = In.ConsumeIntegral<uint8>();
		uint32 Char = 0;
		switch (Class % 10)
		{
			case 0:
			case 1:
			case 2:
				Char = static_cast<uint32>("aAbB-1 "[Class % 7]);
				break;
			case 3:
				Char = In.ConsumeIntegralInRange<uint32>(0x20, 0x7E);
				break;
			case 4:
				Char = static_cast<uint32>(" \t\r\n"[Class % 4]);
				break;
			case 5:
				Char = In.ConsumeIntegralInRange<uint32>(0, 0x1F) | ((Class & 0x80) != 0 ? 0x60 : 0);
				break;
			case 6:
				Char = In.ConsumeIntegralInRange<uint32>(0xD800, 0xDFFF);
				break;
			case 7:
				Char = In.ConsumeIntegralInRange<uint32>(0x80, 0xFFFF);
				break;
			case 8:
				Char = In.ConsumeIntegralInRange<uint32>(0x10000, 0x10FFFF);
				break;
			default:
				Char = In.ConsumeIntegral<uint32>();
				break;
		}
		Out.AppendChar(static_cast<TCHAR>(Char));
	}
	return Out;
}

/** The whole of Count bytes read one byte per element, as a single-byte file line is. */
inline FString Latin1(const uint8* Bytes, size_t Count)
{
	FString Out;
	for (size_t Index = 0; Index < Count; ++Index)
	{
		Out.AppendChar(static_cast<TCHAR>(Bytes[Index]));
	}
	return Out;
}

/** Whether Bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. */
inline bool IsStrictUtf8(const uint8* Bytes, size_t Count)
{
	size_t At = 0;
	while (At < Count)
	{
		const uint8 Lead = Bytes[At];
		int Extra = 0;
		uint32 Code = 0;
		uint32 Lowest = 0;
		if (Lead < 0x80)
		{
			++At;
			continue;
		}
		else if (Lead >= 0xC2 && Lead <= 0xDF)
		{
			Extra = 1;
			Code = Lead & 0x1F;
			Lowest = 0x80;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Extra = 2;
			Code = Lead & 0x0F;
			Lowest = 0x800;
		}
		else if (Lead >= 0xF0 && Lead <= 0xF4)
		{
			Extra = 3;
			Code = Lead & 0x07;
			Lowest = 0x10000;
		}
		else
		{
			return false;
		}
		if (At + static_cast<size_t>(Extra) >= Count)
		{
			return false;
		}
		for (int Index = 1; Index <= Extra; ++Index)
		{
			const uint8 Next = Bytes[At + Index];
			if ((Next & 0xC0) != 0x80)
			{
				return false;
			}
			Code = (Code << 6) | (Next & 0x3F);
		}
		if (Code < Lowest || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
		{
			return false;
		}
		At += static_cast<size_t>(Extra) + 1;
	}
	return true;
}

/** Whether Text contains Fragment, compared element by element. */
inline bool Contains(const FString& Text, const FString& Fragment)
{
	return !Fragment.IsEmpty() && Text.Contains(Fragment, ESearchCase::CaseSensitive);
}
}
