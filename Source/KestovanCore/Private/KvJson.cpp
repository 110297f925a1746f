#include "KvJson.h"

#include "KvValue.h"

#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <cmath>

namespace KvJson
{
namespace
{
constexpr uint32 HighSurrogateFirst = 0xD800;
constexpr uint32 LowSurrogateFirst = 0xDC00;
constexpr uint32 LowSurrogateLast = 0xDFFF;
constexpr uint32 MaxCodePoint = 0x10FFFF;
/** Largest magnitude a double holds exactly as a whole number (2 to the 53rd); beyond it a number stays a Double. */
constexpr double MaxExactInteger = 9007199254740992.0;

// Elements are compared as unsigned: the wide character is signed on some platforms, and an element above
// U+10FFFF must not pass for a control character.
FORCEINLINE uint32 CodeOf(TCHAR Char)
{
	return static_cast<uint32>(Char);
}

FORCEINLINE bool IsHighSurrogate(uint32 Code)
{
	return Code >= HighSurrogateFirst && Code < LowSurrogateFirst;
}

FORCEINLINE bool IsLowSurrogate(uint32 Code)
{
	return Code >= LowSurrogateFirst && Code <= LowSurrogateLast;
}

FORCEINLINE bool IsSurrogate(uint32 Code)
{
	return Code >= HighSurrogateFirst && Code <= LowSurrogateLast;
}

/**
 * Hands the sanitized form of In to Emit as consecutive pieces, without building it: stretches that stay
 * unchanged are passed straight from In, replacements one element at a time.
 */
template<typename FEmit>
void ForEachSanitizedPiece(const FString& In, FEmit&& Emit)
{
	static const TCHAR Space = TEXT(' ');
	static const TCHAR Replacement = static_cast<TCHAR>(ReplacementChar);
	const TCHAR* Chars = *In;
	const int32 Length = In.Len();
	int32 Kept = 0;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		const uint32 Code = CodeOf(Chars[Index]);
		if (Code >= 32 && Code != 127 && !IsSurrogate(Code))
		{
			continue;
		}
		if (IsHighSurrogate(Code) && Index + 1 < Length && IsLowSurrogate(CodeOf(Chars[Index + 1])))
		{
			++Index;
			continue;
		}
		if (Index > Kept)
		{
			Emit(Chars + Kept, Index - Kept);
		}
		if (IsSurrogate(Code))
		{
			Emit(&Replacement, 1);
		}
		else if (Code == '\t' || Code == '\n' || Code == '\r')
		{
			Emit(&Space, 1);
		}
		// Any other control character and DEL are dropped.
		Kept = Index + 1;
	}
	if (Length > Kept)
	{
		Emit(Chars + Kept, Length - Kept);
	}
}

void AppendEscapedChar(FString& Out, TCHAR Char)
{
	static const TCHAR HexDigits[] = TEXT("0123456789abcdef");
	const uint32 Code = CodeOf(Char);
	switch (Code)
	{
		case '\b':
			Out += TEXT("\\b");
			return;
		case '\t':
			Out += TEXT("\\t");
			return;
		case '\n':
			Out += TEXT("\\n");
			return;
		case '\f':
			Out += TEXT("\\f");
			return;
		case '\r':
			Out += TEXT("\\r");
			return;
		case '"':
			Out += TEXT("\\\"");
			return;
		case '\\':
			Out += TEXT("\\\\");
			return;
		default:
			break;
	}
	if (Code < 32 || Code == 127)
	{
		// "\u%04x" without formatting: these codes fit in two hex digits.
		Out += TEXT("\\u00");
		Out.AppendChar(HexDigits[Code >> 4]);
		Out.AppendChar(HexDigits[Code & 0xF]);
		return;
	}
	Out.AppendChar(Char);
}

/** The escaped form of Count elements, without quotes; what needs no escape is appended in stretches. */
void AppendEscapedChars(FString& Out, const TCHAR* Chars, int32 Count)
{
	int32 Plain = 0;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const uint32 Code = CodeOf(Chars[Index]);
		if (Code >= 32 && Code != 127 && Code != '"' && Code != '\\')
		{
			continue;
		}
		if (Index > Plain)
		{
			Out.AppendChars(Chars + Plain, Index - Plain);
		}
		AppendEscapedChar(Out, Chars[Index]);
		Plain = Index + 1;
	}
	if (Count > Plain)
	{
		Out.AppendChars(Chars + Plain, Count - Plain);
	}
}

/** The same text as AppendEscaped(Out, Sanitize(In)), written straight into Out without the cleaned copy. */
void AppendSanitizedEscaped(FString& Out, const FString& In)
{
	Out.AppendChar(TEXT('"'));
	ForEachSanitizedPiece(In,
	                      [&Out](const TCHAR* Chars, int32 Count)
	                      {
		                      AppendEscapedChars(Out, Chars, Count);
	                      });
	Out.AppendChar(TEXT('"'));
}

/** Decimal, with a minus sign when negative and nothing else, as "%lld" prints it. */
void AppendInteger(FString& Out, int64 Value)
{
	TCHAR Digits[20];
	int32 First = 20;
	uint64 Magnitude = Value < 0 ? 0 - static_cast<uint64>(Value) : static_cast<uint64>(Value);
	do
	{
		Digits[--First] = static_cast<TCHAR>(TEXT('0') + Magnitude % 10);
		Magnitude /= 10;
	} while (Magnitude != 0);
	if (Value < 0)
	{
		Out.AppendChar(TEXT('-'));
	}
	Out.AppendChars(Digits + First, 20 - First);
}

/** Cuts Out back to Length characters, keeping its storage for what follows. */
FORCEINLINE void RollBack(FString& Out, int32 Length)
{
	Out.RemoveAt(Length, Out.Len() - Length, false);
}

void AppendUtf8(TArray<uint8>& Out, uint32 Code)
{
	if (Code < 0x80)
	{
		Out.Add(static_cast<uint8>(Code));
	}
	else if (Code < 0x800)
	{
		Out.Add(static_cast<uint8>(0xC0 | (Code >> 6)));
		Out.Add(static_cast<uint8>(0x80 | (Code & 0x3F)));
	}
	else if (Code < 0x10000)
	{
		Out.Add(static_cast<uint8>(0xE0 | (Code >> 12)));
		Out.Add(static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F)));
		Out.Add(static_cast<uint8>(0x80 | (Code & 0x3F)));
	}
	else
	{
		Out.Add(static_cast<uint8>(0xF0 | (Code >> 18)));
		Out.Add(static_cast<uint8>(0x80 | ((Code >> 12) & 0x3F)));
		Out.Add(static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F)));
		Out.Add(static_cast<uint8>(0x80 | (Code & 0x3F)));
	}
}

bool Convert(const TSharedPtr<FJsonValue>& In, FKvValue& Out, int32 Depth);

TSharedRef<FKvObject> ConvertObject(const TSharedPtr<FJsonObject>& In, int32 Depth)
{
	TSharedRef<FKvObject> Result = FKvObject::Make();
	if (Depth > MaxDepth || !In.IsValid())
	{
		return Result;
	}
	for (const auto& Member : In->Values)
	{
		FKvValue Value;
		if (Convert(Member.Value, Value, Depth + 1))
		{
			Result->Set(Member.Key, MoveTemp(Value));
		}
	}
	return Result;
}

bool Convert(const TSharedPtr<FJsonValue>& In, FKvValue& Out, int32 Depth)
{
	if (Depth > MaxDepth || !In.IsValid())
	{
		return false;
	}
	switch (In->Type)
	{
		case EJson::String:
			Out = FKvValue::OfText(In->AsString());
			return true;
		case EJson::Number:
		{
			// Whole numbers a double holds exactly come back as integers, whichever way the text wrote them.
			const double Number = In->AsNumber();
			if (std::isfinite(Number) && std::floor(Number) == Number && std::fabs(Number) <= MaxExactInteger)
			{
				Out = FKvValue::OfInteger(static_cast<int64>(Number));
			}
			else
			{
				Out = FKvValue::OfDouble(Number);
			}
			return true;
		}
		case EJson::Boolean:
			Out = FKvValue::OfFlag(In->AsBool());
			return true;
		case EJson::Object:
			Out = FKvValue::OfObject(ConvertObject(In->AsObject(), Depth));
			return true;
		case EJson::Array:
		{
			Out = FKvValue::OfArray();
			const TArray<TSharedPtr<FJsonValue>>& Elements = In->AsArray();
			Out.Items.Reserve(Elements.Num());
			for (const TSharedPtr<FJsonValue>& Element : Elements)
			{
				FKvValue Item;
				if (Convert(Element, Item, Depth + 1))
				{
					Out.Items.Add(MakeShared<FKvValue>(MoveTemp(Item)));
				}
			}
			return true;
		}
		default:
			// JSON null, and no value at all: a member holding null is absent after decoding.
			return false;
	}
}
}

FString Sanitize(const FString& In)
{
	FString Result;
	Result.Reserve(In.Len());
	ForEachSanitizedPiece(In,
	                      [&Result](const TCHAR* Chars, int32 Count)
	                      {
		                      Result.AppendChars(Chars, Count);
	                      });
	return Result;
}

void AppendEscaped(FString& Out, const FString& In)
{
	Out.AppendChar(TEXT('"'));
	AppendEscapedChars(Out, *In, In.Len());
	Out.AppendChar(TEXT('"'));
}

void AppendObject(FString& Out, const FKvObject& Object, int32 Depth)
{
	Out.AppendChar(TEXT('{'));
	if (Depth <= MaxDepth)
	{
		bool bWroteAny = false;
		const int32 Count = Object.Num();
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// The member goes straight into Out and is cut off again when its value writes nothing: the same
			// text as writing the value apart first, without a piece per member.
			const int32 Mark = Out.Len();
			if (bWroteAny)
			{
				Out.AppendChar(TEXT(','));
			}
			AppendSanitizedEscaped(Out, Object.KeyAt(Index));
			Out.AppendChar(TEXT(':'));
			if (AppendValue(Out, Object.ValueAt(Index), Depth))
			{
				bWroteAny = true;
			}
			else
			{
				RollBack(Out, Mark);
			}
		}
	}
	Out.AppendChar(TEXT('}'));
}

bool AppendValue(FString& Out, const FKvValue& Value, int32 Depth)
{
	if (Depth > MaxDepth)
	{
		return false;
	}
	switch (Value.Kind)
	{
		case FKvValue::EKind::String:
			AppendSanitizedEscaped(Out, Value.Text);
			return true;
		case FKvValue::EKind::Bool:
			Out += Value.bFlag ? TEXT("true") : TEXT("false");
			return true;
		case FKvValue::EKind::Integer:
			AppendInteger(Out, Value.Integer);
			return true;
		case FKvValue::EKind::Double:
			if (!std::isfinite(Value.Double))
			{
				return false;
			}
			// Fixed point, six decimals, trailing zeros trimmed to one: a whole Double never reads as an Integer.
			Out += FString::SanitizeFloat(Value.Double);
			return true;
		case FKvValue::EKind::Object:
			if (!Value.Object.IsValid())
			{
				return false;
			}
			AppendObject(Out, *Value.Object, Depth + 1);
			return true;
		case FKvValue::EKind::Array:
		{
			Out.AppendChar(TEXT('['));
			bool bWroteAny = false;
			for (const TSharedPtr<FKvValue>& Item : Value.Items)
			{
				if (!Item.IsValid())
				{
					continue;
				}
				const int32 Mark = Out.Len();
				if (bWroteAny)
				{
					Out.AppendChar(TEXT(','));
				}
				if (AppendValue(Out, *Item, Depth + 1))
				{
					bWroteAny = true;
				}
				else
				{
					RollBack(Out, Mark);
				}
			}
			Out.AppendChar(TEXT(']'));
			return true;
		}
		default:
			return false;
	}
}

FString Encode(const FKvObject& Object)
{
	FString Out;
	AppendObject(Out, Object, 0);
	return Out;
}

bool ExceedsDepth(const FString& Text, int32 Limit)
{
	const TCHAR* Chars = *Text;
	const int32 Length = Text.Len();
	int32 Nesting = 0;
	bool bInString = false;
	bool bEscaped = false;
	for (int32 Index = 0; Index < Length; ++Index)
	{
		const TCHAR Char = Chars[Index];
		if (bInString)
		{
			if (bEscaped)
			{
				bEscaped = false;
			}
			else if (Char == TEXT('\\'))
			{
				bEscaped = true;
			}
			else if (Char == TEXT('"'))
			{
				bInString = false;
			}
		}
		else if (Char == TEXT('"'))
		{
			bInString = true;
		}
		else if (Char == TEXT('{') || Char == TEXT('['))
		{
			if (Nesting >= Limit)
			{
				return true;
			}
			++Nesting;
		}
		else if (Char == TEXT('}') || Char == TEXT(']'))
		{
			--Nesting;
		}
	}
	return false;
}

bool TryDecode(const FString& Text, TSharedPtr<FKvObject>& Out)
{
	Out.Reset();
	const FString Trimmed = Text.TrimStartAndEnd();
	if (Trimmed.IsEmpty() || Trimmed[0] != TEXT('{'))
	{
		return false;
	}
	// Refuse deep nesting before the reader recurses into it.
	if (ExceedsDepth(Trimmed, MaxDepth))
	{
		return false;
	}
	TSharedPtr<FJsonObject> Parsed;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Trimmed), Parsed) || !Parsed.IsValid())
	{
		return false;
	}
	Out = ConvertObject(Parsed, 0);
	return true;
}

void ToUtf8(const FString& Text, TArray<uint8>& Out)
{
	const TCHAR* Chars = *Text;
	const int32 Length = Text.Len();
	Out.Reset(Length);
	for (int32 Index = 0; Index < Length; ++Index)
	{
		uint32 Code = CodeOf(Chars[Index]);
		if (IsHighSurrogate(Code))
		{
			if (Index + 1 < Length && IsLowSurrogate(CodeOf(Chars[Index + 1])))
			{
				Code = 0x10000 + ((Code - HighSurrogateFirst) << 10) + (CodeOf(Chars[Index + 1]) - LowSurrogateFirst);
				++Index;
			}
			else
			{
				Code = ReplacementChar;
			}
		}
		else if (IsLowSurrogate(Code) || Code > MaxCodePoint)
		{
			Code = ReplacementChar;
		}
		AppendUtf8(Out, Code);
	}
}

FString FromUtf8(const uint8* Bytes, int32 Count)
{
	FString Result;
	if (Bytes == nullptr || Count <= 0)
	{
		return Result;
	}
	// Never more elements than bytes; the terminator takes the one more.
	Result.Reserve(Count);
	int32 Index = 0;
	while (Index < Count)
	{
		const uint8 Lead = Bytes[Index];
		if (Lead == 0)
		{
			Result.AppendChar(static_cast<TCHAR>(ReplacementChar));
			++Index;
			continue;
		}
		if (Lead < 0x80)
		{
			Result.AppendChar(static_cast<TCHAR>(Lead));
			++Index;
			continue;
		}
		int32 Continuations = 0;
		uint32 Lowest = 0;
		uint32 Code = 0;
		if (Lead >= 0xC0 && Lead <= 0xDF)
		{
			Continuations = 1;
			Lowest = 0x80;
			Code = Lead & 0x1F;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Continuations = 2;
			Lowest = 0x800;
			Code = Lead & 0x0F;
		}
		else if (Lead >= 0xF0 && Lead <= 0xF7)
		{
			Continuations = 3;
			Lowest = 0x10000;
			Code = Lead & 0x07;
		}
		bool bValid = Continuations > 0 && Continuations < Count - Index;
		for (int32 Offset = 1; bValid && Offset <= Continuations; ++Offset)
		{
			const uint8 Next = Bytes[Index + Offset];
			bValid = (Next & 0xC0) == 0x80;
			Code = (Code << 6) | (Next & 0x3F);
		}
		bValid = bValid && Code >= Lowest && Code <= MaxCodePoint &&
		         !(Code >= HighSurrogateFirst && Code <= LowSurrogateLast);
		if (!bValid)
		{
			// Only the lead byte is consumed: what follows is read afresh, so each stray byte gets its own U+FFFD.
			Result.AppendChar(static_cast<TCHAR>(ReplacementChar));
			++Index;
			continue;
		}
		if (Code < 0x10000)
		{
			Result.AppendChar(static_cast<TCHAR>(Code));
		}
		else
		{
			const uint32 Offset = Code - 0x10000;
			Result.AppendChar(static_cast<TCHAR>(HighSurrogateFirst + (Offset >> 10)));
			Result.AppendChar(static_cast<TCHAR>(LowSurrogateFirst + (Offset & 0x3FF)));
		}
		Index += Continuations + 1;
	}
	return Result;
}

FString EncodeEventFrame(const FString& Topic, const TSharedPtr<FKvObject>& Data)
{
	FString Out;
	Out += TEXT("{\"type\":1,\"target\":\"ProcessEvent\",\"arguments\":[{\"Topic\":");
	AppendSanitizedEscaped(Out, Topic);
	Out += TEXT(",\"Data\":");
	if (Data.IsValid())
	{
		AppendObject(Out, *Data, 0);
	}
	else
	{
		Out += TEXT("{}");
	}
	Out += TEXT("}]}");
	return Out;
}
}
