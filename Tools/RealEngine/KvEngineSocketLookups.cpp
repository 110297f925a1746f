// The lookup seam on the engine's own subsystem: its lookups run on the global thread pool, so holding them
// means keeping every pool thread busy until released; the host cache is public.
#include "SocketLookups.h"

#include "HAL/Event.h"
#include "HAL/PlatformProcess.h"
#include "IPAddress.h"
#include "Misc/IQueuedWork.h"
#include "Misc/QueuedThreadPool.h"
#include "SocketSubsystem.h"

namespace
{
/** Occupies one pool thread until the shared release event fires. */
class FHoldWork : public IQueuedWork
{
public:
	explicit FHoldWork(FEvent* InRelease)
		: Release(InRelease)
	{
	}
	virtual void DoThreadedWork() override
	{
		Release->Wait();
		delete this;
	}
	virtual void Abandon() override { delete this; }

private:
	FEvent* Release;
};

FEvent* GRelease = nullptr;
}

namespace KvSocketLookups
{
void Hold(bool bHold)
{
	check(GThreadPool != nullptr);
	if (bHold && GRelease == nullptr)
	{
		GRelease = FPlatformProcess::GetSynchEventFromPool(true);
		for (int32 Thread = 0; Thread < GThreadPool->GetNumThreads(); ++Thread)
		{
			GThreadPool->AddQueuedWork(new FHoldWork(GRelease));
		}
	}
	else if (!bHold && GRelease != nullptr)
	{
		// The event stays allocated: a holder may still be waking on it.
		GRelease->Trigger();
		GRelease = nullptr;
	}
}

int32 Live()
{
	return INDEX_NONE;
}

bool IsCached(const ANSICHAR* HostName)
{
	TSharedPtr<FInternetAddr> Addr;
	return ISocketSubsystem::Get()->GetHostByNameFromCache(HostName, Addr);
}
}
