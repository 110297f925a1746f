// Readers of JSON text. A reader holds the text; FJsonSerializer::Deserialize parses it once.
#pragma once

#include "CoreMinimal.h"

class FJsonValue;

template<class CharType = TCHAR>
class TJsonReader
{
	static_assert(sizeof(CharType) == sizeof(TCHAR), "only TCHAR text is read");

public:
	virtual ~TJsonReader() {}

	/** Why the last parse failed (empty after a success). */
	const FString& GetErrorMessage() const { return ErrorMessage; }
	/** 1-based line and character of the failure point. */
	uint32 GetLineNumber() const { return LineNumber; }
	uint32 GetCharacterNumber() const { return CharacterNumber; }

	/** Parses the whole remaining text as one JSON value; the reader is used up afterwards. */
	bool ReadWholeValue(TSharedPtr<FJsonValue>& OutValue);

protected:
	explicit TJsonReader(const FString& InContent)
		: Content(InContent)
		, LineNumber(1)
		, CharacterNumber(0)
	{
	}
	explicit TJsonReader(FString&& InContent)
		: Content(MoveTemp(InContent))
		, LineNumber(1)
		, CharacterNumber(0)
	{
	}

	FString Content;
	FString ErrorMessage;
	uint32 LineNumber;
	uint32 CharacterNumber;
	bool bConsumed = false;
};

template<class CharType = TCHAR>
class TJsonStringReader : public TJsonReader<CharType>
{
public:
	static TSharedRef<TJsonStringReader<CharType>> Create(const FString& JsonString)
	{
		return MakeShareable(new TJsonStringReader(JsonString));
	}
	static TSharedRef<TJsonStringReader<CharType>> Create(FString&& JsonString)
	{
		return MakeShareable(new TJsonStringReader(MoveTemp(JsonString)));
	}

protected:
	explicit TJsonStringReader(const FString& InContent)
		: TJsonReader<CharType>(InContent)
	{
	}
	explicit TJsonStringReader(FString&& InContent)
		: TJsonReader<CharType>(MoveTemp(InContent))
	{
	}
};

template<class CharType = TCHAR>
class TJsonReaderFactory
{
public:
	static TSharedRef<TJsonReader<CharType>> Create(const FString& JsonString)
	{
		return TJsonStringReader<CharType>::Create(JsonString);
	}
	static TSharedRef<TJsonReader<CharType>> Create(FString&& JsonString)
	{
		return TJsonStringReader<CharType>::Create(MoveTemp(JsonString));
	}
};

typedef TJsonStringReader<TCHAR> FJsonStringReader;

namespace StandInJson
{
/**
 * Parses Length elements of Text as exactly one JSON value (RFC 8259). On failure returns false, leaves
 * OutValue untouched and describes the problem and its position.
 */
JSON_API bool ParseValue(const TCHAR* Text, int32 Length, TSharedPtr<FJsonValue>& OutValue, FString& OutError,
	uint32& OutLine, uint32& OutCharacter);
}

template<class CharType>
bool TJsonReader<CharType>::ReadWholeValue(TSharedPtr<FJsonValue>& OutValue)
{
	if (bConsumed)
	{
		ErrorMessage = TEXT("Nothing left to read");
		return false;
	}
	bConsumed = true;
	ErrorMessage.Empty();
	const bool bOk =
		StandInJson::ParseValue(*Content, Content.Len(), OutValue, ErrorMessage, LineNumber, CharacterNumber);
	Content.Empty();
	return bOk;
}
