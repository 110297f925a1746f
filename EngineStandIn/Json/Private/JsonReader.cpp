/*
 * Turns JSON text into a tree of FJsonValue objects. ParseValue makes a parser for one text and
 * gives back either the finished tree or a message with a line and a character. One loop reads a
 * value, an inner loop hands it to the innermost open container on an explicit stack, and a
 * container that closes becomes the next value to hand on. The helpers share one cursor, Pos, and
 * move it past what they accept. A failure ends the parse at once and records the cursor as the
 * error position.
 */
#include "Serialization/JsonReader.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace
{
/**
 * Deepest container nesting the reader accepts. Parsing is iterative, so this bound is not about the
 * parser's stack: it keeps the tree shallow enough that releasing it (which recurses) stays safe.
 */
const int32 MaxNesting = 512;

/** Strings of digits longer than this are not numbers any sender of ours writes; they are refused. */
const int32 MaxNumberLength = 1024;

bool IsJsonWhitespace(TCHAR C)
{
	return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

bool IsDigit(TCHAR C)
{
	return C >= '0' && C <= '9';
}

// Gives 0 to 15 for a digit of either case ('b' and 'B' are 11), and -1 for other characters,
// which the caller tests for.
int32 HexValue(TCHAR C)
{
	if (C >= '0' && C <= '9')
	{
		return C - '0';
	}
	if (C >= 'a' && C <= 'f')
	{
		return C - 'a' + 10;
	}
	if (C >= 'A' && C <= 'F')
	{
		return C - 'A' + 10;
	}
	return -1;
}

/** Converts a validated number lexeme with the "C" locale, whatever the process locale is. */
double ConvertNumber(const char* Lexeme)
{
	// Created on the first call and kept for the life of the process. Under a locale with a
	// decimal comma, plain strtod would stop at the point and read "1.5" as 1.
	static locale_t CLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
	if (CLocale != (locale_t)0)
	{
		return strtod_l(Lexeme, nullptr, CLocale);
	}
	return std::strtod(Lexeme, nullptr);
}

// Good for one text, as Pos is not rewound. The text is not copied and must outlive the parser; it
// needs no terminating zero, because reads are bounded by Length.
class FParser
{
public:
	FParser(const TCHAR* InText, int32 InLength)
		: Text(InText)
		, Length(InLength)
		, Pos(0)
	{
	}

	bool Parse(TSharedPtr<FJsonValue>& OutValue);

	FString Error;
	int32 ErrorPos = 0;

private:
	// One open container. An object fills Object and keeps in Key the name of the member whose
	// value is being read; an array uses Items alone, and its Object stays null.
	struct FFrame
	{
		explicit FFrame(bool bInObject)
			: bObject(bInObject)
		{
			if (bObject)
			{
				Object = MakeShared<FJsonObject>();
			}
		}
		bool bObject;
		TSharedPtr<FJsonObject> Object;
		TArray<TSharedPtr<FJsonValue>> Items;
		FString Key;
	};

	// Returns false so that callers can fail in one statement. Pos must still be at the offending
	// character when this is called.
	bool Fail(const TCHAR* Message)
	{
		Error = Message;
		ErrorPos = Pos;
		return false;
	}

	void SkipWhitespace()
	{
		while (Pos < Length && IsJsonWhitespace(Text[Pos]))
		{
			++Pos;
		}
	}

	bool ParseString(FString& Out);
	bool ParseNumber(TSharedPtr<FJsonValue>& Out);
	bool ParseLiteral(const TCHAR* Word, int32 WordLen);
	bool ParseMemberKey(FFrame& Frame);

	const TCHAR* Text;
	int32 Length;
	int32 Pos;
};

// Copies runs of plain characters in one go and stops only at a quote, a backslash or a control
// character. On success Pos is just past the closing quote.
bool FParser::ParseString(FString& Out)
{
	// Pos is at the opening quote.
	++Pos;
	Out.Reset();
	for (;;)
	{
		const int32 RunStart = Pos;
		while (Pos < Length)
		{
			const TCHAR C = Text[Pos];
			// The cast makes a negative value of a signed TCHAR very large, so it is not taken for
			// a control character.
			if (C == '"' || C == '\\' || (uint32)C < 0x20)
			{
				break;
			}
			++Pos;
		}
		if (Pos > RunStart)
		{
			Out.AppendChars(Text + RunStart, Pos - RunStart);
		}
		if (Pos >= Length)
		{
			return Fail(TEXT("Unterminated string"));
		}
		const TCHAR C = Text[Pos];
		if (C == '"')
		{
			++Pos;
			return true;
		}
		if (C != '\\')
		{
			return Fail(TEXT("Control character in string"));
		}
		++Pos;
		if (Pos >= Length)
		{
			return Fail(TEXT("Unterminated escape"));
		}
		const TCHAR Escape = Text[Pos++];
		switch (Escape)
		{
			case '"':
				Out.AppendChar(TEXT('"'));
				break;
			case '\\':
				Out.AppendChar(TEXT('\\'));
				break;
			case '/':
				Out.AppendChar(TEXT('/'));
				break;
			case 'b':
				Out.AppendChar(TEXT('\b'));
				break;
			case 'f':
				Out.AppendChar(TEXT('\f'));
				break;
			case 'n':
				Out.AppendChar(TEXT('\n'));
				break;
			case 'r':
				Out.AppendChar(TEXT('\r'));
				break;
			case 't':
				Out.AppendChar(TEXT('\t'));
				break;
			case 'u':
			{
				if (Pos + 4 > Length)
				{
					return Fail(TEXT("Short \\u escape"));
				}
				int32 Unit = 0;
				for (int32 Index = 0; Index < 4; ++Index)
				{
					const int32 Digit = HexValue(Text[Pos + Index]);
					if (Digit < 0)
					{
						return Fail(TEXT("Bad hexadecimal digit in \\u escape"));
					}
					Unit = Unit * 16 + Digit;
				}
				Pos += 4;
				// One code unit per escape; surrogates pass through unpaired as written. A NUL cannot live
				// inside an FString and is dropped.
				Out.AppendChar((TCHAR)Unit);
				break;
			}
			default:
				// The escape character has already been consumed; stepping back makes the error
				// point at it.
				--Pos;
				return Fail(TEXT("Bad escape"));
		}
	}
}

// Checks the lexeme against the JSON grammar first, since strtod alone would accept more, such as
// "0x10" or "inf". The caller must have seen '-' or a digit at Pos, because the first read has no
// bounds check.
bool FParser::ParseNumber(TSharedPtr<FJsonValue>& Out)
{
	const int32 Start = Pos;
	if (Text[Pos] == '-')
	{
		++Pos;
	}
	if (Pos >= Length || !IsDigit(Text[Pos]))
	{
		return Fail(TEXT("Bad number"));
	}
	if (Text[Pos] == '0')
	{
		++Pos;
		// Refuses "01" but lets "0", "0.5" and "0e1" through.
		if (Pos < Length && IsDigit(Text[Pos]))
		{
			return Fail(TEXT("Leading zero in number"));
		}
	}
	else
	{
		while (Pos < Length && IsDigit(Text[Pos]))
		{
			++Pos;
		}
	}
	if (Pos < Length && Text[Pos] == '.')
	{
		++Pos;
		if (Pos >= Length || !IsDigit(Text[Pos]))
		{
			return Fail(TEXT("Bad fraction in number"));
		}
		while (Pos < Length && IsDigit(Text[Pos]))
		{
			++Pos;
		}
	}
	if (Pos < Length && (Text[Pos] == 'e' || Text[Pos] == 'E'))
	{
		++Pos;
		if (Pos < Length && (Text[Pos] == '+' || Text[Pos] == '-'))
		{
			++Pos;
		}
		if (Pos >= Length || !IsDigit(Text[Pos]))
		{
			return Fail(TEXT("Bad exponent in number"));
		}
		while (Pos < Length && IsDigit(Text[Pos]))
		{
			++Pos;
		}
	}
	const int32 LexemeLen = Pos - Start;
	// Must come before the copy: the buffer has room for MaxNumberLength characters and the
	// terminating zero.
	if (LexemeLen > MaxNumberLength)
	{
		return Fail(TEXT("Number too long"));
	}
	char Lexeme[MaxNumberLength + 1];
	for (int32 Index = 0; Index < LexemeLen; ++Index)
	{
		Lexeme[Index] = (char)Text[Start + Index];
	}
	Lexeme[LexemeLen] = 0;
	Out = MakeShared<FJsonValueNumber>(ConvertNumber(Lexeme));
	return true;
}

// Does not look past the word: for "truex" it succeeds, and Parse then refuses the 'x' as text
// left over. Pos moves only after a full match, so an error points at the start of the word.
bool FParser::ParseLiteral(const TCHAR* Word, int32 WordLen)
{
	if (Pos + WordLen > Length)
	{
		return Fail(TEXT("Unexpected end of input"));
	}
	for (int32 Index = 0; Index < WordLen; ++Index)
	{
		if (Text[Pos + Index] != Word[Index])
		{
			return Fail(TEXT("Unknown literal"));
		}
	}
	Pos += WordLen;
	return true;
}

// Reads the name and the colon, leaving Pos where the value begins. It runs after '{' and after
// each ',' in an object, so {"a":1,} fails here for want of a name.
bool FParser::ParseMemberKey(FFrame& Frame)
{
	SkipWhitespace();
	if (Pos >= Length || Text[Pos] != '"')
	{
		return Fail(TEXT("Expected a member name"));
	}
	if (!ParseString(Frame.Key))
	{
		return false;
	}
	SkipWhitespace();
	if (Pos >= Length || Text[Pos] != ':')
	{
		return Fail(TEXT("Expected ':' after a member name"));
	}
	++Pos;
	return true;
}

bool FParser::Parse(TSharedPtr<FJsonValue>& OutValue)
{
	// Containers being filled, innermost last. A finished child is handed to its parent only when it
	// closes, so no recursion is needed however deep the text nests.
	TArray<FFrame> Stack;
	TSharedPtr<FJsonValue> Value;
	for (;;)
	{
		SkipWhitespace();
		if (Pos >= Length)
		{
			return Fail(TEXT("Unexpected end of input"));
		}
		const TCHAR C = Text[Pos];
		if (C == '{' || C == '[')
		{
			// Tested before the empty-container shortcut, so with 512 containers open even "[]" is
			// refused.
			if (Stack.Num() >= MaxNesting)
			{
				return Fail(TEXT("Nesting too deep"));
			}
			const bool bObject = C == '{';
			++Pos;
			SkipWhitespace();
			if (Pos < Length && Text[Pos] == (bObject ? '}' : ']'))
			{
				++Pos;
				if (bObject)
				{
					Value = MakeShared<FJsonValueObject>(MakeShared<FJsonObject>());
				}
				else
				{
					Value = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>());
				}
			}
			else
			{
				Stack.Emplace(bObject);
				// The first name is read at once, so that the next round of the loop starts at a
				// value for objects and arrays alike.
				if (bObject && !ParseMemberKey(Stack.Last()))
				{
					return false;
				}
				// Nothing is finished yet, so the step that hands a value to its container is
				// skipped.
				continue;
			}
		}
		else if (C == '"')
		{
			FString Str;
			if (!ParseString(Str))
			{
				return false;
			}
			Value = MakeShared<FJsonValueString>(MoveTemp(Str));
		}
		else if (C == '-' || IsDigit(C))
		{
			if (!ParseNumber(Value))
			{
				return false;
			}
		}
		else if (C == 't')
		{
			if (!ParseLiteral(TEXT("true"), 4))
			{
				return false;
			}
			Value = MakeShared<FJsonValueBoolean>(true);
		}
		else if (C == 'f')
		{
			if (!ParseLiteral(TEXT("false"), 5))
			{
				return false;
			}
			Value = MakeShared<FJsonValueBoolean>(false);
		}
		else if (C == 'n')
		{
			if (!ParseLiteral(TEXT("null"), 4))
			{
				return false;
			}
			Value = MakeShared<FJsonValueNull>();
		}
		else
		{
			return Fail(TEXT("Unexpected character"));
		}

		// Hand the value to its container, closing every container that ends right after it.
		for (;;)
		{
			if (Stack.Num() == 0)
			{
				SkipWhitespace();
				if (Pos != Length)
				{
					return Fail(TEXT("Text left after the value"));
				}
				OutValue = MoveTemp(Value);
				return true;
			}
			FFrame& Top = Stack.Last();
			if (Top.bObject)
			{
				// A key equal to an earlier one (ignoring case) replaces that member's value in place.
				Top.Object->Values.Add(MoveTemp(Top.Key), MoveTemp(Value));
				Top.Key.Reset();
			}
			else
			{
				Top.Items.Add(MoveTemp(Value));
			}
			SkipWhitespace();
			if (Pos >= Length)
			{
				return Fail(TEXT("Unexpected end of input"));
			}
			const TCHAR Next = Text[Pos];
			if (Next == ',')
			{
				++Pos;
				if (Top.bObject && !ParseMemberKey(Top))
				{
					return false;
				}
				// Leaves the inner loop only; the outer one then reads the next value. In "[1,]"
				// it meets the ']' there and refuses it.
				break;
			}
			if (Next != (Top.bObject ? '}' : ']'))
			{
				return Fail(Top.bObject ? TEXT("Expected ',' or '}'") : TEXT("Expected ',' or ']'"));
			}
			++Pos;
			if (Top.bObject)
			{
				Value = MakeShared<FJsonValueObject>(MoveTemp(Top.Object));
			}
			else
			{
				Value = MakeShared<FJsonValueArray>(MoveTemp(Top.Items));
			}
			// Top is a reference into the stack and ends here, so its contents were moved to Value
			// first. The next round gives Value to the enclosing container: in [[1]] the inner
			// array becomes an item of the outer one.
			Stack.Pop(false);
		}
	}
}
}

namespace StandInJson
{
// OutValue is written only on success, OutLine and OutCharacter only on failure.
bool ParseValue(const TCHAR* Text, int32 Length, TSharedPtr<FJsonValue>& OutValue, FString& OutError, uint32& OutLine,
	uint32& OutCharacter)
{
	FParser Parser(Text, Length);
	TSharedPtr<FJsonValue> Value;
	if (Parser.Parse(Value))
	{
		OutValue = MoveTemp(Value);
		OutError.Empty();
		return true;
	}
	// Report where it went wrong as a line and a character on that line.
	uint32 Line = 1;
	uint32 Character = 1;
	for (int32 Index = 0; Index < Parser.ErrorPos && Index < Length; ++Index)
	{
		if (Text[Index] == '\n')
		{
			++Line;
			Character = 1;
		}
		else
		{
			++Character;
		}
	}
	OutLine = Line;
	OutCharacter = Character;
	OutError = FString::Printf(TEXT("%s at line %u, character %u"), *Parser.Error, Line, Character);
	return false;
}
}
