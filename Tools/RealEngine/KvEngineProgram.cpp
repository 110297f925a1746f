// What a program linked against the engine's own Core needs before it may use it: what the engine's application
// macro and launch loop would provide.
#include "KvEngineProgram.h"

#include "CoreMinimal.h"
#include "HAL/PlatformTime.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/QueuedThreadPool.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Modules/ModuleManager.h"

#include <pthread.h>
#include <unistd.h>

// The program globals the application macro defines, without the launch module's engine loop.
TCHAR GInternalGameName[64] = TEXT("KestovanTests");
IMPLEMENT_DEBUGGAME()
IMPLEMENT_FOREIGN_ENGINE_DIR()
IMPLEMENT_GAME_MODULE(FDefaultGameModuleImpl, KestovanTests)
PER_MODULE_BOILERPLATE

void EmptyLinkFunctionForStaticInitializationSockets();

// The engine refuses to run as root and checks so in its allocator, before main. The tests run as whoever
// starts them (CI runs as root), so that one question is answered as for an ordinary user.
extern "C" uid_t __real_geteuid();
extern "C" uid_t __wrap_geteuid()
{
	const uid_t Real = __real_geteuid();
	return Real == 0 ? 65534 : Real;
}

// The engine's stats keep per-thread data under thread-local key 0 until their thread starts, which in a
// program never happens; GoogleTest would otherwise create key 0 for itself during static initialisation.
// Taking key 0 first leaves it to the engine alone.
__attribute__((constructor(101))) static void KvReserveThreadLocalKeyZero()
{
	pthread_key_t Key;
	pthread_key_create(&Key, nullptr);
}

void KvEngineStartUp()
{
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
