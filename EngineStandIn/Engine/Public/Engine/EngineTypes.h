// Engine-wide enumerations.
#pragma once

#include "EngineMinimal.h"

namespace EWorldType
{
// Kinds of world context; the frame loop advances only Game worlds.
enum Type
{
	None,
	Game,
	Editor,
	PIE,
	EditorPreview,
	GamePreview,
	Inactive,
};
}
