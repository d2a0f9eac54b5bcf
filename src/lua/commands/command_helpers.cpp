/*
 * Stores a command's result in the shared CommandResult and pushes it from there onto the Lua
 * stack.
 */
#include "lua/commands/command_helpers.h"

#include "lua/commands/command_registry.h"

namespace cmdargs {

void PushBool(bool value) {
  CommandResult().SetBool(value);
  CommandResult().PushToLua();
}
void PushInt(int32_t value) {
  CommandResult().SetInt(value);
  CommandResult().PushToLua();
}
void PushPoint(const TPoint& value) {
  CommandResult().SetPoint(value);
  CommandResult().PushToLua();
}

}  // namespace cmdargs
