// The stand-in's object system, configuration cache and command-line parsing: the behaviour the game binding
// relies on from the engine.

#include "CoreStandIn.h"
#include "CoreUObject.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/CoreMisc.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "KvTestDoubles.h"

#include <gtest/gtest.h>

TEST(ObjectSystemTest, AWeakPointerIsValidStaleOrNeither)
{
	TWeakObjectPtr<UObject> Never;
	EXPECT_FALSE(Never.IsValid());
	EXPECT_FALSE(Never.IsStale());

	UObject* Object = NewObject<UObject>();
	TWeakObjectPtr<UObject> Weak(Object);
	EXPECT_EQ(Weak.Get(), Object);
	EXPECT_FALSE(Weak.IsStale());

	// Pending kill makes the pointer invalid, but the typed pointer counts it as stale only when asked (the
	// untyped one does by default); after collection the object is gone for good.
	Object->MarkPendingKill();
	EXPECT_EQ(Weak.Get(), nullptr);
	EXPECT_FALSE(Weak.IsStale());
	EXPECT_TRUE(Weak.IsStale(true));
	EXPECT_TRUE(FWeakObjectPtr(Object).IsStale());
	CollectGarbage();
	EXPECT_TRUE(Weak.IsStale());

	// A new object in the freed slot is not the old one.
	UObject* Replacement = NewObject<UObject>();
	EXPECT_EQ(Weak.Get(), nullptr);
	EXPECT_TRUE(Weak.IsStale());

	// Set to no object: neither valid nor stale.
	Weak = nullptr;
	EXPECT_FALSE(Weak.IsStale());
	Replacement->MarkPendingKill();
	CollectGarbage();
}

TEST(ObjectSystemTest, AServersOwnConfigurationFileKeepsEveryKeyAsWritten)
{
	FConfigFile File;
	File.ProcessInputFileContents(TEXT("; a comment\n"
									   "[Section]\n"
									   "Plain=one\n"
									   "Quoted=\"with spaces\"\n"
									   "List=a\n"
									   "List=b\n"
									   "Plain=two\n"
									   "+List=c\n"
									   "-List=a\n"
									   "[Other]\n"
									   "!Gone=x\n"));
	const FConfigSection* Section = File.FindSection(TEXT("Section"));
	ASSERT_NE(Section, nullptr);
	// A key given twice reads as its last line; a list is every line of its key.
	EXPECT_EQ(*Section->Find(TEXT("plain")), FString(TEXT("two")));
	EXPECT_EQ(*Section->Find(TEXT("Quoted")), FString(TEXT("with spaces")));
	TArray<FString> List;
	Section->MultiFind(TEXT("List"), List);
	EXPECT_EQ(List, TArray<FString>({TEXT("a"), TEXT("b")}));
	// The array forms of the engine's default files are keys of their own in a server's file.
	EXPECT_EQ(*Section->Find(TEXT("+List")), FString(TEXT("c")));
	EXPECT_NE(File.FindSection(TEXT("Other"))->Find(TEXT("!Gone")), nullptr);
	EXPECT_EQ(File.FindSection(TEXT("Missing")), nullptr);
}

TEST(ObjectSystemTest, AnEditOnDiskIsSeenOnlyWhenTheFileIsReadAgain)
{
	char Template[] = "/tmp/kv-standin-config-XXXXXX";
	CoreStandIn::SetSavedDir(FString(mkdtemp(Template)) + TEXT("/"));
	FString File;
	ASSERT_TRUE(FConfigCacheIni::LoadGlobalIniFile(File, TEXT("Probe")));
	EXPECT_EQ(File, FPaths::GeneratedConfigDir() + TEXT("LinuxServer/Probe.ini"));
	// Reading a missing file made it, as the engine does.
	EXPECT_TRUE(FPaths::FileExists(File));
	FFileHelper::SaveStringToFile(TEXT("[S]\nKey=one\n"), *File);
	// The file was cached (empty) before it was written.
	FString Value;
	EXPECT_FALSE(GConfig->GetString(TEXT("S"), TEXT("Key"), Value, File));
	FConfigCacheIni::LoadGlobalIniFile(File, TEXT("Probe"));
	EXPECT_FALSE(GConfig->GetString(TEXT("S"), TEXT("Key"), Value, File)) << "cached: read only once";
	FConfigCacheIni::LoadGlobalIniFile(File, TEXT("Probe"), nullptr, true);
	ASSERT_TRUE(GConfig->GetString(TEXT("S"), TEXT("Key"), Value, File));
	EXPECT_EQ(Value, FString(TEXT("one")));
	::remove(TCHAR_TO_UTF8(*File));
}

TEST(ObjectSystemTest, ConsoleCommandsGoToTheFirstRegisteredHandlerThatTakesThem)
{
	struct FHandler : public FSelfRegisteringExec
	{
		const TCHAR* Word;
		TArray<FString> Seen;
		explicit FHandler(const TCHAR* InWord)
			: Word(InWord)
		{
		}
		virtual bool Exec(UWorld*, const TCHAR* Cmd, FOutputDevice&) override
		{
			Seen.Add(Cmd);
			const TCHAR* Rest = Cmd;
			return FParse::Command(&Rest, Word);
		}
	};
	struct FNowhere : public FOutputDevice
	{
		virtual void Serialize(const TCHAR*, ELogVerbosity::Type, const FName&) override {}
	} Ignored;
	FHandler First(TEXT("one"));
	{
		FHandler Second(TEXT("two"));
		EXPECT_TRUE(StaticExec(nullptr, TEXT("two x"), Ignored));
		EXPECT_TRUE(StaticExec(nullptr, TEXT("one"), Ignored));
		EXPECT_EQ(Second.Seen, TArray<FString>({TEXT("two x")}));
	}
	EXPECT_FALSE(FSelfRegisteringExec::StaticExec(nullptr, TEXT("two"), Ignored)) << "a destroyed handler is gone";
	EXPECT_EQ(First.Seen.Num(), 3);

	// A command word: after blanks, any letter case, and not followed by a letter or digit.
	const struct
	{
		const TCHAR* Stream;
		bool bTaken;
		const TCHAR* Rest;
	} Cases[] = {
		{TEXT("Kestovan status"), true, TEXT("status")},
		{TEXT(" \tkestovan\t  reload "), true, TEXT("reload ")},
		{TEXT("KESTOVAN"), true, TEXT("")},
		{TEXT("Kestovan-status"), true, TEXT("-status")},
		{TEXT("  Kestovan2 status"), false, TEXT("Kestovan2 status")},
		{TEXT("Kestova"), false, TEXT("Kestova")},
	};
	for (const auto& Case : Cases)
	{
		const TCHAR* Stream = Case.Stream;
		EXPECT_EQ(FParse::Command(&Stream, TEXT("Kestovan")), Case.bTaken) << ToStd(Case.Stream);
		EXPECT_EQ(FString(Stream), FString(Case.Rest)) << ToStd(Case.Stream);
	}
}

TEST(ObjectSystemTest, CommandLineValuesAndSwitches)
{
	const TCHAR* Line =
		TEXT("CTF-Face?Game=CTF -Port=7000 -Name=\"Ann Lee\" -Flag -NotFlagged=1 \"-Quoted=x y\" -Bad=x1 ")
			TEXT("-List=a,b -Call=f(x) -Spaced=  v -Wide=4294974296 -XKey=1");
	FString Text;
	EXPECT_TRUE(FParse::Value(Line, TEXT("name="), Text));
	EXPECT_EQ(Text, FString(TEXT("Ann Lee")));
	EXPECT_TRUE(FParse::Value(Line, TEXT("Game="), Text));
	EXPECT_EQ(Text, FString(TEXT("CTF")));
	// A quoted option is found and read up to its closing quote.
	EXPECT_TRUE(FParse::Value(Line, TEXT("Quoted="), Text));
	EXPECT_EQ(Text, FString(TEXT("x y")));
	// A value ends at a comma unless asked not to, never at a parenthesis; leading blanks are skipped.
	EXPECT_TRUE(FParse::Value(Line, TEXT("List="), Text));
	EXPECT_EQ(Text, FString(TEXT("a")));
	EXPECT_TRUE(FParse::Value(Line, TEXT("List="), Text, false));
	EXPECT_EQ(Text, FString(TEXT("a,b")));
	EXPECT_TRUE(FParse::Value(Line, TEXT("Call="), Text));
	EXPECT_EQ(Text, FString(TEXT("f(x)")));
	EXPECT_TRUE(FParse::Value(Line, TEXT("Spaced="), Text));
	EXPECT_EQ(Text, FString(TEXT("v")));
	// A key only matches where a word starts.
	EXPECT_FALSE(FParse::Value(Line, TEXT("Key="), Text));

	// The number form answers true whenever the key is there, with Atoi of what follows.
	int32 Number = 0;
	EXPECT_TRUE(FParse::Value(Line, TEXT("Port="), Number));
	EXPECT_EQ(Number, 7000);
	EXPECT_TRUE(FParse::Value(Line, TEXT("Bad="), Number));
	EXPECT_EQ(Number, 0);
	EXPECT_TRUE(FParse::Value(Line, TEXT("Wide="), Number));
	EXPECT_EQ(Number, 7000);
	Number = 5;
	EXPECT_FALSE(FParse::Value(Line, TEXT("Missing="), Number));
	EXPECT_EQ(Number, 5);

	EXPECT_TRUE(FParse::Param(Line, TEXT("flag")));
	EXPECT_FALSE(FParse::Param(Line, TEXT("NotFlag")));
	EXPECT_FALSE(FParse::Param(Line, TEXT("Face")));
}
