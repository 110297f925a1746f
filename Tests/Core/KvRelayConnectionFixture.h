// The relay connection over a scripted transport, with the log, the bus and a manual clock: what every test of the
// connection starts from.
#pragma once

#include "KvRelayConnection.h"
#include "KvEventBus.h"
#include "KvJson.h"
#include "KvLogSink.h"
#include "KvTestDoubles.h"
#include "KvTopics.h"
#include "KvValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using ELevel = FCapturingLog::ELevel;

/** Distinctive enough that any appearance in a log line is a leak. */
const char* const TokenText = "tok-Q7x2-do-not-log-9Zr";

/** Text from UTF-8, so JSON can be written as raw string literals. */
inline FString U(const char* Utf8)
{
	return KvJson::FromUtf8(reinterpret_cast<const uint8*>(Utf8), static_cast<int32>(std::strlen(Utf8)));
}

inline FString Invocation(const FString& Target, const FString& Argument)
{
	return FString::Printf(TEXT("{\"type\":1,\"target\":\"%s\",\"arguments\":[%s]}"), *Target, *Argument);
}

inline FString AuthReply(const char* ArgumentJson)
{
	return Invocation(KvTopics::AuthResponse, U(ArgumentJson));
}

inline int32 RoundHalfUp(double Seconds)
{
	return static_cast<int32>(std::floor(Seconds + 0.5));
}

class FRelayConnectionTest : public ::testing::Test
{
public:
	FScriptedTransport Transport;
	FTestSettings Settings;
	FManualClock Clock;
	FCapturingLog Log;
	/** As in the client, every line passes the sink that cleans it. */
	FKvLogSink Sink{Log, Settings, Clock};
	FKvEventBus Bus{&Sink};
	FBusRecorder Recorder{Bus};
	FKvRelayConnection Connection{Transport, Settings, Bus, Clock, Sink};

	FRelayConnectionTest()
	{
		Settings.Settings.Host = TEXT("relay.test");
		Settings.Settings.Port = 13000;
		Settings.Settings.Token = U(TokenText);
		Settings.Settings.ReconnectIntervalSeconds = 5;
		Settings.Settings.bDebug = true;
	}

	virtual void TearDown() override
	{
		// Whatever happened in the test, the token never reached the log.
		EXPECT_EQ(0, Log.CountContaining(U(TokenText))) << Log.Dump();
	}

	/** The transport of the dial in progress connects; the handshake goes out. */
	void Connect()
	{
		Transport.State = EKvTransportState::Connected;
		Connection.Tick();
	}

	void ReplyHandshake()
	{
		Transport.ReceiveFrame(TEXT("{}"));
		Connection.Tick();
	}

	void Receive(const FString& Frame)
	{
		Transport.ReceiveFrame(Frame);
		Connection.Tick();
	}

	void Accept(const char* ArgumentJson = R"({"Success":true})") { Receive(AuthReply(ArgumentJson)); }

	/** From Down with a dial due or possible: a full opening exchange. */
	void Open(const char* ArgumentJson = R"({"Success":true})")
	{
		Connect();
		ReplyHandshake();
		Accept(ArgumentJson);
		ASSERT_EQ(EKvConnectionState::Ready, Connection.GetState()) << Log.Dump();
	}

	void BringUp(const char* ArgumentJson = R"({"Success":true})")
	{
		Connection.Start();
		Open(ArgumentJson);
	}

	/** Ticks in small steps until the scheduled redial dials; false if it never does within 80 s. */
	bool RedialNow(double Step = 0.05)
	{
		const int32 Before = Transport.ConnectCount;
		for (int32 Index = 0; Index < static_cast<int32>(80.0 / Step) && Transport.ConnectCount == Before; ++Index)
		{
			Clock.Advance(Step);
			Connection.Tick();
		}
		return Transport.ConnectCount > Before;
	}

	void Run(double Seconds, double Step = 0.5)
	{
		for (double Done = 0.0; Done < Seconds; Done += Step)
		{
			Clock.Advance(Step);
			Connection.Tick();
		}
	}

	bool HasLine(ELevel Level, const FString& Text) const
	{
		for (const FCapturingLog::FLine& Line : Log.Lines)
		{
			if (Line.Level == Level && Line.Text.Equals(Text, ESearchCase::CaseSensitive))
			{
				return true;
			}
		}
		return false;
	}

	/** Every "reconnecting in %ds" value, in order. */
	TArray<int32> ReconnectSeconds() const
	{
		TArray<int32> Out;
		for (const FString& Line : Log.Infos())
		{
			int32 Seconds = 0;
			if (std::sscanf(ToStd(Line).c_str(), "reconnecting in %ds", &Seconds) == 1)
			{
				Out.Add(Seconds);
			}
		}
		return Out;
	}

	int32 IndexOfLine(const FString& Text) const
	{
		for (int32 Index = 0; Index < Log.Lines.Num(); ++Index)
		{
			if (Log.Lines[Index].Text.Equals(Text, ESearchCase::CaseSensitive))
			{
				return Index;
			}
		}
		return -1;
	}

	TArray<FString> SentFrames() const { return Transport.SentFrames(); }
};
