#pragma once

#include "ScriptedTransport.h"

/**
 * A relay on a scripted transport that answers as a standard hub does: every dial connects, the handshake gets {},
 * every authentication succeeds, and what follows is taken as events. A frame of ReceiveLimit bytes or more before its
 * separator makes it send the close with an error such a hub sends, and everything written after that frame in the
 * session is thrown away unread, though the transport acknowledged it. Step answers what the client wrote since the
 * last call; call it after every tick of the client.
 */
class FScriptedHub
{
public:
	explicit FScriptedHub(FScriptedTransport& InTransport)
		: Transport(InTransport)
	{
	}

	/** The close a standard hub sends when a frame is over its receive limit. */
	static constexpr const TCHAR* RefusalFrame =
		TEXT("{\"type\":7,\"error\":\"Connection closed with an error.\",\"allowReconnect\":true}");

	/** The hub's receive limit in bytes; 0 takes frames of any length. A standard hub's default is 32768. */
	int32 ReceiveLimit = 32768;
	/** Connections accepted, and those that authenticated. */
	int32 Sessions = 0;
	int32 Authenticated = 0;
	/** Frames refused for their length. */
	int32 Refusals = 0;
	/** The JSON text of every event frame taken in, over all sessions, in order. */
	TArray<FString> Events;

	void Step();
	/** Sends a ping, as a hub does every 15 s, when a session is open. */
	void Ping();
	/** The topics of the events taken in, in order. */
	TArray<FString> Topics() const;

private:
	void Take(const uint8* Bytes, int32 Count);

	FScriptedTransport& Transport;
	/** Bytes of the transport's Sent already answered. */
	int32 Read = 0;
	int32 SeenConnects = 0;
	bool bHandshaken = false;
	bool bAuthed = false;
	bool bRefused = false;
};
