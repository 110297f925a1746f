// An IPv4 address of the stand-in socket subsystem.
#pragma once

#include "IPAddress.h"

// Holds an IPv4 address and port as plain integers; the numeric setters and getters neither check
// nor convert, so byte order is swapped where socket structures are read or filled.
class FInternetAddrPosix : public FInternetAddr
{
public:
	FInternetAddrPosix(uint32 InAddress = 0, int32 InPort = 0)
		: Address(InAddress)
		, Port(InPort)
	{
	}

	virtual void SetIp(uint32 InAddr) override { Address = InAddr; }
	virtual void SetIp(const TCHAR* InAddr, bool& bIsValid) override;
	virtual void GetIp(uint32& OutAddr) const override { OutAddr = Address; }
	virtual void SetPort(int32 InPort) override { Port = InPort; }
	virtual void GetPort(int32& OutPort) const override { OutPort = Port; }
	virtual int32 GetPort() const override { return Port; }
	virtual void SetAnyAddress() override { Address = 0; }
	virtual FString ToString(bool bAppendPort) const override;
	virtual bool IsValid() const override { return Address != 0; }

private:
	/** Host byte order. */
	uint32 Address;
	int32 Port;
};
