#include "BSDSockets/SocketsBSD.h"

#include "IPAddress.h"
#include "SocketSubsystemPosix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool FSocketBSD::Close()
{
	if (Socket < 0)
	{
		return false;
	}
	// As the engine closes a BSD socket: an orderly shutdown of both directions, then the close. With a zero
	// linger time set, the close resets the stream and discards what was not yet acknowledged.
	::shutdown(Socket, SHUT_RDWR);
	const bool bClosed = ::close(Socket) == 0;
	Socket = -1;
	return bClosed;
}

bool FSocketBSD::Connect(const FInternetAddr& Addr)
{
	uint32 Ip = 0;
	Addr.GetIp(Ip);
	sockaddr_in Target = {};
	Target.sin_family = AF_INET;
	Target.sin_addr.s_addr = htonl(Ip);
	Target.sin_port = htons(static_cast<uint16>(Addr.GetPort()));
	if (::connect(Socket, reinterpret_cast<const sockaddr*>(&Target), sizeof(Target)) == 0)
	{
		return true;
	}
	// A connect under way on a non-blocking socket answers false with EINPROGRESS left as the last error,
	// as the engine's own sockets do on this platform; the caller tells it from a failure.
	const int Error = errno;
	FSocketSubsystemPosix::RecordError(Error);
	return Error == EWOULDBLOCK;
}

bool FSocketBSD::HasPendingData(uint32& PendingDataSize)
{
	PendingDataSize = 0;
	int Available = 0;
	if (Socket < 0 || ::ioctl(Socket, FIONREAD, &Available) != 0 || Available <= 0)
	{
		return false;
	}
	PendingDataSize = static_cast<uint32>(Available);
	return true;
}

bool FSocketBSD::Send(const uint8* Data, int32 Count, int32& BytesSent)
{
	BytesSent = 0;
	if (Count < 0 || (Data == nullptr && Count > 0))
	{
		FSocketSubsystemPosix::RecordError(EINVAL);
		return false;
	}
	ssize_t Sent;
	do
	{
		Sent = ::send(Socket, Data, static_cast<size_t>(Count), MSG_NOSIGNAL);
	} while (Sent < 0 && errno == EINTR);
	if (Sent < 0)
	{
		FSocketSubsystemPosix::RecordError(errno);
		return false;
	}
	BytesSent = static_cast<int32>(Sent);
	return true;
}

bool FSocketBSD::Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags::Type Flags)
{
	BytesRead = 0;
	if (Data == nullptr || BufferSize <= 0)
	{
		FSocketSubsystemPosix::RecordError(EINVAL);
		return false;
	}
	int PlatformFlags = 0;
	if (Flags & ESocketReceiveFlags::Peek)
	{
		PlatformFlags |= MSG_PEEK;
	}
	if (Flags & ESocketReceiveFlags::WaitAll)
	{
		PlatformFlags |= MSG_WAITALL;
	}
	ssize_t Read;
	do
	{
		Read = ::recv(Socket, Data, static_cast<size_t>(BufferSize), PlatformFlags);
	} while (Read < 0 && errno == EINTR);
	if (Read > 0)
	{
		BytesRead = static_cast<int32>(Read);
		return true;
	}
	const bool bStream = SocketType == SOCKTYPE_Streaming;
	if (Read == 0)
	{
		// On a stream, zero bytes means the peer closed it in order.
		return !bStream;
	}
	// A stream with nothing to read yet is not a failure.
	const int Error = errno;
	FSocketSubsystemPosix::RecordError(Error);
	return bStream && (Error == EAGAIN || Error == EWOULDBLOCK);
}

bool FSocketBSD::Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime)
{
	if (Socket < 0)
	{
		return false;
	}
	pollfd Entry = {};
	Entry.fd = Socket;
	switch (Condition)
	{
		case ESocketWaitConditions::WaitForRead:
			Entry.events = POLLIN;
			break;
		case ESocketWaitConditions::WaitForWrite:
			Entry.events = POLLOUT;
			break;
		default:
			Entry.events = POLLIN | POLLOUT;
			break;
	}
	const double Milliseconds = WaitTime.GetTotalMilliseconds();
	const int Timeout = Milliseconds <= 0.0 ? 0 : static_cast<int>(Milliseconds + 0.999);
	int Ready;
	do
	{
		Ready = ::poll(&Entry, 1, Timeout);
	} while (Ready < 0 && errno == EINTR);
	if (Ready <= 0)
	{
		return false;
	}
	// Like a select(): an error or hang-up makes the socket "ready", so the next call reports it.
	return (Entry.revents & (Entry.events | POLLERR | POLLHUP)) != 0;
}

ESocketConnectionState FSocketBSD::GetConnectionState()
{
	if (Socket < 0)
	{
		return SCS_NotConnected;
	}
	int Error = 0;
	socklen_t Length = sizeof(Error);
	if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0 || Error != 0)
	{
		return SCS_ConnectionError;
	}
	sockaddr_in Peer = {};
	socklen_t PeerLength = sizeof(Peer);
	if (::getpeername(Socket, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) == 0)
	{
		return SCS_Connected;
	}
	return SCS_NotConnected;
}

bool FSocketBSD::SetNonBlocking(bool bIsNonBlocking)
{
	const int Current = ::fcntl(Socket, F_GETFL, 0);
	if (Current < 0)
	{
		return false;
	}
	const int Wanted = bIsNonBlocking ? (Current | O_NONBLOCK) : (Current & ~O_NONBLOCK);
	return ::fcntl(Socket, F_SETFL, Wanted) == 0;
}

bool FSocketBSD::SetLinger(bool bShouldLinger, int32 Timeout)
{
	linger Linger = {};
	Linger.l_onoff = bShouldLinger ? 1 : 0;
	Linger.l_linger = Timeout;
	return ::setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Linger, sizeof(Linger)) == 0;
}

int32 FSocketBSD::GetPortNo()
{
	sockaddr_in Local = {};
	socklen_t Length = sizeof(Local);
	if (Socket < 0 || ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
	{
		return 0;
	}
	return ntohs(Local.sin_port);
}
