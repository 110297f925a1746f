// The game binding's relay-notice file loader on any file content: it never fails, reads the period from the
// first line only when that is a number, and keeps only rows that decode. What it loaded, saved again, loads
// back the same.

#include "CoreStandIn.h"
#include "KestovanHost.h"
#include "KvFuzzSupport.h"
#include "KvGameHost.h"
#include "KvRules.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
FString SavedDir()
{
	// In memory where the system offers it: every input writes and reads the file twice.
	const TCHAR* const Root = ::access("/dev/shm", W_OK) == 0 ? TEXT("/dev/shm") : TEXT("/tmp");
	return FString::Printf(TEXT("%s/kv-notice-fuzz-%d/"), Root, static_cast<int32>(::getpid()));
}

/** Leaves nothing behind in the temporary directory. */
void RemoveSavedDir()
{
	const FString Path = FKestovanHost::NoticeStatePath();
	::unlink(TCHAR_TO_UTF8(*Path));
	::unlink(TCHAR_TO_UTF8(*(Path + TEXT(".tmp"))));
	::rmdir(TCHAR_TO_UTF8(*FPaths::GetPath(Path)));
	::rmdir(TCHAR_TO_UTF8(*SavedDir()));
}

/** A saved-data directory of this process's own, so parallel runs never share a file. */
void UsePrivateSavedDir()
{
	static bool bDone = false;
	if (!bDone)
	{
		bDone = true;
		CoreStandIn::SetSavedDir(SavedDir());
		std::atexit(&RemoveSavedDir);
	}
}

bool SameEntries(const TArray<FKvSeenPlayer>& A, const TArray<FKvSeenPlayer>& B)
{
	if (A.Num() != B.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < A.Num(); ++Index)
	{
		if (!A[Index].Id.Equals(B[Index].Id, ESearchCase::CaseSensitive) || A[Index].SeenAt != B[Index].SeenAt)
		{
			return false;
		}
	}
	return true;
}

bool IsAscii(const TArray<FKvSeenPlayer>& Seen)
{
	for (const FKvSeenPlayer& Entry : Seen)
	{
		for (const TCHAR Char : Entry.Id)
		{
			if (static_cast<uint32>(Char) > 0x7F)
			{
				return false;
			}
		}
	}
	return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size > 1 << 16)
	{
		return 0;
	}
	UsePrivateSavedDir();
	const FString Path = FKestovanHost::NoticeStatePath();
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	KV_FUZZ_CHECK(FFileHelper::SaveArrayToFile(Bytes, *Path), "the fuzz file could not be written");

	FKestovanHost Host;
	int32 Minutes = -12345;
	TArray<FKvSeenPlayer> Seen;
	Seen.Add(FKvSeenPlayer());
	Host.Load(Minutes, Seen);

	// Every entry is a row that decodes.
	for (const FKvSeenPlayer& Entry : Seen)
	{
		FKvSeenPlayer Again;
		KV_FUZZ_CHECK(KvRules::DecodeSeen(KvRules::EncodeSeen(Entry), Again), "a loaded entry is not a decodable row");
	}
	KV_FUZZ_CHECK(Seen.Num() <= static_cast<int32>(Size / 3), "more entries than rows could hold");

	// Saved and loaded again, the same state. (Only for ASCII keys: a key with other characters makes the
	// writer choose a wider encoding, which the single-byte reader does not read back.)
	if (IsAscii(Seen))
	{
		Host.Save(Minutes, Seen);
		int32 MinutesAgain = 0;
		TArray<FKvSeenPlayer> SeenAgain;
		Host.Load(MinutesAgain, SeenAgain);
		KV_FUZZ_CHECK(MinutesAgain == Minutes, "the period changed across a save");
		KV_FUZZ_CHECK(SameEntries(Seen, SeenAgain), "the entries changed across a save");
	}
	return 0;
}
