// Text helpers of the development relay: UTF-8 at its edges, engine text inside the codec.
#pragma once

#include "CoreMinimal.h"
#include "KvValue.h"

#include <string>

namespace DevRelayText
{
FString FromUtf8(const std::string& Bytes);
std::string ToUtf8(const FString& Text);

/** Compact JSON text (UTF-8) of a payload. */
std::string EncodeUtf8(const FKvObject& Object);

/**
 * A copy of the payload with the value of every "Token" member, however spelled, replaced by "<redacted>",
 * at any depth.
 */
TSharedRef<FKvObject> Redacted(const FKvObject& Object);

/**
 * The payload as "Key=Value" pairs for a person: plain texts as they stand, texts with spaces, quotes, "=" or
 * control characters quoted and escaped as in JSON, numbers and flags as JSON, objects and arrays as compact JSON.
 */
std::string Describe(const FKvObject& Object);

/** UTF-8 of the text with control characters (C0, DEL, C1) shown as U+FFFD, so none reaches a terminal. */
std::string Printable(const FString& Text);
}
