/*
 * Keeps the process's command line in one function-local static string, empty until Set; null
 * clears it.
 */
#include "Misc/CommandLine.h"
#include "Containers/UnrealString.h"

namespace
{
FString& CommandLineText()
{
	static FString Text;
	return Text;
}
}

const TCHAR* FCommandLine::Get()
{
	return *CommandLineText();
}

bool FCommandLine::Set(const TCHAR* NewCommandLine)
{
	CommandLineText() = NewCommandLine ? NewCommandLine : TEXT("");
	return true;
}
