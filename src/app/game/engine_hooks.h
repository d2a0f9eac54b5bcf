#pragma once
// The hooks that lower libraries leave for the player to fill with what it
// links: the movies of scene objects (the embedded movie player) and the
// texture look-up behind the Lua sprites' getSize and getInnerRect (the
// picture objects). Start-up installs them before the game data loads and
// removes them after the game control, whose scenes close their movies
// through them, has gone.
#include "foundation/text/tstring.h"

void InstallEngineHooks();
void RemoveEngineHooks();
