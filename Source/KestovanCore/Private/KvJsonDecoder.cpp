#include "KvJsonDecoder.h"

#include "KvJson.h"

// Reading a text a slice at a time: where a slice stops, and the freeing of what earlier texts built, spread over
// slices as well. Reading tokens and building the values is in KvJsonDecoderValues.cpp.

constexpr int32 FKvJsonDecoder::StepCost;
constexpr int32 FKvJsonDecoder::GrowAheadFrom;

FKvValue FKvJsonDecoder::Holding(TSharedPtr<FKvObject>&& Object)
{
	FKvValue Value;
	Value.Kind = FKvValue::EKind::Object;
	Value.Object = MoveTemp(Object);
	return Value;
}

void FKvJsonDecoder::Begin(const FString& Text)
{
	Reset();
	// White space at both ends is left out by bounds rather than by a trimmed copy.
	const TCHAR* First = *Text;
	int32 Start = 0;
	int32 End = Text.Len();
	while (Start < End && FChar::IsWhitespace(First[Start]))
	{
		++Start;
	}
	while (End > Start && FChar::IsWhitespace(First[End - 1]))
	{
		--End;
	}
	Chars = First + Start;
	Length = End - Start;
	Pos = 0;
	Expect = EExpect::Value;
}

FKvJsonDecoder::EStep FKvJsonDecoder::Continue(int32& Budget)
{
	if (Chars == nullptr)
	{
		return EStep::Failed;
	}
	// The top level must be an object; it is opened like any other container.
	if (Stack.Num() == 0 && Expect == EExpect::Value)
	{
		if (Length == 0 || Chars[0] != TEXT('{'))
		{
			return Fail();
		}
		Stack.Reserve(KvJson::MaxDepth);
	}
	if (Handed.IsValid())
	{
		Dropping.Add(Holding(MoveTemp(Handed)));
	}
	const int32 SliceStart = Pos;
	Worked = 0;
	for (;;)
	{
		if (Pos - SliceStart + Worked >= Budget)
		{
			Budget -= Pos - SliceStart + Worked;
			return EStep::Reading;
		}
		// What is waiting to be freed goes a member or element for each value built, so that the allocator hands
		// the blocks freed straight to the ones built instead of giving whole pages back to the system and taking
		// them again.
		if (Dropping.Num() == 0)
		{
			FreeCredit = 0;
		}
		else if (FreeCredit > 0)
		{
			FreeCredit -= ReleaseStep() ? 1 : 0;
			Worked += StepCost;
			continue;
		}
		// A long container that is full grows now, its move paid for out of the slice; when what is left of the
		// slice cannot pay for it, at the start of the next one, so that it never comes on top of a whole slice.
		// The check waits for the next member or element: a container may close instead.
		if (bMayGrow && (Expect == EExpect::Key || Expect == EExpect::Value))
		{
			const int32 Moved = FullLength();
			if (Moved > 0)
			{
				if (Pos - SliceStart + Worked > 0 && Budget - (Pos - SliceStart + Worked) < Moved)
				{
					Budget -= Pos - SliceStart + Worked;
					return EStep::Reading;
				}
				GrowInnermost();
				Worked += Moved;
			}
			bMayGrow = false;
			continue;
		}
		switch (Expect)
		{
			case EExpect::Key:
			{
				SkipSpace();
				FLevel& Level = Stack.Last();
				if (Pos >= Length || Chars[Pos] != TEXT('"') || !ReadString(Level.Key))
				{
					return Fail();
				}
				SkipSpace();
				if (Pos >= Length || Chars[Pos] != TEXT(':'))
				{
					return Fail();
				}
				++Pos;
				SkipSpace();
				Expect = EExpect::Value;
				break;
			}
			case EExpect::Value:
			{
				if (Pos >= Length)
				{
					return Fail();
				}
				const TCHAR Char = Chars[Pos];
				if (Char == TEXT('{') || Char == TEXT('['))
				{
					if (!Open(Char == TEXT('{')))
					{
						return Fail();
					}
					break;
				}
				FKvValue Value;
				if (!ReadScalar(Value))
				{
					return Fail();
				}
				Attach(MoveTemp(Value));
				break;
			}
			case EExpect::Separator:
			{
				SkipSpace();
				if (Pos >= Length)
				{
					return Fail();
				}
				const bool bObject = Stack.Last().Object.IsValid();
				const TCHAR Char = Chars[Pos];
				if (Char == TEXT(','))
				{
					++Pos;
					if (bObject)
					{
						Expect = EExpect::Key;
					}
					else
					{
						SkipSpace();
						Expect = EExpect::Value;
					}
				}
				else if (Char == (bObject ? TEXT('}') : TEXT(']')))
				{
					Close();
				}
				else
				{
					return Fail();
				}
				break;
			}
			case EExpect::TakeOutNulls:
			{
				FLevel& Level = Stack.Last();
				const int32 Allowed = FMath::Max(1, (Budget - (Pos - SliceStart) - Worked) / StepCost);
				int32 Left = Allowed;
				const bool bDone = Level.Object->TakeOutNulls(Level.Read, Level.Write, Left);
				Worked += (Allowed - Left) * StepCost;
				if (bDone)
				{
					Finish();
				}
				break;
			}
			case EExpect::End:
			{
				SkipSpace();
				if (Pos != Length)
				{
					return Fail();
				}
				Budget -= Pos - SliceStart + Worked;
				Chars = nullptr;
				return EStep::Done;
			}
		}
	}
}

bool FKvJsonDecoder::Release(int32& Budget)
{
	if (Handed.IsValid())
	{
		Dropping.Add(Holding(MoveTemp(Handed)));
	}
	while (Dropping.Num() > 0)
	{
		if (Budget <= 0)
		{
			return false;
		}
		ReleaseStep();
		Budget -= StepCost;
	}
	return true;
}

TSharedPtr<FKvObject> FKvJsonDecoder::TakeResult()
{
	if (Result.IsValid())
	{
		if (Handed.IsValid())
		{
			Dropping.Add(Holding(MoveTemp(Handed)));
		}
		Handed = Result;
	}
	TSharedPtr<FKvObject> Out = MoveTemp(Result);
	Result.Reset();
	return Out;
}

void FKvJsonDecoder::Reset()
{
	Chars = nullptr;
	Length = 0;
	Pos = 0;
	bMayGrow = false;
	for (FLevel& Level : Stack)
	{
		Discard(Level.Object.IsValid() ? Holding(MoveTemp(Level.Object)) : MoveTemp(Level.Array));
	}
	Stack.Reset();
	if (Result.IsValid())
	{
		Discard(Holding(MoveTemp(Result)));
	}
}

FKvJsonDecoder::EStep FKvJsonDecoder::Fail()
{
	Reset();
	return EStep::Failed;
}

bool FKvJsonDecoder::Discard(FKvValue&& Value)
{
	// An empty container is freed at once, as a text or a number is.
	if ((Value.Object.IsValid() && Value.Object->Num() > 0) || Value.Items.Num() > 0)
	{
		Dropping.Add(MoveTemp(Value));
		return false;
	}
	return true;
}

bool FKvJsonDecoder::ReleaseStep()
{
	// The last value waiting gives up its last member or element; one that holds others waits in its turn.
	FKvValue& Last = Dropping.Last();
	FKvValue Inner;
	if (Last.Object.IsValid())
	{
		if (!Last.Object.IsUnique() || !Last.Object->PopLast(Inner))
		{
			// Held elsewhere too, only the decoder's share goes; emptied, it is freed.
			Last.Object.Reset();
			return false;
		}
	}
	else if (Last.Items.Num() > 0)
	{
		const TSharedPtr<FKvValue> Item = Last.Items.Pop(false);
		if (!Item.IsUnique())
		{
			return true;
		}
		Inner = MoveTemp(*Item);
	}
	else
	{
		Dropping.Pop(false);
		return true;
	}
	return Discard(MoveTemp(Inner));
}
