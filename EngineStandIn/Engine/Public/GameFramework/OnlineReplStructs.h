// A player's unique online identity.
#pragma once

#include "EngineMinimal.h"

struct ENGINE_API FUniqueNetIdWrapper
{
	FUniqueNetIdWrapper() {}
	/** The stand-in keeps the identity's text; the engine holds an online-subsystem object. */
	explicit FUniqueNetIdWrapper(const FString& InId)
		: Id(InId)
	{
	}

	bool IsValid() const { return !Id.IsEmpty(); }
	FString ToString() const { return IsValid() ? Id : FString(TEXT("INVALID")); }

private:
	FString Id;
};

struct ENGINE_API FUniqueNetIdRepl : public FUniqueNetIdWrapper
{
	FUniqueNetIdRepl() {}
	explicit FUniqueNetIdRepl(const FString& InId)
		: FUniqueNetIdWrapper(InId)
	{
	}
};
