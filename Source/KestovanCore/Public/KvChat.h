#pragma once

#include "CoreMinimal.h"
#include "KvGameHost.h"

class FKvEventBus;
class FKvObject;
class IKvLog;

/**
 * Chat in both directions: public lines typed in the game become "v1/player/chat" events, and chat the relay
 * delivers from Discord, the web portal or other servers is shown to everybody as one prefixed line.
 * Stateless apart from its subscriptions; rejected lines are dropped silently.
 */
class KESTOVANCORE_API FKvChat
{
public:
	/** The whole line shown in the game, prefix included. */
	static constexpr int32 MaxInboundChars = 300;
	/** The author of an inbound line, and the origin server label of network chat. */
	static constexpr int32 MaxAuthorChars = 48;
	/** The message text of an outbound player line. */
	static constexpr int32 MaxOutboundChars = 384;

	/** Subscribes to the four inbound chat topics; the handlers keep a pointer to this object. */
	FKvChat(IKvGameHost& InHost, FKvEventBus& InBus, IKvLog& InLog);
	FKvChat(const FKvChat&) = delete;
	FKvChat& operator=(const FKvChat&) = delete;

	/** A line the game accepted; team and spectator chat stay in the game, and so do lines beginning with "@". */
	void OnPlayerChat(const FKvPlayer& Speaker, const FString& Message, bool bTeamOnly, bool bSpectatorOnly);

	/** The bus handler of the inbound chat topics; Data may be null. */
	void OnInbound(const FString& Topic, const TSharedPtr<FKvObject>& Data);

	/** "[Tag] Author: Message", or "[Tag] Message" without an author; empty when there is no text. */
	static FString FormatInbound(const FString& Tag, const FString& Author, const FString& Message);

private:
	/** The label network chat is shown under: its own server label unless that is empty or claims another origin. */
	static FString NetworkTag(const FString& OriginServer);

	IKvGameHost& Host;
	FKvEventBus& Bus;
	IKvLog& Log;
};
