// Assertions as the engine has them. With checks compiled in (Debug and Development builds), a failed check,
// checkf, verify or checkNoEntry is reported on stderr and stops the program; a failed ensure is reported and
// execution goes on. A Shipping build has none of them. checkSlow is kept only in a Debug build.
#pragma once

#include "CoreTypes.h"

namespace StandInAssert
{
/** Reports the failed expression and aborts. */
[[noreturn]] CORE_API void OnFailed(const char* Expr, const char* File, int Line);
/** Reports the failed expression and returns false, for ensure. */
CORE_API bool OnEnsureFailed(const char* Expr, const char* File, int Line);
}

#if DO_CHECK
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
#else
// Without checks the expression of a check is not evaluated (only named, so what it names counts as used); a
// verify's and an ensure's still is.
#define check(expr)                                                                                                    \
	do                                                                                                                 \
	{                                                                                                                  \
		(void)sizeof(!!(expr));                                                                                        \
	} while (0)
#define checkf(expr, ...) check(expr)
#define verify(expr)                                                                                                   \
	do                                                                                                                 \
	{                                                                                                                  \
		(void)(expr);                                                                                                  \
	} while (0)
#define verifyf(expr, ...) verify(expr)
#define ensure(expr) (!!(expr))
#define ensureMsgf(expr, ...) ensure(expr)
#define checkNoEntry()                                                                                                 \
	do                                                                                                                 \
	{                                                                                                                  \
	} while (0)
#endif

#if DO_GUARD_SLOW
#define checkSlow(expr) check(expr)
#else
#define checkSlow(expr)                                                                                                \
	do                                                                                                                 \
	{                                                                                                                  \
		(void)sizeof(!!(expr));                                                                                        \
	} while (0)
#endif
