/*
 * Converts between the relay's UTF-8 strings and the engine's FString, and prepares JSON objects
 * for display. Redacted and RedactedValue call each other to copy a tree with its tokens replaced,
 * while Describe flattens an object into one "Key=Value" line. Text meant for people ends in
 * Printable, which removes control characters; EncodeUtf8 gives plain JSON without that step.
 */
#include "DevRelayText.h"

#include "KvJson.h"

namespace
{
/** Texts that could be misread in a "Key=Value" line, or that would reach a terminal as control codes. */
bool NeedsQuotes(const FString& Text)
{
	if (Text.IsEmpty())
	{
		// Quoted so that an empty text can be told from a missing value after the "=".
		return true;
	}
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		const TCHAR Char = Text[Index];
		if (Char <= TEXT(' ') || Char == TEXT('"') || Char == TEXT('=') || Char == TEXT('\\') || Char == 0x7F ||
			(Char >= 0x80 && Char < 0xA0))
		{
			return true;
		}
	}
	return false;
}

// Follows objects and arrays to any depth, so [{"Token":"x"}] is redacted as well. Arrays are
// rebuilt item by item, leaving the source untouched; invalid items are kept so that positions do
// not shift.
FKvValue RedactedValue(const FKvValue& Value)
{
	if (Value.Kind == FKvValue::EKind::Object && Value.Object.IsValid())
	{
		return FKvValue::OfObject(DevRelayText::Redacted(*Value.Object));
	}
	if (Value.Kind == FKvValue::EKind::Array)
	{
		FKvValue Copy = FKvValue::OfArray();
		for (const TSharedPtr<FKvValue>& Item : Value.Items)
		{
			Copy.Items.Add(Item.IsValid() ? MakeShared<FKvValue>(RedactedValue(*Item)) : Item);
		}
		return Copy;
	}
	return Value;
}
}

namespace DevRelayText
{
FString FromUtf8(const std::string& Bytes)
{
	return KvJson::FromUtf8(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
}

std::string ToUtf8(const FString& Text)
{
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Text, Bytes);
	// The length is passed explicitly, so a zero byte inside the text does not cut it short and no
	// terminator is needed.
	return std::string(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
}

std::string EncodeUtf8(const FKvObject& Object)
{
	return ToUtf8(KvJson::Encode(Object));
}

TSharedRef<FKvObject> Redacted(const FKvObject& Object)
{
	TSharedRef<FKvObject> Copy = FKvObject::Make();
	for (int32 Index = 0; Index < Object.Num(); ++Index)
	{
		const FString& Key = Object.KeyAt(Index);
		// Matches the key in any case and replaces the value whatever its kind, so an object or
		// array under "Token" is hidden whole.
		if (Key.Equals(TEXT("Token"), ESearchCase::IgnoreCase))
		{
			Copy->TextAlways(Key, TEXT("<redacted>"));
		}
		else
		{
			Copy->Set(Key, RedactedValue(Object.ValueAt(Index)));
		}
	}
	return Copy;
}

std::string Describe(const FKvObject& Object)
{
	FString Line;
	for (int32 Index = 0; Index < Object.Num(); ++Index)
	{
		const FKvValue& Value = Object.ValueAt(Index);
		FString Shown;
		if (Value.Kind == FKvValue::EKind::String && !NeedsQuotes(Value.Text))
		{
			Shown = Value.Text;
		}
		else if (Value.Kind == FKvValue::EKind::String)
		{
			KvJson::AppendEscaped(Shown, Value.Text);
		}
		else if (!KvJson::AppendValue(Shown, Value, 0))
		{
			// Assigned, not appended, so anything a failed AppendValue left behind is discarded.
			Shown = TEXT("null");
		}
		if (!Line.IsEmpty())
		{
			Line += TEXT(" ");
		}
		Line += Object.KeyAt(Index);
		Line += TEXT("=");
		Line += Shown;
	}
	// Keys were added without any check, so the whole line is cleaned here.
	return Printable(Line);
}

std::string Printable(const FString& Text)
{
	FString Clean = Text;
	for (int32 Index = 0; Index < Clean.Len(); ++Index)
	{
		const TCHAR Char = Clean[Index];
		if (Char < TEXT(' ') || (Char >= 0x7F && Char < 0xA0))
		{
			// Replaces one character with one, so the length and the loop index stay right. A line
			// break in the text cannot split the output line.
			Clean[Index] = static_cast<TCHAR>(KvJson::ReplacementChar);
		}
	}
	return ToUtf8(Clean);
}
}
