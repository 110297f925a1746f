// KvRules::DecodeSeen on any stored row: a refused row leaves the output untouched; an accepted one splits at
// the first "=", and its entry survives EncodeSeen and DecodeSeen unchanged.

#include "KvFuzzSupport.h"
#include "KvGameHost.h"
#include "KvJson.h"
#include "KvRules.h"

namespace
{
void CheckRow(const FString& Row)
{
	FKvSeenPlayer Entry;
	Entry.Id = TEXT("untouched");
	Entry.SeenAt = 4242;
	if (!KvRules::DecodeSeen(Row, Entry))
	{
		KV_FUZZ_CHECK(Entry.Id.Equals(TEXT("untouched"), ESearchCase::CaseSensitive) && Entry.SeenAt == 4242,
			"a refused row changed the output");
		return;
	}
	KV_FUZZ_CHECK(!Entry.Id.IsEmpty(), "an accepted row without a key");
	KV_FUZZ_CHECK(!Entry.Id.Contains(TEXT("="), ESearchCase::CaseSensitive), "the key holds the separator");
	KV_FUZZ_CHECK(Row.StartsWith(Entry.Id + TEXT("="), ESearchCase::CaseSensitive), "the key is not the row's start");

	FKvSeenPlayer Again;
	KV_FUZZ_CHECK(KvRules::DecodeSeen(KvRules::EncodeSeen(Entry), Again), "a stored entry does not read back");
	KV_FUZZ_CHECK(Again.Id.Equals(Entry.Id, ESearchCase::CaseSensitive) && Again.SeenAt == Entry.SeenAt,
		"a stored entry reads back changed");
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size > 4096)
	{
		return 0;
	}
	// As the notice file gives it (one element per byte) and as text from anywhere else.
	CheckRow(KvFuzz::Latin1(Data, Size));
	CheckRow(KvJson::FromUtf8(Data, static_cast<int32>(Size)));
	return 0;
}
