#include "KvLogSink.h"

#include "KvTestDoubles.h"

#include <gtest/gtest.h>

namespace
{
using ELevel = FCapturingLog::ELevel;

struct FRedactCase
{
	const TCHAR* Secret;
	const TCHAR* Line;
	const TCHAR* Expected;
};

TEST(KvLogTextTest, RedactsEveryWireFormOfTheSecret)
{
	const FRedactCase Cases[] = {
		{TEXT("s3cret"), TEXT("token s3cret here"), TEXT("token <redacted> here")},
		{TEXT("s3cret"), TEXT("s3crets3cret"), TEXT("<redacted><redacted>")},
		{TEXT("s3cret"), TEXT("s3cre"), TEXT("s3cre")},
		{TEXT("s3cret"), TEXT("\\u0073\\u0033cr\\u0045t"), TEXT("\\u0073\\u0033cr\\u0045t")},
		{TEXT("s3cret"), TEXT("\\u0073\\u0033cr\\u0065t"), TEXT("<redacted>")},
		{TEXT("s3cret"), TEXT("\\u0073\\u0033CR\\u0065t"), TEXT("\\u0073\\u0033CR\\u0065t")},
		// A quote and a backslash appear escaped in a frame, and as they are in decoded text.
		{TEXT("a\"b\\c"), TEXT("{\"T\":\"a\\\"b\\\\c\"}"), TEXT("{\"T\":\"<redacted>\"}")},
		{TEXT("a\"b\\c"), TEXT("map a\"b\\c"), TEXT("map <redacted>")},
		{TEXT("a\\\\b"), TEXT("a\\\\b"), TEXT("<redacted>")},
		{TEXT("a/b"), TEXT("a\\/b"), TEXT("<redacted>")},
		{TEXT("t\u00e9"), TEXT("t\\u00E9!"), TEXT("<redacted>!")},
		{TEXT(""), TEXT("anything"), TEXT("anything")},
	};
	for (const FRedactCase& Case : Cases)
	{
		EXPECT_EQ(FString(Case.Expected), KvLogText::Redact(Case.Line, Case.Secret)) << ToStd(Case.Line);
	}
	// A character beyond the first plane, escaped as a surrogate pair.
	const FString Wide = FString(TEXT("k")) + FString::ChrN(1, static_cast<TCHAR>(0x1F600));
	if (sizeof(TCHAR) == 4)
	{
		EXPECT_EQ(TEXT("<redacted>"), KvLogText::Redact(TEXT("k\\ud83d\\ude00"), Wide));
	}
}

TEST(KvLogTextTest, ControlCharactersAreWrittenAsEscapes)
{
	EXPECT_EQ(TEXT("plain text"), KvLogText::EscapeControls(TEXT("plain text")));
	const FString Hostile = FString(TEXT("a\nb\rc\td")) + FString::ChrN(1, static_cast<TCHAR>(0x1B)) + TEXT("[2K") +
		FString::ChrN(1, static_cast<TCHAR>(0x7F)) + FString::ChrN(1, static_cast<TCHAR>(0x9B)) +
		FString::ChrN(1, static_cast<TCHAR>(0x2028)) + TEXT("\u00e9");
	EXPECT_EQ(TEXT("a\\nb\\rc\\td\\u001b[2K\\u007f\\u009b\\u2028\u00e9"), KvLogText::EscapeControls(Hostile));
}

class FLogSinkTest : public ::testing::Test
{
public:
	FCapturingLog Log;
	FTestSettings Settings;
	FManualClock Clock;
	FKvLogSink Sink{Log, Settings, Clock};

	FLogSinkTest()
	{
		Settings.Settings.Token = TEXT("tok-1");
		Settings.Settings.bDebug = true;
	}
};

TEST_F(FLogSinkTest, EveryLevelIsRedactedAndEscapedAndDebugIsNeverLimited)
{
	Sink.Info(TEXT("[admin] switch map: tok-1\nforged"));
	Sink.Error(TEXT("refused tok-1"));
	Sink.Debug(TEXT("<- {\"Token\":\"tok-1\"}"));
	ASSERT_EQ(3, Log.Lines.Num());
	EXPECT_EQ(TEXT("[admin] switch map: <redacted>\\nforged"), Log.Lines[0].Text);
	EXPECT_EQ(ELevel::Error, Log.Lines[1].Level);
	EXPECT_EQ(TEXT("refused <redacted>"), Log.Lines[1].Text);
	EXPECT_EQ(TEXT("<- {\"Token\":\"<redacted>\"}"), Log.Lines[2].Text);

	for (int32 Index = 0; Index < 500; ++Index)
	{
		Sink.Debug(TEXT("<- {}"));
	}
	EXPECT_EQ(503, Log.Lines.Num());
	EXPECT_TRUE(Sink.WritesDebug());

	Settings.Settings.bDebug = false;
	Sink.Debug(TEXT("<- {}"));
	EXPECT_EQ(503, Log.Lines.Num()) << "debug output only while it is asked for";
	EXPECT_FALSE(Sink.WritesDebug());
}

TEST_F(FLogSinkTest, AChangedTokenIsCoveredAndTheEarlierOneStaysCovered)
{
	Sink.Info(TEXT("first"));
	Settings.Settings.Token = TEXT("tok-2");
	Sink.Info(TEXT("tok-1 and tok-2"));
	EXPECT_TRUE(Log.Has(TEXT("<redacted> and <redacted>"))) << Log.Dump();
}

TEST_F(FLogSinkTest, RepeatsAreLimitedPerKindAndTheRestCountedWhenTheWindowEnds)
{
	for (int32 Index = 0; Index < 100; ++Index)
	{
		Sink.Error(FString::Printf(TEXT("wire: undecodable frame (%d chars)"), Index));
		Sink.Info(TEXT("[admin] restart map"));
	}
	Sink.Info(TEXT("connected to the relay"));
	EXPECT_EQ(2 * FKvLogSink::LinesPerWindow + 1, Log.Lines.Num());
	EXPECT_TRUE(Log.Has(TEXT("connected to the relay"))) << "another kind still passes";

	Clock.Advance(FKvLogSink::WindowSeconds - 0.1);
	Sink.Flush();
	EXPECT_EQ(2 * FKvLogSink::LinesPerWindow + 1, Log.Lines.Num()) << "the window is still open";
	Clock.Advance(0.1);
	Sink.Flush();
	EXPECT_TRUE(Log.Has(FString::Printf(
		TEXT("log: %d more lines like \"wire: undecodable frame ...\" were left out in 10s"), 100 - 20)))
		<< Log.Dump();
	EXPECT_TRUE(
		Log.Has(FString::Printf(TEXT("log: %d more lines like \"[admin] restart map...\" were left out in 10s"), 80)));
	EXPECT_EQ(ELevel::Error, Log.Lines[Log.Lines.Num() - 2].Level);

	// A new window writes again.
	Log.Clear();
	Sink.Error(TEXT("wire: undecodable frame (1 chars)"));
	EXPECT_EQ(1, Log.Lines.Num());
}

TEST_F(FLogSinkTest, KindsBeyondTheTableShareOneCount)
{
	// Lines that differ early, as the relay could make them, still cannot flood the log.
	for (int32 Index = 0; Index < 10000; ++Index)
	{
		Sink.Info(FString::Printf(TEXT("%05d some relay text"), Index));
	}
	EXPECT_LE(Log.Lines.Num(), FKvLogSink::MaxKinds * FKvLogSink::LinesPerWindow);
	Clock.Advance(FKvLogSink::WindowSeconds);
	Sink.Flush();
	EXPECT_EQ(1, Log.CountContaining(TEXT("more lines of other kinds were left out")));
}
}
