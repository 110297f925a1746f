#pragma once

#include "CoreMinimal.h"
#include "KvPlatform.h"

/** What a log line may show of text that came from outside, and how lines are told apart. */
namespace KvLogText
{
/** Stands in for the token wherever it would appear. */
constexpr const TCHAR* RedactedToken = TEXT("<redacted>");
/**
 * Tokens shorter than this are easy to guess, and common enough as text that the plug-in's own words could hold
 * them: with one, only outside text and frame echoes are redacted, and the sink warns once.
 */
constexpr int32 MinTokenChars = 16;
/**
 * A token longer than this is also redacted where only its first this many characters (or more) appear: a cut
 * through outside text, made before the line reached the log, can leave the token's beginning alone.
 */
constexpr int32 TokenHeadChars = 8;
/** A kind of line is at most this many characters of the plug-in's own words. */
constexpr int32 KindChars = 24;

/**
 * Line with every appearance of Secret replaced by RedactedToken: as written, and as JSON text may spell it
 * (any character written as an escape, such as \" for a quote or \u0041 for A), and, for a secret longer than
 * TokenHeadChars, its first TokenHeadChars characters or more. An empty secret changes nothing. Taken by value: a
 * line without the secret is handed back as it came, not copied.
 */
KESTOVANCORE_API FString Redact(FString Line, const FString& Secret);

/**
 * Line with every control character (C0, DEL, C1 and the Unicode line and paragraph separators) written as an
 * escape (\n, \r, \t or \u001b), so that no text can start a line of its own or steer a terminal. A line without
 * any is handed back as it came.
 */
KESTOVANCORE_API FString EscapeControls(FString Line);

/** Template with Outside put in place of its first "%s" (after it, when it has none). */
KESTOVANCORE_API FString Fill(const TCHAR* Template, const FString& Outside);

/**
 * Whether lines beginning with these words of the plug-in are always written: administration outcomes and
 * refusals (an audit trail), and the link's state (connected, authenticated, lost, reconnecting, refused).
 */
KESTOVANCORE_API bool IsNeverLimited(const TCHAR* OwnWords);
}

/**
 * The one place every line of the core passes before it reaches the host's log: it shows control characters as
 * escapes, removes the relay token in every form it takes, and limits how often a kind of line repeats, saying how
 * many were left out. The token is read from the settings at every line, so a token changed while the server runs
 * is covered too; the few tokens seen before stay covered, since the relay may still echo them.
 *
 * Redaction comes after escaping, on the text as written, so that no escape can complete a token. It covers the
 * whole line while every token held is at least KvLogText::MinTokenChars long; with a shorter one, only the text
 * from outside (what InfoWith and ErrorWith put in, and every Debug line, which echoes frames), so that the
 * plug-in's own words stay readable.
 */
class KESTOVANCORE_API FKvLogSink : public IKvLog
{
public:
	/** The span over which repeats are counted. */
	static constexpr double WindowSeconds = 10.0;
	/** Lines of one kind written per window; later ones are counted and summed up when the window ends. */
	static constexpr int32 LinesPerWindow = 20;
	/** Kinds counted per window; a line of a further kind is written uncounted. */
	static constexpr int32 MaxKinds = 64;
	/** Earlier tokens still removed from lines. */
	static constexpr int32 MaxSecrets = 4;

	FKvLogSink(IKvLog& InInner, const IKvSettingsSource& InSettings, const IKvClock& InClock);
	FKvLogSink(const FKvLogSink&) = delete;
	FKvLogSink& operator=(const FKvLogSink&) = delete;

	virtual void Info(const FString& Message) override;
	virtual void Error(const FString& Message) override;
	/** Written only while the settings ask for debug output, and then never limited: it shows every frame. */
	virtual void Debug(const FString& Message) override;
	/** Whether the settings ask for debug output now. */
	virtual bool WritesDebug() const override;
	virtual void InfoWith(const TCHAR* Template, const FString& Outside) override;
	virtual void ErrorWith(const TCHAR* Template, const FString& Outside) override;

	/** Writes the summary of a window that has ended; the client calls it every tick. */
	void Flush();
	/** Writes the summary of the window under way; the owner calls it when it shuts down. */
	void Finish();

private:
	enum class ELevel : uint8
	{
		Info,
		Error,
		Debug,
	};

	struct FKind
	{
		ELevel Level;
		/**
		 * What tells the kind from others: the line's own words (its template, or the line written whole) up to
		 * the first inserted text or number, at most KvLogText::KindChars characters.
		 */
		FString Words;
		int32 Written;
		int32 Suppressed;
	};

	/** OwnWords is the template when Outside is given, else the whole line. */
	void Write(ELevel Level, const TCHAR* OwnWords, const FString* Outside);
	/** Whether a line of these words is to be written; counts it. */
	bool Admit(ELevel Level, const TCHAR* OwnWords);
	/**
	 * The line as written: OwnWords filled with Outside when given, escaped, then redacted where outside text is
	 * (all of it when bAllOutside).
	 */
	FString Clean(const TCHAR* OwnWords, const FString* Outside, bool bAllOutside);
	/** Takes up the token of the settings as the current secret. */
	void FollowToken();
	void CloseWindow();
	void Emit(ELevel Level, const FString& Line);

	IKvLog& Inner;
	const IKvSettingsSource& Settings;
	const IKvClock& Clock;
	/** The current token first, then earlier ones. */
	TArray<FString> Secrets;
	TArray<FKind> Kinds;
	double WindowStart;
	bool bWarnedShortToken;
};
