/*
 * Converts between dotted IPv4 text and a numeric address with a port. SetIp moves one cursor
 * through four octets and an optional port, collecting results in locals, so rejected text leaves
 * the stored address and port unchanged.
 */
#include "InternetAddrPosix.h"

namespace
{
/** Reads up to three decimal digits at Cursor into Out; false when there are none or the value exceeds 255. */
bool ReadOctet(const TCHAR*& Cursor, uint32& Out)
{
	int32 Digits = 0;
	uint32 Value = 0;
	// A fourth digit stays unread, so "1234.0.0.1" fails at the caller's test for a dot.
	while (Digits < 3 && *Cursor >= TEXT('0') && *Cursor <= TEXT('9'))
	{
		Value = Value * 10 + static_cast<uint32>(*Cursor - TEXT('0'));
		++Cursor;
		++Digits;
	}
	Out = Value;
	return Digits > 0 && Value <= 255;
}
}

void FInternetAddrPosix::SetIp(const TCHAR* InAddr, bool& bIsValid)
{
	bIsValid = false;
	if (InAddr == nullptr)
	{
		return;
	}
	const TCHAR* Cursor = InAddr;
	uint32 Parsed = 0;
	for (int32 Group = 0; Group < 4; ++Group)
	{
		uint32 Octet = 0;
		if (!ReadOctet(Cursor, Octet))
		{
			return;
		}
		Parsed = (Parsed << 8) | Octet;
		if (Group < 3)
		{
			if (*Cursor != TEXT('.'))
			{
				return;
			}
			++Cursor;
		}
	}
	// -1 marks text without a port, which keeps the stored Port; ":0" does set it to 0.
	int32 ParsedPort = -1;
	if (*Cursor == TEXT(':'))
	{
		++Cursor;
		int32 Value = 0;
		int32 Digits = 0;
		while (Digits < 5 && *Cursor >= TEXT('0') && *Cursor <= TEXT('9'))
		{
			Value = Value * 10 + static_cast<int32>(*Cursor - TEXT('0'));
			++Cursor;
			++Digits;
		}
		if (Digits == 0 || Value > 65535)
		{
			return;
		}
		ParsedPort = Value;
	}
	if (*Cursor != 0)
	{
		return;
	}
	Address = Parsed;
	if (ParsedPort >= 0)
	{
		Port = ParsedPort;
	}
	bIsValid = true;
}

FString FInternetAddrPosix::ToString(bool bAppendPort) const
{
	FString Text = FString::Printf(
		TEXT("%u.%u.%u.%u"), (Address >> 24) & 0xFF, (Address >> 16) & 0xFF, (Address >> 8) & 0xFF, Address & 0xFF);
	if (bAppendPort)
	{
		Text += FString::Printf(TEXT(":%d"), Port);
	}
	return Text;
}
