// The operator's settings on the object system: the server's own "Kestovan.ini" read into the settings' class
// default object, the section written for a fresh server, the file read again by "Kestovan reload", the
// command line on top. Runs on the stand-in and, as an engine program, on the engine's own CoreUObject.

#include "CoreMinimal.h"
#include "HAL/FileManager.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "KestovanConfig.h"
#include "KestovanSettings.h"
#include "ObjectSystem.h"
#include "TestText.h"

#include <gtest/gtest.h>

namespace
{
FString Text(const FString& Value)
{
	return Value;
}
FString Text(int32 Value)
{
	return FString::Printf(TEXT("%d"), Value);
}
FString Text(bool bValue)
{
	return bValue ? TEXT("True") : TEXT("False");
}
FString Text(const TArray<FString>& Values)
{
	FString Joined;
	for (const FString& Value : Values)
	{
		Joined += (Joined.IsEmpty() ? TEXT("") : TEXT(",")) + Value;
	}
	return Joined;
}

/**
 * Every key of the section: its line in a fresh server's file (none for an empty list) and the value that stands
 * for, then lines an operator writes for another value and the value read from them. Adding a key is adding a row.
 */
struct FKey
{
	const TCHAR* FreshLine;
	const TCHAR* Default;
	const TCHAR* Lines;
	const TCHAR* Edited;
	FString (*Value)(const UKestovanSettings&);
};

const FKey Keys[] = {
	{TEXT("HostName=relay.kestovan.net"), TEXT("relay.kestovan.net"), TEXT("HostName=relay.example.org"),
		TEXT("relay.example.org"), [](const UKestovanSettings& Settings) { return Text(Settings.HostName); }},
	{TEXT("Port=13000"), TEXT("13000"), TEXT("Port=14000"), TEXT("14000"),
		[](const UKestovanSettings& Settings) { return Text(Settings.Port); }},
	{TEXT("Token="), TEXT(""), TEXT("Token=\"s3cret token\""), TEXT("s3cret token"),
		[](const UKestovanSettings& Settings) { return Text(Settings.Token); }},
	{TEXT("ReconnectInterval=5"), TEXT("5"), TEXT("ReconnectInterval=9"), TEXT("9"),
		[](const UKestovanSettings& Settings) { return Text(Settings.ReconnectInterval); }},
	{TEXT("MaxFrameBytes=60000"), TEXT("60000"), TEXT("MaxFrameBytes=32000"), TEXT("32000"),
		[](const UKestovanSettings& Settings) { return Text(Settings.MaxFrameBytes); }},
	{TEXT("bDebug=False"), TEXT("False"), TEXT("bDebug=True"), TEXT("True"),
		[](const UKestovanSettings& Settings) { return Text(Settings.bDebug); }},
	{TEXT("bAllowRemoteControl=True"), TEXT("True"), TEXT("bAllowRemoteControl=False"), TEXT("False"),
		[](const UKestovanSettings& Settings) { return Text(Settings.bAllowRemoteControl); }},
	{nullptr, TEXT(""), TEXT("DisabledRemoteCommands=restartprocess\r\nDisabledRemoteCommands=ban"),
		TEXT("restartprocess,ban"),
		[](const UKestovanSettings& Settings) { return Text(Settings.DisabledRemoteCommands); }},
	{TEXT("bRelayHubInstances=False"), TEXT("False"), TEXT("bRelayHubInstances=True"), TEXT("True"),
		[](const UKestovanSettings& Settings) { return Text(Settings.bRelayHubInstances); }},
};

/** The error lines written to the log while it is attached. */
class FErrorLines : public FOutputDevice
{
public:
	TArray<FString> Lines;

	virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName&) override
	{
		if (Verbosity == ELogVerbosity::Error)
		{
			Lines.Add(V);
		}
	}

	bool Has(const TCHAR* Fragment) const
	{
		return Lines.ContainsByPredicate([Fragment](const FString& Line) { return Line.Contains(Fragment); });
	}
};
}

class KestovanSettingsTest : public ::testing::Test
{
protected:
	/** The server as it started, before any test ran. */
	struct FStartUp
	{
		/** Each key's value, in the order of Keys. */
		TArray<FString> Values;
		bool bHadSection = false;
		/** Whether the runtime's first start wrote the section, and the file it left. */
		bool bWrote = false;
		FString Written;
	};

	static FStartUp& StartUp()
	{
		static FStartUp Record;
		return Record;
	}

	static void SetUpTestSuite()
	{
		KvObjectSystem::StartAsFreshServer();
		UKestovanSettings& Settings = *GetMutableDefault<UKestovanSettings>();
		FStartUp& Record = StartUp();
		for (const FKey& Key : Keys)
		{
			Record.Values.Add(Key.Value(Settings));
		}
		const FString File = Settings.GetClass()->GetConfigName();
		Record.bHadSection = GConfig->DoesSectionExist(KestovanConfig::Section, File);
		Record.bWrote = KestovanConfig::WriteSectionIfMissing(Settings);
		FFileHelper::LoadFileToString(Record.Written, *File);
	}

	void SetUp() override
	{
		Settings = GetMutableDefault<UKestovanSettings>();
		File = Settings->GetClass()->GetConfigName();
		FCommandLine::Set(TEXT(""));
		GLog->AddOutputDevice(&Log);
	}

	void TearDown() override
	{
		GLog->RemoveOutputDevice(&Log);
		FCommandLine::Set(TEXT(""));
	}

	/** Writes the server's file as Text and does what "Kestovan reload" does. */
	void Write(const FString& Text)
	{
		ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, *File));
		Log.Lines.Empty();
		KestovanConfig::Reload(*Settings);
	}

	/** Writes the section holding Lines (lines ended as an editor on Windows ends them) and reloads. */
	void Edit(const FString& Lines)
	{
		Write(FString(TEXT("[")) + KestovanConfig::Section + TEXT("]\r\n") + Lines + TEXT("\r\n"));
	}

	/** Every key at its edited value. */
	void EditEveryKey()
	{
		FString Lines;
		for (const FKey& Key : Keys)
		{
			Lines += FString(Key.Lines) + TEXT("\r\n");
		}
		Edit(Lines);
	}

	UKestovanSettings* Settings = nullptr;
	FString File;
	FErrorLines Log;
};

TEST_F(KestovanSettingsTest, AFreshServerHasTheDefaultsAndWritesEveryKeyForTheOperator)
{
	const FStartUp& Record = StartUp();
	int32 FreshLines = 0;
	for (int32 Index = 0; Index < (int32)ARRAY_COUNT(Keys); ++Index)
	{
		EXPECT_EQ(Record.Values[Index], FString(Keys[Index].Default)) << ToStd(Keys[Index].Lines);
		FreshLines += Keys[Index].FreshLine ? 1 : 0;
	}
	EXPECT_FALSE(Record.bHadSection);
	EXPECT_TRUE(Record.bWrote);
	TArray<FString> Lines;
	Record.Written.ParseIntoArrayLines(Lines);
	ASSERT_EQ(Lines.Num(), 1 + FreshLines) << ToStd(Record.Written);
	EXPECT_EQ(Lines[0], FString(TEXT("[")) + KestovanConfig::Section + TEXT("]"));
	for (const FKey& Key : Keys)
	{
		EXPECT_TRUE(!Key.FreshLine || Lines.Contains(FString(Key.FreshLine))) << ToStd(Key.Lines);
	}
}

TEST_F(KestovanSettingsTest, EveryKeyIsReadFromTheServersOwnFileAndAReloadTakesInAnEdit)
{
	EXPECT_EQ(File, FPaths::GameSavedDir() + TEXT("Config/LinuxServer/Kestovan.ini"));
	EditEveryKey();
	for (const FKey& Key : Keys)
	{
		EXPECT_EQ(Key.Value(*Settings), FString(Key.Edited)) << ToStd(Key.Lines);
	}

	// A key changed is read again; keys no longer in the file keep their values until the server restarts.
	Edit(TEXT("Port=15000"));
	EXPECT_EQ(Settings->Port, 15000);
	for (const FKey& Key : Keys)
	{
		EXPECT_TRUE(FString(Key.Lines).StartsWith(TEXT("Port=")) || Key.Value(*Settings) == Key.Edited)
			<< ToStd(Key.Lines);
	}

	// Section and key names in any letter case.
	Write(TEXT("[/script/kestovan.kestovansettings]\nport=16000\n"));
	EXPECT_EQ(Settings->Port, 16000);
}

TEST_F(KestovanSettingsTest, ReadingTheFileWritesItBackInTheEnginesOwnForm)
{
	Write(FString(TEXT("; the operator's note\n[")) + KestovanConfig::Section +
		TEXT("]\nHostName=relay.example.org ; not a comment\nToken=abc // dropped\n+DisabledRemoteCommands=kick\n"));
	EXPECT_EQ(Settings->HostName, FString(TEXT("relay.example.org ; not a comment")));
	EXPECT_EQ(Settings->Token, FString(TEXT("abc")));
	FString OnDisk;
	ASSERT_TRUE(FFileHelper::LoadFileToString(OnDisk, *File));
	EXPECT_FALSE(OnDisk.Contains(TEXT("the operator's note"))) << ToStd(OnDisk);
	EXPECT_FALSE(OnDisk.Contains(TEXT("dropped"))) << ToStd(OnDisk);
	EXPECT_TRUE(OnDisk.Contains(TEXT("+DisabledRemoteCommands=kick"))) << ToStd(OnDisk);
}

TEST_F(KestovanSettingsTest, FlagsAreReadInTheWordsTheEngineKnows)
{
	// 1: true, 0: false, -1: not a flag to the engine, which keeps the value and logs an error.
	const struct
	{
		const TCHAR* Text;
		int32 Read;
	} Cases[] = {{TEXT("True"), 1}, {TEXT("False"), 0}, {TEXT("true"), 1}, {TEXT("FALSE"), 0}, {TEXT("1"), 1},
		{TEXT("0"), 0}, {TEXT("Yes"), 1}, {TEXT("no"), 0}, {TEXT("\"True\""), 1}, {TEXT("True // debugging"), 1},
		{TEXT("On"), -1}, {TEXT("Off"), -1}, {TEXT("2"), -1}, {TEXT("T"), -1}, {TEXT(""), -1}};
	for (const auto& Case : Cases)
	{
		for (const bool bBefore : {false, true})
		{
			Edit(FString(TEXT("bDebug=")) + Text(bBefore));
			ASSERT_EQ(Settings->bDebug, bBefore);
			Edit(FString(TEXT("bDebug=")) + Case.Text);
			EXPECT_EQ(Settings->bDebug, Case.Read < 0 ? bBefore : Case.Read == 1) << ToStd(Case.Text);
			EXPECT_EQ(Log.Has(TEXT("import failed for bDebug")), Case.Read < 0) << ToStd(Case.Text);
		}
	}
}

TEST_F(KestovanSettingsTest, NumbersAreReadAsTheEngineReadsThem)
{
	const int32 Unreadable = -999;
	const struct
	{
		const TCHAR* Text;
		int32 Read;
	} Cases[] = {{TEXT("14000"), 14000}, {TEXT("+7000"), 7000}, {TEXT("-1"), -1}, {TEXT("14000abc"), 14000},
		{TEXT("1.5"), 1}, {TEXT("0x3A98"), 0},
		// Beyond int32 the low 32 bits count: one of them wraps round to the default port.
		{TEXT("99999999999"), 1215752191}, {TEXT("4294980296"), 13000},
		// Not a number: the value is kept and an error logged.
		{TEXT("abc"), Unreadable}, {TEXT(""), Unreadable}};
	for (const auto& Case : Cases)
	{
		Edit(TEXT("Port=12345"));
		Edit(FString(TEXT("Port=")) + Case.Text);
		EXPECT_EQ(Settings->Port, Case.Read == Unreadable ? 12345 : Case.Read) << ToStd(Case.Text);
		EXPECT_EQ(Log.Has(TEXT("import failed for Port")), Case.Read == Unreadable) << ToStd(Case.Text);
	}
	// A key given twice counts with its last line.
	Edit(TEXT("Port=14000\r\nPort=15000"));
	EXPECT_EQ(Settings->Port, 15000);
}

TEST_F(KestovanSettingsTest, TextsAreReadWithTheEnginesCommentsQuotesAndLineJoins)
{
	const struct
	{
		const TCHAR* Text;
		const TCHAR* Read;
	} Cases[] = {{TEXT("abc"), TEXT("abc")}, {TEXT("\"s3cret token\""), TEXT("s3cret token")},
		{TEXT("  padded  "), TEXT("padded")}, {TEXT("\" padded \""), TEXT(" padded ")},
		{TEXT("semi;colon"), TEXT("semi;colon")},
		// Outside quotes "//" starts a comment, '|' ends the line and braces are dropped.
		{TEXT("abc//def"), TEXT("abc")}, {TEXT("\"abc//def\""), TEXT("abc//def")}, {TEXT("abc|def"), TEXT("abc")},
		{TEXT("\"abc|def\""), TEXT("abc|def")}, {TEXT("a{b}c"), TEXT("abc")}, {TEXT("\"a{b}c\""), TEXT("a{b}c")},
		// In quotes a backslash escapes.
		{TEXT("\"back\\\\slash\""), TEXT("back\\slash")}, {TEXT("\"say \\\"hi\\\"\""), TEXT("say \"hi\"")},
		{TEXT("back\\slash"), TEXT("back\\slash")}, {TEXT(""), TEXT("")}};
	for (const auto& Case : Cases)
	{
		Edit(FString(TEXT("Token=")) + Case.Text);
		EXPECT_EQ(Settings->Token, FString(Case.Read)) << ToStd(Case.Text);
	}

	// An unclosed brace holds the lines after it in the value.
	Edit(TEXT("Port=12345"));
	Edit(TEXT("Token=ab{cd\r\nPort=14000"));
	EXPECT_EQ(Settings->Token, FString(TEXT("abcd Port=14000")));
	EXPECT_EQ(Settings->Port, 12345);

	// What follows a '|' outside quotes is a line of its own.
	Edit(TEXT("Token=abc|Port=14000"));
	EXPECT_EQ(Settings->Token, FString(TEXT("abc")));
	EXPECT_EQ(Settings->Port, 14000);
	// In quotes it is kept, but the file is written back without the quotes, so the next read cuts the token there.
	Edit(TEXT("Token=\"abc|def\""));
	EXPECT_EQ(Settings->Token, FString(TEXT("abc|def")));
	KestovanConfig::Reload(*Settings);
	EXPECT_EQ(Settings->Token, FString(TEXT("abc")));
}

TEST_F(KestovanSettingsTest, AListIsItsPlainLinesInTheServersOwnFile)
{
	Edit(TEXT("DisabledRemoteCommands=kick\r\nDisabledRemoteCommands=ban"));
	EXPECT_EQ(Settings->DisabledRemoteCommands, TArray<FString>({TEXT("kick"), TEXT("ban")}));
	// Any line of the key replaces the whole list; with none the list stays as it is.
	Edit(TEXT("DisabledRemoteCommands=unban"));
	EXPECT_EQ(Settings->DisabledRemoteCommands, TArray<FString>({TEXT("unban")}));
	Edit(TEXT("HostName=relay.example.org"));
	EXPECT_EQ(Settings->DisabledRemoteCommands, TArray<FString>({TEXT("unban")}));
	// The array forms of the engine's default files are keys of their own here, and read as no line.
	Edit(TEXT("+DisabledRemoteCommands=kick\r\n+DisabledRemoteCommands=ban\r\n-DisabledRemoteCommands=unban"));
	EXPECT_EQ(Settings->DisabledRemoteCommands, TArray<FString>({TEXT("unban")}));
	Edit(TEXT("DisabledRemoteCommands="));
	EXPECT_EQ(Settings->DisabledRemoteCommands, TArray<FString>({TEXT("")}));
}

TEST_F(KestovanSettingsTest, WithoutTheFileOrTheSectionTheValuesStayAndTheRuntimeWritesThem)
{
	EditEveryKey();
	for (const bool bFileMissing : {true, false})
	{
		if (bFileMissing)
		{
			ASSERT_TRUE(IFileManager::Get().Delete(*File));
			KestovanConfig::Reload(*Settings);
		}
		else
		{
			Write(TEXT("[/Script/Kestovan.Another]\nHostName=elsewhere\n"));
		}
		EXPECT_FALSE(GConfig->DoesSectionExist(KestovanConfig::Section, File));
		for (const FKey& Key : Keys)
		{
			EXPECT_EQ(Key.Value(*Settings), FString(Key.Edited))
				<< ToStd(Key.Lines) << (bFileMissing ? " (no file)" : "");
		}
	}

	// The section is written with the values the server holds, once; they read back as they were.
	Settings->Token = TEXT(" say \"hi\" // not a comment ");
	EXPECT_TRUE(KestovanConfig::WriteSectionIfMissing(*Settings));
	EXPECT_FALSE(KestovanConfig::WriteSectionIfMissing(*Settings));
	Settings->Token = TEXT("changed");
	Settings->DisabledRemoteCommands.Empty();
	KestovanConfig::Reload(*Settings);
	EXPECT_EQ(Settings->Token, FString(TEXT(" say \"hi\" // not a comment ")));
	EXPECT_EQ(Text(Settings->DisabledRemoteCommands), FString(TEXT("restartprocess,ban")));
	FString OnDisk;
	FFileHelper::LoadFileToString(OnDisk, *File);
	EXPECT_TRUE(OnDisk.Contains(TEXT("[/Script/Kestovan.Another]"))) << ToStd(OnDisk);
}

TEST_F(KestovanSettingsTest, TheCommandLineOverridesTheFileWithoutChangingIt)
{
	EditEveryKey();
	Edit(TEXT("HostName=relay.example.org\r\nPort=14000\r\nToken=from-file\r\nbDebug=False"));
	FCommandLine::Set(TEXT("-KestovanHost=relay.override.org -KestovanPort=7000 -KestovanToken=from-line "
						   "-KestovanDebug -bRelayHubInstances=False"));
	FKvSettings Effective = KestovanConfig::Effective(*Settings, FCommandLine::Get());
	EXPECT_EQ(Effective.Host, FString(TEXT("relay.override.org")));
	EXPECT_EQ(Effective.Port, 7000);
	EXPECT_EQ(Effective.Token, FString(TEXT("from-line")));
	EXPECT_TRUE(Effective.bDebug);
	EXPECT_EQ(Effective.ReconnectIntervalSeconds, 9);
	EXPECT_FALSE(Effective.bAllowRemoteControl);
	EXPECT_EQ(Effective.DisabledRemoteCommands, TArray<FString>({TEXT("restartprocess"), TEXT("ban")}));
	EXPECT_TRUE(Settings->bRelayHubInstances);
	EXPECT_EQ(Settings->HostName, FString(TEXT("relay.example.org")));
	EXPECT_FALSE(Settings->bDebug);

	// A port that is not a number leaves the file's.
	FCommandLine::Set(TEXT("-KestovanPort=abc"));
	Effective = KestovanConfig::Effective(*Settings, FCommandLine::Get());
	EXPECT_EQ(Effective.Port, 14000);
	EXPECT_EQ(Effective.Token, FString(TEXT("from-file")));
}
