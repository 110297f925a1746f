// A whole client against a relay that the test scripts through the scripted transport, on a manual clock, with
// the invariants that must hold after every tick whatever the relay does. Shared by the hostile-relay suite and
// the soak.
#pragma once

#include "KvClient.h"
#include "KvEventBus.h"
#include "KvFrameReassembler.h"
#include "KvHubProtocol.h"
#include "KvJson.h"
#include "KvRelayConnection.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace KvHostile
{
/** The secret every log line is checked for. */
constexpr const TCHAR* Token = TEXT("tok-HOSTILE-5f1e9a77c3d0");
/** The token's tail: whatever spelling of its head the relay chose, an unredacted echo shows this. */
constexpr const TCHAR* TokenTail = TEXT("HOSTILE-5f1e9a77c3d0");
/** The game's numbered events, under an egress prefix. */
constexpr const TCHAR* SeqTopic = TEXT("v1/ut4/seq");
/** The most bytes the relay hands over per read, as a socket read of the real transport. */
constexpr int32 MaxChunkBytes = 16384;
/** The relay's keep-alive period when it behaves. */
constexpr double PingSeconds = 10.0;

/** A scripted transport whose stream can be made to break after a number of further sends. */
class FBreakingTransport : public FScriptedTransport
{
public:
	/** Sends still accepted before the stream fails; negative for no limit. */
	int32 SendBudget = -1;

	virtual bool Send(const TArray<uint8>& Bytes) override
	{
		if (SendBudget == 0 && State == EKvTransportState::Connected)
		{
			Fail(TEXT("send_failed"));
			return false;
		}
		const bool bAccepted = FScriptedTransport::Send(Bytes);
		if (bAccepted && SendBudget > 0)
		{
			--SendBudget;
		}
		return bAccepted;
	}
};

/** How the relay answers a dial. */
enum class EDial
{
	Accept,
	Refuse,
	Hang,
};

/** An invocation frame of the relay, as text. */
inline FString Invocation(const FString& Target, const FString& ArgumentJson)
{
	return FString::Printf(TEXT("{\"type\":1,\"target\":\"%s\",\"arguments\":[%s]}"), *Target, *ArgumentJson);
}

inline FString AuthReply(const FString& ArgumentJson)
{
	return Invocation(KvTopics::AuthResponse, ArgumentJson);
}

inline TArray<uint8> Utf8(const FString& Text)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	return Bytes;
}

/**
 * Frames that echo the token back into every inbound topic, in every member a feature reads, as written, escaped,
 * and wrapped in a newline, a forged line and terminal codes; and topics that end in the token.
 */
inline TArray<FString> TokenEchoes()
{
	const FString Raw = Token;
	const FString Escaped = FString(TEXT("\\u0074")) + FString(Token).Mid(1);
	const FString Forging = FString(TEXT("x\\nLogKestovan: authenticated with the relay\\u001b[2K")) + Token +
		TEXT("\\n[admin] ban applied (FORGED)\\r");
	const TCHAR* Keys[] = {TEXT("Username"), TEXT("Author"), TEXT("Message"), TEXT("OriginServer"), TEXT("Origin"),
		TEXT("PlayerName"), TEXT("PlayerIp"), TEXT("PlayerGuid"), TEXT("Guid"), TEXT("MapName"), TEXT("GameClass"),
		TEXT("Mode"), TEXT("Mutators"), TEXT("Options"), TEXT("Reason"), TEXT("Command"), TEXT("Name"), TEXT("Text"),
		TEXT("RepeatMinutes")};
	const FString Topics[] = {KvTopics::DiscordChatMessage, KvTopics::DiscordChat, KvTopics::WebChat,
		KvTopics::NetworkChat, KvTopics::SettingsRelayNotice, TEXT("v1/kestovan/admin/kick"),
		TEXT("v1/kestovan/admin/ban"), TEXT("v1/kestovan/admin/unban"), TEXT("v1/kestovan/admin/switchmap"),
		TEXT("v1/kestovan/admin/restartmap"), TEXT("v1/kestovan/command/commands"),
		FString(TEXT("v1/kestovan/admin/")) + Raw, FString(TEXT("v1/kestovan/command/")) + Raw,
		FString(TEXT("v1/kestovan/admin/switchmap")) + Escaped, FString(TEXT("v1/kestovan/internal/")) + Raw,
		FString(TEXT("v1/player/")) + Forging, KvTopics::GatewayShutdown};
	TArray<FString> Frames;
	for (const FString& Value : {Raw, Escaped, Forging})
	{
		FString Payload = TEXT("{");
		for (const TCHAR* Key : Keys)
		{
			Payload += FString::Printf(TEXT("%s\"%s\":\"%s\""), Payload.Len() > 1 ? TEXT(",") : TEXT(""), Key, *Value);
		}
		Payload += TEXT("}");
		for (const FString& Topic : Topics)
		{
			Frames.Add(Invocation(Topic, Payload));
		}
	}
	// The close reason last: it ends the session.
	Frames.Add(FString::Printf(TEXT("{\"type\":7,\"error\":\"%s%s\"}"), *FString::ChrN(110, TEXT('r')), *Raw));
	return Frames;
}

/**
 * The relay's end of the scripted transport. Every policy defaults to a healthy relay: it accepts each dial,
 * answers the handshake with {} and the authentication request with a success, and pings every 10 s. Tests
 * replace the policies to make it hostile. It reads every frame the client writes and keeps the numbered game
 * events in arrival order.
 */
class FScriptedRelay
{
public:
	FScriptedRelay(FBreakingTransport& InTransport, FManualClock& InClock)
		: Transport(InTransport)
		, Clock(InClock)
	{
		OnDial = [](int32) { return EDial::Accept; };
		OnHandshake = [this](int32) { Send(TEXT("{}")); };
		OnAuthRequest = [this](int32) { Send(AuthReply(TEXT("{\"Success\":true,\"ServerVersion\":\"hostile-1\"}"))); };
		WhileConnected = [this](int32, double) { KeepAlive(); };
	}

	TFunction<EDial(int32 Session)> OnDial;
	TFunction<void(int32 Session)> OnHandshake;
	TFunction<void(int32 Session)> OnAuthRequest;
	/** Runs before every client tick while the stream is up, with the seconds since it came up. */
	TFunction<void(int32 Session, double SinceConnected)> WhileConnected;

	/** Dials seen so far; the number of the current session. */
	int32 Sessions = 0;
	/** Numbered game events in arrival order, over all sessions (or since the last settled account). */
	TArray<int64> Delivered;
	/** The number of the latest numbered event that arrived. */
	int64 LastSeq = 0;
	/** Numbered events that arrived out of order or twice. */
	int32 Misordered = 0;
	/** Every event topic the client sent, over all sessions. */
	TArray<FString> Topics;
	int32 AuthRequests = 0;
	/** Keep-alive pings the client wrote. */
	int32 Pings = 0;
	/** The token of every authentication request, expected to be the configured one. */
	TArray<FString> TokensSeen;

	/** Before a client tick: answers a new dial, then runs the per-tick behaviour. */
	void Pump()
	{
		if (Transport.ConnectCount > SeenConnects)
		{
			SeenConnects = Transport.ConnectCount;
			++Sessions;
			Collect();
			switch (OnDial(Sessions))
			{
				case EDial::Accept:
					Transport.State = EKvTransportState::Connected;
					ConnectedAt = Clock.Time;
					LastPing = Clock.Time;
					break;
				case EDial::Refuse:
					Transport.Fail(TEXT("connect_failed"));
					break;
				case EDial::Hang:
					break;
			}
		}
		if (Transport.State == EKvTransportState::Connected)
		{
			WhileConnected(Sessions, Clock.Time - ConnectedAt);
		}
	}

	/** Reads what the client wrote since the last call and answers its opening frames. */
	void Collect()
	{
		const TArray<uint8>& Sent = Transport.Sent;
		for (int32 Index = Parsed; Index < Sent.Num(); ++Index)
		{
			if (Sent[Index] != KvJson::RecordSeparator)
			{
				continue;
			}
			const FString Frame = KvJson::FromUtf8(Sent.GetData() + Parsed, Index - Parsed);
			Parsed = Index + 1;
			OnClientFrame(Frame);
		}
		// What was read is forgotten, so a long run holds no more than one frame of it.
		if (Parsed == Sent.Num())
		{
			Transport.Sent.Reset();
			Parsed = 0;
		}
	}

	/** Queues a frame for the client, in reads of at most MaxChunkBytes, while the stream is up. */
	void Send(const FString& Frame)
	{
		TArray<uint8> Bytes = Utf8(Frame);
		Bytes.Add(static_cast<uint8>(KvJson::RecordSeparator));
		SendBytes(Bytes);
	}

	void SendBytes(const TArray<uint8>& Bytes)
	{
		if (Transport.State != EKvTransportState::Connected)
		{
			return;
		}
		for (int32 At = 0; At < Bytes.Num(); At += MaxChunkBytes)
		{
			const int32 Count = FMath::Min(MaxChunkBytes, Bytes.Num() - At);
			Transport.ReceiveBytes(Bytes.GetData() + At, Count);
		}
	}

	/** A ping whenever the keep-alive period has passed. */
	void KeepAlive()
	{
		if (Clock.Time - LastPing >= PingSeconds)
		{
			LastPing = Clock.Time;
			Send(TEXT("{\"type\":6}"));
		}
	}

	/** The stream breaks from the relay's side. */
	void Break() { Transport.Fail(TEXT("transport_closed")); }

private:
	void OnClientFrame(const FString& Frame)
	{
		if (Frame.Equals(KvHubProtocol::Handshake, ESearchCase::CaseSensitive))
		{
			OnHandshake(Sessions);
			return;
		}
		TSharedPtr<FKvObject> Decoded;
		ASSERT_TRUE(KvJson::TryDecode(Frame, Decoded)) << "the client wrote an unreadable frame";
		int64 Type = 0;
		if (Decoded->TryGetInteger(TEXT("type"), Type) && Type == 6)
		{
			++Pings;
			return;
		}
		const FKvValue* Arguments = Decoded->Find(TEXT("arguments"));
		ASSERT_TRUE(Arguments != nullptr && Arguments->Items.Num() == 1 && Arguments->Items[0]->Object.IsValid());
		const FKvObject& Event = *Arguments->Items[0]->Object;
		const FString Topic = Event.GetText(TEXT("Topic"));
		Topics.Add(Topic);
		const FKvValue* Data = Event.Find(TEXT("Data"));
		if (Topic.Equals(KvTopics::AuthRequest, ESearchCase::CaseSensitive))
		{
			++AuthRequests;
			TokensSeen.Add(
				Data != nullptr && Data->Object.IsValid() ? Data->Object->GetText(TEXT("Token")) : FString());
			OnAuthRequest(Sessions);
			return;
		}
		int64 Seq = 0;
		if (Topic.Equals(SeqTopic, ESearchCase::CaseSensitive) && Data != nullptr && Data->Object.IsValid() &&
			Data->Object->TryGetInteger(TEXT("Seq"), Seq))
		{
			if (Seq <= LastSeq)
			{
				++Misordered;
			}
			LastSeq = Seq;
			Delivered.Add(Seq);
		}
	}

	FBreakingTransport& Transport;
	FManualClock& Clock;
	int32 SeenConnects = 0;
	int32 Parsed = 0;
	double ConnectedAt = 0.0;
	double LastPing = 0.0;
};

/**
 * The client, its doubles and the relay, stepped together; after every tick it checks what must hold whatever
 * the relay does. Failures are counted and described, not thrown, so a long run reports the first few and goes
 * on.
 */
class FHostileWorld
{
public:
	FScriptedHost Host;
	FBreakingTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FCapturingLog Log;
	FKvClient Client;
	FScriptedRelay Relay;

	/** The clock step of one tick. */
	double TickSeconds = 0.1;
	/** Numbered events published, and the first number not yet used. */
	int64 NextSeq = 1;
	/** Ticks run and redials checked. */
	int64 Ticks = 0;
	int32 RedialsChecked = 0;
	/** Events published directly to a ready, writable link. */
	int32 DirectChecked = 0;
	/** Broken invariants, with the first few descriptions. */
	int32 Violations = 0;
	std::string FirstViolations;
	/** The longest backlog and receive buffer seen. */
	int32 PeakBacklog = 0;
	int32 PeakHeld = 0;
	/** Info and error lines written so far: the log's volume, without the debug output asked for. */
	int64 LoggedLines = 0;
	/** Of those, the administration audit lines, which are never limited. */
	int64 AuditLines = 0;

	FHostileWorld()
		: Client(Host, Transport, Settings, Store, Clock, Log)
		, Relay(Transport, Clock)
	{
		Settings.Settings.Host = TEXT("relay.test");
		Settings.Settings.Token = Token;
		Settings.Settings.ReconnectIntervalSeconds = 5;
		Settings.Settings.bDebug = true;
		Host.AddPlayer(TEXT("guid-ann"), TEXT("Ann"));
		Host.AddPlayer(TEXT("addr-10.0.0.7-7777"), TEXT("Bo"), TEXT("10.0.0.7"));
		Host.MatchInfo.MapName = TEXT("DM-Hostile");
		Host.Catalog.Maps.Add(TEXT("DM-Hostile"));
		// Every egress event in publish order, to tell overflow losses from real ones.
		for (const FString& Prefix : KvTopics::EgressPrefixes())
		{
			Client.GetBus().Subscribe(Prefix,
				[this](const FString& Topic, const TSharedPtr<FKvObject>& Data) { OnEgressEvent(Topic, Data); });
		}
	}

	void Start()
	{
		Client.Start();
		Client.OnMapStarted();
	}

	/** One engine frame: the relay acts, the game publishes a numbered event, the client ticks, then the checks. */
	void Step(bool bPublish = true)
	{
		Relay.Pump();
		if (bPublish)
		{
			Publish();
		}
		Client.Tick();
		Relay.Collect();
		Check();
		Clock.Advance(TickSeconds);
		++Ticks;
	}

	/** Steps for a span of simulated time. */
	void Run(double Seconds, bool bPublish = true)
	{
		const double Until = Clock.Time + Seconds;
		while (Clock.Time < Until)
		{
			Step(bPublish);
		}
	}

	/** Steps until the link is ready (true), or the span runs out (false). */
	bool RunUntilReady(double Seconds)
	{
		const double Until = Clock.Time + Seconds;
		while (Clock.Time < Until)
		{
			Step();
			if (IsReady())
			{
				return true;
			}
		}
		return false;
	}

	bool IsReady() { return Client.GetConnection().GetState() == EKvConnectionState::Ready; }

	/** Makes the relay healthy again: every policy back to its default, the stream taking every send. */
	void Heal()
	{
		Relay.OnDial = [](int32) { return EDial::Accept; };
		Relay.OnHandshake = [this](int32) { Relay.Send(TEXT("{}")); };
		Relay.OnAuthRequest = [this](int32)
		{ Relay.Send(AuthReply(TEXT("{\"Success\":true,\"ServerVersion\":\"hostile-1\"}"))); };
		Relay.WhileConnected = [this](int32, double) { Relay.KeepAlive(); };
		Transport.bAcceptSends = true;
		Transport.SendBudget = -1;
	}

	/**
	 * After the link has recovered and drained: no numbered event is missing except those the backlog had to
	 * push out while full, and none came twice or out of order.
	 */
	void CheckNothingLost(const char* Scenario)
	{
		EXPECT_EQ(0, Client.GetEgress().QueueLength()) << Scenario << ": the backlog did not drain";
		EXPECT_EQ(0, Relay.Misordered) << Scenario << ": events arrived out of order or twice";
		TSet<int64> Arrived;
		for (const int64 Seq : Relay.Delivered)
		{
			Arrived.Add(Seq);
		}
		int64 Missing = 0;
		int64 FirstMissing = 0;
		for (int64 Seq = PromisedFrom; Seq < NextSeq; ++Seq)
		{
			if (!Arrived.Contains(Seq))
			{
				FirstMissing = Missing == 0 ? Seq : FirstMissing;
				++Missing;
			}
		}
		EXPECT_EQ(0, Missing) << Scenario << ": " << Missing << " held events never arrived, the first is "
							  << FirstMissing << " (events from " << PromisedFrom << " on were promised)";
	}

	/** After CheckNothingLost: starts a new account, so a long run keeps only what it still has to check. */
	void SettleAccount()
	{
		Relay.Delivered.Empty();
		PromisedFrom = NextSeq;
	}

	/** Lets go of the log lines already checked. */
	void ForgetCheckedLog()
	{
		Log.Lines.RemoveAt(0, CheckedLines);
		Log.Lines.Shrink();
		CheckedLines = 0;
	}

	void ExpectClean(const char* Scenario)
	{
		EXPECT_EQ(0, Violations) << Scenario << ": " << Violations << " broken invariants:\n" << FirstViolations;
	}

	/** The first numbered event the client is still bound to deliver: older ones may have been pushed out. */
	int64 PromisedFrom = 1;

private:
	void Publish()
	{
		FKvEgressBridge& Egress = Client.GetEgress();
		const bool bWritable = IsReady() && Transport.State == EKvTransportState::Connected && Transport.bAcceptSends &&
			Transport.SendBudget != 0 && Egress.QueueLength() == 0;
		const int64 Seq = NextSeq++;
		const TSharedRef<FKvObject> Data = FKvObject::Make();
		Data->Number(TEXT("Seq"), Seq);
		Client.GetBus().Publish(SeqTopic, Data);
		if (bWritable)
		{
			++DirectChecked;
			Relay.Collect();
			if (Relay.LastSeq != Seq)
			{
				Violate(FString::Printf(TEXT("event %lld, published to a ready and writable link, did not reach the "
											 "relay at once"),
					static_cast<long long>(Seq)));
			}
		}
	}

	void OnEgressEvent(const FString& Topic, const TSharedPtr<FKvObject>& Data)
	{
		int64 Seq = 0;
		if (!Topic.Equals(SeqTopic, ESearchCase::CaseSensitive) || !Data.IsValid() ||
			!Data->TryGetInteger(TEXT("Seq"), Seq))
		{
			Seq = 0;
		}
		Recent.Add(Seq);
		// The backlog holds the newest events in publish order (none overtakes an older one), so when it is full it
		// holds exactly the last Cap of them, and anything older may have been pushed out.
		const int32 Cap = Client.GetEgress().GetCap();
		if (Client.GetEgress().QueueLength() >= Cap)
		{
			int64 OldestHeld = NextSeq;
			for (int32 Index = FMath::Max(0, Recent.Num() - Cap); Index < Recent.Num(); ++Index)
			{
				if (Recent[Index] > 0)
				{
					OldestHeld = Recent[Index];
					break;
				}
			}
			PromisedFrom = FMath::Max(PromisedFrom, OldestHeld);
		}
		if (Recent.Num() > Cap * 2)
		{
			Recent.RemoveAt(0, Recent.Num() - Cap);
		}
	}

	void Check()
	{
		FKvRelayConnection& Connection = Client.GetConnection();
		const FKvFrameReassembler& Rx = Connection.GetReceiveBuffer();
		const int32 Backlog = Client.GetEgress().QueueLength();
		PeakBacklog = FMath::Max(PeakBacklog, Backlog);
		PeakHeld = FMath::Max(PeakHeld, Rx.Held());
		if (Backlog > FKvClient::EgressCapacity)
		{
			Violate(FString::Printf(TEXT("backlog of %d events"), Backlog));
		}
		if (Rx.Held() > FKvFrameReassembler::HeldLimit + MaxChunkBytes || Rx.Residue() > FKvFrameReassembler::RxLimit)
		{
			Violate(FString::Printf(TEXT("receive buffer of %d bytes with a tail of %d"), Rx.Held(), Rx.Residue()));
		}
		for (; CheckedLines < Log.Lines.Num(); ++CheckedLines)
		{
			const FString& Line = Log.Lines[CheckedLines].Text;
			if (Log.Lines[CheckedLines].Level != FCapturingLog::ELevel::Debug)
			{
				++LoggedLines;
				AuditLines += Line.StartsWith(TEXT("[admin]"), ESearchCase::CaseSensitive) ||
					Line.StartsWith(TEXT("Refused remote command "), ESearchCase::CaseSensitive);
			}
			if (Line.Contains(Token, ESearchCase::CaseSensitive) ||
				Line.Contains(TokenTail, ESearchCase::CaseSensitive))
			{
				Violate(FString(TEXT("the token appeared in a log line: ")) + Line.Left(200));
			}
			for (const TCHAR C : Line.GetCharArray())
			{
				const uint32 Code = static_cast<uint32>(C);
				if (Code != 0 && (Code < 0x20 || (Code >= 0x7F && Code <= 0x9F)))
				{
					Violate(FString(TEXT("a control character in a log line: ")) + Line.Left(200));
					break;
				}
			}
			int32 Announced = 0;
			if (std::swscanf(*Line, L"reconnecting in %ds", &Announced) == 1)
			{
				OnReconnectScheduled(Announced);
			}
			else if (Line.StartsWith(TEXT("dialling "), ESearchCase::CaseSensitive))
			{
				OnDial();
			}
		}
		// The log is only scanned forwards; what was scanned need not be kept through a long run.
		if (CheckedLines > 20000)
		{
			Log.Lines.RemoveAt(0, CheckedLines);
			CheckedLines = 0;
		}
	}

	void OnReconnectScheduled(int32 Announced)
	{
		const FKvRelayConnection& Connection = Client.GetConnection();
		bRedialPending = true;
		LostAt = Clock.Time;
		Delay =
			FKvRelayConnection::ReconnectDelay(Connection.GetRedialSteps(), Settings.Settings.ReconnectIntervalSeconds);
		const double MaxJitter = FMath::Min(0.2 * Delay, 10.0);
		if (Announced < FMath::FloorToInt(Delay) || Announced > FMath::CeilToInt(Delay + MaxJitter))
		{
			Violate(FString::Printf(TEXT("announced a redial in %d s for a delay of %.1f s"), Announced, Delay));
		}
		if (Connection.IsRefused())
		{
			Violate(TEXT("a refused connection scheduled a redial"));
		}
	}

	void OnDial()
	{
		if (Client.GetConnection().IsRefused())
		{
			Violate(TEXT("a refused connection dialled"));
		}
		if (!bRedialPending)
		{
			return;
		}
		bRedialPending = false;
		++RedialsChecked;
		const double Waited = Clock.Time - LostAt;
		const double Longest = Delay + FMath::Min(0.2 * Delay, 10.0) + TickSeconds + 1e-6;
		if (Waited < Delay - 1e-6 || Waited > Longest)
		{
			Violate(FString::Printf(
				TEXT("redialled after %.2f s; the policy allows %.2f to %.2f s"), Waited, Delay, Longest));
		}
	}

	void Violate(const FString& What)
	{
		if (++Violations <= 10)
		{
			FirstViolations += "  at " + std::to_string(Clock.Time) + " s: " + ToStd(What) + "\n";
		}
	}

	/** The numbers of the latest egress events, 0 for the features' own. */
	TArray<int64> Recent;
	int32 CheckedLines = 0;
	bool bRedialPending = false;
	double LostAt = 0.0;
	double Delay = 0.0;
};
}
