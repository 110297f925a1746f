/*
 * Compares the clock with stored times to end sessions that hang and to start new ones. While a
 * session is open, CheckLiveness watches what comes in and CheckSendStall what goes out; once it
 * is down, ScheduleReconnect sets NextDialAt and MaybeRedial dials when that time is reached. A
 * reason the relay announced is armed, then either consumed once or forgotten after a while.
 */
#include "KvRelayConnection.h"

#include "KvHubProtocol.h"
#include "KvTransport.h"

#include <cstdlib>

// The timers: the dial, opening-exchange and silence deadlines, the keep-alive, the redial delay and the lifetime
// of a reason the relay announced.

double FKvRelayConnection::ReconnectDelay(int32 InAttempts, int32 BaseSeconds)
{
	const double Seconds = BaseSeconds <= 0 ? 1.0 : static_cast<double>(BaseSeconds);
	// Doubles per attempt up to 32 times the base: a base of 5 gives 5, 10, 20 and, from the sixth
	// attempt on, 160 seconds, before the upper limit is applied. Bounding the shift also keeps it
	// from overflowing.
	const double Factor = InAttempts <= 0 ? 1.0 : static_cast<double>(1 << FMath::Min(InAttempts - 1, 5));
	return FMath::Min(Seconds * Factor, MaxReconnectDelaySeconds);
}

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
	// DrainTransport moves LastRx on for any nonempty chunk, so a long frame that is still
	// arriving does not count as silence.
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

void FKvRelayConnection::CheckSendStall()
{
	if (State == EKvConnectionState::Down || State == EKvConnectionState::Dialing)
	{
		return;
	}
	const double Now = Clock.Now();
	const int64 Unsent = Transport.GetUnsentBytes();
	// What the transport wrote is what it was handed less what it still holds; any change is the relay reading.
	const int64 Written = HandedBytes - Unsent;
	// With 1000 bytes handed over and 400 unsent, 600 are written. Handing over 300 more makes it
	// 1300 less 700, still 600, so queueing frames does not hide a stall. An empty queue restarts
	// the timer, as an idle link is not stalled.
	if (Unsent <= 0 || Written != WrittenMark)
	{
		WrittenMark = Written;
		WrittenAt = Now;
		return;
	}
	if (Now - WrittenAt >= SendStallSeconds)
	{
		Log.Error(FString::Printf(TEXT("wire: the relay has taken none of the %lld bytes waiting to be sent for %ds; "
									   "treating the connection as stalled"),
			(long long)Unsent, static_cast<int32>(SendStallSeconds)));
		Drop(SendStalledReason);
	}
}

void FKvRelayConnection::MaybeRedial()
{
	if (State == EKvConnectionState::Down && !bShuttingDown && !bRefused && bHasNextDial && Clock.Now() >= NextDialAt)
	{
		// Cleared before the call: without a token Dial sets a new time, which clearing afterwards
		// would lose.
		bHasNextDial = false;
		Dial();
	}
}

void FKvRelayConnection::KeepAlive()
{
	if (State == EKvConnectionState::Ready && Clock.Now() - LastTx >= KeepAliveSeconds)
	{
		// A refused write fails the transport, which the next tick follows.
		WriteFrame(KvHubProtocol::PingFrame, nullptr);
	}
}

void FKvRelayConnection::ScheduleReconnect()
{
	if (bShuttingDown || bRefused)
	{
		bHasNextDial = false;
		return;
	}
	const FKvSettings Current = Settings.Read();
	const double Delay = ReconnectDelay(RedialSteps, Current.ReconnectIntervalSeconds);
	// Jitter spreads the servers of one relay apart after the relay restarts.
	const float Fraction = static_cast<float>(FMath::Rand()) / static_cast<float>(RAND_MAX);
	// Only ever lengthens the wait, by up to a fifth: at most 4 seconds on a delay of 20, and
	// never more than 10.
	const double Jitter = FMath::Min(0.2 * Delay, 10.0) * Fraction;
	const double Wait = Delay + Jitter;
	Log.Info(FString::Printf(TEXT("reconnecting in %ds"), static_cast<int32>(FMath::FloorToDouble(Wait + 0.5))));
	bHasNextDial = true;
	NextDialAt = Clock.Now() + Wait;
}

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

FString FKvRelayConnection::ConsumeReason(const FString& Reason)
{
	// An announced reason replaces the caller's, once. With "server_shutdown" armed, a call with
	// "closed" returns "server_shutdown", and the next call gets its own reason back.
	if (!bHasPending)
	{
		return Reason;
	}
	bHasPending = false;
	FString Announced = PendingReason;
	PendingReason.Empty();
	return Announced;
}
