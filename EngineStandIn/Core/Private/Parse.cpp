/*
 * Picks values, switches and commands out of command-line text. The Value overloads and Param
 * locate their key with FindWordStart, which ignores ASCII case and rejects matches in the middle
 * of a word, while Command tests only the front of the stream and moves the caller's pointer past
 * what it consumed.
 */
#include "Misc/Parse.h"
#include "Misc/Char.h"
#include "Misc/CString.h"

namespace
{
bool IsAsciiAlnum(TCHAR Char)
{
	const uint32 Code = (uint32)Char;
	// Unsigned subtraction wraps for characters below the range, so one comparison checks both
	// ends; setting bit 32 folds upper case onto lower case.
	return Code - '0' < 10u || (Code | 32u) - 'a' < 26u;
}

TCHAR AsciiUpper(TCHAR Char)
{
	return (uint32)Char - 'a' < 26u ? (TCHAR)(Char - 32) : Char;
}

/** The first place Find starts in Str ignoring ASCII case, where the character before is no ASCII letter or digit. */
const TCHAR* FindWordStart(const TCHAR* Str, const TCHAR* Find)
{
	if (!Str || !Find || !*Find)
	{
		return nullptr;
	}
	const int32 FindLen = FCString::Strlen(Find);
	bool bAfterAlnum = false;
	for (const TCHAR* At = Str; *At; ++At)
	{
		// With Find "port=", the text "xport=1 -port=2" matches only at the second place, as an
		// 'x' stands before the first.
		if (!bAfterAlnum && AsciiUpper(*At) == AsciiUpper(*Find) &&
			FCString::Strnicmp(At + 1, Find + 1, FindLen - 1) == 0)
		{
			return At;
		}
		bAfterAlnum = IsAsciiAlnum(*At);
	}
	return nullptr;
}

bool IsValueEnd(TCHAR Char, bool bShouldStopOnComma)
{
	return Char == 0 || Char == TEXT(' ') || Char == TEXT('\r') || Char == TEXT('\n') || Char == TEXT('\t') ||
		(bShouldStopOnComma && Char == TEXT(','));
}
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnComma)
{
	const TCHAR* Found = FindWordStart(Stream, Match);
	if (!Found)
	{
		return false;
	}
	const int32 MaxChars = 4095;
	const TCHAR* Start = Found + FCString::Strlen(Match);
	const bool bValueQuoted = *Start == TEXT('"');
	// Recognises quotes around the whole option: "-name=a b" in quotes gives a b, just as name="a
	// b" does.
	const bool bOptionQuoted = (Found > Stream && Found[-1] == TEXT('"')) ||
		(Found - Stream > 1 && Found[-1] == TEXT('-') && Found[-2] == TEXT('"'));
	const TCHAR* End = Start;
	if (bValueQuoted || bOptionQuoted)
	{
		Start += bValueQuoted ? 1 : 0;
		End = Start;
		// Inside quotes, spaces and commas belong to the value; only the closing quote, the end of
		// the text or the length cap stops it.
		while (*End && *End != TEXT('"') && End - Start < MaxChars)
		{
			++End;
		}
	}
	else
	{
		// Whitespace after the key is skipped, so "Map= Arena" gives Arena.
		while (*Start == TEXT(' ') || *Start == TEXT('\r') || *Start == TEXT('\n') || *Start == TEXT('\t'))
		{
			++Start;
		}
		End = Start;
		while (!IsValueEnd(*End, bShouldStopOnComma) && End - Start < MaxChars)
		{
			++End;
		}
	}
	Value = FString((int32)(End - Start), Start);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int32& Value)
{
	const TCHAR* Found = FindWordStart(Stream, Match);
	if (!Found)
	{
		return false;
	}
	// Returns true once the key is found, whatever follows it, so true does not prove that a
	// number was there.
	Value = FCString::Atoi(Found + FCString::Strlen(Match));
	return true;
}

bool FParse::Param(const TCHAR* Stream, const TCHAR* Param)
{
	if (!Stream || !*Stream)
	{
		return false;
	}
	const int32 ParamLen = FCString::Strlen(Param);
	// The search starts at the second character: a switch needs its '-' or '/' before it.
	for (const TCHAR* At = FindWordStart(Stream + 1, Param); At; At = FindWordStart(At + 1, Param))
	{
		if (At[-1] == TEXT('-') || At[-1] == TEXT('/'))
		{
			const TCHAR After = At[ParamLen];
			// The switch must end here: "-log" matches "log", but "-logfile" and "-log=1" do not.
			if (After == 0 || FChar::IsWhitespace(After))
			{
				return true;
			}
		}
	}
	return false;
}

bool FParse::Command(const TCHAR** Stream, const TCHAR* Match, bool)
{
	const TCHAR* At = *Stream;
	while (*At == TEXT(' ') || *At == TEXT('\t'))
	{
		++At;
	}
	const int32 MatchLen = FCString::Strlen(Match);
	// A letter or digit straight after the match means a longer word, so KICK does not accept
	// "KICKALL".
	if (FCString::Strnicmp(At, Match, MatchLen) != 0 || FChar::IsAlnum(At[MatchLen]))
	{
		// The spaces before it stay skipped, as the engine leaves them.
		*Stream = At;
		return false;
	}
	At += MatchLen;
	while (*At == TEXT(' ') || *At == TEXT('\t'))
	{
		++At;
	}
	*Stream = At;
	return true;
}
