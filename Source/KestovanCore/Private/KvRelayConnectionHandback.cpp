#include "KvRelayConnection.h"

#include "KvTransport.h"

// The handback: event frames kept until the relay's TCP acknowledges them, and given back when a session is lost
// before it does.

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
	// A relay that refused a long frame read on to it, handled what came before, and threw away the rest unhandled
	// however much of it its TCP acknowledged.
	const int64 Handled = bRefusedFrame ? FMath::Min(Acknowledged, LongFrameStart) : Acknowledged;
	if (ForgottenEnd > Handled)
	{
		Log.Error(
			FString::Printf(TEXT("wire: more than %d events were never acknowledged; the oldest of them are lost"),
				MaxUnconfirmedEvents));
	}
	// A frame counts as received only when its last byte was acknowledged; a partly acknowledged one goes again whole.
	int32 First = UnconfirmedCount;
	int64 Resent = 0;
	while (First > 0 && UnconfirmedAt(First - 1).End > Handled)
	{
		const int32 Bytes = IsRefusedAgain(UnconfirmedAt(First - 1)) ? 0 : UnconfirmedAt(First - 1).Bytes;
		if (Resent + Bytes > MaxResendBytes)
		{
			break;
		}
		Resent += Bytes;
		--First;
	}
	if (First > 0 && UnconfirmedAt(First - 1).End > Handled)
	{
		Log.Error(FString::Printf(TEXT("wire: more than %d bytes of events were never acknowledged; the oldest of them "
									   "are lost"),
			MaxResendBytes));
	}
	TArray<FKvEgressBridge::FPending> Events;
	Events.Reserve(UnconfirmedCount - First);
	for (int32 Age = First; Age < UnconfirmedCount; ++Age)
	{
		if (!IsRefusedAgain(UnconfirmedAt(Age)))
		{
			Events.Add(MoveTemp(UnconfirmedAt(Age).Event));
		}
	}
	ForgetUnconfirmed();
	if (Events.Num() > 0 && OnUnacknowledged)
	{
		OnUnacknowledged(Events);
	}
}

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
	// While a long frame may still be refused, what follows it is kept: such a relay would never handle it.
	const int64 Release = bLongFrameSent && Clock.Now() - LongFrameAt <= RefusalWindowSeconds
		? FMath::Min(Acknowledged, LongFrameStart)
		: Acknowledged;
	while (UnconfirmedCount > 0 && UnconfirmedAt(0).End <= Release)
	{
		// The slot keeps its topic's storage for the frame that takes it next.
		UnconfirmedAt(0).Event.Data.Reset();
		OldestUnconfirmed = (OldestUnconfirmed + 1) % MaxUnconfirmedEvents;
		--UnconfirmedCount;
	}
}

void FKvRelayConnection::WarnAcksUnknown()
{
	if (!bWarnedNoAcks)
	{
		bWarnedNoAcks = true;
		Log.Info(TEXT("wire: this platform cannot tell which events the relay received; those sent just before a link "
					  "is lost may be lost"));
	}
}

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

bool FKvRelayConnection::IsRefusedAgain(const FUnconfirmed& Frame) const
{
	// Such a relay refuses every frame this long; each is a list sent afresh after every authentication anyway.
	return bRefusedFrame && Frame.Bytes - 1 > HubDefaultFrameBytes;
}
