// KvJson::TryDecode on any frame text. Beyond "no crash, no undefined behaviour", what it accepts must be a
// well-formed payload (keys present and unique ignoring case, each found again by its key, at most MaxDepth levels),
// the decoder read in small slices must come to the same result and then free it in small slices, and whatever the
// writer makes of an accepted payload must be accepted again.

#include "KvFuzzSupport.h"
#include "KvJson.h"
#include "KvJsonDecoder.h"
#include "KvValue.h"

namespace
{
void CheckValue(const FKvValue& Value, int32 Level);

/** Level counts containers as the depth rule does: the top object is level 1. */
void CheckObject(const FKvObject& Object, int32 Level)
{
	KV_FUZZ_CHECK(Level <= KvJson::MaxDepth, "an accepted payload nests deeper than the limit");
	// Keys lower-cased as the object compares them; one set instead of every pair, as objects can be wide.
	TSet<FString> Lowered;
	for (int32 Index = 0; Index < Object.Num(); ++Index)
	{
		KV_FUZZ_CHECK(!Object.KeyAt(Index).IsEmpty(), "a decoded member has an empty key");
		bool bSeen = false;
		Lowered.Add(Object.KeyAt(Index).ToLower(), &bSeen);
		KV_FUZZ_CHECK(!bSeen, "two decoded members share a key");
		KV_FUZZ_CHECK(Object.Find(Object.KeyAt(Index)) == &Object.ValueAt(Index), "a member is not found by its key");
		CheckValue(Object.ValueAt(Index), Level);
	}
}

void CheckValue(const FKvValue& Value, int32 Level)
{
	KV_FUZZ_CHECK(Value.Kind != FKvValue::EKind::Null, "a JSON null survived decoding");
	if (Value.Kind == FKvValue::EKind::Object)
	{
		KV_FUZZ_CHECK(Value.Object.IsValid(), "a decoded object member holds no object");
		CheckObject(*Value.Object, Level + 1);
	}
	else if (Value.Kind == FKvValue::EKind::Array)
	{
		KV_FUZZ_CHECK(Level + 1 <= KvJson::MaxDepth, "an accepted array nests deeper than the limit");
		for (const TSharedPtr<FKvValue>& Item : Value.Items)
		{
			KV_FUZZ_CHECK(Item.IsValid(), "a decoded array holds a null element");
			CheckValue(*Item, Level + 1);
		}
	}
	else if (Value.Kind == FKvValue::EKind::Integer)
	{
		KV_FUZZ_CHECK(Value.Integer >= -9007199254740992LL && Value.Integer <= 9007199254740992LL,
			"an integer outside the exact range of a double");
	}
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size > 1 << 20)
	{
		return 0;
	}
	const FString Text = KvJson::FromUtf8(Data, static_cast<int32>(Size));
	TSharedPtr<FKvObject> Decoded;
	const bool bAccepted = KvJson::TryDecode(Text, Decoded);
	KV_FUZZ_CHECK(bAccepted == Decoded.IsValid(), "the result and the output disagree");
	// Asked of accepted texts only: the same rule, without a second scan of every refused one.
	if (bAccepted)
	{
		KV_FUZZ_CHECK(!KvJson::ExceedsDepth(Text, KvJson::MaxDepth), "text nested deeper than the limit was accepted");
	}

	// The same text read a few elements a tick, as the connection reads a frame: a few hundred slices at most.
	FKvJsonDecoder Decoder;
	Decoder.Begin(Text);
	FKvJsonDecoder::EStep Step = FKvJsonDecoder::EStep::Reading;
	const int32 Slice = 1 + static_cast<int32>(Size % 7) * (1 + static_cast<int32>(Size / 1024));
	for (int32 Slices = 0; Step == FKvJsonDecoder::EStep::Reading; ++Slices)
	{
		// Each slice reads an element or does a step of other work, and there is less of that than of text.
		KV_FUZZ_CHECK(Slices <= 4 * Text.Len() + 16, "the decoder does not come to an end");
		int32 Budget = Slice;
		Step = Decoder.Continue(Budget);
	}
	TSharedPtr<FKvObject> Sliced = Decoder.TakeResult();
	KV_FUZZ_CHECK((Step == FKvJsonDecoder::EStep::Done) == bAccepted, "read in slices, the text is judged otherwise");
	const FString SlicedText = Sliced.IsValid() ? KvJson::Encode(*Sliced) : FString();
	// Let go, what the text built (the result, or what a refused text had built) is freed in slices too.
	Sliced.Reset();
	bool bFreed = false;
	for (int32 Slices = 0; !bFreed; ++Slices)
	{
		KV_FUZZ_CHECK(Slices <= 4 * Text.Len() + 16, "freeing what a text built does not come to an end");
		int32 Budget = Slice;
		bFreed = Decoder.Release(Budget);
	}
	if (!bAccepted)
	{
		return 0;
	}
	KV_FUZZ_CHECK(SlicedText.Equals(KvJson::Encode(*Decoded), ESearchCase::CaseSensitive),
		"read in slices, the text gives another payload");
	CheckObject(*Decoded, 1);

	// The writer's text of an accepted payload is always readable again, and settles after one more round
	// (the first round may still merge keys that cleaning made equal, or turn whole doubles into integers).
	const FString Written = KvJson::Encode(*Decoded);
	TSharedPtr<FKvObject> Again;
	KV_FUZZ_CHECK(KvJson::TryDecode(Written, Again), "the writer's text of a decoded payload is refused");
	CheckObject(*Again, 1);
	const FString Settled = KvJson::Encode(*Again);
	TSharedPtr<FKvObject> Third;
	KV_FUZZ_CHECK(KvJson::TryDecode(Settled, Third), "the second writing is refused");
	KV_FUZZ_CHECK(
		KvJson::Encode(*Third).Equals(Settled, ESearchCase::CaseSensitive), "writing and reading does not settle");

	// The bytes that go on the wire are well-formed UTF-8.
	TArray<uint8> Bytes;
	KvJson::ToUtf8(Written, Bytes);
	KV_FUZZ_CHECK(
		KvFuzz::IsStrictUtf8(Bytes.GetData(), static_cast<size_t>(Bytes.Num())), "the written text is not valid UTF-8");
	return 0;
}
