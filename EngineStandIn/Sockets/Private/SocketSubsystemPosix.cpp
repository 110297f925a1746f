/*
 * Provides the process-wide socket subsystem: it creates TCP sockets, resolves host names through
 * a cache and translates errno values into engine codes. GetHostByName answers from HostCache when
 * it can and otherwise starts a lookup thread, which adds its result to the cache later. Because
 * those threads share the instance with callers, the cache and the hold flag each have their own
 * mutex. Socket errors travel separately, through a per-thread variable that RecordError writes
 * and GetLastErrorCode reads.
 */
#include "SocketSubsystemPosix.h"

#include "InternetAddrPosix.h"
#include "ResolveInfoPosix.h"
#include "BSDSockets/SocketsBSD.h"
#include "SocketsStandIn.h"

#include <cerrno>
#include <sys/socket.h>

ISocketSubsystem* ISocketSubsystem::Get(const FName& SubsystemName)
{
	if (SubsystemName == NAME_None || SubsystemName == FName(TEXT("LINUX")))
	{
		return &FSocketSubsystemPosix::Instance();
	}
	return nullptr;
}

FSocketSubsystemPosix& FSocketSubsystemPosix::Instance()
{
	// Allocated once and left alive on purpose: a static object would be destroyed at exit while
	// detached lookup threads might still use its locks. C++ makes the first initialisation safe
	// across threads.
	static FSocketSubsystemPosix* Subsystem = new FSocketSubsystemPosix();
	return *Subsystem;
}

FSocket* FSocketSubsystemPosix::CreateSocket(const FName& SocketType, const FString& SocketDescription, bool bForceUDP)
{
	// Only what the plug-in uses: TCP streams.
	if (bForceUDP || !(SocketType == NAME_Stream))
	{
		return nullptr;
	}
	// SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
	const int Descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (Descriptor < 0)
	{
		// Recorded at once, before another call can overwrite errno.
		RecordError(errno);
		return nullptr;
	}
	return new FSocketBSD(Descriptor, SOCKTYPE_Streaming, SocketDescription);
}

void FSocketSubsystemPosix::DestroySocket(FSocket* Socket)
{
	delete Socket;
}

FResolveInfo* FSocketSubsystemPosix::GetHostByName(const ANSICHAR* HostName)
{
	if (HostName == nullptr || *HostName == 0)
	{
		return nullptr;
	}
	uint32 Cached = 0;
	// Passing HostName builds a std::string, which needs the null check above. A hit returns a
	// finished lookup object, so callers handle both cases the same way.
	if (FindCachedHost(HostName, Cached))
	{
		return FResolveInfoPosix::Completed(Cached);
	}
	return FResolveInfoPosix::Start(HostName);
}

void FSocketSubsystemPosix::RemoveHostNameFromCache(const ANSICHAR* HostName)
{
	if (HostName == nullptr)
	{
		return;
	}
	std::lock_guard<std::mutex> Guard(CacheLock);
	// Keys are compared byte for byte, so a name in other letter case is a separate entry. Entries
	// have no expiry; this is what takes them out, and a lookup still running can put the name
	// back.
	HostCache.erase(HostName);
}

void FSocketSubsystemPosix::AddHostNameToCache(const std::string& HostName, uint32 Address)
{
	std::lock_guard<std::mutex> Guard(CacheLock);
	HostCache[HostName] = Address;
}

bool FSocketSubsystemPosix::FindCachedHost(const std::string& HostName, uint32& OutAddress)
{
	std::lock_guard<std::mutex> Guard(CacheLock);
	const auto Found = HostCache.find(HostName);
	if (Found == HostCache.end())
	{
		return false;
	}
	OutAddress = Found->second;
	return true;
}

TSharedRef<FInternetAddr> FSocketSubsystemPosix::CreateInternetAddr(uint32 Address, uint32 Port)
{
	return MakeShareable(new FInternetAddrPosix(Address, static_cast<int32>(Port)));
}

namespace
{
// One value per thread, so a failure on one thread cannot replace the error another is about to
// read. Successful calls do not reset it, so it is meaningful only right after a failure.
thread_local int GLastSocketError = 0;
}

void FSocketSubsystemPosix::RecordError(int ErrorNumber)
{
	GLastSocketError = ErrorNumber;
}

ESocketErrors FSocketSubsystemPosix::GetLastErrorCode()
{
	return TranslateErrorCode(GLastSocketError);
}

ESocketErrors FSocketSubsystemPosix::TranslateErrorCode(int32 Code)
{
	switch (Code)
	{
		case 0:
			return SE_NO_ERROR;
		case EINTR:
			return SE_EINTR;
		case EBADF:
			return SE_EBADF;
		case EACCES:
			return SE_EACCES;
		case EFAULT:
			return SE_EFAULT;
		case EINVAL:
			return SE_EINVAL;
		case EMFILE:
			return SE_EMFILE;
		// On Linux EAGAIN has the same value, so this case covers both; a second label for it
		// would not compile.
		case EWOULDBLOCK:
			return SE_EWOULDBLOCK;
		case EINPROGRESS:
			return SE_EINPROGRESS;
		case EALREADY:
			return SE_EALREADY;
		case ENOTSOCK:
			return SE_ENOTSOCK;
		case EDESTADDRREQ:
			return SE_EDESTADDRREQ;
		case EMSGSIZE:
			return SE_EMSGSIZE;
		case EPROTOTYPE:
			return SE_EPROTOTYPE;
		case ENOPROTOOPT:
			return SE_ENOPROTOOPT;
		case EPROTONOSUPPORT:
			return SE_EPROTONOSUPPORT;
		case ESOCKTNOSUPPORT:
			return SE_ESOCKTNOSUPPORT;
		case EOPNOTSUPP:
			return SE_EOPNOTSUPP;
		case EPFNOSUPPORT:
			return SE_EPFNOSUPPORT;
		case EAFNOSUPPORT:
			return SE_EAFNOSUPPORT;
		case EADDRINUSE:
			return SE_EADDRINUSE;
		case EADDRNOTAVAIL:
			return SE_EADDRNOTAVAIL;
		case ENETDOWN:
			return SE_ENETDOWN;
		case ENETUNREACH:
			return SE_ENETUNREACH;
		case ENETRESET:
			return SE_ENETRESET;
		case ECONNABORTED:
			return SE_ECONNABORTED;
		case ECONNRESET:
			return SE_ECONNRESET;
		case ENOBUFS:
			return SE_ENOBUFS;
		case EISCONN:
			return SE_EISCONN;
		case ENOTCONN:
			return SE_ENOTCONN;
		case ESHUTDOWN:
			return SE_ESHUTDOWN;
		case ETOOMANYREFS:
			return SE_ETOOMANYREFS;
		case ETIMEDOUT:
			return SE_ETIMEDOUT;
		case ECONNREFUSED:
			return SE_ECONNREFUSED;
		case ELOOP:
			return SE_ELOOP;
		case ENAMETOOLONG:
			return SE_ENAMETOOLONG;
		case EHOSTDOWN:
			return SE_EHOSTDOWN;
		case EHOSTUNREACH:
			return SE_EHOSTUNREACH;
		case ENOTEMPTY:
			return SE_ENOTEMPTY;
		case EUSERS:
			return SE_EUSERS;
		case EDQUOT:
			return SE_EDQUOT;
		case ESTALE:
			return SE_ESTALE;
		case EREMOTE:
			return SE_EREMOTE;
		case ENODEV:
			return SE_NODEV;
		// Codes without a case share the result of EINVAL. EPIPE, for example, which send gives on
		// a stream shut down for writing, comes out as SE_EINVAL.
		default:
			return SE_EINVAL;
	}
}

void FSocketSubsystemPosix::HoldLookups(bool bHold)
{
	{
		// The flag changes under the lock so that a waiter cannot test it, miss the notification
		// and then sleep on.
		std::lock_guard<std::mutex> Guard(HoldLock);
		bLookupsHeld = bHold;
	}
	// Sent on holding as well as on releasing; threads woken while the flag is set simply wait
	// again.
	HoldReleased.notify_all();
}

void FSocketSubsystemPosix::WaitWhileLookupsHeld()
{
	std::unique_lock<std::mutex> Guard(HoldLock);
	// The predicate is checked before the first wait, so this returns at once when nothing is
	// held, and spurious wake-ups do no harm.
	HoldReleased.wait(Guard, [this]() { return !bLookupsHeld; });
}

namespace SocketsStandIn
{
void HoldLookups(bool bHold)
{
	FSocketSubsystemPosix::Instance().HoldLookups(bHold);
}

int32 LiveLookups()
{
	return FSocketSubsystemPosix::Instance().CountLiveLookups();
}

bool IsHostCached(const ANSICHAR* HostName)
{
	uint32 Ignored = 0;
	// The null test must come first, since the call converts HostName to a std::string.
	return HostName != nullptr && FSocketSubsystemPosix::Instance().FindCachedHost(HostName, Ignored);
}
}
