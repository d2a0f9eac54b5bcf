#pragma once
// Unloading the scripts at shutdown: what the engine holds of them is
// released, every loaded class's static destructor runs under its own
// guard, the loaded classes are forgotten, and the declaration tables are
// emptied, each definition deleted once.
void UnloadScripts();
