#include "CoreMinimal.h"
#include "Misc/CoreMisc.h"
#include "Modules/ModuleManager.h"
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
