// The stand-in's side of the object-system seam: a saved-data directory of its own, before the settings class is
// first used (its class default object is made and loaded then).
#include "ObjectSystem.h"
#include "CoreStandIn.h"
#include "Misc/CommandLine.h"

#include <cstdlib>
#include <ftw.h>
#include <stdio.h>

namespace KvObjectSystem
{
void StartAsFreshServer()
{
	static bool bStarted = false;
	if (bStarted)
	{
		return;
	}
	bStarted = true;
	static char Dir[] = "/tmp/kv-server-XXXXXX";
	CoreStandIn::SetSavedDir(FString(mkdtemp(Dir)) + TEXT("/Saved/"));
	FCommandLine::Set(TEXT(""));
	atexit(
		[]
		{
		nftw(
			Dir, [](const char* Path, const struct stat*, int, struct FTW*) { return remove(Path); }, 16,
			FTW_DEPTH | FTW_PHYS);
	});
}
}
