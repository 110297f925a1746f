// A long run of a busy server against a relay that misbehaves at random, on an accelerated manual clock, with
// the hostile-relay invariants checked after every tick. Every simulated half hour the relay is healed until the
// backlog drains, and everything the client had promised to hold must have arrived; the heap must not grow.
//
// CI runs three simulated hours. The full day:
//   KV_SOAK_SECONDS=86400 ctest --test-dir build -R Soak --output-on-failure
// KV_SOAK_SEED picks another random sequence (the default is fixed, so a failure repeats).

#include "HostileRelayHarness.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define KV_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_SOAK_ASAN 1
#endif
#endif

#if defined(KV_SOAK_ASAN)
// The sanitizer's allocator keeps its own account; not every compiler ships the header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace KvHostile;

namespace
{
/** Bytes of heap in use now. */
int64 HeapInUse()
{
#if defined(KV_SOAK_ASAN)
	return static_cast<int64>(__sanitizer_get_current_allocated_bytes());
#else
	return static_cast<int64>(mallinfo2().uordblks);
#endif
}

double EnvSeconds(const char* Name, double Default)
{
	const char* Value = std::getenv(Name);
	return Value != nullptr && std::atof(Value) > 0 ? std::atof(Value) : Default;
}

/** How often the relay is healed and the account of events settled. */
constexpr double SettleSeconds = 1800.0;
/** The mean quiet time between the end of one fault and the start of the next. */
constexpr double MeanFaultGapSeconds = 120.0;

/** What the relay does wrong; each fault lasts a random while or happens once. */
enum EFault
{
	BreakStream,
	Unreachable,
	DialsHang,
	HandshakeIgnored,
	AuthRejected,
	CloseFrame,
	ErrorFrame,
	SilentLink,
	Garbage,
	OversizedFrame,
	SeparatorFlood,
	PingFlood,
	InboundBurst,
	GoingAway,
	Backpressure,
	BreakMidFlush,
	Drip,
	SettingsFlip,
	TokenEcho,
	FaultKinds
};

const char* const FaultNames[FaultKinds] = {"stream broken", "relay unreachable", "dials hang", "handshake ignored",
	"auth rejected", "close frame", "error frame", "silent link", "garbage", "oversized frame", "separator flood",
	"ping flood", "inbound burst", "going away", "send backpressure", "break mid-flush", "slow drip", "settings flip",
	"token echoes with control characters"};

class FSoak
{
public:
	FHostileWorld World;
	std::mt19937 Random;
	int32 FaultCounts[FaultKinds] = {};
	double FaultEndsAt = 0.0;
	double NextFaultAt = 0.0;
	int32 NextPlayer = 0;
	TArray<uint8> DripStream;
	int32 DripAt = 0;
	/** Relay-notice periods sent so far, to alternate them. */
	int32 PeriodsSent = 0;
	/** Notice-store writes seen, when the last one was, and writes that came too close together. */
	int32 SavesSeen = 0;
	double LastSaveAt = -1.0;
	int32 SaveViolations = 0;

	explicit FSoak(uint32 Seed)
		: Random(Seed)
	{
		World.Host.AddPlayer(TEXT("guid-host"), TEXT("Host"));
		World.Host.Catalog.Maps = {TEXT("DM-Hostile"), TEXT("CTF-Face"), TEXT("DM-Deck")};
		World.Start();
	}

	double Uniform(double Low, double High) { return std::uniform_real_distribution<double>(Low, High)(Random); }
	int32 Pick(int32 Count) { return std::uniform_int_distribution<int32>(0, Count - 1)(Random); }
	bool Chance(double Probability) { return Uniform(0.0, 1.0) < Probability; }

	/** One engine frame of a busy server, with the relay's misbehaviour of the moment. */
	void Tick()
	{
		const double Now = World.Clock.Time;
		if (FaultEndsAt > 0.0 && Now >= FaultEndsAt)
		{
			FaultEndsAt = 0.0;
			World.Heal();
		}
		if (Now >= NextFaultAt && FaultEndsAt == 0.0)
		{
			StartFault();
			NextFaultAt = Now + std::exponential_distribution<double>(1.0 / MeanFaultGapSeconds)(Random);
		}
		PlayTheGame();
		Step();
	}

	/** Heals the relay and waits for the backlog to drain; then everything promised must have arrived. */
	void Settle()
	{
		FaultEndsAt = 0.0;
		World.Heal();
		const double Until = World.Clock.Time + 300.0;
		while (World.Clock.Time < Until && !(World.IsReady() && World.Client.GetEgress().QueueLength() == 0))
		{
			PlayTheGame();
			Step();
		}
		ASSERT_TRUE(World.IsReady()) << "the link did not recover within 5 minutes";
		World.CheckNothingLost("soak");
		World.SettleAccount();
		// The doubles' records are the test's, not the client's: they are let go so the heap shows the client.
		World.Host.Broadcasts.Empty();
		World.Host.PrivateLines.Empty();
		World.Host.Kicks.Empty();
		World.Host.Bans.Empty();
		World.Host.Unbans.Empty();
		World.Host.Travels.Empty();
		World.Relay.Topics.Empty();
		World.Relay.TokensSeen.Empty();
		World.ForgetCheckedLog();
	}

private:
	/** One client tick; the notice store is written at most once a tick and never sooner than its interval. */
	void Step()
	{
		const double Now = World.Clock.Time;
		World.Step();
		const int32 Saves = World.Store.SaveCount;
		if (Saves == SavesSeen)
		{
			return;
		}
		const bool bTooSoon = LastSaveAt >= 0.0 && Now - LastSaveAt < FKvRelayNotice::SaveIntervalSeconds - 1e-6;
		SaveViolations += Saves - SavesSeen > 1 || bTooSoon ? 1 : 0;
		SavesSeen = Saves;
		LastSaveAt = Now;
	}

	/** A relay-notice setting whose period differs from the last one sent. */
	FString FlippedPeriod()
	{
		return Invocation(KvTopics::SettingsRelayNotice,
			FString::Printf(TEXT("{\"RepeatMinutes\":%d}"), PeriodsSent++ % 2 == 0 ? 60 : 120));
	}

	void StartFault()
	{
		FScriptedRelay& Relay = World.Relay;
		const EFault Fault = static_cast<EFault>(Pick(FaultKinds));
		++FaultCounts[Fault];
		const double Lasting = Uniform(5.0, 240.0);
		switch (Fault)
		{
			case BreakStream:
				Relay.Break();
				break;
			case Unreachable:
				Relay.OnDial = [](int32) { return EDial::Refuse; };
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case DialsHang:
				Relay.OnDial = [](int32) { return EDial::Hang; };
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case HandshakeIgnored:
				Relay.OnHandshake = [](int32) {};
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case AuthRejected:
				Relay.OnAuthRequest = [&Relay](int32)
				{ Relay.Send(AuthReply(TEXT("{\"Success\":false,\"Reason\":\"maintenance\"}"))); };
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case CloseFrame:
				Relay.Send(TEXT("{\"type\":7}"));
				break;
			case ErrorFrame:
				Relay.Send(TEXT("{\"type\":7,\"error\":\"relay restarting\"}"));
				break;
			case SilentLink:
				Relay.WhileConnected = [](int32, double) {};
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case Garbage:
			{
				TArray<uint8> Bytes;
				const int32 Length = Pick(65536);
				for (int32 Index = 0; Index < Length; ++Index)
				{
					Bytes.Add(static_cast<uint8>(Pick(256)));
				}
				Relay.SendBytes(Bytes);
				break;
			}
			case OversizedFrame:
			{
				TArray<uint8> Bytes;
				Bytes.Init('{', 300000);
				Bytes.Add(static_cast<uint8>(KvJson::RecordSeparator));
				Relay.SendBytes(Bytes);
				break;
			}
			case SeparatorFlood:
			{
				TArray<uint8> Bytes;
				Bytes.Init(static_cast<uint8>(KvJson::RecordSeparator), 256 * 1024);
				Relay.SendBytes(Bytes);
				break;
			}
			case PingFlood:
			{
				FString Pings;
				for (int32 Index = 0; Index < 10000; ++Index)
				{
					Pings += TEXT("{\"type\":6}\x1e");
				}
				Relay.SendBytes(Utf8(Pings));
				break;
			}
			case InboundBurst:
				SendInboundBurst();
				break;
			case GoingAway:
				Relay.Send(Invocation(KvTopics::GatewayShutdown, TEXT("{}")));
				if (Chance(0.5))
				{
					Relay.Send(TEXT("{\"type\":7}"));
				}
				break;
			case Backpressure:
				World.Transport.bAcceptSends = false;
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case BreakMidFlush:
				Relay.OnAuthRequest = [this](int32)
				{
					World.Relay.Send(AuthReply(TEXT("{\"Success\":true}")));
					World.Transport.SendBudget = Pick(300);
				};
				Relay.OnDial = [this](int32)
				{
					World.Transport.SendBudget = -1;
					return EDial::Accept;
				};
				Relay.Break();
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case Drip:
				DripStream.Empty();
				for (int32 Index = 0; Index < 5; ++Index)
				{
					DripStream.Append(
						Utf8(Invocation(KvTopics::DiscordChat, TEXT("{\"Username\":\"Drip\",\"Message\":\"slow\"}"))));
					DripStream.Add(static_cast<uint8>(KvJson::RecordSeparator));
				}
				DripAt = 0;
				Relay.WhileConnected = [this](int32, double)
				{
					if (DripAt < DripStream.Num())
					{
						World.Relay.SendBytes({DripStream[DripAt++]});
					}
				};
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			case TokenEcho:
				for (const FString& Frame : TokenEchoes())
				{
					Relay.Send(Frame);
				}
				break;
			case SettingsFlip:
				// 500 period changes a second, each differing from the one before.
				Relay.WhileConnected = [this](int32, double)
				{
					World.Relay.KeepAlive();
					for (int32 Index = 0; Index < 50; ++Index)
					{
						World.Relay.Send(FlippedPeriod());
					}
				};
				FaultEndsAt = World.Clock.Time + Lasting;
				break;
			default:
				break;
		}
	}

	void SendInboundBurst()
	{
		FString Burst;
		for (int32 Index = 0; Index < 1000; ++Index)
		{
			switch (Index % 7)
			{
				case 0:
					Burst +=
						Invocation(KvTopics::DiscordChatMessage, TEXT("{\"Username\":\"Dee\",\"Message\":\"hi\"}"));
					break;
				case 1:
					Burst += Invocation(KvTopics::NetworkChat,
						TEXT("{\"Username\":\"Ned\",\"Message\":\"gg\",\"OriginServer\":\"[Web]\"}"));
					break;
				case 2:
					Burst += Invocation(TEXT("v1/kestovan/admin/kick"), TEXT("{\"PlayerName\":\"nobody here\"}"));
					break;
				case 3:
					Burst += Invocation(TEXT("v1/kestovan/command/commands"), TEXT("{}"));
					break;
				case 4:
					Burst += FlippedPeriod();
					break;
				case 5:
					Burst += Invocation(TEXT("v1/kestovan/admin/unban"), TEXT("{\"PlayerGuid\":\"guid-old\"}"));
					break;
				default:
					Burst += Invocation(KvTopics::PlayerChat, TEXT("{}"));
					break;
			}
			Burst += TEXT("\x1e");
		}
		World.Relay.SendBytes(Utf8(Burst));
	}

	/** Players come and go, talk and fight; maps change now and then. */
	void PlayTheGame()
	{
		FScriptedHost& Host = World.Host;
		FKvClient& Client = World.Client;
		Host.Minutes = 1000000 + static_cast<int64>(World.Clock.Time / 60.0);
		if (Chance(0.002) && Host.Players.Num() < 24)
		{
			++NextPlayer;
			Host.AddPlayer(FString::Printf(TEXT("guid-%d"), NextPlayer), FString::Printf(TEXT("Player %d"), NextPlayer),
				FString::Printf(TEXT("10.1.%d.%d"), NextPlayer / 250 % 250, NextPlayer % 250));
			Client.OnRosterHint();
		}
		if (Chance(0.0015) && Host.Players.Num() > 1)
		{
			Host.Players.RemoveAt(1 + Pick(Host.Players.Num() - 1));
			Client.OnRosterHint();
		}
		if (Host.Players.Num() == 0)
		{
			return;
		}
		const FKvPlayer& Speaker = Host.Players[Pick(Host.Players.Num())];
		if (Chance(0.01))
		{
			Client.GetChat().OnPlayerChat(Speaker, TEXT("nice shot \t\x07 ✓"), Chance(0.2), false);
		}
		if (Chance(0.02))
		{
			const FKvPlayer& Other = Host.Players[Pick(Host.Players.Num())];
			FKvCombatant Victim;
			Victim.Name = Speaker.Name;
			Victim.Guid = Speaker.Guid;
			Victim.bValid = true;
			FKvCombatant Killer;
			Killer.Name = Other.Name;
			Killer.Guid = Other.Guid;
			Killer.bValid = Chance(0.9);
			Client.GetMatch().OnDeath(Victim, Killer, TEXT("Shock Rifle"), Chance(0.1), false, Chance(0.05));
		}
		if (Chance(0.0001))
		{
			Client.OnTravel(TEXT("CTF-Face"), TEXT("Capture the Flag"));
		}
		if (Chance(0.0001))
		{
			Client.OnMapStarted();
		}
	}
};
}

TEST(Soak, ServerSurvivesADayOfRelayFaults)
{
	const double Seconds = EnvSeconds("KV_SOAK_SECONDS", 3 * 3600.0);
	const uint32 Seed = static_cast<uint32>(EnvSeconds("KV_SOAK_SEED", 20240611.0));
	FSoak Soak(Seed);
	const double Start = Soak.World.Clock.Time;
	double NextSettle = Start + SettleSeconds;
	int64 Baseline = -1;
	int64 PeakGrowth = 0;
	int32 Settles = 0;
	while (Soak.World.Clock.Time - Start < Seconds && !::testing::Test::HasFatalFailure())
	{
		Soak.Tick();
		if (Soak.World.Clock.Time >= NextSettle)
		{
			Soak.Settle();
			++Settles;
			NextSettle = Soak.World.Clock.Time + SettleSeconds;
			// The first half hour warms every container up; from then on the heap after a settle must not grow.
			const int64 Heap = HeapInUse();
			Baseline = Baseline < 0 ? Heap : Baseline;
			PeakGrowth = FMath::Max(PeakGrowth, Heap - Baseline);
		}
	}
	Soak.Settle();
	Soak.World.ExpectClean("soak");
	EXPECT_LT(PeakGrowth, 4 * 1024 * 1024) << "the heap grew by " << PeakGrowth << " bytes between settles";
	// Every fault is told in a few lines, however many frames it takes: on average well under one line a second.
	EXPECT_LT(Soak.World.LoggedLines, static_cast<int64>(Seconds / 2))
		<< Soak.World.LoggedLines << " info and error lines in " << Seconds << " s";
	// However fast the relay changes settings, the notice file is written at most once per interval.
	EXPECT_EQ(Soak.SaveViolations, 0) << "notice-store writes came more often than once per interval";
	const double Elapsed = Soak.World.Clock.Time - Start;
	EXPECT_LE(Soak.World.Store.SaveCount, static_cast<int32>(Elapsed / FKvRelayNotice::SaveIntervalSeconds) + 1);
	EXPECT_GT(Soak.PeriodsSent, 0) << "no relay-notice setting was sent";

	int32 Faults = 0;
	std::string Survived;
	for (int32 Kind = 0; Kind < FaultKinds; ++Kind)
	{
		Faults += Soak.FaultCounts[Kind];
		Survived +=
			std::string(Survived.empty() ? "" : ", ") + FaultNames[Kind] + " " + std::to_string(Soak.FaultCounts[Kind]);
	}
	std::printf("[ soak     ] %.0f simulated seconds (seed %u), %lld ticks, %d faults: %s\n", Seconds, Seed,
		static_cast<long long>(Soak.World.Ticks), Faults, Survived.c_str());
	std::printf("[ soak     ] %d sessions, %d redials timed, %d direct sends checked, %lld events published, peak "
				"backlog %d, peak receive buffer %d bytes, %d settles, heap growth %lld bytes, %d relay-notice "
				"periods sent, %d notice-store writes\n",
		Soak.World.Relay.Sessions, Soak.World.RedialsChecked, Soak.World.DirectChecked,
		static_cast<long long>(Soak.World.NextSeq - 1), Soak.World.PeakBacklog, Soak.World.PeakHeld, Settles,
		static_cast<long long>(PeakGrowth), Soak.PeriodsSent, Soak.World.Store.SaveCount);
	std::printf("[ soak     ] %lld info and error lines logged\n", static_cast<long long>(Soak.World.LoggedLines));
	EXPECT_GT(Faults, static_cast<int32>(Seconds / 600.0)) << "too few faults to mean anything";
}
