// Log lines as the engine writes them, byte for byte: operators search the server log for the lines the guide
// quotes, and the tools search the stand-in's output the same way.
#include "CoreMinimal.h"
#include "Logging/LogMacros.h"
#include "Misc/OutputDeviceHelper.h"
#include "Misc/OutputDeviceRedirector.h"

#include <gtest/gtest.h>

#include <string>

DECLARE_LOG_CATEGORY_CLASS(LogKestovan, Log, All)

TEST(LoggingTest, LinesCarryTheCategoryAndAnyVerbosityButLogRightAfterItsColon)
{
	struct FCase
	{
		ELogVerbosity::Type Verbosity;
		const TCHAR* Category;
		const TCHAR* Expected;
	};
	const FCase Cases[] = {
		{ELogVerbosity::Log, TEXT("LogKestovan"), TEXT("LogKestovan: text")},
		{ELogVerbosity::Warning, TEXT("LogKestovan"), TEXT("LogKestovan:Warning: text")},
		{ELogVerbosity::Error, TEXT("LogNet"), TEXT("LogNet:Error: text")},
		{ELogVerbosity::Display, TEXT("LogInit"), TEXT("LogInit:Display: text")},
		{ELogVerbosity::Verbose, TEXT("LogKestovan"), TEXT("LogKestovan:Verbose: text")},
		// A line without a category: what a console command's answer is when it reaches the log.
		{ELogVerbosity::Log, nullptr, TEXT("text")},
		{ELogVerbosity::Warning, nullptr, TEXT("Warning: text")},
	};
	for (const FCase& Case : Cases)
	{
		const FName Category = Case.Category ? FName(Case.Category) : FName();
		EXPECT_EQ(FOutputDeviceHelper::FormatLogLine(Case.Verbosity, Category, TEXT("text")), FString(Case.Expected));
	}
}

TEST(LoggingTest, TheConsoleCopyOfTheLogIsInTheEnginesForm)
{
	GLog->SetConsoleOutput(true);
	testing::internal::CaptureStdout();
	UE_LOG(LogKestovan, Warning, TEXT("wire: could not reach the relay (%s)"), TEXT("connect_failed"));
	UE_LOG(LogKestovan, Log, TEXT("connected to the relay"));
	const std::string Output = testing::internal::GetCapturedStdout();
	EXPECT_EQ(Output,
		"LogKestovan:Warning: wire: could not reach the relay (connect_failed)\n"
		"LogKestovan: connected to the relay\n");
}
