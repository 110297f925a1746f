#include "CoreMinimal.h"
#include "Misc/CommandLine.h"
#include "Misc/CoreMisc.h"
#include "Modules/ModuleManager.h"
#include "KestovanOverrides.h"
#include "KestovanRuntime.h"
#include "KvTopics.h"

DEFINE_LOG_CATEGORY(LogKestovan);

/** The game binding's module: creates the runtime at start-up and destroys it at shut-down. */
class FKestovanModule : public IModuleInterface
{
public:
	virtual void StartupModule() override;
	virtual void ShutdownModule() override;
};

IMPLEMENT_MODULE(FKestovanModule, Kestovan)

void FKestovanModule::StartupModule()
{
	UE_LOG(LogKestovan, Log, TEXT("Kestovan %s loaded (game '%s')"), KvClientInfo::Version, KvClientInfo::GameKey);
	// The engine wrote its whole command line to the log before any module loaded; nothing here can take it back.
	if (KestovanOverrides::HasToken(FCommandLine::Get()))
	{
		UE_LOG(LogKestovan, Warning,
			TEXT("The relay token comes from the command line (-KestovanToken=), so the engine's start-up line "
				 "\"Command line: ...\" in this log holds it. Set Token in Kestovan.ini instead, which keeps it out "
				 "of the log."));
	}
	// A listen server or an offline match of a game build loads the module too; only a dedicated server relays.
	if (!IsRunningDedicatedServer())
	{
		UE_LOG(LogKestovan, Log, TEXT("This process is not a dedicated server; Kestovan stays idle."));
		return;
	}
	FKestovanRuntime::Start();
}

void FKestovanModule::ShutdownModule()
{
	FKestovanRuntime::Stop();
}
