// Cast: the object as a T when its class derives from T's, else null.
#pragma once

#include "UObject/Class.h"

template<class To, class From>
FORCEINLINE To* Cast(From* Src)
{
	return Src && Src->IsA(To::StaticClass()) ? static_cast<To*>(Src) : nullptr;
}

template<class To, class From>
FORCEINLINE const To* Cast(const From* Src)
{
	return Src && Src->IsA(To::StaticClass()) ? static_cast<const To*>(Src) : nullptr;
}

template<class To, class From>
FORCEINLINE To* CastChecked(From* Src)
{
	To* Result = Cast<To>(Src);
	check(Result);
	return Result;
}
