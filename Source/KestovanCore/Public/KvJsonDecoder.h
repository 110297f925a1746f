#pragma once

#include "CoreMinimal.h"
#include "KvValue.h"

/**
 * Reads one JSON text into a payload object, a slice at a time: a long frame from the relay is read over several
 * game frames instead of stalling one. Whatever the slices, the result is the one KvJson::TryDecode gives, which
 * reads the whole text in one slice. The top level must be an object, nested at most KvJson::MaxDepth deep. Escapes
 * are decoded one code unit per \u, numbers become the nearest double (whole ones an Integer), members keep the
 * order of their first appearance, a later member whose key matches an earlier one ignoring case replaces its value
 * (and spelling), members and elements holding null are left out, and nothing may follow the value.
 *
 * The decoder keeps its place in a stack of open containers, never deeper than MaxDepth. What a text may hold is
 * bounded by its length alone, so every step that grows with the size of what was built is spread over slices as
 * well: taking the null members out of a wide object, and freeing what a text built once it is no longer needed
 * (a result handed out and let go, a value replaced by a repeated key, a text given up half-read).
 *
 * KvJsonDecoder.cpp holds the slicing and the freeing, KvJsonDecoderValues.cpp the reading of tokens and the
 * building of values.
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
	 * Frees what earlier texts left behind (as Release), then reads on until the text ends or Budget is used up,
	 * taking one element of text off Budget per element read, one more per array element kept and per member moved
	 * when a container grows, and StepCost per container opened, value freed or member looked at while the null
	 * members are taken out. A token (one string, number or word) is read whole, so Budget may end below zero.
	 * Without a text under way, answers Failed.
	 */
	EStep Continue(int32& Budget);

	/**
	 * Frees, within Budget, what earlier texts left behind: the result handed out last (once its holders let it
	 * go; while others hold it, only the decoder's share is let go), values replaced by repeated keys, and what
	 * was built of a text given up. True once nothing is left.
	 */
	bool Release(int32& Budget);

	/** Whether a text is under way. */
	bool IsReading() const { return Chars != nullptr; }

	/**
	 * The object of the text that ended in Done; null before that, and after it has been taken. The decoder keeps a
	 * share of it, so that a wide one is freed a piece at a time by Release once its other holders let it go.
	 */
	TSharedPtr<FKvObject> TakeResult();

	/** Drops the text under way; what was built of it is freed by Release. */
	void Reset();

	/** What opening a container, freeing one value or looking at one member for nulls costs, in elements of text. */
	static constexpr int32 StepCost = 2;
	/**
	 * Length from which a full container is grown by the decoder itself, at a cost of one element of text per member
	 * or element moved, rather than by the next one added: in the slice that can pay for it, else at the start of
	 * the next.
	 */
	static constexpr int32 GrowAheadFrom = 1024;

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
		/** The innermost object is closed, and the members that ended up null are being taken out. */
		TakeOutNulls,
	};

	/** One open container and what its next member needs. */
	struct FLevel
	{
		/** Set for an object; an array collects its elements in Array. */
		TSharedPtr<FKvObject> Object;
		FKvValue Array;
		/** Where in the text it opened. */
		int32 Start = 0;
		/** The key of the member whose value is read next. */
		FString Key;
		bool bSawNull = false;
		/** While taking out the null members: the next member to look at, and where the next one kept goes. */
		int32 Read = 0;
		int32 Write = 0;
	};

	/** An Object value holding Object: how the decoder keeps a container it frees. */
	static FKvValue Holding(TSharedPtr<FKvObject>&& Object);
	EStep Fail();
	void SkipSpace();
	/** At an opening brace or bracket: a new innermost container, or false when it would be too deep. */
	bool Open(bool bObject);
	/** At the closing brace or bracket of the innermost container. */
	void Close();
	/** Ends the innermost container, whose members are final, and gives it to the one around it. */
	void Finish();
	/** Gives a finished value to the innermost container. */
	void Attach(FKvValue&& Value);
	/** Lets go of a value the text no longer needs: one that holds others is freed later, by Release. Whether it went
	 * now. */
	bool Discard(FKvValue&& Value);
	/**
	 * Frees one member or element of the last value in Dropping, or the value itself once it is empty; whether that
	 * freed a value (rather than setting one that holds others aside for later).
	 */
	bool ReleaseStep();
	/** The length of the innermost container when it is long and full, so due to grow before more is added; else 0. */
	int32 FullLength() const;
	void GrowInnermost();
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
	/** What the slice under way spent beyond the elements it read (blocks built and freed, members moved). */
	int32 Worked = 0;
	/** Set when the last value added filled a long container: whether one may be due to grow. */
	bool bMayGrow = false;
	/** Values waiting to be freed that the values built since may free (one each). */
	int32 FreeCredit = 0;
	TArray<FLevel> Stack;
	TSharedPtr<FKvObject> Result;
	/** The decoder's share of the last result handed out. */
	TSharedPtr<FKvObject> Handed;
	/** Values being freed, each taken apart from its last member or element on; a few dozen at most. */
	TArray<FKvValue> Dropping;
};
