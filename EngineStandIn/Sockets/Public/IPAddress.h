// Internet addresses and host-name lookups of the stand-in socket subsystem (IPv4 only).
#pragma once

#include "CoreMinimal.h"
#include "SocketTypes.h"

/** An IPv4 address and port, in host byte order. */
class SOCKETS_API FInternetAddr
{
public:
	virtual ~FInternetAddr() {}

	virtual void SetIp(uint32 InAddr) = 0;
	/** Reads "a.b.c.d" or "a.b.c.d:port"; bIsValid false leaves the address unchanged. */
	virtual void SetIp(const TCHAR* InAddr, bool& bIsValid) = 0;
	virtual void GetIp(uint32& OutAddr) const = 0;
	virtual void SetPort(int32 InPort) = 0;
	virtual void GetPort(int32& OutPort) const = 0;
	virtual int32 GetPort() const = 0;
	virtual void SetAnyAddress() = 0;
	virtual FString ToString(bool bAppendPort) const = 0;
	/** False for the any-address 0.0.0.0. */
	virtual bool IsValid() const = 0;
};

/**
 * A host-name lookup. An asynchronous one finishes on its own thread; it must not be deleted before
 * IsComplete() has returned true.
 */
class SOCKETS_API FResolveInfo
{
public:
	virtual ~FResolveInfo() {}

	virtual bool IsComplete() const = 0;
	/** 0 (SE_NO_ERROR) on success; meaningful once complete. */
	virtual int32 GetErrorCode() const = 0;
	/** The first IPv4 address found; meaningful once complete without error. */
	virtual const FInternetAddr& GetResolvedAddress() const = 0;
};
