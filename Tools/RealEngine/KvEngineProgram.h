#pragma once

/** Sets up the engine's core for a program: command line, log, timing, sockets, configuration, thread pool. */
void KvEngineStartUp();
