// The relay link over real loopback sockets: the real socket transport against a small relay run by the test.
// The socket I/O is real; every timer of the connection runs on a manual clock, so deadlines and redial waits are
// exact and take no wall-clock time. Loops wait for socket progress in bounded rounds with tiny sleeps.

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRelayConnection.h"
#include "KvSocketTransport.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"
#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// TearDown searches the whole log for this text, while OpenSession expects it in the
// authentication frame, so it has to be a string that nothing else would log.
const char* const TokenText = "tok-e2e-Hq48-never-logged";
// The byte that ends each JSON frame on the wire. SendFrame appends it and Pump splits the
// client's bytes on it, so it must not occur inside a frame.
const char Separator = '\x1e';

// Argument is spliced in as raw JSON, without quoting or escaping, so callers pass a complete JSON
// value such as {"Success":true}.
std::string AuthResponse(const std::string& Argument)
{
	return R"({"type":1,"target":"v1/kestovan/authentication/response","arguments":[)" + Argument + "]}";
}

std::string Invocation(const std::string& Target, const std::string& Argument)
{
	return R"({"type":1,"target":")" + Target + R"(","arguments":[)" + Argument + "]}";
}

/**
 * A relay on 127.0.0.1 with an ephemeral port: accepts one session at a time (a new one replaces the old),
 * collects the frames the client writes and writes whatever the test queues, all without blocking.
 */
class FLoopbackRelay
{
public:
	// Zero until Listen has run. The fixture copies it into the settings, so the relay must be
	// listening before the connection starts.
	int32 Port = 0;
	/** Connections accepted so far. */
	int32 Sessions = 0;
	/** When false the relay leaves everything the client writes unread. */
	bool bReading = true;
	/** The peer of the current session closed its end. */
	bool bPeerClosed = false;
	/** Complete frames of the current session, without their separators. */
	std::vector<std::string> Frames;

	~FLoopbackRelay()
	{
		ClosePeer();
		StopListening();
		for (int Fd : Fillers)
		{
			::close(Fd);
		}
	}

	/** Listens on the port of the first call (an ephemeral one) again and again. */
	bool Listen(int Backlog = 16, int ReceiveBuffer = 0)
	{
		// A non-zero ReceiveBuffer is how a test keeps the kernel from soaking up much unread
		// data; see the test where the relay stops reading.
		const bool bListening = Listener.Listen(Backlog, ReceiveBuffer);
		Port = Listener.GetPort();
		return bListening;
	}

	/** Nobody listens any more: dials are refused. */
	void StopListening() { Listener.Stop(); }

	/**
	 * Stops accepting and fills the accept queue, so that the next connect to the port hangs unanswered.
	 * False when the kernel answered every connect anyway.
	 */
	bool Jam()
	{
		// Nothing sets this back to true, so once jammed, this relay takes no further session.
		bAccepting = false;
		for (int Attempt = 0; Attempt < 8; ++Attempt)
		{
			const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
			::fcntl(Fd, F_SETFL, O_NONBLOCK);
			// The filler connects go to the relay's own port. They are non-blocking, so an
			// unanswered one does not hang the test itself.
			sockaddr_in Address = FLoopbackListener::Address(Port);
			::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
			// The descriptors stay open until the destructor, because closing one could free the
			// place in the queue that it occupies.
			Fillers.push_back(Fd);
			pollfd Wait = {Fd, POLLOUT, 0};
			// A poll that times out after 100 ms means this connect got no answer: the queue is
			// full and the next dial will hang too. A connect that was answered polls as writable,
			// and the loop adds another.
			if (::poll(&Wait, 1, 100) == 0)
			{
				return true;
			}
		}
		return false;
	}

	/** Accepts, writes what is queued, reads what arrived. */
	void Pump()
	{
		// One connection at most is taken per call, and the newest one wins.
		if (bAccepting)
		{
			const int Fd = Listener.AcceptNow();
			if (Fd >= 0)
			{
				// Everything that belongs to one session is reset here, so frame indexes start at
				// 0 again, half a frame from the old session cannot join the new one, and bytes
				// queued for the old client are not sent to the new. bReading is left as the test
				// set it.
				ClosePeer();
				::fcntl(Fd, F_SETFL, O_NONBLOCK);
				PeerFd = Fd;
				++Sessions;
				Frames.clear();
				Partial.clear();
				Outbox.clear();
				bPeerClosed = false;
			}
		}
		if (PeerFd < 0)
		{
			return;
		}
		while (!Outbox.empty())
		{
			// MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it SIGPIPE
			// would end the whole test process.
			const ssize_t Written = ::send(PeerFd, Outbox.data(), Outbox.size(), MSG_NOSIGNAL);
			if (Written <= 0)
			{
				// Either the socket is full or it failed. What is left stays in Outbox for the
				// next Pump, and HasUnsent reports it.
				break;
			}
			Outbox.erase(0, static_cast<size_t>(Written));
		}
		while (bReading)
		{
			char Buffer[65536];
			const ssize_t Read = ::recv(PeerFd, Buffer, sizeof(Buffer), 0);
			if (Read <= 0)
			{
				// Only a read of 0 bytes is an orderly end of the stream. A negative result, such
				// as nothing to read yet, leaves the flag alone, and once set it stays set until
				// the next session.
				bPeerClosed = bPeerClosed || Read == 0;
				break;
			}
			Partial.append(Buffer, static_cast<size_t>(Read));
		}
		// One read may hold several frames or only part of one. If Partial is "{}", a separator
		// and then "{", the frame "{}" is stored and "{" waits for more bytes.
		for (size_t End = Partial.find(Separator); End != std::string::npos; End = Partial.find(Separator))
		{
			Frames.push_back(Partial.substr(0, End));
			Partial.erase(0, End + 1);
		}
	}

	void Send(const std::string& Bytes)
	{
		// The bytes join whatever is still queued, so order is kept. The single Pump may send only
		// part of them; later calls to Pump send the rest.
		Outbox += Bytes;
		Pump();
	}

	void SendFrame(const std::string& Json) { Send(Json + Separator); }

	bool HasUnsent() const { return !Outbox.empty(); }

	/** Orderly close of the current session. */
	void ClosePeer()
	{
		if (PeerFd >= 0)
		{
			::close(PeerFd);
			// Marks that there is no session, which makes Pump return early and a second close do
			// nothing.
			PeerFd = -1;
		}
	}

	/** Ends the current session with a reset instead of an orderly close. */
	void ResetPeer()
	{
		if (PeerFd >= 0)
		{
			// Linger switched on with a time of zero makes close drop unsent data and send a
			// reset, which the client sees as an error rather than an end of stream.
			const linger Abort = {1, 0};
			::setsockopt(PeerFd, SOL_SOCKET, SO_LINGER, &Abort, sizeof(Abort));
			ClosePeer();
		}
	}

private:
	FLoopbackListener Listener;
	int PeerFd = -1;
	bool bAccepting = true;
	std::vector<int> Fillers;
	// Bytes received after the last separator, kept until the rest of their frame arrives.
	std::string Partial;
	std::string Outbox;
};

// The connection holds the other parts by reference, so they are declared before it and outlive
// it. Tests drive everything by hand: a tick moves the connection, a pump moves the relay, and
// only Clock.Advance makes time pass.
class FRelayLinkTest : public ::testing::Test
{
public:
	FKvSocketTransport Transport;
	FTestSettings Settings;
	FManualClock Clock;
	FCapturingLog Log;
	FKvEventBus Bus{&Log};
	FBusRecorder Recorder{Bus};
	FKvRelayConnection Connection{Transport, Settings, Bus, Clock, Log};
	FLoopbackRelay Relay;

	virtual void SetUp() override
	{
		// Listening comes first because the ephemeral port is known only afterwards.
		ASSERT_TRUE(Relay.Listen());
		Settings.Settings.Host = TEXT("127.0.0.1");
		Settings.Settings.Port = Relay.Port;
		Settings.Settings.Token = Text(TokenText);
		Settings.Settings.ReconnectIntervalSeconds = 5;
	}

	virtual void TearDown() override
	{
		// The shutdown runs before the check, so lines it logs are searched for the token as well.
		Connection.Shutdown();
		EXPECT_EQ(0, Log.CountContaining(Text(TokenText))) << Log.Dump();
	}

	static FString Text(const std::string& Utf8)
	{
		// The length is passed explicitly, so the conversion does not depend on a terminating
		// zero.
		return KvJson::FromUtf8(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
	}

	/** Ticks the connection and the relay, clock standing still, until Done holds; false after ~5000 rounds. */
	bool PumpUntil(const std::function<bool()>& Done)
	{
		// The sleeps alone add up to about 2 seconds of real time (5000 times 400 microseconds)
		// before this gives up. As the manual clock does not move, no deadline or redial can come
		// due while a test waits for socket data.
		for (int32 Round = 0; Round < 5000; ++Round)
		{
			Connection.Tick();
			Relay.Pump();
			if (Done())
			{
				return true;
			}
			std::this_thread::sleep_for(std::chrono::microseconds(400));
		}
		return false;
	}

	// Dials are counted by their log line, so a change to that wording breaks WaitForRedial and
	// the tests that use it.
	int32 Dials() const { return Log.CountContaining(TEXT("dialling 127.0.0.1:")); }

	/** Advances the clock in Step increments until the connection dials again; the seconds waited, or -1. */
	double WaitForRedial(double Step = 0.05)
	{
		// The wait is measured from this call, not from the loss, so call it before advancing the
		// clock any further. The result can overshoot the true moment by up to one Step, which is
		// why callers allow an extra 0.05. It gives up after 80 seconds of manual time.
		const int32 Before = Dials();
		const double From = Clock.Time;
		while (Dials() == Before && Clock.Time - From < 80.0)
		{
			Clock.Advance(Step);
			Connection.Tick();
			Relay.Pump();
		}
		return Dials() > Before ? Clock.Time - From : -1.0;
	}

	/** The last "reconnecting in %ds" value. */
	int32 LoggedWait() const
	{
		int32 Seconds = -1;
		for (const FString& Line : Log.Infos())
		{
			// A line that does not match leaves Seconds untouched, so the last matching line wins,
			// and -1 means no wait was logged.
			std::sscanf(ToStd(Line).c_str(), "reconnecting in %ds", &Seconds);
		}
		return Seconds;
	}

	bool IsDown() const { return Connection.GetState() == EKvConnectionState::Down; }

	/** After a dial: the relay answers the handshake and the authentication, and the session is ready. */
	void OpenSession(const std::string& Response = R"({"Success":true})")
	{
		// The order of frames is fixed: index 0 is the handshake, 1 the authentication request,
		// and 2 the first event, which other helpers rely on. A failed ASSERT here returns from
		// this helper only; the calling test continues.
		ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 1; })) << "no handshake\n" << Log.Dump();
		EXPECT_EQ(R"({"protocol":"json","version":1})", Relay.Frames[0]);
		EXPECT_EQ(EKvConnectionState::AwaitingHandshake, Connection.GetState());
		Relay.SendFrame("{}");
		ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 2; })) << "no authentication request";
		EXPECT_NE(std::string::npos, Relay.Frames[1].find(std::string("\"Token\":\"") + TokenText + "\""))
			<< "the relay gets the real token";
		Relay.SendFrame(AuthResponse(Response));
		ASSERT_TRUE(PumpUntil([this]() { return Connection.GetState() == EKvConnectionState::Ready; })) << Log.Dump();
	}

	/** Waits for the outage report of a reconnected session and returns its payload text. */
	std::string OutageReport()
	{
		// EXPECT is used because a gtest ASSERT cannot return from a function that has a result.
		// The size check below therefore has to guard the access to the third frame.
		EXPECT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 3; }));
		if (Relay.Frames.size() < 3)
		{
			return std::string();
		}
		const std::string& Frame = Relay.Frames[2];
		const std::string Head =
			R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/kestovan/connection/reestablished","Data":)";
		EXPECT_EQ(0u, Frame.find(Head)) << Frame;
		// Cuts off Head in front and the three closing characters }]} behind, leaving just the
		// Data object. A frame too short for that is returned whole, so the caller's comparison
		// shows it.
		return Frame.size() > Head.size() + 3 ? Frame.substr(Head.size(), Frame.size() - Head.size() - 3) : Frame;
	}

	// Builds the expected report as exact text, so the order of the keys matters.
	// Report("server_shutdown", 1, 6) gives
	// {"Reason":"server_shutdown","Attempts":1,"DowntimeSeconds":6}; a null Reason or Previous
	// leaves its key out.
	static std::string Report(const char* Reason, int32 Attempts, long long Downtime, const char* Previous = nullptr)
	{
		std::string Out = "{";
		if (Reason != nullptr)
		{
			Out += std::string("\"Reason\":\"") + Reason + "\",";
		}
		Out += "\"Attempts\":" + std::to_string(Attempts) + ",\"DowntimeSeconds\":" + std::to_string(Downtime);
		if (Previous != nullptr)
		{
			Out += std::string(",\"PreviousServerVersion\":\"") + Previous + "\"";
		}
		return Out + "}";
	}

	static std::string Figure(double Seconds)
	{
		char Buffer[32];
		std::snprintf(Buffer, sizeof(Buffer), "%.2f", Seconds);
		return Buffer;
	}
};

TEST_F(FRelayLinkTest, FullSessionCarriesEventsBothWaysAndReportsTheOutageAfterReconnecting)
{
	Connection.Start();
	OpenSession(R"({"Success":true,"ServerVersion":"dev-1","RelayNoticeRepeatMinutes":60})");
	EXPECT_EQ(TEXT("dev-1"), Connection.GetServerVersion());
	EXPECT_EQ(60, Connection.GetRelayNoticeRepeatMinutes());
	// The request is logged once with its token masked, while OpenSession has already seen the
	// real token on the wire.
	EXPECT_EQ(1, Log.CountContaining(TEXT("\"Token\":\"<redacted>\""))) << "the log shows the request, redacted";
	EXPECT_EQ(1, Recorder.Of(KvTopics::InternalAuthenticated).Num());

	// Out: UTF-8 on the wire.
	const TSharedRef<FKvObject> Chat = FKvObject::Make();
	Chat->Text(TEXT("Name"), TEXT("Ann")).Text(TEXT("Message"), Text("h\xc3\xa9llo \xe2\x98\x83"));
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Chat));
	ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 3; }));
	EXPECT_EQ(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/player/chat","Data":{"Name":"Ann",)"
			  "\"Message\":\"h\xc3\xa9llo \xe2\x98\x83\"}}]}",
		Relay.Frames[2]);

	// In: dispatched on the bus; pings change nothing.
	Relay.SendFrame(Invocation("v1/kestovan/discord/chat", R"({"Author":"Bo","Message":"h\u00e9 \ud83d\ude00"})"));
	Relay.SendFrame(R"({"type":6})");
	// Frames are handled in order, so once the ping shows in the log the chat sent before it has
	// been dispatched.
	ASSERT_TRUE(PumpUntil([this]() { return Log.Has(TEXT("<- {\"type\":6}")); }));
	const TArray<FBusRecorder::FEvent> Inbound = Recorder.Of(KvTopics::DiscordChat);
	ASSERT_EQ(1, Inbound.Num());
	ASSERT_TRUE(Inbound[0].Data.IsValid());
	EXPECT_EQ(Text("h\xc3\xa9 \xf0\x9f\x98\x80"), Inbound[0].Data->GetText(TEXT("Message")));
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());

	// The relay closes the stream and stops listening: the first redial is refused, the second goes through.
	Clock.Advance(30.0);
	// Taken before the close. The clock stands still while PumpUntil waits, so this is exactly the
	// time at which the connection notices the loss.
	const double LostAt = Clock.Time;
	Relay.ClosePeer();
	Relay.StopListening();
	ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (transport_closed)"))) << Log.Dump();
	EXPECT_EQ(1, Recorder.Of(KvTopics::InternalLost).Num());
	const int32 Logged1 = LoggedWait();

	const double Wait1 = WaitForRedial();
	EXPECT_GE(Wait1, 5.0);
	// The interval of 5 seconds plus at most 20 percent jitter gives 6, and one clock step of 0.05
	// is allowed for overshoot.
	EXPECT_LE(Wait1, 6.0 + 0.05);
	ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));
	EXPECT_TRUE(Log.Has(TEXT("wire: could not reach the relay (connect_failed)"))) << Log.Dump();
	const int32 Logged2 = LoggedWait();

	ASSERT_TRUE(Relay.Listen());
	const double Wait2 = WaitForRedial();
	EXPECT_GE(Wait2, 5.0);
	EXPECT_LE(Wait2, 6.0 + 0.05);
	Clock.Advance(0.4);
	OpenSession(R"({"Success":true,"ServerVersion":"dev-2"})");
	// The report counts whole seconds, rounded down: waits of 5.20 and 5.45 plus the 0.4 above
	// make 11.05, reported as 11.
	const long long Downtime = static_cast<long long>(std::floor(Clock.Time - LostAt));
	// Two attempts: the refused dial and the one that succeeded. The version is that of the lost
	// session, although the new one has already announced dev-2.
	EXPECT_EQ(Report("transport_closed", 2, Downtime, "dev-1"), OutageReport());
	EXPECT_EQ(2, Recorder.Of(KvTopics::InternalAuthenticated).Num());

	RecordProperty("logged_waits", std::to_string(Logged1) + "," + std::to_string(Logged2));
	RecordProperty("waits", Figure(Wait1) + "," + Figure(Wait2));
	RecordProperty("outage_report", OutageReport());
}

TEST_F(FRelayLinkTest, RedialWaitsGrowWithinTheirBoundsWhileTheRelayRefuses)
{
	Connection.Start();
	OpenSession();
	// A session that stayed up: its loss starts the redial delay over.
	Clock.Advance(FKvRelayConnection::HealthySessionSeconds);
	const double LostAt = Clock.Time;
	Relay.ClosePeer();
	Relay.StopListening();
	ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));

	// Attempts before each wait: 0 (the ready session's loss), then one more per refused dial.
	std::string Observed;
	// The dials that end rounds 0 to 5 are refused. In round 6 the relay listens again before the
	// wait, so the seventh dial succeeds.
	for (int32 Attempts = 0; Attempts <= 6; ++Attempts)
	{
		const double Delay = FKvRelayConnection::ReconnectDelay(Attempts, 5);
		// Jitter only lengthens the wait, by up to a fifth of the delay and never more than 10
		// seconds. A delay of 5 allows 1 second; the cap takes over above 50.
		const double MaxJitter = std::fmin(0.2 * Delay, 10.0);
		const int32 Logged = LoggedWait();
		EXPECT_GE(Logged, static_cast<int32>(std::floor(Delay + 0.5)));
		// The log shows the wait rounded to the nearest second, so the bounds are rounded the same
		// way before comparing.
		EXPECT_LE(Logged, static_cast<int32>(std::floor(Delay + MaxJitter + 0.5)));
		if (Attempts == 6)
		{
			ASSERT_TRUE(Relay.Listen());
		}
		const double Waited = WaitForRedial();
		EXPECT_GE(Waited, Delay) << Attempts;
		EXPECT_LE(Waited, Delay + MaxJitter + 0.05) << Attempts;
		// Rounding accounts for up to 0.5 of the difference and the clock step for the other 0.05.
		EXPECT_LE(std::fabs(Waited - Logged), 0.55) << Attempts;
		Observed += (Observed.empty() ? "" : ",") + Figure(Waited) + "(" + std::to_string(Logged) + ")";
		if (Attempts < 6)
		{
			ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));
			// The refused dials do not replace the reason; the outage keeps the one that began it.
			EXPECT_EQ(TEXT("transport_closed"), Connection.GetLastReason());
		}
	}
	EXPECT_EQ(6, Log.CountContaining(TEXT("wire: could not reach the relay (connect_failed)")));
	OpenSession();
	const long long Downtime = static_cast<long long>(std::floor(Clock.Time - LostAt));
	// Seven attempts are the six refused dials and the successful one. No previous version appears
	// because the first session's response carried none.
	EXPECT_EQ(Report("transport_closed", 7, Downtime), OutageReport());
	RecordProperty("waits", Observed);
	RecordProperty("outage_report", OutageReport());
}

TEST_F(FRelayLinkTest, DialThatNeverCompletesIsAbandonedAfterTenSeconds)
{
	Relay.StopListening();
	// With a backlog of 0, a few filler connects are enough to fill the queue.
	ASSERT_TRUE(Relay.Listen(0));
	if (!Relay.Jam())
	{
		GTEST_SKIP() << "this kernel answers every connect; a hanging dial cannot be staged";
	}
	Connection.Start();
	// This gives the kernel some 50 ms of real time to answer the dial if it is going to, while
	// the connection's own clock stays where it is.
	for (int32 Round = 0; Round < 50; ++Round)
	{
		Connection.Tick();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	ASSERT_EQ(EKvConnectionState::Dialing, Connection.GetState());
	// 9.99 seconds must not trigger the limit and the next 0.01 must, which pins it at 10. The
	// other deadline tests use the same two steps.
	Clock.Advance(9.99);
	Connection.Tick();
	EXPECT_EQ(EKvConnectionState::Dialing, Connection.GetState());
	Clock.Advance(0.01);
	Connection.Tick();
	EXPECT_TRUE(IsDown());
	EXPECT_TRUE(Log.Has(TEXT("wire: the dial did not complete within 10s"))) << Log.Dump();
	EXPECT_EQ(TEXT("dial_timeout"), Connection.GetLastReason());
	// No connection was ever made, so a failed dial publishes no loss on the bus.
	EXPECT_EQ(0, Recorder.Of(KvTopics::InternalLost).Num());
}

TEST_F(FRelayLinkTest, OpeningExchangeDeadlinesEndTheSession)
{
	// The relay never answers the handshake.
	Connection.Start();
	ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 1; }));
	Clock.Advance(19.99);
	Connection.Tick();
	EXPECT_EQ(EKvConnectionState::AwaitingHandshake, Connection.GetState());
	Clock.Advance(0.01);
	Connection.Tick();
	EXPECT_TRUE(Log.Has(TEXT("wire: no handshake reply within 20s")));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (handshake_timeout)")));
	// The connection must also close its socket, not just change its state; the relay sees that as
	// the end of the stream.
	ASSERT_TRUE(PumpUntil([this]() { return Relay.bPeerClosed; })) << "the stream is closed";

	// The next session: the relay answers the handshake but never the authentication.
	ASSERT_GT(WaitForRedial(), 0.0);
	ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 1; }));
	Relay.SendFrame("{}");
	ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 2; }));
	Clock.Advance(19.99);
	Connection.Tick();
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	Clock.Advance(0.01);
	Connection.Tick();
	EXPECT_TRUE(Log.Has(TEXT("wire: no authentication response within 20s")));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (auth_timeout)")));
	// The session after the first loss never became ready, so it belongs to the same outage and
	// its auth_timeout is only logged.
	EXPECT_EQ(TEXT("handshake_timeout"), Connection.GetLastReason()) << "the outage keeps its first reason";
}

TEST_F(FRelayLinkTest, SilentRelayIsDeclaredDeadAfterFortyFiveSecondsUnlessItPings)
{
	Connection.Start();
	OpenSession();
	Clock.Advance(44.0);
	Connection.Tick();
	Relay.SendFrame(R"({"type":6})");
	ASSERT_TRUE(PumpUntil([this]() { return Log.Has(TEXT("<- {\"type\":6}")); }));
	// Together with the 44 seconds before the ping this makes 88.99, well past the limit of 45, so
	// only a timer restarted by the ping can keep the session up.
	Clock.Advance(44.99);
	Connection.Tick();
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState()) << "the ping refreshed the silence timer";
	Clock.Advance(0.01);
	Connection.Tick();
	EXPECT_TRUE(Log.Has(TEXT("wire: no data from the relay for 45s; treating the connection as dead")));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (peer_silent)")));
	ASSERT_TRUE(PumpUntil([this]() { return Relay.bPeerClosed; }));
}

TEST_F(FRelayLinkTest, RefusalForGoodStopsEveryDial)
{
	Connection.Start();
	ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 1; }));
	Relay.SendFrame("{}");
	ASSERT_TRUE(PumpUntil([this]() { return Relay.Frames.size() >= 2; }));
	Relay.SendFrame(AuthResponse(R"({"Success":false,"Retryable":false,"Reason":"unknown server"})"));
	ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));
	EXPECT_TRUE(Connection.IsRefused());
	EXPECT_TRUE(
		Log.Has(TEXT("RELAY REFUSED THIS SERVER: unknown server. Not reconnecting. Fix it, then restart the server.")));

	// Ten minutes of manual time in steps of a second, enough for any pending redial to show
	// itself.
	for (int32 Second = 0; Second < 600; ++Second)
	{
		Clock.Advance(1.0);
		Connection.Tick();
		Relay.Pump();
	}
	// Even an explicit second Start must not dial after such a refusal; the counts below stay at
	// one.
	Connection.Start();
	ASSERT_TRUE(PumpUntil([this]() { return Relay.bPeerClosed; }));
	EXPECT_EQ(1, Relay.Sessions);
	EXPECT_EQ(1, Dials());
	EXPECT_EQ(0, Log.CountContaining(TEXT("reconnecting in")));
}

TEST_F(FRelayLinkTest, GoingAwayAnnouncementNamesTheLossThatFollows)
{
	Connection.Start();
	OpenSession();
	Relay.SendFrame(Invocation("v1/kestovan/gateway/shutdown", R"({"InSeconds":5})"));
	ASSERT_TRUE(PumpUntil([this]() { return Log.Has(TEXT("the relay announced it is going away")); }));
	EXPECT_EQ(1, Recorder.Of(KvTopics::GatewayShutdown).Num());
	Clock.Advance(5.0);
	const double LostAt = Clock.Time;
	Relay.ClosePeer();
	ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));
	// The stream closes just as in the other tests, but the earlier announcement takes the place
	// of transport_closed as the reason.
	EXPECT_TRUE(Log.Has(TEXT("connection lost (server_shutdown)"))) << Log.Dump();

	ASSERT_GT(WaitForRedial(), 0.0);
	OpenSession();
	EXPECT_EQ(Report("server_shutdown", 1, static_cast<long long>(std::floor(Clock.Time - LostAt))), OutageReport());
}

TEST_F(FRelayLinkTest, BurstOfTwoHundredFramesIsHandled128ThenTheRest)
{
	Connection.Start();
	OpenSession();
	std::string Burst;
	for (int32 Index = 0; Index < 200; ++Index)
	{
		Burst += Invocation("v1/kestovan/web/chat", "{\"N\":" + std::to_string(Index) + "}") + Separator;
	}
	// If the burst needed several reads, the count below would depend on how the data was split
	// instead of on the limit per tick.
	ASSERT_LT(Burst.size(), static_cast<size_t>(FKvSocketTransport::ReadChunkBytes)) << "one read takes it all";
	Relay.Send(Burst);
	ASSERT_FALSE(Relay.HasUnsent());
	ASSERT_TRUE(PumpUntil([this]() { return Recorder.Of(KvTopics::WebChat).Num() > 0; }));
	// PumpUntil stops after the first tick that delivers a chat, so this is what a single tick
	// handles. The other 72 are already buffered and come with the next tick, without the relay
	// sending anything more.
	EXPECT_EQ(128, Recorder.Of(KvTopics::WebChat).Num());
	Connection.Tick();
	const TArray<FBusRecorder::FEvent> Chats = Recorder.Of(KvTopics::WebChat);
	ASSERT_EQ(200, Chats.Num());
	int64 Last = -1;
	ASSERT_TRUE(Chats.Last().Data->TryGetInteger(TEXT("N"), Last));
	EXPECT_EQ(199, Last);
}

TEST_F(FRelayLinkTest, PeerThatResetsMidFrameLosesTheSessionAndTheHalfFrame)
{
	Connection.Start();
	OpenSession();
	const std::string Whole = Invocation("v1/kestovan/web/chat", R"({"N":1})");
	// Half a frame without its separator, so the client has to hold it back as incomplete when the
	// reset arrives.
	Relay.Send(Whole.substr(0, Whole.size() / 2));
	Relay.ResetPeer();
	ASSERT_TRUE(PumpUntil([this]() { return IsDown(); }));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (transport_closed)"))) << Log.Dump();
	EXPECT_EQ(TEXT("transport_closed"), Transport.GetLastError());

	ASSERT_GT(WaitForRedial(), 0.0);
	OpenSession();
	Relay.SendFrame(Invocation("v1/kestovan/web/chat", R"({"N":2})"));
	ASSERT_TRUE(PumpUntil([this]() { return Recorder.Of(KvTopics::WebChat).Num() > 0; }));
	const TArray<FBusRecorder::FEvent> Chats = Recorder.Of(KvTopics::WebChat);
	// Only the chat of the new session arrives. Had the old half survived, it would have run into
	// the new session's first frame and been logged as undecodable.
	ASSERT_EQ(1, Chats.Num());
	int64 N = 0;
	ASSERT_TRUE(Chats[0].Data->TryGetInteger(TEXT("N"), N));
	EXPECT_EQ(2, N);
	EXPECT_EQ(0, Log.CountContaining(TEXT("undecodable")));
}

TEST_F(FRelayLinkTest, UnterminatedFrameOfThreeHundredThousandBytesIsDroppedAndTheSessionGoesOn)
{
	Connection.Start();
	OpenSession();
	Relay.Send(std::string(300000, 'x'));
	ASSERT_TRUE(PumpUntil([this]() { return Log.CountContaining(TEXT("wire: unterminated frame of ")) > 0; }));
	// The rest of the oversized frame has to leave the relay before its end is sent.
	ASSERT_TRUE(PumpUntil([this]() { return !Relay.HasUnsent(); }));
	// The end of the oversized frame arrives, then a good frame.
	Relay.Send(std::string(1, Separator) + Invocation("v1/kestovan/web/chat", "{}") + Separator);
	ASSERT_TRUE(PumpUntil([this]() { return Recorder.Of(KvTopics::WebChat).Num() > 0; })) << Log.Dump();

	int32 Dropped = 0;
	int32 Rest = 0;
	for (const FString& Line : Log.Errors())
	{
		// Each scan fills its number only from a line of its own form, so the two values come from
		// different error lines.
		std::sscanf(ToStd(Line).c_str(), "wire: unterminated frame of %d bytes; dropping it", &Dropped);
		std::sscanf(ToStd(Line).c_str(), "wire: undecodable frame (%d chars)", &Rest);
	}
	EXPECT_GT(Dropped, FKvFrameReassembler::RxLimit + 0);
	// Every byte is an x, so bytes and characters count alike and none may go missing: if 270000
	// were dropped, the undecodable remainder must be 30000.
	EXPECT_EQ(300000, Dropped + Rest) << "the rest of the frame pops as one undecodable frame";
	EXPECT_EQ(1, Log.CountContaining(TEXT("wire: unterminated frame of ")));
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	RecordProperty("dropped_and_rest", std::to_string(Dropped) + "+" + std::to_string(Rest));
}

TEST_F(FRelayLinkTest, UndecodableFramesKeepTheSession)
{
	Connection.Start();
	OpenSession();
	// Four bad frames in order: an array where an object is needed, plain text, invalid UTF-8 and
	// cut-off JSON. The doubled separator then makes an empty frame, which is skipped without an
	// error, so four errors are expected and not five.
	Relay.Send(std::string("[1]") + Separator + "nonsense" + Separator + "\xff\xfe" + Separator + "{\"type\":1" +
		Separator + Separator + Invocation("v1/kestovan/web/chat", "{}") + Separator);
	ASSERT_TRUE(PumpUntil([this]() { return Recorder.Of(KvTopics::WebChat).Num() > 0; }));
	EXPECT_TRUE(Log.Has(TEXT("wire: undecodable frame (3 chars)")));
	EXPECT_TRUE(Log.Has(TEXT("wire: undecodable frame (8 chars)")));
	EXPECT_TRUE(Log.Has(TEXT("wire: undecodable frame (2 chars)")));
	EXPECT_TRUE(Log.Has(TEXT("wire: undecodable frame (9 chars)")));
	EXPECT_EQ(4, Log.Errors().Num()) << Log.Dump();
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayLinkTest, RelayThatStopsReadingHasEventsHeldBackWithoutFailingTheStream)
{
	Relay.StopListening();
	// The small receive buffer makes the unread data back up into the client's transport soon.
	// Listening again keeps the port the settings already hold.
	ASSERT_TRUE(Relay.Listen(16, 4096));
	Connection.Start();
	OpenSession();
	Relay.bReading = false;

	// Events are held back once the transport holds more than the limit unsent; the stream never fails for it.
	const TSharedRef<FKvObject> Big = FKvObject::Make();
	Big->Text(TEXT("Blob"), FString::ChrN(50000, TEXT('b')));
	int32 Accepted = 0;
	EKvSendResult Result = EKvSendResult::Ok;
	// The bound ends the loop if the transport never fills. The relay is not pumped here, so
	// nothing the client writes is read.
	for (int32 Round = 0; Round < 4000 && Result == EKvSendResult::Ok; ++Round)
	{
		Result = Connection.SendEvent(KvTopics::PlayerChat, Big);
		Accepted += Result == EKvSendResult::Ok ? 1 : 0;
		Connection.Tick();
	}
	ASSERT_EQ(EKvSendResult::Retry, Result) << "the transport never filled";
	EXPECT_EQ(EKvTransportState::Connected, Transport.GetState());
	EXPECT_GT(Connection.GetUnsentBytes(), FKvRelayConnection::BackPressureBytes);
	// The limit is checked before an event is taken, so the overshoot is at most one event: 50000
	// bytes of blob plus its envelope, under 60000.
	EXPECT_LT(Connection.GetUnsentBytes(), FKvRelayConnection::BackPressureBytes + 60000);

	// Once the relay reads again, the transport drains and takes events again. (A relay that never reads again is
	// dropped as stalled: the hostile relay's socket test shows it.)
	Relay.bReading = true;
	// Draining to the limit is enough, since events are held back only above it.
	ASSERT_TRUE(PumpUntil([this]() { return Connection.GetUnsentBytes() <= FKvRelayConnection::BackPressureBytes; }));
	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Big));
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	EXPECT_FALSE(Log.Has(TEXT("send_backlog")));
	RecordProperty("events_accepted_before_holding_back", std::to_string(Accepted));
}
}
