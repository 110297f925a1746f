// The relay link's client side, driven for the SignalR interop check (signalr-interop.js).
//
//   kv-interop-peer emit
//       Runs two scripted sessions (handshake, authentication, events, a loss, a redial, the outage report) and
//       writes every byte the client sent to standard output.
//   kv-interop-peer feed [CHUNK]
//       Reads relay bytes from standard input, hands them to a connected client CHUNK bytes per read (all at
//       once without CHUNK) and writes, as JSON lines, what the client published on the bus, logged and sent,
//       and where it ended.
//   kv-interop-peer live PORT SCALE SECONDS
//       Dials 127.0.0.1:PORT over a real socket, on a clock running SCALE times faster than real time, and keeps
//       the session for SECONDS of real time doing nothing of its own; then writes the report as feed does.
#include "HAL/PlatformTime.h"
#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRelayConnection.h"
#include "KvSocketTransport.h"
#include "KvTestDoubles.h"
#include "KvValue.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace
{
const TCHAR* const Token = TEXT("interop-secret-token");

void ConfigureSettings(FTestSettings& Settings)
{
	Settings.Settings.Host = TEXT("relay.interop");
	Settings.Settings.Port = 13000;
	Settings.Settings.Token = Token;
	Settings.Settings.ReconnectIntervalSeconds = 5;
	Settings.Settings.DisabledRemoteCommands.Add(TEXT("Kick"));
	Settings.Settings.DisabledRemoteCommands.Add(TEXT("restartprocess"));
}

FString AuthSuccess(const TCHAR* ServerVersion)
{
	return FString::Printf(
		TEXT("{\"type\":1,\"target\":\"v1/kestovan/authentication/response\",\"arguments\":[{\"Success\":"
			 "true,\"ServerVersion\":\"%s\",\"RelayNoticeRepeatMinutes\":90}]}"),
		ServerVersion);
}

/** Brings the connection from Down to Ready through the scripted transport. */
bool OpenSession(FKvRelayConnection& Connection, FScriptedTransport& Transport, const TCHAR* ServerVersion)
{
	Transport.State = EKvTransportState::Connected;
	Connection.Tick();
	Transport.ReceiveFrame(TEXT("{}"));
	Connection.Tick();
	Transport.ReceiveFrame(AuthSuccess(ServerVersion));
	Connection.Tick();
	return Connection.GetState() == EKvConnectionState::Ready;
}

/** The events of the first session, each exercising another part of the writer. */
void SendEvents(FKvRelayConnection& Connection)
{
	TSharedRef<FKvObject> Chat = FKvObject::Make();
	Chat->Text(TEXT("PlayerName"), TEXT("Ann"))
		.Text(TEXT("PlayerIp"), TEXT("10.0.0.5"))
		.Text(TEXT("PlayerGuid"), TEXT("0123456789abcdef"))
		.Text(TEXT("Message"), TEXT("h\u00e9llo \"quoted\" back\\slash \U0001F600"));
	Connection.SendEvent(TEXT("v1/player/chat"), Chat);

	Connection.SendEvent(TEXT("v1/server/players/sync"), nullptr);

	TArray<TSharedRef<FKvObject>> Players;
	Players.Add(FKvObject::Make());
	Players[0]->Text(TEXT("Name"), TEXT("Bob")).Number(TEXT("Team"), 1);
	Players.Add(FKvObject::Make());
	Players[1]->Text(TEXT("Name"), TEXT("Cy")).Number(TEXT("Team"), -1);
	TSharedRef<FKvObject> Nested = FKvObject::Make();
	Nested->Child(TEXT("Deeper"), FKvObject::Make());
	TArray<FString> Tags;
	Tags.Add(TEXT("a"));
	Tags.Add(TEXT("b c"));
	TArray<int32> Scores;
	Scores.Add(3);
	Scores.Add(0);
	Scores.Add(-2);
	TSharedRef<FKvObject> Delta = FKvObject::Make();
	Delta->Number(TEXT("Big"), 9007199254740993LL)
		.Real(TEXT("Ratio"), 0.25)
		.Flag(TEXT("Resync"), true)
		.Flag(TEXT("Over"), false)
		.TextAlways(TEXT("Empty"), TEXT(""))
		.Strings(TEXT("Tags"), Tags)
		.Integers(TEXT("Scores"), Scores)
		.Objects(TEXT("Players"), Players)
		.Child(TEXT("Nested"), Nested);
	Connection.SendEvent(TEXT("v1/match/state/delta"), Delta);
}

/** Every byte the client writes over two sessions with a loss between them. */
int Emit()
{
	FScriptedTransport Transport;
	FTestSettings Settings;
	ConfigureSettings(Settings);
	FCapturingLog Log;
	FKvEventBus Bus(&Log);
	FManualClock Clock;
	FKvRelayConnection Connection(Transport, Settings, Bus, Clock, Log);

	Connection.Start();
	if (!OpenSession(Connection, Transport, TEXT("relay-1")))
	{
		std::cerr << "the first session did not become ready\n" << Log.Dump();
		return 1;
	}
	SendEvents(Connection);

	Transport.Fail(TEXT("transport_closed"));
	Clock.Advance(1.0);
	Connection.Tick();
	// Well past any jittered redial delay; the outage lasts exactly this long.
	Clock.Advance(119.0);
	Connection.Tick();
	if (Connection.GetState() != EKvConnectionState::Dialing || !OpenSession(Connection, Transport, TEXT("relay-2")))
	{
		std::cerr << "the second session did not become ready\n" << Log.Dump();
		return 1;
	}

	std::fwrite(Transport.Sent.GetData(), 1, static_cast<size_t>(Transport.Sent.Num()), stdout);
	return 0;
}

void PrintLine(const FKvObject& Line)
{
	std::cout << ToStd(KvJson::Encode(Line)) << "\n";
}

/** The platform clock sped up, so that the standard timings play out in a fraction of their time. */
class FScaledClock : public IKvClock
{
public:
	explicit FScaledClock(double InScale)
		: Scale(InScale)
		, Origin(FPlatformTime::Seconds())
	{
	}
	virtual double Now() const override { return Origin + (FPlatformTime::Seconds() - Origin) * Scale; }

private:
	double Scale;
	double Origin;
};

/** What the client published, logged and sent, and where it ended, as JSON lines. */
void Report(const FBusRecorder& Recorder, const FCapturingLog& Log, const TArray<FString>& Sent,
	const FKvRelayConnection& Connection);

/** What the client makes of relay bytes once connected. */
int Feed(int32 ChunkBytes)
{
	const std::string Input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

	FScriptedTransport Transport;
	FTestSettings Settings;
	ConfigureSettings(Settings);
	FCapturingLog Log;
	FKvEventBus Bus(&Log);
	FBusRecorder Recorder(Bus);
	FManualClock Clock;
	FKvRelayConnection Connection(Transport, Settings, Bus, Clock, Log);

	Connection.Start();
	Transport.State = EKvTransportState::Connected;
	const int32 Total = static_cast<int32>(Input.size());
	const int32 Step = ChunkBytes > 0 ? ChunkBytes : (Total > 0 ? Total : 1);
	for (int32 Offset = 0; Offset < Total; Offset += Step)
	{
		TArray<uint8> Chunk;
		Chunk.Append(reinterpret_cast<const uint8*>(Input.data()) + Offset, FMath::Min(Step, Total - Offset));
		Transport.ReceiveBytes(Chunk);
	}
	// The connection reads a bounded number of chunks per tick; tick until everything is taken.
	for (int32 Round = 0; Round < 100000 && (Round == 0 || Transport.Pending() > 0); ++Round)
	{
		Connection.Tick();
	}
	Connection.Tick();
	Report(Recorder, Log, Transport.SentFrames(), Connection);
	return 0;
}

/** A session over a real socket, left idle: only the connection's own frames are written. */
int Live(int32 Port, double Scale, double Seconds)
{
	FKvSocketTransport Transport;
	FTestSettings Settings;
	ConfigureSettings(Settings);
	Settings.Settings.Host = TEXT("127.0.0.1");
	Settings.Settings.Port = Port;
	FCapturingLog Log;
	FKvEventBus Bus(&Log);
	FBusRecorder Recorder(Bus);
	FScaledClock Clock(Scale);
	FKvRelayConnection Connection(Transport, Settings, Bus, Clock, Log);

	Connection.Start();
	const double End = FPlatformTime::Seconds() + Seconds;
	while (FPlatformTime::Seconds() < End)
	{
		Connection.Tick();
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	Report(Recorder, Log, TArray<FString>(), Connection);
	Connection.Shutdown();
	return 0;
}

void Report(const FBusRecorder& Recorder, const FCapturingLog& Log, const TArray<FString>& Sent,
	const FKvRelayConnection& Connection)
{
	for (const FBusRecorder::FEvent& Event : Recorder.Events)
	{
		TSharedRef<FKvObject> Line = FKvObject::Make();
		Line->TextAlways(TEXT("kind"), TEXT("event")).TextAlways(TEXT("topic"), Event.Topic);
		if (Event.Data.IsValid())
		{
			Line->Child(TEXT("data"), Event.Data.ToSharedRef());
		}
		PrintLine(*Line);
	}
	for (const FCapturingLog::FLine& Entry : Log.Lines)
	{
		const TCHAR* Level = Entry.Level == FCapturingLog::ELevel::Info ? TEXT("info")
			: Entry.Level == FCapturingLog::ELevel::Error               ? TEXT("error")
																		: TEXT("debug");
		PrintLine(FKvObject::Make()
					  ->TextAlways(TEXT("kind"), TEXT("log"))
					  .TextAlways(TEXT("level"), Level)
					  .TextAlways(TEXT("text"), Entry.Text));
	}
	for (const FString& Frame : Sent)
	{
		PrintLine(FKvObject::Make()->TextAlways(TEXT("kind"), TEXT("sent")).TextAlways(TEXT("frame"), Frame));
	}
	PrintLine(FKvObject::Make()
				  ->TextAlways(TEXT("kind"), TEXT("end"))
				  .Number(TEXT("state"), static_cast<int64>(Connection.GetState()))
				  .TextAlways(TEXT("reason"), Connection.GetLastReason())
				  .Flag(TEXT("refused"), Connection.IsRefused())
				  .Number(TEXT("noticeMinutes"), Connection.GetRelayNoticeRepeatMinutes()));
}
}

int main(int ArgumentCount, char** Arguments)
{
	const std::string Mode = ArgumentCount > 1 ? Arguments[1] : "";
	if (Mode == "emit")
	{
		return Emit();
	}
	if (Mode == "feed")
	{
		return Feed(ArgumentCount > 2 ? std::atoi(Arguments[2]) : 0);
	}
	if (Mode == "live" && ArgumentCount > 4)
	{
		return Live(std::atoi(Arguments[2]), std::atof(Arguments[3]), std::atof(Arguments[4]));
	}
	std::cerr << "usage: kv-interop-peer emit | feed [CHUNK] | live PORT SCALE SECONDS\n";
	return 2;
}
