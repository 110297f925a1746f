#pragma once

#include "CoreMinimal.h"
#include "Misc/CoreMisc.h"

class FKestovanRuntime;
class FOutputDevice;
class UWorld;

/**
 * The operators' console commands: "Kestovan status", "Kestovan reconnect" and "Kestovan reload". Registered with
 * the engine for as long as it exists, so both the server's console and the game's remote administration reach it
 * (the game runs a remote command only for a player logged in as an administrator). Every answer goes to the
 * console that asked and to the log; a command that is malformed or unknown gets the usage.
 */
class FKestovanConsole : public FSelfRegisteringExec
{
public:
	explicit FKestovanConsole(FKestovanRuntime& InRuntime);
	FKestovanConsole(const FKestovanConsole&) = delete;
	FKestovanConsole& operator=(const FKestovanConsole&) = delete;

	/** Takes every command whose first word is "Kestovan"; leaves all others to the engine. */
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) override;

private:
	void Status(FOutputDevice& Ar);
	void Reconnect(FOutputDevice& Ar);
	void Reload(FOutputDevice& Ar);
	void Usage(FOutputDevice& Ar, const TCHAR* Cmd);
	/**
	 * One line to the asking console (unless that is the log itself) and to the log; bOutsideText when the line
	 * holds the relay's or a caller's text.
	 */
	void Answer(FOutputDevice& Ar, const FString& Line, bool bOutsideText = false);

	FKestovanRuntime& Runtime;
};
