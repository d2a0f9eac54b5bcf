#pragma once
// The built-in command handlers, entered into the interpreter's table the
// first time it is used.
#include <cstdint>

#include "runtime/actions/action_interpreter.h"

// table[id] for ids 0 .. count - 1; ids without a handler stay null
// (plugin parts).
void RegisterBuiltinActionCommands(TActionCommandHandler* table, int32_t count);
// The scene, camera and character commands, and the text, dialog,
// animation and interface commands.
void RegisterSceneCommands(TActionCommandHandler* table, int32_t count);
void RegisterTextCommands(TActionCommandHandler* table, int32_t count);
