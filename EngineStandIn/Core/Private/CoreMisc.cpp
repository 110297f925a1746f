/*
 * Keeps a registry of command handlers that objects join on construction and leave on destruction;
 * StaticExec offers a command to them in turn until one accepts it. It also holds the
 * dedicated-server flag.
 */
#include "Misc/CoreMisc.h"
#include "Misc/AssertionMacros.h"
#include "CoreStandIn.h"

namespace
{
bool GDedicatedServer = true;
}

FExec::~FExec() {}

FSelfRegisteringExec::FSelfRegisteringExec()
{
	GetRegisteredExecs().Add(this);
}

FSelfRegisteringExec::~FSelfRegisteringExec()
{
	// The constructor adds each object once, so exactly one entry must go.
	verify(GetRegisteredExecs().Remove(this) == 1);
}

bool FSelfRegisteringExec::StaticExec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar)
{
	const TArray<FSelfRegisteringExec*>& Registered = GetRegisteredExecs();
	// Indexing afresh each time copes with a handler that registers another during Exec.
	for (int32 Index = 0; Index < Registered.Num(); ++Index)
	{
		if (Registered[Index]->Exec(InWorld, Cmd, Ar))
		{
			return true;
		}
	}
	return false;
}

TArray<FSelfRegisteringExec*>& FSelfRegisteringExec::GetRegisteredExecs()
{
	// Never destroyed: handlers owned by static objects unregister during shut-down.
	static TArray<FSelfRegisteringExec*>* Registered = new TArray<FSelfRegisteringExec*>();
	return *Registered;
}

bool IsRunningDedicatedServer()
{
	return GDedicatedServer;
}

void CoreStandIn::SetDedicatedServer(bool bDedicated)
{
	GDedicatedServer = bDedicated;
}
