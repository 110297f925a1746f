/*
 * Carries a log message from the logging call to its outputs. FMsg::Logf hands it to GLog, whose
 * Serialize passes the raw message to each registered device and then, if console output is on,
 * prints one formatted line. The verbosity names and the per-category limit live here too.
 */
#include "Logging/LogCategory.h"
#include "Logging/LogMacros.h"
#include "Misc/OutputDeviceHelper.h"
#include "Misc/OutputDeviceRedirector.h"
#include "CoreGlobals.h"
#include "Containers/StringConv.h"

#include <cstdio>

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
	// The mask strips any flag bits stored beside the level, which would otherwise match no case
	// and fall to the default.
	switch (Verbosity & ELogVerbosity::VerbosityMask)
	{
		case ELogVerbosity::NoLogging:
			return TEXT("NoLogging");
		case ELogVerbosity::Fatal:
			return TEXT("Fatal");
		case ELogVerbosity::Error:
			return TEXT("Error");
		case ELogVerbosity::Warning:
			return TEXT("Warning");
		case ELogVerbosity::Display:
			return TEXT("Display");
		case ELogVerbosity::Log:
			return TEXT("Log");
		case ELogVerbosity::Verbose:
			return TEXT("Verbose");
		default:
			return TEXT("VeryVerbose");
	}
}

FLogCategoryBase::FLogCategoryBase(
	const TCHAR* CategoryName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity)
	: Verbosity(InDefaultVerbosity)
	, DefaultVerbosity(InDefaultVerbosity)
	, CompileTimeVerbosity(InCompileTimeVerbosity)
	, CategoryFName(CategoryName)
{
}

const TCHAR* FOutputDeviceHelper::VerbosityToString(ELogVerbosity::Type Verbosity)
{
	return ToString(Verbosity);
}

// A warning "x" in category LogNet reads "LogNet:Warning: x", and at Log level "LogNet: x".
// Without a category they read "Warning: x" and "x".
FString FOutputDeviceHelper::FormatLogLine(
	ELogVerbosity::Type Verbosity, const FName& Category, const TCHAR* Message, ELogTimes::Type, const double)
{
	// As the engine writes it: the verbosity is named for every line that is not an ordinary one, right after
	// the category's colon.
	const bool bNamed = (Verbosity & ELogVerbosity::VerbosityMask) != ELogVerbosity::Log;
	FString Line;
	if (!Category.IsNone())
	{
		Line = Category.ToString() + TEXT(":");
		if (bNamed)
		{
			Line += VerbosityToString(Verbosity);
			Line += TEXT(":");
		}
		Line += TEXT(" ");
	}
	else if (bNamed)
	{
		Line = FString(VerbosityToString(Verbosity)) + TEXT(": ");
	}
	if (Message)
	{
		Line += Message;
	}
	return Line;
}

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
	// Nothing above the compile-time verbosity can be switched on.
	const uint8 Requested = NewVerbosity & ELogVerbosity::VerbosityMask;
	// The lower value wins, so asking for more detail than was compiled in settles at the
	// compile-time level.
	const uint8 Limit = CompileTimeVerbosity;
	Verbosity = (ELogVerbosity::Type)(Requested < Limit ? Requested : Limit);
}

void FMsg::Logf(const ANSICHAR*, int32, const FName& Category, ELogVerbosity::Type Verbosity, const FString& Message)
{
	GLog->Serialize(*Message, Verbosity, Category);
}

FOutputDeviceRedirector* FOutputDeviceRedirector::Get()
{
	static FOutputDeviceRedirector Redirector;
	return &Redirector;
}

void FOutputDeviceRedirector::AddOutputDevice(FOutputDevice* OutputDevice)
{
	if (OutputDevice)
	{
		// Adding a device twice still delivers each message to it once.
		OutputDevices.AddUnique(OutputDevice);
	}
}

void FOutputDeviceRedirector::RemoveOutputDevice(FOutputDevice* OutputDevice)
{
	OutputDevices.Remove(OutputDevice);
}

void FOutputDeviceRedirector::Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category)
{
	// Looping over a copy lets a device add or remove devices from inside its own Serialize. One
	// removed meanwhile still receives this message, so it has to stay alive until the loop ends.
	const TArray<FOutputDevice*> Devices = OutputDevices;
	for (FOutputDevice* Device : Devices)
	{
		Device->Serialize(V, Verbosity, Category);
	}
	if (!bConsoleOutput)
	{
		return;
	}
	const FString Line = FOutputDeviceHelper::FormatLogLine(Verbosity, Category, V);
	std::printf("%s\n", TCHAR_TO_UTF8(*Line));
	// Flushing per line keeps the output current when stdout is a pipe or file, which is otherwise
	// buffered in blocks.
	std::fflush(stdout);
}
