// Assertions. A failed check is reported on stderr; it aborts only in builds without NDEBUG, so a
// release build of the stand-in behaves like a server that keeps running.
#pragma once

#include "CoreTypes.h"

namespace StandInAssert
{
CORE_API void OnFailed(const char* Expr, const char* File, int Line);
}

#define check(expr)                                                                                                    \
	do                                                                                                                 \
	{                                                                                                                  \
		if (UNLIKELY(!(expr)))                                                                                         \
		{                                                                                                              \
			StandInAssert::OnFailed(#expr, __FILE__, __LINE__);                                                        \
		}                                                                                                              \
	} while (0)
#define checkf(expr, ...) check(expr)
#define verify(expr) check(expr)
#define verifyf(expr, ...) check(expr)
#define ensure(expr) (LIKELY(!!(expr)) || (StandInAssert::OnFailed(#expr, __FILE__, __LINE__), false))
#define ensureMsgf(expr, ...) ensure(expr)
#define checkNoEntry() StandInAssert::OnFailed("checkNoEntry", __FILE__, __LINE__)

#ifdef NDEBUG
#define checkSlow(expr)                                                                                                \
	do                                                                                                                 \
	{                                                                                                                  \
	} while (0)
#else
#define checkSlow(expr) check(expr)
#endif
