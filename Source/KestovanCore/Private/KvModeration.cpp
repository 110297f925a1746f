#include "KvModeration.h"

#include "KvEventBus.h"
#include "KvJson.h"
#include "KvRoster.h"
#include "KvRules.h"
#include "KvText.h"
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

/** Whether every character is ASCII; beyond it, the URL filter would drop letters without a word. */
bool IsAscii(const FString& In)
{
	for (const TCHAR Char : In)
	{
		if ((uint32)Char >= 128)
		{
			return false;
		}
	}
	return true;
}

/** A payload field's text under its name, for a log line that names the field. */
struct FNamedText
{
	const TCHAR* Name;
	const FString& Text;
};

/** The key of the first map-switch option that only the server's operator may set, or empty. */
FString FirstOperatorOption(const FString& Options)
{
	for (const FString& Option : FKvModeration::TravelOptions(Options))
	{
		const FString Key = KvRules::OperatorTravelOptionKey(Option);
		if (!Key.IsEmpty())
		{
			return Key;
		}
	}
	return FString();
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
	if (IsDisabled(Current.EffectiveDisabledCommands(), Command))
	{
		Log.InfoWith(TEXT("Refused remote command %s: disabled in the Kestovan settings"),
			KvText::LeftWhole(KvJson::Sanitize(Topic), MaxFieldChars));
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
		const FString MapName = Field(Data, TEXT("MapName"));
		// The mode stands in for a missing game class.
		const TCHAR* const ClassField = Field(Data, TEXT("GameClass")).IsEmpty() ? TEXT("Mode") : TEXT("GameClass");
		const FString GameClass = Field(Data, ClassField);
		const FString Mutators = Field(Data, TEXT("Mutators"));
		const FString Options = Field(Data, TEXT("Options"));
		// BuildTravelUrl refuses these too; here the log says why.
		const FNamedText Parts[] = {{TEXT("MapName"), MapName}, {ClassField, GameClass}, {TEXT("Mutators"), Mutators},
			{TEXT("Options"), Options}};
		for (const FNamedText& Part : Parts)
		{
			if (!IsAscii(Part.Text))
			{
				Log.Info(FString::Printf(
					TEXT("[admin] switchmap: %s holds a character outside ASCII; nothing done"), Part.Name));
				return;
			}
		}
		const FString OperatorKey = FirstOperatorOption(Options);
		if (!OperatorKey.IsEmpty())
		{
			Log.Info(FString::Printf(
				TEXT("[admin] switchmap: the option %s is the server operator's to set; nothing done"), *OperatorKey));
			return;
		}
		const FString Url = BuildTravelUrl(MapName, GameClass, Mutators, Options);
		if (Url.IsEmpty())
		{
			Log.Info(TEXT("[admin] switchmap: no map named; nothing done"));
			return;
		}
		Log.InfoWith(TEXT("[admin] switch map: %s"), Url);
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
	// Refused rather than repaired: a letter beyond ASCII would otherwise vanish from a name without a word.
	if (!IsAscii(MapName) || !IsAscii(GameClass) || !IsAscii(Mutators) || !IsAscii(Options))
	{
		return FString();
	}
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
	if (!FirstOperatorOption(Options).IsEmpty())
	{
		return FString();
	}
	for (const FString& Option : TravelOptions(Options))
	{
		Url += TEXT("?") + Option;
	}
	return Url;
}

TArray<FString> FKvModeration::TravelOptions(const FString& Options)
{
	// No "?" survives, so no piece can start an option of its own.
	TArray<FString> Pieces;
	KeepUrlSafe(Options, TEXT(",-./_=")).ParseIntoArray(Pieces, TEXT(","), true);
	return Pieces;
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
	return ResolveWhy(Data, OutGuid) == EResolve::Found;
}

FKvModeration::EResolve FKvModeration::ResolveWhy(const TSharedPtr<FKvObject>& Data, FString& OutGuid) const
{
	const FString Guid = Field(Data, TEXT("PlayerGuid"));
	const FString Ip = KvText::StripPort(Field(Data, TEXT("PlayerIp")));
	const FString Name = Field(Data, TEXT("PlayerName"));

	// The field that decides the lookup, when the relay gave it as text but the field check refused it, never
	// falls back to the fields after it: the relay meant one particular player, and it may not be the one the
	// rest names. A usable GUID decides whatever the address holds; the address decides only without one.
	if (Guid.IsEmpty() && (IsGiven(Data, TEXT("PlayerGuid")) || (Ip.IsEmpty() && IsGiven(Data, TEXT("PlayerIp")))))
	{
		return EResolve::NoSinglePlayer;
	}

	auto HasGuid = [&Guid](const FKvPlayer& P) { return P.Guid.Equals(Guid, ESearchCase::IgnoreCase); };
	auto HasIp = [&Ip](const FKvPlayer& P) { return !P.Ip.IsEmpty() && P.Ip.Equals(Ip, ESearchCase::IgnoreCase); };
	auto HasName = [&Name](const FKvPlayer& P) { return P.Name.Equals(Name, ESearchCase::IgnoreCase); };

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
		Collect(HasGuid);
	}
	else
	{
		if (!Ip.IsEmpty())
		{
			// When anyone is at this address, the address decides; the name only narrows it down.
			Collect(HasIp);
		}
		if (Candidates.Num() == 0 && !Name.IsEmpty())
		{
			Collect(HasName);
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
			if (HasName(*Candidate))
			{
				Chosen = Candidate;
				++Named;
			}
		}
		Chosen = Named == 1 ? Chosen : nullptr;
	}
	if (Chosen == nullptr)
	{
		return EResolve::NoSinglePlayer;
	}

	// Every field given must allow the chosen player: one that names only other players means the relay's
	// picture of who is who differs from ours. A field that names nobody here contradicts nothing.
	auto Contradicts = [&Tracked, Chosen](const TFunction<bool(const FKvPlayer&)>& Matches)
	{ return !Matches(*Chosen) && Tracked.ContainsByPredicate(Matches); };
	if ((!Ip.IsEmpty() && Contradicts(HasIp)) || (!Name.IsEmpty() && Contradicts(HasName)))
	{
		return EResolve::Conflict;
	}
	OutGuid = Chosen->Guid;
	return EResolve::Found;
}

bool FKvModeration::IsGiven(const TSharedPtr<FKvObject>& Data, const FString& Key)
{
	const FKvValue* Value = Data.IsValid() ? Data->Find(Key) : nullptr;
	return Value != nullptr && Value->IsString() && !Value->Text.IsEmpty();
}

void FKvModeration::Act(
	const FString& What, const TSharedPtr<FKvObject>& Data, const TFunction<bool(const FString&)>& Call)
{
	FString Guid;
	const EResolve Outcome = ResolveWhy(Data, Guid);
	if (Outcome == EResolve::Conflict)
	{
		Log.Info(FString::Printf(TEXT("[admin] %s: the player fields name different players; nothing done"), *What));
		return;
	}
	if (Outcome != EResolve::Found)
	{
		Log.Info(FString::Printf(TEXT("[admin] %s: could not resolve exactly one player; nothing done"), *What));
		return;
	}
	const bool bApplied = Call(Guid);
	Log.Info(
		FString::Printf(TEXT("[admin] %s %s"), *What, bApplied ? TEXT("applied") : TEXT("was refused by the engine")));
}
