// GLog: hands every log line to each registered output device.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Misc/OutputDevice.h"

class CORE_API FOutputDeviceRedirector : public FOutputDevice
{
public:
	static FOutputDeviceRedirector* Get();

	void AddOutputDevice(FOutputDevice* OutputDevice);
	void RemoveOutputDevice(FOutputDevice* OutputDevice);
	bool IsRedirectingTo(FOutputDevice* OutputDevice) const { return OutputDevices.Contains(OutputDevice); }

	/** Passes the line to every device, then writes it to the console unless console output is off. */
	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override;

	/** The console copy of the log; a stand-in switch, so tests and tools can keep their output quiet. */
	void SetConsoleOutput(bool bEnabled) { bConsoleOutput = bEnabled; }

private:
	TArray<FOutputDevice*> OutputDevices;
	bool bConsoleOutput = true;
};
