// What every program on the engine's own code needs from the process before the engine runs.
#include <pthread.h>
#include <unistd.h>

// The engine refuses to run as root and checks so in its allocator, before main. The programs run as whoever
// starts them (CI runs as root), so that one question is answered as for an ordinary user.
extern "C" uid_t __real_geteuid();
extern "C" uid_t __wrap_geteuid()
{
	const uid_t Real = __real_geteuid();
	return Real == 0 ? 65534 : Real;
}

// The engine's stats keep per-thread data under thread-local key 0 until their thread starts, which in a
// program that does not start it never happens; GoogleTest would otherwise create key 0 for itself during static
// initialisation. Taking key 0 first leaves it to the engine alone.
__attribute__((constructor(101))) static void KvReserveThreadLocalKeyZero()
{
	pthread_key_t Key;
	pthread_key_create(&Key, nullptr);
}
