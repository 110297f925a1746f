#pragma once

#include "KvPlatform.h"

#include <string>
#include <vector>

/** Keeps every line, with its level, for the test to inspect. */
class FCapturingLog : public IKvLog
{
public:
	enum class ELevel
	{
		Info,
		Error,
		Debug
	};
	struct FLine
	{
		ELevel Level;
		FString Text;
	};

	TArray<FLine> Lines;

	virtual void Info(const FString& Message) override { Lines.Add({ELevel::Info, Message}); }
	virtual void Error(const FString& Message) override { Lines.Add({ELevel::Error, Message}); }
	virtual void Debug(const FString& Message) override { Lines.Add({ELevel::Debug, Message}); }

	/** Lines of one level, exactly as written. */
	TArray<FString> Of(ELevel Level) const;
	TArray<FString> Infos() const { return Of(ELevel::Info); }
	TArray<FString> Errors() const { return Of(ELevel::Error); }
	/** Whether some line, at any level, equals Text exactly (letter case significant). */
	bool Has(const FString& Text) const;
	/** Number of lines, at any level, that contain Fragment (letter case significant). */
	int32 CountContaining(const FString& Fragment) const;
	void Clear() { Lines.Empty(); }
	/** Every line, one per row, for failure messages. */
	std::string Dump() const;
};
