// A host-name lookup of the stand-in socket subsystem, run on a thread of its own.
#pragma once

#include "IPAddress.h"
#include "InternetAddrPosix.h"

#include <atomic>
#include <memory>
#include <string>

class FResolveInfoPosix : public FResolveInfo
{
public:
	/** What the lookup thread and the owner share; the thread keeps it alive if the owner goes first. */
	struct FState
	{
		std::string HostName;
		std::atomic<bool> bDone{false};
		/** Written before bDone is set, read only after. */
		int32 ErrorCode = 0;
		FInternetAddrPosix Address;
	};

	/** Starts the lookup on a new thread; null when no thread could be started. */
	static FResolveInfoPosix* Start(const std::string& HostName);
	/** A lookup answered at once, from the host cache. */
	static FResolveInfoPosix* Completed(uint32 Address);

	virtual ~FResolveInfoPosix() override;

	virtual bool IsComplete() const override { return State->bDone.load(std::memory_order_acquire); }
	virtual int32 GetErrorCode() const override { return State->ErrorCode; }
	virtual const FInternetAddr& GetResolvedAddress() const override { return State->Address; }

private:
	explicit FResolveInfoPosix(const std::shared_ptr<FState>& InState);

	std::shared_ptr<FState> State;
};
