// A whole client, its relay connection brought into each state by a well-behaved opening (down after a failed
// dial, dialling, awaiting the handshake reply, awaiting the authentication response, ready), then fed the
// fuzz input as the relay's byte stream through a scripted transport that accepts every dial. Between ticks
// the game keeps publishing and the manual clock moves on. After every tick: the receive buffer, the backlog
// and the state stay within their bounds. No log line ever shows the token, in the form it is configured in or
// in the escaped form it takes inside a frame, whatever the relay sends (the token itself included).

#include "KvClient.h"
#include "KvFuzzSupport.h"
#include "KvJson.h"
#include "KvRelayConnection.h"
#include "KvTopics.h"
#include "KvValue.h"
#include "ManualClock.h"
#include "MemoryNoticeStore.h"
#include "ScriptedHost.h"
#include "ScriptedTransport.h"
#include "TestSettings.h"

#include <algorithm>
#include <cstring>

namespace
{
/** A token with a quote and a backslash, so that its escaped form in a frame differs from the token itself. */
const TCHAR* const Token = TEXT("fz-T0ken\"9c41\\d7e2");
const TCHAR* const EscapedToken = TEXT("fz-T0ken\\\"9c41\\\\d7e2");

/** Checks every line as it is written. */
class FTokenGuardLog : public IKvLog
{
public:
	virtual void Info(const FString& Message) override { Check(Message); }
	virtual void Error(const FString& Message) override { Check(Message); }
	virtual void Debug(const FString& Message) override { Check(Message); }

private:
	void Check(const FString& Message) const
	{
		KV_FUZZ_CHECK(!KvFuzz::Contains(Message, Plain), "the token reached the log");
		KV_FUZZ_CHECK(!KvFuzz::Contains(Message, Escaped), "the token reached the log in its escaped form");
	}

	const FString Plain = Token;
	const FString Escaped = EscapedToken;
};

enum class EOpening : uint8
{
	Down,
	Dialing,
	AwaitingHandshake,
	AwaitingAuth,
	Ready,
};

struct FHarness
{
	FScriptedHost Host;
	FScriptedTransport Transport;
	FTestSettings Settings;
	FMemoryNoticeStore Store;
	FManualClock Clock;
	FTokenGuardLog Log;
	FKvClient Client;
	bool bAcceptDials = true;
	int32 Published = 0;
	int32 Ticks = 0;

	FHarness()
		: Client(Host, Transport, Settings, Store, Clock, Log)
	{
		Settings.Settings.Host = TEXT("relay.test");
		Settings.Settings.Token = Token;
		Settings.Settings.bDebug = true;
		Host.AddPlayer(TEXT("guid-alpha"), TEXT("Alpha"));
		Host.AddPlayer(TEXT("addr-10.0.0.2-7777"), TEXT("Bravo"), TEXT("10.0.0.2"));
		Host.MatchInfo.MapName = TEXT("DM-Fuzz");
		Host.Catalog.Maps.Add(TEXT("DM-Fuzz"));
	}

	void Tick(double Step)
	{
		if (bAcceptDials && Transport.State == EKvTransportState::Connecting)
		{
			Transport.State = EKvTransportState::Connected;
		}
		Client.Tick();
		// A steady trickle of game events, so the egress path runs in every state.
		if (++Ticks % 4 == 1)
		{
			const TSharedRef<FKvObject> Data = FKvObject::Make();
			Data->Number(TEXT("Seq"), ++Published);
			Client.GetBus().Publish(TEXT("v1/ut4/fuzz"), Data);
		}
		Clock.Advance(Step);
		CheckBounds();
	}

	void CheckBounds()
	{
		const FKvFrameReassembler& Rx = Client.GetConnection().GetReceiveBuffer();
		KV_FUZZ_CHECK(Rx.Residue() <= FKvFrameReassembler::RxLimit, "the unterminated tail outgrew its limit");
		KV_FUZZ_CHECK(Rx.Held() <= FKvFrameReassembler::HeldLimit + MaxChunk, "the receive buffer outgrew its bound");
		KV_FUZZ_CHECK(Client.GetEgress().QueueLength() <= FKvClient::EgressCapacity, "the backlog outgrew its cap");
		const uint8 State = static_cast<uint8>(Client.GetConnection().GetState());
		KV_FUZZ_CHECK(State <= static_cast<uint8>(EKvConnectionState::Ready), "an unknown connection state");
	}

	/** A relay that behaves, up to the chosen state. */
	void Open(EOpening Opening)
	{
		Client.Start();
		Client.OnMapStarted();
		if (Opening == EOpening::Down)
		{
			Transport.Fail(TEXT("connect_failed"));
			Tick(0.1);
			return;
		}
		if (Opening == EOpening::Dialing)
		{
			return;
		}
		Tick(0.1);
		if (Opening == EOpening::AwaitingHandshake)
		{
			return;
		}
		Transport.ReceiveFrame(TEXT("{}"));
		Tick(0.1);
		if (Opening == EOpening::AwaitingAuth)
		{
			return;
		}
		Transport.ReceiveFrame(TEXT("{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{")
				TEXT("\"Success\":true,\"ServerVersion\":\"fuzz\",\"RelayNoticeRepeatMinutes\":60}]}"));
		Tick(0.1);
	}

	static constexpr int32 MaxChunk = 4096;
	/**
	 * Ticks a stream is spread over at most, bar streams of more whole frames than 64 a tick can carry: enough to
	 * read and decode the longest input. With steps of up to 15.55 s, a stream still outlasts the keep-alive.
	 */
	static constexpr int32 MaxTicks = 8;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size < 2 || Size > 1 << 20)
	{
		return 0;
	}
	// Byte 0: the opening (low 3 bits) and the chunking (high bits). Byte 1: the clock step per tick (low 5 bits),
	// whether debug lines are written (bit 5) and how many chunks arrive between two ticks (high 2 bits: 64, 16, 4
	// or 1).
	const uint8 Mode = Data[0];
	const EOpening Opening = static_cast<EOpening>(FMath::Min<uint8>(Mode & 7, 4));
	const int32 ChunkMode = Mode >> 3;
	const double Step = 0.05 + 0.5 * (Data[1] % 32);
	const bool bDebug = (Data[1] & 32) != 0;
	int32 ChunksPerTick = 64 >> (2 * (Data[1] >> 6));
	const uint8* Stream = Data + 2;
	const size_t StreamSize = Size - 2;
	// A long stream in tiny pieces would take thousands of ticks and slow the whole run down to a crawl: past
	// MaxTicks the pieces grow (or more of them arrive per tick), so every input stays a few hundred ticks long.
	size_t PieceBytes = static_cast<size_t>(ChunkMode * ChunkMode);
	if (ChunkMode == 0)
	{
		const size_t Frames = static_cast<size_t>(std::count(Stream, Stream + StreamSize, KvJson::RecordSeparator));
		while (ChunksPerTick < 64 && Frames > static_cast<size_t>(ChunksPerTick) * FHarness::MaxTicks)
		{
			ChunksPerTick *= 4;
		}
	}
	else
	{
		const size_t PerTick = static_cast<size_t>(ChunksPerTick) * FHarness::MaxTicks;
		PieceBytes = FMath::Max(PieceBytes, (StreamSize + PerTick - 1) / PerTick);
	}

	FHarness Harness;
	Harness.Settings.Settings.bDebug = bDebug;
	// Dials go through unless the relay is meant to stay out of reach.
	Harness.bAcceptDials = Opening != EOpening::Dialing;
	Harness.Open(Opening);

	// The stream in chunks: whole frames (each up to and including its separator), or pieces of a fixed size. A
	// tick follows every few chunks, so a long stream in small pieces takes as many ticks as the relay link would.
	size_t At = 0;
	while (At < StreamSize)
	{
		for (int32 Chunk = 0; Chunk < ChunksPerTick && At < StreamSize; ++Chunk)
		{
			size_t End = At;
			if (ChunkMode == 0)
			{
				const void* Separator = std::memchr(Stream + At, KvJson::RecordSeparator, StreamSize - At);
				End = Separator != nullptr ? static_cast<size_t>(static_cast<const uint8*>(Separator) - Stream) + 1
										   : StreamSize;
			}
			else
			{
				End = FMath::Min(At + PieceBytes, StreamSize);
			}
			End = FMath::Min(End, At + static_cast<size_t>(FHarness::MaxChunk));
			if (Harness.Transport.State == EKvTransportState::Connected)
			{
				Harness.Transport.ReceiveBytes(Stream + At, static_cast<int32>(End - At));
			}
			At = End;
		}
		Harness.Tick(Step);
	}
	// Let the timers run out whatever the stream left behind: past the authentication deadline and the silence limit,
	// then a redial.
	for (int32 Tick = 0; Tick < 2; ++Tick)
	{
		Harness.Tick(FKvRelayConnection::SilenceLimitSeconds + 1.0);
	}
	Harness.Client.Shutdown();
	return 0;
}
