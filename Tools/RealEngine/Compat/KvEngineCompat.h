// Forced into every file of the engine build. Today's C library makes SIGSTKSZ a run-time value; the engine
// sizes a stack in an enumeration with it, so it must be a constant again (the size the older library had).
#pragma once
#include <signal.h>
#undef SIGSTKSZ
#define SIGSTKSZ 16384
