// KvJson::TryDecode on any frame text. Beyond "no crash, no undefined behaviour", what it accepts must be a
// well-formed payload (keys present and unique ignoring case, at most MaxDepth levels), and whatever the
// writer makes of an accepted payload must be accepted again.

#include "KvFuzzSupport.h"
#include "KvJson.h"
#include "KvValue.h"

namespace
{
void CheckValue(const FKvValue& Value, int32 Level);

/** Level counts containers as the depth rule does: the top object is level 1. */
void CheckObject(const FKvObject& Object, int32 Level)
{
	KV_FUZZ_CHECK(Level <= KvJson::MaxDepth, "an accepted payload nests deeper than the limit");
	for (int32 Index = 0; Index < Object.Num(); ++Index)
	{
		KV_FUZZ_CHECK(!Object.KeyAt(Index).IsEmpty(), "a decoded member has an empty key");
		for (int32 Earlier = 0; Earlier < Index; ++Earlier)
		{
			KV_FUZZ_CHECK(!Object.KeyAt(Earlier).Equals(Object.KeyAt(Index), ESearchCase::IgnoreCase),
				"two decoded members share a key");
		}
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
	if (KvJson::ExceedsDepth(Text, KvJson::MaxDepth))
	{
		KV_FUZZ_CHECK(!bAccepted, "text nested deeper than the limit was accepted");
	}
	if (!bAccepted)
	{
		return 0;
	}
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
