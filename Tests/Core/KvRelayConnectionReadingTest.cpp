/*
 * Feeds scripted bytes to the relay connection and checks what reaches the bus, the log and the
 * transport. Bytes queued on the transport are read by Connection.Tick, joined into frames at the
 * record separator, decoded, and published as events that Recorder collects. Time moves only
 * through the manual clock and work happens only in Tick, so a test decides exactly how much each
 * tick gets to handle. Most tests begin with BringUp, which leaves the session Ready, and after a
 * drop they call RedialNow and then Open to get a new one.
 */
#include "KvRelayConnectionFixture.h"

#include <gtest/gtest.h>

namespace
{
// ---------------------------------------------------------------------------------------------------------------
// Received frames.

TEST_F(FRelayConnectionTest, BurstOfTwoHundredFramesIsHandled128ThenTheRest)
{
	BringUp();
	TArray<uint8> Burst;
	// All 200 frames go into one chunk, so what splits them is the limit on frames per tick and
	// not the one on reads: 128 in the first tick, the other 72 in the second.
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
		// N starts at -1, which no frame carries. Comparing it with the index shows that nothing
		// was lost, repeated or reordered where the first tick stopped.
		int64 N = -1;
		ASSERT_TRUE(Chats[Index].Data.IsValid() && Chats[Index].Data->TryGetInteger(TEXT("N"), N));
		EXPECT_EQ(Index, N);
	}
}

TEST_F(FRelayConnectionTest, ReadsAtMost64ChunksPerTickAndPausesWhileAMebibyteIsHeld)
{
	BringUp();
	// Here each frame is a chunk of its own, so the limit on reads applies first: 64 of the 70 are
	// read and 6 stay in the transport for the next tick.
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
	// A frame is 3965 bytes plus its separator, so 300 of them make 1,189,800 bytes, which the
	// assertion below confirms is over HeldLimit.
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
	// Taking 1 off leaves out the separator. PerTick is rounded down because a frame that the
	// tick's budget does not finish is published in a later tick.
	const int32 FrameChars = Big.Num() / 300 - 1;
	const int32 PerTick = FKvRelayConnection::MaxBytesPerTick / FrameChars;
	EXPECT_EQ(PerTick, Recorder.Of(KvTopics::WebChat).Num());
	// One tick has already run. The extra one makes up for the rounding of 300 / PerTick and lets
	// the waiting NetworkChat frame be read once the held bytes have shrunk.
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
	// Both end the session: a close frame, and an invocation that carries a non-empty error.
	const char* Droppers[] = {R"({"type":7})", R"({"type":1,"error":"bye"})"};
	BringUp();
	for (const char* Dropper : Droppers)
	{
		// The first round uses the session from BringUp. The second finds it Down, because the
		// first dropper ended it, and has to dial again.
		if (Connection.GetState() != EKvConnectionState::Ready)
		{
			ASSERT_TRUE(RedialNow());
			Open();
		}
		Recorder.Clear();
		TArray<uint8> Chunk;
		// The three frames share one chunk, so the second chat is already in the connection's
		// hands when the dropper is handled.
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
		// Another tick on the dead session would publish the second chat if it had been kept, so
		// the count must still be 1.
		Connection.Tick();
		EXPECT_EQ(1, Recorder.Of(KvTopics::WebChat).Num()) << Dropper;
	}
	// A close without an error text is logged with the reason "closed"; otherwise the relay's own
	// text is the reason.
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
		// Set after Connect, so the handshake itself still goes out and the authentication request
		// is the write that fails.
		Transport.bFailOnSend = true;
		// Emptied so that the checks below see the lines of this round's tick and not those of the
		// round before.
		Log.Lines.Empty();
		Connection.Tick();
		// Sending has to work again before the next round, whose handshake would otherwise fail
		// too.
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
	// The first is valid JSON but not an object, the second is no JSON, the third stops before its
	// closing brace, and the fourth is not valid UTF-8. The two bare separators after them are
	// empty frames, which are skipped without an error.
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
	// The two invalid bytes count as one character each, so the length reported is 2.
	EXPECT_EQ(TEXT("wire: undecodable frame (2 chars)"), Errors[3]);
	EXPECT_EQ(1, Recorder.Of(KvTopics::WebChat).Num());
	EXPECT_FALSE(HasLine(ELevel::Debug, TEXT("<- "))) << "empty frames are not even echoed";
}

/** A log that writes no debug lines: the connection should not even build them. */
class FNoDebugLog : public FCapturingLog
{
public:
	// Debug lines that are written anyway would still be collected, which is what lets the test
	// below count them.
	virtual bool WritesDebug() const override { return false; }
};

TEST(RelayConnectionEchoTest, FramesAreNotEchoedToALogThatWritesNoDebugLines)
{
	FScriptedTransport Transport;
	FTestSettings Settings;
	FManualClock Clock;
	FNoDebugLog Log;
	FKvEventBus Bus{&Log};
	// The connection writes straight to the log here, with no FKvLogSink between them that could
	// swallow a debug line and hide that it was built.
	FKvRelayConnection Connection{Transport, Settings, Bus, Clock, Log};
	Settings.Settings.Host = TEXT("relay.test");
	Settings.Settings.Port = 13000;
	Settings.Settings.Token = TEXT("t");
	Connection.Start();
	Transport.State = EKvTransportState::Connected;
	Connection.Tick();
	Transport.ReceiveFrame(TEXT("{}"));
	Connection.Tick();
	// Getting this far took a handshake, its reply and an authentication request, so there were
	// frames in both directions to echo.
	EXPECT_EQ(EKvConnectionState::AwaitingAuth, Connection.GetState());
	EXPECT_EQ(0, Log.Of(ELevel::Debug).Num()) << Log.Dump();
}

TEST_F(FRelayConnectionTest, InvocationsAreDispatchedWithTheirFirstObjectArgumentExceptReservedTargets)
{
	BringUp();
	// Authentication publishes an event of its own, which would upset the count and the indices
	// below.
	Recorder.Clear();
	// Of two arguments the first is published. The next frame has no arguments and is published
	// without data, the third has no type but is still taken as an invocation, and the fourth has
	// no target and publishes nothing.
	Receive(Invocation(KvTopics::DiscordChatMessage, U(R"({"Author":"Ann","Message":"hi"},{"x":1})")));
	Receive(U(R"({"type":1,"target":"v1/kestovan/web/chat"})"));
	Receive(U(R"({"target":"v1/kestovan/admin/kick","arguments":[{"Guid":"g"}],"error":""})"));
	Receive(U(R"({"type":1,"arguments":[{}]})"));
	// The third entry differs in case from the topics' usual spelling and must be caught all the
	// same, so the comparison ignores case.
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
	// Ten pings 44 s apart cover 440 s in which the relay sends nothing else. The session survives
	// because a ping counts as a sign of life, though it is not published.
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
	// Steps of 0.5 s are exact in binary, so the clock stands at 14.5 s and then at exactly 15 s,
	// with no rounding to blur the boundary.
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
	// One ping from the first wait and one for each of the four rounds.
	EXPECT_EQ(Before + 5, SentFrames().Num());
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, NoPingWhileEventsFlow)
{
	BringUp();
	const int32 Before = SentFrames().Num();
	for (int32 Event = 0; Event < 6; ++Event)
	{
		// A write every 10 s restarts the 15 s wait before it runs out, so in 60 s the six events
		// are all that is added. The relay's ping in each round keeps the link from looking
		// silent.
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
	// 19.5 s is well past the 15 s after which a Ready link would ping, yet neither waiting state
	// writes anything.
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
	// 64 chunks of 16384 bytes are 1 MiB. That is within the limit of 64 reads, so it is the byte
	// budget that stops the first tick after PerTick chunks.
	for (int32 Index = 0; Index < 64; ++Index)
	{
		Transport.ReceiveBytes(Bytes);
	}
	Connection.Tick();
	const int32 PerTick = FKvRelayConnection::MaxBytesPerTick / 16384;
	EXPECT_EQ(64 - PerTick, Transport.Pending());
	// Counting starts at 1 because the first tick has already run.
	for (int32 Tick = 1; Tick < 64 / PerTick; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(0, Transport.Pending());
	// With no separator nothing can be decoded, so the buffer has to stay within RxLimit by
	// itself, and the session goes on regardless.
	EXPECT_LE(Connection.GetReceiveBuffer().Held(), FKvFrameReassembler::RxLimit);
	EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState());
}

TEST_F(FRelayConnectionTest, ALongFrameIsDecodedOverSeveralTicksAndTheFramesAfterItWait)
{
	BringUp();
	Recorder.Clear();
	// 3000 strings, 120 KiB: a few ticks of decoding. The relay's frames arrive in one read.
	FString Long = TEXT("\"m\"");
	// Each further string adds 41 characters: a comma, two quotes and 38 letters. With the 3 of
	// the first, that makes 122,962.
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
	// The bound of 100 makes a stalled decoder fail the test instead of hanging it.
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
	// Receive ticks once and the next line once more, which leaves the frame partly decoded when
	// the transport fails.
	Receive(Invocation(KvTopics::WebChat, TEXT("{\"N\":3,\"Lines\":[") + Long + TEXT("]}")));
	Connection.Tick();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	ASSERT_EQ(EKvConnectionState::Down, Connection.GetState());
	ASSERT_TRUE(RedialNow());
	Open();
	// Ticks enough for a leftover decode to finish and publish, if the new session had inherited
	// one.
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
	// The three Receive calls gave one tick each, too few for the long frames; the third frame
	// waits behind them.
	for (int32 Tick = 0; Tick < 40; ++Tick)
	{
		Connection.Tick();
	}
	const TArray<FBusRecorder::FEvent> Chats = Recorder.Of(KvTopics::WebChat);
	ASSERT_EQ(3, Chats.Num()) << Log.Dump();
	EXPECT_EQ(5000, Chats[0].Data->Find(TEXT("Lines"))->Items.Num());
	// The 30,000 members and N.
	EXPECT_EQ(30001, Chats[1].Data->Num());
	int64 Last = 0;
	// The member was sent as k29999, so this also shows that looking up a name ignores case.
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
	// The steps of BringUp are written out because Open asserts Ready after a single tick, and
	// this response may need more.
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
	// The ticks that 2 MiB take at the byte budget, plus two for rounding and for the chat frame
	// behind the separators.
	const int32 Enough = 2 * 1048576 / FKvRelayConnection::MaxBytesPerTick + 2;
	for (int32 Tick = 0; Tick < Enough && Recorder.Of(KvTopics::WebChat).Num() == 0; ++Tick)
	{
		Connection.Tick();
	}
	EXPECT_EQ(1, Recorder.Of(KvTopics::WebChat).Num());
	// Frames echoed here start with a brace, so any difference between the two counts would be an
	// empty frame that was echoed.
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
	// 110 filler characters and the 23 of the token make 133. The expected reason is the first
	// MaxReasonChars of them, token text included.
	const std::string Error = std::string(110, 'x') + Token;
	Receive(U(("{\"type\":7,\"error\":\"" + Error + "\"}").c_str()));
	const FString Cut = U(Error.substr(0, FKvRelayConnection::MaxReasonChars).c_str());
	EXPECT_EQ(Cut, Connection.GetLastReason());
	EXPECT_TRUE(Log.Has(U(("connection lost (" + std::string(110, 'x') + "<redacted>)").c_str()))) << Log.Dump();

	ASSERT_TRUE(RedialNow());
	Open(("{\"Success\":true,\"ServerVersion\":\"v " + Token + "\"}").c_str());
	// The last frame written on becoming Ready reports the outage before it, with the reason
	// unredacted.
	EXPECT_TRUE(SentFrames().Last().Contains(TEXT("\"Reason\":\"") + Cut + TEXT("\""), ESearchCase::CaseSensitive))
		<< ToStd(SentFrames().Last());
	// The version is reported one session later, as that of the previous server, so this session
	// must end and a third must open.
	Receive(U(R"({"type":7})"));
	ASSERT_TRUE(RedialNow());
	Open();
	EXPECT_TRUE(SentFrames().Last().Contains(
		TEXT("\"PreviousServerVersion\":\"v ") + U(TokenText) + TEXT("\""), ESearchCase::CaseSensitive))
		<< ToStd(SentFrames().Last());
	// TearDown looks for the whole token; this looks for its first characters alone, which a cut
	// could leave behind.
	EXPECT_EQ(0, Log.CountContaining(U(Token.substr(0, KvLogText::TokenHeadChars).c_str()))) << Log.Dump();
}

TEST_F(FRelayConnectionTest, AShortTokenEchoedManyTimesIsRedactedInTheLogAndTheReasonKeepsItsLength)
{
	Settings.Settings.Token = TEXT("k9");
	BringUp();
	std::string Echoes;
	for (int32 Index = 0; Index < 64; ++Index)
	{
		// 64 copies of two characters give a reason of 128. Redacting each before the length was
		// limited would make the text far longer and cut it, so the reason must come back
		// untouched.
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
	// The two units form one character as a surrogate pair. A cut at MaxReasonChars would keep the
	// first half alone, so the whole pair goes and the result is one unit shorter than the limit.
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
	// The length leaves out the terminating zero. The separator follows in a chunk of its own, so
	// the frame is put together from two reads.
	Transport.ReceiveBytes(reinterpret_cast<const uint8*>(Frame), sizeof(Frame) - 1);
	Transport.ReceiveBytes({static_cast<uint8>(KvJson::RecordSeparator)});
	Connection.Tick();
	for (const FCapturingLog::FLine& Line : Log.Lines)
	{
		for (const TCHAR C : Line.Text.GetCharArray())
		{
			// Zero is let through because GetCharArray includes the string's terminator. The
			// ranges cover the control characters below space, and DEL with those up to 0x9F.
			EXPECT_FALSE(C != 0 && (C < 0x20 || (C >= 0x7F && C <= 0x9F))) << ToStd(Line.Text);
		}
	}
	// Newline, escape and carriage return appear as visible escapes. The lone byte 0x9b is not
	// valid UTF-8 and becomes the replacement character.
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
			// Nine bytes are the eight of the text and the separator. A hundred such frames stay
			// below the 128 a tick handles, so none carries over into the next second.
			Garbage.Append(reinterpret_cast<const uint8*>("not json\x1e"), 9);
		}
		Transport.ReceiveBytes(Garbage);
		Connection.Tick();
		Clock.Advance(1.0);
		Sink.Flush();
	}
	// The three summary lines quote the same text and are counted too, hence the 3 added to the
	// lines let through in three windows.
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
	// The specific cause gets an error line of its own, while the line for the lost connection
	// keeps the general reason.
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("wire: the link to the relay failed (send_backlog)"))) << Log.Dump();
	EXPECT_TRUE(Log.Has(TEXT("connection lost (transport_closed)")));

	ASSERT_TRUE(RedialNow());
	Open();
	// Cleared so that the error line of the first failure is not counted below.
	Log.Clear();
	Transport.Fail(TEXT("transport_closed"));
	Connection.Tick();
	EXPECT_EQ(0, Log.CountContaining(TEXT("failed"))) << "a plain close says so once";
}
}
