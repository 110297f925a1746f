// Key-value and switch parsing of command lines and configuration texts, with the engine's rules.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

struct CORE_API FParse
{
	/**
	 * Finds Match (ignoring ASCII case, where it does not continue a word) and takes the text after it: up to the
	 * next double quote when the value or the whole option is quoted; otherwise, after any leading spaces, tabs
	 * and line breaks, up to the next of them or, with bShouldStopOnComma, a ','. At most 4095 characters. True
	 * whenever Match is found, also with an empty value.
	 */
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnComma = true);
	/**
	 * Finds Match as above and stores Atoi of the text right after it; true whenever Match is found, whatever
	 * follows (0 for no number; a number beyond int32 keeps its low 32 bits, as the C library's long does here).
	 */
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int32& Value);
	/**
	 * Whether the command word Match begins *Stream after any spaces and tabs, ignoring case and not followed by a
	 * letter or digit; if so, moves *Stream past it and the spaces and tabs after it. *Stream is left alone
	 * otherwise.
	 */
	static bool Command(const TCHAR** Stream, const TCHAR* Match, bool bParseMightTriggerExecution = true);
	/** Whether Param stands after a '-' or '/' and before white space or the end (ignoring ASCII case). */
	static bool Param(const TCHAR* Stream, const TCHAR* Param);
	/** The value of a hexadecimal digit of either case; 0 for any other character. */
	static int32 HexDigit(TCHAR C)
	{
		if (C >= TEXT('0') && C <= TEXT('9'))
		{
			return C - TEXT('0');
		}
		if (C >= TEXT('a') && C <= TEXT('f'))
		{
			return C - TEXT('a') + 10;
		}
		return C >= TEXT('A') && C <= TEXT('F') ? C - TEXT('A') + 10 : 0;
	}
};
