/*
 * Turns scenario text into timed actions and looks up words within them. Load cuts off each line's
 * comment, has SplitWords break up the rest, then takes the first word as the time, the second as
 * the verb and the remainder as the action's words. Action times never decrease down the list; the
 * main loop relies on this, as it stops at the first action not yet due.
 */
#include "SimScenario.h"

#include "Misc/Char.h"
#include "Misc/FileHelper.h"

// The first match wins: "a=1 A=2" gives 1. A bare "a=" gives empty text, not Default.
FString FSimAction::Option(const TCHAR* Key, const FString& Default) const
{
	const FString Prefix = FString(Key) + TEXT("=");
	for (const FString& Word : Words)
	{
		if (Word.StartsWith(Prefix, ESearchCase::IgnoreCase))
		{
			return Word.Mid(Prefix.Len());
		}
	}
	return Default;
}

bool FSimAction::HasOption(const TCHAR* Key) const
{
	const FString Prefix = FString(Key) + TEXT("=");
	return Words.ContainsByPredicate(
		[&Prefix](const FString& Word) { return Word.StartsWith(Prefix, ESearchCase::IgnoreCase); });
}

bool FSimAction::HasWord(const TCHAR* Word) const
{
	return Words.ContainsByPredicate(
		[Word](const FString& Candidate) { return Candidate.Equals(Word, ESearchCase::IgnoreCase); });
}

// An Index past the last word gives empty text. Wider gaps between words shrink to one space.
FString FSimAction::Rest(int32 Index) const
{
	FString Out;
	for (int32 At = Index; At < Words.Num(); At++)
	{
		Out += (At > Index ? TEXT(" ") : TEXT("")) + Words[At];
	}
	return Out;
}

bool SimScenario::SplitWords(const FString& Line, TArray<FString>& OutWords)
{
	OutWords.Reset();
	FString Word;
	// Tracked apart from Word's length, so that "" still counts as a word, an empty one.
	bool bInWord = false;
	bool bQuoted = false;
	for (int32 At = 0; At < Line.Len(); At++)
	{
		const TCHAR Char = Line[At];
		if (bQuoted)
		{
			// Before any other character a backslash is kept as it is.
			if (Char == TEXT('\\') && At + 1 < Line.Len() && (Line[At + 1] == TEXT('"') || Line[At + 1] == TEXT('\\')))
			{
				Word.AppendChar(Line[++At]);
			}
			else if (Char == TEXT('"'))
			{
				bQuoted = false;
			}
			else
			{
				Word.AppendChar(Char);
			}
			continue;
		}
		if (FChar::IsWhitespace(Char))
		{
			if (bInWord)
			{
				OutWords.Add(Word);
				Word.Reset();
				bInWord = false;
			}
			continue;
		}
		// A quote may open mid-word: name="Red Team" becomes the single word name=Red Team.
		bInWord = true;
		if (Char == TEXT('"'))
		{
			bQuoted = true;
		}
		else
		{
			Word.AppendChar(Char);
		}
	}
	if (bInWord)
	{
		OutWords.Add(Word);
	}
	return !bQuoted;
}

bool SimScenario::Load(const FString& Path, TArray<FSimAction>& OutActions, TArray<FString>& OutProblems)
{
	FString Contents;
	if (!FFileHelper::LoadFileToString(Contents, *Path))
	{
		OutProblems.Add(FString::Printf(TEXT("cannot read the scenario %s"), *Path));
		return false;
	}
	TArray<FString> Lines;
	// False keeps empty lines in the array, so Index + 1 stays the line number in the file.
	Contents.ParseIntoArrayLines(Lines, false);
	double Previous = 0.0;
	for (int32 Index = 0; Index < Lines.Num(); Index++)
	{
		FString Line = Lines[Index];
		int32 Hash = INDEX_NONE;
		// A comment starts at a '#' outside quotes; scenario texts rarely quote one, so a quoted '#' is kept.
		bool bQuoted = false;
		for (int32 At = 0; At < Line.Len(); At++)
		{
			bQuoted = Line[At] == TEXT('"') ? !bQuoted : bQuoted;
			if (!bQuoted && Line[At] == TEXT('#'))
			{
				Hash = At;
				break;
			}
		}
		if (Hash != INDEX_NONE)
		{
			Line = Line.Left(Hash);
		}
		TArray<FString> Words;
		const bool bClosed = SplitWords(Line, Words);
		if (Words.Num() == 0)
		{
			continue;
		}
		const int32 Number = Index + 1;
		if (!bClosed || Words.Num() < 2)
		{
			OutProblems.Add(FString::Printf(TEXT("line %d: needs a time and an action (%s)"), Number,
				bClosed ? TEXT("nothing after the time") : TEXT("a quote is not closed")));
			continue;
		}
		const bool bRelative = Words[0].StartsWith(TEXT("+"));
		const FString Number0 = bRelative ? Words[0].Mid(1) : Words[0];
		// IsNumeric accepts a leading minus, so the sign needs its own test, which also rejects
		// "+-5".
		if (!Number0.IsNumeric() || Number0.StartsWith(TEXT("-")))
		{
			OutProblems.Add(FString::Printf(TEXT("line %d: '%s' is not a time in seconds"), Number, *Words[0]));
			continue;
		}
		const double Seconds = FCString::Atod(*Number0);
		FSimAction Action;
		// Previous is the last accepted action's time; skipped lines leave it alone. After 10,
		// "+2.5" gives 12.5, while a plain "8" is raised to 10 below.
		Action.At = bRelative ? Previous + Seconds : Seconds;
		if (Action.At < Previous)
		{
			OutProblems.Add(FString::Printf(
				TEXT("line %d: time %s is before the line above; run at %.1f s"), Number, *Words[0], Previous));
			Action.At = Previous;
		}
		Previous = Action.At;
		Action.Line = Number;
		Action.Verb = Words[1].ToLower();
		for (int32 At = 2; At < Words.Num(); At++)
		{
			Action.Words.Add(Words[At]);
		}
		Action.Text = FString(Line).Trim().TrimTrailing();
		OutActions.Add(Action);
	}
	return true;
}
