/*
 * Queries over the captured lines, each a linear scan in the order they were written. Text matches
 * name their case rule explicitly because FString's == and Contains ignore case by default.
 */
#include "CapturingLog.h"

#include "TestText.h"

TArray<FString> FCapturingLog::Of(ELevel Level) const
{
	TArray<FString> Out;
	for (const FLine& Line : Lines)
	{
		if (Line.Level == Level)
		{
			Out.Add(Line.Text);
		}
	}
	return Out;
}

bool FCapturingLog::Has(const FString& Text) const
{
	for (const FLine& Line : Lines)
	{
		if (Line.Text.Equals(Text, ESearchCase::CaseSensitive))
		{
			return true;
		}
	}
	return false;
}

int32 FCapturingLog::CountContaining(const FString& Fragment) const
{
	int32 Count = 0;
	for (const FLine& Line : Lines)
	{
		if (Line.Text.Contains(Fragment, ESearchCase::CaseSensitive))
		{
			++Count;
		}
	}
	return Count;
}

std::string FCapturingLog::Dump() const
{
	std::string Out;
	for (const FLine& Line : Lines)
	{
		// A level other than Info and Error falls through to the debug tag.
		Out += Line.Level == ELevel::Info ? "[info] " : Line.Level == ELevel::Error ? "[error] " : "[debug] ";
		Out += ToStd(Line.Text);
		Out += "\n";
	}
	return Out;
}
