// The plug-in's descriptor read by the engine's own loader (Projects), as the game's build and the engine's
// plug-in manager read it: no error, both modules, server-only, their loading phase and platforms.
#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "ModuleDescriptor.h"
#include "PluginDescriptor.h"

#include <gtest/gtest.h>

TEST(KvPluginDescriptorTest, TheEnginesLoaderReadsBothModulesForLinuxAndWin64Servers)
{
	FPluginDescriptor Descriptor;
	FText Failure;
	ASSERT_TRUE(Descriptor.Load(TEXT(KV_UPLUGIN), true, Failure)) << TCHAR_TO_UTF8(*Failure.ToString());
	EXPECT_EQ(Descriptor.FriendlyName, FString(TEXT("Kestovan")));
	EXPECT_TRUE(Descriptor.bEnabledByDefault);
	EXPECT_FALSE(Descriptor.bCanContainContent);
	ASSERT_EQ(Descriptor.Modules.Num(), 2);
	const TCHAR* const Names[] = {TEXT("KestovanCore"), TEXT("Kestovan")};
	for (int32 Index = 0; Index < 2; ++Index)
	{
		const FModuleDescriptor& Module = Descriptor.Modules[Index];
		EXPECT_EQ(Module.Name, FName(Names[Index]));
		EXPECT_EQ(Module.Type, EHostType::ServerOnly) << TCHAR_TO_UTF8(Names[Index]);
		EXPECT_EQ(Module.LoadingPhase, ELoadingPhase::Default) << TCHAR_TO_UTF8(Names[Index]);
		EXPECT_EQ(Module.WhitelistPlatforms, TArray<FString>({TEXT("Linux"), TEXT("Win64")}));
		EXPECT_EQ(Module.BlacklistPlatforms.Num(), 0);
	}
}
