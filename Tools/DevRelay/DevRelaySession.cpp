/*
 * Interprets the frames a game server sends and answers them. HandleFrame routes each text by the
 * server's state: until bHandshaken is set it goes to HandleHandshake, afterwards to HandleEvent.
 * HandleEvent unwraps an invocation down to its topic and data, prints and counts it, and passes
 * an authentication request on to Authenticate, which replies and sets bAuthenticated. The counts
 * in TopicCounts are what a runner's topic wait watches. Text from the server is redacted,
 * scrubbed or made printable before it is put in a status message.
 */
#include "DevRelay.h"

#include "DevRelayText.h"
#include "KvJson.h"
#include "KvTopics.h"
#include "KvValue.h"

// What a game server says: its handshake, its events and its authentication.

namespace
{
constexpr const char* RelayVersion = "kestovan-devrelay 0.1.0";

/** Compares without stopping at the first difference, so the time taken does not tell how much matched. */
bool SameSecret(const std::string& A, const std::string& B)
{
	const size_t Length = A.size() > B.size() ? A.size() : B.size();
	// Different lengths count as a difference from the start. The loop pads the shorter text with
	// zero bytes, so without this a text and the same text followed by a zero byte would compare
	// equal.
	unsigned char Difference = A.size() == B.size() ? 0 : 1;
	for (size_t Index = 0; Index < Length; ++Index)
	{
		const unsigned char Left = Index < A.size() ? static_cast<unsigned char>(A[Index]) : 0;
		const unsigned char Right = Index < B.size() ? static_cast<unsigned char>(B[Index]) : 0;
		// Differences are gathered with OR, so a later matching byte cannot clear an earlier
		// mismatch.
		Difference |= static_cast<unsigned char>(Left ^ Right);
	}
	return Difference == 0;
}
}

void FDevRelay::HandleFrame(FServer& Server, const std::string& Text)
{
	// Empty frames are dropped before the state is looked at, so one sent ahead of the handshake
	// does not cause a refusal.
	if (Text.empty())
	{
		return;
	}
	if (!Server.bHandshaken)
	{
		HandleHandshake(Server, Text);
	}
	else
	{
		HandleEvent(Server, Text);
	}
}

void FDevRelay::HandleHandshake(FServer& Server, const std::string& Text)
{
	const std::string Name = "[server " + std::to_string(Server.Id) + "] ";
	TSharedPtr<FKvObject> Request;
	if (!KvJson::TryDecode(DevRelayText::FromUtf8(Text), Request) || !Request.IsValid())
	{
		Status(Name + "the handshake is not a JSON object (" + std::to_string(Text.size()) + " bytes)");
		Send(Server, "{\"error\":\"The handshake is not a JSON object.\"}");
		// The error is passed to Send first, then the server is marked as closing and WriteTo is
		// called. Both refusals in this method follow this order, as does Deliver for a frame that
		// ends the session.
		Server.bClosing = true;
		WriteTo(Server);
		return;
	}
	if (Options.bVerbose)
	{
		Status(Name + "<- " + Scrub(DevRelayText::EncodeUtf8(*DevRelayText::Redacted(*Request))));
	}
	const FString Protocol = Request->GetText(TEXT("protocol"));
	int64 Version = 0;
	// The protocol name must match in case as well: "JSON" is refused. Version starts at 0, which
	// is not the accepted 1.
	if (Protocol.Equals(TEXT("json"), ESearchCase::CaseSensitive) && Request->TryGetInteger(TEXT("version"), Version) &&
		Version == 1)
	{
		// From now on HandleFrame sends this server's frames to HandleEvent, and Deliver accepts
		// it as a target.
		Server.bHandshaken = true;
		Send(Server, "{}");
		Status(Name + "handshake done (json, version 1)");
		return;
	}
	TSharedRef<FKvObject> Refusal = FKvObject::Make();
	// The name comes from the other side, so it is sanitized and cut to 64 characters before being
	// echoed in the reply and the status line.
	Refusal->TextAlways(TEXT("error"),
		FString::Printf(TEXT("Requested protocol '%s' version %lld is not available."),
			*KvJson::Sanitize(Protocol).Left(64), static_cast<long long>(Version)));
	Status(Name + "refusing the handshake: " + DevRelayText::Printable(Refusal->GetText(TEXT("error"))));
	Send(Server, DevRelayText::EncodeUtf8(*Refusal));
	Server.bClosing = true;
	WriteTo(Server);
}

void FDevRelay::HandleEvent(FServer& Server, const std::string& Text)
{
	const std::string Name = "[server " + std::to_string(Server.Id) + "] ";
	TSharedPtr<FKvObject> Frame;
	if (!KvJson::TryDecode(DevRelayText::FromUtf8(Text), Frame) || !Frame.IsValid())
	{
		// Unlike a bad handshake, a bad frame is only reported and the session goes on. The
		// message gives the size rather than the content.
		Status(Name + "undecodable frame (" + std::to_string(Text.size()) + " bytes)");
		return;
	}
	if (Options.bVerbose)
	{
		Status(Name + "<- " + Scrub(DevRelayText::EncodeUtf8(*DevRelayText::Redacted(*Frame))));
	}
	const FString Error = Frame->GetText(TEXT("error"));
	int64 Type = 0;
	Frame->TryGetInteger(TEXT("type"), Type);
	// Type 6 is dropped before any other check and without a message; --verbose has already shown
	// it.
	if (Type == 6)
	{
		return;
	}
	// A non-empty "error" ends the session whatever the type, apart from type 6, which has already
	// returned.
	if (Type == 7 || !Error.IsEmpty())
	{
		CloseServer(Server,
			Error.IsEmpty() ? std::string("the server closed the session")
							: "the server closed the session with error " + Scrub(DevRelayText::Printable(Error)));
		return;
	}
	if (Type != 1)
	{
		Status(Name + "ignoring a message of type " + std::to_string(Type));
		return;
	}
	const FString Target = Frame->GetText(TEXT("target"));
	if (!Target.Equals(TEXT("ProcessEvent"), ESearchCase::IgnoreCase))
	{
		Status(Name + "ignoring an invocation of '" + Scrub(DevRelayText::Printable(Target.Left(128))) + "'");
		return;
	}
	const FKvValue* Arguments = Frame->Find(TEXT("arguments"));
	TSharedPtr<FKvObject> Event;
	// The event is the first item of "arguments", and each step down is checked because the frame
	// may have any shape. Further items are ignored. Anything else leaves Event unset, which gives
	// an empty topic below.
	if (Arguments != nullptr && Arguments->Kind == FKvValue::EKind::Array && Arguments->Items.Num() > 0 &&
		Arguments->Items[0].IsValid() && Arguments->Items[0]->Kind == FKvValue::EKind::Object)
	{
		Event = Arguments->Items[0]->Object;
	}
	const FString Topic = Event.IsValid() ? Event->GetText(TEXT("Topic")) : FString();
	if (Topic.IsEmpty())
	{
		Status(Name + "ignoring an invocation without an event topic");
		return;
	}
	const FKvValue* DataValue = Event->Find(TEXT("Data"));
	// Points into Frame without owning anything, so it is valid only while Frame lives. It is null
	// when "Data" is missing or not an object.
	const FKvObject* Data =
		(DataValue != nullptr && DataValue->Kind == FKvValue::EKind::Object) ? DataValue->Object.Get() : nullptr;

	const bool bAuthRequest = Topic.Equals(KvTopics::AuthRequest, ESearchCase::CaseSensitive);
	if (bAuthRequest)
	{
		const std::string Presented =
			Data != nullptr ? DevRelayText::ToUtf8(Data->GetText(TEXT("Token"))) : std::string();
		if (Presented.size() >= MinScrubbedChars)
		{
			// The token enters Secrets before the event is printed or answered, whether or not it
			// will be accepted. Tokens shorter than MinScrubbedChars are left out.
			Secrets.insert(Presented);
		}
	}
	else if (!Server.bAuthenticated)
	{
		// Reported only: the event is still printed and counted below.
		Status(Name + "the next event arrived before authentication");
	}
	PrintEvent(Server, DevRelayText::ToUtf8(Topic), Data);
	++TopicCounts[DevRelayText::ToUtf8(Topic)];
	if (bAuthRequest)
	{
		// Stands in for missing data, so Authenticate sees a request without a token. It is
		// declared outside the call so that it outlives the reference passed on.
		const TSharedRef<FKvObject> Empty = FKvObject::Make();
		Authenticate(Server, Data != nullptr ? *Data : *Empty);
	}
}

void FDevRelay::Authenticate(FServer& Server, const FKvObject& Request)
{
	const std::string Name = "[server " + std::to_string(Server.Id) + "] ";
	const std::string Presented = DevRelayText::ToUtf8(Request.GetText(TEXT("Token")));
	// With no token configured each request is accepted, even one that presents none.
	const bool bAccepted = Options.Token.empty() || SameSecret(Presented, Options.Token);

	TSharedRef<FKvObject> Response = FKvObject::Make();
	if (bAccepted)
	{
		Response->Flag(TEXT("Success"), true);
		Response->TextAlways(TEXT("ServerVersion"), DevRelayText::FromUtf8(RelayVersion));
		if (Options.bHasNoticeMinutes)
		{
			Response->Number(TEXT("RelayNoticeRepeatMinutes"), Options.NoticeMinutes);
		}
	}
	else
	{
		Response->Flag(TEXT("Success"), false);
		Response->Flag(TEXT("Retryable"), false);
		Response->TextAlways(TEXT("Reason"),
			Presented.empty() ? TEXT("no token was presented") : TEXT("the token is not valid for this relay"));
	}
	// The reply has the same layout HandleEvent reads, type 1 with one object in "arguments", but
	// here the topic name is the target itself.
	TSharedRef<FKvObject> Frame = FKvObject::Make();
	Frame->Number(TEXT("type"), 1);
	Frame->TextAlways(TEXT("target"), KvTopics::AuthResponse);
	TArray<TSharedRef<FKvObject>> Arguments;
	Arguments.Add(Response);
	Frame->Objects(TEXT("arguments"), Arguments);
	Send(Server, DevRelayText::EncodeUtf8(*Frame));

	// Set from the latest request, so a refused one also takes away an earlier acceptance. A
	// refusal does not close the connection here. Runners waiting for servers go by the
	// authenticated count.
	Server.bAuthenticated = bAccepted;
	if (bAccepted)
	{
		Status(Name + "authenticated (client " +
			DevRelayText::Printable(Request.GetText(TEXT("ClientVersion")).Left(32)) + ", game " +
			DevRelayText::Printable(Request.GetText(TEXT("GameKey")).Left(32)) + ")");
	}
	else
	{
		Status(Name + "refused: " + (Presented.empty() ? "no token was presented" : "the token does not match"));
	}
}
