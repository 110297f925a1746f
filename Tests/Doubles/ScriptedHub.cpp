/*
 * Splits the transport's Sent bytes at record separators and queues a hub's replies. Step hands
 * each complete frame to Take, where the session flags decide whether it counts as handshake,
 * authentication or event; a new connection resets them. Read is an index into Sent, so Sent must
 * not be emptied while the hub is in use.
 */
#include "ScriptedHub.h"

#include "KvJson.h"
#include "KvValue.h"

constexpr const TCHAR* FScriptedHub::RefusalFrame;

void FScriptedHub::Step()
{
	// What the client wrote belongs to the session it was written in, so it is answered before a new dial is.
	for (int32 Index = Read; Index < Transport.Sent.Num(); ++Index)
	{
		if (Transport.Sent[Index] == KvJson::RecordSeparator)
		{
			Take(Transport.Sent.GetData() + Read, Index - Read);
			Read = Index + 1;
		}
	}
	// A dial already closed or failed by now opens no session, and several dials between two steps
	// count as one.
	if (Transport.ConnectCount > SeenConnects && Transport.State == EKvTransportState::Connecting)
	{
		SeenConnects = Transport.ConnectCount;
		Transport.State = EKvTransportState::Connected;
		++Sessions;
		bHandshaken = false;
		bAuthed = false;
		bRefused = false;
	}
}

void FScriptedHub::Ping()
{
	if (Transport.State == EKvTransportState::Connected && bHandshaken && !bRefused)
	{
		Transport.ReceiveFrame(TEXT("{\"type\":6}"));
	}
}

void FScriptedHub::Take(const uint8* Bytes, int32 Count)
{
	if (bRefused || Transport.State != EKvTransportState::Connected)
	{
		return;
	}
	// Count leaves out the separator: at the default limit 32767 bytes pass and 32768 are refused.
	if (ReceiveLimit > 0 && Count >= ReceiveLimit)
	{
		bRefused = true;
		++Refusals;
		Transport.ReceiveFrame(RefusalFrame);
		return;
	}
	const FString Text = KvJson::FromUtf8(Bytes, Count);
	if (!bHandshaken)
	{
		bHandshaken = true;
		Transport.ReceiveFrame(TEXT("{}"));
		return;
	}
	// The second frame is taken as the authentication request whatever it contains.
	if (!bAuthed)
	{
		bAuthed = true;
		++Authenticated;
		Transport.ReceiveFrame(TEXT("{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{"
									"\"Success\":true}]}"));
		return;
	}
	if (!Text.Equals(TEXT("{\"type\":6}"), ESearchCase::CaseSensitive))
	{
		Events.Add(Text);
	}
}

TArray<FString> FScriptedHub::Topics() const
{
	TArray<FString> Out;
	for (const FString& Event : Events)
	{
		TSharedPtr<FKvObject> Frame;
		// Events that do not decode, or whose first argument is no object, are skipped, so the
		// result can be shorter than Events.
		if (KvJson::TryDecode(Event, Frame))
		{
			const FKvValue* Arguments = Frame->Find(TEXT("arguments"));
			if (Arguments != nullptr && Arguments->Items.Num() > 0 && Arguments->Items[0]->Object.IsValid())
			{
				Out.Add(Arguments->Items[0]->Object->GetText(TEXT("Topic")));
			}
		}
	}
	return Out;
}
