/*
 * Keeps the bytes sent and a queue of chunks to receive, both gated by State. Sent runs on across
 * sessions, while SessionBytes restarts at each Connect. Chunks can be queued in any state but are
 * handed out only while Connected; Close discards them, Fail does not.
 */
#include "ScriptedTransport.h"

#include "KvJson.h"

constexpr int64 FScriptedTransport::NothingAcknowledged;

void FScriptedTransport::Connect(const FString& InHost, int32 InPort)
{
	++ConnectCount;
	Host = InHost;
	Port = InPort;
	LastError.Empty();
	SessionBytes = 0;
	State = EKvTransportState::Connecting;
}

int64 FScriptedTransport::GetAcknowledgedBytes() const
{
	if (!bKnowsAcknowledged)
	{
		return -1;
	}
	// With 300 bytes sent and 100 unacknowledged this gives 200. The clamp keeps
	// NothingAcknowledged at 0, since -1 means unknown.
	return FMath::Max<int64>(0, SessionBytes - Unacknowledged);
}

void FScriptedTransport::Abort()
{
	++AbortCount;
	Close();
}

void FScriptedTransport::Close()
{
	++CloseCount;
	IncomingBytes.Empty();
	IncomingEnds.Empty();
	NextIncoming = 0;
	// A closed stream holds nothing back.
	Unsent = 0;
	State = EKvTransportState::Idle;
}

bool FScriptedTransport::Send(const TArray<uint8>& Bytes)
{
	if (State != EKvTransportState::Connected || !bAcceptSends)
	{
		return false;
	}
	if (bFailOnSend)
	{
		Fail(TEXT("send_failed"));
		return false;
	}
	Sent.Append(Bytes);
	SessionBytes += Bytes.Num();
	if (bPeerStalled)
	{
		// Clearing bPeerStalled does not lower Unsent; Close or the test does.
		Unsent += Bytes.Num();
	}
	return true;
}

bool FScriptedTransport::TryReceive(TArray<uint8>& OutChunk)
{
	OutChunk.Reset();
	if (State != EKvTransportState::Connected || Pending() == 0)
	{
		return false;
	}
	// Chunks of 3 and 5 bytes have ends 3 and 8, so the second spans 3 to 8.
	const int32 Begin = NextIncoming > 0 ? IncomingEnds[NextIncoming - 1] : 0;
	const int32 End = IncomingEnds[NextIncoming++];
	OutChunk.Append(IncomingBytes.GetData() + Begin, End - Begin);
	if (NextIncoming == IncomingEnds.Num())
	{
		IncomingBytes.Reset();
		IncomingEnds.Reset();
		NextIncoming = 0;
	}
	// An empty chunk is used up yet returns false, even if more are waiting.
	return OutChunk.Num() > 0;
}

void FScriptedTransport::ReceiveBytes(const uint8* Bytes, int32 Count)
{
	IncomingBytes.Append(Bytes, Count);
	IncomingEnds.Add(IncomingBytes.Num());
}

void FScriptedTransport::ReceiveFrame(const FString& Text)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	Bytes.Add(static_cast<uint8>(KvJson::RecordSeparator));
	ReceiveBytes(Bytes);
}

void FScriptedTransport::Fail(const FString& Why)
{
	LastError = Why;
	State = EKvTransportState::Failed;
}

TArray<FString> FScriptedTransport::SentFrames() const
{
	TArray<FString> Frames;
	int32 Begin = 0;
	for (int32 Index = 0; Index < Sent.Num(); ++Index)
	{
		// Bytes after the last separator are an unfinished frame and are left out.
		if (Sent[Index] == KvJson::RecordSeparator)
		{
			Frames.Add(KvJson::FromUtf8(Sent.GetData() + Begin, Index - Begin));
			Begin = Index + 1;
		}
	}
	return Frames;
}
