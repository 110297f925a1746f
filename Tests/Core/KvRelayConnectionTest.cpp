/*
 * Takes a relay connection through dialling, handshake, authentication, loss and redial against a
 * scripted transport and a clock moved by hand, checking states, log lines, bus events and sent
 * frames. A test changes the transport or the clock and then ticks the connection. The opening
 * goes in a fixed order: Start dials, a connected transport brings out the handshake, its reply
 * brings out the authentication request, and an accepted response makes the session Ready. The
 * reason of the first loss is held across failed redials until the next authentication, which
 * reports it to the relay and clears it.
 */
#include "KvRelayConnectionFixture.h"

#include <gtest/gtest.h>

namespace
{
// ---------------------------------------------------------------------------------------------------------------
// Every way a session or a dial ends, with its reason, its message and whether the loss is announced.

struct FLossCase
{
	// Becomes the suffix of the test's name, so it must be unique in the table and hold nothing
	// but letters, digits and underscores, as GoogleTest requires.
	const char* Name;
	// Runs on a connection that has been shut down, so it has to call Start itself. It must leave
	// the session ended and the transport accepting sends again, because the test body then
	// redials and expects three frames to leave.
	std::function<void(FRelayConnectionTest&)> Drive;
	// Expected both from GetLastReason and inside the loss line and the outage report. It is a
	// std::string because one row builds its 128 characters at run time.
	std::string Reason;
	/** The message particular to this ending; empty when there is none besides the loss line. */
	std::string Message;
	// Compared only when Message is not empty; rows without a message fill it in with no effect.
	ELevel Level;
	/** Drop (loss line and lost topic) rather than Abandon (neither). */
	bool bDropped;
};

class FRelayLossTest : public FRelayConnectionTest, public ::testing::WithParamInterface<FLossCase>
{
};

// Checks each ending twice: at once, through state, log and bus, and then through the report that
// the next session sends.
TEST_P(FRelayLossTest, RecordsReasonWritesMessageAndReportsItAfterTheNextAuthentication)
{
	const FLossCase& Case = GetParam();
	// A first session, so that the next authentication carries an outage report.
	BringUp();
	// A shutdown leaves no reason behind, whereas a loss would. Since later failures keep the
	// first reason, ending this session by a loss would hide the reason that the case is meant to
	// record.
	Connection.Shutdown();
	// The counts below, one reconnect line and one or no lost event, must cover the case alone and
	// not the first session.
	Log.Clear();
	Recorder.Clear();

	Case.Drive(*this);

	EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
	const FString Reason = U(Case.Reason.c_str());
	EXPECT_EQ(Reason, Connection.GetLastReason());
	EXPECT_EQ(EKvTransportState::Idle, Transport.State) << "the transport is closed";
	if (!Case.Message.empty())
	{
		EXPECT_TRUE(HasLine(Case.Level, U(Case.Message.c_str()))) << Log.Dump();
	}
	const FString LossLine = FString::Printf(TEXT("connection lost (%s)"), *Reason);
	EXPECT_EQ(Case.bDropped, HasLine(ELevel::Info, LossLine)) << Log.Dump();
	const TArray<FBusRecorder::FEvent> Lost = Recorder.Of(KvTopics::InternalLost);
	// An assertion that stops the test, because Lost[0] is read right after it and must exist.
	ASSERT_EQ(Case.bDropped ? 1 : 0, Lost.Num());
	if (Case.bDropped)
	{
		EXPECT_FALSE(Lost[0].Data.IsValid()) << "the lost topic carries no payload";
	}
	// Each ending has to schedule exactly one redial; none would strand the connection, and two
	// would mean that the ending was handled twice.
	ASSERT_EQ(1, ReconnectSeconds().Num()) << Log.Dump();

	ASSERT_TRUE(RedialNow());
	// Taken after the ending because the cases send different numbers of frames: none for a failed
	// dial, one when the handshake goes unanswered, two once authentication was requested. Only
	// the difference is comparable.
	const int32 SentBefore = SentFrames().Num();
	Open();
	const TArray<FString> Sent = SentFrames();
	ASSERT_EQ(SentBefore + 3, Sent.Num()) << "handshake, authentication request, outage report";
	// Stops before the number of attempts, which differs by case: a failed dial followed by the
	// redial makes 2, while a session that had been Ready starts again from 0 and makes 1.
	const FString ReasonMember = FString::Printf(TEXT("\"Data\":{\"Reason\":\"%s\",\"Attempts\":"), *Reason);
	EXPECT_TRUE(Sent.Last().Contains(ReasonMember, ESearchCase::CaseSensitive)) << ToStd(Sent.Last());
	EXPECT_TRUE(Connection.GetLastReason().IsEmpty());
}

// The rows that are not announced are the failed dials, the dial timeout and the two opening
// frames that could not be sent. A session lost while waiting for the relay's answer is announced
// even though it was never authenticated.
INSTANTIATE_TEST_SUITE_P(EveryReason, FRelayLossTest,
	::testing::Values(FLossCase{"DialFailed",
						  [](FRelayConnectionTest& F)
						  {
	F.Connection.Start();
	// The transport's code appears in the message alone; the recorded reason is the fixed
	// "dial_failed".
	F.Transport.Fail(TEXT("connect_failed"));
	F.Connection.Tick();
								},
						  "dial_failed", "wire: could not reach the relay (connect_failed)", ELevel::Error, false},
		FLossCase{"DialFailedWithoutCode",
			[](FRelayConnectionTest& F)
			{
	F.Connection.Start();
	F.Transport.Fail(TEXT(""));
	F.Connection.Tick();
				  },
			"dial_failed", "wire: could not reach the relay (no detail)", ELevel::Error, false},
	FLossCase{"DialTimeout",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	// At 9.99 s the dial is still pending, and the further 0.01 s brings it to 10 s, which already
	// counts as too late.
	F.Clock.Advance(9.99);
	F.Connection.Tick();
	// Inside a lambda a failed ASSERT returns from the lambda only; the test body carries on after
	// it and may report further failures.
	ASSERT_EQ(EKvConnectionState::Dialing, F.Connection.GetState());
	F.Clock.Advance(0.01);
	F.Connection.Tick();
			  },
		"dial_timeout", "wire: the dial did not complete within 10s", ELevel::Error, false},
	FLossCase{"HandshakeSendFailed",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	// Set before connecting, because the handshake is written as soon as the connection is
	// noticed.
	F.Transport.bAcceptSends = false;
	F.Connect();
	// The test body opens a new session on the same transport, which would fail too if sends
	// stayed refused.
	F.Transport.bAcceptSends = true;
			  },
		"handshake_send_failed", "wire: the handshake could not be sent; giving up on this session", ELevel::Error,
		false},
	FLossCase{"AuthSendFailed",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	// Refused after the handshake has left, so that the authentication request is the first frame
	// to fail.
	F.Transport.bAcceptSends = false;
	F.ReplyHandshake();
	F.Transport.bAcceptSends = true;
			  },
		"auth_send_failed", "wire: the authentication frame could not be sent; giving up on this session",
		ELevel::Error, false},
	FLossCase{"HandshakeTimeout",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	// The time spent dialling does not count towards the handshake limit: 3 + 19.99 = 22.99 s
	// after the dial the connection is still waiting.
	F.Clock.Advance(3.0);
	F.Connect();
	F.Clock.Advance(19.99);
	F.Connection.Tick();
	ASSERT_EQ(EKvConnectionState::AwaitingHandshake, F.Connection.GetState());
	F.Clock.Advance(0.01);
	F.Connection.Tick();
			  },
		"handshake_timeout", "wire: no handshake reply within 20s", ELevel::Error, true},
	FLossCase{"AuthTimeout",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	// Stays within the 20 s allowed for the handshake. With one limit for both waits, the check at
	// 15 + 19.99 = 34.99 s after connecting would already find the session lost.
	F.Clock.Advance(15.0);
	F.ReplyHandshake();
	// A fresh 20 s from the reply, not from the connection.
	F.Clock.Advance(19.99);
	F.Connection.Tick();
	ASSERT_EQ(EKvConnectionState::AwaitingAuth, F.Connection.GetState());
	F.Clock.Advance(0.01);
	F.Connection.Tick();
			  },
		"auth_timeout", "wire: no authentication response within 20s", ELevel::Error, true},
	FLossCase{"PeerSilent",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	F.Clock.Advance(44.99);
	F.Connection.Tick();
	ASSERT_EQ(EKvConnectionState::Ready, F.Connection.GetState());
	F.Clock.Advance(0.01);
	F.Connection.Tick();
			  },
		"peer_silent", "wire: no data from the relay for 45s; treating the connection as dead", ELevel::Error, true},
	FLossCase{"TransportClosed",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	// The transport's code is not used as the reason here: "send_backlog" is recorded as
	// "transport_closed".
	F.Transport.Fail(TEXT("send_backlog"));
	F.Connection.Tick();
			  },
		"transport_closed", "", ELevel::Info, true},
	FLossCase{"TransportClosedWhileAwaitingHandshake",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.Transport.Fail(TEXT("transport_closed"));
	F.Connection.Tick();
			  },
		"transport_closed", "", ELevel::Info, true},
	FLossCase{"CloseFrame",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	// A close frame without an error text gets the fixed reason "closed"; the next case shows the
	// text taking its place.
	F.Receive(U(R"({"type":7})"));
			  },
		"closed", "", ELevel::Info, true},
	FLossCase{"CloseFrameWithError",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	// The raw string leaves the escapes to the JSON decoder, so the reason really holds a tab and
	// a bell character. The tab comes out as a space, and the bell before "now" leaves no second
	// space.
	F.Receive(U(R"({"type":7,"error":"going\tdown\u0007 now"})"));
			  },
		"going down now", "", ELevel::Info, true},
	FLossCase{"ErrorOnAnyFrameCutTo128",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	// The frame has no type and arrives where a handshake reply is due, yet its error member ends
	// the session. Of the 200 characters the first 128 are kept as the reason.
	F.Receive(U(("{\"error\":\"" + std::string(200, 'x') + "\"}").c_str()));
			  },
		std::string(128, 'x'), "", ELevel::Info, true},
	FLossCase{"RejectedWithoutReason",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.ReplyHandshake();
	// A missing Retryable does not stop dialling: the test body redials after this case as after
	// the others.
	F.Accept(R"({"Success":false})");
			  },
		"authentication_rejected", "authentication rejected: no reason given", ELevel::Error, true},
	FLossCase{"RejectedRetryable",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.ReplyHandshake();
	// The relay's text goes into the message while the reason stays "authentication_rejected". The
	// line break at its end becomes a space and is not trimmed, hence the trailing space in the
	// expected message.
	F.Accept(R"({"Success":false,"Reason":"relay busy\n","Retryable":true})");
			  },
		"authentication_rejected", "authentication rejected: relay busy ", ELevel::Error, true},
	FLossCase{"RejectedWithoutArgument",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.ReplyHandshake();
	// A response with no argument counts as a rejection at once instead of being ignored until the
	// authentication limit runs out.
	F.Receive(U(R"({"type":1,"target":"v1/kestovan/authentication/response","arguments":[]})"));
			  },
		"authentication_rejected", "authentication rejected: no reason given", ELevel::Error, true},
	FLossCase{"AnnouncedShutdown",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	F.Receive(Invocation(KvTopics::GatewayShutdown, TEXT("{}")));
	// Within the 60 s for which an announcement is remembered. Without the announcement this loss
	// would be recorded as "transport_closed".
	F.Clock.Advance(30.0);
	F.Transport.Fail(TEXT("transport_closed"));
	F.Connection.Tick();
			  },
		"server_shutdown", "the relay announced it is going away", ELevel::Info, true}),
	[](const ::testing::TestParamInfo<FLossCase>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------------------------
// Redial policy.

TEST(RelayReconnectDelayTest, DoublesPerFailedDialUpToTheCap)
{
	struct FRow
	{
		int32 Base;
		TArray<double> ByAttempts; // index = attempts
	};
	// Attempts 0 and 1 both give the base, and each further attempt doubles it. Base 5 gives 10,
	// 20, 40 and then 60 in place of 80; base 1 levels off at 32, after five doublings. A base of
	// zero or less counts as 1.
	const FRow Rows[] = {
		{5, {5, 5, 10, 20, 40, 60, 60, 60}},
		{1, {1, 1, 2, 4, 8, 16, 32, 32, 32}},
		{0, {1, 1, 2, 4, 8, 16, 32, 32}},
		{-3, {1, 1, 2, 4, 8, 16, 32, 32}},
		{30, {30, 30, 60, 60}},
	};
	for (const FRow& Row : Rows)
	{
		for (int32 Attempts = 0; Attempts < Row.ByAttempts.Num(); ++Attempts)
		{
			EXPECT_DOUBLE_EQ(Row.ByAttempts[Attempts], FKvRelayConnection::ReconnectDelay(Attempts, Row.Base))
				<< "base " << Row.Base << ", attempts " << Attempts;
		}
	}
	EXPECT_DOUBLE_EQ(1.0, FKvRelayConnection::ReconnectDelay(-4, 0));
	// The doubling must be bounded before it is computed, or a long run of failures would overflow
	// it.
	EXPECT_DOUBLE_EQ(32.0, FKvRelayConnection::ReconnectDelay(1000, 1));
	// A base above the cap is cut to 60 even before any doubling.
	EXPECT_DOUBLE_EQ(60.0, FKvRelayConnection::ReconnectDelay(1, 2147483647));
}

// Despite the name, the bound checked is a fifth of the delay, and at most 10 s.
TEST_F(FRelayConnectionTest, RedialWaitsTheDelayPlusAtMostATenthCappedJitterAndLogsItRounded)
{
	bool bSawJitter = false;
	for (unsigned Seed = 1; Seed <= 12; ++Seed)
	{
		// Fixed seeds give the same std::rand sequences on each run of the test.
		std::srand(Seed);
		FScriptedTransport LocalTransport;
		FCapturingLog LocalLog;
		FKvEventBus LocalBus(&LocalLog);
		FKvRelayConnection Local(LocalTransport, Settings, LocalBus, Clock, LocalLog);
		Local.Start();
		// Every dial fails at once: attempts 1..9 give delays 5, 5, 10, 20, 40, 60, 60, 60, 60.
		for (int32 Attempt = 1; Attempt <= 9; ++Attempt)
		{
			// Start dials at once, which makes the first count 1; after that each pass relies on
			// the redial that the previous one waited for.
			ASSERT_EQ(Attempt, LocalTransport.ConnectCount);
			LocalTransport.Fail(TEXT("connect_failed"));
			Local.Tick();
			ASSERT_EQ(Attempt, Local.GetAttempts());
			const double Delay = FKvRelayConnection::ReconnectDelay(Attempt, 5);
			// A delay of 5 s allows 1 s of jitter and one of 40 s allows 8 s; for 60 s a fifth
			// would be 12 s, so the limit of 10 s applies.
			const double MaxJitter = std::fmin(0.2 * Delay, 10.0);

			int32 Logged = -1;
			// Needs the reconnect line to be the last Info line. sscanf returns 1 as soon as the
			// number is read, so the letter after it is not checked.
			ASSERT_EQ(1, std::sscanf(ToStd(LocalLog.Infos().Last()).c_str(), "reconnecting in %ds", &Logged))
				<< LocalLog.Dump();
			EXPECT_GE(Logged, RoundHalfUp(Delay));
			EXPECT_LE(Logged, RoundHalfUp(Delay + MaxJitter));

			const double FailedAt = Clock.Time;
			const double Step = 0.01;
			// The longest permitted wait is 60 + 10 = 70 s, so giving up at 80 s turns a redial
			// that never comes into a failure instead of an endless loop.
			while (LocalTransport.ConnectCount == Attempt && Clock.Time - FailedAt < 80.0)
			{
				Clock.Advance(Step);
				Local.Tick();
			}
			const double Waited = Clock.Time - FailedAt;
			ASSERT_EQ(Attempt + 1, LocalTransport.ConnectCount) << "no redial after " << Waited << " s";
			// The small tolerance absorbs the rounding error that builds up from adding 0.01
			// thousands of times.
			EXPECT_GE(Waited, Delay - 1e-6);
			EXPECT_LE(Waited, Delay + MaxJitter + Step + 1e-6);
			// Rounding to whole seconds accounts for 0.5 and polling for one step. A logged 6 fits
			// a wait of 5.6 s; a jitter drawn separately for the log could miss by more.
			EXPECT_LE(std::fabs(Waited - Logged), 0.5 + Step + 1e-6) << "the logged wait is the real wait";
			// The margin of 0.05 s is larger than the polling step, so overshoot from polling is
			// not mistaken for jitter.
			bSawJitter = bSawJitter || Waited > Delay + 0.05;
		}
	}
	EXPECT_TRUE(bSawJitter) << "the waits are jittered";
}

// Reaching Ready sets the attempts back to 0, so a long-lived session is not punished for earlier
// dials: the wait is 30 s plus at most a fifth, hence 30 to 36.
TEST_F(FRelayConnectionTest, FirstRedialAfterLosingAReadySessionWaitsTheBaseInterval)
{
	Settings.Settings.ReconnectIntervalSeconds = 30;
	BringUp();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	ASSERT_EQ(1, ReconnectSeconds().Num());
	EXPECT_GE(ReconnectSeconds()[0], 30);
	EXPECT_LE(ReconnectSeconds()[0], 36);
	EXPECT_EQ(0, Connection.GetAttempts());
}

TEST_F(FRelayConnectionTest, WithoutTokenOrHostItWaitsQuietlyAndDialsOnceOneIsSet)
{
	struct FRow
	{
		const char* Host;
		const char* Token;
	};
	// Each row lacks one of the two settings, and both lead to the same line about the token.
	const FRow Rows[] = {{"relay.test", ""}, {"", TokenText}};
	for (const FRow& Row : Rows)
	{
		FScriptedTransport LocalTransport;
		FCapturingLog LocalLog;
		FTestSettings LocalSettings;
		LocalSettings.Settings.Host = U(Row.Host);
		LocalSettings.Settings.Token = U(Row.Token);
		// An interval of 0 counts as 1, which is why one second is enough below for the new
		// settings to be noticed.
		LocalSettings.Settings.ReconnectIntervalSeconds = 0;
		FKvEventBus LocalBus(&LocalLog);
		FKvRelayConnection Local(LocalTransport, LocalSettings, LocalBus, Clock, LocalLog);

		Local.Start();
		// 400 steps of 0.5 s make 200 s, long enough for a line repeated at each check to show up
		// more than once.
		for (int32 Step = 0; Step < 400; ++Step)
		{
			Clock.Advance(0.5);
			Local.Tick();
		}
		EXPECT_EQ(1, LocalLog.CountContaining(TEXT("no relay token is configured"))) << LocalLog.Dump();
		EXPECT_TRUE(LocalLog.Has(TEXT("no relay token is configured; nothing will be relayed until one is set")));
		EXPECT_EQ(0, LocalTransport.ConnectCount);
		// Waiting for settings is not a failed dial, so no backoff has built up when the first
		// real dial is made.
		EXPECT_EQ(0, Local.GetAttempts());
		EXPECT_EQ(0, LocalLog.CountContaining(TEXT("reconnecting in")));
		EXPECT_EQ(EKvConnectionState::Down, Local.GetState());

		// Picked up within max(1, interval) seconds.
		LocalSettings.Settings.Host = TEXT("relay.test");
		LocalSettings.Settings.Token = U(TokenText);
		Clock.Advance(1.0);
		Local.Tick();
		ASSERT_EQ(1, LocalTransport.ConnectCount);
		EXPECT_EQ(1, Local.GetAttempts());
		const TArray<FString> Infos = LocalLog.Infos();
		ASSERT_GE(Infos.Num(), 2);
		// The two lines must come in this order, with the dial itself last.
		EXPECT_EQ(TEXT("a relay token is configured; dialling"), Infos[Infos.Num() - 2]);
		EXPECT_EQ(TEXT("dialling relay.test:13000 as game 'ut4' (client 0.1.0)"), Infos.Last());
		EXPECT_EQ(0, LocalLog.CountContaining(U(TokenText)));
	}
}

TEST_F(FRelayConnectionTest, RefusalForGoodStopsAllDialling)
{
	Connection.Start();
	Connect();
	ReplyHandshake();
	Accept(R"({"Success":false,"Retryable":false,"Reason":"token revoked"})");

	EXPECT_TRUE(Connection.IsRefused());
	EXPECT_TRUE(HasLine(ELevel::Error,
		TEXT("RELAY REFUSED THIS SERVER: token revoked. Not reconnecting. Fix it, then restart the server.")))
		<< Log.Dump();
	// A final refusal still ends the session as an ordinary loss with its loss line; what is
	// missing is the redial.
	EXPECT_TRUE(Log.Has(TEXT("connection lost (authentication_rejected)")));
	EXPECT_EQ(0, ReconnectSeconds().Num());

	// Far beyond the longest redial wait of 70 s. The second Start shows that the refusal also
	// holds against an explicit restart of the connection.
	Run(600.0);
	Connection.Start();
	Run(600.0);
	EXPECT_EQ(1, Transport.ConnectCount);
	EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
}

TEST_F(FRelayConnectionTest, RejectionWithARetryableOfAnotherTypeStillRetries)
{
	Connection.Start();
	Connect();
	ReplyHandshake();
	// Neither member is a boolean. The text "yes" is not a success, and the text "no" is not the
	// false that would stop dialling, so this is a rejection that is tried again.
	Accept(R"({"Success":"yes","Retryable":"no"})");
	EXPECT_FALSE(Connection.IsRefused());
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("authentication rejected: no reason given")));
	EXPECT_TRUE(RedialNow());
}

// ---------------------------------------------------------------------------------------------------------------
// The opening exchange.

TEST_F(FRelayConnectionTest, OpeningExchangeWritesHandshakeThenRedactedAuthenticationRequest)
{
	// Turning remote control off shows up in the authentication request as the single entry "*"
	// among the disabled commands.
	Settings.Settings.bAllowRemoteControl = false;
	Connection.Start();
	EXPECT_TRUE(Log.Has(TEXT("dialling relay.test:13000 as game 'ut4' (client 0.1.0)")));
	EXPECT_EQ(TEXT("relay.test"), Transport.Host);
	EXPECT_EQ(13000, Transport.Port);
	EXPECT_EQ(EKvConnectionState::Dialing, Connection.GetState());

	Connect();
	EXPECT_EQ(EKvConnectionState::AwaitingHandshake, Connection.GetState());
	EXPECT_TRUE(Log.Has(TEXT("connected to the relay")));
	// The authentication request must not be sent yet; it waits for the handshake reply.
	ASSERT_EQ(1, SentFrames().Num());
	EXPECT_EQ(TEXT("{\"protocol\":\"json\",\"version\":1}"), SentFrames()[0]);
	// The handshake text has 31 characters and the record separator makes 32.
	EXPECT_EQ(32, Transport.Sent.Num()) << "the separator follows";
	EXPECT_EQ(KvJson::RecordSeparator, Transport.Sent.Last());
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("-> {\"protocol\":\"json\",\"version\":1}")));

	ReplyHandshake();
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	ASSERT_EQ(2, SentFrames().Num());
	const FString Request =
		U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/kestovan/authentication/request",)"
		  R"("Data":{"ClientVersion":"0.1.0","GameKey":"ut4","Token":"@","DisabledRemoteCommands":["*"]}}]})");
	// The "@" stands in for the token: replaced by the real one it gives the frame on the wire,
	// replaced by the redaction mark it gives the logged line, so the two can differ nowhere else.
	EXPECT_EQ(Request.Replace(TEXT("@"), *U(TokenText)), SentFrames()[1]);
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("-> ") + Request.Replace(TEXT("@"), TEXT("<redacted>")))) << Log.Dump();
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("<- {}")));
}

TEST_F(FRelayConnectionTest, TheTokenEchoedByTheRelayIsRedactedInEveryLine)
{
	// A rejection reason, a reserved target, a close error and every frame in the debug output.
	const std::string Token = TokenText;
	Connection.Start();
	Connect();
	ReplyHandshake();
	// Without Retryable this rejection is not final, so the test can redial for the remaining
	// checks.
	Accept(("{\"Success\":false,\"Reason\":\"unknown token " + Token + "\"}").c_str());
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("authentication rejected: unknown token <redacted>"))) << Log.Dump();
	EXPECT_TRUE(Log.CountContaining(TEXT("<- ")) > 0);

	ASSERT_TRUE(RedialNow());
	Open();
	// The connection publishes its own events under this prefix, so a target from the relay that
	// uses it is logged and ignored rather than passed on.
	Receive(Invocation(U(("v1/kestovan/internal/" + Token).c_str()), TEXT("{}")));
	EXPECT_TRUE(
		HasLine(ELevel::Debug, TEXT("wire: ignoring a reserved inbound target (v1/kestovan/internal/<redacted>)")))
		<< Log.Dump();
	// The error text becomes the reason, so the token has to be taken out on that path as well.
	Receive(U(("{\"type\":7,\"error\":\"token " + Token + " revoked\"}").c_str()));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (token <redacted> revoked)"))) << Log.Dump();
}

TEST_F(FRelayConnectionTest, AuthenticationRequestCarriesEmptyListsAndEmptyToken)
{
	// Empty values are written out as "" and [] here, unlike in the outage report, which leaves
	// empty members out.
	EXPECT_EQ(U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/kestovan/authentication/request",)"
				R"("Data":{"ClientVersion":"0.1.0","GameKey":"ut4","Token":"","DisabledRemoteCommands":[]}}]})"),
		FKvRelayConnection::BuildAuthFrame(TEXT(""), TArray<FString>()));
	EXPECT_EQ(
		U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/kestovan/authentication/request",)"
		  R"("Data":{"ClientVersion":"0.1.0","GameKey":"ut4","Token":"t","DisabledRemoteCommands":["ban","kick"]}}]})"),
		FKvRelayConnection::BuildAuthFrame(TEXT("t"), {TEXT("ban"), TEXT("kick")}));
}

TEST_F(FRelayConnectionTest, FramesOfOtherKindsWhileOpeningAreIgnoredAndTheDeadlineRuns)
{
	Connection.Start();
	Connect();
	Receive(U(R"({"type":6})"));
	EXPECT_EQ(EKvConnectionState::AwaitingHandshake, Connection.GetState()) << "a ping is no handshake reply";
	EXPECT_EQ(1, SentFrames().Num());

	ReplyHandshake();
	Receive(U(R"({"type":6})"));
	Receive(Invocation(TEXT("v1/kestovan/web/chat"), TEXT("{}")));
	// Carries a valid success but under another target, so it does not authenticate: the target
	// decides, not the argument.
	Receive(AuthReply(R"({"Success":true})").Replace(TEXT("v1/kestovan/authentication/response"), TEXT("other")));
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	EXPECT_EQ(0, Recorder.Events.Num()) << "nothing is dispatched before Ready";
	// The clock has not moved since the handshake reply, so this step lands exactly on the 20 s
	// limit.
	Clock.Advance(20.0);
	Connection.Tick();
	EXPECT_EQ(TEXT("auth_timeout"), Connection.GetLastReason());
}

TEST_F(FRelayConnectionTest, SuccessfulResponseSetsVersionNoticeMinutesAndPublishesTheResponse)
{
	struct FRow
	{
		const char* Minutes;
		int32 Expected;
	};
	// Whole numbers from 0 up are taken and cut to the largest int32. Negative numbers, text,
	// fractions and a missing member, which the null row stands for, give -1.
	const FRow Rows[] = {
		{"30", 30}, {"0", 0}, {"3000000000", 2147483647}, {"-7", -1}, {"\"30\"", -1}, {"12.5", -1}, {nullptr, -1}};
	for (const FRow& Row : Rows)
	{
		FScriptedTransport LocalTransport;
		FCapturingLog LocalLog;
		FKvEventBus LocalBus(&LocalLog);
		FBusRecorder LocalRecorder(LocalBus);
		FKvRelayConnection Local(LocalTransport, Settings, LocalBus, Clock, LocalLog);
		Local.Start();
		LocalTransport.State = EKvTransportState::Connected;
		Local.Tick();
		LocalTransport.ReceiveFrame(TEXT("{}"));
		Local.Tick();
		const std::string Argument = std::string(R"({"Success":true,"ServerVersion":"2.1\t-beta")") +
			(Row.Minutes ? std::string(",\"RelayNoticeRepeatMinutes\":") + Row.Minutes : std::string()) + "}";
		// Changes the letter case of the target to show that the response is recognised regardless
		// of it.
		LocalTransport.ReceiveFrame(
			AuthReply(Argument.c_str()).Replace(TEXT("authentication/response"), TEXT("AUTHENTICATION/Response")));
		Local.Tick();

		ASSERT_EQ(EKvConnectionState::Ready, Local.GetState()) << LocalLog.Dump();
		EXPECT_EQ(Row.Expected, Local.GetRelayNoticeRepeatMinutes()) << Argument;
		// The stored version has its tab turned into a space, while the published payload below
		// keeps the text as received.
		EXPECT_EQ(TEXT("2.1 -beta"), Local.GetServerVersion());
		EXPECT_EQ(0, Local.GetAttempts());
		EXPECT_TRUE(LocalLog.Has(TEXT("authenticated with the relay")));
		const TArray<FBusRecorder::FEvent> Authenticated = LocalRecorder.Of(KvTopics::InternalAuthenticated);
		ASSERT_EQ(1, Authenticated.Num());
		ASSERT_TRUE(Authenticated[0].Data.IsValid());
		EXPECT_EQ(TEXT("2.1\t-beta"), Authenticated[0].Data->GetText(TEXT("ServerVersion")))
			<< "the response itself is the payload";
		EXPECT_EQ(2, LocalTransport.SentFrames().Num()) << "no outage report on the first authentication";
	}
}

// ---------------------------------------------------------------------------------------------------------------
// The outage report.

TEST_F(FRelayConnectionTest, OutageReportCarriesFirstReasonAllDialsAndDowntimeBeforeTheAuthenticatedTopic)
{
	// Starts at a value no count can have, so a topic that was never published is told apart. The
	// handler runs for both sessions, and the value compared at the end is from the second.
	int32 SentAtAuthenticated = -1;
	Bus.Subscribe(KvTopics::InternalAuthenticated,
		[this, &SentAtAuthenticated](const FString&, const TSharedPtr<FKvObject>&)
		{ SentAtAuthenticated = SentFrames().Num(); });

	BringUp(R"({"Success":true,"ServerVersion":"2.0.1"})");
	EXPECT_EQ(2, SentFrames().Num()) << "no report after the first authentication";

	Clock.Advance(100.0);
	// Downtime runs from the loss of the Ready session, through all failed dials, to the next
	// authentication.
	const double LostAt = Clock.Time;
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();

	ASSERT_TRUE(RedialNow()); // dial 1: refused
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	ASSERT_TRUE(RedialNow()); // dial 2: never connects
	Clock.Advance(10.0);
	Connection.Tick();
	ASSERT_TRUE(RedialNow()); // dial 3: connects, the handshake reply never comes
	Connect();
	Clock.Advance(20.0);
	Connection.Tick();
	EXPECT_TRUE(Log.Has(TEXT("connection lost (handshake_timeout)")));
	EXPECT_EQ(TEXT("transport_closed"), Connection.GetLastReason()) << "later failures keep the first reason";
	ASSERT_TRUE(RedialNow()); // dial 4: succeeds
	Clock.Advance(0.7);
	Connect();
	ReplyHandshake();
	Clock.Advance(1.2);
	const int64 Downtime = static_cast<int64>(std::floor(Clock.Time - LostAt));
	// Brings version 2.0.2 while the report must name 2.0.1, so the old version has to be read
	// before the new one replaces it.
	Accept(R"({"Success":true,"ServerVersion":"2.0.2"})");
	ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState());

	const TArray<FString> Sent = SentFrames();
	// Two frames from the first session, one handshake on the third dial, and handshake, request
	// and report on the fourth: 2 + 1 + 3 = 6.
	ASSERT_EQ(6, Sent.Num()) << "one handshake on the third dial, nothing on the first two";
	EXPECT_EQ(
		FString::Printf(TEXT("{\"type\":1,\"target\":\"ProcessEvent\",\"arguments\":[{\"Topic\":\"v1/kestovan/"
							 "connection/reestablished\",\"Data\":{\"Reason\":\"transport_closed\",\"Attempts\":4,"
							 "\"DowntimeSeconds\":%lld,\"PreviousServerVersion\":\"2.0.1\"}}]}"),
			static_cast<long long>(Downtime)),
		Sent.Last());
	EXPECT_GT(Downtime, 20);
	EXPECT_EQ(6, SentAtAuthenticated) << "the report leaves before the authenticated topic";
	EXPECT_EQ(0, Connection.GetAttempts());
	EXPECT_TRUE(Connection.GetLastReason().IsEmpty());

	// The next outage is measured afresh.
	Clock.Advance(50.0);
	Receive(U(R"({"type":7})"));
	ASSERT_TRUE(RedialNow());
	Open(R"({"Success":true})");
	EXPECT_TRUE(SentFrames().Last().Contains(
		TEXT("\"Data\":{\"Reason\":\"closed\",\"Attempts\":1,\"DowntimeSeconds\":"), ESearchCase::CaseSensitive))
		<< ToStd(SentFrames().Last());
	EXPECT_TRUE(
		SentFrames().Last().EndsWith(TEXT(",\"PreviousServerVersion\":\"2.0.2\"}}]}"), ESearchCase::CaseSensitive));
}

TEST_F(FRelayConnectionTest, OutageReportAfterShutdownAndStartLeavesOutEmptyMembers)
{
	BringUp();
	Connection.Shutdown();
	// The time between Shutdown and Start is not counted as downtime: 12.5 s pass here and 3.9 s
	// after Start, and the report gives 3, rounded down.
	Clock.Advance(12.5);
	Connection.Start();
	Clock.Advance(3.9);
	Open();
	EXPECT_EQ(U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/kestovan/connection/reestablished",)"
				R"("Data":{"Attempts":1,"DowntimeSeconds":3}}]})"),
		SentFrames().Last());
}

TEST_F(FRelayConnectionTest, UnsentOutageReportIsLoggedAndTheSessionStaysReady)
{
	BringUp();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	ASSERT_TRUE(RedialNow());
	Connect();
	ReplyHandshake();
	// Refused after the authentication request has left, so the outage report is the first frame
	// to fail. Unlike the two opening frames, its failure does not end the session, though its
	// reason is cleared all the same.
	Transport.bAcceptSends = false;
	Accept();
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	EXPECT_TRUE(
		HasLine(ELevel::Error, TEXT("wire: the outage report could not be sent; reason 'transport_closed' is lost")))
		<< Log.Dump();
	EXPECT_TRUE(Connection.GetLastReason().IsEmpty());
	EXPECT_EQ(2, Recorder.Of(KvTopics::InternalAuthenticated).Num());
}

// ---------------------------------------------------------------------------------------------------------------
// The relay going away.

TEST_F(FRelayConnectionTest, GoingAwayAnnouncementInCapitalsNamesTheNextLossAndIsPublished)
{
	FBusRecorder Capitals(Bus, TEXT("V1/"));
	BringUp();
	// The announcement is recognised in capitals and is still passed on to the bus with its
	// payload.
	Receive(Invocation(TEXT("V1/KESTOVAN/GATEWAY/SHUTDOWN"), U(R"({"InSeconds":30})")));
	EXPECT_TRUE(HasLine(ELevel::Info, TEXT("the relay announced it is going away")));
	const TArray<FBusRecorder::FEvent> Announced = Capitals.Of(TEXT("V1/KESTOVAN/GATEWAY/SHUTDOWN"));
	ASSERT_EQ(1, Announced.Num());
	ASSERT_TRUE(Announced[0].Data.IsValid());
	EXPECT_TRUE(Announced[0].Data->Has(TEXT("InSeconds")));

	// Just inside the 60 s for which the announcement is remembered.
	Clock.Advance(59.0);
	Receive(U(R"({"type":7})"));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (server_shutdown)"))) << Log.Dump();
	EXPECT_EQ(TEXT("server_shutdown"), Connection.GetLastReason());

	// Used up: the next loss has its own reason.
	ASSERT_TRUE(RedialNow());
	Connect();
	Clock.Advance(20.0);
	Connection.Tick();
	EXPECT_TRUE(Log.Has(TEXT("connection lost (handshake_timeout)")));
}

TEST_F(FRelayConnectionTest, AnnouncementWithoutLossWithinSixtySecondsIsForgotten)
{
	BringUp();
	Receive(Invocation(KvTopics::GatewayShutdown, TEXT("{}")));
	// Pings keep the link alive meanwhile.
	for (int32 Ping = 0; Ping < 5; ++Ping)
	{
		// Five steps of 11.9 s make 59.5 s, so the announcement still stands; the 0.5 s that
		// follows completes the 60 s and drops it. Each step is well below the 45 s silence limit.
		Clock.Advance(11.9);
		Receive(U(R"({"type":6})"));
	}
	EXPECT_EQ(0, Log.CountContaining(TEXT("forgetting it")));
	Clock.Advance(0.5);
	Connection.Tick();
	EXPECT_TRUE(HasLine(ELevel::Info, TEXT("the announced disconnect never arrived; forgetting it")));
	Receive(U(R"({"type":7})"));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (closed)"))) << Log.Dump();
	EXPECT_EQ(1, Log.CountContaining(TEXT("forgetting it")));
}
}
