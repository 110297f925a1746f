// Whole-file reading and writing of text and bytes.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "HAL/FileManager.h"

struct CORE_API FFileHelper
{
	struct EEncodingOptions
	{
		enum Type
		{
			/** Single-byte when every character fits, else UTF-16 with a byte-order mark. */
			AutoDetect,
			ForceAnsi,
			ForceUnicode,
			ForceUTF8,
			ForceUTF8WithoutBOM,
		};
	};

	static bool LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags = 0);
	/** The file as text: UTF-16 or UTF-8 by their byte-order marks, else UTF-8. */
	static bool LoadFileToString(FString& Result, const TCHAR* Filename, uint32 Flags = 0);
	/** The file as single-byte text split into lines; a line ends at a line feed, with a carriage return before it. */
	static bool LoadANSITextFileToStrings(
		const TCHAR* InFilename, IFileManager* FileManager, TArray<FString>& OutStrings);
	/**
	 * Writes the whole file, creating missing directories. False only when the file cannot be opened: a write
	 * that fails once it is open (a full disk) still answers true, as the engine's does.
	 */
	static bool SaveStringToFile(const FString& String, const TCHAR* Filename,
		EEncodingOptions::Type EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
	static bool SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
};
