#include "KestovanOverrides.h"

#include "Misc/Parse.h"
#include "KvText.h"

namespace KestovanOverrides
{
void Apply(const TCHAR* CommandLine, FKvSettings& Settings)
{
	FString Text;
	if (FParse::Value(CommandLine, TEXT("KestovanHost="), Text))
	{
		// The engine skips blanks after the key, so an empty value would take the next option; no host name
		// begins with '-'.
		Settings.Host = Text.StartsWith(TEXT("-"), ESearchCase::CaseSensitive) ? FString() : Text;
	}
	// Read as text: the engine's number form answers 0 for "abc" and wraps an overlong number into a
	// plausible port, where a value that is not a whole number must leave the configured port.
	int32 Number = 0;
	if (FParse::Value(CommandLine, TEXT("KestovanPort="), Text) && KvText::ParseInt32(Text, Number))
	{
		Settings.Port = Number;
	}
	// A token may hold a comma, where the engine would otherwise end the value.
	if (FParse::Value(CommandLine, TEXT("KestovanToken="), Text, false))
	{
		Settings.Token = Text;
	}
	if (HasDebugSwitch(CommandLine))
	{
		Settings.bDebug = true;
	}
}

bool HasDebugSwitch(const TCHAR* CommandLine)
{
	return FParse::Param(CommandLine, TEXT("KestovanDebug"));
}

bool HasToken(const TCHAR* CommandLine)
{
	FKvSettings Settings;
	Apply(CommandLine, Settings);
	return !Settings.Token.IsEmpty();
}
}
