/*
 * Keeps configuration files in memory as sections of ordered key lines. A lookup goes through
 * FConfigCacheIni::Find, which parses the file from disk at its first use and then serves the
 * cached copy. Setters change only that copy and mark it dirty; Flush turns dirty files back into
 * text and saves them. Reader and writer share one quoting scheme, so a change to ReadLine or
 * Unquote has to be weighed against NeedsQuotes and KeyLine.
 */
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "CoreGlobals.h"
#include "CoreStandIn.h"

namespace
{
bool IsLineBreak(TCHAR Char)
{
	return Char == TEXT('\n') || Char == TEXT('\r');
}

/**
 * One line of a configuration file as the engine reads it (its FParse::LineExtended): outside quotes "//" starts a
 * comment and '|' ends the line; braces are dropped and hold the lines between them together, as does a backslash
 * at a line's end. Advances At past the line and the breaks after it.
 */
FString ReadLine(const TCHAR*& At)
{
	FString Line;
	bool bQuoted = false;
	bool bComment = false;
	int32 Depth = 0;
	while (*At && (!IsLineBreak(*At) || Depth > 0))
	{
		// The rest of a comment is still walked, so quotes, braces and '|' in it keep their
		// effect: "A=1 // x|B=2" gives "A=1 " and then "B=2".
		if (!bQuoted && At[0] == TEXT('/') && At[1] == TEXT('/'))
		{
			bComment = true;
		}
		if (!bQuoted && *At == TEXT('|'))
		{
			break;
		}
		const bool bContinued = !bQuoted && At[0] == TEXT('\\') && IsLineBreak(At[1]);
		if (IsLineBreak(*At) || bContinued)
		{
			Line += TEXT(' ');
			At += bContinued ? 2 : 1;
			// Takes the \n of a \r\n pair, so that the joined break adds one space, not two.
			At += IsLineBreak(*At) ? 1 : 0;
		}
		else if (!bQuoted && *At == TEXT('{'))
		{
			++Depth;
			++At;
		}
		else if (!bQuoted && *At == TEXT('}') && Depth > 0)
		{
			--Depth;
			++At;
		}
		else
		{
			// Any quote flips the state, even one after a backslash, and stays in the line for
			// Unquote to handle.
			bQuoted = bQuoted != (*At == TEXT('"'));
			if (!bComment)
			{
				Line += *At;
			}
			++At;
		}
	}
	// Stepping over '|' matters: ReadLine stops at it at once, so the caller's loop would
	// otherwise never advance.
	while (IsLineBreak(*At) || *At == TEXT('|'))
	{
		++At;
	}
	return Line;
}

/** A value written in double quotes: the quotes go, and backslash escapes are read (\\, \", \n, \uXXXX, \XX). */
FString Unquote(const FString& Quoted)
{
	// Every quote inside counts as written with a backslash.
	FString Inner;
	// Without the added backslash the loop below would stop at an inner quote: "a"b" has to give
	// a"b, not a.
	bool bEscaped = false;
	for (const TCHAR Char : Quoted.TrimQuotes())
	{
		if (!bEscaped && Char == TEXT('"'))
		{
			Inner += TEXT('\\');
		}
		bEscaped = !bEscaped && Char == TEXT('\\');
		Inner += Char;
	}
	FString Value;
	const TCHAR* At = *Inner;
	while (*At && *At != TEXT('"'))
	{
		if (*At != TEXT('\\'))
		{
			Value += *At++;
		}
		else if (*++At == 0)
		{
			break;
		}
		else if (*At == TEXT('\\') || *At == TEXT('"'))
		{
			Value += *At++;
		}
		else if (*At == TEXT('n'))
		{
			Value += TEXT('\n');
			++At;
		}
		else if (*At == TEXT('u') && At[1] && At[2] && At[3] && At[4])
		{
			Value += (TCHAR)((FParse::HexDigit(At[1]) << 12) + (FParse::HexDigit(At[2]) << 8) +
				(FParse::HexDigit(At[3]) << 4) + FParse::HexDigit(At[4]));
			At += 5;
		}
		else if (At[1])
		{
			// Two hex digits: \41 gives 4 * 16 + 1 = 65, 'A'. With a single character left, At
			// stays and the next pass takes it as plain text.
			Value += (TCHAR)(FParse::HexDigit(At[0]) * 16 + FParse::HexDigit(At[1]));
			At += 2;
		}
	}
	return Value;
}

/** Whether a value must be written in quotes to be read back as it is. */
bool NeedsQuotes(const FString& Value)
{
	bool bQuoted = false;
	bool bEscaped = false;
	for (int32 Index = 0; Index < Value.Len(); ++Index)
	{
		const TCHAR Char = Value[Index];
		const TCHAR Next = Index + 1 < Value.Len() ? Value[Index + 1] : 0;
		const bool bEdge = Index == 0 || Next == 0;
		if (Char == TEXT('"') && !bEscaped)
		{
			bQuoted = !bQuoted;
		}
		bEscaped = Char == TEXT('\\') && bQuoted && !bEscaped;
		if ((Char == TEXT(' ') && bEdge) || (Char == TEXT('"') && Index == 0) || (Char == TEXT('\\') && Next == 0) ||
			((Char == TEXT('{') || Char == TEXT('}')) && !bQuoted) ||
			(Char == TEXT('/') && Next == TEXT('/') && !bQuoted))
		{
			return true;
		}
	}
	return false;
}

/** The line the engine writes for a key and its value. */
FString KeyLine(const FString& Key, const FString& Value)
{
	if (!NeedsQuotes(Value))
	{
		return Key + TEXT("=") + Value + TEXT("\n");
	}
	// Inner quotes and backslashes get a backslash, which Unquote takes off again: {a"b} is
	// written as "{a\"b}".
	FString Escaped;
	for (const TCHAR Char : Value)
	{
		switch (Char)
		{
			case TEXT('\n'):
				Escaped += TEXT("\\n");
				break;
			case TEXT('\r'):
				Escaped += TEXT("\\r");
				break;
			case TEXT('\t'):
				Escaped += TEXT("\\t");
				break;
			case TEXT('\''):
				Escaped += TEXT("\\'");
				break;
			case TEXT('"'):
				Escaped += TEXT("\\\"");
				break;
			case TEXT('\\'):
				Escaped += TEXT("\\\\");
				break;
			default:
				Escaped += Char;
				break;
		}
	}
	return Key + TEXT("=\"") + Escaped + TEXT("\"\n");
}
}

// The result points into Entries, so it must not be kept across an Add or Remove.
const FString* FConfigSection::Find(const FString& Key) const
{
	// A key given twice reads as its last line, as in the engine's map of keys.
	for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
	{
		if (Entries[Index].Key == Key)
		{
			return &Entries[Index].Value;
		}
	}
	return nullptr;
}

// Appends in line order and leaves what OutValues already holds; GetArray empties it first.
void FConfigSection::MultiFind(const FString& Key, TArray<FString>& OutValues) const
{
	for (const FEntry& Entry : Entries)
	{
		if (Entry.Key == Key)
		{
			OutValues.Add(Entry.Value);
		}
	}
}

void FConfigSection::Remove(const FString& Key)
{
	Entries.RemoveAll([&Key](const FEntry& Entry) { return Entry.Key == Key; });
}

// Never replaces: a repeated key becomes a further line, which is how arrays are stored.
void FConfigSection::Add(const FString& Key, const FString& Value)
{
	FEntry Entry;
	Entry.Key = Key;
	Entry.Value = Value;
	Entries.Add(Entry);
}

// Adds to the sections already held, and a header met twice continues its first section. Lines
// before the first header are dropped.
void FConfigFile::ProcessInputFileContents(const FString& Contents)
{
	const TCHAR* At = *Contents;
	FConfigSection* Current = nullptr;
	while (*At)
	{
		while (IsLineBreak(*At))
		{
			++At;
		}
		FString Line = ReadLine(At);
		Line.TrimTrailing();
		if (Line.StartsWith(TEXT("[")) && Line.EndsWith(TEXT("]")))
		{
			Current = &FindOrAddSection(Line.Mid(1, Line.Len() - 2));
			continue;
		}
		FString Key;
		FString Value;
		// The split is at the first '=', so "A=b=c" gives key A and value "b=c".
		if (!Current || Line.StartsWith(TEXT(";")) || !Line.Split(TEXT("="), &Key, &Value))
		{
			continue;
		}
		// Every key as written: the array forms "+Key=", "-Key=", ".Key=" and "!Key=" are read only in the
		// default files of the engine's hierarchy, which are not stood in.
		Key.Trim();
		Key.TrimTrailing();
		Value.Trim();
		Value.TrimTrailing();
		// Trimming comes first, so that in A= "x" the quote is the value's first character and is
		// recognised.
		Current->Add(Key, Value.StartsWith(TEXT("\"")) ? Unquote(Value) : Value);
	}
}

FString FConfigFile::ToText() const
{
	FString Text;
	for (const FConfigSection& Section : Sections)
	{
		// A section without keys is not written, so one cleared by EmptySection disappears from
		// disk at the next save.
		if (Section.Entries.Num() == 0)
		{
			continue;
		}
		Text += TEXT("[") + Section.Name + TEXT("]\n");
		for (const FConfigSection::FEntry& Entry : Section.Entries)
		{
			Text += KeyLine(Entry.Key, Entry.Value);
		}
		Text += TEXT("\n");
	}
	return Text + TEXT("\n");
}

FConfigSection* FConfigFile::FindSection(const FString& Section)
{
	for (FConfigSection& Candidate : Sections)
	{
		if (Candidate.Name == Section)
		{
			return &Candidate;
		}
	}
	return nullptr;
}

// The cast is harmless because the other overload changes nothing itself.
const FConfigSection* FConfigFile::FindSection(const FString& Section) const
{
	return const_cast<FConfigFile*>(this)->FindSection(Section);
}

FConfigSection& FConfigFile::FindOrAddSection(const FString& Section)
{
	if (FConfigSection* Found = FindSection(Section))
	{
		return *Found;
	}
	FConfigSection Added;
	Added.Name = Section;
	Sections.Add(Added);
	// The reference lies inside Sections and may dangle once another section is added.
	return Sections.Last();
}

FConfigCacheIni* FConfigCacheIni::Get()
{
	static FConfigCacheIni Cache;
	return &Cache;
}

FConfigFile* FConfigCacheIni::Find(const FString& Filename, bool CreateIfNotFound)
{
	if (Filename.IsEmpty())
	{
		return nullptr;
	}
	// A cached file is not compared with the disk; later outside edits show only after it is
	// dropped from the cache.
	for (FCachedFile& Cached : Files)
	{
		if (Cached.Filename == Filename)
		{
			return Cached.File.Get();
		}
	}
	FString Contents;
	const bool bOnDisk = FFileHelper::LoadFileToString(Contents, *Filename);
	// A miss is not remembered, so the next lookup tries the disk again.
	if (!bOnDisk && !CreateIfNotFound)
	{
		return nullptr;
	}
	FCachedFile Cached;
	Cached.Filename = Filename;
	// The file has its own heap allocation, so pointers handed out earlier survive when Files
	// grows.
	Cached.File = MakeUnique<FConfigFile>();
	Cached.File->ProcessInputFileContents(Contents);
	Files.Add(MoveTemp(Cached));
	return Files.Last().File.Get();
}

bool FConfigCacheIni::LoadGlobalIniFile(FString& FinalIniFilename, const TCHAR* BaseIniName, const TCHAR* Platform,
	bool bForceReload, bool, bool, const TCHAR* GeneratedConfigDir)
{
	// With directory "Cfg/", a null Platform and the name "Game" this gives
	// "Cfg/LinuxServer/Game.ini".
	FinalIniFilename = FString(GeneratedConfigDir) + (Platform ? Platform : TEXT("LinuxServer")) + TEXT("/") +
		BaseIniName + TEXT(".ini");
	FConfigCacheIni& Cache = *GConfig;
	const auto IsThisFile = [&FinalIniFilename](const FCachedFile& Cached)
	{ return Cached.Filename == FinalIniFilename; };
	if (!bForceReload && Cache.Files.ContainsByPredicate(IsThisFile))
	{
		return true;
	}
	// A forced reload discards unsaved changes and invalidates pointers to the old copy.
	Cache.Files.RemoveAll(IsThisFile);
	// As the engine does, the file read is written straight back in the engine's own form: what is not a key
	// (comments, stray lines) is gone from disk, and a file that was missing now exists.
	Cache.Find(FinalIniFilename, true)->bDirty = true;
	Cache.Flush(false, FinalIniFilename);
	return true;
}

// A section counts even when it has no keys left.
bool FConfigCacheIni::DoesSectionExist(const TCHAR* Section, const FString& Filename)
{
	const FConfigFile* File = Find(Filename, false);
	return File && File->FindSection(Section);
}

// Value is written only on success, so a default the caller put there survives a missing file,
// section or key.
bool FConfigCacheIni::GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename)
{
	const FConfigFile* File = Find(Filename, false);
	const FConfigSection* Found = File ? File->FindSection(Section) : nullptr;
	const FString* Text = Found ? Found->Find(Key) : nullptr;
	if (!Text)
	{
		return false;
	}
	Value = *Text;
	return true;
}

bool FConfigCacheIni::GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename)
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	// Text that does not start with a number reads as 0, and the call still returns true.
	Value = FCString::Atoi(*Text);
	return true;
}

// The return value says whether the key exists; the setting itself is in Value.
bool FConfigCacheIni::GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename)
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FCString::ToBool(*Text);
	return true;
}

int32 FConfigCacheIni::GetArray(
	const TCHAR* Section, const TCHAR* Key, TArray<FString>& OutArr, const FString& Filename)
{
	OutArr.Empty();
	const FConfigFile* File = Find(Filename, false);
	const FConfigSection* Found = File ? File->FindSection(Section) : nullptr;
	if (Found)
	{
		Found->MultiFind(Key, OutArr);
	}
	return OutArr.Num();
}

void FConfigCacheIni::SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename)
{
	FConfigFile* File = Find(Filename, true);
	if (!File)
	{
		return;
	}
	FConfigSection& Target = File->FindOrAddSection(Section);
	// All lines of the key go first, so one remains, now at the section's end.
	Target.Remove(Key);
	Target.Add(Key, Value);
	File->bDirty = true;
}

void FConfigCacheIni::SetArray(
	const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value, const FString& Filename)
{
	FConfigFile* File = Find(Filename, true);
	if (!File)
	{
		return;
	}
	FConfigSection& Target = File->FindOrAddSection(Section);
	Target.Remove(Key);
	// An empty array leaves no line at all, which GetArray reads back as 0 elements.
	for (const FString& Element : Value)
	{
		Target.Add(Key, Element);
	}
	File->bDirty = true;
}

void FConfigCacheIni::EmptySection(const TCHAR* Section, const FString& Filename)
{
	FConfigFile* File = Find(Filename, false);
	if (FConfigSection* Found = File ? File->FindSection(Section) : nullptr)
	{
		Found->Entries.Empty();
		File->bDirty = true;
	}
}

// An empty Filename means every cached file. Only dirty ones are written.
void FConfigCacheIni::Flush(bool Read, const FString& Filename)
{
	for (FCachedFile& Cached : Files)
	{
		if ((Filename.IsEmpty() || Cached.Filename == Filename) && Cached.File->bDirty)
		{
			FFileHelper::SaveStringToFile(Cached.File->ToText(), *Cached.Filename);
			Cached.File->bDirty = false;
		}
	}
	// Dropping comes after saving, or the changes would be lost; the next lookup then reads the
	// disk again.
	if (Read)
	{
		Files.RemoveAll(
			[&Filename](const FCachedFile& Cached) { return Filename.IsEmpty() || Cached.Filename == Filename; });
	}
}

// Forgets every file without saving, dirty or not.
void FConfigCacheIni::Reset()
{
	Files.Empty();
}

void CoreStandIn::ResetConfig()
{
	GConfig->Reset();
	// Sets only the path; the file is read when something first looks it up.
	GEngineIni = FPaths::GeneratedConfigDir() + TEXT("LinuxServer/Engine.ini");
}
