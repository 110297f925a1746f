// How important a log line is; a category passes lines up to its verbosity.
#pragma once

#include "CoreTypes.h"

namespace ELogVerbosity
{
enum Type : uint8
{
	NoLogging = 0,
	Fatal,
	Error,
	Warning,
	Display,
	Log,
	Verbose,
	VeryVerbose,
	All = VeryVerbose,
	NumVerbosity,
	VerbosityMask = 0xf,
};
}

/** "Warning", "Log"... as the engine prints them. */
CORE_API const TCHAR* ToString(ELogVerbosity::Type Verbosity);
