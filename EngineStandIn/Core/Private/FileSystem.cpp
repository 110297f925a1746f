// Paths, the file manager and the whole-file helpers, over POSIX calls.
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Containers/StringConv.h"
#include "CoreStandIn.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** The file-system form of a path. */
FString Native(const TCHAR* Path)
{
	return FString(Path ? Path : TEXT(""));
}

bool StatPath(const FString& Path, struct stat& Out)
{
	return !Path.IsEmpty() && ::stat(TCHAR_TO_UTF8(*Path), &Out) == 0;
}

FString& SavedDirText()
{
	static FString Dir(TEXT("Saved/"));
	return Dir;
}

/** Steps allowed before the file functions start failing (negative: no limit), and steps taken. */
int32 GStepsAllowed = -1;
int32 GStepsTaken = 0;

double GSecondsSlept = 0.0;

/** The engine's FPlatformProcess::Sleep, counted. */
void SleepOnThisThread(double Seconds)
{
	GSecondsSlept += Seconds;
	::usleep((useconds_t)(Seconds * 1e6));
}

/** Counts one file-system step; false when it is to fail. */
bool FileStep()
{
	if (GStepsAllowed >= 0 && GStepsTaken >= GStepsAllowed)
	{
		return false;
	}
	++GStepsTaken;
	return true;
}
}

void CoreStandIn::FailFileStepsAfter(int32 Steps)
{
	GStepsAllowed = Steps;
	GStepsTaken = 0;
}

int32 CoreStandIn::FileStepsTaken()
{
	return GStepsTaken;
}

double CoreStandIn::SecondsSleptByFileCalls()
{
	return GSecondsSlept;
}

void CoreStandIn::SetSavedDir(const FString& Dir)
{
	FString Normalised = Dir;
	if (!Normalised.IsEmpty() && !Normalised.EndsWith(TEXT("/")))
	{
		Normalised += TEXT("/");
	}
	SavedDirText() = Normalised;
	ResetConfig();
}

FString FPaths::GameSavedDir()
{
	return SavedDirText();
}

FString FPaths::GeneratedConfigDir()
{
	return GameSavedDir() + TEXT("Config/");
}

FString FPaths::GetPath(const FString& InPath)
{
	int32 Slash = INDEX_NONE;
	return InPath.FindLastChar(TEXT('/'), Slash) ? InPath.Left(Slash) : FString();
}

FString FPaths::GetCleanFilename(const FString& InPath)
{
	int32 Slash = INDEX_NONE;
	return InPath.FindLastChar(TEXT('/'), Slash) ? InPath.Mid(Slash + 1) : InPath;
}

bool FPaths::FileExists(const FString& InPath)
{
	struct stat Info;
	return StatPath(InPath, Info) && S_ISREG(Info.st_mode);
}

bool FPaths::DirectoryExists(const FString& InPath)
{
	struct stat Info;
	return StatPath(InPath, Info) && S_ISDIR(Info.st_mode);
}

IFileManager& IFileManager::Get()
{
	static IFileManager Manager;
	return Manager;
}

bool IFileManager::Move(const TCHAR* Dest, const TCHAR* Src, bool, bool, bool, bool bDoNotRetryOrError)
{
	// As the engine's generic file manager: Replace is not looked at; an existing destination is deleted first,
	// and only then is the source renamed, so between the two there is no file at Dest. Each failure is retried
	// after half a second on the calling thread unless bDoNotRetryOrError: once for the delete, ten times for
	// the rename.
	const FString To = Native(Dest);
	MakeDirectory(*FPaths::GetPath(To), true);
	const auto DeleteDest = [&To]() { return FileStep() && (::unlink(TCHAR_TO_UTF8(*To)) == 0 || errno == ENOENT); };
	if (FPaths::FileExists(To) && !DeleteDest() && !bDoNotRetryOrError)
	{
		SleepOnThisThread(0.5);
		if (!DeleteDest())
		{
			return false;
		}
	}
	const auto Rename = [&To, Src]() { return FileStep() && ::rename(TCHAR_TO_UTF8(Src), TCHAR_TO_UTF8(*To)) == 0; };
	if (Rename())
	{
		return true;
	}
	for (int32 Retry = 0; !bDoNotRetryOrError && Retry < 10; ++Retry)
	{
		SleepOnThisThread(0.5);
		if (Rename())
		{
			return true;
		}
	}
	return false;
}

bool IFileManager::Delete(const TCHAR* Filename, bool RequireExists, bool, bool)
{
	if (!FileStep())
	{
		return false;
	}
	if (::unlink(TCHAR_TO_UTF8(Filename)) == 0)
	{
		return true;
	}
	return errno == ENOENT && !RequireExists;
}

bool IFileManager::MakeDirectory(const TCHAR* Path, bool Tree)
{
	const FString Dir = Native(Path);
	if (Dir.IsEmpty() || FPaths::DirectoryExists(Dir))
	{
		return true;
	}
	if (Tree)
	{
		const FString Parent = FPaths::GetPath(Dir);
		if (!Parent.IsEmpty() && Parent != Dir)
		{
			MakeDirectory(*Parent, true);
		}
	}
	return FileStep() && (::mkdir(TCHAR_TO_UTF8(*Dir), 0755) == 0 || errno == EEXIST);
}

int64 IFileManager::FileSize(const TCHAR* Filename)
{
	struct stat Info;
	return StatPath(Native(Filename), Info) && S_ISREG(Info.st_mode) ? (int64)Info.st_size : -1;
}

bool FFileHelper::LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32)
{
	Result.Reset();
	FILE* File = std::fopen(TCHAR_TO_UTF8(Filename), "rb");
	if (!File)
	{
		return false;
	}
	uint8 Chunk[4096];
	size_t Read = 0;
	while ((Read = std::fread(Chunk, 1, sizeof(Chunk), File)) > 0)
	{
		Result.Append(Chunk, (int32)Read);
	}
	const bool bOk = !std::ferror(File);
	std::fclose(File);
	return bOk;
}

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename, uint32 Flags)
{
	TArray<uint8> Bytes;
	if (!LoadFileToArray(Bytes, Filename, Flags))
	{
		return false;
	}
	Result.Empty();
	const int32 Size = Bytes.Num();
	if (Size >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE)
	{
		for (int32 At = 2; At + 1 < Size; At += 2)
		{
			Result.AppendChar((TCHAR)(Bytes[At] | (Bytes[At + 1] << 8)));
		}
		return true;
	}
	const int32 Skip = Size >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF ? 3 : 0;
	const FUTF8ToTCHAR Text((const ANSICHAR*)Bytes.GetData() + Skip, Size - Skip);
	Result = FString(Text.Length(), Text.Get());
	return true;
}

bool FFileHelper::LoadANSITextFileToStrings(const TCHAR* InFilename, IFileManager*, TArray<FString>& OutStrings)
{
	TArray<uint8> Bytes;
	if (!LoadFileToArray(Bytes, InFilename))
	{
		return false;
	}
	OutStrings.Reset();
	FString Line;
	for (int32 At = 0; At < Bytes.Num(); At++)
	{
		const uint8 Byte = Bytes[At];
		if (Byte == '\n')
		{
			if (Line.EndsWith(TEXT("\r")))
			{
				Line = Line.LeftChop(1);
			}
			OutStrings.Add(Line);
			Line.Reset();
		}
		else if (Byte != 0)
		{
			Line.AppendChar((TCHAR)Byte);
		}
	}
	if (!Line.IsEmpty())
	{
		if (Line.EndsWith(TEXT("\r")))
		{
			Line = Line.LeftChop(1);
		}
		OutStrings.Add(Line);
	}
	return true;
}

bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename, IFileManager* FileManager, uint32)
{
	IFileManager& Files = FileManager ? *FileManager : IFileManager::Get();
	Files.MakeDirectory(*FPaths::GetPath(Filename), true);
	FILE* File = FileStep() ? std::fopen(TCHAR_TO_UTF8(Filename), "wb") : nullptr;
	if (!File)
	{
		return false;
	}
	// A failing write step tears the write: half the bytes reach the disk.
	const bool bWriteStep = FileStep();
	const size_t ToWrite = bWriteStep ? (size_t)Array.Num() : (size_t)Array.Num() / 2;
	if (ToWrite > 0)
	{
		std::fwrite(Array.GetData(), 1, ToWrite, File);
	}
	if (FileStep())
	{
		std::fflush(File);
	}
	// The handle is released even when the step fails, as a dying process's handles are.
	FileStep();
	std::fclose(File);
	// As the engine's: once the file is open the answer is true, whether or not the bytes reached the disk (its
	// file writer records a failed write, but the helper never asks).
	return true;
}

bool FFileHelper::SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions::Type EncodingOptions,
	IFileManager* FileManager, uint32 WriteFlags)
{
	bool bSingleByte = EncodingOptions == EEncodingOptions::ForceAnsi;
	if (EncodingOptions == EEncodingOptions::AutoDetect)
	{
		bSingleByte = true;
		for (const TCHAR Char : String)
		{
			if ((uint32)Char > 0x7F)
			{
				bSingleByte = false;
				break;
			}
		}
	}
	TArray<uint8> Bytes;
	if (bSingleByte)
	{
		for (const TCHAR Char : String)
		{
			Bytes.Add((uint32)Char > 0xFF ? (uint8)'?' : (uint8)Char);
		}
	}
	else if (EncodingOptions == EEncodingOptions::ForceUTF8 || EncodingOptions == EEncodingOptions::ForceUTF8WithoutBOM)
	{
		if (EncodingOptions == EEncodingOptions::ForceUTF8)
		{
			Bytes.Append((const uint8*)"\xEF\xBB\xBF", 3);
		}
		const FTCHARToUTF8 Utf8(*String, String.Len());
		Bytes.Append((const uint8*)Utf8.Get(), Utf8.Length());
	}
	else
	{
		// UTF-16 little-endian with its byte-order mark; characters beyond the basic plane become pairs.
		Bytes.Add(0xFF);
		Bytes.Add(0xFE);
		for (const TCHAR Char : String)
		{
			uint32 Code = (uint32)Char;
			if (Code > 0xFFFF && Code <= 0x10FFFF)
			{
				Code -= 0x10000;
				const uint16 High = (uint16)(0xD800 + (Code >> 10));
				const uint16 Low = (uint16)(0xDC00 + (Code & 0x3FF));
				Bytes.Add((uint8)(High & 0xFF));
				Bytes.Add((uint8)(High >> 8));
				Bytes.Add((uint8)(Low & 0xFF));
				Bytes.Add((uint8)(Low >> 8));
				continue;
			}
			const uint16 Unit = Code > 0xFFFF ? 0xFFFD : (uint16)Code;
			Bytes.Add((uint8)(Unit & 0xFF));
			Bytes.Add((uint8)(Unit >> 8));
		}
	}
	return SaveArrayToFile(Bytes, Filename, FileManager, WriteFlags);
}
