#include "Logging/LogCategory.h"
#include "Logging/LogMacros.h"
#include "Misc/OutputDeviceRedirector.h"
#include "CoreGlobals.h"
#include "Containers/StringConv.h"

#include <cstdio>

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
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

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
	// Nothing above the compile-time verbosity can be switched on.
	const uint8 Requested = NewVerbosity & ELogVerbosity::VerbosityMask;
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
		OutputDevices.AddUnique(OutputDevice);
	}
}

void FOutputDeviceRedirector::RemoveOutputDevice(FOutputDevice* OutputDevice)
{
	OutputDevices.Remove(OutputDevice);
}

void FOutputDeviceRedirector::Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category)
{
	const TArray<FOutputDevice*> Devices = OutputDevices;
	for (FOutputDevice* Device : Devices)
	{
		Device->Serialize(V, Verbosity, Category);
	}
	if (!bConsoleOutput)
	{
		return;
	}
	// The engine's console form: "Category: Text", with the verbosity named for warnings and errors.
	FString Line = Category.IsNone() ? FString() : Category.ToString() + TEXT(": ");
	const uint8 Level = Verbosity & ELogVerbosity::VerbosityMask;
	if (Level == ELogVerbosity::Warning || Level == ELogVerbosity::Error || Level == ELogVerbosity::Fatal)
	{
		Line += ToString(Verbosity);
		Line += TEXT(": ");
	}
	Line += V;
	std::printf("%s\n", TCHAR_TO_UTF8(*Line));
	std::fflush(stdout);
}
