// The operator's file "Kestovan.ini" as the engine's configuration reads it: every key in the forms the operators'
// guide shows, as the object model asks for them when it loads the settings object. Needs only the engine's core,
// so it runs on the stand-in and on the engine's own.

#include "CoreGlobals.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
const TCHAR* const Section = TEXT("/Script/Kestovan.KestovanSettings");
}

TEST(KestovanSettingsFileTest, EveryKeyReadsBackInTheFormsTheGuideShows)
{
	char Template[] = "/tmp/kv-settings-XXXXXX";
	ASSERT_NE(mkdtemp(Template), nullptr);
	const FString File = FString(Template) + TEXT("/Kestovan.ini");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("[/Script/Kestovan.KestovanSettings]\r\n"
												   "HostName=relay.example.org\r\n"
												   "Port=14000\r\n"
												   "Token=\"s3cret token\"\r\n"
												   "ReconnectInterval=9\r\n"
												   "MaxFrameBytes=32000\r\n"
												   "bDebug=True\r\n"
												   "bAllowRemoteControl=False\r\n"
												   "DisabledRemoteCommands=restartprocess\r\n"
												   "DisabledRemoteCommands=ban\r\n"
												   "bRelayHubInstances=True\r\n"
												   "\r\n"
												   "[Another]\r\n"
												   "HostName=elsewhere\r\n"),
		*File));

	EXPECT_TRUE(GConfig->DoesSectionExist(Section, File));
	EXPECT_FALSE(GConfig->DoesSectionExist(TEXT("/Script/Kestovan.Missing"), File));
	FString Text;
	ASSERT_TRUE(GConfig->GetString(Section, TEXT("HostName"), Text, File));
	EXPECT_EQ(Text, FString(TEXT("relay.example.org")));
	ASSERT_TRUE(GConfig->GetString(Section, TEXT("Token"), Text, File));
	EXPECT_EQ(Text, FString(TEXT("s3cret token")));
	int32 Number = 0;
	ASSERT_TRUE(GConfig->GetInt(Section, TEXT("Port"), Number, File));
	EXPECT_EQ(Number, 14000);
	ASSERT_TRUE(GConfig->GetInt(Section, TEXT("ReconnectInterval"), Number, File));
	EXPECT_EQ(Number, 9);
	ASSERT_TRUE(GConfig->GetInt(Section, TEXT("MaxFrameBytes"), Number, File));
	EXPECT_EQ(Number, 32000);
	bool bValue = false;
	ASSERT_TRUE(GConfig->GetBool(Section, TEXT("bDebug"), bValue, File));
	EXPECT_TRUE(bValue);
	ASSERT_TRUE(GConfig->GetBool(Section, TEXT("bAllowRemoteControl"), bValue, File));
	EXPECT_FALSE(bValue);
	ASSERT_TRUE(GConfig->GetBool(Section, TEXT("bRelayHubInstances"), bValue, File));
	EXPECT_TRUE(bValue);
	TArray<FString> Disabled;
	EXPECT_EQ(GConfig->GetArray(Section, TEXT("DisabledRemoteCommands"), Disabled, File), 2);
	EXPECT_EQ(Disabled, TArray<FString>({TEXT("restartprocess"), TEXT("ban")}));
	// A key of another section is not read as one of ours, and a missing key leaves the value alone.
	EXPECT_FALSE(GConfig->GetString(Section, TEXT("Missing"), Text, File));
	EXPECT_EQ(Text, FString(TEXT("s3cret token")));

	std::remove(TCHAR_TO_UTF8(*File));
	::rmdir(Template);
}
