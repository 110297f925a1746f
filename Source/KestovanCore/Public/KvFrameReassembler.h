#pragma once

#include "CoreMinimal.h"

class IKvLog;

/**
 * Cuts the received byte stream into 0x1E-terminated frames. Bounds its memory: an unterminated
 * tail longer than RxLimit is thrown away.
 */
class KESTOVANCORE_API FKvFrameReassembler
{
public:
	/** The longest unterminated tail held. */
	static constexpr int32 RxLimit = 262144;
	/** The most unconsumed bytes the connection lets pile up before it stops reading. */
	static constexpr int32 HeldLimit = 1048576;
	/** The bytes looked at for a separator while decoding; beyond them a frame is found before it is decoded. */
	static constexpr int32 DecodeWindow = 4096;
	/** Held bytes past which the buffer grows straight to the most it can hold (HeldLimit and a tail). */
	static constexpr int32 GrowAtOnceFrom = 65536;

	explicit FKvFrameReassembler(IKvLog* InLog);

	void Push(const uint8* Chunk, int32 Count);
	/** The next non-empty frame; empty frames (bare separators) are consumed on the way and never handed out. */
	bool TryPop(FString& OutFrame);
	/** Bytes after the last separator at or after Start. */
	int32 Residue() const;
	/** Index just after the last separator at or after Start, or Start when there is none. */
	int32 ResidueStart() const;
	/** Unconsumed bytes. */
	int32 Held() const;
	/** Forgets every byte held and frees the storage: the session they came from is over. */
	void Reset();
	void Compact();

private:
	/** Forgets every byte held, all of them consumed, keeping the storage. */
	void Rewind();

	IKvLog* Log;
	TArray<uint8> Buffer;
	int32 Start;
	/**
	 * ResidueStart, kept up to date so that a push scans only its own bytes: a peer streaming without separators
	 * would otherwise cost a scan of the whole tail (up to RxLimit) for every chunk received.
	 */
	int32 TailStart;
};
