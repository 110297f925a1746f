#pragma once

#include "CoreMinimal.h"

class FKvObject;
struct FKvValue;

/**
 * The JSON text codec of every payload and frame: cleaning text before it goes out, compact writing of
 * payload objects, reading JSON text back into them, and the UTF-8 conversions of the wire. Nothing here
 * logs: the writer leaves out what it cannot write, the reader answers false, the converters put U+FFFD
 * in place of what they cannot represent.
 */
namespace KvJson
{
/** Deepest bracket nesting TryDecode accepts. */
constexpr int32 MaxDepth = 16;
/** The byte 0x1E that ends every frame on the wire. */
constexpr int32 RecordSeparator = 30;
/** U+FFFD, put in place of text that cannot be represented. */
constexpr uint32 ReplacementChar = 0xFFFD;

/**
 * A copy of In fit to go out: correct surrogate pairs and whole characters above U+FFFF kept, lone surrogates
 * replaced by U+FFFD, tab and line breaks turned into spaces, other control characters and DEL dropped.
 * Never longer than In.
 */
KESTOVANCORE_API FString Sanitize(const FString& In);

/** Compact JSON text of the object, members in their order; null, NaN and infinite values left out. */
KESTOVANCORE_API FString Encode(const FKvObject& Object);

/** True and Out set to a new object when Text is one JSON object nested at most MaxDepth deep; false and Out null
 * otherwise. */
KESTOVANCORE_API bool TryDecode(const FString& Text, TSharedPtr<FKvObject>& Out);

/** Whether the bracket nesting of Text outside strings goes deeper than Limit; one scan, no parsing. */
KESTOVANCORE_API bool ExceedsDepth(const FString& Text, int32 Limit);

/** Replaces the contents of Out with the UTF-8 bytes of Text, without terminator. */
KESTOVANCORE_API void ToUtf8(const FString& Text, TArray<uint8>& Out);

/** How many bytes ToUtf8 makes of Text, without making them: for measuring a text against a byte budget. */
KESTOVANCORE_API int32 Utf8Length(const FString& Text);

/** The text of Count bytes of UTF-8; characters above U+FFFF become surrogate pairs. */
KESTOVANCORE_API FString FromUtf8(const uint8* Bytes, int32 Count);

/** The same text written over Out, reusing its storage: for a reader that decodes frame after frame. */
KESTOVANCORE_API void FromUtf8(const uint8* Bytes, int32 Count, FString& Out);

/**
 * Decodes the bytes before the first record separator among Count into Out, exactly as FromUtf8 would decode them
 * alone, and returns how many there are; INDEX_NONE when Count bytes hold no separator (Out is then unspecified).
 */
KESTOVANCORE_API int32 FromUtf8Frame(const uint8* Bytes, int32 Count, FString& Out);

/**
 * Appends In as a quoted JSON string: quote and backslash escaped, \b \t \n \f \r by name, other control
 * characters and DEL as \u00xx, everything else as it stands. Does not sanitize.
 */
KESTOVANCORE_API void AppendEscaped(FString& Out, const FString& In);

/** Appends the object; Encode is this into an empty text at depth 0. Containers below level 17 are written empty. */
KESTOVANCORE_API void AppendObject(FString& Out, const FKvObject& Object, int32 Depth);

/** Appends one value; false when it wrote nothing (Null, NaN, infinity, null object, too deep). */
KESTOVANCORE_API bool AppendValue(FString& Out, const FKvValue& Value, int32 Depth);

/**
 * The JSON text of one outbound event frame: an invocation of "ProcessEvent" with the sanitized topic and
 * the payload, or {} when there is none.
 */
KESTOVANCORE_API FString EncodeEventFrame(const FString& Topic, const TSharedPtr<FKvObject>& Data);
}
