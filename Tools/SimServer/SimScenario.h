#pragma once

#include "CoreMinimal.h"

/** One line of a scenario: when it runs, what it does, and its words. */
struct FSimAction
{
	/** Seconds after the server started. */
	double At = 0.0;
	/** Line number in the scenario file, for messages. */
	int32 Line = 0;
	/** The line as written (without its comment). */
	FString Text;
	/** The action word, in lower case. */
	FString Verb;
	/** The words after the action word, quotes removed. */
	TArray<FString> Words;

	/** The value of a KEY=VALUE word (key ignoring case), or Default. */
	FString Option(const TCHAR* Key, const FString& Default = FString()) const;
	bool HasOption(const TCHAR* Key) const;
	/** Whether a bare word (ignoring case) is present. */
	bool HasWord(const TCHAR* Word) const;
	/** The words from Index on, joined by spaces. */
	FString Rest(int32 Index) const;
};

/** The scenario file format: one timed action per line (see README.md). */
namespace SimScenario
{
/** Reads a scenario; false with a reason when the file cannot be read. Bad lines are reported and skipped. */
bool Load(const FString& Path, TArray<FSimAction>& OutActions, TArray<FString>& OutProblems);
/** Splits a line into words: spaces separate, double quotes group, \" and \\ escape inside quotes. */
bool SplitWords(const FString& Line, TArray<FString>& OutWords);
}
