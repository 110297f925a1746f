#pragma once

#include "CoreMinimal.h"
#include "KvEgressBridge.h"
#include "KvFrameReassembler.h"
#include "KvJsonDecoder.h"
#include "KvPlatform.h"

class FKvEventBus;
class FKvObject;
struct FKvHubFrame;
class IKvTransport;

/** Where the session with the relay stands. */
enum class EKvConnectionState : uint8
{
	/** No session; a redial may be scheduled. */
	Down = 0,
	/** The transport is resolving or connecting. */
	Dialing = 1,
	/** Connected; the handshake is sent and its reply awaited. */
	AwaitingHandshake = 2,
	/** The authentication request is sent and its response awaited. */
	AwaitingAuth = 3,
	/** Authenticated; events flow both ways. */
	Ready = 4,
};

/**
 * The server's one session with the relay. Dials through the transport, runs the handshake and the
 * authentication, cuts received bytes into frames and handles them, watches the dial, opening-exchange and
 * silence deadlines, and after any loss redials with a growing, jittered delay. It remembers why and since when
 * the link has been down, so that the next successful authentication can report the outage to the relay.
 * The rest of the system hears about the link only through the internal authenticated and lost topics.
 *
 * One class holds the state; its members are written in one source per part of the work: KvRelayConnection.cpp
 * (the lifetime and the end of a session), KvRelayConnectionOpening.cpp (dial, handshake, authentication),
 * KvRelayConnectionReading.cpp (frames read and decoded over ticks), KvRelayConnectionHandback.cpp (events the
 * relay never acknowledged) and KvRelayConnectionTimers.cpp (deadlines, keep-alive, redial delay).
 */
class KESTOVANCORE_API FKvRelayConnection
{
public:
	/** Longest time from dial to a connected transport. */
	static constexpr double DialTimeoutSeconds = 10.0;
	/** Longest wait for the handshake reply, and again for the authentication response. */
	static constexpr double AuthDeadlineSeconds = 20.0;
	/** Longest time without received bytes once connected. */
	static constexpr double SilenceLimitSeconds = 45.0;
	/** How long a reason announced by the relay waits for the loss it announced. */
	static constexpr double PendingTtlSeconds = 60.0;
	/** Cap of the reconnect delay before jitter. */
	static constexpr double MaxReconnectDelaySeconds = 60.0;
	/**
	 * How long a session must have been ready, when it ends, for the redial delay to start over from the base: long
	 * enough for the relay's and the server's keep-alive pings to have crossed. A session ended sooner counts as
	 * one more failed dial, so a relay that accepts the server and then ends every session at once is dialled no
	 * faster than one that refuses it.
	 */
	static constexpr double HealthySessionSeconds = 30.0;
	/**
	 * A standard hub drops a client that has written nothing for 30 s, whatever the hub itself sends; a ready link
	 * idle this long writes a ping, as the standard clients do.
	 */
	static constexpr double KeepAliveSeconds = 15.0;
	static constexpr int32 MaxChunksPerTick = 64;
	/** Non-empty frames handled per tick. */
	static constexpr int32 MaxFramesPerTick = 128;
	/**
	 * Bytes read from the transport per tick, bytes of frames taken per tick (beyond the first frame), and elements
	 * of frame text decoded per tick: what one tick spends on the relay's input is bounded by its size, whatever the
	 * relay sends. A longer frame is decoded over several ticks.
	 */
	static constexpr int32 MaxBytesPerTick = 16384;
	/**
	 * Longest JSON text of an outbound frame, in UTF-8 bytes (the separator comes on top): the default and the
	 * largest value of the setting MaxFrameBytes, which a session takes at its dial.
	 */
	static constexpr int32 MaxFrameBytes = 60000;
	/** The smallest value of the setting MaxFrameBytes: every event that is not a list still fits. */
	static constexpr int32 MinFrameBytes = 4096;
	/**
	 * Longest frame text a standard ASP.NET Core SignalR hub takes at its default receive limit
	 * (MaximumReceiveMessageSize, 32768 bytes with the separator). On a longer frame it closes the session with an
	 * error and handles nothing after that frame, though its TCP acknowledged it.
	 */
	static constexpr int32 HubDefaultFrameBytes = 32767;
	/**
	 * A session the relay ends this soon after the first frame over HubDefaultFrameBytes was most likely ended for
	 * that frame: the events written after it go back to the queue, and the operator is told once.
	 */
	static constexpr double RefusalWindowSeconds = 5.0;
	/**
	 * Unsent bytes the transport may hold before an event is refused for now (Retry) and left in the egress
	 * backlog, whose bound then decides what is dropped. A quarter of the socket transport's 1 MiB cap: one more
	 * event frame (at most 60000 bytes) on top of it still leaves over 700 KiB for the frames that never wait (pings,
	 * the opening exchange), so a slow relay never fills the cap and fails the stream; and no more than about five
	 * hundred events wait outside the backlog, where nothing counts them.
	 */
	static constexpr int32 BackPressureBytes = 262144;
	/**
	 * Longest time the transport may hold unsent bytes without writing any of them: a relay that has stopped
	 * reading for good, though it still pings. As long as the silence limit, for a relay that takes nothing is as
	 * dead as one that says nothing; a busy hub that holds its reading for seconds at a time is far within it.
	 */
	static constexpr double SendStallSeconds = 45.0;
	/** The reason of a session whose relay stopped taking what is sent. */
	static constexpr const TCHAR* SendStalledReason = TEXT("send_stalled");
	/** Longest reason or version text taken from the relay. */
	static constexpr int32 MaxReasonChars = 128;
	/** Stands in for the token wherever a frame is echoed to the log. */
	static constexpr const TCHAR* RedactedToken = TEXT("<redacted>");
	/** The reason recorded when the operator ends a session to dial again. */
	static constexpr const TCHAR* OperatorReconnectReason = TEXT("operator_reconnect");
	/**
	 * Event frames of a session remembered until the link is lost, in case the relay's TCP never acknowledged them:
	 * as many as the egress backlog holds, since it could take no more of them back.
	 */
	static constexpr int32 MaxUnconfirmedEvents = 1000;
	/**
	 * The most bytes of event frames handed back after one loss, newest first: half the socket transport's send
	 * buffer, so that the next session can write them all in its first tick without overflowing it and failing the
	 * same way again.
	 */
	static constexpr int32 MaxResendBytes = 524288;

	/**
	 * Given, when a session is lost, the events whose frames the relay's TCP never acknowledged, oldest first, to
	 * send again after the next authentication. Set by the owner; unset, they are lost.
	 */
	TFunction<void(TArray<FKvEgressBridge::FPending>& Events)> OnUnacknowledged;

	FKvRelayConnection(
		IKvTransport& InTransport, IKvSettingsSource& InSettings, FKvEventBus& InBus, IKvClock& InClock, IKvLog& InLog);
	FKvRelayConnection(const FKvRelayConnection&) = delete;
	FKvRelayConnection& operator=(const FKvRelayConnection&) = delete;

	/** Clears the shutting-down flag and dials at once. */
	void Start();
	/** Timers, reading and frame handling; once per client tick. */
	void Tick();
	/** Ends the session for good (until the next Start): no message, no reason, no lost topic, no redial. */
	void Shutdown();
	/** Writes one event frame; Retry unless Ready. */
	EKvSendResult SendEvent(const FString& Topic, const TSharedPtr<FKvObject>& Data);
	/** Ends the current session with a reason, announces the loss and schedules a redial. */
	void Drop(const FString& Reason);
	/**
	 * The operator's reconnect: ends the session in progress (reason OperatorReconnectReason), sets a refusal
	 * aside, starts the redial delay over and dials at once. False, doing nothing, after Shutdown.
	 */
	bool Reconnect();

	EKvConnectionState GetState() const { return State; }
	int32 GetAttempts() const { return Attempts; }
	bool IsRefused() const { return bRefused; }
	const FString& GetLastReason() const { return LastReason; }
	const FString& GetServerVersion() const { return ServerVersion; }
	int32 GetRelayNoticeRepeatMinutes() const { return RelayNoticeRepeatMinutes; }
	bool IsShuttingDown() const { return bShuttingDown; }
	/** Clock time at which the current state began. */
	double GetStateSince() const { return StateSince; }
	/** The start of the current outage; false while none (ready, or never dialled). */
	bool GetOutageSince(double& OutSince) const;
	/** When the scheduled redial is due; false when none is scheduled. */
	bool GetNextDialAt(double& OutAt) const;
	/** The relay address of the latest dial; empty before the first. */
	const FString& GetDialledHost() const { return DialledHost; }
	int32 GetDialledPort() const { return DialledPort; }
	/** The latest session or dial that ended, with its reason and clock time; kept across authentications. */
	bool HasLastLoss() const { return bHasLastLoss; }
	const FString& GetLastLossReason() const { return LastLossReason; }
	double GetLastLossAt() const { return LastLossAt; }
	/** The received bytes not yet handled, for checks of the memory bound. */
	const FKvFrameReassembler& GetReceiveBuffer() const { return Rx; }
	/** The longest frame text of the session, from the setting MaxFrameBytes at its dial. */
	int32 GetFrameLimit() const { return FrameLimit; }
	/** The most bytes of payload JSON an event frame of Topic can carry in this session. */
	int32 PayloadRoom(const FString& Topic) const;
	/** Bytes the transport holds unsent in this session; 0 while there is none. */
	int64 GetUnsentBytes() const;
	/** Dials since the redial delay last started over: what the next delay grows with. */
	int32 GetRedialSteps() const { return RedialSteps; }

	/** The wait before the next dial, before jitter: the base doubled per failed dial, at most 60 s. */
	static double ReconnectDelay(int32 InAttempts, int32 BaseSeconds);
	/** Event frames written in this session and possibly not yet acknowledged, for checks of their bound. */
	int32 GetUnconfirmedEvents() const { return UnconfirmedCount; }

	/**
	 * Text from the relay fit for a payload and a log line: sanitized, at most MaxReasonChars whole characters. It
	 * goes back to the relay as it is; the log sink redacts the token where the text is logged.
	 */
	static FString CleanReason(const FString& Reason);
	/** The JSON text of the authentication request. */
	static FString BuildAuthFrame(const FString& Token, const TArray<FString>& Disabled);

private:
	// The lifetime of the link and the end of a session (KvRelayConnection.cpp).
	void FollowFailure();
	/** Drop for an error the relay sent or a stream it broke: perhaps it refused a long frame just written. */
	void LoseToRelay(const FString& Reason);
	/** Says, once until a session stays up, what most likely ended the session and what fixes it. */
	void WarnRefusedFrame();
	void Abandon(const FString& Reason);
	/** Drop without the redial: false, doing nothing, when there is no session. */
	bool EndSession(const FString& Reason);
	void EnterState(EKvConnectionState NewState);
	void NoteLoss(const FString& Reason);
	void Publish(const FString& Topic, const TSharedPtr<FKvObject>& Data);
	EKvSendResult WriteFrame(const FString& Text, const FString* LogAs);

	// The opening exchange (KvRelayConnectionOpening.cpp).
	void Dial();
	/** The setting MaxFrameBytes within its bounds; a value outside them is named once. */
	int32 TakeFrameLimit(int32 Configured);
	void FollowConnected();
	void OnConnected();
	void HandleHandshakeReply();
	void HandleAuthResponse(const FKvHubFrame& Frame);
	TSharedRef<FKvObject> BuildOutageReport() const;

	// Reading and decoding over ticks (KvRelayConnectionReading.cpp).
	void DrainTransport();
	/** Drops whatever was received for the session, the frame being decoded included. */
	void ForgetReceived();
	/** Starts decoding the frame just taken; an empty one is passed over. */
	void BeginFrame();
	/** Decodes on within Budget and handles the frame once decoded; false while it is not decoded yet. */
	bool ContinueFrame(int32& Budget);
	void HandleFrame(const FKvHubFrame& Frame);
	void Dispatch(const FKvHubFrame& Frame);

	// The handback of unacknowledged events (KvRelayConnectionHandback.cpp).
	/**
	 * Ends the transport of a lost session. When the platform tells how far the relay's TCP acknowledged the
	 * stream, the stream is reset so nothing more of it arrives, and the events beyond that point are handed to
	 * OnUnacknowledged; otherwise it closes as usual and they are lost, which is said once.
	 */
	void CloseLostSession();
	/** Remembers the event frame just written, ending at StreamBytes. */
	void RememberUnconfirmed(int32 Bytes, const FString& Topic, const TSharedPtr<FKvObject>& Data);
	/**
	 * Lets go of the remembered frames the relay's TCP has acknowledged, once per tick while any are remembered, so
	 * that payloads are released soon after they arrive rather than a thousand events later.
	 */
	void ForgetAcknowledged();
	/** Forgets the event frames of the session, for a new one. */
	void ForgetUnconfirmed();
	/** Says once in the process that the platform cannot tell what the relay acknowledged. */
	void WarnAcksUnknown();
	struct FUnconfirmed;
	/** After a likely refusal, a frame the same relay would refuse again: it is not handed back. */
	bool IsRefusedAgain(const FUnconfirmed& Frame) const;

	// The timers (KvRelayConnectionTimers.cpp).
	void CheckLiveness();
	/** Drops a session whose transport has held unsent bytes and written none of them for SendStallSeconds. */
	void CheckSendStall();
	void KeepAlive();
	void ScheduleReconnect();
	void MaybeRedial();
	void ExpirePendingReason();
	void ArmPendingReason(const FString& Reason);
	FString ConsumeReason(const FString& Reason);

	IKvTransport& Transport;
	IKvSettingsSource& Settings;
	FKvEventBus& Bus;
	IKvClock& Clock;
	IKvLog& Log;
	FKvFrameReassembler Rx;
	/** One event frame written in this session: where it ends in the stream, and the event. */
	struct FUnconfirmed
	{
		int64 End;
		int32 Bytes;
		FKvEgressBridge::FPending Event;
	};
	/** The remembered frame of the given age, 0 being the oldest. */
	FUnconfirmed& UnconfirmedAt(int32 Age) { return Unconfirmed[(OldestUnconfirmed + Age) % MaxUnconfirmedEvents]; }
	/**
	 * A ring of MaxUnconfirmedEvents slots, made at the first event frame and kept: UnconfirmedCount frames from
	 * OldestUnconfirmed on, oldest first. When it is full a new frame takes the oldest one's place.
	 */
	TArray<FUnconfirmed> Unconfirmed;
	int32 OldestUnconfirmed;
	int32 UnconfirmedCount;
	/** Bytes of frames the transport accepted in this session: where the next frame starts. */
	int64 StreamBytes;
	/** Where the newest frame let go for the bound ends; 0 when none. */
	int64 ForgottenEnd;
	/** The platform could not tell what the relay acknowledged, and it was said. */
	bool bWarnedNoAcks;
	/** The platform could not tell in this session: nothing is remembered until the next dial. */
	bool bAcksUnknown;
	/** The session's frame limit; see GetFrameLimit. */
	int32 FrameLimit;
	/** The out-of-range MaxFrameBytes last named in the log, so it is named once. */
	bool bWarnedFrameSetting;
	int32 WarnedFrameSetting;
	/**
	 * The first frame of the session over HubDefaultFrameBytes: when it was written, where it starts in the stream
	 * and its text's length.
	 */
	bool bLongFrameSent;
	double LongFrameAt;
	int64 LongFrameStart;
	int32 LongFrameBytes;
	/** The session being lost was most likely ended for its long frame. */
	bool bRefusedFrame;
	/** The likely refusal was named; said again only after a session stays up. */
	bool bWarnedRefusal;
	/** The frame being decoded, which Decoder reads in place. */
	FString Decoding;
	FKvJsonDecoder Decoder;
	EKvConnectionState State;
	double StateSince;
	/** Dials since the last successful authentication. */
	int32 Attempts;
	/**
	 * Dials since the redial delay last started over: at the end of a session that was ready for
	 * HealthySessionSeconds, or at the operator's reconnect. Not at every authentication, so that sessions ended at
	 * once cannot flap.
	 */
	int32 RedialSteps;
	bool bAuthedOnce;
	/** The relay refused this server for good; never cleared. */
	bool bRefused;
	bool bShuttingDown;
	bool bWarnedNoToken;
	/** Last received bytes; also set when dialling and when connected. */
	double LastRx;
	/** Last frame written. */
	double LastTx;
	/** Bytes of frames the transport accepted in this session, whatever else forgets them. */
	int64 HandedBytes;
	/** Of HandedBytes, how many the transport had written when last seen writing, and when that was. */
	int64 WrittenMark;
	double WrittenAt;
	bool bHasDownSince;
	double DownSince;
	bool bHasNextDial;
	double NextDialAt;
	/** The first failure of the current outage; empty when none. */
	FString LastReason;
	/** A reason the relay announced before going away, and when. */
	bool bHasPending;
	FString PendingReason;
	double PendingArmedAt;
	/** Deadline of the opening-exchange step in progress. */
	bool bHasAuthDeadline;
	double AuthDeadline;
	FString ServerVersion;
	FString PrevServerVersion;
	/** From the latest successful authentication; -1 when the relay sent none. */
	int32 RelayNoticeRepeatMinutes;
	FString DialledHost;
	int32 DialledPort;
	bool bHasLastLoss;
	FString LastLossReason;
	double LastLossAt;
};
