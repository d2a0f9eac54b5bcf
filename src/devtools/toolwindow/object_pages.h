#pragma once
// The object browser pages of the tool window (tabs 2 to 7): scenes,
// characters, items, values, conditions and running actions of the game,
// listed and changed through the object model and the game's services.
// Main thread only.
#include <cstdint>

// The Conditions list shows only the current scene's conditions; its check
// box shows and sets it. It outlives the page.
extern bool ConditionsCurrentSceneOnly;
// The object id of the scene whose conditions the list shows; -1 while it
// shows all conditions or must be rebuilt.
extern int32_t ConditionsListedScene;
