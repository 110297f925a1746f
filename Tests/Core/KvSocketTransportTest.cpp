#include "KvSocketTransport.h"
#include "LoopbackListener.h"
#include "SocketLookups.h"
#include "SocketSubsystem.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace
{
/** Upper bound of polling rounds in a test; each round sleeps a millisecond, so this is never a timing claim. */
constexpr int MaxRounds = 5000;

void Nap()
{
	std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/** A listening socket on 127.0.0.1 with a free port, and the one connection it accepts. */
class FLoopbackServer
{
public:
	FLoopbackServer()
	{
		Listener.Listen(4);
		Port = Listener.GetPort();
	}
	~FLoopbackServer() { CloseClient(); }

	/** Waits (bounded) for the transport's connection. */
	bool Accept()
	{
		Client = Listener.Accept(5000);
		return Client >= 0;
	}

	void SendText(const std::string& Text)
	{
		ASSERT_EQ(::send(Client, Text.data(), Text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Text.size()));
	}

	/** Reads what is there now, waiting at most a little for the first byte. */
	std::string ReadAvailable(int WaitMilliseconds = 20)
	{
		std::string Text;
		pollfd Entry = {Client, POLLIN, 0};
		while (::poll(&Entry, 1, Text.empty() ? WaitMilliseconds : 0) == 1)
		{
			char Buffer[65536];
			const ssize_t Count = ::recv(Client, Buffer, sizeof(Buffer), MSG_DONTWAIT);
			if (Count <= 0)
			{
				break;
			}
			Text.append(Buffer, static_cast<size_t>(Count));
		}
		return Text;
	}

	void CloseClient()
	{
		if (Client >= 0)
		{
			::close(Client);
			Client = -1;
		}
	}

	FLoopbackListener Listener;
	int Client = -1;
	int32 Port = 0;
};

/** So that a lookup of the name really starts, whatever ran before in this process. */
void ForgetLocalhost()
{
	ISocketSubsystem::Get()->RemoveHostNameFromCache("localhost");
}

/** A port on 127.0.0.1 that nothing listens on (bound once, then released). */
int32 ClosedPort()
{
	FLoopbackServer Server;
	const int32 Port = Server.Port;
	return Port;
}

TArray<uint8> Bytes(const std::string& Text)
{
	TArray<uint8> Out;
	Out.Append(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()));
	return Out;
}

TArray<uint8> Filled(uint8 Value, int32 Count)
{
	TArray<uint8> Out;
	Out.SetNumUninitialized(Count);
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Out[Index] = Value;
	}
	return Out;
}

std::string Text(const TArray<uint8>& In)
{
	return std::string(reinterpret_cast<const char*>(In.GetData()), static_cast<size_t>(In.Num()));
}

/** Polls until the transport leaves Connecting; false when it never does. */
bool PollWhileConnecting(FKvSocketTransport& Transport)
{
	for (int Round = 0; Round < MaxRounds && Transport.GetState() == EKvTransportState::Connecting; ++Round)
	{
		Transport.Poll();
		if (Transport.GetState() == EKvTransportState::Connecting)
		{
			Nap();
		}
	}
	return Transport.GetState() != EKvTransportState::Connecting;
}

/** Receives until Wanted bytes came or the stream failed, polling as the connection would. */
std::string ReceiveAtLeast(FKvSocketTransport& Transport, size_t Wanted)
{
	std::string Received;
	TArray<uint8> Chunk;
	for (int Round = 0; Round < MaxRounds && Received.size() < Wanted; ++Round)
	{
		Transport.Poll();
		if (Transport.TryReceive(Chunk))
		{
			Received += Text(Chunk);
		}
		else if (Transport.GetState() != EKvTransportState::Connected)
		{
			break;
		}
		else
		{
			Nap();
		}
	}
	return Received;
}

/** Receives until the stream fails; returns what arrived before that. */
std::string ReceiveUntilFailed(FKvSocketTransport& Transport)
{
	std::string Received;
	TArray<uint8> Chunk;
	for (int Round = 0; Round < MaxRounds && Transport.GetState() == EKvTransportState::Connected; ++Round)
	{
		Transport.Poll();
		if (Transport.TryReceive(Chunk))
		{
			Received += Text(Chunk);
		}
		else
		{
			EXPECT_EQ(Chunk.Num(), 0);
			Nap();
		}
	}
	return Received;
}

/** Connects to the server by literal address and accepts on its side. */
void ConnectPair(FKvSocketTransport& Transport, FLoopbackServer& Server)
{
	Transport.Connect(TEXT("127.0.0.1"), Server.Port);
	ASSERT_TRUE(Server.Accept());
	ASSERT_TRUE(PollWhileConnecting(Transport));
	ASSERT_EQ(Transport.GetState(), EKvTransportState::Connected) << ToStd(Transport.GetLastError());
}
}

TEST(KvSocketTransportTest, AddressLiteralsAreFourGroupsOfOneToThreeDigits)
{
	const struct
	{
		const TCHAR* Host;
		bool bLiteral;
	} Cases[] = {
		{TEXT("10.0.0.5"), true},
		{TEXT("127.0.0.1"), true},
		{TEXT("999.1.1.1"), true},
		{TEXT("0.0.0.0"), true},
		{TEXT("1.2.3"), false},
		{TEXT("1.2.3.4."), false},
		{TEXT(".1.2.3"), false},
		{TEXT("1..2.3"), false},
		{TEXT("1.2.3.4.5"), false},
		{TEXT("1234.1.1.1"), false},
		{TEXT("1.2.3.a"), false},
		{TEXT("1.2.3.4:80"), false},
		{TEXT(" 1.2.3.4"), false},
		{TEXT("localhost"), false},
		{TEXT(""), false},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(FKvSocketTransport::IsAddressLiteral(Case.Host), Case.bLiteral) << ToStd(Case.Host);
	}
}

TEST(KvSocketTransportTest, UnusableTargetsFailAtOnceWithNoAddress)
{
	const struct
	{
		const TCHAR* Host;
		int32 Port;
	} Cases[] = {
		{TEXT("127.0.0.1"), 0},
		{TEXT("127.0.0.1"), 65536},
		{TEXT("127.0.0.1"), -1},
		{TEXT(""), 13000},
		{TEXT("0.0.0.0"), 13000},
		{TEXT("999.1.1.1"), 13000},
	};
	for (const auto& Case : Cases)
	{
		FKvSocketTransport Transport;
		Transport.Connect(Case.Host, Case.Port);
		EXPECT_EQ(Transport.GetState(), EKvTransportState::Failed) << ToStd(Case.Host) << ":" << Case.Port;
		EXPECT_EQ(Transport.GetLastError(), FString(TEXT("no_address"))) << ToStd(Case.Host) << ":" << Case.Port;
	}
}

TEST(KvSocketTransportTest, ExchangesBytesBothWaysWithALiteralAddress)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ConnectPair(Transport, Server);

	TArray<uint8> Chunk = Bytes("left over");
	EXPECT_FALSE(Transport.TryReceive(Chunk));
	EXPECT_EQ(Chunk.Num(), 0);
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Connected);

	EXPECT_TRUE(Transport.Send(Bytes("{\"protocol\":\"json\",\"version\":1}\x1e")));
	EXPECT_EQ(Server.ReadAvailable(5000), "{\"protocol\":\"json\",\"version\":1}\x1e");

	Server.SendText("{}\x1e");
	EXPECT_EQ(ReceiveAtLeast(Transport, 3), "{}\x1e");
	EXPECT_EQ(Transport.GetLastError(), FString());
}

TEST(KvSocketTransportTest, ReadsComeInChunksOfAtMostSixteenKilobytes)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ConnectPair(Transport, Server);

	const std::string Burst(100000, 'x');
	Server.SendText(Burst);
	std::string Received;
	TArray<uint8> Chunk;
	for (int Round = 0; Round < MaxRounds && Received.size() < Burst.size(); ++Round)
	{
		if (Transport.TryReceive(Chunk))
		{
			EXPECT_LE(Chunk.Num(), FKvSocketTransport::ReadChunkBytes);
			Received += Text(Chunk);
		}
		else
		{
			Nap();
		}
	}
	EXPECT_EQ(Received, Burst);
}

TEST(KvSocketTransportTest, OrderlyCloseByThePeerDeliversWhatCameFirstThenFails)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ConnectPair(Transport, Server);

	Server.SendText("bye\x1e");
	Server.CloseClient();
	EXPECT_EQ(ReceiveUntilFailed(Transport), "bye\x1e");
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Failed);
	EXPECT_EQ(Transport.GetLastError(), FString(TEXT("transport_closed")));

	TArray<uint8> Chunk;
	EXPECT_FALSE(Transport.TryReceive(Chunk));
	EXPECT_FALSE(Transport.Send(Bytes("late")));
}

TEST(KvSocketTransportTest, ClosedPortFailsWithConnectFailedAndTheCodeOutlivesClose)
{
	FKvSocketTransport Transport;
	Transport.Connect(TEXT("127.0.0.1"), ClosedPort());
	ASSERT_TRUE(PollWhileConnecting(Transport));
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Failed);
	EXPECT_EQ(Transport.GetLastError(), FString(TEXT("connect_failed")));

	Transport.Close();
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Idle);
	EXPECT_EQ(Transport.GetLastError(), FString(TEXT("connect_failed")));

	// A new attempt starts with a clean slate.
	FLoopbackServer Server;
	Transport.Connect(TEXT("127.0.0.1"), Server.Port);
	EXPECT_EQ(Transport.GetLastError(), FString());
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Connecting);
}

TEST(KvSocketTransportTest, PeerThatAcceptsAndClosesAtOnceFailsTheStream)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	Transport.Connect(TEXT("127.0.0.1"), Server.Port);
	ASSERT_TRUE(Server.Accept());
	Server.CloseClient();

	// Seen while connecting (the probe finds the stream closed) or just after (the first read does).
	ASSERT_TRUE(PollWhileConnecting(Transport));
	ReceiveUntilFailed(Transport);
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Failed);
	const FString Error = Transport.GetLastError();
	EXPECT_TRUE(Error == TEXT("connect_failed") || Error == TEXT("transport_closed")) << ToStd(Error);
}

TEST(KvSocketTransportTest, SendBacklogOverOneMebibyteFailsAndAppendsNothing)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ConnectPair(Transport, Server);

	// One byte over the cap on an empty buffer: refused whole, nothing reaches the peer.
	TArray<uint8> TooBig = Filled(0xEE, FKvSocketTransport::MaxPendingBytes + 1);
	EXPECT_FALSE(Transport.Send(TooBig));
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Failed);
	EXPECT_EQ(Transport.GetLastError(), FString(TEXT("send_backlog")));
	EXPECT_EQ(Server.ReadAvailable(), "");
}

TEST(KvSocketTransportTest, BacklogFillsWhileThePeerDoesNotReadThenSendFails)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ConnectPair(Transport, Server);

	// Exactly the cap is accepted even when the socket takes only part of it.
	TArray<uint8> Full = Filled(0x11, FKvSocketTransport::MaxPendingBytes);
	EXPECT_TRUE(Transport.Send(Full));

	// The peer reads nothing, so the kernel buffers fill and the rest waits in the transport until the cap.
	// Each chunk has its own fill byte, so the peer's bytes tell which chunks were written.
	const int32 MaxChunks = 200;
	int32 Accepted = 0;
	bool bRefused = false;
	while (Accepted < MaxChunks && !bRefused)
	{
		TArray<uint8> Chunk = Filled(static_cast<uint8>(0x20 + Accepted), 65536);
		if (Transport.Send(Chunk))
		{
			++Accepted;
		}
		else
		{
			bRefused = true;
		}
	}
	ASSERT_TRUE(bRefused) << "the socket took " << Accepted << " chunks without filling up";
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Failed);
	EXPECT_EQ(Transport.GetLastError(), FString(TEXT("send_backlog")));

	// Nothing of the refused chunk was written, and a failed stream writes nothing more.
	const char RefusedFill = static_cast<char>(0x20 + Accepted);
	Transport.Poll();
	const std::string Written = Server.ReadAvailable();
	EXPECT_EQ(Written.find(RefusedFill), std::string::npos);
}

TEST(KvSocketTransportTest, PendingBytesAreFlushedByLaterPolls)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ConnectPair(Transport, Server);

	TArray<uint8> Full = Filled(0x42, FKvSocketTransport::MaxPendingBytes);
	ASSERT_TRUE(Transport.Send(Full));
	std::string Received;
	for (int Round = 0; Round < MaxRounds && Received.size() < static_cast<size_t>(Full.Num()); ++Round)
	{
		Transport.Poll();
		Received += Server.ReadAvailable(1);
	}
	EXPECT_EQ(Received, std::string(static_cast<size_t>(Full.Num()), '\x42'));
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Connected);
}

TEST(KvSocketTransportTest, HostNameResolvesWithoutBlockingThePoll)
{
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ForgetLocalhost();
	KvSocketLookups::Hold(true);
	Transport.Connect(TEXT("localhost"), Server.Port);
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Connecting);

	// The lookup is held back, so polls return at once and the attempt stays where it is.
	TArray<uint8> Chunk = Bytes("stale");
	for (int Round = 0; Round < 20; ++Round)
	{
		Transport.Poll();
		EXPECT_FALSE(Transport.TryReceive(Chunk));
		EXPECT_EQ(Chunk.Num(), 0);
	}
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Connecting);

	KvSocketLookups::Hold(false);
	ASSERT_TRUE(PollWhileConnecting(Transport));
	ASSERT_EQ(Transport.GetState(), EKvTransportState::Connected) << ToStd(Transport.GetLastError());
	ASSERT_TRUE(Server.Accept());
	EXPECT_TRUE(KvSocketLookups::IsCached("localhost"));

	// Closing forgets the name, so the next dial resolves it afresh.
	Transport.Close();
	EXPECT_FALSE(KvSocketLookups::IsCached("localhost"));
}

TEST(KvSocketTransportTest, LookupRunningAtCloseIsParkedAndFreedByALaterClose)
{
	// Where the subsystem cannot count its lookups (the engine's), the same steps still run: freeing a lookup
	// that is still running would stop the engine on its own check.
	const bool bCounted = KvSocketLookups::Live() != INDEX_NONE;
	const int32 NotCounted = INDEX_NONE;
	ASSERT_EQ(KvSocketLookups::Live(), bCounted ? 0 : NotCounted);
	FLoopbackServer Server;
	FKvSocketTransport Transport;
	ForgetLocalhost();
	KvSocketLookups::Hold(true);
	Transport.Connect(TEXT("localhost"), Server.Port);
	Transport.Close();
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Idle);
	EXPECT_EQ(KvSocketLookups::Live(), bCounted ? 1 : NotCounted);

	// Still running: a close leaves it alone.
	Transport.Close();
	EXPECT_EQ(KvSocketLookups::Live(), bCounted ? 1 : NotCounted);

	KvSocketLookups::Hold(false);
	for (int Round = 0; Round < (bCounted ? MaxRounds : 100) && KvSocketLookups::Live() != 0; ++Round)
	{
		Nap();
		Transport.Close();
	}
	EXPECT_EQ(KvSocketLookups::Live(), bCounted ? 0 : NotCounted);
	// The transport dials again afterwards.
	Transport.Connect(TEXT("localhost"), Server.Port);
	ASSERT_TRUE(PollWhileConnecting(Transport));
	EXPECT_EQ(Transport.GetState(), EKvTransportState::Connected) << ToStd(Transport.GetLastError());
}

TEST(KvSocketTransportTest, ThePeerCanReadExactlyWhatItAcknowledgedAndAnAbortDeliversNothingMore)
{
	// A peer with a small receive buffer that does not read: most of the stream waits unacknowledged, in the socket
	// and in the transport.
	FLoopbackListener Listener;
	ASSERT_TRUE(Listener.Listen(4, 4096));
	FKvSocketTransport Transport;
	EXPECT_EQ(-1, Transport.GetAcknowledgedBytes()) << "no session";
	Transport.Connect(TEXT("127.0.0.1"), Listener.GetPort());
	const int Peer = Listener.Accept(5000);
	ASSERT_GE(Peer, 0);
	ASSERT_TRUE(PollWhileConnecting(Transport));
	ASSERT_EQ(EKvTransportState::Connected, Transport.GetState());
	int64 Accepted = 0;
	for (int Chunk = 0; Chunk < 400 && Transport.GetPendingBytes() == 0; ++Chunk)
	{
		ASSERT_TRUE(Transport.Send(Filled(0x5A, 65536)));
		Accepted += 65536;
	}
	ASSERT_GT(Transport.GetPendingBytes(), 0) << "part of the stream waits in the transport";

	// Settles once the peer's window is shut and its delayed acknowledgement (at most 200 ms) has come.
	int64 Acknowledged = -1;
	for (int Stable = 0, Round = 0; Stable < 60 && Round < 2000; ++Round)
	{
		Transport.Poll();
		const int64 Now = Transport.GetAcknowledgedBytes();
		Stable = Now == Acknowledged ? Stable + 1 : 0;
		Acknowledged = Now;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	ASSERT_GT(Acknowledged, 0);
	ASSERT_LT(Acknowledged, Accepted);

	Transport.Abort();
	EXPECT_EQ(EKvTransportState::Idle, Transport.GetState());
	int64 Read = 0;
	for (int Round = 0; Round < MaxRounds; ++Round)
	{
		pollfd Entry = {Peer, POLLIN, 0};
		if (::poll(&Entry, 1, 100) != 1)
		{
			break;
		}
		char Buffer[65536];
		const ssize_t Count = ::recv(Peer, Buffer, sizeof(Buffer), MSG_DONTWAIT);
		if (Count <= 0)
		{
			break;
		}
		Read += Count;
	}
	::close(Peer);
	EXPECT_EQ(Acknowledged, Read);
}
