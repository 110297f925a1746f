// The command-line overrides through the engine's own parser rules. Needs only the engine's core, so it runs on
// the stand-in and on the engine's own.

#include "KestovanOverrides.h"
#include "TestText.h"

#include <gtest/gtest.h>

TEST(KestovanOverridesTest, TheCommandLineReplacesOnlyWhatItNamesAndWellFormed)
{
	FKvSettings Configured;
	Configured.Host = TEXT("relay.configured");
	Configured.Port = 13000;
	Configured.Token = TEXT("configured-token");
	Configured.bDebug = false;
	Configured.DisabledRemoteCommands = {TEXT("Kick ")};
	Configured.bAllowRemoteControl = false;
	Configured.ReconnectIntervalSeconds = 9;

	struct FCase
	{
		const TCHAR* CommandLine;
		const TCHAR* Host;
		int32 Port;
		const TCHAR* Token;
		bool bDebug;
	};
	const FCase Cases[] = {
		{TEXT(""), TEXT("relay.configured"), 13000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -KestovanPort=7000"), TEXT("relay.configured"), 7000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -KestovanPort=seven"), TEXT("relay.configured"), 13000, TEXT("configured-token"), false},
		// The engine's number form would give 70 and 7000 (the low 32 bits); neither is what the operator wrote.
		{TEXT("CTF-Face -KestovanPort=70x0"), TEXT("relay.configured"), 13000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -KestovanPort=4294974296"), TEXT("relay.configured"), 13000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -KestovanPort=-1 -KestovanToken=a,b"), TEXT("relay.configured"), -1, TEXT("a,b"), false},
		{TEXT("CTF-Face -KestovanHost=relay.example) -KestovanPort=\"7001\""), TEXT("relay.example)"), 7001,
			TEXT("configured-token"), false},
		{TEXT("CTF-Face KestovanHost= -log"), TEXT(""), 13000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -KestovanHost=\"\" -log"), TEXT(""), 13000, TEXT("configured-token"), false},
		{TEXT("CTF-Face -kestovanport=7002 -KESTOVANDEBUG"), TEXT("relay.configured"), 7002, TEXT("configured-token"),
			true},
		{TEXT("CTF-Face -KestovanHost=10.0.0.9 -KestovanToken=\"from cli\" -KestovanDebug"), TEXT("10.0.0.9"), 13000,
			TEXT("from cli"), true},
		{TEXT("CTF-Face -KestovanDebugging -bRelayHubInstances=True -ReconnectInterval=1"), TEXT("relay.configured"),
			13000, TEXT("configured-token"), false},
	};
	for (const FCase& Case : Cases)
	{
		FKvSettings Read = Configured;
		KestovanOverrides::Apply(Case.CommandLine, Read);
		EXPECT_EQ(Read.Host, FString(Case.Host)) << ToStd(Case.CommandLine);
		EXPECT_EQ(Read.Port, Case.Port) << ToStd(Case.CommandLine);
		EXPECT_EQ(Read.Token, FString(Case.Token)) << ToStd(Case.CommandLine);
		EXPECT_EQ(Read.bDebug, Case.bDebug) << ToStd(Case.CommandLine);
		EXPECT_EQ(KestovanOverrides::HasDebugSwitch(Case.CommandLine), Case.bDebug) << ToStd(Case.CommandLine);
		// The token is the command line's exactly when the line gives one.
		EXPECT_EQ(KestovanOverrides::HasToken(Case.CommandLine), FString(Case.Token) != Configured.Token)
			<< ToStd(Case.CommandLine);
		// Never overridden from the command line.
		EXPECT_EQ(Read.ReconnectIntervalSeconds, 9);
		EXPECT_FALSE(Read.bAllowRemoteControl);
		EXPECT_EQ(Read.DisabledRemoteCommands, TArray<FString>({TEXT("Kick ")}));
	}

	// The switch only turns debug lines on.
	FKvSettings Debugging = Configured;
	Debugging.bDebug = true;
	KestovanOverrides::Apply(TEXT("CTF-Face"), Debugging);
	EXPECT_TRUE(Debugging.bDebug);
}
