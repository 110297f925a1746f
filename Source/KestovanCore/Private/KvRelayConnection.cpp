/*
 * Runs one session with the relay as a state machine that Tick advances: Dialing,
 * AwaitingHandshake, AwaitingAuth, Ready, and back to Down. Received bytes go through the
 * reassembler and the decoder to HandleFrame, which acts according to the state, and frames that
 * arrive once Ready are published on the bus. Failures end in Abandon or Drop, which go Down and
 * schedule a redial unless the relay refused this server or shutdown has begun. Sent events are
 * held until the relay's TCP acknowledges them, so a lost session can hand them back.
 */
#include "KvRelayConnection.h"

#include "KvEventBus.h"
#include "KvHubProtocol.h"
#include "KvJson.h"
#include "KvText.h"
#include "KvTopics.h"
#include "KvTransport.h"
#include "KvValue.h"

#include <cstdlib>

// Before C++17 a static constexpr member needs a definition outside its class once something binds
// a reference to it.
constexpr double FKvRelayConnection::DialTimeoutSeconds;
constexpr double FKvRelayConnection::AuthDeadlineSeconds;
constexpr double FKvRelayConnection::SilenceLimitSeconds;
constexpr double FKvRelayConnection::PendingTtlSeconds;
constexpr double FKvRelayConnection::MaxReconnectDelaySeconds;
constexpr double FKvRelayConnection::KeepAliveSeconds;
constexpr int32 FKvRelayConnection::MaxChunksPerTick;
constexpr int32 FKvRelayConnection::MaxFramesPerTick;
constexpr int32 FKvRelayConnection::MaxBytesPerTick;
constexpr int32 FKvRelayConnection::MaxFrameBytes;
constexpr int32 FKvRelayConnection::MaxReasonChars;
constexpr const TCHAR* FKvRelayConnection::RedactedToken;
constexpr const TCHAR* FKvRelayConnection::OperatorReconnectReason;
constexpr int32 FKvRelayConnection::MaxUnconfirmedEvents;
constexpr int32 FKvRelayConnection::MaxResendBytes;

FKvRelayConnection::FKvRelayConnection(
	IKvTransport& InTransport, IKvSettingsSource& InSettings, FKvEventBus& InBus, IKvClock& InClock, IKvLog& InLog)
	: Transport(InTransport)
	, Settings(InSettings)
	, Bus(InBus)
	, Clock(InClock)
	, Log(InLog)
	, Rx(&InLog)
	, OldestUnconfirmed(0)
	, UnconfirmedCount(0)
	, StreamBytes(0)
	, ForgottenEnd(0)
	, bWarnedNoAcks(false)
	, bAcksUnknown(false)
	, State(EKvConnectionState::Down)
	, StateSince(InClock.Now())
	, Attempts(0)
	, AttemptsBeforeReconnect(0)
	, bAuthedOnce(false)
	, bRefused(false)
	, bShuttingDown(false)
	, bWarnedNoToken(false)
	, LastRx(0.0)
	, LastTx(0.0)
	, bHasDownSince(false)
	, DownSince(0.0)
	, bHasNextDial(false)
	, NextDialAt(0.0)
	, bHasPending(false)
	, PendingArmedAt(0.0)
	, bHasAuthDeadline(false)
	, AuthDeadline(0.0)
	, RelayNoticeRepeatMinutes(-1)
	, DialledPort(0)
	, bHasLastLoss(false)
	, LastLossAt(0.0)
{
}

// Clears the shutdown flag but not a refusal: after one, Dial returns at once until Reconnect
// lifts it.
void FKvRelayConnection::Start()
{
	bShuttingDown = false;
	Dial();
}

// The order matters. A stale announced reason expires before a loss could consume it. Received
// bytes are handled before the transport's failure is followed, so an error or close frame that
// came just before the break still gives its own reason. Draining also refreshes LastRx before
// CheckLiveness measures the silence.
void FKvRelayConnection::Tick()
{
	ExpirePendingReason();
	Transport.Poll();
	FollowConnected();
	DrainTransport();
	FollowFailure();
	CheckLiveness();
	KeepAlive();
	ForgetAcknowledged();
	MaybeRedial();
}

// Goes Down directly rather than through Drop, so no loss is published, no events are handed back
// and no redial is scheduled. The flag is set first because Dial and ScheduleReconnect test it.
void FKvRelayConnection::Shutdown()
{
	bShuttingDown = true;
	bHasNextDial = false;
	EnterState(EKvConnectionState::Down);
	ForgetReceived();
	Transport.Close();
}

// Doubles the base for each attempt after the first, up to 32 times, then applies the ceiling.
// With a base of 5, attempts 1, 2 and 3 give 5, 10 and 20 seconds, before the ceiling. Capping the
// shift at 5 also keeps a long outage from overflowing it. A base of zero or less counts as one
// second.
double FKvRelayConnection::ReconnectDelay(int32 InAttempts, int32 BaseSeconds)
{
	const double Seconds = BaseSeconds <= 0 ? 1.0 : static_cast<double>(BaseSeconds);
	const double Factor = InAttempts <= 0 ? 1.0 : static_cast<double>(1 << FMath::Min(InAttempts - 1, 5));
	return FMath::Min(Seconds * Factor, MaxReconnectDelaySeconds);
}

// Sanitizes before cutting, so the length limit holds for the text as it is finally kept.
FString FKvRelayConnection::CleanReason(const FString& Reason)
{
	return KvText::LeftWhole(KvJson::Sanitize(Reason), MaxReasonChars);
}

// Starts an attempt only from Down. Settings are read afresh each time, so a changed host, port or
// token takes effect at the next dial.
void FKvRelayConnection::Dial()
{
	if (bShuttingDown || bRefused || State != EKvConnectionState::Down)
	{
		return;
	}
	const FKvSettings Current = Settings.Read();
	const double Now = Clock.Now();
	if (Current.Token.IsEmpty() || Current.Host.IsEmpty())
	{
		// Keeps looking without counting attempts, so a token added while the server runs is picked up.
		if (!bWarnedNoToken)
		{
			bWarnedNoToken = true;
			Log.Info(TEXT("no relay token is configured; nothing will be relayed until one is set"));
		}
		bHasNextDial = true;
		NextDialAt = Now + FMath::Max(1, Current.ReconnectIntervalSeconds);
		return;
	}
	if (bWarnedNoToken)
	{
		bWarnedNoToken = false;
		Log.Info(TEXT("a relay token is configured; dialling"));
	}
	EnterState(EKvConnectionState::Dialing);
	DialledHost = Current.Host;
	DialledPort = Current.Port;
	++Attempts;
	bHasNextDial = false;
	ForgetReceived();
	// Also zeroes StreamBytes, so the offsets kept with sent events count from the first byte of
	// the new connection, as the transport's acknowledged count is taken to do.
	ForgetUnconfirmed();
	bAcksUnknown = false;
	// An outage that is already running keeps its start, so the reported downtime covers every
	// failed dial in it.
	if (!bHasDownSince)
	{
		bHasDownSince = true;
		DownSince = Now;
	}
	// CheckLiveness times the dial from LastRx. Left at the last session's value, it could time
	// out the new dial at once.
	LastRx = Now;
	Log.Info(FString::Printf(TEXT("dialling %s:%d as game '%s' (client %s)"), *Current.Host, Current.Port,
		KvClientInfo::GameKey, KvClientInfo::Version));
	Transport.Connect(Current.Host, Current.Port);
}

// Sends the handshake as the first frame of the connection. The deadline armed here covers the
// wait for its reply; HandleHandshakeReply arms a new one for the authentication.
void FKvRelayConnection::OnConnected()
{
	const double Now = Clock.Now();
	EnterState(EKvConnectionState::AwaitingHandshake);
	ForgetReceived();
	LastRx = Now;
	bHasAuthDeadline = true;
	AuthDeadline = Now + AuthDeadlineSeconds;
	Log.Info(TEXT("connected to the relay"));
	if (WriteFrame(KvHubProtocol::Handshake, nullptr) != EKvSendResult::Ok)
	{
		Log.Error(TEXT("wire: the handshake could not be sent; giving up on this session"));
		Abandon(TEXT("handshake_send_failed"));
	}
}

void FKvRelayConnection::FollowConnected()
{
	if (State == EKvConnectionState::Dialing && Transport.GetState() == EKvTransportState::Connected)
	{
		OnConnected();
	}
}

// Works in two stages: move chunks from the transport into the reassembler, then pop and decode
// frames. Reading stops early when the reassembler holds its limit, which leaves the rest in the
// transport for a later tick.
void FKvRelayConnection::DrainTransport()
{
	const double Now = Clock.Now();
	TArray<uint8> Chunk;
	int32 Read = 0;
	for (int32 Reads = 0;
		 Reads < MaxChunksPerTick && Read < MaxBytesPerTick && Rx.Held() < FKvFrameReassembler::HeldLimit; ++Reads)
	{
		if (!Transport.TryReceive(Chunk))
		{
			break;
		}
		Read += Chunk.Num();
		// Chunks read while Down are thrown away, so they neither refresh the silence timer nor
		// mix with the next session's bytes.
		if (State != EKvConnectionState::Down && Chunk.Num() > 0)
		{
			LastRx = Now;
			Rx.Push(Chunk.GetData(), Chunk.Num());
		}
	}

	// What one tick spends on frames is bounded, so a burst is spread over several game frames: the bytes of the
	// frames it takes, and the elements of frame text it decodes. A long frame is decoded over as many ticks as it
	// needs, before any frame after it. Empty frames never pop, so bare separators hold nothing back.
	int32 Taken = 0;
	int32 DecodeBudget = MaxBytesPerTick;
	for (int32 Frames = 0; Frames < MaxFramesPerTick && DecodeBudget > 0; ++Frames)
	{
		if (!Decoder.IsReading())
		{
			// The drop in held bytes is what the popped frame cost. Taken is tested before the
			// pop, so the last frame of a tick may carry the total past the limit.
			const int32 HeldBefore = Rx.Held();
			if (Taken >= MaxBytesPerTick || !Rx.TryPop(Decoding))
			{
				break;
			}
			Taken += HeldBefore - Rx.Held();
			BeginFrame();
		}
		// False means the budget ran out in the middle of a frame. The decoder keeps its place,
		// and the next tick resumes there without popping another frame.
		if (!ContinueFrame(DecodeBudget))
		{
			break;
		}
		if (State == EKvConnectionState::Down)
		{
			// The rest belongs to the dead session.
			ForgetReceived();
			break;
		}
	}
	// Freeing what the frames before built comes out of the same budget, so a wide frame is freed over ticks too:
	// out of what the frames read now left, since a frame being read frees as much as it builds, and memory freed
	// and taken again at once stays with the allocator instead of going back to the system and coming again.
	Decoder.Release(DecodeBudget);
}

// Clears all three places where part of a frame can wait. Leaving one would join the tail of an
// old session to the start of a new one.
void FKvRelayConnection::ForgetReceived()
{
	Rx.Reset();
	Decoder.Reset();
	Decoding.Empty();
}

// A failure while dialing is abandoned, since there was no session to lose. In the later states it
// is a drop, which also publishes the loss and hands back unacknowledged events.
void FKvRelayConnection::FollowFailure()
{
	if (State == EKvConnectionState::Down || Transport.GetState() != EKvTransportState::Failed)
	{
		return;
	}
	if (State == EKvConnectionState::Dialing)
	{
		const FString Code = Transport.GetLastError();
		Log.Error(
			FString::Printf(TEXT("wire: could not reach the relay (%s)"), Code.IsEmpty() ? TEXT("no detail") : *Code));
		Abandon(TEXT("dial_failed"));
		return;
	}
	// The reason stays the loss of the stream; the transport's own code says what broke it.
	const FString Code = Transport.GetLastError();
	if (!Code.IsEmpty() && !Code.Equals(TEXT("transport_closed"), ESearchCase::CaseSensitive))
	{
		Log.Error(FString::Printf(TEXT("wire: the link to the relay failed (%s)"), *Code));
	}
	Drop(TEXT("transport_closed"));
}

// The opening deadline is tested apart from silence, because pings refresh LastRx but must not
// prolong a handshake or authentication that never completes. While Dialing, LastRx holds the time
// the dial began, so the same difference measures the dial.
void FKvRelayConnection::CheckLiveness()
{
	if (State == EKvConnectionState::Down)
	{
		return;
	}
	const double Now = Clock.Now();
	const bool bOpening = State == EKvConnectionState::AwaitingHandshake || State == EKvConnectionState::AwaitingAuth;
	if (bOpening && bHasAuthDeadline && Now >= AuthDeadline)
	{
		const bool bHandshake = State == EKvConnectionState::AwaitingHandshake;
		Log.Error(FString::Printf(TEXT("wire: no %s within %ds"),
			bHandshake ? TEXT("handshake reply") : TEXT("authentication response"),
			static_cast<int32>(AuthDeadlineSeconds)));
		Drop(bHandshake ? TEXT("handshake_timeout") : TEXT("auth_timeout"));
		return;
	}
	const double Silence = Now - LastRx;
	if (State == EKvConnectionState::Dialing)
	{
		if (Silence >= DialTimeoutSeconds)
		{
			Log.Error(FString::Printf(
				TEXT("wire: the dial did not complete within %ds"), static_cast<int32>(DialTimeoutSeconds)));
			Abandon(TEXT("dial_timeout"));
		}
		return;
	}
	if (Silence >= SilenceLimitSeconds)
	{
		Log.Error(FString::Printf(TEXT("wire: no data from the relay for %ds; treating the connection as dead"),
			static_cast<int32>(SilenceLimitSeconds)));
		Drop(TEXT("peer_silent"));
	}
}

void FKvRelayConnection::MaybeRedial()
{
	if (State == EKvConnectionState::Down && !bShuttingDown && !bRefused && bHasNextDial && Clock.Now() >= NextDialAt)
	{
		bHasNextDial = false;
		Dial();
	}
}

void FKvRelayConnection::KeepAlive()
{
	// WriteFrame updates LastTx for every frame it sends, so ordinary traffic postpones the ping.
	if (State == EKvConnectionState::Ready && Clock.Now() - LastTx >= KeepAliveSeconds)
	{
		// A refused write fails the transport, which the next tick follows.
		WriteFrame(KvHubProtocol::PingFrame, nullptr);
	}
}

// Ends an attempt that never became ready. Unlike Drop it publishes nothing and hands back no
// events. LastReason is filled only when empty, so repeated dial failures do not hide what first
// caused the outage.
void FKvRelayConnection::Abandon(const FString& Reason)
{
	EnterState(EKvConnectionState::Down);
	bHasAuthDeadline = false;
	ForgetReceived();
	Transport.Close();
	FString Final = Reason;
	if (LastReason.IsEmpty())
	{
		Final = ConsumeReason(Reason);
		LastReason = Final;
	}
	NoteLoss(Final);
	if (!bHasDownSince)
	{
		bHasDownSince = true;
		DownSince = Clock.Now();
	}
	ScheduleReconnect();
}

// EndSession returns false when already Down, so a second drop cannot push back a redial that is
// already scheduled.
void FKvRelayConnection::Drop(const FString& Reason)
{
	if (EndSession(Reason))
	{
		ScheduleReconnect();
	}
}

// Also works while Down, where EndSession does nothing and the dial replaces any scheduled one.
// True means the request was accepted, not that a link exists. If Attempts was 4, the new dial
// makes it 5; should that fail, the delay is computed for attempt 5 - 4 = 1, while a later outage
// report still counts all of them.
bool FKvRelayConnection::Reconnect()
{
	if (bShuttingDown)
	{
		return false;
	}
	EndSession(OperatorReconnectReason);
	// The operator's word stands for the restart a refusal asks for; a relay that refuses again stops it again.
	bRefused = false;
	// The redial delay starts over; the dials of the outage still count in its report.
	AttemptsBeforeReconnect = Attempts;
	bHasNextDial = false;
	Dial();
	return true;
}

// The reason is settled before EnterState, because the test below needs the state that was lost.
// CloseLostSession runs before the loss is published, so listeners hear of it after the
// unacknowledged events were handed back.
bool FKvRelayConnection::EndSession(const FString& Reason)
{
	if (State == EKvConnectionState::Down)
	{
		return false;
	}
	const FString Final = ConsumeReason(Reason);
	// The loss of a ready session starts a new outage; later failures of the same outage keep the first reason.
	if (State == EKvConnectionState::Ready || LastReason.IsEmpty())
	{
		LastReason = Final;
	}
	Log.InfoWith(TEXT("connection lost (%s)"), Final);
	NoteLoss(Final);
	EnterState(EKvConnectionState::Down);
	bHasAuthDeadline = false;
	// Nothing received for the dead session is handled any more, whichever path dropped it.
	ForgetReceived();
	CloseLostSession();
	if (!bHasDownSince)
	{
		bHasDownSince = true;
		DownSince = Clock.Now();
	}
	Publish(KvTopics::InternalLost, nullptr);
	return true;
}

// Entering the current state again keeps StateSince, so it marks when the state really began.
void FKvRelayConnection::EnterState(EKvConnectionState NewState)
{
	if (State != NewState)
	{
		State = NewState;
		StateSince = Clock.Now();
	}
}

// Records every loss, including later ones of the same outage, whereas LastReason keeps the
// outage's first reason and is cleared on authentication.
void FKvRelayConnection::NoteLoss(const FString& Reason)
{
	bHasLastLoss = true;
	LastLossReason = Reason;
	LastLossAt = Clock.Now();
}

bool FKvRelayConnection::GetOutageSince(double& OutSince) const
{
	if (!bHasDownSince)
	{
		return false;
	}
	OutSince = DownSince;
	return true;
}

bool FKvRelayConnection::GetNextDialAt(double& OutAt) const
{
	if (!bHasNextDial)
	{
		return false;
	}
	OutAt = NextDialAt;
	return true;
}

// Decides which sent events go back to the owner. Suppose three events end at stream offsets 100,
// 250 and 400 and 300 bytes were acknowledged: the first two were received, and the third is
// handed back whole, because 400 exceeds 300.
void FKvRelayConnection::CloseLostSession()
{
	const int64 Acknowledged = bAcksUnknown ? -1 : Transport.GetAcknowledgedBytes();
	if (Acknowledged < 0)
	{
		WarnAcksUnknown();
		Transport.Close();
		ForgetUnconfirmed();
		return;
	}
	// What the relay never acknowledged must not reach it late as well as again on the next session.
	Transport.Abort();
	// ForgottenEnd is the end of the last event pushed out of the full ring. If the acknowledged
	// count falls short of it, at least that event can no longer be resent.
	if (ForgottenEnd > Acknowledged)
	{
		Log.Error(
			FString::Printf(TEXT("wire: more than %d events were never acknowledged; the oldest of them are lost"),
				MaxUnconfirmedEvents));
	}
	// A frame counts as received only when its last byte was acknowledged; a partly acknowledged one goes again whole.
	int32 First = UnconfirmedCount;
	int64 Resent = 0;
	// Walks from the newest event to the oldest, so when MaxResendBytes is reached it is the
	// oldest that are left out and the rest form an unbroken run.
	while (First > 0 && UnconfirmedAt(First - 1).End > Acknowledged &&
		Resent + UnconfirmedAt(First - 1).Bytes <= MaxResendBytes)
	{
		Resent += UnconfirmedAt(--First).Bytes;
	}
	if (First > 0 && UnconfirmedAt(First - 1).End > Acknowledged)
	{
		Log.Error(FString::Printf(TEXT("wire: more than %d bytes of events were never acknowledged; the oldest of them "
									   "are lost"),
			MaxResendBytes));
	}
	TArray<FKvEgressBridge::FPending> Events;
	Events.Reserve(UnconfirmedCount - First);
	// Collected oldest first, which preserves the order in which they were sent.
	for (int32 Age = First; Age < UnconfirmedCount; ++Age)
	{
		Events.Add(MoveTemp(UnconfirmedAt(Age).Event));
	}
	// Emptied before the callback, so whatever the callback does meets a cleared record rather
	// than moved-out events.
	ForgetUnconfirmed();
	if (Events.Num() > 0 && OnUnacknowledged)
	{
		OnUnacknowledged(Events);
	}
}

// Stores the event in a ring that is allocated on first use. It must run straight after the write,
// because the current StreamBytes is taken as the frame's end. When the ring is full the oldest
// entry gives way, and ForgottenEnd notes that it was lost track of.
void FKvRelayConnection::RememberUnconfirmed(int32 Bytes, const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	if (Unconfirmed.Num() == 0)
	{
		Unconfirmed.SetNum(MaxUnconfirmedEvents);
	}
	if (UnconfirmedCount == MaxUnconfirmedEvents)
	{
		ForgottenEnd = UnconfirmedAt(0).End;
		OldestUnconfirmed = (OldestUnconfirmed + 1) % MaxUnconfirmedEvents;
		--UnconfirmedCount;
	}
	FUnconfirmed& Slot = UnconfirmedAt(UnconfirmedCount++);
	Slot.End = StreamBytes;
	Slot.Bytes = Bytes;
	Slot.Event.Topic = Topic;
	Slot.Event.Data = Data;
}

// Entries are in stream order and an acknowledgement covers everything before it, so the loop can
// stop at the first entry that ends beyond the count.
void FKvRelayConnection::ForgetAcknowledged()
{
	if (UnconfirmedCount == 0 || State != EKvConnectionState::Ready)
	{
		return;
	}
	const int64 Acknowledged = Transport.GetAcknowledgedBytes();
	if (Acknowledged < 0)
	{
		// Asked once a session, not every tick, where the platform cannot answer.
		bAcksUnknown = true;
		WarnAcksUnknown();
		ForgetUnconfirmed();
		return;
	}
	while (UnconfirmedCount > 0 && UnconfirmedAt(0).End <= Acknowledged)
	{
		// The slot keeps its topic's storage for the frame that takes it next.
		UnconfirmedAt(0).Event.Data.Reset();
		OldestUnconfirmed = (OldestUnconfirmed + 1) % MaxUnconfirmedEvents;
		--UnconfirmedCount;
	}
}

// The flag is not reset between sessions, so the notice is written once for this object.
void FKvRelayConnection::WarnAcksUnknown()
{
	if (!bWarnedNoAcks)
	{
		bWarnedNoAcks = true;
		Log.Info(TEXT("wire: this platform cannot tell which events the relay received; those sent just before a link "
					  "is lost may be lost"));
	}
}

// Releases the event data but keeps the ring's storage. When ForgetAcknowledged calls this in
// mid-session the offsets no longer match the connection, which relies on bAcksUnknown keeping
// them unused until the next dial.
void FKvRelayConnection::ForgetUnconfirmed()
{
	while (UnconfirmedCount > 0)
	{
		UnconfirmedAt(--UnconfirmedCount).Event.Data.Reset();
	}
	OldestUnconfirmed = 0;
	StreamBytes = 0;
	ForgottenEnd = 0;
}

void FKvRelayConnection::ScheduleReconnect()
{
	if (bShuttingDown || bRefused)
	{
		bHasNextDial = false;
		return;
	}
	const FKvSettings Current = Settings.Read();
	// Attempts made before an operator's reconnect are subtracted, so they do not lengthen the
	// delay.
	const double Delay = ReconnectDelay(Attempts - AttemptsBeforeReconnect, Current.ReconnectIntervalSeconds);
	// Jitter spreads the servers of one relay apart after the relay restarts.
	const float Fraction = static_cast<float>(FMath::Rand()) / static_cast<float>(RAND_MAX);
	// Adds up to a fifth of the delay, at most 10 seconds: a delay of 20 becomes 20 to 24. It
	// comes after the ceiling in ReconnectDelay, so the wait can exceed that ceiling.
	const double Jitter = FMath::Min(0.2 * Delay, 10.0) * Fraction;
	const double Wait = Delay + Jitter;
	Log.Info(FString::Printf(TEXT("reconnecting in %ds"), static_cast<int32>(FMath::FloorToDouble(Wait + 0.5))));
	bHasNextDial = true;
	NextDialAt = Clock.Now() + Wait;
}

// Without an expiry, an old announcement would be given as the reason for an unrelated loss much
// later.
void FKvRelayConnection::ExpirePendingReason()
{
	if (bHasPending && Clock.Now() - PendingArmedAt >= PendingTtlSeconds)
	{
		Log.Info(TEXT("the announced disconnect never arrived; forgetting it"));
		bHasPending = false;
		PendingReason.Empty();
	}
}

void FKvRelayConnection::ArmPendingReason(const FString& Reason)
{
	bHasPending = true;
	PendingReason = Reason;
	PendingArmedAt = Clock.Now();
}

// An announced reason takes precedence over the observed one and is used once. After a shutdown
// notice, a plain "transport_closed" is therefore recorded as "server_shutdown".
FString FKvRelayConnection::ConsumeReason(const FString& Reason)
{
	if (!bHasPending)
	{
		return Reason;
	}
	bHasPending = false;
	FString Announced = PendingReason;
	PendingReason.Empty();
	return Announced;
}

void FKvRelayConnection::Publish(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	Bus.Publish(Topic, Data);
}

// Permanent means the same frame would fail again because of its size; Retry means the transport
// did not take it. The limit is checked before the separator is added, so it applies to the text
// alone. LogAs, when given, is written to the debug log in place of the text.
EKvSendResult FKvRelayConnection::WriteFrame(const FString& Text, const FString* LogAs)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	if (Bytes.Num() > MaxFrameBytes)
	{
		Log.Error(FString::Printf(TEXT("wire: frame of %d bytes is too large to send"), Bytes.Num()));
		return EKvSendResult::Permanent;
	}
	Bytes.Add(static_cast<uint8>(KvJson::RecordSeparator));
	if (!Transport.Send(Bytes))
	{
		return EKvSendResult::Retry;
	}
	// Counts only what the transport accepted, separator included, so the total can be compared
	// with the acknowledged bytes.
	StreamBytes += Bytes.Num();
	LastTx = Clock.Now();
	if (Log.WritesDebug())
	{
		Log.Debug(FString(TEXT("-> ")) + (LogAs != nullptr ? *LogAs : Text));
	}
	return EKvSendResult::Ok;
}

// Returns Retry outside Ready, which leaves the event with the caller. Only frames the transport
// accepted are remembered for a handback.
EKvSendResult FKvRelayConnection::SendEvent(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	if (State != EKvConnectionState::Ready)
	{
		return EKvSendResult::Retry;
	}
	if (!KvTopics::IsWellFormed(Topic))
	{
		Log.Error(TEXT("wire: refusing to send a malformed topic"));
		return EKvSendResult::Permanent;
	}
	const int64 Before = StreamBytes;
	const EKvSendResult Result = WriteFrame(KvJson::EncodeEventFrame(Topic, Data), nullptr);
	if (Result == EKvSendResult::Ok && !bAcksUnknown)
	{
		// Kept until the relay's TCP acknowledges it, in case the link is lost first.
		RememberUnconfirmed(static_cast<int32>(StreamBytes - Before), Topic, Data);
	}
	return Result;
}

// Builds both the real frame and its logged twin, so the two differ in nothing but the token.
FString FKvRelayConnection::BuildAuthFrame(const FString& Token, const TArray<FString>& Disabled)
{
	const TSharedRef<FKvObject> Payload = FKvObject::Make();
	Payload->TextAlways(TEXT("ClientVersion"), KvClientInfo::Version)
		.TextAlways(TEXT("GameKey"), KvClientInfo::GameKey)
		.TextAlways(TEXT("Token"), Token)
		.Strings(TEXT("DisabledRemoteCommands"), Disabled);
	return KvJson::EncodeEventFrame(KvTopics::AuthRequest, Payload);
}

void FKvRelayConnection::BeginFrame()
{
	// The decoder stays idle for an empty frame, and ContinueFrame then reports it as finished.
	if (Decoding.IsEmpty())
	{
		return;
	}
	// The echo is two copies of the frame: made only when it will be written.
	if (Log.WritesDebug())
	{
		Log.Debug(FString(TEXT("<- ")) + Decoding);
	}
	Decoder.Begin(Decoding);
}

// Returns false only while the frame still needs budget. A frame that cannot be decoded is logged
// and counts as finished, so it does not end the session.
bool FKvRelayConnection::ContinueFrame(int32& Budget)
{
	if (!Decoder.IsReading())
	{
		return true;
	}
	const FKvJsonDecoder::EStep Step = Decoder.Continue(Budget);
	if (Step == FKvJsonDecoder::EStep::Reading)
	{
		return false;
	}
	const TSharedPtr<FKvObject> Object = Decoder.TakeResult();
	// Taken now because Decoding may be emptied before the error message needs the length.
	const int32 Chars = Decoding.Len();
	// The storage of a long frame is not kept for the short ones after it.
	if (Chars > FKvFrameReassembler::DecodeWindow)
	{
		Decoding.Empty();
	}
	if (Step == FKvJsonDecoder::EStep::Failed || !Object.IsValid())
	{
		Log.Error(FString::Printf(TEXT("wire: undecodable frame (%d chars)"), Chars));
		return true;
	}
	FKvHubFrame Frame;
	KvHubProtocol::Read(*Object, Frame);
	HandleFrame(Frame);
	return true;
}

// Errors, closes and pings are dealt with the same way in every state; only what remains depends
// on how far the session has come.
void FKvRelayConnection::HandleFrame(const FKvHubFrame& Frame)
{
	if (!Frame.Error.IsEmpty())
	{
		Drop(CleanReason(Frame.Error));
		return;
	}
	if (Frame.Kind == EKvHubFrameKind::Close)
	{
		Drop(TEXT("closed"));
		return;
	}
	if (Frame.Kind == EKvHubFrameKind::Ping)
	{
		// Its bytes already refreshed the silence timer.
		return;
	}
	switch (State)
	{
		case EKvConnectionState::Ready:
			Dispatch(Frame);
			break;
		case EKvConnectionState::AwaitingAuth:
			HandleAuthResponse(Frame);
			break;
		case EKvConnectionState::AwaitingHandshake:
			HandleHandshakeReply();
			break;
		default:
			break;
	}
}

// Any frame that is not an error, close or ping is accepted as the handshake reply; its content is
// not examined.
void FKvRelayConnection::HandleHandshakeReply()
{
	const FKvSettings Current = Settings.Read();
	const TArray<FString> Disabled = Current.EffectiveDisabledCommands();
	// The log only ever sees the redacted twin of the frame.
	const FString Shown = BuildAuthFrame(RedactedToken, Disabled);
	const FString Real = BuildAuthFrame(Current.Token, Disabled);
	if (WriteFrame(Real, &Shown) != EKvSendResult::Ok)
	{
		Log.Error(TEXT("wire: the authentication frame could not be sent; giving up on this session"));
		Abandon(TEXT("auth_send_failed"));
		return;
	}
	// Entered only after the write succeeded, with a new deadline, so a slow handshake takes
	// nothing from the time allowed for the authentication.
	EnterState(EKvConnectionState::AwaitingAuth);
	bHasAuthDeadline = true;
	AuthDeadline = Clock.Now() + AuthDeadlineSeconds;
}

void FKvRelayConnection::HandleAuthResponse(const FKvHubFrame& Frame)
{
	// Anything else leaves the deadline running.
	if (!Frame.Target.Equals(KvTopics::AuthResponse, ESearchCase::IgnoreCase))
	{
		return;
	}
	const TSharedPtr<FKvObject>& Response = Frame.Payload;
	if (!Response.IsValid())
	{
		Log.Error(TEXT("authentication rejected: no reason given"));
		Drop(TEXT("authentication_rejected"));
		return;
	}

	bool bSuccess = false;
	// A missing flag counts as a rejection: the session becomes ready only on an explicit success.
	if (!Response->TryGetFlag(TEXT("Success"), bSuccess))
	{
		bSuccess = false;
	}
	if (!bSuccess)
	{
		const FString Reason = CleanReason(Response->GetText(TEXT("Reason")));
		const FString Shown = Reason.IsEmpty() ? FString(TEXT("no reason given")) : Reason;
		bool bRetryable = true;
		// Here a missing flag counts as retryable, so only an explicit false stops the redialling.
		if (!Response->TryGetFlag(TEXT("Retryable"), bRetryable))
		{
			bRetryable = true;
		}
		if (bRetryable)
		{
			Log.ErrorWith(TEXT("authentication rejected: %s"), Shown);
		}
		else
		{
			// Must be set before Drop, whose ScheduleReconnect reads it to decide against another
			// dial.
			bRefused = true;
			Log.ErrorWith(
				TEXT("RELAY REFUSED THIS SERVER: %s. Not reconnecting. Fix it, then restart the server."), Shown);
		}
		Drop(TEXT("authentication_rejected"));
		return;
	}

	// Comes before the outage report, because SendEvent refuses to send in any other state.
	EnterState(EKvConnectionState::Ready);
	bHasAuthDeadline = false;
	Log.Info(TEXT("authenticated with the relay"));
	PrevServerVersion = ServerVersion;
	ServerVersion = CleanReason(Response->GetText(TEXT("ServerVersion")));
	int64 Minutes = 0;
	// Clamped before narrowing to 32 bits: 5000000000 becomes 2147483647 instead of wrapping, and
	// anything below -1 becomes -1, the same as a missing value.
	RelayNoticeRepeatMinutes = Response->TryGetInteger(TEXT("RelayNoticeRepeatMinutes"), Minutes)
		? static_cast<int32>(FMath::Clamp<int64>(Minutes, -1, MAX_int32))
		: -1;
	// The first authentication has no earlier session to report on. The report reads Attempts,
	// DownSince and LastReason, so it has to be sent before they are cleared below.
	if (bAuthedOnce && SendEvent(KvTopics::Reestablished, BuildOutageReport()) != EKvSendResult::Ok)
	{
		Log.ErrorWith(TEXT("wire: the outage report could not be sent; reason '%s' is lost"), LastReason);
	}
	Attempts = 0;
	AttemptsBeforeReconnect = 0;
	bAuthedOnce = true;
	bHasDownSince = false;
	LastReason.Empty();
	// Published last, so listeners find the outage already closed and the counters reset.
	Publish(KvTopics::InternalAuthenticated, Response);
}

// Downtime is rounded down to whole seconds, so 12.9 is reported as 12, and it is held at zero if
// the clock gives a negative difference. Attempts includes the dial that succeeded.
TSharedRef<FKvObject> FKvRelayConnection::BuildOutageReport() const
{
	int64 Downtime = 0;
	if (bHasDownSince)
	{
		Downtime = FMath::Max<int64>(0, static_cast<int64>(FMath::FloorToDouble(Clock.Now() - DownSince)));
	}
	const TSharedRef<FKvObject> Report = FKvObject::Make();
	Report->Text(TEXT("Reason"), LastReason)
		.Number(TEXT("Attempts"), Attempts)
		.Number(TEXT("DowntimeSeconds"), Downtime)
		.Text(TEXT("PreviousServerVersion"), PrevServerVersion);
	return Report;
}

void FKvRelayConnection::Dispatch(const FKvHubFrame& Frame)
{
	const FString& Target = Frame.Target;
	if (Target.IsEmpty())
	{
		return;
	}
	// The relay may not speak for the server or for the link itself.
	if (KvTopics::IsReservedInbound(Target))
	{
		Log.Debug(FString::Printf(TEXT("wire: ignoring a reserved inbound target (%s)"), *Target));
		return;
	}
	// Only the reason is armed; the session stays up until the link really goes, and the notice is
	// still published like other frames.
	if (Target.Equals(KvTopics::GatewayShutdown, ESearchCase::IgnoreCase))
	{
		Log.Info(TEXT("the relay announced it is going away"));
		ArmPendingReason(TEXT("server_shutdown"));
	}
	Publish(Target, Frame.Payload);
}
