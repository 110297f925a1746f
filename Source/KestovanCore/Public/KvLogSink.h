#pragma once

#include "CoreMinimal.h"
#include "KvPlatform.h"

/** What a log line may show of text that came from outside. */
namespace KvLogText
{
/** Stands in for the token wherever it would appear. */
constexpr const TCHAR* RedactedToken = TEXT("<redacted>");

/**
 * Line with every appearance of Secret replaced by RedactedToken: as written, and as JSON text may spell it
 * (any character written as an escape, such as \" for a quote or \u0041 for A). An empty secret changes nothing.
 * Taken by value: a line without the secret is handed back as it came, not copied.
 */
KESTOVANCORE_API FString Redact(FString Line, const FString& Secret);

/**
 * Line with every control character (C0, DEL, C1 and the Unicode line and paragraph separators) written as an
 * escape (\n, \r, \t or \u001b), so that no text can start a line of its own or steer a terminal. A line without
 * any is handed back as it came.
 */
KESTOVANCORE_API FString EscapeControls(FString Line);
}

/**
 * The one place every line of the core passes before it reaches the host's log: it removes the relay token in
 * every form it takes, shows control characters as escapes, and limits how often a kind of line repeats, saying
 * how many were left out. The token is read from the settings at every line, so a token changed while the server
 * runs is covered too; the few tokens seen before stay covered, since the relay may still echo them.
 */
class KESTOVANCORE_API FKvLogSink : public IKvLog
{
public:
	/** The span over which repeats are counted. */
	static constexpr double WindowSeconds = 10.0;
	/** Lines of one kind written per window; later ones are counted and summed up when the window ends. */
	static constexpr int32 LinesPerWindow = 20;
	/** A kind of line is its level and its first characters: the fixed wording before any inserted text. */
	static constexpr int32 KindChars = 24;
	/** Kinds told apart per window; beyond them, lines share one count. */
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

	/** Writes the summary of a window that has ended; the client calls it every tick. */
	void Flush();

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
		/** The first characters as written, which tell kinds apart. */
		FString Prefix;
		/** The same of the first line written, cleaned, for the summary. */
		FString Shown;
		int32 Written;
		int32 Suppressed;
	};

	void Write(ELevel Level, const FString& Message);
	FString Clean(const FString& Message, const FString& Token);
	/** The line's kind when the line is to be written; null when it is left out. */
	FKind* Admit(ELevel Level, const FString& Message);
	void CloseWindow();
	void Emit(ELevel Level, const FString& Line);

	IKvLog& Inner;
	const IKvSettingsSource& Settings;
	const IKvClock& Clock;
	/** The current token first, then earlier ones. */
	TArray<FString> Secrets;
	TArray<FKind> Kinds;
	double WindowStart;
};
