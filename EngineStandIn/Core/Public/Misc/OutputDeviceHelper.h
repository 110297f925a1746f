// How the engine writes a log line: category, verbosity and text.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Misc/OutputDevice.h"

struct CORE_API FOutputDeviceHelper
{
	static const TCHAR* VerbosityToString(ELogVerbosity::Type Verbosity);

	/**
	 * "Category: Text" for an ordinary line and "Category:Verbosity: Text" (no space after the category) for
	 * any other verbosity; without a category, "Verbosity: Text" or the bare text. The stand-in stamps no time.
	 */
	static FString FormatLogLine(ELogVerbosity::Type Verbosity, const class FName& Category,
		const TCHAR* Message = nullptr, ELogTimes::Type LogTime = ELogTimes::None, const double Time = -1.0);
};
