// FKvFrameReassembler under any sequence of pushes, pops, resets and compactions, checked against a plain model
// of the framing rules: the same frames in the same order, the same held bytes, the same drops, and a tail that
// never outgrows RxLimit.

#include "KvFrameReassembler.h"
#include "KvFuzzSupport.h"
#include "KvJson.h"
#include "KvPlatform.h"

#include <cstring>
#include <vector>

namespace
{
/** Counts the drop messages. */
class FDropCounter : public IKvLog
{
public:
	int32 Drops = 0;
	virtual void Info(const FString&) override {}
	virtual void Error(const FString& Message) override
	{
		KV_FUZZ_CHECK(Message.StartsWith(TEXT("wire: unterminated frame of ")), "an unexpected error line");
		++Drops;
	}
	virtual void Debug(const FString&) override {}
};

/** The same rules kept the plainest way: Start and the tail start as indices, both moved only forwards. */
struct FModel
{
	std::vector<uint8> Bytes;
	size_t Start = 0;
	size_t TailStart = 0;
	int32 Drops = 0;

	size_t Held() const { return Bytes.size() - Start; }
	size_t Residue() const { return Bytes.size() - TailStart; }

	void Clear()
	{
		Bytes.clear();
		Start = 0;
		TailStart = 0;
	}

	void Push(const uint8* Chunk, size_t Count)
	{
		if (Count == 0)
		{
			return;
		}
		Bytes.erase(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Start));
		TailStart -= Start;
		Start = 0;
		Bytes.insert(Bytes.end(), Chunk, Chunk + Count);
		// The library's search, not a loop of our own: every byte of a loop here would be traced for coverage.
		const void* Last = ::memrchr(Chunk, KvJson::RecordSeparator, Count);
		if (Last != nullptr)
		{
			TailStart = Bytes.size() - Count + static_cast<size_t>(static_cast<const uint8*>(Last) - Chunk) + 1;
		}
		if (Residue() > static_cast<size_t>(FKvFrameReassembler::RxLimit))
		{
			++Drops;
			Bytes.resize(TailStart);
			if (Bytes.size() <= Start)
			{
				Clear();
			}
		}
	}

	bool Pop(std::vector<uint8>& Out)
	{
		// Empty frames are passed over, never handed out.
		while (Start < TailStart && Bytes[Start] == KvJson::RecordSeparator)
		{
			++Start;
		}
		if (Start > 0 && Start >= Bytes.size())
		{
			Clear();
		}
		// A frame is complete only before the last separator.
		if (Start >= TailStart)
		{
			return false;
		}
		const uint8* First = Bytes.data() + Start;
		const size_t Index = static_cast<size_t>(
			static_cast<const uint8*>(std::memchr(First, KvJson::RecordSeparator, TailStart - Start)) - Bytes.data());
		Out.assign(
			Bytes.begin() + static_cast<std::ptrdiff_t>(Start), Bytes.begin() + static_cast<std::ptrdiff_t>(Index));
		Start = Index + 1;
		if (Start >= Bytes.size())
		{
			Clear();
		}
		return true;
	}
};

/** The most operations and bytes one input may push, so that a run stays fast. */
constexpr int32 MaxOperations = 256;
/** The most bytes one input may push, so that a run stays fast. */
constexpr size_t MaxPushedBytes = 320000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	FuzzedDataProvider In(Data, Size);
	FDropCounter Log;
	const bool bLogged = In.ConsumeBool();
	FKvFrameReassembler Rx(bLogged ? &Log : nullptr);
	// The model's storage serves input after input.
	static FModel Model;
	Model.Clear();
	Model.Drops = 0;
	size_t Pushed = 0;

	for (int32 Operation = 0; Operation < MaxOperations && In.remaining_bytes() > 0; ++Operation)
	{
		const size_t PushedBefore = Pushed;
		switch (In.ConsumeIntegralInRange<int>(0, 7))
		{
			case 0:
			case 1:
			{
				// A chunk as it came off the socket.
				const std::vector<uint8> Bytes = In.ConsumeBytes<uint8>(In.ConsumeIntegralInRange<size_t>(0, 512));
				Rx.Push(Bytes.empty() ? nullptr : Bytes.data(), static_cast<int32>(Bytes.size()));
				Model.Push(Bytes.data(), Bytes.size());
				Pushed += Bytes.size();
				break;
			}
			case 2:
			{
				// A run of one byte, with or without a separator at its end: mostly short; now and then just around
				// the tail limit, or of any length up to past it. (A quarter mebibyte costs as much as a hundred
				// short inputs: it comes seldom, so that the rest get run.)
				size_t Count = 0;
				switch (In.ConsumeIntegralInRange<int>(0, 15))
				{
					default:
						Count = In.ConsumeIntegralInRange<size_t>(1, 1024);
						break;
					case 14:
					{
						// Enough to bring the tail within 256 bytes of the limit, either side.
						const size_t Goal = static_cast<size_t>(FKvFrameReassembler::RxLimit) - 256 +
							In.ConsumeIntegralInRange<size_t>(0, 512);
						Count = Goal > Model.Residue() ? Goal - Model.Residue() : 1;
						break;
					}
					case 15:
						Count = In.ConsumeIntegralInRange<size_t>(1, 270000);
						break;
				}
				if (Pushed + Count > MaxPushedBytes)
				{
					break;
				}
				// Past a few kibibytes a run is of an ASCII byte or separators: framing looks at separators alone, and
				// a long frame of bytes that are not UTF-8 would spend the input decoding them one by one, where the
				// short runs already cover that.
				uint8 Byte = In.ConsumeIntegral<uint8>();
				if (Count > 4096 && (Byte == 0 || Byte >= 0x80))
				{
					Byte = static_cast<uint8>('a' + Byte % 26);
				}
				// One buffer for every input: a fresh quarter mebibyte per input would cost more than the test.
				static std::vector<uint8> Run;
				Run.assign(Count, Byte);
				if (In.ConsumeBool())
				{
					Run.back() = static_cast<uint8>(KvJson::RecordSeparator);
				}
				Rx.Push(Run.data(), static_cast<int32>(Count));
				Model.Push(Run.data(), Count);
				Pushed += Count;
				break;
			}
			case 3:
			case 4:
			{
				FString Frame = TEXT("stale");
				std::vector<uint8> Expected;
				const bool bPopped = Rx.TryPop(Frame);
				KV_FUZZ_CHECK(
					bPopped == Model.Pop(Expected), "a frame popped where none was complete, or none where one was");
				if (bPopped && Expected.size() > 4096)
				{
					// Long frames are runs of one byte; their decoding is left to the short ones.
					KV_FUZZ_CHECK(Frame.Len() <= static_cast<int32>(Expected.size()), "a long frame came out longer");
				}
				else if (bPopped)
				{
					const FString Want = KvJson::FromUtf8(Expected.data(), static_cast<int32>(Expected.size()));
					KV_FUZZ_CHECK(Frame.Equals(Want, ESearchCase::CaseSensitive), "a frame came out changed");
				}
				else
				{
					KV_FUZZ_CHECK(Frame.IsEmpty(), "a failed pop left text behind");
				}
				break;
			}
			case 5:
				Rx.Reset();
				Model.Clear();
				break;
			case 6:
				Rx.Compact();
				break;
			default:
			{
				// Nothing to push changes nothing.
				const uint8 Byte = 0;
				Rx.Push(nullptr, In.ConsumeIntegralInRange<int32>(-4, 4));
				Rx.Push(&Byte, -In.ConsumeIntegralInRange<int32>(0, 4));
				break;
			}
		}
		KV_FUZZ_CHECK(Rx.Held() == static_cast<int32>(Model.Held()), "the held byte count differs");
		// The residue is a scan of the tail, so it is compared after every push (where it can change) and at the end.
		if (Pushed != PushedBefore || In.remaining_bytes() == 0)
		{
			KV_FUZZ_CHECK(Rx.Residue() == static_cast<int32>(Model.Residue()), "the residue differs");
			KV_FUZZ_CHECK(Rx.Residue() <= FKvFrameReassembler::RxLimit, "the tail outgrew its limit");
		}
	}
	if (bLogged)
	{
		KV_FUZZ_CHECK(Log.Drops == Model.Drops, "the drops logged differ from the drops made");
	}
	return 0;
}
