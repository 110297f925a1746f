#include "Misc/Parse.h"
#include "Misc/Char.h"
#include "Misc/CString.h"

namespace
{
/** The first place Match occurs in Stream ignoring case, not counting text inside double quotes; or null. */
const TCHAR* FindOutsideQuotes(const TCHAR* Stream, const TCHAR* Match)
{
	const int32 MatchLen = FCString::Strlen(Match);
	if (!Stream || MatchLen == 0)
	{
		return nullptr;
	}
	bool bInQuotes = false;
	for (const TCHAR* At = Stream; *At; ++At)
	{
		if (*At == TEXT('"'))
		{
			bInQuotes = !bInQuotes;
			continue;
		}
		if (!bInQuotes && FCString::Strnicmp(At, Match, MatchLen) == 0)
		{
			return At;
		}
	}
	return nullptr;
}
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator)
{
	const TCHAR* Found = FindOutsideQuotes(Stream, Match);
	if (!Found)
	{
		return false;
	}
	const TCHAR* Start = Found + FCString::Strlen(Match);
	const TCHAR* End = Start;
	if (*Start == TEXT('"'))
	{
		++Start;
		End = Start;
		while (*End && *End != TEXT('"'))
		{
			++End;
		}
	}
	else
	{
		while (
			*End && !FChar::IsWhitespace(*End) && !(bShouldStopOnSeparator && (*End == TEXT(',') || *End == TEXT(')'))))
		{
			++End;
		}
	}
	Value = FString((int32)(End - Start), Start);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int32& Value)
{
	const TCHAR* Found = FindOutsideQuotes(Stream, Match);
	if (!Found)
	{
		return false;
	}
	const TCHAR* Start = Found + FCString::Strlen(Match);
	Value = FCString::Atoi(Start);
	return Value != 0 || FChar::IsDigit(*Start);
}

bool FParse::Param(const TCHAR* Stream, const TCHAR* Param)
{
	const int32 ParamLen = FCString::Strlen(Param);
	if (!Stream || ParamLen == 0)
	{
		return false;
	}
	for (const TCHAR* At = Stream; *At; ++At)
	{
		const bool bWordStart = At == Stream || FChar::IsWhitespace(At[-1]);
		if (!bWordStart || (*At != TEXT('-') && *At != TEXT('/')))
		{
			continue;
		}
		// A matched prefix guarantees Name holds at least ParamLen characters.
		const TCHAR* Name = At + 1;
		if (FCString::Strnicmp(Name, Param, ParamLen) == 0 &&
			(Name[ParamLen] == 0 || FChar::IsWhitespace(Name[ParamLen])))
		{
			return true;
		}
	}
	return false;
}
