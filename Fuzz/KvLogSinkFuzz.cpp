// The log sink under a token drawn from the input, fed lines of the plug-in's own words with outside text put in,
// plain lines, frame echoes and floods, with the window moving on between them. The outside text is drawn freely
// and, as often, built around the token: whole, in pieces, as a frame escapes it, or after control characters whose
// escapes could complete it. Every line written is checked as it arrives: no control character; and, for a token
// of at least KvLogText::MinTokenChars characters, nothing of the token's first KvLogText::TokenHeadChars characters
// or more, neither as written, nor as a frame escapes it, nor in the reading that takes every escape of the line.
// A line whose own words are never limited is always written.

#include "KvFuzzSupport.h"
#include "KvJson.h"
#include "KvLogSink.h"
#include "ManualClock.h"
#include "TestSettings.h"

namespace
{
/** The line with every valid JSON escape read as the character it stands for. */
FString ReadEscapes(const FString& Line)
{
	FString Out;
	for (int32 At = 0; At < Line.Len(); ++At)
	{
		const TCHAR C = Line[At];
		if (C != TEXT('\\') || At + 1 >= Line.Len())
		{
			Out.AppendChar(C);
			continue;
		}
		const TCHAR Next = Line[At + 1];
		const TCHAR* Named = TEXT("\"\"\\\\//b\bf\fn\nr\rt\t");
		bool bDone = false;
		for (int32 Index = 0; Named[Index] != 0; Index += 2)
		{
			if (Next == Named[Index])
			{
				Out.AppendChar(Named[Index + 1]);
				++At;
				bDone = true;
				break;
			}
		}
		if (bDone)
		{
			continue;
		}
		uint32 Value = 0;
		int32 Digits = 0;
		while (Next == TEXT('u') && Digits < 4 && At + 2 + Digits < Line.Len())
		{
			const TCHAR H = Line[At + 2 + Digits];
			const int32 Digit = (H >= TEXT('0') && H <= TEXT('9')) ? H - TEXT('0')
				: (H >= TEXT('a') && H <= TEXT('f'))               ? H - TEXT('a') + 10
				: (H >= TEXT('A') && H <= TEXT('F'))               ? H - TEXT('A') + 10
																   : -1;
			if (Digit < 0)
			{
				break;
			}
			Value = Value * 16 + static_cast<uint32>(Digit);
			++Digits;
		}
		if (Digits == 4)
		{
			Out.AppendChar(static_cast<TCHAR>(Value));
			At += 5;
			continue;
		}
		Out.AppendChar(C);
	}
	return Out;
}

bool IsControl(TCHAR C)
{
	const uint32 Code = static_cast<uint32>(C);
	return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F) || Code == 0x2028 || Code == 0x2029;
}

/** Checks every line as it is written. */
class FGuardLog : public IKvLog
{
public:
	FString Head;
	FString EscapedHead;
	int32 Lines = 0;

	virtual void Info(const FString& Message) override { Check(Message); }
	virtual void Error(const FString& Message) override { Check(Message); }
	virtual void Debug(const FString& Message) override { Check(Message); }

private:
	void Check(const FString& Message)
	{
		++Lines;
		for (const TCHAR C : Message)
		{
			KV_FUZZ_CHECK(!IsControl(C), "a control character reached the log");
		}
		if (Head.IsEmpty())
		{
			return;
		}
		KV_FUZZ_CHECK(!KvFuzz::Contains(Message, Head), "the token reached the log");
		KV_FUZZ_CHECK(!KvFuzz::Contains(Message, EscapedHead), "the token reached the log escaped");
		KV_FUZZ_CHECK(!KvFuzz::Contains(ReadEscapes(Message), Head), "the token reached the log in escapes");
	}
};

const TCHAR* const Templates[] = {
	TEXT("connection lost (%s)"),
	TEXT("authentication rejected: %s"),
	TEXT("RELAY REFUSED THIS SERVER: %s. Not reconnecting. Fix it, then restart the server."),
	TEXT("[admin] switch map: %s"),
	TEXT("Refused remote command %s: disabled in the Kestovan settings"),
	TEXT("wire: the outage report could not be sent; reason '%s' is lost"),
	TEXT("wire: ignoring a reserved inbound target (%s)"),
	TEXT("%s"),
};
constexpr int32 TemplateCount = sizeof(Templates) / sizeof(Templates[0]);

/** Outside text: drawn freely, or built around the token. */
FString ConsumeOutside(FuzzedDataProvider& In, const FString& Token)
{
	const uint8 Shape = In.ConsumeIntegral<uint8>() % 6;
	FString Text = KvFuzz::ConsumeText(In, 48);
	if (Shape == 0 || Token.IsEmpty())
	{
		return Text;
	}
	const int32 Cut = In.ConsumeIntegralInRange<int32>(0, Token.Len());
	FString Escaped;
	KvJson::AppendEscaped(Escaped, Token);
	Escaped = Escaped.Mid(1, Escaped.Len() - 2);
	switch (Shape)
	{
		case 1:
			return Text + Token + KvFuzz::ConsumeText(In, 16);
		case 2:
			return Text + Token.Left(Cut) + KvFuzz::ConsumeText(In, 8) + Token.Mid(Cut);
		case 3:
			return Text + Escaped.Left(Cut) + KvFuzz::ConsumeText(In, 8) + Escaped.Mid(Cut);
		case 4:
		{
			// Control characters between two pieces, whose escapes may end as the first piece ends.
			const uint8 Code = In.ConsumeIntegral<uint8>();
			const TCHAR Control = static_cast<TCHAR>((Code & 0x80) != 0 ? 0x7F : Code % 0x20);
			return Text + Token.Left(Cut) + FString::ChrN(1 + Code % 3, Control) + Token.Mid(Cut);
		}
		default:
			return Token.Left(Cut) + Text + Token;
	}
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size > 1 << 16)
	{
		return 0;
	}
	FuzzedDataProvider In(Data, Size);
	FTestSettings Settings;
	FManualClock Clock;
	FGuardLog Log;
	FKvLogSink Sink(Log, Settings, Clock);
	Settings.Settings.bDebug = true;
	// Half the tokens are long enough to be redacted everywhere.
	Settings.Settings.Token = KvFuzz::ConsumeText(In, 40);
	if (In.ConsumeBool())
	{
		Settings.Settings.Token += TEXT("-0123456789abcdef");
	}
	const FString& Token = Settings.Settings.Token;
	if (Token.Len() >= KvLogText::MinTokenChars)
	{
		Log.Head = Token.Left(KvLogText::TokenHeadChars);
		KvJson::AppendEscaped(Log.EscapedHead, Log.Head);
		Log.EscapedHead = Log.EscapedHead.Mid(1, Log.EscapedHead.Len() - 2);
	}

	while (In.remaining_bytes() > 0)
	{
		const uint8 Op = In.ConsumeIntegral<uint8>();
		const int32 Before = Log.Lines;
		switch (Op % 6)
		{
			case 0:
			case 1:
			{
				const TCHAR* Template = Templates[(Op / 6) % TemplateCount];
				const FString Outside = ConsumeOutside(In, Token);
				if (Op % 2 == 0)
				{
					Sink.InfoWith(Template, Outside);
				}
				else
				{
					Sink.ErrorWith(Template, Outside);
				}
				if (KvLogText::IsNeverLimited(Template))
				{
					KV_FUZZ_CHECK(Log.Lines > Before, "a line that is never limited was left out");
				}
				break;
			}
			case 2:
				Sink.Info(ConsumeOutside(In, Token));
				break;
			case 3:
				Sink.Debug(TEXT("<- ") + ConsumeOutside(In, Token));
				break;
			case 4:
				for (int32 Index = 0; Index < Op / 6; ++Index)
				{
					Sink.Error(FString::Printf(TEXT("wire: undecodable frame (%d chars)"), Index));
				}
				break;
			default:
				Clock.Advance(0.25 * (Op / 6));
				Sink.Flush();
				break;
		}
	}
	Sink.Finish();
	return 0;
}
