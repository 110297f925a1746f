// The operator's settings: their defaults and the configuration file "Kestovan".

#include "BindingTestFixture.h"

class KestovanSettingsTest : public FBindingTest
{
};

TEST_F(KestovanSettingsTest, WithNothingConfiguredTheDefaultsApply)
{
	EXPECT_EQ(FString(UKestovanSettings::StaticConfigName()), FString(TEXT("Kestovan")));
	FKestovanHost Host;
	const FKvSettings Read = Host.Read();
	EXPECT_EQ(Read.Host, FString(TEXT("relay.kestovan.net")));
	EXPECT_EQ(Read.Port, 13000);
	EXPECT_TRUE(Read.Token.IsEmpty());
	EXPECT_EQ(Read.ReconnectIntervalSeconds, 5);
	EXPECT_EQ(Read.MaxFrameBytes, 60000);
	EXPECT_FALSE(Read.bDebug);
	EXPECT_TRUE(Read.bAllowRemoteControl);
	EXPECT_EQ(Read.DisabledRemoteCommands.Num(), 0);
	EXPECT_FALSE(FKestovanHost::Settings()->bRelayHubInstances);
}

TEST_F(KestovanSettingsTest, TheConfigurationFileReplacesTheDefaults)
{
	UKestovanSettings* Settings = FKestovanHost::Settings();
	const FString File = Settings->GetClass()->GetConfigName();
	EXPECT_EQ(File, SavedDir + TEXT("Config/LinuxServer/Kestovan.ini"));
	FFileHelper::SaveStringToFile(TEXT("[/Script/Kestovan.KestovanSettings]\n"
									   "HostName=relay.example.org\n"
									   "Port=14000\n"
									   "Token=\"s3cret token\"\n"
									   "ReconnectInterval=9\n"
									   "MaxFrameBytes=32000\n"
									   "bDebug=True\n"
									   "bAllowRemoteControl=False\n"
									   "+DisabledRemoteCommands=kick\n"
									   "+DisabledRemoteCommands=ban\n"
									   "bRelayHubInstances=True\n"),
		*File);
	// The engine reloads from the configuration files it holds in memory, so an edit on disk is not seen yet.
	Settings->ReloadConfig();
	EXPECT_EQ(Settings->Port, 13000);
	// As a fresh process would: the file is read, then the class default takes its values.
	CoreStandIn::ResetConfig();
	Settings->ReloadConfig();

	FKestovanHost Host;
	const FKvSettings Read = Host.Read();
	EXPECT_EQ(Read.Host, FString(TEXT("relay.example.org")));
	EXPECT_EQ(Read.Port, 14000);
	EXPECT_EQ(Read.Token, FString(TEXT("s3cret token")));
	EXPECT_EQ(Read.ReconnectIntervalSeconds, 9);
	EXPECT_EQ(Read.MaxFrameBytes, 32000);
	EXPECT_TRUE(Read.bDebug);
	EXPECT_FALSE(Read.bAllowRemoteControl);
	EXPECT_EQ(Read.DisabledRemoteCommands, TArray<FString>({TEXT("kick"), TEXT("ban")}));
	EXPECT_TRUE(Settings->bRelayHubInstances);
}
