/*
 * Pins down how log lines are stripped of a secret token, escaped and rate limited before they are
 * written. The first two tests call the KvLogText functions directly; the others send lines
 * through a sink that takes its token and debug switch from test settings and its time from a
 * clock moved by hand, and compare what arrives in a capturing log. Settings change between lines
 * in several tests, so the order of the calls matters. The count of repeats left out is expected
 * after a Flush once the window has ended, or after Finish.
 */
#include "KvLogSink.h"

#include "KvTestDoubles.h"

#include <gtest/gtest.h>

namespace
{
using ELevel = FCapturingLog::ELevel;

// One row of the redaction table. The secret comes first here, while Redact takes the line first
// and the secret second.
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
		// A long token's beginning alone, as a cut can leave it; a short one only whole.
		{TEXT("0123456789abcdef"), TEXT("x 01234567"), TEXT("x <redacted>")},
		{TEXT("0123456789abcdef"), TEXT("x 0123456789ab!"), TEXT("x <redacted>!")},
		{TEXT("0123456789abcdef"), TEXT("x 0123456"), TEXT("x 0123456")},
		// The placeholder and what follows it spell the token again: the whole text goes.
		{TEXT("d>0123456789abcdef"), TEXT("d>0123456789abcdef0123456789abcdef"), TEXT("<redacted>")},
	};
	for (const FRedactCase& Case : Cases)
	{
		EXPECT_EQ(FString(Case.Expected), KvLogText::Redact(Case.Line, Case.Secret)) << ToStd(Case.Line);
	}
	// A character beyond the first plane, escaped as a surrogate pair.
	const FString Wide = FString(TEXT("k")) + FString::ChrN(1, static_cast<TCHAR>(0x1F600));
	// An element of 2 bytes cannot hold 0x1F600, so the cast above gives the intended character
	// only where elements have 4 bytes.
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

/** Long enough to be redacted in every line. */
const TCHAR* const LongToken = TEXT("tok-1-abcdefghijklmnop");

class FLogSinkTest : public ::testing::Test
{
public:
	FCapturingLog Log;
	FTestSettings Settings;
	FManualClock Clock;
	// Declared last, as members are built in this order and the sink is given the three above.
	FKvLogSink Sink{Log, Settings, Clock};

	// The sink already exists when this body runs, so the tests rely on it taking up settings that
	// were changed after it was built.
	FLogSinkTest()
	{
		Settings.Settings.Token = LongToken;
		Settings.Settings.bDebug = true;
	}

	FString Ctl(uint32 Code) { return FString::ChrN(1, static_cast<TCHAR>(Code)); }
};

TEST_F(FLogSinkTest, EveryLevelIsRedactedAndEscapedAndDebugIsNeverLimited)
{
	// One line for each way in: own words, a format with an outside argument, and debug text. The
	// forged part stays on the first line because its line break is written as a visible \n.
	Sink.Info(TEXT("[admin] switch map: tok-1-abcdefghijklmnop\nforged"));
	Sink.ErrorWith(TEXT("refused %s here"), TEXT("tok-1-abcdefghijklmnop"));
	Sink.Debug(TEXT("<- {\"Token\":\"tok-1-abcdefghijklmnop\"}"));
	ASSERT_EQ(3, Log.Lines.Num()) << Log.Dump();
	EXPECT_EQ(TEXT("[admin] switch map: <redacted>\\nforged"), Log.Lines[0].Text);
	EXPECT_EQ(ELevel::Error, Log.Lines[1].Level);
	EXPECT_EQ(TEXT("refused <redacted> here"), Log.Lines[1].Text);
	EXPECT_EQ(TEXT("<- {\"Token\":\"<redacted>\"}"), Log.Lines[2].Text);

	// None of these 500 equal lines may be held back; with the 3 above they make 503.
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
	// Written while the first token is still set, so that the sink has met it before the change.
	Sink.Info(TEXT("first"));
	Settings.Settings.Token = TEXT("tok-2-abcdefghijklmnop");
	Sink.Info(TEXT("tok-1-abcdefghijklmnop and tok-2-abcdefghijklmnop"));
	EXPECT_TRUE(Log.Has(TEXT("<redacted> and <redacted>"))) << Log.Dump();
}

TEST_F(FLogSinkTest, NoEscapeOrPlaceholderCompletesTheToken)
{
	// The relay sends the token's first letter, control characters, then the rest of the token as a frame spells
	// it: the last letter of an escape must not join the rest.
	Settings.Settings.Token = TEXT("fz-T0ken\"9c41\\d7e2");
	const FString Rest = TEXT("z-T0ken\\\"9c41\\\\d7e2");
	Sink.Debug(TEXT("<- f") + Ctl(0x1F) + Ctl(0x1F) + Rest);
	Sink.Debug(TEXT("<- f") + Ctl(0x7F) + Rest);
	for (const FCapturingLog::FLine& Line : Log.Lines)
	{
		// Redacting a written line once more must change nothing; a difference means the token can
		// still be read in it.
		EXPECT_EQ(Line.Text, KvLogText::Redact(Line.Text, Settings.Settings.Token)) << ToStd(Line.Text);
	}

	// A token that begins as the placeholder ends.
	Log.Clear();
	Settings.Settings.Token = TEXT("d>0123456789abcdef");
	// Replacing the first token alone would leave <redacted>0123456789abcdef, where the
	// placeholder's last two characters and the digits spell it again. Both own words and an
	// argument are tried.
	Sink.Info(TEXT("d>0123456789abcdef0123456789abcdef"));
	Sink.InfoWith(TEXT("connection lost (%s)"), TEXT("d>0123456789abcdef0123456789abcdef"));
	EXPECT_EQ(0, Log.CountContaining(TEXT("d>0123456789abcdef"))) << Log.Dump();
}

TEST_F(FLogSinkTest, AShortTokenIsRedactedOnlyInOutsideTextAndWarnedAboutOnce)
{
	// Hiding every 5 would spoil the sink's own words, so a short token is hidden only in
	// arguments and debug text: the argument 5 goes, while "within 5s" in the same line stays.
	Settings.Settings.Token = TEXT("5");
	Sink.Info(TEXT("reconnecting in 5s"));
	Sink.InfoWith(TEXT("connection lost (%s)"), TEXT("token 5 revoked"));
	Sink.ErrorWith(TEXT("wire: %s within 5s"), TEXT("5"));
	Sink.Debug(TEXT("<- {\"Seq\":5}"));
	// A second short token must not bring a second warning.
	Settings.Settings.Token = TEXT("6");
	Sink.Info(TEXT("reconnecting in 6s"));
	EXPECT_EQ(1, Log.CountContaining(TEXT("the relay token is shorter than 16 characters"))) << Log.Dump();
	EXPECT_EQ(ELevel::Error, Log.Lines[0].Level);
	EXPECT_TRUE(Log.Has(TEXT("reconnecting in 5s"))) << Log.Dump();
	EXPECT_TRUE(Log.Has(TEXT("connection lost (token <redacted> revoked)")));
	EXPECT_TRUE(Log.Has(TEXT("wire: <redacted> within 5s")));
	EXPECT_TRUE(Log.Has(TEXT("<- {\"Seq\":<redacted>}")));
	EXPECT_TRUE(Log.Has(TEXT("reconnecting in 6s")));

	// A long token draws no warning.
	FCapturingLog Quiet;
	// A fresh sink is needed here: the first has already given its warning, so its silence would
	// prove nothing.
	FKvLogSink Other{Quiet, Settings, Clock};
	Settings.Settings.Token = LongToken;
	Other.Info(TEXT("dialling"));
	EXPECT_EQ(0, Quiet.CountContaining(TEXT("shorter than")));
}

TEST_F(FLogSinkTest, RepeatsAreLimitedPerKindOfTheOwnWordsAndTheRestCountedWhenTheWindowEnds)
{
	// Every pass writes one line of each of three kinds. Neither a changing number nor a changing
	// argument makes a new kind, so each kind reaches 100 lines, of which 20 are written and 80
	// left out.
	for (int32 Index = 0; Index < 100; ++Index)
	{
		Sink.Error(FString::Printf(TEXT("wire: undecodable frame (%d chars)"), Index));
		Sink.Error(FString::Printf(TEXT("wire: frame of %d bytes is too large to send"), 60001 + Index));
		// The relay's text changes, the line's own words do not.
		Sink.ErrorWith(TEXT("wire: the outage report could not be sent; reason '%s' is lost"),
			FString::Printf(TEXT("%d-%s"), Index, LongToken));
	}
	// This kind has not used up its own limit, hence the 1 added to the three full kinds.
	Sink.Info(TEXT("the relay announced it is going away"));
	EXPECT_EQ(3 * FKvLogSink::LinesPerWindow + 1, Log.Lines.Num()) << Log.Dump();
	EXPECT_TRUE(Log.Has(TEXT("the relay announced it is going away"))) << "another kind still passes";

	Clock.Advance(FKvLogSink::WindowSeconds - 0.1);
	Sink.Flush();
	EXPECT_EQ(3 * FKvLogSink::LinesPerWindow + 1, Log.Lines.Num()) << "the window is still open";
	Clock.Advance(0.1);
	Sink.Flush();
	EXPECT_TRUE(Log.Has(TEXT("log: 80 more lines like \"wire: undecodable frame ...\" were left out in 10s")))
		<< Log.Dump();
	EXPECT_TRUE(Log.Has(TEXT("log: 80 more lines like \"wire: frame of ...\" were left out in 10s")));
	EXPECT_TRUE(Log.Has(TEXT("log: 80 more lines like \"wire: the outage report ...\" were left out in 10s")));
	// A summary keeps the level of the lines it stands for.
	EXPECT_EQ(ELevel::Error, Log.Lines.Last().Level);

	// A new window writes again.
	Log.Clear();
	Sink.Error(TEXT("wire: undecodable frame (1 chars)"));
	EXPECT_EQ(1, Log.Lines.Num());
}

TEST_F(FLogSinkTest, AuditAndLinkStateLinesAreNeverLimited)
{
	const TCHAR* const Lines[] = {
		TEXT("[admin] switch map: DM-%d"),
		TEXT("[admin] kick applied"),
		TEXT("Refused remote command v1/kestovan/admin/x%d: disabled in the Kestovan settings"),
		TEXT("connected to the relay"),
		TEXT("authenticated with the relay"),
		TEXT("connection lost (error %d)"),
		TEXT("reconnecting in %ds"),
		TEXT("authentication rejected: reason %d"),
		TEXT("RELAY REFUSED THIS SERVER: reason %d. Not reconnecting. Fix it, then restart the server."),
	};
	for (const TCHAR* Line : Lines)
	{
		Log.Clear();
		for (int32 Index = 0; Index < 3 * FKvLogSink::LinesPerWindow; ++Index)
		{
			// Each text goes out 60 times, three times the limit, without the clock being moved.
			// Texts without %d are the same every time, the plainest kind of repeat.
			Sink.Info(FString::Printf(Line, Index));
		}
		EXPECT_EQ(3 * FKvLogSink::LinesPerWindow, Log.Lines.Num()) << ToStd(Line);
	}
}

TEST_F(FLogSinkTest, ALineOfAKindBeyondTheTableIsWritten)
{
	for (int32 Kind = 0; Kind < FKvLogSink::MaxKinds; ++Kind)
	{
		// Letters tell the kinds apart, as numbers do not: kind 0 gives aa, kind 27 gives bb. Each
		// goes past its limit.
		const FString Words = FString::Printf(TEXT("kind %c%c"), TEXT('a') + Kind / 26, TEXT('a') + Kind % 26);
		for (int32 Index = 0; Index < 2 * FKvLogSink::LinesPerWindow; ++Index)
		{
			Sink.Info(Words);
		}
	}
	Log.Clear();
	for (int32 Index = 0; Index < 2 * FKvLogSink::LinesPerWindow; ++Index)
	{
		// With the table full there is no place to count this kind, so all 40 lines must pass
		// rather than be lost.
		Sink.Error(TEXT("wire: the handshake could not be sent; giving up on this session"));
	}
	EXPECT_EQ(2 * FKvLogSink::LinesPerWindow, Log.Lines.Num());
}

TEST_F(FLogSinkTest, FinishWritesTheCountOfTheWindowUnderWay)
{
	// 20 lines pass and 5 are left out, and the clock is not moved, so only Finish can bring the
	// count.
	for (int32 Index = 0; Index < FKvLogSink::LinesPerWindow + 5; ++Index)
	{
		Sink.Error(TEXT("wire: undecodable frame (9 chars)"));
	}
	Sink.Finish();
	EXPECT_TRUE(Log.Has(TEXT("log: 5 more lines like \"wire: undecodable frame ...\" were left out in 10s")))
		<< Log.Dump();
	Sink.Finish();
	EXPECT_EQ(1, Log.CountContaining(TEXT("log: "))) << "written once";
}
}
