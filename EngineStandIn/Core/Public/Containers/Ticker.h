// The core ticker: delegates called once per engine frame (or after a delay) on the game thread.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Delegates/Delegate.h"

/** Called with the frame time; returning false unregisters it. */
DECLARE_DELEGATE_RetVal_OneParam(bool, FTickerDelegate, float);

class CORE_API FTicker
{
public:
	/** The ticker the engine advances once per frame. */
	static FTicker& GetCoreTicker();

	/** Registers a delegate to run every InDelay seconds (0: every frame); the handle removes it. */
	FDelegateHandle AddTicker(const FTickerDelegate& InDelegate, float InDelay = 0.0f);
	void RemoveTicker(FDelegateHandle Handle);
	/** Advances the ticker's clock and fires what is due; called by the engine loop. */
	void Tick(float DeltaTime);

private:
	struct FElement
	{
		double FireTime = 0.0;
		float DelayTime = 0.0f;
		FTickerDelegate Delegate;
	};

	int32 IndexOf(FDelegateHandle Handle) const;

	TArray<FElement> Elements;
	double CurrentTime = 0.0;
};
