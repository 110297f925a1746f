// The client against a hostile relay over real loopback sockets, for what only the real transport has: its send
// buffer, and a reset that loses bytes in flight.

#include "HostileRelayHarness.h"
#include "KvSocketTransport.h"
#include "LoopbackListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace KvHostile;

namespace
{
/**
 * A relay on 127.0.0.1 (ephemeral port) that answers the opening exchange and reads the numbered events; it can
 * stop reading, stop listening, and reset the session. A new connection replaces the old one.
 */
class FSocketRelay
{
public:
	int32 Port = 0;
	int32 Sessions = 0;
	bool bReading = true;
	/** Resets the session once this many numbered events of it were read; negative for never. */
	int32 ResetAfterEvents = -1;
	TArray<int64> Delivered;
	int32 Misordered = 0;
	/** Events that arrived again at the start of a session (see OnFrame). */
	int32 Resent = 0;

	~FSocketRelay()
	{
		Reset();
		StopListening();
	}

	bool Listen()
	{
		// A relay that stops reading fills up sooner with a small receive buffer.
		const bool bListening = Listener.Listen(8, 64 * 1024);
		Port = Listener.GetPort();
		return bListening;
	}

	void StopListening() { Listener.Stop(); }

	/** Ends the session with a reset: whatever is in flight is lost. */
	void Reset()
	{
		if (PeerFd >= 0)
		{
			const linger Abort = {1, 0};
			::setsockopt(PeerFd, SOL_SOCKET, SO_LINGER, &Abort, sizeof(Abort));
			::close(PeerFd);
			PeerFd = -1;
		}
	}

	void Pump(double Now)
	{
		const int Fd = Listener.AcceptNow();
		if (Fd >= 0)
		{
			Reset();
			::fcntl(Fd, F_SETFL, O_NONBLOCK);
			PeerFd = Fd;
			++Sessions;
			SessionEvents = 0;
			bResuming = true;
			LastResent = 0;
			Partial.clear();
			LastPing = Now;
		}
		if (PeerFd < 0)
		{
			return;
		}
		if (Now - LastPing >= PingSeconds)
		{
			LastPing = Now;
			Write("{\"type\":6}\x1e");
		}
		char Buffer[65536];
		ssize_t Read = 0;
		while (bReading && PeerFd >= 0 && (Read = ::recv(PeerFd, Buffer, sizeof(Buffer), 0)) > 0)
		{
			Partial.append(Buffer, static_cast<size_t>(Read));
			for (size_t End = Partial.find('\x1e'); End != std::string::npos; End = Partial.find('\x1e'))
			{
				const std::string Frame = Partial.substr(0, End);
				Partial.erase(0, End + 1);
				OnFrame(Frame);
				if (PeerFd < 0)
				{
					return;
				}
			}
		}
	}

private:
	void OnFrame(const std::string& Frame)
	{
		if (Frame == "{\"protocol\":\"json\",\"version\":1}")
		{
			Write("{}\x1e");
			return;
		}
		if (Frame.find("\"Topic\":\"v1/kestovan/authentication/request\"") != std::string::npos)
		{
			Write("{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{\"Success\":true}]}"
				  "\x1e");
			return;
		}
		const size_t At = Frame.find("\"Topic\":\"v1/ut4/seq\",\"Data\":{\"Seq\":");
		if (At == std::string::npos)
		{
			return;
		}
		const int64 Seq = std::atoll(Frame.c_str() + At + std::strlen("\"Topic\":\"v1/ut4/seq\",\"Data\":{\"Seq\":"));
		// A session may begin with the tail of the one before: events this relay read just before it reset, whose
		// acknowledgement had not reached the client yet, are sent again. Only that tail may repeat, in order.
		if (bResuming && Delivered.Num() > 0 && Seq <= Delivered.Last())
		{
			Misordered += Seq <= LastResent ? 1 : 0;
			LastResent = Seq;
			++Resent;
			return;
		}
		bResuming = false;
		Misordered += Delivered.Num() > 0 && Seq <= Delivered.Last() ? 1 : 0;
		Delivered.Add(Seq);
		if (ResetAfterEvents >= 0 && ++SessionEvents >= ResetAfterEvents)
		{
			Reset();
		}
	}

	void Write(const char* Bytes) { ::send(PeerFd, Bytes, std::strlen(Bytes), MSG_NOSIGNAL); }

	FLoopbackListener Listener;
	int PeerFd = -1;
	int32 SessionEvents = 0;
	bool bResuming = false;
	int64 LastResent = 0;
	double LastPing = 0.0;
	std::string Partial;
};

class FSocketWorld
{
public:
	FScriptedHost Host;
	FKvSocketTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	FKvClient Client{Host, Transport, Settings, Store, Clock, Log};
	FSocketRelay Relay;
	int64 NextSeq = 1;
	/** Text added to every numbered event, to fill buffers quickly. */
	FString Padding;
	int32 PeakPending = 0;
	int32 PeakBacklog = 0;
	int32 Violations = 0;

	bool Open()
	{
		if (!Relay.Listen())
		{
			return false;
		}
		Settings.Settings.Host = TEXT("127.0.0.1");
		Settings.Settings.Port = Relay.Port;
		Settings.Settings.Token = Token;
		Settings.Settings.ReconnectIntervalSeconds = 2;
		Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann"));
		Client.Start();
		return true;
	}

	~FSocketWorld() { Client.Shutdown(); }

	/** When false, the game publishes nothing. */
	bool bPublishing = true;

	/** One frame of the game; the socket I/O is real, so each step also lets a little real time pass. */
	void Step()
	{
		Relay.Pump(Clock.Time);
		if (bPublishing)
		{
			const TSharedRef<FKvObject> Data = FKvObject::Make();
			Data->Number(TEXT("Seq"), NextSeq++).Text(TEXT("Padding"), Padding);
			Client.GetBus().Publish(SeqTopic, Data);
		}
		Client.Tick();
		const FKvFrameReassembler& Rx = Client.GetConnection().GetReceiveBuffer();
		PeakPending = FMath::Max(PeakPending, Transport.GetPendingBytes());
		PeakBacklog = FMath::Max(PeakBacklog, Client.GetEgress().QueueLength());
		Violations += Transport.GetPendingBytes() > FKvSocketTransport::MaxPendingBytes ? 1 : 0;
		Violations += Client.GetEgress().QueueLength() > FKvClient::EgressCapacity ? 1 : 0;
		Violations += Rx.Held() > FKvFrameReassembler::HeldLimit + FKvSocketTransport::ReadChunkBytes ? 1 : 0;
		Violations += Rx.Residue() > FKvFrameReassembler::RxLimit ? 1 : 0;
		Clock.Advance(0.1);
		std::this_thread::sleep_for(std::chrono::microseconds(300));
	}

	bool RunUntil(const std::function<bool()>& Done, int32 MaxSteps = 20000)
	{
		for (int32 Index = 0; Index < MaxSteps; ++Index)
		{
			Step();
			if (Done())
			{
				return true;
			}
		}
		return false;
	}

	bool IsReady() { return Client.GetConnection().GetState() == EKvConnectionState::Ready; }

	void ExpectClean()
	{
		EXPECT_EQ(0, Violations);
		EXPECT_EQ(0, Relay.Misordered) << "events arrived out of order or twice";
		EXPECT_EQ(0, Log.CountContaining(Token));
	}
};
}

TEST(HostileRelaySockets, RelayThatStopsReadingMeetsABoundedSendBuffer)
{
	FSocketWorld World;
	ASSERT_TRUE(World.Open());
	World.Padding = FString::ChrN(40000, TEXT('p'));
	// Each session: the relay reads until it is ready, then stops reading (still pinging); events wait in the
	// bounded backlog once the send buffer holds the limit, and the relay is dropped as stalled; the client redials.
	for (int32 Cycle = 1; Cycle <= 3; ++Cycle)
	{
		World.Relay.bReading = true;
		ASSERT_TRUE(World.RunUntil([&World]() { return World.IsReady(); })) << World.Log.Dump();
		World.Relay.bReading = false;
		ASSERT_TRUE(World.RunUntil([&World]() { return !World.IsReady(); })) << "the stall was never found";
	}
	EXPECT_GT(World.PeakPending, FKvRelayConnection::BackPressureBytes);
	EXPECT_LT(World.PeakPending, FKvSocketTransport::MaxPendingBytes);
	EXPECT_EQ(FKvClient::EgressCapacity, World.PeakBacklog);
	EXPECT_GE(World.Log.CountContaining(TEXT("connection lost (send_stalled)")), 3);
	EXPECT_EQ(0, World.Log.CountContaining(TEXT("send_backlog")));
	World.ExpectClean();
	std::printf("[ hostile  ] relay that stops reading: %d sessions, peak send buffer %d bytes, peak backlog %d\n",
		World.Relay.Sessions, World.PeakPending, World.PeakBacklog);
}

TEST(HostileRelaySockets, ResetWhileTheBacklogIsFlushingLosesOnlyBytesInFlight)
{
	FSocketWorld World;
	ASSERT_TRUE(World.Open());
	World.Relay.StopListening();
	// Unreachable for two minutes: the backlog fills; then every session is reset after 200 events arrived.
	ASSERT_FALSE(World.RunUntil([&World]() { return World.IsReady(); }, 1200));
	EXPECT_EQ(FKvClient::EgressCapacity, World.Client.GetEgress().QueueLength());
	ASSERT_TRUE(World.Relay.Listen());
	World.Relay.ResetAfterEvents = 200;
	ASSERT_TRUE(World.RunUntil([&World]() { return World.Relay.Sessions >= 4; })) << World.Log.Dump();
	World.Relay.ResetAfterEvents = -1;
	ASSERT_TRUE(World.RunUntil([&World]() { return World.IsReady() && World.Client.GetEgress().QueueLength() == 0; }))
		<< World.Log.Dump();
	// The events published since the link came back all arrive, after every older one that did. (Small writes
	// may sit a moment in the kernel, so the game goes quiet while the relay reads up.)
	for (int32 Index = 0; Index < 50; ++Index)
	{
		World.Step();
	}
	World.bPublishing = false;
	const int64 Last = World.NextSeq - 1;
	EXPECT_TRUE(World.RunUntil(
		[&World, Last]() { return World.Relay.Delivered.Num() > 0 && World.Relay.Delivered.Last() == Last; }, 5000))
		<< "the last event published never arrived";
	World.ExpectClean();
	// The relay resets at once after reading its 200th event, before its acknowledgement may have left: at most that
	// session's reads can come again, once per reset.
	EXPECT_LE(World.Relay.Resent, 200 * (World.Relay.Sessions - 1)) << "more than a session's reads came again";
	std::printf("[ hostile  ] reset while flushing over sockets: %d sessions, %d events arrived of %lld, %d again\n",
		World.Relay.Sessions, World.Relay.Delivered.Num(), static_cast<long long>(World.NextSeq - 1),
		World.Relay.Resent);
}
