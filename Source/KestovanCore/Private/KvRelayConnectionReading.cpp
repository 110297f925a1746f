#include "KvRelayConnection.h"

#include "KvHubProtocol.h"
#include "KvTopics.h"
#include "KvTransport.h"

// Reading from the relay: bytes into frames, frames decoded over as many ticks as they need, and handled.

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
			const int32 HeldBefore = Rx.Held();
			if (Taken >= MaxBytesPerTick || !Rx.TryPop(Decoding))
			{
				break;
			}
			Taken += HeldBefore - Rx.Held();
			BeginFrame();
		}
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

void FKvRelayConnection::ForgetReceived()
{
	Rx.Reset();
	Decoder.Reset();
	Decoding.Empty();
}

void FKvRelayConnection::BeginFrame()
{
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

void FKvRelayConnection::HandleFrame(const FKvHubFrame& Frame)
{
	if (!Frame.Error.IsEmpty())
	{
		LoseToRelay(CleanReason(Frame.Error));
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
	if (Target.Equals(KvTopics::GatewayShutdown, ESearchCase::IgnoreCase))
	{
		Log.Info(TEXT("the relay announced it is going away"));
		ArmPendingReason(TEXT("server_shutdown"));
	}
	Publish(Target, Frame.Payload);
}
