#pragma once

#include "CoreMinimal.h"

class FKvObject;

/** The kinds of hub message the client tells apart, by the number of a frame's "type" member. */
enum class EKvHubFrameKind : uint8
{
	/** No integer "type", or a number the client has no use for: handled as an invocation is. */
	Other = 0,
	Invocation = 1,
	Ping = 6,
	Close = 7,
};

/** What the client reads from a received frame; members of other types read as absent. */
struct FKvHubFrame
{
	EKvHubFrameKind Kind = EKvHubFrameKind::Other;
	/** The "error" text; a non-empty one ends the session whatever the kind. */
	FString Error;
	/** The "target" text: the topic of an inbound invocation. */
	FString Target;
	/** The first element of "arguments" when it is an object; null otherwise. */
	TSharedPtr<FKvObject> Payload;
};

/**
 * The hub protocol over the relay link, in JSON: the handshake naming the protocol, the frames the client writes
 * and the reading of every frame it receives. Event invocations are written by KvJson::EncodeEventFrame, which
 * sizes the whole text in one pass of the codec's writer.
 */
namespace KvHubProtocol
{
/** The first frame the client writes. */
constexpr const TCHAR* Handshake = TEXT("{\"protocol\":\"json\",\"version\":1}");
/** What an idle ready link writes to stay alive. */
constexpr const TCHAR* PingFrame = TEXT("{\"type\":6}");

/** The kind a "type" number stands for. */
KESTOVANCORE_API EKvHubFrameKind KindOf(int64 Type);

/** True and Out filled when Text is a JSON object; false when it cannot be decoded, Out then as it was. */
KESTOVANCORE_API bool TryRead(const FString& Text, FKvHubFrame& Out);

/** Fills Out from a frame already decoded. */
KESTOVANCORE_API void Read(const FKvObject& Frame, FKvHubFrame& Out);
}
