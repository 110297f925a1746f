// FURL as the engine reads it from text, for the local map URLs a dedicated server loads and travels to.
#include "Engine/EngineBaseTypes.h"
#include "Misc/CString.h"
#include "Misc/CommandLine.h"
#include "Misc/PackageName.h"
#include "Misc/Parse.h"

namespace
{
// Turns map URL text into a map, portal and list of options, and writes a URL back out as text.
// The travel constructor starts from the defaults, copies what the travel type keeps of the base,
// applies each "?" and "#" part in text order, and settles the map last. The option methods work
// on the shared Op list and compare keys ignoring case.
const TCHAR* const DefaultProtocol = TEXT("unreal");
/** A dedicated server's default map, the engine's ServerDefaultMap. */
const TCHAR* const DefaultMap = TEXT("/Engine/Maps/Entry");

/** The engine's [URL] port, unless the command line names another with -Port=. */
int32 DefaultPort()
{
	int32 Port = 7777;
	// Port keeps its 7777 when the command line has no such key.
	FParse::Value(FCommandLine::Get(), TEXT("Port="), Port);
	return Port;
}

/** Where the next "?" or "#" is; INDEX_NONE when there is neither. */
int32 NextSeparator(const FString& Text, int32 From)
{
	for (int32 Index = From; Index < Text.Len(); ++Index)
	{
		if (Text[Index] == TEXT('?') || Text[Index] == TEXT('#'))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}
}

// Filename is taken as the map unparsed and without a disk lookup; MapURL relies on this for
// unknown maps.
FURL::FURL(const TCHAR* Filename)
	: Protocol(DefaultProtocol)
	, Port(DefaultPort())
	, Map(Filename ? Filename : DefaultMap)
	, Valid(1)
{
}

FURL::FURL(FURL* Base, const TCHAR* TextURL, ETravelType Type)
	: FURL()
{
	if (Type == TRAVEL_Relative && Base)
	{
		Protocol = Base->Protocol;
		Host = Base->Host;
		Map = Base->Map;
		Portal = Base->Portal;
		Port = Base->Port;
	}
	if ((Type == TRAVEL_Relative || Type == TRAVEL_Partial) && Base)
	{
		Op = Base->Op;
	}

	FString Text = TextURL ? TextURL : TEXT("");
	int32 Start = 0;
	while (Start < Text.Len() && Text[Start] == TEXT(' '))
	{
		++Start;
	}
	int32 Separator = NextSeparator(Text, Start);
	// For " CTF-Face?A#B" Start is 1 and Separator 9, so Mid(1, 8) gives "CTF-Face"; the first
	// Part is then Mid(10, 1), "A".
	const FString MapText = Text.Mid(Start, (Separator == INDEX_NONE ? Text.Len() : Separator) - Start);
	while (Separator != INDEX_NONE)
	{
		const TCHAR Kind = Text[Separator];
		const int32 Next = NextSeparator(Text, Separator + 1);
		const FString Part = Text.Mid(Separator + 1, (Next == INDEX_NONE ? Text.Len() : Next) - Separator - 1);
		if (Kind == TEXT('#'))
		{
			Portal = Part;
		}
		else if (Part.StartsWith(TEXT("-"), ESearchCase::CaseSensitive))
		{
			RemoveOption(*Part.RightChop(1));
		}
		else
		{
			AddOption(*Part);
		}
		Separator = Next;
	}

	// Text with options alone keeps the map set so far: the base's for a relative URL, otherwise
	// the default.
	if (MapText.IsEmpty())
	{
		return;
	}
	FString LongName = MapText;
	// A leading slash marks a long package name, which is accepted without looking on disk.
	if (MapText.StartsWith(TEXT("/"), ESearchCase::CaseSensitive) ||
		FPackageName::SearchForPackageOnDisk(MapText, &LongName))
	{
		Map = LongName;
		return;
	}
	*this = FURL();
	// Set after the reset, which drops the options already applied but also puts Valid back to 1.
	Valid = 0;
}

bool FURL::HasOption(const TCHAR* Test) const
{
	return GetOption(Test, nullptr) != nullptr;
}

const TCHAR* FURL::GetOption(const TCHAR* Match, const TCHAR* Default) const
{
	const int32 Len = FCString::Strlen(Match);
	if (Len <= 0)
	{
		return Default;
	}
	for (const FString& Option : Op)
	{
		const TCHAR* S = *Option;
		if (FCString::Strnicmp(S, Match, Len) != 0)
		{
			continue;
		}
		// The key ends at the match's own "=", or at the option's "=" or its end.
		if (S[Len - 1] == TEXT('=') || S[Len] == TEXT('=') || S[Len] == 0)
		{
			// Points into the string held in Op, so it lasts only until that option changes. For
			// "Game=CTF", "Game=" gives "CTF" but "Game" gives "=CTF".
			return S + Len;
		}
	}
	return Default;
}

void FURL::AddOption(const TCHAR* Str)
{
	const TCHAR* Equals = FCString::Strchr(Str, TEXT('='));
	const int32 Match = Equals ? (int32)(Equals - Str) : FCString::Strlen(Str);
	for (FString& Option : Op)
	{
		// Equality over Match characters means index Match is at worst the option's terminator.
		// "Bots=4" replaces "bots=2" but not "BotsMax=1".
		if (FCString::Strnicmp(*Option, Str, Match) == 0 && ((*Option)[Match] == TEXT('=') || (*Option)[Match] == 0))
		{
			Option = Str;
			return;
		}
	}
	Op.Add(Str);
}

void FURL::RemoveOption(const TCHAR* Key)
{
	if (!Key)
	{
		return;
	}
	const FString Prefix = Key;
	// Runs backwards so that a removal does not shift an unchecked option past Index.
	for (int32 Index = Op.Num() - 1; Index >= 0; --Index)
	{
		if (Op[Index].Left(Prefix.Len()) == Prefix)
		{
			Op.RemoveAt(Index);
		}
	}
}

FString FURL::ToString(bool FullyQualified) const
{
	FString Result;
	if (Protocol != DefaultProtocol || FullyQualified)
	{
		Result += Protocol + TEXT(":");
		if (!Host.IsEmpty())
		{
			Result += TEXT("//");
		}
	}
	const int32 LocalPort = DefaultPort();
	if (!Host.IsEmpty() || Port != LocalPort)
	{
		Result += Host;
		if (Port != LocalPort)
		{
			Result += FString::Printf(TEXT(":%i"), Port);
		}
		Result += TEXT("/");
	}
	Result += Map;
	for (const FString& Option : Op)
	{
		Result += TEXT("?") + Option;
	}
	if (!Portal.IsEmpty())
	{
		Result += TEXT("#") + Portal;
	}
	return Result;
}

bool FURL::operator==(const FURL& Other) const
{
	// Portal and Valid take no part in the comparison, and the order of the options counts.
	return Protocol == Other.Protocol && Host == Other.Host && Map == Other.Map && Port == Other.Port && Op == Other.Op;
}
