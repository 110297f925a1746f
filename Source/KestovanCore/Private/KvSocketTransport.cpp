#include "KvSocketTransport.h"

#include "BSDSockets/SocketsBSD.h"
#include "HAL/PlatformTime.h"
#include "IPAddress.h"
#include "SocketSubsystem.h"
#include "Sockets.h"

#if PLATFORM_WINDOWS
#include "Windows/WindowsHWrapper.h"
#include "Windows/AllowWindowsPlatformTypes.h"
#include <winsock2.h>
#include <mstcpip.h>
#ifndef SIO_TCP_INFO
// The SDK declares these only for Windows 10 version 1703 (RS2) targets; the layout is that version's, and older
// Windows refuses the request at run time.
#define SIO_TCP_INFO _WSAIORW(IOC_VENDOR, 39)
typedef struct _TCP_INFO_v0
{
	int State;
	ULONG Mss;
	ULONG64 ConnectionTimeMs;
	BOOLEAN TimestampsEnabled;
	ULONG RttUs;
	ULONG MinRttUs;
	ULONG BytesInFlight;
	ULONG Cwnd;
	ULONG SndWnd;
	ULONG RcvWnd;
	ULONG RcvBuf;
	ULONG64 BytesOut;
	ULONG64 BytesIn;
	ULONG BytesReordered;
	ULONG BytesRetrans;
	ULONG FastRetrans;
	ULONG DupAcksIn;
	ULONG TimeoutEpisodes;
	UCHAR SynRetrans;
} TCP_INFO_v0;
#endif
#include "Windows/HideWindowsPlatformTypes.h"
#elif PLATFORM_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace
{
/**
 * Lookups that were still running when their transport closed. The engine's lookup thread still writes to
 * them, so they are deleted only once complete, by a later Close. At exit only the list itself is released.
 */
TArray<FResolveInfo*> GAbandonedResolves;

/** Seconds between connection-state queries while a connect is pending; the query is comparatively costly. */
constexpr double StateCheckSeconds = 0.25;

/** The platform's own subsystem, looked up afresh at each use; may be null. */
ISocketSubsystem* GetSubsystem()
{
#if PLATFORM_WINDOWS
	return ISocketSubsystem::Get(TEXT("WINDOWS"));
#else
	return ISocketSubsystem::Get(TEXT("LINUX"));
#endif
}

bool IsAsciiDigit(TCHAR Char)
{
	return Char >= TEXT('0') && Char <= TEXT('9');
}

/**
 * Of the Written bytes the socket took, how many the peer's TCP acknowledged; -1 when the platform cannot tell.
 * The platform's socket subsystems make only BSD sockets, whose descriptor the engine's interface does not show.
 */
int64 AcknowledgedByPeer(FSocket& Socket, int64 Written)
{
	const SOCKET Native = static_cast<FSocketBSD&>(Socket).GetNativeSocket();
#if PLATFORM_WINDOWS
	::DWORD Version = 0;
	TCP_INFO_v0 Info;
	::DWORD Returned = 0;
	if (WSAIoctl(Native, SIO_TCP_INFO, &Version, sizeof(Version), &Info, sizeof(Info), &Returned, nullptr, nullptr) !=
			0 ||
		Returned < sizeof(Info))
	{
		return -1;
	}
	// BytesOut counts every transmission, retransmissions included; BytesInFlight is what was sent and not yet
	// acknowledged. What was never sent yet waits in the socket beyond BytesOut and is not acknowledged either.
	const int64 Acknowledged = static_cast<int64>(Info.BytesOut) - static_cast<int64>(Info.BytesRetrans) -
		static_cast<int64>(Info.BytesInFlight);
	return FMath::Clamp<int64>(Acknowledged, 0, Written);
#elif PLATFORM_LINUX
	// SIOCOUTQ: the bytes of the stream still held for the peer, sent or not, until it acknowledges them.
	int Unacknowledged = 0;
	if (::ioctl(Native, SIOCOUTQ, &Unacknowledged) != 0 || Unacknowledged < 0)
	{
		return -1;
	}
	return FMath::Max<int64>(0, Written - Unacknowledged);
#else
	return -1;
#endif
}
}

// C++14 needs the definitions of constants that are bound to references.
constexpr int32 FKvSocketTransport::MaxPendingBytes;
constexpr int32 FKvSocketTransport::ReadChunkBytes;

FKvSocketTransport::~FKvSocketTransport()
{
	Close();
}

bool FKvSocketTransport::IsAddressLiteral(const FString& Host)
{
	int32 Groups = 1;
	int32 Digits = 0;
	for (int32 Index = 0; Index < Host.Len(); ++Index)
	{
		const TCHAR Char = Host[Index];
		if (IsAsciiDigit(Char))
		{
			if (++Digits > 3)
			{
				return false;
			}
		}
		else if (Char == TEXT('.'))
		{
			if (Digits == 0)
			{
				return false;
			}
			Digits = 0;
			++Groups;
		}
		else
		{
			return false;
		}
	}
	return Groups == 4 && Digits > 0;
}

void FKvSocketTransport::Connect(const FString& Host, int32 Port)
{
	Close();
	LastError.Empty();
	TargetPort = Port;
	TargetHost = Host;

	ISocketSubsystem* Subsystem = GetSubsystem();
	if (Subsystem == nullptr || Port < 1 || Port > 65535 || Host.IsEmpty())
	{
		Fail(TEXT("no_address"));
		return;
	}
	State = EKvTransportState::Connecting;

	if (IsAddressLiteral(Host))
	{
		TSharedRef<FInternetAddr> Address = Subsystem->CreateInternetAddr(0, 0);
		bool bIsValid = false;
		Address->SetIp(*Host, bIsValid);
		uint32 Ip = 0;
		Address->GetIp(Ip);
		if (bIsValid && Ip != 0)
		{
			BeginConnect(Ip);
		}
		else
		{
			Fail(TEXT("no_address"));
		}
		return;
	}

	Resolve = Subsystem->GetHostByName(TCHAR_TO_ANSI(*Host));
	if (Resolve == nullptr)
	{
		Fail(TEXT("resolve_failed"));
	}
}

void FKvSocketTransport::BeginConnect(uint32 Ip)
{
	ISocketSubsystem* Subsystem = GetSubsystem();
	if (Ip == 0 || Subsystem == nullptr)
	{
		Fail(TEXT("resolve_failed"));
		return;
	}
	Socket = Subsystem->CreateSocket(NAME_Stream, TEXT("Kestovan"), false);
	if (Socket == nullptr)
	{
		Fail(TEXT("socket_failed"));
		return;
	}
	Socket->SetNonBlocking(true);
	TSharedRef<FInternetAddr> Address = Subsystem->CreateInternetAddr(Ip, static_cast<uint32>(TargetPort));
	// An immediate success is confirmed by Poll like a connect still under way.
	if (!Socket->Connect(*Address) && Subsystem->GetLastErrorCode() != SE_EINPROGRESS)
	{
		Fail(TEXT("connect_failed"));
	}
}

void FKvSocketTransport::Poll()
{
	if (State == EKvTransportState::Connected)
	{
		FlushPending();
		return;
	}
	if (State != EKvTransportState::Connecting)
	{
		return;
	}

	if (Resolve != nullptr)
	{
		if (!Resolve->IsComplete())
		{
			return;
		}
		const int32 ErrorCode = Resolve->GetErrorCode();
		uint32 Ip = 0;
		if (ErrorCode == 0)
		{
			Resolve->GetResolvedAddress().GetIp(Ip);
		}
		delete Resolve;
		Resolve = nullptr;
		if (ErrorCode == 0 && Ip != 0)
		{
			BeginConnect(Ip);
		}
		else
		{
			Fail(TEXT("resolve_failed"));
		}
	}

	if (State != EKvTransportState::Connecting || Socket == nullptr)
	{
		return;
	}
	if (Socket->Wait(ESocketWaitConditions::WaitForWrite, FTimespan::Zero()))
	{
		// Writable also means "failed"; a one-byte peek tells the two apart without consuming anything.
		uint8 Probe = 0;
		int32 BytesRead = 0;
		if (Socket->Recv(&Probe, 1, BytesRead, ESocketReceiveFlags::Peek))
		{
			State = EKvTransportState::Connected;
		}
		else
		{
			Fail(TEXT("connect_failed"));
		}
		return;
	}
	const double Now = FPlatformTime::Seconds();
	if (Now < NextStateCheck)
	{
		return;
	}
	NextStateCheck = Now + StateCheckSeconds;
	if (Socket->GetConnectionState() == SCS_ConnectionError)
	{
		Fail(TEXT("connect_failed"));
	}
}

bool FKvSocketTransport::Send(const TArray<uint8>& Bytes)
{
	if (State != EKvTransportState::Connected || Socket == nullptr)
	{
		return false;
	}
	if (static_cast<int64>(Bytes.Num()) + Pending.Num() > MaxPendingBytes)
	{
		Fail(TEXT("send_backlog"));
		return false;
	}
	Pending.Append(Bytes);
	FlushPending();
	return State == EKvTransportState::Connected;
}

void FKvSocketTransport::FlushPending()
{
	if (Socket == nullptr)
	{
		return;
	}
	bool bRefused = false;
	while (Pending.Num() > 0)
	{
		int32 BytesSent = 0;
		if (!Socket->Send(Pending.GetData(), Pending.Num(), BytesSent))
		{
			bRefused = true;
			break;
		}
		if (BytesSent < 1)
		{
			return;
		}
		const int32 Taken = FMath::Min(BytesSent, Pending.Num());
		Written += Taken;
		Pending.RemoveAt(0, Taken, false);
	}
	if (!bRefused)
	{
		return;
	}
	ISocketSubsystem* Subsystem = GetSubsystem();
	if (Subsystem != nullptr && Subsystem->GetLastErrorCode() == SE_EWOULDBLOCK)
	{
		return;
	}
	Fail(TEXT("send_failed"));
}

bool FKvSocketTransport::TryReceive(TArray<uint8>& OutChunk)
{
	OutChunk.Reset();
	if (State != EKvTransportState::Connected || Socket == nullptr)
	{
		return false;
	}

	uint32 PendingDataSize = 0;
	if (Socket->HasPendingData(PendingDataSize))
	{
		OutChunk.SetNumUninitialized(ReadChunkBytes, false);
		int32 BytesRead = 0;
		if (Socket->Recv(OutChunk.GetData(), ReadChunkBytes, BytesRead, ESocketReceiveFlags::None))
		{
			OutChunk.SetNum(FMath::Clamp(BytesRead, 0, ReadChunkBytes), false);
			return BytesRead > 0;
		}
		OutChunk.Reset();
		Fail(TEXT("transport_closed"));
		return false;
	}

	if (!Socket->Wait(ESocketWaitConditions::WaitForRead, FTimespan::Zero()))
	{
		return false;
	}
	// Readable with nothing to read: either data just arrived, or the peer has closed the stream.
	uint8 Probe = 0;
	int32 BytesRead = 0;
	if (!Socket->Recv(&Probe, 1, BytesRead, ESocketReceiveFlags::Peek))
	{
		Fail(TEXT("transport_closed"));
	}
	return false;
}

void FKvSocketTransport::Close()
{
	for (int32 Index = GAbandonedResolves.Num() - 1; Index >= 0; --Index)
	{
		if (GAbandonedResolves[Index]->IsComplete())
		{
			delete GAbandonedResolves[Index];
			GAbandonedResolves.RemoveAt(Index);
		}
	}

	if (Resolve != nullptr)
	{
		if (Resolve->IsComplete())
		{
			delete Resolve;
		}
		else
		{
			GAbandonedResolves.Add(Resolve);
		}
		Resolve = nullptr;
	}

	ISocketSubsystem* Subsystem = GetSubsystem();
	if (Socket != nullptr)
	{
		Socket->Close();
		if (Subsystem != nullptr)
		{
			Subsystem->DestroySocket(Socket);
		}
		Socket = nullptr;
	}

	// The next attempt must resolve the relay's name afresh, in case its address has changed.
	if (State != EKvTransportState::Idle && Subsystem != nullptr && !TargetHost.IsEmpty() &&
		!IsAddressLiteral(TargetHost))
	{
		Subsystem->RemoveHostNameFromCache(TCHAR_TO_ANSI(*TargetHost));
	}

	Pending.Empty();
	Written = 0;
	State = EKvTransportState::Idle;
}

int64 FKvSocketTransport::GetAcknowledgedBytes() const
{
	if (Socket == nullptr)
	{
		return -1;
	}
	return AcknowledgedByPeer(*Socket, Written);
}

void FKvSocketTransport::Abort()
{
	// Without lingering, closing resets the stream and the platform discards what it still held for the peer.
	if (Socket != nullptr)
	{
		Socket->SetLinger(true, 0);
	}
	Close();
}

void FKvSocketTransport::Fail(const FString& Why)
{
	LastError = Why;
	State = EKvTransportState::Failed;
}
