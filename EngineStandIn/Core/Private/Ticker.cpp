/*
 * Runs delegates after a delay and repeats them while they return true. Tick advances the ticker's
 * own clock, collects the handles that are due and runs them one by one, looking each up again
 * because a delegate may change the list.
 */
#include "Containers/Ticker.h"

FTicker& FTicker::GetCoreTicker()
{
	static FTicker Ticker;
	return Ticker;
}

FDelegateHandle FTicker::AddTicker(const FTickerDelegate& InDelegate, float InDelay)
{
	FElement Element;
	// Measured from the ticker's clock, so a delay of 0 fires on the next Tick.
	Element.FireTime = CurrentTime + InDelay;
	Element.DelayTime = InDelay;
	Element.Delegate = InDelegate;
	Elements.Add(Element);
	return InDelegate.GetHandle();
}

void FTicker::RemoveTicker(FDelegateHandle Handle)
{
	const int32 Index = IndexOf(Handle);
	if (Index != INDEX_NONE)
	{
		Elements.RemoveAt(Index);
	}
}

void FTicker::Tick(float DeltaTime)
{
	CurrentTime += DeltaTime;
	// Work from a snapshot of the handles: a delegate may register or remove tickers while it runs.
	TArray<FDelegateHandle> Due;
	for (const FElement& Element : Elements)
	{
		if (Element.FireTime <= CurrentTime)
		{
			Due.Add(Element.Delegate.GetHandle());
		}
	}
	for (const FDelegateHandle& Handle : Due)
	{
		int32 Index = IndexOf(Handle);
		if (Index == INDEX_NONE)
		{
			continue;
		}
		// Runs a copy, as the delegate may remove its own element or move the array while
		// executing.
		const FTickerDelegate Delegate = Elements[Index].Delegate;
		const bool bKeep = Delegate.IsBound() && Delegate.Execute(DeltaTime);
		Index = IndexOf(Handle);
		if (Index == INDEX_NONE)
		{
			continue;
		}
		if (bKeep)
		{
			// Counted from now, not from the missed time: with a delay of 1, a Tick of 3.5 fires
			// once and the next is due 1 later.
			Elements[Index].FireTime = CurrentTime + Elements[Index].DelayTime;
		}
		else
		{
			Elements.RemoveAt(Index);
		}
	}
}

int32 FTicker::IndexOf(FDelegateHandle Handle) const
{
	for (int32 Index = 0; Index < Elements.Num(); Index++)
	{
		if (Elements[Index].Delegate.GetHandle() == Handle)
		{
			return Index;
		}
	}
	return INDEX_NONE;
}
