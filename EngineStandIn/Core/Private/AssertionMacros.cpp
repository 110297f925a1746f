/*
 * Reports a failed check on stderr with its expression and place; OnFailed then aborts, while
 * OnEnsureFailed returns false and execution goes on.
 */
#include "Misc/AssertionMacros.h"

#include <cstdio>
#include <cstdlib>

namespace StandInAssert
{
void OnFailed(const char* Expr, const char* File, int Line)
{
	std::fprintf(stderr, "Assertion failed: %s [%s:%d]\n", Expr, File, Line);
	std::fflush(stderr);
	std::abort();
}

bool OnEnsureFailed(const char* Expr, const char* File, int Line)
{
	std::fprintf(stderr, "Ensure condition failed: %s [%s:%d]\n", Expr, File, Line);
	std::fflush(stderr);
	return false;
}
}
