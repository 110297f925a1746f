#include "KvRelayConnection.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvLogSink.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace
{
using ELevel = FCapturingLog::ELevel;

/** Distinctive enough that any appearance in a log line is a leak. */
const char* const TokenText = "tok-Q7x2-do-not-log-9Zr";

/** Text from UTF-8, so JSON can be written as raw string literals. */
FString U(const char* Utf8)
{
	return KvJson::FromUtf8(reinterpret_cast<const uint8*>(Utf8), static_cast<int32>(std::strlen(Utf8)));
}

FString Invocation(const FString& Target, const FString& Argument)
{
	return FString::Printf(TEXT("{\"type\":1,\"target\":\"%s\",\"arguments\":[%s]}"), *Target, *Argument);
}

FString AuthReply(const char* ArgumentJson)
{
	return Invocation(KvTopics::AuthResponse, U(ArgumentJson));
}

int32 RoundHalfUp(double Seconds)
{
	return static_cast<int32>(std::floor(Seconds + 0.5));
}

class FRelayConnectionTest : public ::testing::Test
{
public:
	FScriptedTransport Transport;
	FTestSettings Settings;
	FManualClock Clock;
	FCapturingLog Log;
	/** As in the client, every line passes the sink that cleans it. */
	FKvLogSink Sink{Log, Settings, Clock};
	FKvEventBus Bus{&Sink};
	FBusRecorder Recorder{Bus};
	FKvRelayConnection Connection{Transport, Settings, Bus, Clock, Sink};

	FRelayConnectionTest()
	{
		Settings.Settings.Host = TEXT("relay.test");
		Settings.Settings.Port = 13000;
		Settings.Settings.Token = U(TokenText);
		Settings.Settings.ReconnectIntervalSeconds = 5;
		Settings.Settings.bDebug = true;
	}

	virtual void TearDown() override
	{
		// Whatever happened in the test, the token never reached the log.
		EXPECT_EQ(0, Log.CountContaining(U(TokenText))) << Log.Dump();
	}

	/** The transport of the dial in progress connects; the handshake goes out. */
	void Connect()
	{
		Transport.State = EKvTransportState::Connected;
		Connection.Tick();
	}

	void ReplyHandshake()
	{
		Transport.ReceiveFrame(TEXT("{}"));
		Connection.Tick();
	}

	void Receive(const FString& Frame)
	{
		Transport.ReceiveFrame(Frame);
		Connection.Tick();
	}

	void Accept(const char* ArgumentJson = R"({"Success":true})") { Receive(AuthReply(ArgumentJson)); }

	/** From Down with a dial due or possible: a full opening exchange. */
	void Open(const char* ArgumentJson = R"({"Success":true})")
	{
		Connect();
		ReplyHandshake();
		Accept(ArgumentJson);
		ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Log.Dump();
	}

	void BringUp(const char* ArgumentJson = R"({"Success":true})")
	{
		Connection.Start();
		Open(ArgumentJson);
	}

	/** Ticks in small steps until the scheduled redial dials; false if it never does within 80 s. */
	bool RedialNow(double Step = 0.05)
	{
		const int32 Before = Transport.ConnectCount;
		for (int32 Index = 0; Index < static_cast<int32>(80.0 / Step) && Transport.ConnectCount == Before; ++Index)
		{
			Clock.Advance(Step);
			Connection.Tick();
		}
		return Transport.ConnectCount > Before;
	}

	void Run(double Seconds, double Step = 0.5)
	{
		for (double Done = 0.0; Done < Seconds; Done += Step)
		{
			Clock.Advance(Step);
			Connection.Tick();
		}
	}

	bool HasLine(ELevel Level, const FString& Text) const
	{
		for (const FCapturingLog::FLine& Line : Log.Lines)
		{
			if (Line.Level == Level && Line.Text.Equals(Text, ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
	}

	/** Every "reconnecting in %ds" value, in order. */
	TArray<int32> ReconnectSeconds() const
	{
		TArray<int32> Out;
		for (const FString& Line : Log.Infos())
		{
			int32 Seconds = 0;
			if (std::sscanf(ToStd(Line).c_str(), "reconnecting in %ds", &Seconds) == 1)
			{
				Out.Add(Seconds);
			}
		}
		return Out;
	}

	int32 IndexOfLine(const FString& Text) const
	{
		for (int32 Index = 0; Index < Log.Lines.Num(); ++Index)
		{
			if (Log.Lines[Index].Text.Equals(Text, ESearchCase::CaseSensitive))
			{
				return Index;
			}
		}
		return -1;
	}

	TArray<FString> SentFrames() const { return Transport.SentFrames(); }
};

// ---------------------------------------------------------------------------------------------------------------
// Every way a session or a dial ends, with its reason, its message and whether the loss is announced.

struct FLossCase
{
	const char* Name;
	std::function<void(FRelayConnectionTest&)> Drive;
	std::string Reason;
	/** The message particular to this ending; empty when there is none besides the loss line. */
	std::string Message;
	ELevel Level;
	/** Drop (loss line and lost topic) rather than Abandon (neither). */
	bool bDropped;
};

class FRelayLossTest : public FRelayConnectionTest, public ::testing::WithParamInterface<FLossCase>
{
};

TEST_P(FRelayLossTest, RecordsReasonWritesMessageAndReportsItAfterTheNextAuthentication)
{
	const FLossCase& Case = GetParam();
	// A first session, so that the next authentication carries an outage report.
	BringUp();
	Connection.Shutdown();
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
	ASSERT_EQ(Case.bDropped ? 1 : 0, Lost.Num());
	if (Case.bDropped)
	{
		EXPECT_FALSE(Lost[0].Data.IsValid()) << "the lost topic carries no payload";
	}
	ASSERT_EQ(1, ReconnectSeconds().Num()) << Log.Dump();

	ASSERT_TRUE(RedialNow());
	const int32 SentBefore = SentFrames().Num();
	Open();
	const TArray<FString> Sent = SentFrames();
	ASSERT_EQ(SentBefore + 3, Sent.Num()) << "handshake, authentication request, outage report";
	const FString ReasonMember = FString::Printf(TEXT("\"Data\":{\"Reason\":\"%s\",\"Attempts\":"), *Reason);
	EXPECT_TRUE(Sent.Last().Contains(ReasonMember, ESearchCase::CaseSensitive)) << ToStd(Sent.Last());
	EXPECT_TRUE(Connection.GetLastReason().IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryReason, FRelayLossTest,
	::testing::Values(FLossCase{"DialFailed",
						  [](FRelayConnectionTest& F)
						  {
	F.Connection.Start();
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
	F.Clock.Advance(9.99);
	F.Connection.Tick();
	ASSERT_EQ(EKvConnectionState::Dialing, F.Connection.GetState());
	F.Clock.Advance(0.01);
	F.Connection.Tick();
			  },
		"dial_timeout", "wire: the dial did not complete within 10s", ELevel::Error, false},
	FLossCase{"HandshakeSendFailed",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Transport.bAcceptSends = false;
	F.Connect();
	F.Transport.bAcceptSends = true;
			  },
		"handshake_send_failed", "wire: the handshake could not be sent; giving up on this session", ELevel::Error,
		false},
	FLossCase{"AuthSendFailed",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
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
	F.Receive(U(R"({"type":7})"));
			  },
		"closed", "", ELevel::Info, true},
	FLossCase{"CloseFrameWithError",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	F.Receive(U(R"({"type":7,"error":"going\tdown\u0007 now"})"));
			  },
		"going down now", "", ELevel::Info, true},
	FLossCase{"ErrorOnAnyFrameCutTo128",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.Receive(U(("{\"error\":\"" + std::string(200, 'x') + "\"}").c_str()));
			  },
		std::string(128, 'x'), "", ELevel::Info, true},
	FLossCase{"RejectedWithoutReason",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.ReplyHandshake();
	F.Accept(R"({"Success":false})");
			  },
		"authentication_rejected", "authentication rejected: no reason given", ELevel::Error, true},
	FLossCase{"RejectedRetryable",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.ReplyHandshake();
	F.Accept(R"({"Success":false,"Reason":"relay busy\n","Retryable":true})");
			  },
		"authentication_rejected", "authentication rejected: relay busy ", ELevel::Error, true},
	FLossCase{"RejectedWithoutArgument",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Connect();
	F.ReplyHandshake();
	F.Receive(U(R"({"type":1,"target":"v1/kestovan/authentication/response","arguments":[]})"));
			  },
		"authentication_rejected", "authentication rejected: no reason given", ELevel::Error, true},
	FLossCase{"AnnouncedShutdown",
		[](FRelayConnectionTest& F)
		{
	F.Connection.Start();
	F.Open();
	F.Receive(Invocation(KvTopics::GatewayShutdown, TEXT("{}")));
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
	EXPECT_DOUBLE_EQ(32.0, FKvRelayConnection::ReconnectDelay(1000, 1));
	EXPECT_DOUBLE_EQ(60.0, FKvRelayConnection::ReconnectDelay(1, 2147483647));
}

TEST_F(FRelayConnectionTest, RedialWaitsTheDelayPlusAtMostATenthCappedJitterAndLogsItRounded)
{
	bool bSawJitter = false;
	for (unsigned Seed = 1; Seed <= 12; ++Seed)
	{
		std::srand(Seed);
		FScriptedTransport LocalTransport;
		FCapturingLog LocalLog;
		FKvEventBus LocalBus(&LocalLog);
		FKvRelayConnection Local(LocalTransport, Settings, LocalBus, Clock, LocalLog);
		Local.Start();
		// Every dial fails at once: attempts 1..9 give delays 5, 5, 10, 20, 40, 60, 60, 60, 60.
		for (int32 Attempt = 1; Attempt <= 9; ++Attempt)
		{
			ASSERT_EQ(Attempt, LocalTransport.ConnectCount);
			LocalTransport.Fail(TEXT("connect_failed"));
			Local.Tick();
			ASSERT_EQ(Attempt, Local.GetAttempts());
			const double Delay = FKvRelayConnection::ReconnectDelay(Attempt, 5);
			const double MaxJitter = std::fmin(0.2 * Delay, 10.0);

			int32 Logged = -1;
			ASSERT_EQ(1, std::sscanf(ToStd(LocalLog.Infos().Last()).c_str(), "reconnecting in %ds", &Logged))
				<< LocalLog.Dump();
			EXPECT_GE(Logged, RoundHalfUp(Delay));
			EXPECT_LE(Logged, RoundHalfUp(Delay + MaxJitter));

			const double FailedAt = Clock.Time;
			const double Step = 0.01;
			while (LocalTransport.ConnectCount == Attempt && Clock.Time - FailedAt < 80.0)
			{
				Clock.Advance(Step);
				Local.Tick();
			}
			const double Waited = Clock.Time - FailedAt;
			ASSERT_EQ(Attempt + 1, LocalTransport.ConnectCount) << "no redial after " << Waited << " s";
			EXPECT_GE(Waited, Delay - 1e-6);
			EXPECT_LE(Waited, Delay + MaxJitter + Step + 1e-6);
			EXPECT_LE(std::fabs(Waited - Logged), 0.5 + Step + 1e-6) << "the logged wait is the real wait";
			bSawJitter = bSawJitter || Waited > Delay + 0.05;
		}
	}
	EXPECT_TRUE(bSawJitter) << "the waits are jittered";
}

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
	const FRow Rows[] = {{"relay.test", ""}, {"", TokenText}};
	for (const FRow& Row : Rows)
	{
		FScriptedTransport LocalTransport;
		FCapturingLog LocalLog;
		FTestSettings LocalSettings;
		LocalSettings.Settings.Host = U(Row.Host);
		LocalSettings.Settings.Token = U(Row.Token);
		LocalSettings.Settings.ReconnectIntervalSeconds = 0;
		FKvEventBus LocalBus(&LocalLog);
		FKvRelayConnection Local(LocalTransport, LocalSettings, LocalBus, Clock, LocalLog);

		Local.Start();
		for (int32 Step = 0; Step < 400; ++Step)
		{
			Clock.Advance(0.5);
			Local.Tick();
		}
		EXPECT_EQ(1, LocalLog.CountContaining(TEXT("no relay token is configured"))) << LocalLog.Dump();
		EXPECT_TRUE(LocalLog.Has(TEXT("no relay token is configured; nothing will be relayed until one is set")));
		EXPECT_EQ(0, LocalTransport.ConnectCount);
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
	EXPECT_TRUE(Log.Has(TEXT("connection lost (authentication_rejected)")));
	EXPECT_EQ(0, ReconnectSeconds().Num());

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
	Accept(R"({"Success":"yes","Retryable":"no"})");
	EXPECT_FALSE(Connection.IsRefused());
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("authentication rejected: no reason given")));
	EXPECT_TRUE(RedialNow());
}

// ---------------------------------------------------------------------------------------------------------------
// The opening exchange.

TEST_F(FRelayConnectionTest, OpeningExchangeWritesHandshakeThenRedactedAuthenticationRequest)
{
	Settings.Settings.bAllowRemoteControl = false;
	Connection.Start();
	EXPECT_TRUE(Log.Has(TEXT("dialling relay.test:13000 as game 'ut4' (client 0.1.0)")));
	EXPECT_EQ(TEXT("relay.test"), Transport.Host);
	EXPECT_EQ(13000, Transport.Port);
	EXPECT_EQ(EKvConnectionState::Dialing, Connection.GetState());

	Connect();
	EXPECT_EQ(EKvConnectionState::AwaitingHandshake, Connection.GetState());
	EXPECT_TRUE(Log.Has(TEXT("connected to the relay")));
	ASSERT_EQ(1, SentFrames().Num());
	EXPECT_EQ(TEXT("{\"protocol\":\"json\",\"version\":1}"), SentFrames()[0]);
	EXPECT_EQ(32, Transport.Sent.Num()) << "the separator follows";
	EXPECT_EQ(KvJson::RecordSeparator, Transport.Sent.Last());
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("-> {\"protocol\":\"json\",\"version\":1}")));

	ReplyHandshake();
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	ASSERT_EQ(2, SentFrames().Num());
	const FString Request =
		U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/kestovan/authentication/request",)"
		  R"("Data":{"ClientVersion":"0.1.0","GameKey":"ut4","Token":"@","DisabledRemoteCommands":["*"]}}]})");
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
	Accept(("{\"Success\":false,\"Reason\":\"unknown token " + Token + "\"}").c_str());
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("authentication rejected: unknown token <redacted>"))) << Log.Dump();
	EXPECT_TRUE(Log.CountContaining(TEXT("<- ")) > 0);

	ASSERT_TRUE(RedialNow());
	Open();
	Receive(Invocation(U(("v1/kestovan/internal/" + Token).c_str()), TEXT("{}")));
	EXPECT_TRUE(
		HasLine(ELevel::Debug, TEXT("wire: ignoring a reserved inbound target (v1/kestovan/internal/<redacted>)")))
		<< Log.Dump();
	Receive(U(("{\"type\":7,\"error\":\"token " + Token + " revoked\"}").c_str()));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (token <redacted> revoked)"))) << Log.Dump();
}

TEST_F(FRelayConnectionTest, AuthenticationRequestCarriesEmptyListsAndEmptyToken)
{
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
	Receive(AuthReply(R"({"Success":true})").Replace(TEXT("v1/kestovan/authentication/response"), TEXT("other")));
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	EXPECT_EQ(0, Recorder.Events.Num()) << "nothing is dispatched before Ready";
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
		LocalTransport.ReceiveFrame(
			AuthReply(Argument.c_str()).Replace(TEXT("authentication/response"), TEXT("AUTHENTICATION/Response")));
		Local.Tick();

		ASSERT_EQ(EKvConnectionState::Ready, Local.GetState()) << LocalLog.Dump();
		EXPECT_EQ(Row.Expected, Local.GetRelayNoticeRepeatMinutes()) << Argument;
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
	int32 SentAtAuthenticated = -1;
	Bus.Subscribe(KvTopics::InternalAuthenticated,
		[this, &SentAtAuthenticated](const FString&, const TSharedPtr<FKvObject>&)
		{ SentAtAuthenticated = SentFrames().Num(); });

	BringUp(R"({"Success":true,"ServerVersion":"2.0.1"})");
	EXPECT_EQ(2, SentFrames().Num()) << "no report after the first authentication";

	Clock.Advance(100.0);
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
	Accept(R"({"Success":true,"ServerVersion":"2.0.2"})");
	ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState());

	const TArray<FString> Sent = SentFrames();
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
	Receive(Invocation(TEXT("V1/KESTOVAN/GATEWAY/SHUTDOWN"), U(R"({"InSeconds":30})")));
	EXPECT_TRUE(HasLine(ELevel::Info, TEXT("the relay announced it is going away")));
	const TArray<FBusRecorder::FEvent> Announced = Capitals.Of(TEXT("V1/KESTOVAN/GATEWAY/SHUTDOWN"));
	ASSERT_EQ(1, Announced.Num());
	ASSERT_TRUE(Announced[0].Data.IsValid());
	EXPECT_TRUE(Announced[0].Data->Has(TEXT("InSeconds")));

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

// ---------------------------------------------------------------------------------------------------------------
// Received frames.

TEST_F(FRelayConnectionTest, BurstOfTwoHundredFramesIsHandled128ThenTheRest)
{
	BringUp();
	TArray<uint8> Burst;
	for (int32 Index = 0; Index < 200; ++Index)
	{
		TArray<uint8> Bytes;
		KvJson::ToUtf8(Invocation(KvTopics::WebChat, FString::Printf(TEXT("{\"N\":%d}"), Index)), Bytes);
		Burst.Append(Bytes);
		Burst.Add(static_cast<uint8>(KvJson::RecordSeparator));
	}
	Transport.ReceiveBytes(Burst);
	Connection.Tick();
	EXPECT_EQ(128, Recorder.Of(KvTopics::WebChat).Num());
	Connection.Tick();
	const TArray<FBusRecorder::FEvent> Chats = Recorder.Of(KvTopics::WebChat);
	ASSERT_EQ(200, Chats.Num());
	for (int32 Index = 0; Index < 200; ++Index)
	{
		int64 N = -1;
		ASSERT_TRUE(Chats[Index].Data.IsValid() && Chats[Index].Data->TryGetInteger(TEXT("N"), N));
		EXPECT_EQ(Index, N);
	}
}

TEST_F(FRelayConnectionTest, ReadsAtMost64ChunksPerTickAndPausesWhileAMebibyteIsHeld)
{
	BringUp();
	for (int32 Index = 0; Index < 70; ++Index)
	{
		Transport.ReceiveFrame(Invocation(KvTopics::WebChat, TEXT("{}")));
	}
	Connection.Tick();
	EXPECT_EQ(64, Recorder.Of(KvTopics::WebChat).Num());
	EXPECT_EQ(6, Transport.Pending());
	Connection.Tick();
	EXPECT_EQ(70, Recorder.Of(KvTopics::WebChat).Num());

	// 300 complete frames of 4000 bytes in one chunk: more than a mebibyte held, so the next chunk waits, and each
	// tick decodes only its share of the text.
	Recorder.Clear();
	TArray<uint8> Big;
	const FString Padding = FString::ChrN(3900, TEXT('p'));
	for (int32 Index = 0; Index < 300; ++Index)
	{
		TArray<uint8> Bytes;
		KvJson::ToUtf8(Invocation(KvTopics::WebChat, FString::Printf(TEXT("{\"P\":\"%s\"}"), *Padding)), Bytes);
		Big.Append(Bytes);
		Big.Add(static_cast<uint8>(KvJson::RecordSeparator));
	}
	const int32 HeldLimit = FKvFrameReassembler::HeldLimit;
	ASSERT_GT(Big.Num(), HeldLimit);
	Transport.ReceiveBytes(Big);
	Transport.ReceiveFrame(Invocation(KvTopics::NetworkChat, TEXT("{}")));
	Connection.Tick();
	EXPECT_EQ(1, Transport.Pending()) << "reading paused";
	const int32 FrameChars = Big.Num() / 300 - 1;
	const int32 PerTick = FKvRelayConnection::MaxBytesPerTick / FrameChars;
	EXPECT_EQ(PerTick, Recorder.Of(KvTopics::WebChat).Num());
	for (int32 Tick = 0; Tick < 300 / PerTick + 1; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(300, Recorder.Of(KvTopics::WebChat).Num());
	EXPECT_EQ(1, Recorder.Of(KvTopics::NetworkChat).Num());
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, FramesAfterADroppingFrameAreDiscarded)
{
	const char* Droppers[] = {R"({"type":7})", R"({"type":1,"error":"bye"})"};
	BringUp();
	for (const char* Dropper : Droppers)
	{
		if (Connection.GetState() != EKvConnectionState::Ready)
		{
			ASSERT_TRUE(RedialNow());
			Open();
		}
		Recorder.Clear();
		TArray<uint8> Chunk;
		const FString Frames[] = {Invocation(KvTopics::WebChat, TEXT("{\"N\":1}")), U(Dropper),
			Invocation(KvTopics::WebChat, TEXT("{\"N\":2}"))};
		for (const FString& Frame : Frames)
		{
			TArray<uint8> Bytes;
			KvJson::ToUtf8(Frame, Bytes);
			Chunk.Append(Bytes);
			Chunk.Add(static_cast<uint8>(KvJson::RecordSeparator));
		}
		Transport.ReceiveBytes(Chunk);
		Connection.Tick();
		EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
		Connection.Tick();
		EXPECT_EQ(1, Recorder.Of(KvTopics::WebChat).Num()) << Dropper;
	}
	EXPECT_TRUE(Log.Has(TEXT("connection lost (closed)")));
	EXPECT_TRUE(Log.Has(TEXT("connection lost (bye)")));
}

TEST_F(FRelayConnectionTest, ARelayThatClosesRightAfterItsHandshakeReplyIsHeardOut)
{
	// A hub whose connection handler refuses the server after the handshake: the reply, the close frame saying why,
	// and the stream reset, all before the authentication request is written. Without a close frame, the failure.
	const char* Closes[] = {R"({"type":7,"error":"Connection closed with an error."})", nullptr};
	Connection.Start();
	for (const char* Close : Closes)
	{
		if (Connection.GetState() == EKvConnectionState::Down)
		{
			ASSERT_TRUE(RedialNow());
		}
		Connect();
		TArray<uint8> Chunk;
		KvJson::ToUtf8(TEXT("{}"), Chunk);
		Chunk.Add(static_cast<uint8>(KvJson::RecordSeparator));
		if (Close != nullptr)
		{
			TArray<uint8> Bytes;
			KvJson::ToUtf8(U(Close), Bytes);
			Chunk.Append(Bytes);
			Chunk.Add(static_cast<uint8>(KvJson::RecordSeparator));
		}
		Transport.ReceiveBytes(Chunk);
		Transport.bFailOnSend = true;
		Log.Lines.Empty();
		Connection.Tick();
		Transport.bFailOnSend = false;
		EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
		EXPECT_FALSE(Log.Has(TEXT("wire: the authentication frame could not be sent; giving up on this session")));
		EXPECT_TRUE(Log.Has(Close != nullptr ? TEXT("connection lost (Connection closed with an error.)")
											 : TEXT("connection lost (transport_closed)")))
			<< Log.Dump();
	}
}

TEST_F(FRelayConnectionTest, UndecodableFramesAreReportedAndTheSessionContinues)
{
	BringUp();
	Transport.ReceiveFrame(TEXT("[1,2]"));
	Transport.ReceiveFrame(TEXT("not json"));
	Transport.ReceiveFrame(TEXT("{\"type\":1"));
	Transport.ReceiveBytes({0xFF, 0xFE, static_cast<uint8>(KvJson::RecordSeparator)});
	Transport.ReceiveBytes({static_cast<uint8>(KvJson::RecordSeparator), static_cast<uint8>(KvJson::RecordSeparator)});
	Transport.ReceiveFrame(Invocation(KvTopics::WebChat, TEXT("{}")));
	Connection.Tick();

	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	const TArray<FString> Errors = Log.Errors();
	ASSERT_EQ(4, Errors.Num()) << Log.Dump();
	EXPECT_EQ(TEXT("wire: undecodable frame (5 chars)"), Errors[0]);
	EXPECT_EQ(TEXT("wire: undecodable frame (8 chars)"), Errors[1]);
	EXPECT_EQ(TEXT("wire: undecodable frame (9 chars)"), Errors[2]);
	EXPECT_EQ(TEXT("wire: undecodable frame (2 chars)"), Errors[3]);
	EXPECT_EQ(1, Recorder.Of(KvTopics::WebChat).Num());
	EXPECT_FALSE(HasLine(ELevel::Debug, TEXT("<- "))) << "empty frames are not even echoed";
}

/** A log that writes no debug lines: the connection should not even build them. */
class FNoDebugLog : public FCapturingLog
{
public:
	virtual bool WritesDebug() const override { return false; }
};

TEST(RelayConnectionEchoTest, FramesAreNotEchoedToALogThatWritesNoDebugLines)
{
	FScriptedTransport Transport;
	FTestSettings Settings;
	FManualClock Clock;
	FNoDebugLog Log;
	FKvEventBus Bus{&Log};
	FKvRelayConnection Connection{Transport, Settings, Bus, Clock, Log};
	Settings.Settings.Host = TEXT("relay.test");
	Settings.Settings.Port = 13000;
	Settings.Settings.Token = TEXT("t");
	Connection.Start();
	Transport.State = EKvTransportState::Connected;
	Connection.Tick();
	Transport.ReceiveFrame(TEXT("{}"));
	Connection.Tick();
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	EXPECT_EQ(0, Log.Of(ELevel::Debug).Num()) << Log.Dump();
}

TEST_F(FRelayConnectionTest, InvocationsAreDispatchedWithTheirFirstObjectArgumentExceptReservedTargets)
{
	BringUp();
	Recorder.Clear();
	Receive(Invocation(KvTopics::DiscordChatMessage, U(R"({"Author":"Ann","Message":"hi"},{"x":1})")));
	Receive(U(R"({"type":1,"target":"v1/kestovan/web/chat"})"));
	Receive(U(R"({"target":"v1/kestovan/admin/kick","arguments":[{"Guid":"g"}],"error":""})"));
	Receive(U(R"({"type":1,"arguments":[{}]})"));
	const char* Reserved[] = {"v1/player/chat", "v1/kestovan/internal/authenticated", "V1/Kestovan/Internal/Lost",
		"v1/kestovan/relay/embed", "v1/kestovan/authentication/response", "v1/kestovan/connection/reestablished",
		"v1/kestovan/debug/x", "v1/ut4/anything"};
	for (const char* Target : Reserved)
	{
		Receive(Invocation(U(Target), TEXT("{}")));
		EXPECT_TRUE(
			HasLine(ELevel::Debug, FString::Printf(TEXT("wire: ignoring a reserved inbound target (%s)"), *U(Target))))
			<< Target;
	}

	ASSERT_EQ(3, Recorder.Events.Num()) << JoinedStd(Recorder.Topics());
	EXPECT_EQ(KvTopics::DiscordChatMessage, Recorder.Events[0].Topic);
	ASSERT_TRUE(Recorder.Events[0].Data.IsValid());
	EXPECT_EQ(TEXT("Ann"), Recorder.Events[0].Data->GetText(TEXT("Author")));
	EXPECT_EQ(KvTopics::WebChat, Recorder.Events[1].Topic);
	EXPECT_FALSE(Recorder.Events[1].Data.IsValid());
	EXPECT_EQ(TEXT("v1/kestovan/admin/kick"), Recorder.Events[2].Topic) << "an empty error is no error";
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, PingsKeepASilentLinkAliveAndDoNothingElse)
{
	BringUp();
	Recorder.Clear();
	for (int32 Ping = 0; Ping < 10; ++Ping)
	{
		Clock.Advance(44.0);
		Receive(U(R"({"type":6})"));
	}
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	EXPECT_EQ(0, Recorder.Events.Num());
}

// ---------------------------------------------------------------------------------------------------------------
// Keep-alive: a standard hub drops a client that has written nothing for 30 s, whatever the hub sends.

TEST_F(FRelayConnectionTest, AnIdleReadyLinkPingsAfterFifteenSecondsWithoutWrites)
{
	BringUp();
	const int32 Before = SentFrames().Num();
	Run(14.5);
	EXPECT_EQ(Before, SentFrames().Num()) << "too early";
	Run(0.5);
	ASSERT_EQ(Before + 1, SentFrames().Num());
	EXPECT_EQ(TEXT("{\"type\":6}"), SentFrames().Last());

	// The relay's own pings keep the link from going silent; ours go on every 15 s for as long as it is idle.
	for (int32 Round = 0; Round < 4; ++Round)
	{
		Clock.Advance(15.0);
		Receive(U(R"({"type":6})"));
	}
	EXPECT_EQ(Before + 5, SentFrames().Num());
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, NoPingWhileEventsFlow)
{
	BringUp();
	const int32 Before = SentFrames().Num();
	for (int32 Event = 0; Event < 6; ++Event)
	{
		Run(10.0);
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(TEXT("v1/player/chat"), nullptr));
		Receive(U(R"({"type":6})"));
	}
	EXPECT_EQ(Before + 6, SentFrames().Num());
	for (const FString& Frame : SentFrames())
	{
		EXPECT_NE(TEXT("{\"type\":6}"), Frame);
	}
}

TEST_F(FRelayConnectionTest, NoPingBeforeAuthentication)
{
	Connection.Start();
	Connect();
	Run(19.5);
	EXPECT_EQ(1, SentFrames().Num()) << "the handshake alone";
	ReplyHandshake();
	Run(19.5);
	EXPECT_EQ(2, SentFrames().Num()) << "the handshake and the authentication request";
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
}

// ---------------------------------------------------------------------------------------------------------------
// What one tick spends on the relay's input.

TEST_F(FRelayConnectionTest, AStreamWithoutSeparatorsIsReadAFewChunksPerTick)
{
	BringUp();
	TArray<uint8> Bytes;
	Bytes.Init('x', 16384);
	for (int32 Index = 0; Index < 64; ++Index)
	{
		Transport.ReceiveBytes(Bytes);
	}
	Connection.Tick();
	const int32 PerTick = FKvRelayConnection::MaxBytesPerTick / 16384;
	EXPECT_EQ(64 - PerTick, Transport.Pending());
	for (int32 Tick = 1; Tick < 64 / PerTick; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(0, Transport.Pending());
	EXPECT_LE(Connection.GetReceiveBuffer().Held(), FKvFrameReassembler::RxLimit);
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, ALongFrameIsDecodedOverSeveralTicksAndTheFramesAfterItWait)
{
	BringUp();
	Recorder.Clear();
	// 3000 strings, 120 KiB: a few ticks of decoding. The relay's frames arrive in one read.
	FString Long = TEXT("\"m\"");
	for (int32 Index = 1; Index < 3000; ++Index)
	{
		Long += TEXT(",\"") + FString::ChrN(38, TEXT('m')) + TEXT("\"");
	}
	TArray<uint8> Chunk;
	for (const FString& Frame : {Invocation(KvTopics::WebChat, TEXT("{\"N\":1,\"Lines\":[") + Long + TEXT("]}")),
			 Invocation(KvTopics::WebChat, TEXT("{\"N\":2}"))})
	{
		TArray<uint8> Bytes;
		KvJson::ToUtf8(Frame, Bytes);
		Chunk.Append(Bytes);
		Chunk.Add(static_cast<uint8>(KvJson::RecordSeparator));
	}
	Transport.ReceiveBytes(Chunk);
	int32 Ticks = 0;
	while (Recorder.Of(KvTopics::WebChat).Num() < 2 && Ticks < 100)
	{
		Connection.Tick();
		++Ticks;
	}
	const TArray<FBusRecorder::FEvent> Chats = Recorder.Of(KvTopics::WebChat);
	ASSERT_EQ(2, Chats.Num());
	int64 First = 0;
	int64 Second = 0;
	EXPECT_TRUE(Chats[0].Data->TryGetInteger(TEXT("N"), First) && First == 1);
	EXPECT_TRUE(Chats[1].Data->TryGetInteger(TEXT("N"), Second) && Second == 2);
	EXPECT_EQ(3000, Chats[0].Data->Find(TEXT("Lines"))->Items.Num());
	EXPECT_GE(Ticks, Long.Len() / FKvRelayConnection::MaxBytesPerTick) << "decoded a slice a tick";

	// A session that ends while a frame is being decoded takes the frame with it: the next session never sees it.
	Recorder.Clear();
	Receive(Invocation(KvTopics::WebChat, TEXT("{\"N\":3,\"Lines\":[") + Long + TEXT("]}")));
	Connection.Tick();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	ASSERT_EQ(EKvConnectionState::Down, Connection.GetState());
	ASSERT_TRUE(RedialNow());
	Open();
	for (int32 Tick = 0; Tick < 20; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	EXPECT_EQ(0, Recorder.Of(KvTopics::WebChat).Num());
}

TEST_F(FRelayConnectionTest, AFrameOfAnyNumberOfValuesIsDecodedAndTheSessionGoesOn)
{
	// Only the reassembler's limit bounds a frame: 5000 elements in 10 KiB, 30 000 members in 240 KiB.
	BringUp();
	Recorder.Clear();
	FString Elements;
	for (int32 Index = 0; Index < 5000; ++Index)
	{
		Elements += Index > 0 ? TEXT(",1") : TEXT("1");
	}
	FString Members;
	for (int32 Index = 0; Index < 30000; ++Index)
	{
		Members += FString::Printf(TEXT("%s\"k%d\":%d"), Index > 0 ? TEXT(",") : TEXT(""), Index, Index);
	}
	Receive(Invocation(KvTopics::WebChat, TEXT("{\"N\":1,\"Lines\":[") + Elements + TEXT("]}")));
	Receive(Invocation(KvTopics::WebChat, TEXT("{\"N\":2,") + Members + TEXT("}")));
	Receive(Invocation(KvTopics::WebChat, TEXT("{\"N\":3}")));
	for (int32 Tick = 0; Tick < 40; ++Tick)
	{
		Connection.Tick();
	}
	const TArray<FBusRecorder::FEvent> Chats = Recorder.Of(KvTopics::WebChat);
	ASSERT_EQ(3, Chats.Num()) << Log.Dump();
	EXPECT_EQ(5000, Chats[0].Data->Find(TEXT("Lines"))->Items.Num());
	EXPECT_EQ(30001, Chats[1].Data->Num());
	int64 Last = 0;
	EXPECT_TRUE(Chats[1].Data->TryGetInteger(TEXT("K29999"), Last) && Last == 29999);
	EXPECT_EQ(0, Log.CountContaining(TEXT("undecodable"))) << Log.Dump();
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, AnAuthenticationResponseHoldingManyValuesAuthenticates)
{
	// A relay may add what it likes to its response: 5000 values more than this server reads.
	std::string Response = R"({"Success":true,"ServerVersion":"2.0","Extra":[)";
	for (int32 Index = 0; Index < 5000; ++Index)
	{
		Response += Index > 0 ? ",0" : "0";
	}
	Response += "]}";
	Connection.Start();
	Connect();
	ReplyHandshake();
	Accept(Response.c_str());
	// A long response may take a few ticks to decode, well within the deadline.
	for (int32 Tick = 0; Tick < 3; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
	EXPECT_EQ(1, Log.CountContaining(TEXT("authenticated with the relay")));
	EXPECT_EQ(1, Recorder.Of(KvTopics::InternalAuthenticated).Num());
	EXPECT_EQ(0, Log.CountContaining(TEXT("undecodable")));
}

TEST_F(FRelayConnectionTest, BareSeparatorsDoNotHoldARealFrameBack)
{
	// 2 MiB of empty frames used to take 16384 ticks of 128 frames each.
	BringUp();
	Recorder.Clear();
	TArray<uint8> Separators;
	Separators.Init(static_cast<uint8>(KvJson::RecordSeparator), 16384);
	for (int32 Index = 0; Index < 128; ++Index)
	{
		Transport.ReceiveBytes(Separators);
	}
	Transport.ReceiveFrame(Invocation(KvTopics::WebChat, TEXT("{}")));
	const int32 Enough = 2 * 1048576 / FKvRelayConnection::MaxBytesPerTick + 2;
	for (int32 Tick = 0; Tick < Enough && Recorder.Of(KvTopics::WebChat).Num() == 0; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(1, Recorder.Of(KvTopics::WebChat).Num());
	EXPECT_EQ(0, Log.CountContaining(TEXT("<- ")) - Log.CountContaining(TEXT("<- {")));
}

// ---------------------------------------------------------------------------------------------------------------
// The token and the relay's text in the log.

TEST_F(FRelayConnectionTest, TheRelaysTextGoesBackCleanedAndIsRedactedOnlyInTheLog)
{
	// The relay holds the token: what it said goes back in the outage report as it was cleaned. Only the log must
	// not show the token, not even the part a cut leaves.
	const std::string Token = TokenText;
	BringUp();
	const std::string Error = std::string(110, 'x') + Token;
	Receive(U(("{\"type\":7,\"error\":\"" + Error + "\"}").c_str()));
	const FString Cut = U(Error.substr(0, FKvRelayConnection::MaxReasonChars).c_str());
	EXPECT_EQ(Cut, Connection.GetLastReason());
	EXPECT_TRUE(Log.Has(U(("connection lost (" + std::string(110, 'x') + "<redacted>)").c_str()))) << Log.Dump();

	ASSERT_TRUE(RedialNow());
	Open(("{\"Success\":true,\"ServerVersion\":\"v " + Token + "\"}").c_str());
	EXPECT_TRUE(SentFrames().Last().Contains(TEXT("\"Reason\":\"") + Cut + TEXT("\""), ESearchCase::CaseSensitive))
		<< ToStd(SentFrames().Last());
	Receive(U(R"({"type":7})"));
	ASSERT_TRUE(RedialNow());
	Open();
	EXPECT_TRUE(SentFrames().Last().Contains(
		TEXT("\"PreviousServerVersion\":\"v ") + U(TokenText) + TEXT("\""), ESearchCase::CaseSensitive))
		<< ToStd(SentFrames().Last());
	EXPECT_EQ(0, Log.CountContaining(U(Token.substr(0, KvLogText::TokenHeadChars).c_str()))) << Log.Dump();
}

TEST_F(FRelayConnectionTest, AShortTokenEchoedManyTimesIsRedactedInTheLogAndTheReasonKeepsItsLength)
{
	Settings.Settings.Token = TEXT("k9");
	BringUp();
	std::string Echoes;
	for (int32 Index = 0; Index < 64; ++Index)
	{
		Echoes += "k9";
	}
	Receive(U(("{\"type\":7,\"error\":\"" + Echoes + "\"}").c_str()));
	EXPECT_EQ(U(Echoes.c_str()), Connection.GetLastReason());
	EXPECT_EQ(0, Log.CountContaining(TEXT("k9"))) << Log.Dump();
	EXPECT_EQ(1, Log.CountContaining(TEXT("the relay token is shorter than 16 characters")));
}

TEST_F(FRelayConnectionTest, AReasonIsCutBetweenCharactersNotInsideOne)
{
	FString Reason = FString::ChrN(FKvRelayConnection::MaxReasonChars - 1, TEXT('x'));
	Reason.AppendChar(static_cast<TCHAR>(0xD83D));
	Reason.AppendChar(static_cast<TCHAR>(0xDE00));
	EXPECT_EQ(
		FString::ChrN(FKvRelayConnection::MaxReasonChars - 1, TEXT('x')), FKvRelayConnection::CleanReason(Reason));
}

TEST_F(FRelayConnectionTest, TheTokenEscapedInAFrameIsRedactedInTheEcho)
{
	Settings.Settings.Token = TEXT("t\"ok\\en");
	BringUp();
	Receive(
		U(R"({"type":1,"target":"v1/kestovan/web/chat","arguments":[{"Message":"t\"ok\\en and t\u0022ok\u005cen"}]})"));
	EXPECT_TRUE(HasLine(ELevel::Debug,
		U(R"(<- {"type":1,"target":"v1/kestovan/web/chat","arguments":[{"Message":"<redacted> and <redacted>"}]})")))
		<< Log.Dump();
}

TEST_F(FRelayConnectionTest, RelayTextCannotForgeALogLine)
{
	// Echoed as received while debugging: a newline and terminal codes must not start a line of their own.
	BringUp();
	const char Frame[] = "x\nLogKestovan: authenticated with the relay\x1b[2K\r\x9b";
	Transport.ReceiveBytes(reinterpret_cast<const uint8*>(Frame), sizeof(Frame) - 1);
	Transport.ReceiveBytes({static_cast<uint8>(KvJson::RecordSeparator)});
	Connection.Tick();
	for (const FCapturingLog::FLine& Line : Log.Lines)
	{
		for (const TCHAR C : Line.Text.GetCharArray())
		{
			EXPECT_FALSE(C != 0 && (C < 0x20 || (C >= 0x7F && C <= 0x9F))) << ToStd(Line.Text);
		}
	}
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("<- x\\nLogKestovan: authenticated with the relay\\u001b[2K\\r\uFFFD")))
		<< Log.Dump();
}

TEST_F(FRelayConnectionTest, RepeatedUndecodableFramesAreLimitedAndCounted)
{
	BringUp();
	for (int32 Second = 0; Second < 30; ++Second)
	{
		TArray<uint8> Garbage;
		for (int32 Frame = 0; Frame < 100; ++Frame)
		{
			Garbage.Append(reinterpret_cast<const uint8*>("not json\x1e"), 9);
		}
		Transport.ReceiveBytes(Garbage);
		Connection.Tick();
		Clock.Advance(1.0);
		Sink.Flush();
	}
	EXPECT_LE(Log.CountContaining(TEXT("wire: undecodable frame")), 3 * FKvLogSink::LinesPerWindow + 3);
	EXPECT_EQ(3, Log.CountContaining(TEXT("more lines like \"wire: undecodable frame"))) << Log.Dump();
	EXPECT_TRUE(
		Log.Has(FString::Printf(TEXT("log: %d more lines like \"wire: undecodable frame ...\" were left out in 10s"),
			1000 - FKvLogSink::LinesPerWindow)))
		<< Log.Dump();
}

TEST_F(FRelayConnectionTest, AStalledRelayThatFillsTheBacklogIsNamedInTheLog)
{
	BringUp();
	Transport.Fail(TEXT("send_backlog"));
	Connection.Tick();
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("wire: the link to the relay failed (send_backlog)"))) << Log.Dump();
	EXPECT_TRUE(Log.Has(TEXT("connection lost (transport_closed)")));

	ASSERT_TRUE(RedialNow());
	Open();
	Log.Clear();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	EXPECT_EQ(0, Log.CountContaining(TEXT("failed"))) << "a plain close says so once";
}

// ---------------------------------------------------------------------------------------------------------------
// Sending.

TEST_F(FRelayConnectionTest, SendEventWritesOnlyWhenReadyAndRefusesWhatCanNeverBeSent)
{
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("Name"), TEXT("Ann"));
	EXPECT_EQ(EKvSendResult::Retry, Connection.SendEvent(KvTopics::PlayerChat, Data));
	Connection.Start();
	Connect();
	EXPECT_EQ(EKvSendResult::Retry, Connection.SendEvent(KvTopics::PlayerChat, Data));
	EXPECT_EQ(1, SentFrames().Num()) << "only the handshake";
	ReplyHandshake();
	Accept();
	Log.Clear();

	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Data));
	EXPECT_EQ(U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/player/chat","Data":{"Name":"Ann"}}]})"),
		SentFrames().Last());
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("-> ") + SentFrames().Last()));
	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, nullptr));
	EXPECT_EQ(U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/player/chat","Data":{}}]})"),
		SentFrames().Last());

	const int32 Before = Transport.Sent.Num();
	const char* Malformed[] = {"v1/player chat", "", "v1/player:chat", "v1/pl\xc3\xa4yer"};
	for (const char* Topic : Malformed)
	{
		EXPECT_EQ(EKvSendResult::Permanent, Connection.SendEvent(U(Topic), Data)) << Topic;
	}
	EXPECT_EQ(4, Log.CountContaining(TEXT("wire: refusing to send a malformed topic")));
	EXPECT_EQ(Before, Transport.Sent.Num());

	Transport.bAcceptSends = false;
	EXPECT_EQ(EKvSendResult::Retry, Connection.SendEvent(KvTopics::PlayerChat, Data));
}

TEST_F(FRelayConnectionTest, FrameSizeLimitCountsEncodedBytes)
{
	BringUp();
	const auto WithText = [](const FString& Text)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->TextAlways(TEXT("M"), Text);
		return Data;
	};
	const int32 Room =
		FKvRelayConnection::MaxFrameBytes - KvJson::EncodeEventFrame(KvTopics::PlayerChat, WithText(TEXT(""))).Len();

	const int32 Before = Transport.Sent.Num();
	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, WithText(FString::ChrN(Room, TEXT('a')))));
	EXPECT_EQ(Before + 60001, Transport.Sent.Num());

	Log.Clear();
	EXPECT_EQ(EKvSendResult::Permanent,
		Connection.SendEvent(KvTopics::PlayerChat, WithText(FString::ChrN(Room + 1, TEXT('a')))));
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("wire: frame of 60001 bytes is too large to send"))) << Log.Dump();

	// Two-byte characters count twice: fewer than 60000 characters, more than 60000 bytes.
	Log.Clear();
	EXPECT_EQ(EKvSendResult::Permanent,
		Connection.SendEvent(KvTopics::PlayerChat, WithText(FString::ChrN(Room / 2 + 1, static_cast<TCHAR>(0xE9)))));
	EXPECT_EQ(1, Log.CountContaining(TEXT("is too large to send")));
	EXPECT_EQ(Before + 60001, Transport.Sent.Num());
}

// ---------------------------------------------------------------------------------------------------------------
// Shutdown.

TEST_F(FRelayConnectionTest, ShutdownEndsQuietlyForGoodUntilTheNextStart)
{
	BringUp();
	const int32 Closes = Transport.CloseCount;
	Log.Clear();
	Recorder.Clear();
	Connection.Shutdown();
	EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
	EXPECT_EQ(Closes + 1, Transport.CloseCount);
	Run(300.0);
	EXPECT_EQ(0, Log.Lines.Num()) << Log.Dump();
	EXPECT_EQ(0, Recorder.Events.Num());
	EXPECT_EQ(1, Transport.ConnectCount);
	EXPECT_TRUE(Connection.GetLastReason().IsEmpty());

	Connection.Start();
	EXPECT_EQ(2, Transport.ConnectCount);
	EXPECT_EQ(EKvConnectionState::Dialing, Connection.GetState());
}

TEST_F(FRelayConnectionTest, ShutdownCancelsAScheduledRedial)
{
	Connection.Start();
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	Connection.Shutdown();
	Run(300.0);
	EXPECT_EQ(1, Transport.ConnectCount);
}

// ---------------------------------------------------------------------------------------------------------------
// The operator's reconnect.

TEST_F(FRelayConnectionTest, ReconnectDuringARedialWaitDialsAtOnceAndStartsTheDelayOver)
{
	BringUp();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	// The session lost at once and three failed dials: the wait has grown to 40 s.
	for (int32 Dial = 0; Dial < 3; ++Dial)
	{
		ASSERT_TRUE(RedialNow());
		Transport.Fail(TEXT("connect_failed"));
		Connection.Tick();
	}
	EXPECT_EQ(40, ReconnectSeconds().Last() / 10 * 10) << Log.Dump();
	double DueAt = 0.0;
	ASSERT_TRUE(Connection.GetNextDialAt(DueAt));
	EXPECT_GE(DueAt - Clock.Time, 40.0);

	const int32 Dials = Transport.ConnectCount;
	EXPECT_TRUE(Connection.Reconnect());
	EXPECT_EQ(Dials + 1, Transport.ConnectCount) << "dialled at once";
	EXPECT_EQ(EKvConnectionState::Dialing, Connection.GetState());
	EXPECT_FALSE(Connection.GetNextDialAt(DueAt));

	// The next failure waits the base interval again; the outage report still counts every dial.
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	EXPECT_GE(ReconnectSeconds().Last(), 5);
	EXPECT_LE(ReconnectSeconds().Last(), 6);
	ASSERT_TRUE(RedialNow());
	Open();
	EXPECT_TRUE(SentFrames().Last().Contains(TEXT("\"Reason\":\"transport_closed\",\"Attempts\":5,")))
		<< ToStd(SentFrames().Last());
}

TEST_F(FRelayConnectionTest, ReconnectOfAReadyLinkAnnouncesTheLossAndReportsItAsTheOperators)
{
	BringUp();
	Recorder.Clear();
	EXPECT_TRUE(Connection.Reconnect());
	EXPECT_TRUE(Log.Has(TEXT("connection lost (operator_reconnect)")));
	EXPECT_EQ(1, Recorder.Of(KvTopics::InternalLost).Num());
	EXPECT_EQ(2, Transport.ConnectCount);
	EXPECT_EQ(TEXT("operator_reconnect"), Connection.GetLastLossReason());
	Open();
	EXPECT_TRUE(SentFrames().Last().Contains(TEXT("\"Reason\":\"operator_reconnect\",\"Attempts\":1,")))
		<< ToStd(SentFrames().Last());
	EXPECT_TRUE(Connection.HasLastLoss()) << "the last loss outlives the authentication that follows it";
}

TEST_F(FRelayConnectionTest, ReconnectSetsARefusalAsideForOneMoreTryAndNothingAfterShutdown)
{
	Connection.Start();
	Connect();
	ReplyHandshake();
	Accept(R"({"Success":false,"Retryable":false,"Reason":"token revoked"})");
	ASSERT_TRUE(Connection.IsRefused());

	EXPECT_TRUE(Connection.Reconnect());
	EXPECT_FALSE(Connection.IsRefused());
	EXPECT_EQ(2, Transport.ConnectCount);
	// Refused again: it stops again, with no redial of its own.
	Connect();
	ReplyHandshake();
	Accept(R"({"Success":false,"Retryable":false,"Reason":"token revoked"})");
	EXPECT_TRUE(Connection.IsRefused());
	Run(600.0);
	EXPECT_EQ(2, Transport.ConnectCount);

	Connection.Shutdown();
	EXPECT_FALSE(Connection.Reconnect());
	Run(600.0);
	EXPECT_EQ(2, Transport.ConnectCount);
}

TEST_F(FRelayConnectionTest, StateTimesAndTheLatestLossAreKept)
{
	Clock.Time = 1000.0;
	Connection.Start();
	EXPECT_EQ(1000.0, Connection.GetStateSince());
	EXPECT_EQ(TEXT("relay.test"), Connection.GetDialledHost());
	EXPECT_EQ(13000, Connection.GetDialledPort());
	EXPECT_FALSE(Connection.HasLastLoss());
	Clock.Time = 1003.0;
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	EXPECT_EQ(1003.0, Connection.GetStateSince());
	EXPECT_EQ(TEXT("dial_failed"), Connection.GetLastLossReason());
	EXPECT_EQ(1003.0, Connection.GetLastLossAt());
	double Since = 0.0;
	ASSERT_TRUE(Connection.GetOutageSince(Since));
	EXPECT_EQ(1000.0, Since) << "the outage began with the first dial";

	ASSERT_TRUE(RedialNow());
	const double ReadyAt = Clock.Time;
	Open();
	EXPECT_EQ(ReadyAt, Connection.GetStateSince());
	EXPECT_FALSE(Connection.GetOutageSince(Since));
	EXPECT_EQ(TEXT("dial_failed"), Connection.GetLastLossReason());
}

}

// ---------------------------------------------------------------------------------------------------------------
// Events whose frames the relay's TCP never acknowledged when the link was lost.

class FUnacknowledgedTest : public FRelayConnectionTest
{
public:
	TArray<FKvEgressBridge::FPending> HandedBack;
	int32 Handovers = 0;

	FUnacknowledgedTest()
	{
		// The relay acknowledges nothing unless a test says so.
		Transport.Unacknowledged = FScriptedTransport::NothingAcknowledged;
		Connection.OnUnacknowledged = [this](TArray<FKvEgressBridge::FPending>& Events)
		{
			++Handovers;
			HandedBack.Append(Events);
		};
	}

	static TSharedRef<FKvObject> Numbered(int32 N)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("N"), N);
		return Data;
	}

	/** Sends events First to Last; returns the size on the wire of each, in order. */
	TArray<int32> SendNumbered(int32 First, int32 Last)
	{
		TArray<int32> Sizes;
		for (int32 N = First; N <= Last; ++N)
		{
			const int32 Before = Transport.Sent.Num();
			EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Numbered(N)));
			Sizes.Add(Transport.Sent.Num() - Before);
		}
		return Sizes;
	}

	/** The numbers of the chat events handed back, in order; the outage report of a later session is passed over. */
	TArray<int64> HandedBackNumbers() const
	{
		TArray<int64> Out;
		for (const FKvEgressBridge::FPending& Event : HandedBack)
		{
			if (Event.Topic == KvTopics::Reestablished)
			{
				continue;
			}
			int64 N = -1;
			EXPECT_TRUE(Event.Data.IsValid() && Event.Data->TryGetInteger(TEXT("N"), N));
			EXPECT_EQ(FString(KvTopics::PlayerChat), Event.Topic);
			Out.Add(N);
		}
		return Out;
	}

	void LoseLink()
	{
		Transport.Fail(TEXT("transport_closed"));
		Connection.Tick();
		ASSERT_EQ(EKvConnectionState::Down, Connection.GetState());
	}
};

TEST_F(FUnacknowledgedTest, EventsPastTheAcknowledgedPointGoBackWholeInOrderAndTheStreamIsReset)
{
	struct FCase
	{
		const char* Name;
		/** Unacknowledged bytes at the end of the stream, from the sizes of the three event frames. */
		std::function<int64(const TArray<int32>&)> Unacknowledged;
		TArray<int64> Expected;
	};
	const FCase Cases[] = {
		{"all acknowledged", [](const TArray<int32>&) { return 0; }, {}},
		{"the last frame exactly", [](const TArray<int32>& S) { return S[2]; }, {3}},
		{"the last byte of the second", [](const TArray<int32>& S) { return S[2] + 1; }, {2, 3}},
		{"all but the first byte of the first", [](const TArray<int32>& S) { return S[0] + S[1] + S[2] - 1; },
			{1, 2, 3}},
		{"the whole stream, handshake and authentication included",
			[this](const TArray<int32>&) { return static_cast<int64>(Transport.Sent.Num()); }, {1, 2, 3}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		HandedBack.Reset();
		Handovers = 0;
		Transport.AbortCount = 0;
		Connection.Shutdown();
		BringUp();
		const TArray<int32> Sizes = SendNumbered(1, 3);
		Transport.Unacknowledged = Case.Unacknowledged(Sizes);
		LoseLink();
		EXPECT_EQ(Case.Expected, HandedBackNumbers());
		EXPECT_EQ(Case.Expected.Num() > 0 ? 1 : 0, Handovers);
		EXPECT_EQ(1, Transport.AbortCount) << "the old stream can deliver nothing late";
		EXPECT_EQ(0, Connection.GetUnconfirmedEvents());
	}
}

TEST_F(FUnacknowledgedTest, PayloadsGoBackSharedAndPingsAndTheOutageReportFollowTheStream)
{
	BringUp();
	const TSharedRef<FKvObject> Data = Numbered(7);
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Data));
	Run(16.0, 1.0); // a ping goes out
	ASSERT_TRUE(SentFrames().Last().Contains(TEXT("\"type\":6")));
	LoseLink();
	ASSERT_EQ(1, HandedBack.Num()) << "the ping is not an event";
	EXPECT_EQ(Data, HandedBack[0].Data);

	// The outage report is an event of the new session like any other.
	HandedBack.Reset();
	ASSERT_TRUE(RedialNow());
	Open();
	LoseLink();
	ASSERT_EQ(1, HandedBack.Num());
	EXPECT_EQ(FString(KvTopics::Reestablished), HandedBack[0].Topic);
}

TEST_F(FUnacknowledgedTest, WhatTheRelayAcknowledgedIsLetGoAtTheNextTickAndItsPayloadReleased)
{
	BringUp();
	const TSharedRef<FKvObject> Data = Numbered(1);
	ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Data));
	SendNumbered(2, 3);
	EXPECT_EQ(3, Connection.GetUnconfirmedEvents());
	EXPECT_EQ(2, Data.GetSharedReferenceCount()) << "held while unacknowledged";

	Transport.Unacknowledged = 1; // the last byte of event 3 has not arrived
	Connection.Tick();
	EXPECT_EQ(1, Connection.GetUnconfirmedEvents());
	EXPECT_EQ(1, Data.GetSharedReferenceCount()) << "released once acknowledged";
	LoseLink();
	EXPECT_EQ(TArray<int64>({3}), HandedBackNumbers());
}

TEST_F(FUnacknowledgedTest, ALinkLostBeforeAuthenticationHandsBackNothing)
{
	// Lost while awaiting the authentication response: only the handshake and the request were written.
	Connection.Start();
	Connect();
	ReplyHandshake();
	ASSERT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	Transport.Unacknowledged = Transport.Sent.Num();
	LoseLink();
	EXPECT_EQ(0, Handovers);

	// And a session that was ready once, then a dial that never got further.
	ASSERT_TRUE(RedialNow());
	Open();
	SendNumbered(1, 2);
	Transport.Unacknowledged = 0;
	LoseLink();
	ASSERT_TRUE(RedialNow());
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	EXPECT_EQ(0, Handovers) << "what was acknowledged, and a failed dial, hand nothing back";
}

TEST_F(FUnacknowledgedTest, WhereThePlatformCannotTellTheLinkClosesAsBeforeAndSaysSoOnce)
{
	Transport.bKnowsAcknowledged = false;
	const FString Line = TEXT("wire: this platform cannot tell which events the relay received; those sent just "
							  "before a link is lost may be lost");
	for (int32 Loss = 0; Loss < 2; ++Loss)
	{
		if (Loss == 0)
		{
			BringUp();
		}
		else
		{
			ASSERT_TRUE(RedialNow());
			Open();
		}
		SendNumbered(1, 2);
		Connection.Tick(); // asked at the tick too
		SendNumbered(3, 4);
		LoseLink();
	}
	EXPECT_EQ(0, Handovers);
	EXPECT_EQ(0, Connection.GetUnconfirmedEvents());
	EXPECT_EQ(0, Transport.AbortCount) << "closed as usual, so the platform may still deliver the rest";
	EXPECT_EQ(1, Log.CountContaining(Line)) << Log.Dump();
}

TEST_F(FUnacknowledgedTest, ALongSessionRemembersABoundedTailAndSaysWhenOlderEventsAreLost)
{
	BringUp();
	const int32 Count = 2 * FKvRelayConnection::MaxUnconfirmedEvents + 500;
	const TArray<int32> Sizes = SendNumbered(1, Count);
	EXPECT_EQ(FKvRelayConnection::MaxUnconfirmedEvents, Connection.GetUnconfirmedEvents());

	// The tail of the ring: the newest frames, in order across its wrap, as far as they were not acknowledged.
	Transport.Unacknowledged = Sizes.Last() + Sizes[Count - 2] + 1;
	LoseLink();
	EXPECT_EQ(TArray<int64>({Count - 2, Count - 1, Count}), HandedBackNumbers());
	EXPECT_EQ(0, Log.CountContaining(TEXT("the oldest of them are lost")));

	HandedBack.Reset();
	Transport.Unacknowledged = FScriptedTransport::NothingAcknowledged;
	ASSERT_TRUE(RedialNow());
	Open();
	SendNumbered(1, Count);
	LoseLink();
	const TArray<int64> Back = HandedBackNumbers();
	ASSERT_EQ(FKvRelayConnection::MaxUnconfirmedEvents, Back.Num());
	EXPECT_EQ(Count, Back.Last());
	for (int32 Index = 1; Index < Back.Num(); ++Index)
	{
		ASSERT_EQ(Back[Index - 1] + 1, Back[Index]);
	}
	EXPECT_TRUE(HasLine(ELevel::Error,
		TEXT("wire: more than 1000 events were never acknowledged; the oldest of them "
			 "are lost")))
		<< Log.Dump();
}

TEST_F(FUnacknowledgedTest, NoMoreIsHandedBackThanTheNextSessionCanWriteAtOnce)
{
	BringUp();
	int64 Newest = 0;
	for (int32 N = 1; N <= 20; ++N)
	{
		const TSharedRef<FKvObject> Data = Numbered(N);
		Data->Text(TEXT("Padding"), FString::ChrN(40000, TEXT('p')));
		ASSERT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Data));
		Newest = Transport.Sent.Num();
	}
	LoseLink();
	const TArray<int64> Back = HandedBackNumbers();
	ASSERT_GT(Back.Num(), 0);
	EXPECT_EQ(20, Back.Last());
	EXPECT_EQ(20 - Back.Num() + 1, Back[0]) << "the newest, in order";
	const int64 FrameBytes = Newest / 20;
	EXPECT_LE(Back.Num() * FrameBytes, FKvRelayConnection::MaxResendBytes);
	EXPECT_GT((Back.Num() + 1) * FrameBytes, FKvRelayConnection::MaxResendBytes);
	EXPECT_TRUE(HasLine(ELevel::Error,
		TEXT("wire: more than 524288 bytes of events were never acknowledged; the oldest "
			 "of them are lost")))
		<< Log.Dump();
}

// ---------------------------------------------------------------------------------------------------------------
// A relay slower than the match: events wait in the backlog, not the transport; one that stops reading is dropped.

TEST_F(FUnacknowledgedTest, AnEventWaitsForRoomInTheTransportWithoutFailingIt)
{
	BringUp();
	const int64 Limit = FKvRelayConnection::BackPressureBytes;
	const struct
	{
		int64 Unsent;
		EKvSendResult Expected;
	} Cases[] = {{0, EKvSendResult::Ok}, {Limit, EKvSendResult::Ok}, {Limit + 1, EKvSendResult::Retry},
		{4 * Limit, EKvSendResult::Retry}};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Unsent);
		Transport.Unsent = Case.Unsent;
		const int32 Before = Transport.Sent.Num();
		EXPECT_EQ(Case.Expected, Connection.SendEvent(KvTopics::PlayerChat, Numbered(1)));
		EXPECT_EQ(Case.Expected == EKvSendResult::Ok, Transport.Sent.Num() > Before) << "nothing handed over";
		EXPECT_EQ(EKvTransportState::Connected, Transport.State);
		EXPECT_EQ(Case.Unsent, Connection.GetUnsentBytes());
	}
	// A frame that can never be sent is refused for good however full the transport is.
	EXPECT_EQ(EKvSendResult::Permanent, Connection.SendEvent(TEXT("v1/player chat"), nullptr));
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FUnacknowledgedTest, ARelayThatStopsReadingIsDroppedOnceAfterTheLimitAndItsEventsGoBack)
{
	BringUp();
	SendNumbered(1, 3);
	Transport.bPeerStalled = true;
	Transport.Unsent = FKvRelayConnection::BackPressureBytes + 1;
	const double StalledAt = Clock.Now();
	// It still pings, so the link is not silent, and our keep-alive pings pile up behind the rest.
	while (Clock.Now() - StalledAt < FKvRelayConnection::SendStallSeconds - 0.5)
	{
		Clock.Advance(0.5);
		Transport.ReceiveFrame(TEXT("{\"type\":6}"));
		Connection.Tick();
		ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Log.Dump();
	}
	EXPECT_GT(Transport.Unsent, FKvRelayConnection::BackPressureBytes + 1) << "our pings went on";
	Run(1.0);
	EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
	EXPECT_EQ(1, Log.CountContaining(TEXT("wire: the relay has taken none of the ")));
	EXPECT_EQ(1, Log.CountContaining(TEXT("bytes waiting to be sent for 45s; treating the connection as stalled")));
	EXPECT_TRUE(HasLine(ELevel::Info, TEXT("connection lost (send_stalled)")));
	EXPECT_EQ(TEXT("send_stalled"), Connection.GetLastReason());
	EXPECT_EQ(TArray<int64>({1, 2, 3}), HandedBackNumbers()) << "the relay's TCP acknowledged none of them";
	EXPECT_EQ(0, Connection.GetUnsentBytes());
	Run(3.0);
	EXPECT_EQ(1, Log.CountContaining(TEXT("connection lost (")));
}

TEST_F(FRelayConnectionTest, ARelayThatReadsSlowlyOrTakesAllIsNeverDroppedForIt)
{
	const struct
	{
		const char* Name;
		/** What the relay takes every 30 s, and what the server hands over every 0.5 s meanwhile. */
		int64 TakenEvery30s;
		bool bWrites;
	} Cases[] = {{"a few bytes every 30 s", 100, false}, {"everything at once", 1 << 30, true}};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Connection.Shutdown();
		BringUp();
		Transport.bPeerStalled = true;
		Transport.Unsent = FKvRelayConnection::BackPressureBytes;
		for (int32 Step = 1; Step <= 600; ++Step)
		{
			Clock.Advance(0.5);
			if (Case.bWrites)
			{
				Connection.SendEvent(KvTopics::PlayerChat, nullptr);
			}
			if (Step % 60 == 0)
			{
				Transport.Unsent = FMath::Max<int64>(0, Transport.Unsent - Case.TakenEvery30s);
				Transport.ReceiveFrame(TEXT("{\"type\":6}"));
			}
			Connection.Tick();
		}
		EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Log.Dump();
		EXPECT_EQ(0, Log.CountContaining(TEXT("stalled")));
	}
}
