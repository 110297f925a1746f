#include "KvLogSink.h"

#include "KvText.h"

constexpr double FKvLogSink::WindowSeconds;
constexpr int32 FKvLogSink::LinesPerWindow;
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
 * The length of the longest spelling that starts at At of Secret, or of its first TokenHeadChars characters or more
 * when it is longer; 0 when there is none. Each character may be written as itself or escaped, and a backslash in
 * the secret makes both readings possible, so every reachable end is followed.
 */
int32 MatchAt(const FString& Line, int32 At, const FString& Secret, TArray<int32>& Ends, TArray<int32>& Next)
{
	const int32 Len = Line.Len();
	const int32 Need = FMath::Min(Secret.Len(), KvLogText::TokenHeadChars);
	int32 Longest = 0;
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
		if (S + 1 >= Need)
		{
			for (const int32 End : Ends)
			{
				Longest = FMath::Max(Longest, End - At);
			}
		}
	}
	return Longest;
}

/**
 * One pass: every spelling of Secret that takes in some of the outside text, Line[From, To), is replaced. From and
 * To then bound the outside text with the placeholders in it. Whether anything was replaced.
 */
bool RedactWithin(FString& Line, const FString& Secret, int32& From, int32& To)
{
	if (Secret.IsEmpty() || From >= To)
	{
		return false;
	}
	const TCHAR First = Secret[0];
	TArray<int32> Ends;
	TArray<int32> Next;
	FString Out;
	int32 Copied = 0;
	int32 NewFrom = From;
	int32 LastEnd = 0;
	for (int32 At = 0; At < To;)
	{
		const TCHAR C = Line[At];
		const int32 Matched = (C == First || C == TEXT('\\')) ? MatchAt(Line, At, Secret, Ends, Next) : 0;
		if (Matched == 0 || At + Matched <= From)
		{
			++At;
			continue;
		}
		Out += Line.Mid(Copied, At - Copied);
		NewFrom = FMath::Min(NewFrom, Out.Len());
		Out += KvLogText::RedactedToken;
		At += Matched;
		Copied = At;
		LastEnd = Out.Len();
	}
	if (Copied == 0)
	{
		return false;
	}
	const int32 Shift = Out.Len() - Copied;
	Out += Line.Mid(Copied);
	To = FMath::Max(To + Shift, LastEnd);
	From = NewFrom;
	Line = MoveTemp(Out);
	return true;
}

/**
 * Every secret redacted where it takes in Line[From, To). A placeholder and the text beside it can spell a secret
 * anew; when they do, the whole outside text gives way to one placeholder.
 */
void RedactAll(FString& Line, const TArray<FString>& Secrets, int32 From, int32 To)
{
	bool bAny = false;
	for (const FString& Secret : Secrets)
	{
		bAny |= RedactWithin(Line, Secret, From, To);
	}
	if (!bAny)
	{
		return;
	}
	for (const FString& Secret : Secrets)
	{
		FString Probe = Line;
		int32 ProbeFrom = From;
		int32 ProbeTo = To;
		if (RedactWithin(Probe, Secret, ProbeFrom, ProbeTo))
		{
			Line = Line.Left(From) + KvLogText::RedactedToken + Line.Mid(To);
			return;
		}
	}
}

/** Where a template's "%s" is, or INDEX_NONE. */
int32 HoleOf(const TCHAR* Template)
{
	const TCHAR* Hole = FCString::Strstr(Template, TEXT("%s"));
	return Hole != nullptr ? static_cast<int32>(Hole - Template) : INDEX_NONE;
}

/** How many of the own words tell a kind of line apart (FKvLogSink::FKind::Words). */
int32 KindLen(const TCHAR* OwnWords)
{
	int32 Len = 0;
	while (Len < KvLogText::KindChars && OwnWords[Len] != 0 && OwnWords[Len] != TEXT('%') &&
		!(OwnWords[Len] >= TEXT('0') && OwnWords[Len] <= TEXT('9')))
	{
		++Len;
	}
	return Len;
}

/** The beginnings of the lines that are always written. */
const TCHAR* const NeverLimited[] = {
	TEXT("[admin]"),
	TEXT("Refused remote command "),
	TEXT("connected to the relay"),
	TEXT("authenticated with the relay"),
	TEXT("connection lost ("),
	TEXT("reconnecting in "),
	TEXT("authentication rejected: "),
	TEXT("RELAY REFUSED THIS SERVER: "),
};

bool IsControl(TCHAR C)
{
	const uint32 Code = static_cast<uint32>(C);
	return Code < 0x20 || (Code >= 0x7F && Code <= 0x9F) || Code == 0x2028 || Code == 0x2029;
}
}

FString KvLogText::Redact(FString Line, const FString& Secret)
{
	if (!Secret.IsEmpty())
	{
		RedactAll(Line, {Secret}, 0, Line.Len());
	}
	return Line;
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

FString KvLogText::Fill(const TCHAR* Template, const FString& Outside)
{
	const int32 Hole = HoleOf(Template);
	if (Hole == INDEX_NONE)
	{
		return FString(Template) + Outside;
	}
	return FString(Hole, Template) + Outside + (Template + Hole + 2);
}

bool KvLogText::IsNeverLimited(const TCHAR* OwnWords)
{
	for (const TCHAR* Words : NeverLimited)
	{
		if (FCString::Strncmp(OwnWords, Words, FCString::Strlen(Words)) == 0)
		{
			return true;
		}
	}
	return false;
}

FKvLogSink::FKvLogSink(IKvLog& InInner, const IKvSettingsSource& InSettings, const IKvClock& InClock)
	: Inner(InInner)
	, Settings(InSettings)
	, Clock(InClock)
	, WindowStart(0.0)
	, bWarnedShortToken(false)
{
}

void FKvLogSink::Info(const FString& Message)
{
	Write(ELevel::Info, *Message, nullptr);
}

void FKvLogSink::Error(const FString& Message)
{
	Write(ELevel::Error, *Message, nullptr);
}

void FKvLogSink::Debug(const FString& Message)
{
	Write(ELevel::Debug, *Message, nullptr);
}

bool FKvLogSink::WritesDebug() const
{
	return Settings.ReadDebug();
}

void FKvLogSink::InfoWith(const TCHAR* Template, const FString& Outside)
{
	Write(ELevel::Info, Template, &Outside);
}

void FKvLogSink::ErrorWith(const TCHAR* Template, const FString& Outside)
{
	Write(ELevel::Error, Template, &Outside);
}

void FKvLogSink::Flush()
{
	if (Kinds.Num() > 0 && Clock.Now() - WindowStart >= WindowSeconds)
	{
		CloseWindow();
	}
}

void FKvLogSink::Finish()
{
	CloseWindow();
}

void FKvLogSink::Write(ELevel Level, const TCHAR* OwnWords, const FString* Outside)
{
	// A line left out costs no more than finding its kind: it is neither cleaned nor are the settings read.
	if (Level == ELevel::Debug ? !Settings.ReadDebug() : !Admit(Level, OwnWords))
	{
		return;
	}
	FollowToken();
	// Debug lines echo frames: they are outside text through and through.
	Emit(Level, Clean(OwnWords, Outside, Level == ELevel::Debug));
}

bool FKvLogSink::Admit(ELevel Level, const TCHAR* OwnWords)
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
	if (KvLogText::IsNeverLimited(OwnWords))
	{
		return true;
	}
	const int32 WordsLen = KindLen(OwnWords);
	FKind* Kind = Kinds.FindByPredicate(
		[Level, WordsLen, OwnWords](const FKind& Known)
		{
		return Known.Level == Level && Known.Words.Len() == WordsLen &&
			FCString::Strncmp(*Known.Words, OwnWords, WordsLen) == 0;
	});
	if (Kind == nullptr)
	{
		// Kinds are the plug-in's own lines, far fewer than the table holds: one past it is written, not counted.
		if (Kinds.Num() == MaxKinds)
		{
			return true;
		}
		Kinds.Add({Level, FString(WordsLen, OwnWords), 0, 0});
		Kind = &Kinds.Last();
	}
	if (Kind->Written < LinesPerWindow)
	{
		++Kind->Written;
		return true;
	}
	++Kind->Suppressed;
	return false;
}

FString FKvLogSink::Clean(const TCHAR* OwnWords, const FString* Outside, bool bAllOutside)
{
	FString Line;
	int32 From = 0;
	int32 To = 0;
	if (Outside != nullptr)
	{
		const int32 Hole = HoleOf(OwnWords);
		const int32 Before = Hole == INDEX_NONE ? FCString::Strlen(OwnWords) : Hole;
		Line = KvLogText::EscapeControls(FString(Before, OwnWords));
		From = Line.Len();
		Line += KvLogText::EscapeControls(*Outside);
		To = Line.Len();
		if (Hole != INDEX_NONE)
		{
			Line += KvLogText::EscapeControls(FString(OwnWords + Hole + 2));
		}
	}
	else
	{
		Line = KvLogText::EscapeControls(FString(OwnWords));
	}
	// A short token could be any word or number of the plug-in's own; a long one only ever comes from outside.
	bool bAllLong = true;
	for (const FString& Secret : Secrets)
	{
		bAllLong &= Secret.Len() >= KvLogText::MinTokenChars;
	}
	if (bAllOutside || bAllLong)
	{
		From = 0;
		To = Line.Len();
	}
	// After escaping, on the text as it will be read: an escape cannot complete a token that was redacted before.
	RedactAll(Line, Secrets, From, To);
	return Line;
}

void FKvLogSink::FollowToken()
{
	const FString Token = Settings.Read().Token;
	if (Token.IsEmpty() || (Secrets.Num() > 0 && Secrets[0].Equals(Token, ESearchCase::CaseSensitive)))
	{
		return;
	}
	Secrets.RemoveAll([&Token](const FString& Known) { return Known.Equals(Token, ESearchCase::CaseSensitive); });
	Secrets.Insert(Token, 0);
	if (Secrets.Num() > MaxSecrets)
	{
		Secrets.SetNum(MaxSecrets);
	}
	if (!bWarnedShortToken && Token.Len() < KvLogText::MinTokenChars)
	{
		bWarnedShortToken = true;
		Emit(ELevel::Error,
			FString::Printf(
				TEXT("the relay token is shorter than %d characters, which makes it easy to guess and hard ")
					TEXT("to keep out of the log; ask the relay's operators for a longer one"),
				KvLogText::MinTokenChars));
	}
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
		// Cleaned whole once it is put together, like any line.
		const FString Summary = FString::Printf(TEXT("log: %d more lines like \"%s...\" were left out in %ds"),
			Kind.Suppressed, *Kind.Words, static_cast<int32>(WindowSeconds));
		Emit(Kind.Level, Clean(*Summary, nullptr, false));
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
