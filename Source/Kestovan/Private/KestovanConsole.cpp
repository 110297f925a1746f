/*
 * Turns a console line that begins with "Kestovan" into one of three operations on the running
 * relay client, or into the usage text. Exec picks the handler, the handler reads the client and
 * the settings through the runtime, and each line of the answer leaves through Answer, which also
 * copies it to the client's log. The only state is a reference to the runtime, so the runtime must
 * outlive this object, and nothing is remembered between commands.
 */
#include "KestovanConsole.h"

#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Parse.h"
#include "KestovanConfig.h"
#include "KestovanRuntime.h"
#include "KestovanSettings.h"
#include "KvConsole.h"
#include "KvLogSink.h"
#include "KvText.h"

namespace
{
/** Most characters of an unknown command repeated back. */
constexpr int32 MaxEchoChars = 80;

const TCHAR* OnOff(bool bOn)
{
	return bOn ? TEXT("on") : TEXT("off");
}
}

FKestovanConsole::FKestovanConsole(FKestovanRuntime& InRuntime)
	: Runtime(InRuntime)
{
}

bool FKestovanConsole::Exec(UWorld* /*InWorld*/, const TCHAR* Cmd, FOutputDevice& Ar)
{
	// FParse::Command moves the pointer it is given past the word it matches, so a copy is
	// advanced and Cmd stays whole for the usage text.
	const TCHAR* Rest = Cmd;
	if (!FParse::Command(&Rest, TEXT("Kestovan")))
	{
		return false;
	}
	// The command is the one word after "Kestovan": a word that is not one, or anything after it, gets the usage.
	const auto Is = [Rest](const TCHAR* Word)
	{
		// Each test advances its own copy of Rest. For "status now" the word matches but *After is
		// 'n', so the test fails and the usage is shown.
		const TCHAR* After = Rest;
		return FParse::Command(&After, Word) && *After == 0;
	};
	if (Is(TEXT("status")))
	{
		Status(Ar);
	}
	else if (Is(TEXT("reconnect")))
	{
		Reconnect(Ar);
	}
	else if (Is(TEXT("reload")))
	{
		Reload(Ar);
	}
	else
	{
		Usage(Ar, Cmd);
	}
	// True even after the usage text: the line was meant for this handler, so the engine must not
	// go on looking for another.
	return true;
}

void FKestovanConsole::Status(FOutputDevice& Ar)
{
	FKvStatus Status = Runtime.GetClient().GetStatus(Runtime.GetHost().Read());
	// These three come from the settings object and the runtime, so they have to be filled in
	// before the lines are built.
	Status.bRelayHubInstances = FKestovanHost::Settings()->bRelayHubInstances;
	Status.bStarted = Runtime.IsClientStarted();
	Status.NotStartedWhy = Runtime.WhyNotStarted();
	for (const FString& Line : KvConsole::StatusLines(Status))
	{
		// The relay's version and a loss reason are the relay's own text.
		const bool bRelayText = Line.StartsWith(TEXT("relay:"), ESearchCase::CaseSensitive) ||
			Line.StartsWith(TEXT("last loss:"), ESearchCase::CaseSensitive);
		Answer(Ar, Line, bRelayText);
	}
}

void FKestovanConsole::Reconnect(FOutputDevice& Ar)
{
	if (!Runtime.IsClientStarted())
	{
		Answer(Ar,
			FString::Printf(
				TEXT("Kestovan reconnect: the link is not started (%s); nothing to do."), *Runtime.WhyNotStarted()));
		return;
	}
	FKvRelayConnection& Connection = Runtime.GetClient().GetConnection();
	// Read before Reconnect() is called, so the answer describes the state the operator found,
	// whatever the call changes.
	const bool bWasRefused = Connection.IsRefused();
	const FKvSettings Effective = Runtime.GetHost().Read();
	// Called before the host and token are checked: a missing setting changes the answer, not
	// whether the connection is asked to dial.
	if (!Connection.Reconnect())
	{
		Answer(Ar, TEXT("Kestovan reconnect: the link is shut down; nothing to do."));
		return;
	}
	if (Effective.Host.IsEmpty() || Effective.Token.IsEmpty())
	{
		Answer(Ar,
			TEXT("Kestovan reconnect: no relay host or token is configured; set them in Kestovan.ini, then "
				 "run 'Kestovan reload'."));
		return;
	}
	Answer(Ar,
		FString::Printf(TEXT("Kestovan reconnect: dialling %s:%d now%s."), *Effective.Host, Effective.Port,
			bWasRefused ? TEXT("; the relay refused this server before, so this is one more try") : TEXT("")));
}

void FKestovanConsole::Reload(FOutputDevice& Ar)
{
	FKestovanHost& Host = Runtime.GetHost();
	UKestovanSettings* Settings = FKestovanHost::Settings();
	// The reload works on the shared settings object in place, so the old values have to be copied
	// out first.
	const FKvSettings Before = Host.Read();
	const bool bHubBefore = Settings->bRelayHubInstances;

	// A key that is no longer in the file keeps its value.
	const FString File = KestovanConfig::Reload(*Settings);

	const FKvSettings After = Host.Read();
	TArray<FString> Changes = KvConsole::ChangedSettings(Before, After);
	// Compared on the settings object itself, beside the two snapshots. Adding it to the same list
	// means that a change to this value alone is still reported as a change.
	const bool bHubChanged = bHubBefore != Settings->bRelayHubInstances;
	if (bHubChanged)
	{
		Changes.Add(FString::Printf(
			TEXT("bRelayHubInstances: %s -> %s"), OnOff(bHubBefore), OnOff(Settings->bRelayHubInstances)));
	}
	Answer(Ar, FString::Printf(TEXT("Kestovan reload: read %s and the command line again."), *File));
	if (Changes.Num() == 0)
	{
		Answer(Ar,
			TEXT("Kestovan reload: no effective setting changed (values given on the command line stay in "
				 "force)."));
		return;
	}
	for (const FString& Change : Changes)
	{
		Answer(Ar, TEXT("Kestovan reload: ") + Change);
	}
	// Changed link settings do not dial by themselves. After a refusal the operator is told to run
	// the reconnect command, otherwise that it merely saves waiting for the next dial.
	if (KvConsole::LinkSettingsDiffer(Before, After))
	{
		const bool bRefused = Runtime.GetClient().GetConnection().IsRefused();
		Answer(Ar,
			bRefused ? FString(TEXT("Kestovan reload: the relay refused this server; run 'Kestovan reconnect' "
									"to try again with the new settings."))
					 : FString(TEXT("Kestovan reload: the link uses them from its next dial; 'Kestovan "
									"reconnect' dials now.")));
	}
	if (bHubChanged)
	{
		Answer(Ar, TEXT("Kestovan reload: bRelayHubInstances takes effect when the server next starts."));
	}
}

void FKestovanConsole::Usage(FOutputDevice& Ar, const TCHAR* Cmd)
{
	// Cut to length before escaping, so the cut cannot split an escape sequence; the escaped text
	// may therefore be longer than MaxEchoChars.
	Answer(Ar,
		FString::Printf(TEXT("Kestovan: not a command: %s"),
			*KvLogText::EscapeControls(KvText::LeftWhole(KvText::Trim(Cmd), MaxEchoChars))),
		true);
	for (const FString& Line : KvConsole::UsageLines())
	{
		Answer(Ar, Line);
	}
}

void FKestovanConsole::Answer(FOutputDevice& Ar, const FString& Line, bool bOutsideText)
{
	// The server's own console writes to the log already.
	if (&Ar != static_cast<FOutputDevice*>(GLog))
	{
		Ar.Log(*Line);
	}
	// Through the client's log, which keeps relay text from forging lines and the token from showing; a line that
	// holds text from outside is redacted whatever the token's length.
	IKvLog& Log = Runtime.GetClient().GetLog();
	if (bOutsideText)
	{
		Log.InfoWith(TEXT("console: %s"), Line);
	}
	else
	{
		Log.Info(TEXT("console: ") + Line);
	}
}
