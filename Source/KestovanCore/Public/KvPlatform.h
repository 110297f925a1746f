#pragma once

#include "CoreMinimal.h"

/** Outcome of handing one event to the relay connection. */
enum class EKvSendResult : uint8
{
	/** The event was written. */
	Ok = 0,
	/** Not sent now (link not ready, or the transport refused the bytes); hold it and try again later. */
	Retry = 1,
	/** Can never be sent (malformed topic, frame over the size limit); discard it. */
	Permanent = 2,
};

/** The effective configuration, read afresh whenever a component needs it. */
struct KESTOVANCORE_API FKvSettings
{
	FString Host;
	int32 Port = 13000;
	/** Secret: never logged or shown. */
	FString Token;
	int32 ReconnectIntervalSeconds = 5;
	bool bDebug = false;
	bool bAllowRemoteControl = true;
	TArray<FString> DisabledRemoteCommands;
	/**
	 * The longest frame text sent to the relay, in UTF-8 bytes; lists are cut to fit. The relay link keeps it within
	 * 4096 to 60000.
	 */
	int32 MaxFrameBytes = 60000;

	/**
	 * The refused remote commands: trimmed, lower-case, unique, without entries holding a quote or a backslash;
	 * "*" alone when remote control is off or the list names "*".
	 */
	TArray<FString> EffectiveDisabledCommands() const;
};

/** Monotonic seconds; only differences matter. */
class KESTOVANCORE_API IKvClock
{
public:
	virtual ~IKvClock() {}
	virtual double Now() const = 0;
};

/** Log sink; the sink itself decides whether Debug lines appear. */
class KESTOVANCORE_API IKvLog
{
public:
	virtual ~IKvLog() {}
	virtual void Info(const FString& Message) = 0;
	virtual void Error(const FString& Message) = 0;
	virtual void Debug(const FString& Message) = 0;
	/** Whether a Debug line now would be written: a caller asks before building a costly one. */
	virtual bool WritesDebug() const { return true; }
	/**
	 * Info and Error for a line of the plug-in's own Template with text from outside (the relay's, a frame's) put in
	 * at its "%s". Kept apart so that a log can tell the two: by default the filled line is written as it is.
	 */
	virtual void InfoWith(const TCHAR* Template, const FString& Outside);
	virtual void ErrorWith(const TCHAR* Template, const FString& Outside);
};

/** Current effective settings; callers read again each time rather than caching. */
class KESTOVANCORE_API IKvSettingsSource
{
public:
	virtual ~IKvSettingsSource() {}
	virtual FKvSettings Read() const = 0;
	/** Read().bDebug alone: asked before every debug line, and cheaper than reading everything. */
	virtual bool ReadDebug() const { return Read().bDebug; }
};

/** The platform's high-resolution clock. */
class KESTOVANCORE_API FKvSystemClock : public IKvClock
{
public:
	virtual double Now() const override;
};
