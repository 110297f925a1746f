/*
 * Words the answers of the Kestovan console command: a status report, a list of changed settings
 * and the usage text. StatusLines takes one snapshot and builds the whole report, leaving to
 * LinkLine and RelayLine the two lines that depend on how the connection stands. ChangedSettings
 * and LinkSettingsDiffer compare two sets of settings, the first for people to read, the second as
 * a yes or no about the link. No function keeps state or touches the connection. The token's text
 * never enters a line; only its length, or that it changed, is told.
 */
#include "KvConsole.h"

#include "KvTopics.h"

namespace
{
const TCHAR* OnOff(bool bOn)
{
	return bOn ? TEXT("on") : TEXT("off");
}

// An empty list reads "none", so neither a status line nor an "old -> new" line shows a blank.
FString ListText(const TArray<FString>& Items)
{
	if (Items.Num() == 0)
	{
		return TEXT("none");
	}
	FString Text = Items[0];
	for (int32 Index = 1; Index < Items.Num(); ++Index)
	{
		Text += TEXT(", ") + Items[Index];
	}
	return Text;
}

FString Address(const FString& Host, int32 Port)
{
	return FString::Printf(TEXT("%s:%d"), *Host, Port);
}

// Not started and refused are tested first and end the line, so the connection state counts only
// after both. Otherwise the parts add up: down for 5 s, in an outage of 130 s, with a redial in 10
// s gives "link: down for 5s, down for 2m 10s in all, next dial in 10s".
FString LinkLine(const FKvStatus& Status)
{
	if (!Status.bStarted)
	{
		return FString::Printf(TEXT("link: not started (%s)"), *Status.NotStartedWhy);
	}
	if (Status.bRefused)
	{
		return FString::Printf(
			TEXT("link: refused for good by the relay %s ago; no redial until 'Kestovan reconnect' or a restart"),
			*KvConsole::Duration(Status.StateSeconds));
	}
	FString Line = FString::Printf(
		TEXT("link: %s for %s"), *KvConsole::StateName(Status.State), *KvConsole::Duration(Status.StateSeconds));
	// An outage of several dials is longer than the state it is in now.
	const FString Outage = KvConsole::Duration(Status.OutageSeconds);
	// The wording is compared, not the seconds: 65.2 and 65.9 both read "1m 05s", and the same
	// figure twice would tell nothing.
	if (Status.State != EKvConnectionState::Ready && Status.bInOutage &&
		!Outage.Equals(KvConsole::Duration(Status.StateSeconds), ESearchCase::CaseSensitive))
	{
		Line += FString::Printf(TEXT(", down for %s in all"), *Outage);
	}
	if (Status.State == EKvConnectionState::Down && Status.bRedialScheduled)
	{
		Line += FString::Printf(TEXT(", next dial in %s"), *KvConsole::Duration(Status.RedialInSeconds));
	}
	// Only one hint shows, the host before the token; with both missing, the token is named once a
	// host is set.
	if (Status.State == EKvConnectionState::Down && Status.Settings.Host.IsEmpty())
	{
		Line += TEXT("; no relay host is configured");
	}
	else if (Status.State == EKvConnectionState::Down && Status.TokenLength == 0)
	{
		Line += TEXT("; no relay token is configured");
	}
	return Line;
}

FString RelayLine(const FKvStatus& Status)
{
	const FString Configured = Address(Status.Settings.Host, Status.Settings.Port);
	FString Line = TEXT("relay: ");
	if (Status.DialledHost.IsEmpty())
	{
		Line += Configured + TEXT(" (not dialled yet)");
	}
	else
	{
		const FString Dialled = Address(Status.DialledHost, Status.DialledPort);
		Line += Dialled;
		// The settings can name another address than the one last dialled. Both are shown then,
		// even if only the port or the letter case differs.
		if (!Dialled.Equals(Configured, ESearchCase::CaseSensitive))
		{
			Line += FString::Printf(TEXT(" (the next dial goes to %s)"), *Configured);
		}
	}
	Line += TEXT(", version ");
	Line += Status.ServerVersion.IsEmpty() ? FString(TEXT("unknown")) : Status.ServerVersion;
	return Line;
}
}

FString KvConsole::StateName(EKvConnectionState State)
{
	switch (State)
	{
		case EKvConnectionState::Dialing:
			return TEXT("dialling");
		case EKvConnectionState::AwaitingHandshake:
			return TEXT("awaiting the handshake reply");
		case EKvConnectionState::AwaitingAuth:
			return TEXT("awaiting authentication");
		case EKvConnectionState::Ready:
			return TEXT("ready");
		// Down has no case of its own; it shares this text with any value not named above.
		default:
			return TEXT("down");
	}
}

// Starts at the largest unit that is not zero and shows at most three: 59 gives "59s", 3600 gives
// "1h 00m 00s".
FString KvConsole::Duration(double Seconds)
{
	// Whole seconds, and never below zero: a span read off a clock an instant apart may come out a hair negative.
	const int64 Total = Seconds > 0.0 ? static_cast<int64>(Seconds) : 0;
	// Each unit is the whole total in that unit, less what the next larger one holds. 93784 s is 1
	// day; 26 hours, of which 2 are left; 1563 minutes, of which 3 are left; and 4 s. It reads "1d
	// 02h 03m", as seconds are dropped from a day upwards.
	const int64 Days = Total / 86400;
	const int64 Hours = Total / 3600 % 24;
	const int64 Minutes = Total / 60 % 60;
	const int64 Rest = Total % 60;
	if (Days > 0)
	{
		return FString::Printf(TEXT("%lldd %02lldh %02lldm"), (long long)Days, (long long)Hours, (long long)Minutes);
	}
	if (Hours > 0)
	{
		return FString::Printf(TEXT("%lldh %02lldm %02llds"), (long long)Hours, (long long)Minutes, (long long)Rest);
	}
	if (Minutes > 0)
	{
		return FString::Printf(TEXT("%lldm %02llds"), (long long)Minutes, (long long)Rest);
	}
	return FString::Printf(TEXT("%llds"), (long long)Rest);
}

// Gives the same eight lines in the same order for any status; what is absent is worded, not left
// out.
TArray<FString> KvConsole::StatusLines(const FKvStatus& Status)
{
	TArray<FString> Lines;
	Lines.Add(FString::Printf(TEXT("Kestovan %s (game '%s') status"), KvClientInfo::Version, KvClientInfo::GameKey));
	Lines.Add(LinkLine(Status));
	Lines.Add(RelayLine(Status));
	Lines.Add(Status.bHasLoss
			? FString::Printf(TEXT("last loss: %s, %s ago"), *Status.LossReason, *Duration(Status.LossSecondsAgo))
			: FString(TEXT("last loss: none since start")));
	Lines.Add(
		FString::Printf(TEXT("events since start: %lld sent, %lld requeued, %lld dropped; %d queued now (at most %d), "
							 "%lld bytes not yet taken by the relay"),
			(long long)Status.EventsSent, (long long)Status.EventsRequeued, (long long)Status.EventsDropped,
			Status.EventsQueued, Status.QueueCap, (long long)Status.UnsentBytes));
	Lines.Add(FString::Printf(TEXT("relay notice: %d %s remembered, repeated every %d minutes"), Status.NoticePlayers,
		Status.NoticePlayers == 1 ? TEXT("player") : TEXT("players"), Status.NoticeRepeatMinutes));
	const FKvSettings& Settings = Status.Settings;
	// Built from TokenLength alone; Settings.Token is not read here, which keeps the secret out of
	// the report.
	const FString Token = Status.TokenLength > 0 ? FString::Printf(TEXT("set (%d characters)"), Status.TokenLength)
												 : FString(TEXT("not set"));
	Lines.Add(FString::Printf(
		TEXT("settings: HostName %s, Port %d, Token %s, ReconnectInterval %d s, MaxFrameBytes %d, bDebug %s"),
		*Settings.Host, Settings.Port, *Token, Settings.ReconnectIntervalSeconds, Settings.MaxFrameBytes,
		OnOff(Settings.bDebug)));
	Lines.Add(
		FString::Printf(TEXT("settings: bAllowRemoteControl %s, DisabledRemoteCommands %s, bRelayHubInstances %s"),
			OnOff(Settings.bAllowRemoteControl), *ListText(Settings.DisabledRemoteCommands),
			OnOff(Status.bRelayHubInstances)));
	return Lines;
}

// One line per setting that differs, in a fixed order, such as "Port: 7000 -> 7001"; an empty
// array means nothing changed. A setting without a line here changes unreported.
TArray<FString> KvConsole::ChangedSettings(const FKvSettings& Before, const FKvSettings& After)
{
	TArray<FString> Lines;
	const auto Text = [&Lines](const TCHAR* Key, const FString& Old, const FString& New)
	{
		if (!Old.Equals(New, ESearchCase::CaseSensitive))
		{
			Lines.Add(FString::Printf(TEXT("%s: %s -> %s"), Key, *Old, *New));
		}
	};
	const auto Number = [&Text](const TCHAR* Key, int32 Old, int32 New)
	{ Text(Key, FString::Printf(TEXT("%d"), Old), FString::Printf(TEXT("%d"), New)); };
	Text(TEXT("HostName"), Before.Host, After.Host);
	Number(TEXT("Port"), Before.Port, After.Port);
	// Goes around the Text helper, which would print the old and the new token.
	if (!Before.Token.Equals(After.Token, ESearchCase::CaseSensitive))
	{
		Lines.Add(TEXT("Token changed"));
	}
	Number(TEXT("ReconnectInterval"), Before.ReconnectIntervalSeconds, After.ReconnectIntervalSeconds);
	Number(TEXT("MaxFrameBytes"), Before.MaxFrameBytes, After.MaxFrameBytes);
	Text(TEXT("bDebug"), OnOff(Before.bDebug), OnOff(After.bDebug));
	Text(TEXT("bAllowRemoteControl"), OnOff(Before.bAllowRemoteControl), OnOff(After.bAllowRemoteControl));
	// The joined texts are compared, so the same commands in another order count as a change too.
	Text(TEXT("DisabledRemoteCommands"), ListText(Before.DisabledRemoteCommands),
		ListText(After.DisabledRemoteCommands));
	return Lines;
}

// Leaves out bDebug, bAllowRemoteControl and DisabledRemoteCommands: a change in those alone is
// listed by ChangedSettings but gives false here.
bool KvConsole::LinkSettingsDiffer(const FKvSettings& Before, const FKvSettings& After)
{
	return !Before.Host.Equals(After.Host, ESearchCase::CaseSensitive) || Before.Port != After.Port ||
		!Before.Token.Equals(After.Token, ESearchCase::CaseSensitive) ||
		Before.ReconnectIntervalSeconds != After.ReconnectIntervalSeconds ||
		Before.MaxFrameBytes != After.MaxFrameBytes;
}

TArray<FString> KvConsole::UsageLines()
{
	TArray<FString> Lines;
	Lines.Add(TEXT("usage: Kestovan status | Kestovan reconnect | Kestovan reload"));
	Lines.Add(TEXT("  status     the link, the relay, events since start and the settings (never the token)"));
	Lines.Add(TEXT("  reconnect  drop the link and dial the relay now, with the redial delay started over"));
	Lines.Add(TEXT("  reload     read Kestovan.ini and the command line again; say which settings changed"));
	return Lines;
}
