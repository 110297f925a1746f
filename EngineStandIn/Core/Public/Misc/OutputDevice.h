// Where log lines go.
#pragma once

#include "CoreTypes.h"
#include "Logging/LogVerbosity.h"
#include "UObject/NameTypes.h"

/** How a log line is stamped with the time. */
namespace ELogTimes
{
enum Type
{
	None,
	UTC,
	SinceGStartTime
};
}

class CORE_API FOutputDevice
{
public:
	virtual ~FOutputDevice() {}
	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) = 0;
	void Log(const TCHAR* S) { Serialize(S, ELogVerbosity::Log, FName()); }
};
