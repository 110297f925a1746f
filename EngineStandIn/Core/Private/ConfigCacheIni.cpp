#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "CoreGlobals.h"
#include "CoreStandIn.h"

const FString* FConfigSection::Find(const FString& Key) const
{
	for (const FEntry& Entry : Entries)
	{
		if (Entry.Key == Key)
		{
			return &Entry.Value;
		}
	}
	return nullptr;
}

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

void FConfigSection::Add(const FString& Key, const FString& Value)
{
	FEntry Entry;
	Entry.Key = Key;
	Entry.Value = Value;
	Entries.Add(Entry);
}

void FConfigFile::ProcessInputFileContents(const FString& Contents)
{
	TArray<FString> Lines;
	Contents.ParseIntoArrayLines(Lines, false);
	FConfigSection* Current = nullptr;
	for (const FString& RawLine : Lines)
	{
		FString Line = RawLine;
		Line.Trim();
		Line.TrimTrailing();
		if (Line.IsEmpty() || Line.StartsWith(TEXT(";")) || Line.StartsWith(TEXT("#")))
		{
			continue;
		}
		if (Line.StartsWith(TEXT("[")) && Line.EndsWith(TEXT("]")))
		{
			Current = &FindOrAddSection(Line.Mid(1, Line.Len() - 2));
			continue;
		}
		FString Key;
		FString Value;
		if (!Current || !Line.Split(TEXT("="), &Key, &Value))
		{
			continue;
		}
		Key.Trim();
		Key.TrimTrailing();
		Value.Trim();
		Value.TrimTrailing();
		if (Value.Len() >= 2 && Value.StartsWith(TEXT("\"")) && Value.EndsWith(TEXT("\"")))
		{
			Value = Value.Mid(1, Value.Len() - 2);
		}
		const TCHAR Command = Key.IsEmpty() ? 0 : Key[0];
		if (Command == TEXT('+') || Command == TEXT('.') || Command == TEXT('-') || Command == TEXT('!'))
		{
			Key = Key.RightChop(1);
		}
		if (Key.IsEmpty())
		{
			continue;
		}
		if (Command == TEXT('!'))
		{
			Current->Remove(Key);
		}
		else if (Command == TEXT('-'))
		{
			Current->Entries.RemoveAll([&](const FConfigSection::FEntry& Entry)
				{ return Entry.Key == Key && Entry.Value.Equals(Value, ESearchCase::CaseSensitive); });
		}
		else if (Command == TEXT('+'))
		{
			const bool bPresent = Current->Entries.ContainsByPredicate([&](const FConfigSection::FEntry& Entry)
				{ return Entry.Key == Key && Entry.Value.Equals(Value, ESearchCase::CaseSensitive); });
			if (!bPresent)
			{
				Current->Add(Key, Value);
			}
		}
		else
		{
			Current->Add(Key, Value);
		}
	}
}

FString FConfigFile::ToText() const
{
	FString Text;
	for (const FConfigSection& Section : Sections)
	{
		Text += TEXT("[") + Section.Name + TEXT("]\n");
		for (const FConfigSection::FEntry& Entry : Section.Entries)
		{
			Text += Entry.Key + TEXT("=") + Entry.Value + TEXT("\n");
		}
		Text += TEXT("\n");
	}
	return Text;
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
	for (FCachedFile& Cached : Files)
	{
		if (Cached.Filename == Filename)
		{
			return Cached.File.Get();
		}
	}
	FString Contents;
	const bool bOnDisk = FFileHelper::LoadFileToString(Contents, *Filename);
	if (!bOnDisk && !CreateIfNotFound)
	{
		return nullptr;
	}
	FCachedFile Cached;
	Cached.Filename = Filename;
	Cached.File = MakeUnique<FConfigFile>();
	Cached.File->ProcessInputFileContents(Contents);
	Files.Add(MoveTemp(Cached));
	return Files.Last().File.Get();
}

bool FConfigCacheIni::LoadGlobalIniFile(FString& FinalIniFilename, const TCHAR* BaseIniName, const TCHAR* Platform,
	bool bForceReload, bool, bool, const TCHAR* GeneratedConfigDir)
{
	FinalIniFilename = FString(GeneratedConfigDir) + (Platform ? Platform : TEXT("LinuxServer")) + TEXT("/") +
		BaseIniName + TEXT(".ini");
	FConfigCacheIni& Cache = *GConfig;
	if (bForceReload)
	{
		Cache.Files.RemoveAll(
			[&FinalIniFilename](const FCachedFile& Cached) { return Cached.Filename == FinalIniFilename; });
	}
	Cache.Find(FinalIniFilename, true);
	return true;
}

bool FConfigCacheIni::DoesSectionExist(const TCHAR* Section, const FString& Filename)
{
	const FConfigFile* File = Find(Filename, false);
	return File && File->FindSection(Section);
}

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
	Value = FCString::Atoi(*Text);
	return true;
}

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
	if (Read)
	{
		Files.RemoveAll(
			[&Filename](const FCachedFile& Cached) { return Filename.IsEmpty() || Cached.Filename == Filename; });
	}
}

void FConfigCacheIni::Reset()
{
	Files.Empty();
}

void CoreStandIn::ResetConfig()
{
	GConfig->Reset();
	GEngineIni = FPaths::GeneratedConfigDir() + TEXT("LinuxServer/Engine.ini");
}
