#pragma once

#include "CoreMinimal.h"
#include "KvValue.h"

/**
 * Reads one JSON text into a payload object, a slice at a time: a long frame from the relay is read over several
 * game frames instead of stalling one. Whatever the slices, the result is the one KvJson::TryDecode gives, which
 * reads the whole text in one slice. The top level must be an object, nested at most KvJson::MaxDepth deep and
 * holding at most KvJson::MaxValues values (each member once, whatever its value, and each array element that is
 * not null, at any depth). Escapes are decoded one code unit per \u, numbers become the nearest double (whole ones
 * an Integer), members keep the order of their first appearance, a later member whose key matches an earlier one
 * ignoring case replaces its value (and spelling), members and elements holding null are left out, and nothing may
 * follow the value.
 *
 * The decoder keeps its place in a stack of open containers, never deeper than MaxDepth, and what it builds never
 * holds more than MaxValues values, whatever the length of the text.
 */
class KESTOVANCORE_API FKvJsonDecoder
{
public:
	enum class EStep : uint8
	{
		/** The text is not read to its end yet. */
		Reading,
		/** The text is one object: TakeResult gives it. */
		Done,
		/** The text is not one object the codec accepts. */
		Failed,
	};

	/**
	 * Starts reading Text, dropping a text under way. Text must stay alive and unchanged until the decoder has
	 * finished with it (Done, Failed or Reset): only its characters are read, nothing is copied.
	 */
	void Begin(const FString& Text);

	/**
	 * Reads on until the text ends or Budget is used up, taking one element of text off Budget per element read.
	 * A token (one string, number or word) is read whole, so Budget may end below zero. Without a text under way,
	 * answers Failed.
	 */
	EStep Continue(int32& Budget);

	/** Whether a text is under way. */
	bool IsReading() const { return Chars != nullptr; }

	/** The object of the text that ended in Done; null before that, and after it has been taken. */
	TSharedPtr<FKvObject> TakeResult();

	/** Drops the text under way and whatever was read of it. */
	void Reset();

private:
	/** What comes next at the current place in the text. */
	enum class EExpect : uint8
	{
		Key,
		Value,
		/** A comma or the end of the innermost container. */
		Separator,
		/** Nothing but white space. */
		End,
	};

	/** One open container and what its next member needs. */
	struct FLevel
	{
		/** Set for an object; an array collects its elements in Array. */
		TSharedPtr<FKvObject> Object;
		FKvValue Array;
		/** Latest spelling of a repeated key, by member index: filled only once a key repeats. */
		TArray<FString> Spellings;
		/** The key of the member whose value is read next. */
		FString Key;
		bool bSawNull = false;
	};

	EStep Fail();
	void SkipSpace();
	/** At an opening brace or bracket: a new innermost container, or false when it would be too deep. */
	bool Open(bool bObject);
	/** At the closing brace or bracket of the innermost container; false as Attach. */
	bool Close();
	/** Gives a finished value to the innermost container; false when that makes the text hold too many values. */
	bool Attach(FKvValue&& Value);
	/** A string, number or word at the current place. */
	bool ReadScalar(FKvValue& Out);
	bool ReadWord(const TCHAR* Word, int32 WordLength);
	bool ReadString(FString& Out);
	bool ReadNumber(double& Out);
	double ConvertNumberText(int32 Start, int32 Count) const;

	const TCHAR* Chars = nullptr;
	int32 Length = 0;
	int32 Pos = 0;
	EExpect Expect = EExpect::Value;
	/** Values kept so far: members added and elements kept. */
	int32 Held = 0;
	TArray<FLevel> Stack;
	TSharedPtr<FKvObject> Result;
};
