// The client against hostile relays, over many reconnect cycles on a manual clock. After every tick the world
// checks its invariants (backlog, receive buffer, redial delays, token never logged, events sent to a ready link
// arriving at once and in order); each scenario ends by healing the relay and checking that nothing the client
// had promised to hold was lost.

#include "HostileRelayHarness.h"

#include <cstdio>
#include <string>

using namespace KvHostile;

namespace
{
/** Steps until the relay has seen Sessions dials, within a generous span of simulated time. */
void RunSessions(FHostileWorld& World, int32 Sessions, double MaxSeconds = 4 * 3600.0)
{
	const double Until = World.Clock.Time + MaxSeconds;
	while (World.Relay.Sessions < Sessions && World.Clock.Time < Until)
	{
		World.Step();
	}
	ASSERT_GE(World.Relay.Sessions, Sessions) << "the client stopped dialling";
}

/** Heals the relay, waits for the link and the backlog to drain, and checks everything held arrived. */
void RecoverAndCheck(FHostileWorld& World, const char* Scenario)
{
	World.Heal();
	ASSERT_TRUE(World.RunUntilReady(200.0)) << Scenario << ": the link did not recover\n" << World.Log.Dump();
	World.Run(5.0);
	World.CheckNothingLost(Scenario);
	World.ExpectClean(Scenario);
	std::printf("[ hostile  ] %s: %d sessions, %d redials timed, %d direct sends checked, peak backlog %d, peak "
				"receive buffer %d bytes\n",
		Scenario, World.Relay.Sessions, World.RedialsChecked, World.DirectChecked, World.PeakBacklog, World.PeakHeld);
}

/** Up, authenticated and drained. */
void BringUp(FHostileWorld& World)
{
	World.Start();
	ASSERT_TRUE(World.RunUntilReady(5.0)) << World.Log.Dump();
}

int32 Count(const FCapturingLog& Log, const TCHAR* Fragment)
{
	return Log.CountContaining(Fragment);
}
}

TEST(HostileRelay, AcceptsThenClosesAtOnce)
{
	FHostileWorld World;
	World.Relay.WhileConnected = [&World](int32, double) { World.Relay.Break(); };
	World.Start();
	RunSessions(World, 40);
	EXPECT_EQ(0, World.Relay.AuthRequests);
	EXPECT_EQ(World.Relay.Sessions, World.RedialsChecked + 1);
	RecoverAndCheck(World, "accept then close");
}

TEST(HostileRelay, ClosesDuringTheHandshake)
{
	FHostileWorld World;
	// By turns: a close frame, an error frame, the stream breaking, and a close after the authentication request.
	World.Relay.OnHandshake = [&World](int32 Session)
	{
		switch (Session % 4)
		{
			case 0:
				World.Relay.Send(TEXT("{\"type\":7}"));
				break;
			case 1:
				World.Relay.Send(TEXT("{\"type\":7,\"error\":\"handshake refused\"}"));
				break;
			case 2:
				World.Relay.Break();
				break;
			default:
				World.Relay.Send(TEXT("{}"));
				break;
		}
	};
	World.Relay.OnAuthRequest = [&World](int32) { World.Relay.Send(TEXT("{\"type\":7}")); };
	World.Start();
	RunSessions(World, 40);
	EXPECT_GE(Count(World.Log, TEXT("connection lost (closed)")), 18);
	EXPECT_GE(Count(World.Log, TEXT("connection lost (handshake refused)")), 9);
	EXPECT_GE(Count(World.Log, TEXT("connection lost (transport_closed)")), 9);
	RecoverAndCheck(World, "close during the handshake");
}

TEST(HostileRelay, NeverAnswers)
{
	FHostileWorld World;
	// By turns: the dial never completes, the handshake is never answered, the authentication is never answered.
	World.Relay.OnDial = [](int32 Session) { return Session % 3 == 0 ? EDial::Hang : EDial::Accept; };
	World.Relay.OnHandshake = [&World](int32 Session)
	{
		if (Session % 3 == 2)
		{
			World.Relay.Send(TEXT("{}"));
		}
	};
	World.Relay.OnAuthRequest = [](int32) {};
	World.Relay.WhileConnected = [](int32, double) {};
	World.Start();
	RunSessions(World, 30);
	EXPECT_GE(Count(World.Log, TEXT("wire: the dial did not complete within 10s")), 9);
	EXPECT_GE(Count(World.Log, TEXT("wire: no handshake reply within 20s")), 9);
	EXPECT_GE(Count(World.Log, TEXT("wire: no authentication response within 20s")), 9);
	RecoverAndCheck(World, "never answer");
}

TEST(HostileRelay, RejectsAndRetries)
{
	FHostileWorld World;
	World.Relay.OnAuthRequest = [&World](int32 Session)
	{
		// Retryable by default, by flag, and with a reason that must not reach the log unclean.
		const TCHAR* Replies[] = {TEXT("{\"Success\":false}"),
			TEXT("{\"Success\":false,\"Retryable\":true,\"Reason\":\"relay busy\"}"),
			TEXT("{\"Success\":false,\"Reason\":\"over\\nload\\u0007\",\"Retryable\":\"no\"}")};
		World.Relay.Send(AuthReply(Replies[Session % 3]));
	};
	World.Start();
	RunSessions(World, 30);
	EXPECT_FALSE(World.Client.GetConnection().IsRefused());
	EXPECT_GE(Count(World.Log, TEXT("authentication rejected: relay busy")), 9);
	EXPECT_GE(Count(World.Log, TEXT("authentication rejected: over load")), 9);
	for (const FString& Sent : World.Relay.TokensSeen)
	{
		EXPECT_EQ(FString(Token), Sent);
	}
	RecoverAndCheck(World, "retryable rejections");
}

TEST(HostileRelay, RefusedForGoodStopsDiallingButKeepsItsBounds)
{
	FHostileWorld World;
	World.Relay.OnAuthRequest = [&World](int32 Session)
	{
		World.Relay.Send(
			AuthReply(Session < 5 ? TEXT("{\"Success\":false,\"Reason\":\"busy\"}")
								  : TEXT("{\"Success\":false,\"Retryable\":false,\"Reason\":\"revoked\"}")));
	};
	World.Start();
	RunSessions(World, 5);
	// Six hours in steps of a second: long enough for any redial the policy could have scheduled.
	World.TickSeconds = 1.0;
	World.Run(6 * 3600.0);
	EXPECT_TRUE(World.Client.GetConnection().IsRefused());
	EXPECT_EQ(5, World.Relay.Sessions) << "a refused server dialled again";
	EXPECT_EQ(1, Count(World.Log, TEXT("RELAY REFUSED THIS SERVER: revoked.")));
	EXPECT_EQ(FKvClient::EgressCapacity, World.Client.GetEgress().QueueLength());
	// Not even a new start dials.
	World.Client.Start();
	World.Run(120.0);
	EXPECT_EQ(5, World.Relay.Sessions);
	World.ExpectClean("refused for good");
}

TEST(HostileRelay, SendsGarbage)
{
	FHostileWorld World;
	BringUp(World);
	uint32 Random = 12345;
	const auto Next = [&Random]()
	{
		Random = Random * 1103515245u + 12345u;
		return (Random >> 16) & 0x7FFF;
	};
	// Random bytes every tick: some chunks with separators (undecodable frames), some without (a growing tail);
	// every minute the stream breaks, so this repeats over many sessions.
	World.Relay.WhileConnected = [&](int32, double SinceConnected)
	{
		World.Relay.KeepAlive();
		if (SinceConnected >= 60.0)
		{
			World.Relay.Break();
			return;
		}
		if (SinceConnected < 1.0)
		{
			return; // the opening exchange goes through; the garbage is for the ready link
		}
		TArray<uint8> Bytes;
		const int32 Length = static_cast<int32>(Next() % 3000);
		const bool bSeparators = Next() % 2 == 0;
		for (int32 Index = 0; Index < Length; ++Index)
		{
			uint8 Byte = static_cast<uint8>(Next());
			if (!bSeparators && Byte == KvJson::RecordSeparator)
			{
				Byte = 0x1F;
			}
			Bytes.Add(Byte);
		}
		World.Relay.SendBytes(Bytes);
	};
	RunSessions(World, 12);
	EXPECT_GT(Count(World.Log, TEXT("wire: undecodable frame")), 100);
	RecoverAndCheck(World, "garbage bytes");
}

TEST(HostileRelay, FloodsRecordSeparators)
{
	FHostileWorld World;
	BringUp(World);
	TArray<uint8> Flood;
	Flood.Init(static_cast<uint8>(KvJson::RecordSeparator), 3 * 1024 * 1024 / 2);
	World.Relay.SendBytes(Flood);
	World.Relay.Send(Invocation(KvTopics::WebChat, TEXT("{\"Username\":\"Cy\",\"Message\":\"after the flood\"}")));
	// Empty frames count for nothing: the real frame behind them is handled as soon as its bytes are read.
	const double Enough = World.TickSeconds * (Flood.Num() / FKvRelayConnection::MaxBytesPerTick + 3);
	World.Run(Enough);
	EXPECT_TRUE(World.IsReady());
	EXPECT_EQ(1, World.Relay.Sessions);
	ASSERT_EQ(1, World.Host.Broadcasts.Num());
	EXPECT_EQ(FString(TEXT("[Web] Cy: after the flood")), World.Host.Broadcasts[0]);
	RecoverAndCheck(World, "record separator flood");
}

TEST(HostileRelay, SendsOversizedAndUnterminatedFrames)
{
	FHostileWorld World;
	BringUp(World);
	// A frame of 300000 bytes, in reads of 16 KiB: once its tail passes 256 KiB it goes, and the rest arrives as a
	// frame of its own, which is undecodable.
	FString Big = TEXT("{\"type\":1,\"target\":\"v1/kestovan/web/chat\",\"arguments\":[{\"Message\":\"");
	Big += FString::ChrN(300000 - Big.Len() - 5, TEXT('a'));
	Big += TEXT("\"}]}");
	World.Relay.Send(Big);
	World.Run(2.0);
	EXPECT_EQ(1, Count(World.Log, TEXT("wire: unterminated frame of 278528 bytes; dropping it")));
	EXPECT_EQ(1, Count(World.Log, TEXT("wire: undecodable frame")));
	// Then 4 MiB without any separator, a megabyte at a time, and a good frame after a separator.
	TArray<uint8> Endless;
	Endless.Init('x', 1024 * 1024);
	for (int32 Round = 0; Round < 4; ++Round)
	{
		World.Relay.SendBytes(Endless);
		World.Run(1.0);
	}
	World.Relay.SendBytes({static_cast<uint8>(KvJson::RecordSeparator)});
	World.Relay.Send(Invocation(KvTopics::WebChat, TEXT("{\"Username\":\"Di\",\"Message\":\"still here\"}")));
	// A tick reads a bounded share of the stream: the 4 MiB take a few seconds of ticks.
	World.Run(4.0 * 1048576 / FKvRelayConnection::MaxBytesPerTick * World.TickSeconds);
	EXPECT_GE(Count(World.Log, TEXT("wire: unterminated frame of")), 15);
	EXPECT_TRUE(World.IsReady());
	ASSERT_EQ(1, World.Host.Broadcasts.Num());
	EXPECT_EQ(FString(TEXT("[Web] Di: still here")), World.Host.Broadcasts[0]);
	RecoverAndCheck(World, "oversized and unterminated frames");
}

TEST(HostileRelay, DripsOneBytePerTick)
{
	FHostileWorld World;
	BringUp(World);
	// Twenty chat frames, one byte per tick and nothing else: far longer than the silence limit in all, but
	// every tick brings a byte, so the link stays up and every frame comes through whole.
	TArray<uint8> Stream;
	for (int32 Index = 0; Index < 20; ++Index)
	{
		Stream.Append(Utf8(Invocation(KvTopics::DiscordChatMessage,
			FString::Printf(TEXT("{\"Username\":\"Éva\",\"Message\":\"drip %d ☃\"}"), Index))));
		Stream.Add(static_cast<uint8>(KvJson::RecordSeparator));
	}
	int32 At = 0;
	World.Relay.WhileConnected = [&World, &Stream, &At](int32, double)
	{
		if (At < Stream.Num())
		{
			World.Relay.SendBytes({Stream[At++]});
		}
	};
	World.Run(Stream.Num() * World.TickSeconds + 1.0);
	EXPECT_GT(Stream.Num() * World.TickSeconds, 2 * FKvRelayConnection::SilenceLimitSeconds);
	EXPECT_TRUE(World.IsReady());
	EXPECT_EQ(1, World.Relay.Sessions);
	ASSERT_EQ(20, World.Host.Broadcasts.Num());
	EXPECT_EQ(FString(TEXT("[Discord] Éva: drip 19 ☃")), World.Host.Broadcasts[19]);
	RecoverAndCheck(World, "one byte per tick");
}

TEST(HostileRelay, GoesSilentOnAHalfOpenLink)
{
	FHostileWorld World;
	// Each session authenticates, then the relay says nothing more while it swallows everything sent to it.
	World.Relay.WhileConnected = [](int32, double) {};
	World.Start();
	RunSessions(World, 15);
	EXPECT_GE(Count(World.Log, TEXT("connection lost (peer_silent)")), 14);
	EXPECT_GE(World.Relay.AuthRequests, 14);
	// Every session after the first reported the outage that went before it.
	int32 Reports = 0;
	for (const FString& Topic : World.Relay.Topics)
	{
		Reports += Topic.Equals(KvTopics::Reestablished, ESearchCase::CaseSensitive) ? 1 : 0;
	}
	EXPECT_GE(Reports, 13);
	RecoverAndCheck(World, "half-open silent link");
}

TEST(HostileRelay, ResetsWhileTheBacklogIsFlushing)
{
	FHostileWorld World;
	// Two minutes unreachable fill the backlog; then every session breaks after 150 sends, in the middle of
	// flushing it, so the backlog drains over several sessions.
	World.Relay.OnDial = [&World](int32)
	{
		World.Transport.SendBudget = -1;
		return World.Clock.Time < 1000.0 + 120.0 ? EDial::Refuse : EDial::Accept;
	};
	World.Relay.OnAuthRequest = [&World](int32)
	{
		World.Relay.Send(AuthReply(TEXT("{\"Success\":true}")));
		World.Transport.SendBudget = 150;
	};
	World.Start();
	World.Run(120.0);
	EXPECT_EQ(FKvClient::EgressCapacity, World.Client.GetEgress().QueueLength());
	const int32 Before = World.Relay.Sessions;
	RunSessions(World, Before + 8);
	EXPECT_GE(Count(World.Log, TEXT("connection lost (transport_closed)")), 7);
	RecoverAndCheck(World, "reset while flushing the backlog");
}

TEST(HostileRelay, FloodsPings)
{
	FHostileWorld World;
	BringUp(World);
	FString Pings;
	for (int32 Index = 0; Index < 50000; ++Index)
	{
		Pings += TEXT("{\"type\":6}\x1e");
	}
	World.Relay.SendBytes(Utf8(Pings));
	World.Run(60.0);
	EXPECT_TRUE(World.IsReady());
	EXPECT_EQ(1, World.Relay.Sessions);
	EXPECT_EQ(0, World.Client.GetConnection().GetReceiveBuffer().Held());
	RecoverAndCheck(World, "ping flood");
}

TEST(HostileRelay, BurstsThousandsOfInvocations)
{
	FHostileWorld World;
	BringUp(World);
	FString Burst;
	for (int32 Index = 0; Index < 5000; ++Index)
	{
		Burst += Invocation(
			KvTopics::WebChat, FString::Printf(TEXT("{\"Username\":\"U%d\",\"Message\":\"m%d\"}"), Index, Index));
		Burst += TEXT("\x1e");
		if (Index % 10 == 0)
		{
			Burst += Invocation(TEXT("v1/kestovan/command/commands"), TEXT("{}"));
			Burst += TEXT("\x1e");
			Burst += Invocation(TEXT("v1/kestovan/admin/kick"), TEXT("{\"PlayerGuid\":\"guid-nobody\"}"));
			Burst += TEXT("\x1e");
		}
	}
	World.Relay.SendBytes(Utf8(Burst));
	World.Run(30.0);
	EXPECT_TRUE(World.IsReady());
	ASSERT_EQ(5000, World.Host.Broadcasts.Num());
	for (int32 Index = 0; Index < 5000; Index += 499)
	{
		EXPECT_EQ(FString::Printf(TEXT("[Web] U%d: m%d"), Index, Index), World.Host.Broadcasts[Index]);
	}
	EXPECT_EQ(0, World.Host.Kicks.Num());
	RecoverAndCheck(World, "burst of invocations");
}

TEST(HostileRelay, EchoesTheTokenIntoEveryInboundTopicWithControlCharacters)
{
	// Remote control on and off: refused commands are logged too. The world checks every line for the token in
	// any spelling and for control characters.
	for (const bool bRemoteControl : {true, false})
	{
		FHostileWorld World;
		World.Settings.Settings.bAllowRemoteControl = bRemoteControl;
		BringUp(World);
		for (int32 Session = 0; Session < 2; ++Session)
		{
			for (const FString& Frame : TokenEchoes())
			{
				World.Relay.Send(Frame);
				World.Step();
			}
			World.Run(30.0);
		}
		EXPECT_GT(World.Log.CountContaining(TEXT("<redacted>")), 0);
		RecoverAndCheck(World, bRemoteControl ? "token echoes" : "token echoes, remote control off");
	}
}

TEST(HostileRelay, KeepsTheLogSmallWhateverTheRelaySends)
{
	// 30 s of random bytes, then 30 s of each inbound topic at 5000 invocations a second: the log says what
	// happened in a few lines a second, not one per frame. Administration is the exception: each command the relay
	// sends is an action on the server, and its audit line is always written.
	FHostileWorld World;
	BringUp(World);
	const int64 Before = World.LoggedLines;
	uint32 Random = 777;
	World.Relay.WhileConnected = [&](int32, double)
	{
		World.Relay.KeepAlive();
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(8192);
		for (uint8& Byte : Bytes)
		{
			Random = Random * 1103515245u + 12345u;
			Byte = static_cast<uint8>(Random >> 16);
		}
		World.Relay.SendBytes(Bytes);
	};
	World.Run(30.0);
	EXPECT_GT(World.Log.CountContaining(TEXT("were left out")), 0) << "the repeats were counted";

	const FString Floods[] = {Invocation(KvTopics::DiscordChatMessage, TEXT("{\"Username\":\"A\",\"Message\":\"m\"}")),
		Invocation(KvTopics::NetworkChat, TEXT("{\"OriginServer\":\"S\",\"Username\":\"A\",\"Message\":\"m\"}")),
		Invocation(TEXT("v1/kestovan/admin/kick"), TEXT("{\"PlayerGuid\":\"guid-nobody\"}")),
		Invocation(TEXT("v1/kestovan/admin/switchmap"), TEXT("{\"MapName\":\"DM-Nowhere\"}")),
		Invocation(TEXT("v1/kestovan/admin/nonsense"), TEXT("{}")),
		Invocation(TEXT("v1/kestovan/command/commands"), TEXT("{}")),
		Invocation(KvTopics::SettingsRelayNotice, TEXT("{\"RepeatMinutes\":-5}")),
		Invocation(KvTopics::GatewayShutdown, TEXT("{}")), Invocation(TEXT("v1/player/chat"), TEXT("{}"))};
	for (const FString& Frame : Floods)
	{
		// 500 a tick of 0.1 s.
		FString Burst;
		for (int32 Index = 0; Index < 500; ++Index)
		{
			Burst += Frame;
			Burst += TEXT("\x1e");
		}
		const TArray<uint8> Bytes = Utf8(Burst);
		World.Relay.WhileConnected = [&](int32, double)
		{
			World.Relay.KeepAlive();
			World.Relay.SendBytes(Bytes);
		};
		World.Run(30.0);
	}
	const double Seconds = 30.0 * (1 + UE_ARRAY_COUNT(Floods));
	const int64 Lines = World.LoggedLines - Before - World.AuditLines;
	EXPECT_LT(Lines, static_cast<int64>(Seconds * 5)) << Lines << " lines besides the audit in " << Seconds << " s";
	EXPECT_GT(World.AuditLines, 0);
	EXPECT_EQ(0, World.Log.CountContaining(TEXT("lines like \"[admin]"))) << "no administration line is left out";
	World.Heal();
	World.Run(10.0);
	World.ExpectClean("log volume");
}
