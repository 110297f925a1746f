// A test program on the engine's own Core.
#include "CoreMinimal.h"
#include "KvEngineProgram.h"
#include "Misc/OutputDeviceRedirector.h"

#include <gtest/gtest.h>

int main(int ArgC, char** ArgV)
{
	testing::InitGoogleTest(&ArgC, ArgV);
	KvEngineStartUp();
	const int Result = RUN_ALL_TESTS();
	GLog->Flush();
	return Result;
}
