#include "KvModeration.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRoster.h"
#include "KvTopics.h"
#include "KvValue.h"

constexpr int32 FKvModeration::MaxFieldChars;

namespace
{
/**
 * Keeps ASCII letters and digits and the listed characters. ASCII only, so what reaches the travel URL does not
 * depend on the process locale and cannot turn into a separator if the URL is ever narrowed to single bytes.
 */
FString KeepUrlSafe(const FString& In, const TCHAR* Extra)
{
	FString Out;
	for (const TCHAR Char : In)
	{
		const uint32 Code = (uint32)Char;
		bool bKeep = Code < 128 && FChar::IsAlnum(Char);
		for (const TCHAR* Allowed = Extra; !bKeep && *Allowed != 0; ++Allowed)
		{
			bKeep = Char == *Allowed;
		}
		if (bKeep)
		{
			Out.AppendChar(Char);
		}
	}
	return Out;
}

TSharedRef<FKvObject> Color(int32 R, int32 G, int32 B)
{
	const TSharedRef<FKvObject> Out = FKvObject::Make();
	Out->Number(TEXT("R"), R).Number(TEXT("G"), G).Number(TEXT("B"), B);
	return Out;
}

/** The text after a topic prefix, in lower case. */
FString CommandWord(const FString& Topic, const TCHAR* Prefix)
{
	return KvText::FoldCase(Topic.RightChop(FCString::Strlen(Prefix)));
}
}

FKvModeration::FKvModeration(
	IKvGameHost& InHost, FKvEventBus& InBus, FKvRoster& InRoster, IKvSettingsSource& InSettings, IKvLog& InLog)
	: Host(InHost)
	, Bus(InBus)
	, Roster(InRoster)
	, Settings(InSettings)
	, Log(InLog)
{
	Bus.Subscribe(KvTopics::PrefixAdmin,
		[this](const FString& Topic, const TSharedPtr<FKvObject>& Data) { OnAdmin(Topic, Data); });
	Bus.Subscribe(KvTopics::PrefixCommand,
		[this](const FString& Topic, const TSharedPtr<FKvObject>& Data) { OnCommand(Topic, Data); });
}

TArray<FString> FKvModeration::NormalizeDisabled(bool bAllowRemoteControl, const TArray<FString>& Raw)
{
	bool bAllDisabled = !bAllowRemoteControl;
	TArray<FString> Result;
	for (const FString& Entry : Raw)
	{
		const FString Name = KvText::FoldCase(KvText::Trim(Entry));
		if (Name.IsEmpty() || Name.Contains(TEXT("\"")) || Name.Contains(TEXT("\\")))
		{
			continue;
		}
		if (Name == TEXT("*"))
		{
			bAllDisabled = true;
		}
		else
		{
			Result.AddUnique(Name);
		}
	}
	if (bAllDisabled)
	{
		return {TEXT("*")};
	}
	return Result;
}

bool FKvModeration::IsDisabled(const TArray<FString>& Disabled, const FString& Command)
{
	const FString Word = KvText::FoldCase(Command);
	for (const FString& Entry : Disabled)
	{
		if (Entry == TEXT("*") || Entry.Equals(Word, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

void FKvModeration::OnAdmin(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	const FString Command = CommandWord(Topic, KvTopics::PrefixAdmin);
	const FKvSettings Current = Settings.Read();
	// Checked before the command is recognised: with everything disabled, even unknown commands only log.
	if (IsDisabled(NormalizeDisabled(Current.bAllowRemoteControl, Current.DisabledRemoteCommands), Command))
	{
		Log.Info(FString::Printf(TEXT("Refused remote command %s: disabled in the Kestovan settings"),
			*KvJson::Sanitize(Topic).Left(MaxFieldChars)));
		return;
	}

	if (Command == TEXT("kick"))
	{
		Act(TEXT("kick"), Data,
			[this](const FString& Guid) { return Host.Kick(Guid, TEXT("Kicked by an administrator")); });
	}
	else if (Command == TEXT("ban"))
	{
		Act(TEXT("ban"), Data,
			[this](const FString& Guid) { return Host.Ban(Guid, TEXT("Banned by an administrator")); });
	}
	else if (Command == TEXT("unban"))
	{
		// Not resolved against the roster: a banned player is normally not on the server.
		const FString Guid = Field(Data, TEXT("PlayerGuid"));
		if (Guid.IsEmpty())
		{
			Log.Info(TEXT("[admin] unban: no usable guid; nothing done"));
			return;
		}
		Host.Unban(Guid);
		Log.Info(TEXT("[admin] unban applied"));
	}
	else if (Command == TEXT("switchmap"))
	{
		FString GameClass = Field(Data, TEXT("GameClass"));
		if (GameClass.IsEmpty())
		{
			GameClass = Field(Data, TEXT("Mode"));
		}
		const FString Url = BuildTravelUrl(
			Field(Data, TEXT("MapName")), GameClass, Field(Data, TEXT("Mutators")), Field(Data, TEXT("Options")));
		if (Url.IsEmpty())
		{
			Log.Info(TEXT("[admin] switchmap: no map named; nothing done"));
			return;
		}
		Log.Info(FString::Printf(TEXT("[admin] switch map: %s"), *Url));
		Host.Travel(Url);
	}
	else if (Command == TEXT("restartmap"))
	{
		Log.Info(TEXT("[admin] restart map"));
		Host.RestartMap();
	}
	else if (Command == TEXT("restartprocess"))
	{
		Log.Info(TEXT("[admin] restart process"));
		Host.RestartProcess();
	}
	else
	{
		ReplyUnknown();
	}
}

void FKvModeration::OnCommand(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	(void)Data;
	if (CommandWord(Topic, KvTopics::PrefixCommand).Equals(TEXT("commands"), ESearchCase::CaseSensitive))
	{
		const TSharedRef<FKvObject> Embed = FKvObject::Make();
		Embed->Text(TEXT("Title"), TEXT("Available Commands"))
			.Child(TEXT("Color"), Color(73, 35, 255))
			.Text(TEXT("Description"), TEXT("`/commands` - Get available commands"));
		Bus.Publish(KvTopics::RelayEmbed, Embed);
		return;
	}
	ReplyUnknown();
}

void FKvModeration::ReplyUnknown()
{
	const TSharedRef<FKvObject> Embed = FKvObject::Make();
	Embed
		->Text(TEXT("Description"),
			TEXT("Command not available or not recognized. Use `/commands` to see available commands."))
		.Child(TEXT("Color"), Color(255, 0, 0));
	Bus.Publish(KvTopics::RelayEmbed, Embed);
}

FString FKvModeration::BuildTravelUrl(
	const FString& MapName, const FString& GameClass, const FString& Mutators, const FString& Options)
{
	// A map name is refused, not repaired: anything outside its character set, or a path outside /Game/.
	const FString Map = KeepUrlSafe(MapName, TEXT("-/_"));
	if (Map.Contains(TEXT("/")) && !Map.StartsWith(TEXT("/Game/"), ESearchCase::IgnoreCase))
	{
		return FString();
	}
	if (Map.IsEmpty() || !Map.Equals(MapName, ESearchCase::IgnoreCase))
	{
		return FString();
	}
	FString Url = Map;

	// No "?" or "=" survives in the class and mutator lists, so neither can start an option of its own.
	const FString Game = KeepUrlSafe(GameClass, TEXT(",-./_")).Replace(TEXT(","), TEXT(""), ESearchCase::CaseSensitive);
	if (!Game.IsEmpty())
	{
		Url += TEXT("?Game=") + Game;
	}
	const FString Muts = KeepUrlSafe(Mutators, TEXT(",-./_"));
	if (!Muts.IsEmpty())
	{
		Url += TEXT("?Mutator=") + Muts;
	}
	// Options are comma-separated; the separators of the URL itself are ours to place.
	const FString Opts = KeepUrlSafe(Options, TEXT(",-./_=?")).Replace(TEXT("?"), TEXT(""), ESearchCase::CaseSensitive);
	TArray<FString> Pieces;
	Opts.ParseIntoArray(Pieces, TEXT(","), true);
	for (const FString& Piece : Pieces)
	{
		Url += TEXT("?") + Piece;
	}
	return Url;
}

FString FKvModeration::Field(const TSharedPtr<FKvObject>& Data, const FString& Key)
{
	const FKvValue* Value = Data.IsValid() ? Data->Find(Key) : nullptr;
	if (Value == nullptr || !Value->IsString())
	{
		return FString();
	}
	const FString Clean = KvText::Trim(KvJson::Sanitize(Value->Text));
	if (!Clean.Equals(Value->Text, ESearchCase::IgnoreCase) || Clean.Len() > MaxFieldChars)
	{
		return FString();
	}
	return Clean;
}

bool FKvModeration::Resolve(const TSharedPtr<FKvObject>& Data, FString& OutGuid) const
{
	const FString Guid = Field(Data, TEXT("PlayerGuid"));
	const FString Ip = KvText::StripPort(Field(Data, TEXT("PlayerIp")));
	const FString Name = Field(Data, TEXT("PlayerName"));

	// A GUID that was named but is unusable (refused text, or not a text at all) never falls back to IP or name:
	// the relay meant one particular player.
	const FKvValue* NamedGuid = Data.IsValid() ? Data->Find(TEXT("PlayerGuid")) : nullptr;
	const bool bGuidNamed = NamedGuid != nullptr &&
		(NamedGuid->IsString() ? !NamedGuid->Text.IsEmpty() : NamedGuid->Kind != FKvValue::EKind::Null);
	if (Guid.IsEmpty() && bGuidNamed)
	{
		return false;
	}

	const TArray<FKvPlayer>& Tracked = Roster.GetTracked();
	TArray<const FKvPlayer*> Candidates;
	auto Collect = [&Tracked, &Candidates](const TFunction<bool(const FKvPlayer&)>& Matches)
	{
		for (const FKvPlayer& Player : Tracked)
		{
			if (Matches(Player))
			{
				Candidates.Add(&Player);
			}
		}
	};
	if (!Guid.IsEmpty())
	{
		Collect([&Guid](const FKvPlayer& P) { return P.Guid.Equals(Guid, ESearchCase::IgnoreCase); });
	}
	else
	{
		if (!Ip.IsEmpty())
		{
			// When anyone is at this address, the address decides; the name only narrows it down.
			Collect([&Ip](const FKvPlayer& P) { return !P.Ip.IsEmpty() && P.Ip.Equals(Ip, ESearchCase::IgnoreCase); });
		}
		if (Candidates.Num() == 0 && !Name.IsEmpty())
		{
			Collect([&Name](const FKvPlayer& P) { return P.Name.Equals(Name, ESearchCase::IgnoreCase); });
		}
	}

	const FKvPlayer* Chosen = nullptr;
	if (Candidates.Num() == 1)
	{
		Chosen = Candidates[0];
	}
	else if (Candidates.Num() > 1 && !Name.IsEmpty())
	{
		int32 Named = 0;
		for (const FKvPlayer* Candidate : Candidates)
		{
			if (Candidate->Name.Equals(Name, ESearchCase::IgnoreCase))
			{
				Chosen = Candidate;
				++Named;
			}
		}
		Chosen = Named == 1 ? Chosen : nullptr;
	}
	if (Chosen == nullptr)
	{
		return false;
	}
	OutGuid = Chosen->Guid;
	return true;
}

void FKvModeration::Act(
	const FString& What, const TSharedPtr<FKvObject>& Data, const TFunction<bool(const FString&)>& Call)
{
	FString Guid;
	if (!Resolve(Data, Guid))
	{
		Log.Info(FString::Printf(TEXT("[admin] %s: could not resolve exactly one player; nothing done"), *What));
		return;
	}
	const bool bApplied = Call(Guid);
	Log.Info(
		FString::Printf(TEXT("[admin] %s %s"), *What, bApplied ? TEXT("applied") : TEXT("was refused by the engine")));
}
