#pragma once

#include "CoreMinimal.h"

/** Text helpers shared by the core and the game binding. */
namespace KvText
{
/** 16 lower-case hexadecimal digits derived from a text. */
KESTOVANCORE_API FString PseudonymousKey(const FString& In);
KESTOVANCORE_API FString TeamKey(int32 TeamIndex);
KESTOVANCORE_API FString TeamLabel(int32 TeamIndex);
/** The address without its port; IPv6 forms unchanged. */
KESTOVANCORE_API FString StripPort(const FString& Address);
/** Whether a character is white space in the fixed set that Trim removes; inline, as it runs per character. */
inline bool IsSpace(TCHAR Char)
{
	const uint32 Code = (uint32)Char;
	if (Code < 0x80)
	{
		return Code == ' ' || (Code >= 9 && Code <= 13);
	}
	// The Unicode spaces without the no-break ones, which join words.
	return Code == 0x1680 || (Code >= 0x2000 && Code <= 0x200A && Code != 0x2007) || Code == 0x2028 || Code == 0x2029 ||
		Code == 0x205F || Code == 0x3000;
}
/** The value of a hexadecimal digit in either letter case, or -1; inline, as it runs per character of an escape. */
inline int32 HexDigitValue(TCHAR Char)
{
	if (Char >= TEXT('0') && Char <= TEXT('9'))
	{
		return Char - TEXT('0');
	}
	if (Char >= TEXT('a') && Char <= TEXT('f'))
	{
		return Char - TEXT('a') + 10;
	}
	if (Char >= TEXT('A') && Char <= TEXT('F'))
	{
		return Char - TEXT('A') + 10;
	}
	return -1;
}
/**
 * The text without leading and trailing white space, from a fixed set (ASCII and the Unicode spaces), so that the
 * result does not follow the server's locale as the engine's own trimming does.
 */
KESTOVANCORE_API FString Trim(const FString& In);
/** The same for a text that is not needed after: kept as it is when there is nothing to trim. */
KESTOVANCORE_API FString Trim(FString&& In);
/** The text with ASCII letters in lower case and every other character kept: the same answer on every server. */
KESTOVANCORE_API FString FoldCase(const FString& In);
/** A whole decimal number (an optional sign, then digits and nothing else) within int32; false, Out untouched, else. */
KESTOVANCORE_API bool ParseInt32(const FString& Text, int32& Out);
/**
 * The first MaxChars elements of a text, one fewer when the cut would keep the first half of a surrogate pair:
 * every length limit on shown or sent text cuts through this, so no cut leaves half a character.
 */
KESTOVANCORE_API FString LeftWhole(const FString& In, int32 MaxChars);
/**
 * The text without the characters that show nothing (zero-width spaces and joiners, direction marks and
 * overrides, variation selectors, soft hyphens, fillers, tags), so a label that only looks like another compares
 * equal to it.
 */
KESTOVANCORE_API FString WithoutInvisible(const FString& In);
}
