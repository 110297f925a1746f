/*
 * Opens a session one step at a time: Dial starts the connect, OnConnected sends the handshake,
 * the relay's reply brings out the authentication frame, and the relay's answer makes the session
 * Ready or drops it. State says which step is awaited, and HandleFrame picks the handler by it, so
 * a step must change State before the next frame is handled. Attempts, DownSince and LastReason
 * outlive failed tries, because the outage report sent after the next successful authentication is
 * built from them.
 */
#include "KvRelayConnection.h"

#include "KvHubProtocol.h"
#include "KvJson.h"
#include "KvTopics.h"
#include "KvTransport.h"
#include "KvValue.h"

// The opening exchange of a session: the dial, the handshake and the authentication, and the outage report.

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
		// An interval of zero or less still waits one second, so MaybeRedial does not come back
		// here on every tick.
		NextDialAt = Now + FMath::Max(1, Current.ReconnectIntervalSeconds);
		return;
	}
	if (bWarnedNoToken)
	{
		bWarnedNoToken = false;
		Log.Info(TEXT("a relay token is configured; dialling"));
	}
	// Entered before Connect, since FollowConnected takes up a connected transport only while
	// State is Dialing.
	EnterState(EKvConnectionState::Dialing);
	DialledHost = Current.Host;
	DialledPort = Current.Port;
	++Attempts;
	// Attempts is reported and goes back to zero on authentication. RedialSteps feeds
	// ReconnectDelay and is left alone there, so sessions that die soon after opening are still
	// redialled more and more slowly.
	++RedialSteps;
	bHasNextDial = false;
	ForgetReceived();
	ForgetUnconfirmed();
	bAcksUnknown = false;
	FrameLimit = TakeFrameLimit(Current.MaxFrameBytes);
	bLongFrameSent = false;
	// Later dials of the same outage keep the first time, so the reported downtime spans all of
	// them.
	if (!bHasDownSince)
	{
		bHasDownSince = true;
		DownSince = Now;
	}
	// Nothing has been received yet: CheckLiveness measures the dial timeout from this value.
	LastRx = Now;
	Log.Info(FString::Printf(TEXT("dialling %s:%d as game '%s' (client %s)"), *Current.Host, Current.Port,
		KvClientInfo::GameKey, KvClientInfo::Version));
	Transport.Connect(Current.Host, Current.Port);
}

int32 FKvRelayConnection::TakeFrameLimit(int32 Configured)
{
	const int32 Limit = FMath::Clamp(Configured, MinFrameBytes, MaxFrameBytes);
	// One error per bad value: the same bad setting stays quiet on later dials, and a different
	// bad one is logged again.
	if (Limit != Configured && (!bWarnedFrameSetting || WarnedFrameSetting != Configured))
	{
		bWarnedFrameSetting = true;
		WarnedFrameSetting = Configured;
		Log.Error(FString::Printf(TEXT("MaxFrameBytes %d is outside %d to %d; frames of up to %d bytes are sent"),
			Configured, MinFrameBytes, MaxFrameBytes, Limit));
	}
	return Limit;
}

void FKvRelayConnection::OnConnected()
{
	const double Now = Clock.Now();
	EnterState(EKvConnectionState::AwaitingHandshake);
	ForgetReceived();
	LastRx = Now;
	// CheckSendStall works out the bytes written from these counters, so they restart with the
	// connection and before its first frame.
	HandedBytes = 0;
	WrittenMark = 0;
	WrittenAt = Now;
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
	// Leaving Dialing is the first thing OnConnected does to the session, so polling this again
	// cannot send a second handshake.
	if (State == EKvConnectionState::Dialing && Transport.GetState() == EKvTransportState::Connected)
	{
		OnConnected();
	}
}

void FKvRelayConnection::HandleHandshakeReply()
{
	// Read afresh, so a token changed since Dial is the one sent.
	const FKvSettings Current = Settings.Read();
	const TArray<FString> Disabled = Current.EffectiveDisabledCommands();
	// The log only ever sees the redacted twin of the frame.
	const FString Shown = BuildAuthFrame(RedactedToken, Disabled);
	const FString Real = BuildAuthFrame(Current.Token, Disabled);
	if (WriteFrame(Real, &Shown) != EKvSendResult::Ok)
	{
		if (Transport.GetState() == EKvTransportState::Failed)
		{
			// The relay closed the stream right after its reply, and a close frame that says why often came in the
			// same read: the frames held are handled first, and the failure is followed after them.
			return;
		}
		Log.Error(TEXT("wire: the authentication frame could not be sent; giving up on this session"));
		Abandon(TEXT("auth_send_failed"));
		return;
	}
	EnterState(EKvConnectionState::AwaitingAuth);
	bHasAuthDeadline = true;
	// The relay gets the full time again for its answer, whatever the handshake used up.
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
	if (!Response->TryGetFlag(TEXT("Success"), bSuccess))
	{
		bSuccess = false;
	}
	if (!bSuccess)
	{
		const FString Reason = CleanReason(Response->GetText(TEXT("Reason")));
		const FString Shown = Reason.IsEmpty() ? FString(TEXT("no reason given")) : Reason;
		bool bRetryable = true;
		// Without a readable flag the rejection counts as retryable; it takes an explicit false to
		// stop the redialling.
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
			bRefused = true;
			Log.ErrorWith(
				TEXT("RELAY REFUSED THIS SERVER: %s. Not reconnecting. Fix it, then restart the server."), Shown);
		}
		Drop(TEXT("authentication_rejected"));
		return;
	}

	EnterState(EKvConnectionState::Ready);
	bHasAuthDeadline = false;
	Log.Info(TEXT("authenticated with the relay"));
	// Moved over before the new version replaces it, because the outage report names the earlier
	// one.
	PrevServerVersion = ServerVersion;
	ServerVersion = CleanReason(Response->GetText(TEXT("ServerVersion")));
	int64 Minutes = 0;
	// A missing value becomes -1, and the clamp keeps the cast in range: 5000000000 becomes
	// 2147483647.
	RelayNoticeRepeatMinutes = Response->TryGetInteger(TEXT("RelayNoticeRepeatMinutes"), Minutes)
		? static_cast<int32>(FMath::Clamp<int64>(Minutes, -1, MAX_int32))
		: -1;
	// The first authentication has no outage to report. The report must be built before the lines
	// below clear the values it reads.
	if (bAuthedOnce && SendEvent(KvTopics::Reestablished, BuildOutageReport()) != EKvSendResult::Ok)
	{
		Log.ErrorWith(TEXT("wire: the outage report could not be sent; reason '%s' is lost"), LastReason);
	}
	// The redial delay goes on growing until a session has stayed up a while (EnterState).
	Attempts = 0;
	bAuthedOnce = true;
	bHasDownSince = false;
	LastReason.Empty();
	Publish(KvTopics::InternalAuthenticated, Response);
}

TSharedRef<FKvObject> FKvRelayConnection::BuildOutageReport() const
{
	int64 Downtime = 0;
	if (bHasDownSince)
	{
		// Whole seconds, rounded down: 12.9 gives 12. A clock that went backwards gives 0.
		Downtime = FMath::Max<int64>(0, static_cast<int64>(FMath::FloorToDouble(Clock.Now() - DownSince)));
	}
	const TSharedRef<FKvObject> Report = FKvObject::Make();
	Report->Text(TEXT("Reason"), LastReason)
		.Number(TEXT("Attempts"), Attempts)
		.Number(TEXT("DowntimeSeconds"), Downtime)
		.Text(TEXT("PreviousServerVersion"), PrevServerVersion);
	return Report;
}

FString FKvRelayConnection::BuildAuthFrame(const FString& Token, const TArray<FString>& Disabled)
{
	// The real and the redacted frame both come from here, so they differ in the token alone.
	const TSharedRef<FKvObject> Payload = FKvObject::Make();
	Payload->TextAlways(TEXT("ClientVersion"), KvClientInfo::Version)
		.TextAlways(TEXT("GameKey"), KvClientInfo::GameKey)
		.TextAlways(TEXT("Token"), Token)
		.Strings(TEXT("DisabledRemoteCommands"), Disabled);
	return KvJson::EncodeEventFrame(KvTopics::AuthRequest, Payload);
}
