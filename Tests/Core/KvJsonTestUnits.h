// Texts by their exact elements and bytes, for the codec's tests: the same in both widths of the wide character.
#pragma once

#include "KvJson.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef std::vector<uint32> FUnits;
typedef std::vector<uint8> FBytes;

/**
 * The elements of a text exactly (the text's own comparison ignores case), one code unit each: the same in both
 * widths of the wide character, and printable in failure messages.
 */
inline std::u32string W(const FString& Text)
{
	std::u32string Units;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		Units.push_back(static_cast<char32_t>(static_cast<uint32>(Text[Index])));
	}
	return Units;
}

/** A text of exactly these elements, surrogates and (with 4-byte elements) values above U+FFFF included. */
inline FString Text(const FUnits& Units)
{
	FString Result;
	for (const uint32 Unit : Units)
	{
		EXPECT_EQ(static_cast<uint32>(static_cast<TCHAR>(Unit)), Unit) << "the element does not fit: a test mistake";
		Result.AppendChar(static_cast<TCHAR>(Unit));
	}
	return Result;
}

inline FString TextOf(const std::u32string& Units)
{
	return Text(FUnits(Units.begin(), Units.end()));
}

inline FUnits UnitsOf(const FString& Text)
{
	FUnits Units;
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		Units.push_back(static_cast<uint32>(Text[Index]));
	}
	return Units;
}

inline FBytes Utf8Of(const FString& Text)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	return FBytes(Bytes.GetData(), Bytes.GetData() + Bytes.Num());
}

inline FUnits FromUtf8Units(const FBytes& Bytes)
{
	return UnitsOf(KvJson::FromUtf8(Bytes.data(), static_cast<int32>(Bytes.size())));
}

inline std::u32string Repeat(const std::u32string& Piece, int32 Times)
{
	std::u32string Result;
	for (int32 Index = 0; Index < Times; ++Index)
	{
		Result += Piece;
	}
	return Result;
}

inline std::u32string EncodeOne(const FKvValue& Value)
{
	FKvObject Object;
	Object.Set(TEXT("v"), Value);
	return W(KvJson::Encode(Object));
}

const uint32 Fffd = 0xFFFD;
