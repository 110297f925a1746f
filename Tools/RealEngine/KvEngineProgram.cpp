// What a program linked against the engine's own Core needs before it may use it: what the engine's application
// macro and launch loop would provide.
#include "KvEngineProgram.h"

#include "CoreMinimal.h"
#include "HAL/PlatformTime.h"
#include "HAL/UnrealMemory.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/QueuedThreadPool.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Modules/ModuleManager.h"

// The program globals the application macro defines, without the launch module's engine loop; and, as a
// server's primary game module defines it, that the executable runs the one game it was built for.
TCHAR GInternalGameName[64] = TEXT("KestovanTests");
bool GIsGameAgnosticExe = false;
IMPLEMENT_DEBUGGAME()
IMPLEMENT_FOREIGN_ENGINE_DIR()
IMPLEMENT_GAME_MODULE(FDefaultGameModuleImpl, KestovanTests)
PER_MODULE_BOILERPLATE

void EmptyLinkFunctionForStaticInitializationSockets();

void KvEngineStartUp()
{
	// As the engine loop does first for the game thread: the allocator's per-thread caches, without which every
	// allocation and free of this thread takes the allocator's shared lock.
	FMemory::SetupTLSCachesOnCurrentThread();
	FCommandLine::Set(TEXT(""));
	GLog->SetCurrentThreadAsMasterThread();
	FPlatformTime::InitTiming();
	EmptyLinkFunctionForStaticInitializationSockets();
	// The configuration cache, reading and writing files on disk as a server's does.
	GConfig = new FConfigCacheIni(EConfigCacheType::DiskBacked);
	// A server has the global pool, on which the socket subsystem resolves host names.
	GThreadPool = FQueuedThreadPool::Allocate();
	verify(GThreadPool->Create(2, 128 * 1024));
}
