#include "KvFrameReassembler.h"

#include "KvJson.h"
#include "KvPlatform.h"

#include <cstring>

constexpr int32 FKvFrameReassembler::RxLimit;
constexpr int32 FKvFrameReassembler::HeldLimit;
constexpr int32 FKvFrameReassembler::DecodeWindow;
constexpr int32 FKvFrameReassembler::GrowAtOnceFrom;

FKvFrameReassembler::FKvFrameReassembler(IKvLog* InLog)
	: Log(InLog)
	, Start(0)
	, TailStart(0)
{
}

void FKvFrameReassembler::Push(const uint8* Chunk, int32 Count)
{
	if (Chunk == nullptr || Count <= 0)
	{
		return;
	}
	// Dead bytes leave in one move per chunk, not one per popped frame.
	Compact();
	const int32 Old = Buffer.Num();
	if (Old + Count > Buffer.Max() && Old + Count > GrowAtOnceFrom)
	{
		// Grown by doubling, a long frame or a burst would take a fresh block from the system at every step and
		// copy and touch all of it in one tick; the most the buffer ever holds is taken at once instead, and the
		// system hands out its pages only as bytes arrive.
		Buffer.Reserve(FMath::Max(Old + Count, HeldLimit + RxLimit));
	}
	Buffer.Append(Chunk, Count);

	// The last separator is among the new bytes, or it is where it was before them.
	const uint8* Data = Buffer.GetData();
	for (int32 Index = Buffer.Num() - 1; Index >= Old; --Index)
	{
		if (Data[Index] == KvJson::RecordSeparator)
		{
			TailStart = Index + 1;
			break;
		}
	}
	const int32 Tail = Buffer.Num() - TailStart;
	if (Tail <= RxLimit)
	{
		return;
	}
	if (Log)
	{
		Log->Error(FString::Printf(TEXT("wire: unterminated frame of %d bytes; dropping it"), Tail));
	}
	// Complete frames before the tail are kept.
	Buffer.SetNum(TailStart, false);
	if (Buffer.Num() <= Start)
	{
		Rewind();
	}
}

bool FKvFrameReassembler::TryPop(FString& OutFrame)
{
	// Empty frames carry nothing; they are passed over here, so that no number of them counts as frames.
	const uint8* Bytes = Buffer.GetData();
	while (Start < TailStart && Bytes[Start] == KvJson::RecordSeparator)
	{
		++Start;
	}
	if (Start > 0 && Start >= Buffer.Num())
	{
		Rewind();
	}
	// Just past the last separator: a whole frame starts at Start only below it.
	if (Start >= TailStart)
	{
		OutFrame.Empty();
		return false;
	}
	const uint8* Data = Buffer.GetData() + Start;
	const int32 Span = TailStart - Start;
	// Most frames are short: one pass over a window finds the separator while decoding, over the caller's text,
	// whose storage serves frame after frame. A longer frame is found first, then decoded.
	int32 Length = KvJson::FromUtf8Frame(Data, FMath::Min(Span, DecodeWindow), OutFrame);
	if (Length == INDEX_NONE)
	{
		const void* Found = std::memchr(Data, KvJson::RecordSeparator, static_cast<size_t>(Span));
		Length = static_cast<int32>(static_cast<const uint8*>(Found) - Data);
		KvJson::FromUtf8(Data, Length, OutFrame);
	}
	Start += Length + 1;
	if (Start >= Buffer.Num())
	{
		Rewind();
	}
	return true;
}

int32 FKvFrameReassembler::ResidueStart() const
{
	return TailStart;
}

int32 FKvFrameReassembler::Residue() const
{
	return Buffer.Num() - ResidueStart();
}

int32 FKvFrameReassembler::Held() const
{
	return Buffer.Num() - Start;
}

void FKvFrameReassembler::Reset()
{
	Rewind();
	Buffer.Empty();
}

void FKvFrameReassembler::Rewind()
{
	// The storage stays: the next bytes are most likely about as many.
	Buffer.Reset();
	Start = 0;
	TailStart = 0;
}

void FKvFrameReassembler::Compact()
{
	if (Start <= 0)
	{
		return;
	}
	Buffer.RemoveAt(0, Start, false);
	TailStart -= Start;
	Start = 0;
}
