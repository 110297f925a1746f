#include "KvRelayConnection.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvText.h"
#include "KvTopics.h"
#include "KvTransport.h"

// The lifetime of the link: starting, ticking and shutting down, the end of a session and the writing of frames.

constexpr double FKvRelayConnection::DialTimeoutSeconds;
constexpr double FKvRelayConnection::AuthDeadlineSeconds;
constexpr double FKvRelayConnection::SilenceLimitSeconds;
constexpr double FKvRelayConnection::PendingTtlSeconds;
constexpr double FKvRelayConnection::MaxReconnectDelaySeconds;
constexpr double FKvRelayConnection::HealthySessionSeconds;
constexpr double FKvRelayConnection::KeepAliveSeconds;
constexpr int32 FKvRelayConnection::MaxChunksPerTick;
constexpr int32 FKvRelayConnection::MaxFramesPerTick;
constexpr int32 FKvRelayConnection::MaxBytesPerTick;
constexpr int32 FKvRelayConnection::MaxFrameBytes;
constexpr int32 FKvRelayConnection::MinFrameBytes;
constexpr int32 FKvRelayConnection::HubDefaultFrameBytes;
constexpr double FKvRelayConnection::RefusalWindowSeconds;
constexpr int32 FKvRelayConnection::MaxReasonChars;
constexpr int32 FKvRelayConnection::BackPressureBytes;
constexpr double FKvRelayConnection::SendStallSeconds;
constexpr const TCHAR* FKvRelayConnection::SendStalledReason;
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
	, FrameLimit(MaxFrameBytes)
	, bWarnedFrameSetting(false)
	, WarnedFrameSetting(0)
	, bLongFrameSent(false)
	, LongFrameAt(0.0)
	, LongFrameStart(0)
	, LongFrameBytes(0)
	, bRefusedFrame(false)
	, bWarnedRefusal(false)
	, State(EKvConnectionState::Down)
	, StateSince(InClock.Now())
	, Attempts(0)
	, RedialSteps(0)
	, bAuthedOnce(false)
	, bRefused(false)
	, bShuttingDown(false)
	, bWarnedNoToken(false)
	, LastRx(0.0)
	, LastTx(0.0)
	, HandedBytes(0)
	, WrittenMark(0)
	, WrittenAt(0.0)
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

void FKvRelayConnection::Start()
{
	bShuttingDown = false;
	Dial();
}

void FKvRelayConnection::Tick()
{
	ExpirePendingReason();
	Transport.Poll();
	FollowConnected();
	DrainTransport();
	FollowFailure();
	CheckLiveness();
	CheckSendStall();
	KeepAlive();
	ForgetAcknowledged();
	MaybeRedial();
}

void FKvRelayConnection::Shutdown()
{
	bShuttingDown = true;
	bHasNextDial = false;
	EnterState(EKvConnectionState::Down);
	ForgetReceived();
	Transport.Close();
}

FString FKvRelayConnection::CleanReason(const FString& Reason)
{
	return KvText::LeftWhole(KvJson::Sanitize(Reason), MaxReasonChars);
}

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
	LoseToRelay(TEXT("transport_closed"));
}

void FKvRelayConnection::LoseToRelay(const FString& Reason)
{
	// A standard hub refuses a frame over its receive limit by closing with an error as soon as it has read that
	// much of it, so its TCP acknowledged that much where the platform can tell. A relay that has announced it is
	// going away ends the session for that instead.
	const int64 Acknowledged = Transport.GetAcknowledgedBytes();
	bRefusedFrame = State == EKvConnectionState::Ready && bLongFrameSent && !bHasPending &&
		Clock.Now() - LongFrameAt <= RefusalWindowSeconds &&
		(Acknowledged < 0 || Acknowledged > LongFrameStart + HubDefaultFrameBytes);
	Drop(Reason);
	bRefusedFrame = false;
}

void FKvRelayConnection::WarnRefusedFrame()
{
	if (bWarnedRefusal)
	{
		return;
	}
	bWarnedRefusal = true;
	Log.Error(FString::Printf(TEXT("wire: the relay ended the session just after a frame of %d bytes; most likely it "
								   "refuses frames over %d bytes, as an ASP.NET Core SignalR hub does by default. To "
								   "fix it, set MaximumReceiveMessageSize on the relay's hub to at least %d, or "
								   "MaxFrameBytes in Kestovan.ini to %d or less"),
		LongFrameBytes, HubDefaultFrameBytes, FrameLimit + 1, HubDefaultFrameBytes));
}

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

void FKvRelayConnection::Drop(const FString& Reason)
{
	if (EndSession(Reason))
	{
		ScheduleReconnect();
	}
}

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
	RedialSteps = 0;
	bHasNextDial = false;
	Dial();
	return true;
}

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
	if (bRefusedFrame)
	{
		WarnRefusedFrame();
	}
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

void FKvRelayConnection::EnterState(EKvConnectionState NewState)
{
	if (State == NewState)
	{
		return;
	}
	const double Now = Clock.Now();
	if (State == EKvConnectionState::Ready && Now - StateSince >= HealthySessionSeconds)
	{
		// A session that stayed up proves the relay takes this server: the next loss redials after the base
		// interval, and a refused frame is named again, unless it is what ends this one.
		RedialSteps = 0;
		bWarnedRefusal = bWarnedRefusal && bRefusedFrame;
	}
	State = NewState;
	StateSince = Now;
}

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

void FKvRelayConnection::Publish(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	Bus.Publish(Topic, Data);
}

EKvSendResult FKvRelayConnection::WriteFrame(const FString& Text, const FString* LogAs)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	if (Bytes.Num() > FrameLimit)
	{
		Log.Error(FString::Printf(TEXT("wire: frame of %d bytes is too large to send"), Bytes.Num()));
		return EKvSendResult::Permanent;
	}
	Bytes.Add(static_cast<uint8>(KvJson::RecordSeparator));
	if (!Transport.Send(Bytes))
	{
		return EKvSendResult::Retry;
	}
	StreamBytes += Bytes.Num();
	HandedBytes += Bytes.Num();
	LastTx = Clock.Now();
	if (Log.WritesDebug())
	{
		Log.Debug(FString(TEXT("-> ")) + (LogAs != nullptr ? *LogAs : Text));
	}
	return EKvSendResult::Ok;
}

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
	if (Transport.GetUnsentBytes() > BackPressureBytes)
	{
		// The relay is slower than the match: the event waits in the egress backlog, where it is bounded and counted,
		// rather than in the transport, whose cap would end the session.
		return EKvSendResult::Retry;
	}
	const int64 Before = StreamBytes;
	const EKvSendResult Result = WriteFrame(KvJson::EncodeEventFrame(Topic, Data), nullptr);
	if (Result != EKvSendResult::Ok)
	{
		return Result;
	}
	const int32 Bytes = static_cast<int32>(StreamBytes - Before);
	if (!bLongFrameSent && Bytes - 1 > HubDefaultFrameBytes)
	{
		// A relay that ends the session soon after this is most likely one that takes no frame this long.
		bLongFrameSent = true;
		LongFrameAt = Clock.Now();
		LongFrameStart = Before;
		LongFrameBytes = Bytes - 1;
	}
	if (!bAcksUnknown)
	{
		// Kept until the relay's TCP acknowledges it, in case the link is lost first.
		RememberUnconfirmed(Bytes, Topic, Data);
	}
	return Result;
}

int64 FKvRelayConnection::GetUnsentBytes() const
{
	return State == EKvConnectionState::Down || State == EKvConnectionState::Dialing ? 0 : Transport.GetUnsentBytes();
}

int32 FKvRelayConnection::PayloadRoom(const FString& Topic) const
{
	// The frame around a payload is the same for every payload of a topic: the frame of no payload less its "{}".
	return FrameLimit - (KvJson::Utf8Length(KvJson::EncodeEventFrame(Topic, nullptr)) - 2);
}
