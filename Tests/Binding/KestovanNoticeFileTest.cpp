// The relay-notice state file on its own: its format, bad lines, a disk that refuses the bytes, and a save that
// dies at every possible step. Needs only the engine's core, so it runs on the stand-in and on the engine's own.

#include "FileSteps.h"
#include "HAL/FileManager.h"
#include "KestovanNoticeFile.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
FKvSeenPlayer Seen(const TCHAR* Id, int64 At)
{
	FKvSeenPlayer Entry;
	Entry.Id = Id;
	Entry.SeenAt = At;
	return Entry;
}

/** A state as Load gives it. */
struct FNoticeState
{
	int32 Minutes = 0;
	TArray<FKvSeenPlayer> Entries;

	bool operator==(const FNoticeState& Other) const
	{
		if (Minutes != Other.Minutes || Entries.Num() != Other.Entries.Num())
		{
			return false;
		}
		for (int32 Index = 0; Index < Entries.Num(); ++Index)
		{
			if (!Entries[Index].Id.Equals(Other.Entries[Index].Id, ESearchCase::CaseSensitive) ||
				Entries[Index].SeenAt != Other.Entries[Index].SeenAt)
			{
				return false;
			}
		}
		return true;
	}
};

std::string Describe(const FNoticeState& State)
{
	return std::to_string(State.Minutes) + " minutes, " + std::to_string(State.Entries.Num()) + " entries";
}
}

class KestovanNoticeFileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char Template[] = "/tmp/kv-notice-XXXXXX";
		ASSERT_NE(mkdtemp(Template), nullptr);
		Dir = Template;
		Path = Dir + TEXT("/Kestovan/relay-notice.txt");
	}

	void TearDown() override
	{
		KvFileSteps::FailAfter(-1);
		nftw(
			TCHAR_TO_UTF8(*Dir), [](const char* Name, const struct stat*, int, struct FTW*) { return ::remove(Name); },
			16, FTW_DEPTH | FTW_PHYS);
	}

	FNoticeState Load()
	{
		FNoticeState State;
		KestovanNoticeFile::Load(Path, State.Minutes, State.Entries);
		return State;
	}

	void Save(const FNoticeState& State) { KestovanNoticeFile::Save(Path, State.Minutes, State.Entries); }

	/** The file-system steps one save takes when nothing fails. */
	int32 StepsOfASave(const FNoticeState& State)
	{
		KvFileSteps::FailAfter(-1);
		Save(State);
		return KvFileSteps::Taken();
	}

	/** No file and no directory for it: the state of a server that never saved. */
	void Forget()
	{
		KvFileSteps::FailAfter(-1);
		IFileManager::Get().Delete(*Path);
		IFileManager::Get().Delete(*(Path + TEXT(".tmp")));
		IFileManager::Get().Delete(*(Path + TEXT(".new")));
		::rmdir(TCHAR_TO_UTF8(*FPaths::GetPath(Path)));
	}

	FString Dir;
	FString Path;
};

TEST_F(KestovanNoticeFileTest, RoundTripsAndSurvivesBadLines)
{
	FNoticeState State;
	State.Entries.AddDefaulted();
	KestovanNoticeFile::Load(Path, State.Minutes, State.Entries);
	EXPECT_EQ(State.Minutes, 1440);
	EXPECT_EQ(State.Entries.Num(), 0);

	FNoticeState Written;
	Written.Minutes = 90;
	Written.Entries = {Seen(TEXT("1a47e90b08c5b593"), 2900), Seen(TEXT("811c9dc55bd1e995"), 12)};
	Save(Written);
	TArray<uint8> Bytes;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Bytes, *Path));
	// Single-byte text, every line ending in carriage return and line feed.
	const std::string Text(reinterpret_cast<const char*>(Bytes.GetData()), (size_t)Bytes.Num());
	EXPECT_EQ(Text, "90\r\n1a47e90b08c5b593=2900\r\n811c9dc55bd1e995=12\r\n");
	EXPECT_EQ(IFileManager::Get().FileSize(*(Path + TEXT(".tmp"))), -1);
	EXPECT_TRUE(Load() == Written) << Describe(Load());

	// A first line that is not a number keeps the default period; lines that do not decode are skipped.
	FFileHelper::SaveStringToFile(TEXT("soon\r\nbroken\r\n=5\r\nabc=12.7\r\n\r\nxyz=-5\r\n"), *Path);
	FNoticeState Expected;
	Expected.Minutes = 1440;
	Expected.Entries = {Seen(TEXT("abc"), 12), Seen(TEXT("xyz"), -5)};
	EXPECT_TRUE(Load() == Expected) << Describe(Load());

	FFileHelper::SaveStringToFile(TEXT("90.5\r\n"), *Path);
	EXPECT_EQ(Load().Minutes, 90);
}

TEST_F(KestovanNoticeFileTest, ASaveThatCannotBeWrittenLeavesTheLastGoodFile)
{
	FNoticeState Good;
	Good.Minutes = 60;
	Good.Entries = {Seen(TEXT("1a47e90b08c5b593"), 1)};
	Save(Good);
	FNoticeState Next;
	Next.Minutes = 120;
	Next.Entries = {Seen(TEXT("1a47e90b08c5b593"), 1), Seen(TEXT("811c9dc55bd1e995"), 2)};

	// Something in the way of the temporary file.
	const std::string Temporary = ToStd(Path + TEXT(".tmp"));
	ASSERT_EQ(::mkdir(Temporary.c_str(), 0755), 0);
	Save(Next);
	EXPECT_TRUE(Load() == Good) << Describe(Load());
	::rmdir(Temporary.c_str());

	// A full disk: the scratch file opens but takes no bytes, and the engine's helper still answers true.
	const std::string Scratch = ToStd(Path + TEXT(".new"));
	::unlink(Scratch.c_str());
	ASSERT_EQ(::symlink("/dev/full", Scratch.c_str()), 0);
	Save(Next);
	EXPECT_TRUE(Load() == Good) << Describe(Load());
	::unlink(Scratch.c_str());

	Save(Next);
	EXPECT_TRUE(Load() == Next) << Describe(Load());
}

// Whatever step fails (and every one after it, as when the process dies), the file left behind reads back as the
// previous state or the new one, never as a damaged or empty one; and the next save, after the "restart", goes
// through.
TEST_F(KestovanNoticeFileTest, ASaveThatDiesAtAnyStepLeavesThePreviousOrTheNewState)
{
	FNoticeState Previous;
	Previous.Minutes = 60;
	Previous.Entries = {Seen(TEXT("1a47e90b08c5b593"), 2900), Seen(TEXT("0b0b0b0b0b0b0b0b"), 3100)};
	FNoticeState Next;
	Next.Minutes = 120;
	Next.Entries = Previous.Entries;
	for (int32 Index = 0; Index < 300; ++Index)
	{
		Next.Entries.Add(Seen(*FString::Printf(TEXT("%016x"), Index * 7919), 4000 + Index));
	}
	Save(Previous);
	const int32 Steps = StepsOfASave(Next);
	ASSERT_GE(Steps, 5) << "a save opens, writes and closes a file, and renames it";

	int32 KeptPrevious = 0;
	int32 GotNext = 0;
	const double SleptBefore = KvFileSteps::SecondsSlept();
	for (int32 DiesAfter = 0; DiesAfter <= Steps; ++DiesAfter)
	{
		KvFileSteps::FailAfter(-1);
		Save(Previous);
		ASSERT_TRUE(Load() == Previous);

		KvFileSteps::FailAfter(DiesAfter);
		Save(Next);
		// The process "restarts": the disk works again, and the state is read back.
		KvFileSteps::FailAfter(-1);
		const FNoticeState After = Load();
		EXPECT_TRUE(After == Previous || After == Next)
			<< "a save that died after " << DiesAfter << " of " << Steps << " steps left " << Describe(After);
		KeptPrevious += After == Previous ? 1 : 0;
		GotNext += After == Next ? 1 : 0;

		// Whatever the dead save left behind, the next one goes through.
		Save(Next);
		EXPECT_TRUE(Load() == Next) << "the save after a crash after " << DiesAfter << " steps did not go through";
	}
	// The new state shows once the old file is gone (it is then read from beside it) and once the save finished.
	EXPECT_EQ(Steps - 1, KeptPrevious);
	EXPECT_EQ(2, GotNext);
	// The engine's file manager retries a failed delete or rename after sleeping; a save never lets it.
	EXPECT_EQ(0.0, KvFileSteps::SecondsSlept() - SleptBefore);
}

TEST_F(KestovanNoticeFileTest, AFirstSaveThatDiesLeavesNoFileRatherThanABrokenOne)
{
	FNoticeState Next;
	Next.Minutes = 90;
	Next.Entries = {Seen(TEXT("1a47e90b08c5b593"), 2900)};
	Forget();
	const int32 Steps = StepsOfASave(Next);
	ASSERT_GE(Steps, 6) << "a first save also makes the directory";
	FNoticeState Defaults;
	Defaults.Minutes = 1440;
	bool bNextShown = false;
	for (int32 DiesAfter = 0; DiesAfter <= Steps; ++DiesAfter)
	{
		Forget();
		KvFileSteps::FailAfter(DiesAfter);
		Save(Next);
		KvFileSteps::FailAfter(-1);
		const FNoticeState After = Load();
		EXPECT_TRUE(After == Defaults || After == Next)
			<< "a first save that died after " << DiesAfter << " steps left " << Describe(After);
		// The new state is read from beside the file from the moment it is whole under the temporary name, and
		// stays from then on.
		EXPECT_TRUE(!bNextShown || After == Next) << "died after " << DiesAfter << " of " << Steps << " steps";
		bNextShown = After == Next;
		EXPECT_TRUE(DiesAfter > 0 || After == Defaults) << "a save that took no step left a state";
	}
	EXPECT_TRUE(bNextShown) << "a first save that finished left no state";
}
