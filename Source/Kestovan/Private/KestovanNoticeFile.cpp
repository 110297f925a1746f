#include "KestovanNoticeFile.h"

#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "KvRules.h"

namespace KestovanNoticeFile
{
void Load(const FString& Path, int32& OutRepeatMinutes, TArray<FKvSeenPlayer>& OutSeen)
{
	OutRepeatMinutes = 1440;
	OutSeen.Empty();
	// With no file, a save died between deleting the old file and renaming the new one into its place; the new
	// one is beside it, whole.
	TArray<FString> Lines;
	const FString From = FPaths::FileExists(Path) ? Path : Path + TEXT(".tmp");
	if (!FFileHelper::LoadANSITextFileToStrings(*From, nullptr, Lines) || Lines.Num() == 0)
	{
		return;
	}
	if (Lines[0].IsNumeric())
	{
		// Read wide and clamped, so an overlong number cannot wrap around into a plausible period.
		const int64 Minutes = FCString::Atoi64(*Lines[0]);
		OutRepeatMinutes = (int32)FMath::Clamp<int64>(Minutes, MIN_int32, MAX_int32);
	}
	for (int32 Index = 1; Index < Lines.Num(); Index++)
	{
		FKvSeenPlayer Entry;
		if (KvRules::DecodeSeen(Lines[Index], Entry))
		{
			OutSeen.Add(Entry);
		}
	}
}

void Save(const FString& Path, int32 RepeatMinutes, const TArray<FKvSeenPlayer>& Seen)
{
	FString Text = FString::Printf(TEXT("%d\r\n"), RepeatMinutes);
	for (const FKvSeenPlayer& Entry : Seen)
	{
		Text += KvRules::EncodeSeen(Entry);
		Text += TEXT("\r\n");
	}

	// The engine's move is not atomic: it deletes the old file and then renames, and it sleeps on the game thread
	// between retries unless told not to. So the text is written whole to a scratch file, renamed to the
	// temporary name (which therefore only ever holds a whole state), and that is moved over the file. A crash
	// between the delete and the rename leaves the temporary one, which Load reads and the next save puts in place
	// before anything else.
	const FString Temporary = Path + TEXT(".tmp");
	const FString Scratch = Path + TEXT(".new");
	IFileManager& Files = IFileManager::Get();
	if (!FPaths::FileExists(Path) && FPaths::FileExists(Temporary) &&
		!Files.Move(*Path, *Temporary, true, true, false, true))
	{
		return;
	}
	// Single-byte text, one byte per character, as Load reads it. The engine's helper answers true even when the
	// disk refused the bytes (a full disk), so the scratch file is measured before it may replace anything.
	if (FFileHelper::SaveStringToFile(Text, *Scratch, FFileHelper::EEncodingOptions::ForceAnsi) &&
		Files.FileSize(*Scratch) == Text.Len() && Files.Move(*Temporary, *Scratch, true, true, false, true))
	{
		Files.Move(*Path, *Temporary, true, true, false, true);
	}
}
}
