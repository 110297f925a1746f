#include "KvLogSink.h"

#include "KvText.h"

constexpr double FKvLogSink::WindowSeconds;
constexpr int32 FKvLogSink::LinesPerWindow;
constexpr int32 FKvLogSink::KindChars;
constexpr int32 FKvLogSink::MaxKinds;
constexpr int32 FKvLogSink::MaxSecrets;

namespace
{
/** The character a JSON escape at At stands for, and its length; false when there is none. */
bool EscapeAt(const FString& Line, int32 At, uint32& OutChar, int32& OutUsed)
{
	const int32 Len = Line.Len();
	if (At + 1 >= Len || Line[At] != TEXT('\\'))
	{
		return false;
	}
	OutUsed = 2;
	switch (Line[At + 1])
	{
		case TEXT('"'):
			OutChar = '"';
			return true;
		case TEXT('\\'):
			OutChar = '\\';
			return true;
		case TEXT('/'):
			OutChar = '/';
			return true;
		case TEXT('b'):
			OutChar = 8;
			return true;
		case TEXT('f'):
			OutChar = 12;
			return true;
		case TEXT('n'):
			OutChar = 10;
			return true;
		case TEXT('r'):
			OutChar = 13;
			return true;
		case TEXT('t'):
			OutChar = 9;
			return true;
		case TEXT('u'):
			break;
		default:
			return false;
	}
	if (At + 6 > Len)
	{
		return false;
	}
	uint32 Value = 0;
	for (int32 Index = At + 2; Index < At + 6; ++Index)
	{
		const int32 Digit = KvText::HexDigitValue(Line[Index]);
		if (Digit < 0)
		{
			return false;
		}
		Value = Value * 16 + static_cast<uint32>(Digit);
	}
	OutChar = Value;
	OutUsed = 6;
	return true;
}

void AddEnd(TArray<int32>& Ends, int32 End)
{
	if (!Ends.Contains(End))
	{
		Ends.Add(End);
	}
}

/**
 * The length of the longest spelling of Secret that starts at At, or 0. Each character may be written as itself
 * or escaped, and a backslash in the secret makes both readings possible, so every reachable end is followed.
 */
int32 MatchAt(const FString& Line, int32 At, const FString& Secret, TArray<int32>& Ends, TArray<int32>& Next)
{
	const int32 Len = Line.Len();
	Ends.Reset();
	Ends.Add(At);
	for (int32 S = 0; S < Secret.Len() && Ends.Num() > 0; ++S)
	{
		const uint32 Want = static_cast<uint32>(Secret[S]);
		Next.Reset();
		for (const int32 Pos : Ends)
		{
			if (Pos >= Len)
			{
				continue;
			}
			if (static_cast<uint32>(Line[Pos]) == Want)
			{
				AddEnd(Next, Pos + 1);
			}
			uint32 Char = 0;
			int32 Used = 0;
			if (!EscapeAt(Line, Pos, Char, Used))
			{
				continue;
			}
			if (Char == Want)
			{
				AddEnd(Next, Pos + Used);
				continue;
			}
			// A character beyond the first plane, held whole in a wide character, is escaped as a surrogate pair.
			uint32 Low = 0;
			int32 LowUsed = 0;
			if (Want > 0xFFFF && Char >= 0xD800 && Char <= 0xDBFF && EscapeAt(Line, Pos + Used, Low, LowUsed) &&
				Low >= 0xDC00 && Low <= 0xDFFF && 0x10000 + ((Char - 0xD800) << 10) + (Low - 0xDC00) == Want)
			{
				AddEnd(Next, Pos + Used + LowUsed);
			}
		}
		Swap(Ends, Next);
	}
	int32 Longest = 0;
	for (const int32 End : Ends)
	{
		Longest = FMath::Max(Longest, End - At);
	}
	return Longest;
}

bool IsControl(TCHAR C)
{
	const uint32 Code = static_cast<uint32>(C);
	return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F) || Code == 0x2028 || Code == 0x2029;
}
}

FString KvLogText::Redact(FString Line, const FString& Secret)
{
	if (Secret.IsEmpty() || Line.IsEmpty())
	{
		return Line;
	}
	const TCHAR First = Secret[0];
	TArray<int32> Ends;
	TArray<int32> Next;
	FString Out;
	int32 Copied = 0;
	const int32 Len = Line.Len();
	for (int32 At = 0; At < Len;)
	{
		const TCHAR C = Line[At];
		const int32 Matched = (C == First || C == TEXT('\\')) ? MatchAt(Line, At, Secret, Ends, Next) : 0;
		if (Matched == 0)
		{
			++At;
			continue;
		}
		Out += Line.Mid(Copied, At - Copied);
		Out += RedactedToken;
		At += Matched;
		Copied = At;
	}
	if (Copied == 0)
	{
		return Line;
	}
	Out += Line.Mid(Copied);
	return Out;
}

FString KvLogText::EscapeControls(FString Line)
{
	int32 Found = 0;
	while (Found < Line.Len() && !IsControl(Line[Found]))
	{
		++Found;
	}
	if (Found == Line.Len())
	{
		return Line;
	}
	FString Out = Line.Left(Found);
	for (int32 Index = Found; Index < Line.Len(); ++Index)
	{
		const TCHAR C = Line[Index];
		if (!IsControl(C))
		{
			Out.AppendChar(C);
		}
		else if (C == TEXT('\n'))
		{
			Out += TEXT("\\n");
		}
		else if (C == TEXT('\r'))
		{
			Out += TEXT("\\r");
		}
		else if (C == TEXT('\t'))
		{
			Out += TEXT("\\t");
		}
		else
		{
			Out += FString::Printf(TEXT("\\u%04x"), static_cast<uint32>(C));
		}
	}
	return Out;
}

FKvLogSink::FKvLogSink(IKvLog& InInner, const IKvSettingsSource& InSettings, const IKvClock& InClock)
	: Inner(InInner)
	, Settings(InSettings)
	, Clock(InClock)
	, WindowStart(0.0)
{
}

void FKvLogSink::Info(const FString& Message)
{
	Write(ELevel::Info, Message);
}

void FKvLogSink::Error(const FString& Message)
{
	Write(ELevel::Error, Message);
}

void FKvLogSink::Debug(const FString& Message)
{
	Write(ELevel::Debug, Message);
}

bool FKvLogSink::WritesDebug() const
{
	return Settings.ReadDebug();
}

void FKvLogSink::Flush()
{
	if (Kinds.Num() > 0 && Clock.Now() - WindowStart >= WindowSeconds)
	{
		CloseWindow();
	}
}

void FKvLogSink::Write(ELevel Level, const FString& Message)
{
	// A line left out costs no more than finding its kind: it is neither cleaned nor are the settings read.
	FKind* Kind = Level == ELevel::Debug ? nullptr : Admit(Level, Message);
	if (Level != ELevel::Debug && Kind == nullptr)
	{
		return;
	}
	// Debug lines echo whole frames: they are not even cleaned unless they are to be written.
	if (Level == ELevel::Debug && !Settings.ReadDebug())
	{
		return;
	}
	const FKvSettings Current = Settings.Read();
	const FString Line = Clean(Message, Current.Token);
	if (Kind != nullptr && Kind->Shown.IsEmpty())
	{
		// Cut from the cleaned line, so the summary never shows part of a token.
		Kind->Shown = Line.Left(KindChars);
	}
	Emit(Level, Line);
}

FString FKvLogSink::Clean(const FString& Message, const FString& Token)
{
	if (!Token.IsEmpty() && (Secrets.Num() == 0 || !Secrets[0].Equals(Token, ESearchCase::CaseSensitive)))
	{
		Secrets.RemoveAll([&Token](const FString& Known) { return Known.Equals(Token, ESearchCase::CaseSensitive); });
		Secrets.Insert(Token, 0);
		if (Secrets.Num() > MaxSecrets)
		{
			Secrets.SetNum(MaxSecrets);
		}
	}
	FString Line = Message;
	for (const FString& Secret : Secrets)
	{
		Line = KvLogText::Redact(MoveTemp(Line), Secret);
	}
	return KvLogText::EscapeControls(MoveTemp(Line));
}

FKvLogSink::FKind* FKvLogSink::Admit(ELevel Level, const FString& Message)
{
	const double Now = Clock.Now();
	if (Kinds.Num() == 0)
	{
		WindowStart = Now;
	}
	else if (Now - WindowStart >= WindowSeconds)
	{
		CloseWindow();
		WindowStart = Now;
	}
	const int32 PrefixChars = FMath::Min(KindChars, Message.Len());
	const TCHAR* Text = *Message;
	FKind* Kind = Kinds.FindByPredicate(
		[Level, PrefixChars, Text](const FKind& Known)
		{
		return Known.Level == Level && Known.Prefix.Len() == PrefixChars &&
			FCString::Strncmp(*Known.Prefix, Text, PrefixChars) == 0;
	});
	if (Kind == nullptr)
	{
		// Past the table's size, every new kind shares the last entry, whose prefix is empty.
		if (Kinds.Num() < MaxKinds - 1)
		{
			Kinds.Add({Level, Message.Left(KindChars), FString(), 0, 0});
		}
		else if (Kinds.Num() == MaxKinds - 1)
		{
			Kinds.Add({ELevel::Error, FString(), FString(TEXT("-")), 0, 0});
		}
		Kind = &Kinds.Last();
	}
	if (Kind->Written < LinesPerWindow)
	{
		++Kind->Written;
		return Kind;
	}
	++Kind->Suppressed;
	return nullptr;
}

void FKvLogSink::CloseWindow()
{
	const TArray<FKind> Ended = MoveTemp(Kinds);
	Kinds.Reset();
	for (const FKind& Kind : Ended)
	{
		if (Kind.Suppressed == 0)
		{
			continue;
		}
		const FString What = Kind.Prefix.IsEmpty() ? FString(TEXT("lines of other kinds"))
												   : FString::Printf(TEXT("lines like \"%s...\""), *Kind.Shown);
		Emit(Kind.Level,
			FString::Printf(TEXT("log: %d more %s were left out in %ds"), Kind.Suppressed, *What,
				static_cast<int32>(WindowSeconds)));
	}
}

void FKvLogSink::Emit(ELevel Level, const FString& Line)
{
	switch (Level)
	{
		case ELevel::Info:
			Inner.Info(Line);
			break;
		case ELevel::Error:
			Inner.Error(Line);
			break;
		case ELevel::Debug:
			Inner.Debug(Line);
			break;
	}
}
