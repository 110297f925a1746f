#pragma once

#include <netinet/in.h>

#include <cstdint>

/**
 * A listening TCP socket on 127.0.0.1 for tests that play the far end of a real connection: a free port the first
 * time, the same port when listening again after Stop. It never blocks unless asked to wait.
 */
class FLoopbackListener
{
public:
	FLoopbackListener() = default;
	FLoopbackListener(const FLoopbackListener&) = delete;
	FLoopbackListener& operator=(const FLoopbackListener&) = delete;
	~FLoopbackListener();

	/**
	 * Listens (again) with the given backlog. A receive buffer size above 0 is inherited by accepted sockets, so a
	 * peer that stops reading fills up sooner. False when the port cannot be had.
	 */
	bool Listen(int Backlog = 16, int ReceiveBuffer = 0);
	/** Nobody listens any more: dials to the port are refused. */
	void Stop();
	bool IsListening() const { return Fd >= 0; }
	/** The port listened on, or last listened on; 0 before the first Listen. */
	int32_t GetPort() const { return Port; }

	/** A waiting connection (a blocking socket, owned by the caller), or -1 when none is waiting now. */
	int AcceptNow();
	/** A connection, waiting at most TimeoutMilliseconds for one; -1 when none came. */
	int Accept(int TimeoutMilliseconds);

	/** The address of Port on 127.0.0.1. */
	static sockaddr_in Address(int32_t Port);

private:
	int Fd = -1;
	int32_t Port = 0;
};
