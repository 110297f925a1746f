// The stand-in's platform socket subsystem ("LINUX").
#pragma once

#include "SocketSubsystem.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

class FSocketSubsystemPosix : public ISocketSubsystem
{
public:
	/** The one instance; never destroyed, so lookup threads still running at exit can reach it. */
	static FSocketSubsystemPosix& Instance();

	virtual FSocket* CreateSocket(
		const FName& SocketType, const FString& SocketDescription, bool bForceUDP = false) override;
	virtual void DestroySocket(FSocket* Socket) override;
	virtual FResolveInfo* GetHostByName(const ANSICHAR* HostName) override;
	virtual void RemoveHostNameFromCache(const ANSICHAR* HostName) override;
	virtual TSharedRef<FInternetAddr> CreateInternetAddr(uint32 Address = 0, uint32 Port = 0) override;
	virtual ESocketErrors GetLastErrorCode() override;
	virtual ESocketErrors TranslateErrorCode(int32 Code) override;

	/**
	 * Remembers the error of a failed socket call for GetLastErrorCode on this thread, so that work done in
	 * between (an allocation, a subsystem look-up) cannot change it.
	 */
	static void RecordError(int ErrorNumber);

	/** Called from lookup threads. */
	void AddHostNameToCache(const std::string& HostName, uint32 Address);
	bool FindCachedHost(const std::string& HostName, uint32& OutAddress);

	/** The test controls of SocketsStandIn.h. */
	void HoldLookups(bool bHold);
	void WaitWhileLookupsHeld();
	void CountLookup(int32 Delta) { LiveLookups += Delta; }
	int32 CountLiveLookups() const { return LiveLookups.load(); }

private:
	FSocketSubsystemPosix() {}

	std::mutex CacheLock;
	std::map<std::string, uint32> HostCache;

	std::mutex HoldLock;
	std::condition_variable HoldReleased;
	bool bLookupsHeld = false;
	std::atomic<int32> LiveLookups{0};
};
