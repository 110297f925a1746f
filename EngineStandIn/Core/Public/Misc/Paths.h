// Well-known directories of the game and path helpers.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

class CORE_API FPaths
{
public:
	/** The game's saved-data directory, ending in '/'. */
	static FString GameSavedDir();
	/** Where the engine keeps the configuration files it writes, ending in '/'. */
	static FString GeneratedConfigDir();
	/** The directory part of a path, without the final '/'. */
	static FString GetPath(const FString& InPath);
	/** The file-name part of a path. */
	static FString GetCleanFilename(const FString& InPath);
	static bool FileExists(const FString& InPath);
	static bool DirectoryExists(const FString& InPath);
};
