// KvJson::FromUtf8, KvJson::FromUtf8Frame, KvJson::ToUtf8, KvJson::Utf8Length and KvJson::Sanitize. Valid UTF-8
// (without NUL, which reads as U+FFFD) must come back byte for byte; a frame must read as its bytes alone; any bytes
// must read as a text without lone surrogates; any text must write as valid UTF-8 of the measured length and read
// back as the same characters, with U+FFFD only where the text held something that is not a character; sanitizing
// must keep, replace and drop exactly what the element-by-element rules say.

#include "KvFuzzSupport.h"
#include "KvJson.h"

#include <cstring>

namespace
{
bool IsHigh(uint32 Unit)
{
	return Unit >= 0xD800 && Unit <= 0xDBFF;
}

bool IsLow(uint32 Unit)
{
	return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

/** Every surrogate in Text stands in a correct pair, and no element lies above U+FFFF or is NUL. */
void CheckPairedUtf16(const FString& Text)
{
	for (int32 Index = 0; Index < Text.Len(); ++Index)
	{
		const uint32 Unit = static_cast<uint32>(Text[Index]);
		KV_FUZZ_CHECK(Unit != 0 && Unit <= 0xFFFF, "a read element is NUL or wider than 16 bits");
		if (IsHigh(Unit))
		{
			KV_FUZZ_CHECK(Index + 1 < Text.Len() && IsLow(static_cast<uint32>(Text[Index + 1])),
				"a high surrogate without its low half");
			++Index;
			continue;
		}
		KV_FUZZ_CHECK(!IsLow(Unit), "a low surrogate without its high half");
	}
}

/** What sanitizing must give, element by element: pairs kept, lone halves replaced, controls and DEL dropped. */
TArray<uint32> ExpectedSanitized(const TArray<uint32>& Units)
{
	TArray<uint32> Out;
	for (int32 Index = 0; Index < Units.Num(); ++Index)
	{
		const uint32 Unit = Units[Index];
		if (IsHigh(Unit) && Index + 1 < Units.Num() && IsLow(Units[Index + 1]))
		{
			Out.Add(Unit);
			Out.Add(Units[Index + 1]);
			++Index;
		}
		else if (IsHigh(Unit) || IsLow(Unit))
		{
			Out.Add(KvJson::ReplacementChar);
		}
		else if (Unit == '\t' || Unit == '\n' || Unit == '\r')
		{
			Out.Add(' ');
		}
		else if (Unit >= 32 && Unit != 127)
		{
			Out.Add(Unit);
		}
	}
	return Out;
}

/** What reading the written form of Text must give, element by element, by the rules of the codec. */
TArray<uint32> ExpectedRoundTrip(const TArray<uint32>& Units)
{
	TArray<uint32> Out;
	for (int32 Index = 0; Index < Units.Num(); ++Index)
	{
		const uint32 Unit = Units[Index];
		if (IsHigh(Unit) && Index + 1 < Units.Num() && IsLow(Units[Index + 1]))
		{
			Out.Add(Unit);
			Out.Add(Units[Index + 1]);
			++Index;
		}
		else if (IsHigh(Unit) || IsLow(Unit) || Unit > 0x10FFFF || Unit == 0)
		{
			Out.Add(KvJson::ReplacementChar);
		}
		else if (Unit > 0xFFFF)
		{
			Out.Add(0xD800 + ((Unit - 0x10000) >> 10));
			Out.Add(0xDC00 + ((Unit - 0x10000) & 0x3FF));
		}
		else
		{
			Out.Add(Unit);
		}
	}
	return Out;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size > 1 << 20)
	{
		return 0;
	}

	// Bytes to text and back.
	const FString Read = KvJson::FromUtf8(Data, static_cast<int32>(Size));
	CheckPairedUtf16(Read);
	KV_FUZZ_CHECK(Read.Len() <= static_cast<int32>(Size), "more elements than bytes");
	TArray<uint8> Written;
	KvJson::ToUtf8(Read, Written);
	KV_FUZZ_CHECK(KvFuzz::IsStrictUtf8(Written.GetData(), static_cast<size_t>(Written.Num())),
		"the written bytes are not valid UTF-8");
	if (KvFuzz::IsStrictUtf8(Data, Size) && std::memchr(Data, 0, Size) == nullptr)
	{
		KV_FUZZ_CHECK(
			Written.Num() == static_cast<int32>(Size) && (Size == 0 || std::memcmp(Written.GetData(), Data, Size) == 0),
			"valid UTF-8 did not come back byte for byte");
	}

	// Decoding up to a separator reads the bytes before it exactly as they read alone.
	{
		const void* Separator = std::memchr(Data, KvJson::RecordSeparator, Size);
		FString Frame;
		const int32 Length = KvJson::FromUtf8Frame(Data, static_cast<int32>(Size), Frame);
		if (Separator == nullptr)
		{
			KV_FUZZ_CHECK(Length == INDEX_NONE, "a frame was found without a separator");
		}
		else
		{
			const int32 Expected = static_cast<int32>(static_cast<const uint8_t*>(Separator) - Data);
			KV_FUZZ_CHECK(Length == Expected, "the frame did not end at the first separator");
			KV_FUZZ_CHECK(Frame.Equals(KvJson::FromUtf8(Data, Expected), ESearchCase::CaseSensitive),
				"the frame read differently from its bytes alone");
		}
	}

	// Text to bytes and back: the input read as 16-bit units, and again as whole 32-bit elements (the width of
	// the engine's wide character here), so lone surrogates and values above U+10FFFF occur.
	for (int32 Width = 2; Width <= 4; Width += 2)
	{
		TArray<uint32> Units;
		FString Text;
		for (size_t At = 0; At + Width <= Size; At += static_cast<size_t>(Width))
		{
			uint32 Unit = 0;
			std::memcpy(&Unit, Data + At, static_cast<size_t>(Width));
			if (Unit == 0)
			{
				continue; // a text cannot hold NUL
			}
			Units.Add(Unit);
			Text.AppendChar(static_cast<TCHAR>(Unit));
		}
		TArray<uint8> Bytes;
		KvJson::ToUtf8(Text, Bytes);
		KV_FUZZ_CHECK(KvFuzz::IsStrictUtf8(Bytes.GetData(), static_cast<size_t>(Bytes.Num())),
			"the UTF-8 of a text is not valid");
		KV_FUZZ_CHECK(KvJson::Utf8Length(Text) == Bytes.Num(), "the measured UTF-8 length is not the written one");
		const FString Sanitized = KvJson::Sanitize(Text);
		const TArray<uint32> ExpectedClean = ExpectedSanitized(Units);
		KV_FUZZ_CHECK(Sanitized.Len() == ExpectedClean.Num(), "sanitizing kept a different number of elements");
		for (int32 Index = 0; Index < ExpectedClean.Num(); ++Index)
		{
			KV_FUZZ_CHECK(static_cast<uint32>(Sanitized[Index]) == ExpectedClean[Index],
				"sanitizing changed an element the rules keep, or kept one they change");
		}
		const FString Back = KvJson::FromUtf8(Bytes.GetData(), Bytes.Num());
		const TArray<uint32> Expected = ExpectedRoundTrip(Units);
		KV_FUZZ_CHECK(Back.Len() == Expected.Num(), "a text did not come back with the same length");
		for (int32 Index = 0; Index < Expected.Num(); ++Index)
		{
			KV_FUZZ_CHECK(static_cast<uint32>(Back[Index]) == Expected[Index], "a text did not come back unchanged");
		}
	}
	return 0;
}
