// Turns JSON text from a reader into values and objects.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Serialization/JsonReader.h"

class FJsonSerializer
{
public:
	/** Reads one JSON object; false when the text is not exactly one valid JSON object. */
	template<class CharType>
	static bool Deserialize(const TSharedRef<TJsonReader<CharType>>& Reader, TSharedPtr<FJsonObject>& OutObject)
	{
		TSharedPtr<FJsonValue> Value;
		if (!Reader->ReadWholeValue(Value) || !Value.IsValid() || Value->Type != EJson::Object)
		{
			return false;
		}
		OutObject = Value->AsObject();
		return true;
	}

	/** Reads one JSON array; false when the text is not exactly one valid JSON array. */
	template<class CharType>
	static bool Deserialize(const TSharedRef<TJsonReader<CharType>>& Reader, TArray<TSharedPtr<FJsonValue>>& OutArray)
	{
		TSharedPtr<FJsonValue> Value;
		if (!Reader->ReadWholeValue(Value) || !Value.IsValid() || Value->Type != EJson::Array)
		{
			return false;
		}
		OutArray = Value->AsArray();
		return true;
	}

	/** Reads one JSON value of any kind. */
	template<class CharType>
	static bool Deserialize(const TSharedRef<TJsonReader<CharType>>& Reader, TSharedPtr<FJsonValue>& OutValue)
	{
		TSharedPtr<FJsonValue> Value;
		if (!Reader->ReadWholeValue(Value) || !Value.IsValid())
		{
			return false;
		}
		OutValue = MoveTemp(Value);
		return true;
	}
};
