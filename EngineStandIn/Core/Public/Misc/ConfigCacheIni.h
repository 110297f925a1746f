// The configuration cache: configuration files by name, each a list of sections of keys. A key may hold
// several values (an array). Files are read on first use and written back by Flush.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Misc/Paths.h"
#include "Templates/UniquePtr.h"

/** One section: its keys in file order; a key appears once per value. */
struct CORE_API FConfigSection
{
	struct FEntry
	{
		FString Key;
		FString Value;
	};

	FString Name;
	TArray<FEntry> Entries;

	const FString* Find(const FString& Key) const;
	void MultiFind(const FString& Key, TArray<FString>& OutValues) const;
	void Remove(const FString& Key);
	void Add(const FString& Key, const FString& Value);
};

/** One configuration file. */
class CORE_API FConfigFile
{
public:
	/**
	 * Reads the ini text as the engine reads a server's own file: "[Section]" headers and "Key=Value" lines, with
	 * the engine's comments, line joins and quoted values; every key as written ("+Key" is a key of its own).
	 */
	void ProcessInputFileContents(const FString& Contents);
	FString ToText() const;

	FConfigSection* FindSection(const FString& Section);
	const FConfigSection* FindSection(const FString& Section) const;
	FConfigSection& FindOrAddSection(const FString& Section);

	bool bDirty = false;

private:
	TArray<FConfigSection> Sections;
};

class CORE_API FConfigCacheIni
{
public:
	static FConfigCacheIni* Get();

	bool DoesSectionExist(const TCHAR* Section, const FString& Filename);
	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename);
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename);
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename);
	/** Every value of the key, in file order; the number found. */
	int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& OutArr, const FString& Filename);

	void SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename);
	void SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value, const FString& Filename);
	void EmptySection(const TCHAR* Section, const FString& Filename);

	/** Writes every changed file (or only Filename) back to disk; with Read, forgets them so they are read again. */
	void Flush(bool Read, const FString& Filename = FString());

	/** The cached file, read from disk on first use (an empty file when there is none). */
	FConfigFile* Find(const FString& Filename, bool CreateIfNotFound);

	/**
	 * Sets FinalIniFilename to the configuration file of that base name ("Kestovan" gives
	 * <GeneratedConfigDir>LinuxServer/Kestovan.ini) and makes sure it is cached. With bForceReload the cached copy
	 * is thrown away, unsaved changes included, and the file is read from disk again; this is how a file edited
	 * outside the configuration system is seen. A file read is written back at once in the engine's form. The
	 * default files of the engine's hierarchy are not stood in.
	 */
	static bool LoadGlobalIniFile(FString& FinalIniFilename, const TCHAR* BaseIniName, const TCHAR* Platform = nullptr,
		bool bForceReload = false, bool bRequireDefaultIni = false, bool bAllowGeneratedIniWhenCooked = true,
		const TCHAR* GeneratedConfigDir = *FPaths::GeneratedConfigDir());

	/** Forgets every cached file without writing it. */
	void Reset();

private:
	struct FCachedFile
	{
		FString Filename;
		TUniquePtr<FConfigFile> File;
	};

	TArray<FCachedFile> Files;
};
