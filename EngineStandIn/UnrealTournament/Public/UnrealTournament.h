// Shared declarations of the stand-in Unreal Tournament game module. As in the game, every other game header
// relies on this one having been included first.
#pragma once

#include "EngineMinimal.h"

#define UNREALTOURNAMENT_API

/** Set here so that a game header included without this one fails to compile, as the game's own would. */
#define UT_STANDIN_GAME_MODULE_INCLUDED 1
