/*
 * Checks how a byte stream is cut back into text frames. Bytes go in through Push in chunks of any
 * size, and TryPop hands out one finished frame at a time; what follows the last separator is held
 * as a tail until more arrives. The tests count the bytes held as well as the frames, since
 * consumed bytes must be let go and a tail may not grow past RxLimit.
 */
#include "KvFrameReassembler.h"

#include "CapturingLog.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
void PushText(FKvFrameReassembler& Rx, const std::string& Bytes)
{
	Rx.Push(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
}

// The byte that ends each frame.
const std::string Rs(1, '\x1e');
}

TEST(KvFrameReassembler, PopsCompleteFramesAndKeepsTheTail)
{
	FKvFrameReassembler Rx(nullptr);
	PushText(Rx, "{}" + Rs + "{");
	FString Frame;
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.Equals(TEXT("{}"), ESearchCase::CaseSensitive));
	// Filled on purpose, to show that a failed TryPop clears the output.
	Frame = TEXT("stale");
	EXPECT_FALSE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.IsEmpty());
	EXPECT_EQ(Rx.Held(), 1);
	EXPECT_EQ(Rx.Residue(), 1);
}

TEST(KvFrameReassembler, EmptyFramesArePassedOverAndStorageIsReleased)
{
	FKvFrameReassembler Rx(nullptr);
	PushText(Rx, Rs + Rs);
	FString Frame;
	EXPECT_FALSE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.IsEmpty());
	EXPECT_EQ(Rx.Held(), 0);
	EXPECT_EQ(Rx.ResidueStart(), 0);

	PushText(Rx, Rs + Rs + "{}" + Rs + Rs + "{");
	EXPECT_TRUE(Rx.TryPop(Frame));
	EXPECT_EQ(TEXT("{}"), Frame);
	EXPECT_FALSE(Rx.TryPop(Frame));
	EXPECT_EQ(Rx.Held(), 1);
}

TEST(KvFrameReassembler, IgnoresNullOrEmptyChunks)
{
	FKvFrameReassembler Rx(nullptr);
	PushText(Rx, "ab");
	// A null pointer is ignored even with a positive length, and so is a valid pointer with a
	// length of zero or less. The two bytes of "ab" must stay untouched.
	Rx.Push(nullptr, 5);
	const uint8 Byte = 'x';
	Rx.Push(&Byte, 0);
	Rx.Push(&Byte, -1);
	EXPECT_EQ(Rx.Held(), 2);
}

TEST(KvFrameReassembler, TailLimitIsInclusiveAndTheDropIsLogged)
{
	FCapturingLog Log;
	FKvFrameReassembler Rx(&Log);
	// Exactly RxLimit bytes, 262144, are still held; the one pushed next makes 262145 and the
	// whole tail goes.
	const std::string Tail(FKvFrameReassembler::RxLimit, 'a');
	PushText(Rx, Tail);
	EXPECT_EQ(Rx.Held(), 262144);
	EXPECT_TRUE(Log.Lines.Num() == 0);
	PushText(Rx, "a");
	EXPECT_EQ(Rx.Held(), 0);
	EXPECT_TRUE(Log.Has(TEXT("wire: unterminated frame of 262145 bytes; dropping it"))) << Log.Dump();
	EXPECT_EQ(Log.Errors().Num(), 1);
}

TEST(KvFrameReassembler, FramesBeforeADroppedTailSurviveAndTheRestFormsANewFrame)
{
	FCapturingLog Log;
	FKvFrameReassembler Rx(&Log);
	PushText(Rx, "{\"a\":1}" + Rs + "{}" + Rs + std::string(300000, 'x'));
	EXPECT_TRUE(Log.Has(TEXT("wire: unterminated frame of 300000 bytes; dropping it"))) << Log.Dump();
	FString Frame;
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.Equals(TEXT("{\"a\":1}"), ESearchCase::CaseSensitive));
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.Equals(TEXT("{}"), ESearchCase::CaseSensitive));
	EXPECT_FALSE(Rx.TryPop(Frame));
	EXPECT_EQ(Rx.Held(), 0);

	// The rest of the oversized frame arrives later and pops as a frame of its own.
	PushText(Rx, "yz" + Rs);
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.Equals(TEXT("yz"), ESearchCase::CaseSensitive));
}

TEST(KvFrameReassembler, WithoutALogTheDropIsSilent)
{
	FKvFrameReassembler Rx(nullptr);
	PushText(Rx, std::string(FKvFrameReassembler::RxLimit + 1, 'a'));
	EXPECT_EQ(Rx.Held(), 0);
}

TEST(KvFrameReassembler, CharacterSplitAcrossPushesDecodesWhole)
{
	FKvFrameReassembler Rx(nullptr);
	// The first push ends in the middle of a two-byte UTF-8 character. Decoding each chunk by
	// itself would spoil it, so decoding has to wait for the whole frame.
	PushText(Rx, "\"\xc3");
	PushText(Rx, "\xa9\"" + Rs);
	FString Frame;
	ASSERT_TRUE(Rx.TryPop(Frame));
	ASSERT_EQ(Frame.Len(), 3);
	EXPECT_EQ(Frame[1], static_cast<TCHAR>(0xE9));
}

TEST(KvFrameReassembler, CompactsDeadBytesAtTheNextPush)
{
	FKvFrameReassembler Rx(nullptr);
	PushText(Rx, "a" + Rs + "b" + Rs + "c");
	FString Frame;
	ASSERT_TRUE(Rx.TryPop(Frame));
	// The bytes are a, separator, b, separator, c, so the tail starts at 4. Popping "a" does not
	// shift them yet.
	EXPECT_EQ(Rx.ResidueStart(), 4);
	// The push drops the two bytes of the popped frame and adds one: 5 - 2 + 1 = 4. The new
	// separator ends "c", so the tail is empty and starts at 4, the end.
	PushText(Rx, Rs);
	// Everything before the unconsumed "b" has moved out.
	EXPECT_EQ(Rx.Held(), 4);
	EXPECT_EQ(Rx.ResidueStart(), 4);
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.Equals(TEXT("b"), ESearchCase::CaseSensitive));
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_TRUE(Frame.Equals(TEXT("c"), ESearchCase::CaseSensitive));
	EXPECT_EQ(Rx.Held(), 0);
}

TEST(KvFrameReassembler, FramesAroundTheDecodeWindowPopWhole)
{
	// Frames are looked for while decoding within a window; longer ones are found first. A character across the
	// window's end must still decode whole.
	const int32 Window = FKvFrameReassembler::DecodeWindow;
	// The character's first byte is the last one inside the window and its second lies just
	// outside. The frame has Window + 2 bytes but Window + 1 characters. "b" is a literal of its
	// own because \xa9b would be read as one longer hex escape.
	const std::string Straddling = std::string(Window - 1, 'a') + "\xc3\xa9" + "b";
	// Fills the window exactly, so its separator is the first byte beyond it.
	const std::string Exact(Window, 'c');
	const std::string Short = "\xc3\xa9";
	FKvFrameReassembler Rx(nullptr);
	PushText(Rx, Straddling + Rs + Exact + Rs + Short + Rs);
	FString Frame;
	ASSERT_TRUE(Rx.TryPop(Frame));
	ASSERT_EQ(Frame.Len(), Window + 1);
	EXPECT_EQ(Frame[Window - 1], static_cast<TCHAR>(0xE9));
	EXPECT_EQ(Frame[Window], TEXT('b'));
	ASSERT_TRUE(Rx.TryPop(Frame));
	EXPECT_EQ(Frame.Len(), Window);
	ASSERT_TRUE(Rx.TryPop(Frame));
	ASSERT_EQ(Frame.Len(), 1);
	EXPECT_EQ(Frame[0], static_cast<TCHAR>(0xE9));
	EXPECT_FALSE(Rx.TryPop(Frame));
	EXPECT_EQ(Rx.Held(), 0);
}
