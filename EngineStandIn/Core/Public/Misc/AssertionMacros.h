// Assertions as a Development build has them: a failed check, checkf, verify or checkNoEntry is reported on
// stderr and stops the program, as the engine's does; a failed ensure is reported and execution goes on;
// checkSlow is kept only in debug builds (without NDEBUG), as in the engine's Debug configuration.
#pragma once

#include "CoreTypes.h"

namespace StandInAssert
{
/** Reports the failed expression and aborts. */
[[noreturn]] CORE_API void OnFailed(const char* Expr, const char* File, int Line);
/** Reports the failed expression and returns false, for ensure. */
CORE_API bool OnEnsureFailed(const char* Expr, const char* File, int Line);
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
#define ensure(expr) (LIKELY(!!(expr)) || StandInAssert::OnEnsureFailed(#expr, __FILE__, __LINE__))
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
