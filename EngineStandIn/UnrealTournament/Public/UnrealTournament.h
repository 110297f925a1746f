// Shared declarations of the stand-in Unreal Tournament game module.
#pragma once

#include "EngineMinimal.h"

#define UNREALTOURNAMENT_API
