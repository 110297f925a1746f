/*
 * Opens, polls and closes one listening TCP socket on the loopback address. Listen stores the port
 * it was given so that a later Listen binds the same one. Fd is -1 whenever nothing is listening,
 * and both accept calls test for that.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

FLoopbackListener::~FLoopbackListener()
{
	Stop();
}

bool FLoopbackListener::Listen(int Backlog, int ReceiveBuffer)
{
	Stop();
	Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (Fd < 0)
	{
		return false;
	}
	// Listening again on the same port must not wait for the old connections to time out.
	const int One = 1;
	::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
	if (ReceiveBuffer > 0)
	{
		::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof(ReceiveBuffer));
	}
	// Port 0 asks the kernel for a free port; getsockname below then overwrites Bound with the
	// real one.
	sockaddr_in Bound = Address(Port);
	socklen_t Length = sizeof(Bound);
	if (::bind(Fd, reinterpret_cast<sockaddr*>(&Bound), sizeof(Bound)) != 0 || ::listen(Fd, Backlog) != 0 ||
		::getsockname(Fd, reinterpret_cast<sockaddr*>(&Bound), &Length) != 0)
	{
		Stop();
		return false;
	}
	Port = ntohs(Bound.sin_port);
	::fcntl(Fd, F_SETFL, O_NONBLOCK);
	return true;
}

void FLoopbackListener::Stop()
{
	if (Fd >= 0)
	{
		::close(Fd);
		Fd = -1;
	}
}

int FLoopbackListener::AcceptNow()
{
	// The listening socket is non-blocking, so an empty queue gives -1 at once. Linux does not
	// pass that flag on to accepted sockets.
	return Fd >= 0 ? ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

int FLoopbackListener::Accept(int TimeoutMilliseconds)
{
	pollfd Entry = {Fd, POLLIN, 0};
	if (Fd < 0 || ::poll(&Entry, 1, TimeoutMilliseconds) != 1)
	{
		return -1;
	}
	return AcceptNow();
}

sockaddr_in FLoopbackListener::Address(int32_t InPort)
{
	sockaddr_in Out;
	std::memset(&Out, 0, sizeof(Out));
	Out.sin_family = AF_INET;
	Out.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	Out.sin_port = htons(static_cast<uint16_t>(InPort));
	return Out;
}
