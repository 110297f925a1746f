// Key-value and switch parsing of command lines and configuration texts.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

struct CORE_API FParse
{
	/**
	 * Finds Match (ignoring case, outside quoted runs) and returns the text after it: up to the closing quote
	 * when it starts with one, else up to white space or, when asked, a ',' or ')'. True when Match was found,
	 * even when the value is empty.
	 */
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator = true);
	/** The decimal number after Match; false when Match is missing or no number follows it. */
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int32& Value);
	/** Whether "-Param" or "/Param" stands in Stream as a word of its own (ignoring case). */
	static bool Param(const TCHAR* Stream, const TCHAR* Param);
};
