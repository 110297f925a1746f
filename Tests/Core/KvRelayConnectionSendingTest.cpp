/*
 * Checks a relay connection against a scripted transport, clock and log, so that sends, losses and
 * waits happen when a test says so. A test brings the link up through dial, handshake and
 * authentication, sends events, then breaks the link or moves the clock and ticks. A failure set
 * on the transport is followed by a tick, which is where the connection acts on it. Many of the
 * later tests share a fixture that collects the events handed back after a loss, and judge them by
 * how many bytes at the end of the written stream were not acknowledged.
 */
#include "KvRelayConnectionFixture.h"

#include <gtest/gtest.h>

namespace
{
// ---------------------------------------------------------------------------------------------------------------
// Sending.

TEST_F(FRelayConnectionTest, SendEventWritesOnlyWhenReadyAndRefusesWhatCanNeverBeSent)
{
	const TSharedRef<FKvObject> Data = FKvObject::Make();
	Data->Text(TEXT("Name"), TEXT("Ann"));
	// Not started yet, and below connected but not authenticated: both are passing conditions, so
	// the answer is Retry and not Permanent.
	EXPECT_EQ(EKvSendResult::Retry, Connection.SendEvent(KvTopics::PlayerChat, Data));
	Connection.Start();
	Connect();
	EXPECT_EQ(EKvSendResult::Retry, Connection.SendEvent(KvTopics::PlayerChat, Data));
	EXPECT_EQ(1, SentFrames().Num()) << "only the handshake";
	ReplyHandshake();
	Accept();
	// Clearing here lets the counts below cover only the sends of the ready link.
	Log.Clear();

	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, Data));
	EXPECT_EQ(U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/player/chat","Data":{"Name":"Ann"}}]})"),
		SentFrames().Last());
	EXPECT_TRUE(HasLine(ELevel::Debug, TEXT("-> ") + SentFrames().Last()));
	// A null payload still goes out as an empty object, so the frame always has a Data field.
	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, nullptr));
	EXPECT_EQ(U(R"({"type":1,"target":"ProcessEvent","arguments":[{"Topic":"v1/player/chat","Data":{}}]})"),
		SentFrames().Last());

	const int32 Before = Transport.Sent.Num();
	// One fault each: a space, no text at all, a colon, and a letter outside ASCII. The count of
	// four log lines below depends on the length of this list.
	const char* Malformed[] = {"v1/player chat", "", "v1/player:chat", "v1/pl\xc3\xa4yer"};
	for (const char* Topic : Malformed)
	{
		EXPECT_EQ(EKvSendResult::Permanent, Connection.SendEvent(U(Topic), Data)) << Topic;
	}
	EXPECT_EQ(4, Log.CountContaining(TEXT("wire: refusing to send a malformed topic")));
	EXPECT_EQ(Before, Transport.Sent.Num());

	// A ready link whose transport takes no bytes is a passing condition too, unlike a bad topic.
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
	// Text length that fills a frame to the limit: the limit less the frame around an empty text.
	// The empty field must still be written, or its name and quotes would be missing from the
	// subtraction.
	const int32 Room =
		FKvRelayConnection::MaxFrameBytes - KvJson::EncodeEventFrame(KvTopics::PlayerChat, WithText(TEXT(""))).Len();

	const int32 Before = Transport.Sent.Num();
	EXPECT_EQ(EKvSendResult::Ok, Connection.SendEvent(KvTopics::PlayerChat, WithText(FString::ChrN(Room, TEXT('a')))));
	// The limit covers the frame itself, 60000 bytes; the wire carries one more framing byte.
	EXPECT_EQ(Before + 60001, Transport.Sent.Num());

	Log.Clear();
	EXPECT_EQ(EKvSendResult::Permanent,
		Connection.SendEvent(KvTopics::PlayerChat, WithText(FString::ChrN(Room + 1, TEXT('a')))));
	EXPECT_TRUE(HasLine(ELevel::Error, TEXT("wire: frame of 60001 bytes is too large to send"))) << Log.Dump();

	// Two-byte characters count twice: fewer than 60000 characters, more than 60000 bytes.
	Log.Clear();
	// Halving and adding one passes the limit for odd and even Room alike: Room 101 gives 51
	// characters and 102 bytes, Room 100 gives 51 and 102.
	EXPECT_EQ(EKvSendResult::Permanent,
		Connection.SendEvent(KvTopics::PlayerChat, WithText(FString::ChrN(Room / 2 + 1, static_cast<TCHAR>(0xE9)))));
	EXPECT_EQ(1, Log.CountContaining(TEXT("is too large to send")));
	// Neither refused frame left a partial write behind.
	EXPECT_EQ(Before + 60001, Transport.Sent.Num());
}

// ---------------------------------------------------------------------------------------------------------------
// Shutdown.

TEST_F(FRelayConnectionTest, ShutdownEndsQuietlyForGoodUntilTheNextStart)
{
	BringUp();
	// Compared as a difference, because closes made while bringing the link up would count too.
	const int32 Closes = Transport.CloseCount;
	Log.Clear();
	Recorder.Clear();
	Connection.Shutdown();
	EXPECT_EQ(EKvConnectionState::Down, Connection.GetState());
	EXPECT_EQ(Closes + 1, Transport.CloseCount);
	// Long enough for a redial to show itself if shutdown had scheduled one.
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
	// The tick turns the failed dial into a scheduled redial; without it there would be nothing
	// for the shutdown to cancel.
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
	// The wait doubles from a base of 5 s: 5 after the loss, then 10, 20 and 40. Dividing and
	// multiplying by ten drops the few seconds added on top, so 43 counts as 40.
	EXPECT_EQ(40, ReconnectSeconds().Last() / 10 * 10) << Log.Dump();
	double DueAt = 0.0;
	ASSERT_TRUE(Connection.GetNextDialAt(DueAt));
	EXPECT_GE(DueAt - Clock.Time, 40.0);

	const int32 Dials = Transport.ConnectCount;
	EXPECT_TRUE(Connection.Reconnect());
	EXPECT_EQ(Dials + 1, Transport.ConnectCount) << "dialled at once";
	EXPECT_EQ(EKvConnectionState::Dialing, Connection.GetState());
	// While a dial is under way no later one is scheduled, so there is no time to report.
	EXPECT_FALSE(Connection.GetNextDialAt(DueAt));

	// The next failure waits the base interval again; the outage report still counts every dial.
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	EXPECT_GE(ReconnectSeconds().Last(), 5);
	EXPECT_LE(ReconnectSeconds().Last(), 6);
	ASSERT_TRUE(RedialNow());
	Open();
	// Five dials: the three that failed, the operator's that failed, and the one that got through.
	// Reconnect resets the delay but neither this count nor the first reason.
	EXPECT_TRUE(SentFrames().Last().Contains(TEXT("\"Reason\":\"transport_closed\",\"Attempts\":5,")))
		<< ToStd(SentFrames().Last());
}

TEST_F(FRelayConnectionTest, ReconnectOfAReadyLinkAnnouncesTheLossAndReportsItAsTheOperators)
{
	BringUp();
	Recorder.Clear();
	// The loss and the new dial both happen inside this call; no tick is needed.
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
	// A refusal marked as not retryable stops the redials until someone asks for another try.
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
	// After a shutdown only Start dials again; Reconnect reports false and leaves the link alone.
	EXPECT_FALSE(Connection.Reconnect());
	Run(600.0);
	EXPECT_EQ(2, Transport.ConnectCount);
}

TEST_F(FRelayConnectionTest, StateTimesAndTheLatestLossAreKept)
{
	// A start away from zero, so that a time never set could not pass for the right one.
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
	// The recorded loss reason is the connection's own word for a failed dial, not the text the
	// transport gave.
	EXPECT_EQ(TEXT("dial_failed"), Connection.GetLastLossReason());
	EXPECT_EQ(1003.0, Connection.GetLastLossAt());
	double Since = 0.0;
	ASSERT_TRUE(Connection.GetOutageSince(Since));
	EXPECT_EQ(1000.0, Since) << "the outage began with the first dial";

	ASSERT_TRUE(RedialNow());
	// Finding the redial moves the clock, but opening the link does not, so this is also the time
	// it becomes ready.
	const double ReadyAt = Clock.Time;
	Open();
	EXPECT_EQ(ReadyAt, Connection.GetStateSince());
	// Becoming ready ends the outage, yet the last loss stays readable.
	EXPECT_FALSE(Connection.GetOutageSince(Since));
	EXPECT_EQ(TEXT("dial_failed"), Connection.GetLastLossReason());
}

}

// ---------------------------------------------------------------------------------------------------------------
// Events whose frames the relay's TCP never acknowledged when the link was lost.

class FUnacknowledgedTest : public FRelayConnectionTest
{
public:
	// Grows over every loss until a test resets it, so a test with several losses must clear it in
	// between.
	TArray<FKvEgressBridge::FPending> HandedBack;
	// Counts calls apart from events, to tell no call from a call with an empty list.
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

	// The number identifies an event when it comes back, which lets the tests check order and
	// gaps.
	static TSharedRef<FKvObject> Numbered(int32 N)
	{
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("N"), N);
		return Data;
	}

	/** Sends events First to Last; returns the size on the wire of each, in order. */
	TArray<int32> SendNumbered(int32 First, int32 Last)
	{
		// Measured on the stream, so each size includes the framing byte and can be added up into
		// an unacknowledged count.
		TArray<int32> Sizes;
		for (int32 N = First; N <= Last; ++N)
		{
			const int32 Before = Transport.Sent.Num();
			// EXPECT and not ASSERT, here and in the next helper, because a fatal assertion needs
			// a function that returns void.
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
			// Stays -1 if the payload has no number, so the caller's comparison fails as well.
			int64 N = -1;
			EXPECT_TRUE(Event.Data.IsValid() && Event.Data->TryGetInteger(TEXT("N"), N));
			EXPECT_EQ(FString(KvTopics::PlayerChat), Event.Topic);
			Out.Add(N);
		}
		return Out;
	}

	// Breaks the link and lets the connection notice. The fatal assertion leaves only this helper,
	// not the test that called it.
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
	// An event goes back if even one byte of its frame is unacknowledged. With three frames of 100
	// bytes, 101 unacknowledged bytes reach one byte into the second, so 2 and 3 return whole. The
	// counts are functions because the sizes are known only after sending.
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
		// The previous case left a redial waiting; shutting down first gives each case a fresh
		// start.
		Connection.Shutdown();
		BringUp();
		const TArray<int32> Sizes = SendNumbered(1, 3);
		Transport.Unacknowledged = Case.Unacknowledged(Sizes);
		LoseLink();
		EXPECT_EQ(Case.Expected, HandedBackNumbers());
		// The callback is not called at all when there is nothing to hand back.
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
	// Compares the pointers: the same payload object returns, not a copy of it.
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
	// One reference is the test's own, the other the connection's.
	EXPECT_EQ(2, Data.GetSharedReferenceCount()) << "held while unacknowledged";

	// One missing byte keeps the whole of event 3, while 1 and 2 lie before that point and are
	// dropped at the tick.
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
	// Every byte written is unacknowledged, yet none of it belongs to an event.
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
	// A dial that fails must not hand back the events of the session before it.
	Transport.Fail(TEXT("connect_failed"));
	Connection.Tick();
	EXPECT_EQ(0, Handovers) << "what was acknowledged, and a failed dial, hand nothing back";
}

TEST_F(FUnacknowledgedTest, WhereThePlatformCannotTellTheLinkClosesAsBeforeAndSaysSoOnce)
{
	Transport.bKnowsAcknowledged = false;
	const FString Line = TEXT("wire: this platform cannot tell which events the relay received; those sent just "
							  "before a link is lost may be lost");
	// Two losses, because one could not show that the message is logged only once.
	for (int32 Loss = 0; Loss < 2; ++Loss)
	{
		if (Loss == 0)
		{
			BringUp();
		}
		else
		{
			// After the first loss the link is down with a redial due, so the second pass takes
			// that redial.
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
	// With the limit of 1000 that is 2500 events, of which 1501 to 2500 are still remembered.
	const int32 Count = 2 * FKvRelayConnection::MaxUnconfirmedEvents + 500;
	const TArray<int32> Sizes = SendNumbered(1, Count);
	EXPECT_EQ(FKvRelayConnection::MaxUnconfirmedEvents, Connection.GetUnconfirmedEvents());

	// The tail of the ring: the newest frames, in order across its wrap, as far as they were not acknowledged.
	Transport.Unacknowledged = Sizes.Last() + Sizes[Count - 2] + 1;
	LoseLink();
	EXPECT_EQ(TArray<int64>({Count - 2, Count - 1, Count}), HandedBackNumbers());
	// The forgotten events had all been acknowledged, so nothing is lost and no error is due.
	EXPECT_EQ(0, Log.CountContaining(TEXT("the oldest of them are lost")));

	HandedBack.Reset();
	Transport.Unacknowledged = FScriptedTransport::NothingAcknowledged;
	ASSERT_TRUE(RedialNow());
	Open();
	SendNumbered(1, Count);
	LoseLink();
	const TArray<int64> Back = HandedBackNumbers();
	// This session also sent an outage report, but it was among the oldest and has been pushed
	// out, so the kept events are all numbered.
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
	// Twenty frames of a little over 40000 bytes pass the limit of 524288, which holds 13 of them:
	// events 8 to 20 return.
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
	// An average over the whole stream, so the handshake and authentication make it slightly
	// larger than a real frame.
	const int64 FrameBytes = Newest / 20;
	EXPECT_LE(Back.Num() * FrameBytes, FKvRelayConnection::MaxResendBytes);
	// Together with the line above this fixes the number: what came back fits, and one more event
	// would not.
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
		// The limit itself still passes; the first byte beyond it makes the event wait.
		EKvSendResult Expected;
	} Cases[] = {{0, EKvSendResult::Ok}, {Limit, EKvSendResult::Ok}, {Limit + 1, EKvSendResult::Retry},
		{4 * Limit, EKvSendResult::Retry}};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Unsent);
		Transport.Unsent = Case.Unsent;
		const int32 Before = Transport.Sent.Num();
		EXPECT_EQ(Case.Expected, Connection.SendEvent(KvTopics::PlayerChat, Numbered(1)));
		// Bytes are written exactly when the answer is Ok.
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
	// From here on, what the connection writes piles up in the unsent count.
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
	// Checked in two parts because the byte count between them depends on the pings sent
	// meanwhile.
	EXPECT_EQ(1, Log.CountContaining(TEXT("wire: the relay has taken none of the ")));
	EXPECT_EQ(1, Log.CountContaining(TEXT("bytes waiting to be sent for 45s; treating the connection as stalled")));
	EXPECT_TRUE(HasLine(ELevel::Info, TEXT("connection lost (send_stalled)")));
	EXPECT_EQ(TEXT("send_stalled"), Connection.GetLastReason());
	EXPECT_EQ(TArray<int64>({1, 2, 3}), HandedBackNumbers()) << "the relay's TCP acknowledged none of them";
	EXPECT_EQ(0, Connection.GetUnsentBytes());
	// Shorter than the 5 s base wait, so no redial mixes in while checking that the loss is
	// reported once.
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
		// Whether events are offered between the reads, so that the backlog refills after being
		// emptied.
		bool bWrites;
	} Cases[] = {{"a few bytes every 30 s", 100, false}, {"everything at once", 1 << 30, true}};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Connection.Shutdown();
		BringUp();
		Transport.bPeerStalled = true;
		Transport.Unsent = FKvRelayConnection::BackPressureBytes;
		// 600 steps of 0.5 s make 300 s, far beyond the 45 s stall limit. Every 60th step, so
		// every 30 s, the relay takes something, and that progress starts the stall wait again.
		for (int32 Step = 1; Step <= 600; ++Step)
		{
			Clock.Advance(0.5);
			if (Case.bWrites)
			{
				// The answer is ignored: once the backlog passes the limit it is Retry until the
				// next read.
				Connection.SendEvent(KvTopics::PlayerChat, nullptr);
			}
			if (Step % 60 == 0)
			{
				// Clamped at zero, since the second case takes more than is waiting.
				Transport.Unsent = FMath::Max<int64>(0, Transport.Unsent - Case.TakenEvery30s);
				Transport.ReceiveFrame(TEXT("{\"type\":6}"));
			}
			Connection.Tick();
		}
		EXPECT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Log.Dump();
		EXPECT_EQ(0, Log.CountContaining(TEXT("stalled")));
	}
}
