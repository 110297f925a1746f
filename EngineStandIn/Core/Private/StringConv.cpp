/*
 * Converts between 32-bit characters and UTF-8 or single-byte text. Each converter fills its own
 * Buffer in the constructor and ends it with a zero, so the result lives as long as the converter
 * object. Input that cannot be represented never fails the conversion: the UTF-8 converters put
 * U+FFFD in its place, and the conversion to single bytes puts '?'.
 */
#include "Containers/StringConv.h"

#include "Misc/CString.h"

namespace
{
const uint32 ReplacementChar = 0xFFFD;

void AppendUtf8(TArray<ANSICHAR>& Out, uint32 Code)
{
	if (Code < 0x80)
	{
		Out.Add((ANSICHAR)Code);
	}
	else if (Code < 0x800)
	{
		Out.Add((ANSICHAR)(0xC0 | (Code >> 6)));
		Out.Add((ANSICHAR)(0x80 | (Code & 0x3F)));
	}
	else if (Code < 0x10000)
	{
		// Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
		Out.Add((ANSICHAR)(0xE0 | (Code >> 12)));
		Out.Add((ANSICHAR)(0x80 | ((Code >> 6) & 0x3F)));
		Out.Add((ANSICHAR)(0x80 | (Code & 0x3F)));
	}
	else
	{
		Out.Add((ANSICHAR)(0xF0 | (Code >> 18)));
		Out.Add((ANSICHAR)(0x80 | ((Code >> 12) & 0x3F)));
		Out.Add((ANSICHAR)(0x80 | ((Code >> 6) & 0x3F)));
		Out.Add((ANSICHAR)(0x80 | (Code & 0x3F)));
	}
}
}

FTCHARToUTF8::FTCHARToUTF8(const TCHAR* Source)
{
	Convert(Source, TCString<TCHAR>::Strlen(Source));
}

FTCHARToUTF8::FTCHARToUTF8(const TCHAR* Source, int32 SourceLen)
{
	Convert(Source, SourceLen);
}

void FTCHARToUTF8::Convert(const TCHAR* Source, int32 SourceLen)
{
	// One place per character plus the zero is only a first guess, as a character can take up to
	// four bytes; Add grows the buffer beyond it.
	Buffer.Reserve(SourceLen + 1);
	for (int32 Index = 0; Index < SourceLen; ++Index)
	{
		uint32 Code = (uint32)Source[Index];
		if (Code >= 0xD800 && Code <= 0xDBFF && Index + 1 < SourceLen && (uint32)Source[Index + 1] >= 0xDC00 &&
			(uint32)Source[Index + 1] <= 0xDFFF)
		{
			// Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200
			// = 0x1F600. The extra increment then steps over the second half.
			Code = 0x10000 + ((Code - 0xD800) << 10) + ((uint32)Source[Index + 1] - 0xDC00);
			++Index;
		}
		else if ((Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF)
		{
			// A surrogate without its partner, or a value past the Unicode range, has no valid
			// UTF-8 form.
			Code = ReplacementChar;
		}
		AppendUtf8(Buffer, Code);
	}
	Buffer.Add(0);
}

FUTF8ToTCHAR::FUTF8ToTCHAR(const ANSICHAR* Source)
{
	Convert(Source, TCString<ANSICHAR>::Strlen(Source));
}

FUTF8ToTCHAR::FUTF8ToTCHAR(const ANSICHAR* Source, int32 SourceLen)
{
	Convert(Source, SourceLen);
}

void FUTF8ToTCHAR::Convert(const ANSICHAR* Source, int32 SourceLen)
{
	Buffer.Reserve(SourceLen + 1);
	const uint8* Bytes = (const uint8*)Source;
	int32 Index = 0;
	while (Index < SourceLen)
	{
		const uint32 Lead = Bytes[Index];
		if (Lead < 0x80)
		{
			Buffer.Add((TCHAR)Lead);
			++Index;
			continue;
		}
		int32 Extra = 0;
		// Min is the smallest value that needs this many bytes. It rejects overlong forms such as
		// C0 80, which decodes to 0, below 0x80.
		uint32 Min = 0;
		uint32 Code = 0;
		if (Lead >= 0xC0 && Lead <= 0xDF)
		{
			Extra = 1;
			Min = 0x80;
			Code = Lead & 0x1F;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Extra = 2;
			Min = 0x800;
			Code = Lead & 0x0F;
		}
		else if (Lead >= 0xF0 && Lead <= 0xF7)
		{
			Extra = 3;
			Min = 0x10000;
			Code = Lead & 0x07;
		}
		// Extra stays 0 for a stray continuation byte or a lead above F7. The length test comes
		// before the reads, so a sequence cut off by the end of the input is not read past it.
		bool bValid = Extra > 0 && Index + Extra < SourceLen;
		for (int32 Step = 1; bValid && Step <= Extra; ++Step)
		{
			const uint32 Next = Bytes[Index + Step];
			if ((Next & 0xC0) != 0x80)
			{
				bValid = false;
			}
			Code = (Code << 6) | (Next & 0x3F);
		}
		bValid = bValid && Code >= Min && Code <= 0x10FFFF && !(Code >= 0xD800 && Code <= 0xDFFF);
		if (!bValid)
		{
			Buffer.Add((TCHAR)ReplacementChar);
			// Only the lead byte is skipped, so decoding resumes at the very next byte and a valid
			// character after a broken sequence survives.
			++Index;
			continue;
		}
		// A whole character per element: TCHAR is 32 bits wide here.
		Buffer.Add((TCHAR)Code);
		Index += Extra + 1;
	}
	Buffer.Add(0);
}

FTCHARToANSI::FTCHARToANSI(const TCHAR* Source)
	: FTCHARToANSI(Source, TCString<TCHAR>::Strlen(Source))
{
}

FTCHARToANSI::FTCHARToANSI(const TCHAR* Source, int32 SourceLen)
{
	Buffer.Reserve(SourceLen + 1);
	for (int32 Index = 0; Index < SourceLen; ++Index)
	{
		const uint32 Code = (uint32)Source[Index];
		// Values up to 0xFF keep their number as a single byte.
		Buffer.Add(Code <= 0xFF ? (ANSICHAR)Code : '?');
	}
	Buffer.Add(0);
}

FANSIToTCHAR::FANSIToTCHAR(const ANSICHAR* Source)
	: FANSIToTCHAR(Source, TCString<ANSICHAR>::Strlen(Source))
{
}

FANSIToTCHAR::FANSIToTCHAR(const ANSICHAR* Source, int32 SourceLen)
{
	Buffer.Reserve(SourceLen + 1);
	for (int32 Index = 0; Index < SourceLen; ++Index)
	{
		// Going through uint8 keeps bytes above 0x7F from turning negative and widening to huge
		// character values.
		Buffer.Add((TCHAR)(uint8)Source[Index]);
	}
	Buffer.Add(0);
}
