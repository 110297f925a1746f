// The relay-notice file through a save that dies at every possible step: whatever step fails (and every one after
// it, as when the process dies), the file left behind reads back as the previous state or the new one, never as a
// damaged or empty one; and the next save, after the "restart", goes through.

#include "BindingTestFixture.h"
#include "HAL/FileManager.h"

#include <string>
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
	std::string Out = std::to_string(State.Minutes) + " minutes, " + std::to_string(State.Entries.Num()) + " entries";
	return Out;
}
}

class KestovanHostNoticeCrashTest : public FBindingTest
{
protected:
	void TearDown() override
	{
		CoreStandIn::FailFileStepsAfter(-1);
		FBindingTest::TearDown();
	}

	FNoticeState Load()
	{
		FNoticeState State;
		Host.Load(State.Minutes, State.Entries);
		return State;
	}

	void Save(const FNoticeState& State) { Host.Save(State.Minutes, State.Entries); }

	/** The file-system steps one save takes when nothing fails. */
	int32 StepsOfASave(const FNoticeState& State)
	{
		CoreStandIn::FailFileStepsAfter(-1);
		Save(State);
		return CoreStandIn::FileStepsTaken();
	}

	/** No file and no directory for it: the state of a server that never saved. */
	void Forget()
	{
		CoreStandIn::FailFileStepsAfter(-1);
		const FString Path = FKestovanHost::NoticeStatePath();
		IFileManager::Get().Delete(*Path);
		IFileManager::Get().Delete(*(Path + TEXT(".tmp")));
		IFileManager::Get().Delete(*(Path + TEXT(".new")));
		::rmdir(TCHAR_TO_UTF8(*FPaths::GetPath(Path)));
	}

	FKestovanHost Host;
};

TEST_F(KestovanHostNoticeCrashTest, ASaveThatDiesAtAnyStepLeavesThePreviousOrTheNewState)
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
	ASSERT_GE(Steps, 5) << "a save opens, writes, flushes and closes a file, and renames it";

	int32 KeptPrevious = 0;
	int32 GotNext = 0;
	const double SleptBefore = CoreStandIn::SecondsSleptByFileCalls();
	for (int32 DiesAfter = 0; DiesAfter <= Steps; ++DiesAfter)
	{
		CoreStandIn::FailFileStepsAfter(-1);
		Save(Previous);
		ASSERT_TRUE(Load() == Previous);

		CoreStandIn::FailFileStepsAfter(DiesAfter);
		Save(Next);
		// The process "restarts": the disk works again, and the state is read back.
		CoreStandIn::FailFileStepsAfter(-1);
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
	EXPECT_EQ(0.0, CoreStandIn::SecondsSleptByFileCalls() - SleptBefore);
}

TEST_F(KestovanHostNoticeCrashTest, AFirstSaveThatDiesLeavesNoFileRatherThanABrokenOne)
{
	FNoticeState Next;
	Next.Minutes = 90;
	Next.Entries = {Seen(TEXT("1a47e90b08c5b593"), 2900)};
	Forget();
	const int32 Steps = StepsOfASave(Next);
	ASSERT_GE(Steps, 6) << "a first save also makes the directory";
	FNoticeState Defaults;
	Defaults.Minutes = 1440;
	for (int32 DiesAfter = 0; DiesAfter <= Steps; ++DiesAfter)
	{
		Forget();
		CoreStandIn::FailFileStepsAfter(DiesAfter);
		Save(Next);
		CoreStandIn::FailFileStepsAfter(-1);
		const FNoticeState After = Load();
		EXPECT_TRUE(After == Defaults || After == Next)
			<< "a first save that died after " << DiesAfter << " steps left " << Describe(After);
		// The new state is read from beside the file from the moment it is whole under the temporary name.
		EXPECT_EQ(After == Next, DiesAfter >= Steps - 1);
	}
}
