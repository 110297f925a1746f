#pragma once

#include "CoreMinimal.h"

/**
 * Starting the object system for the suites of the settings class, which run on the stand-in and on the engine's
 * own object system. Each provides it (the engine's as an engine program starts).
 */
namespace KvObjectSystem
{
/**
 * Starts the object system as a fresh dedicated server's: its saved configuration holds no "Kestovan.ini" and its
 * command line is empty. The settings' class default object has not been used before. Once per process; later
 * calls do nothing.
 */
void StartAsFreshServer();
}
