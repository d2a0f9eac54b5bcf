#pragma once
// KES_DECLARE_COMMAND(Cmd, "luaName", members...): a command class of the
// usual shape (its Lua name, its syntax builder, ReadArguments, Execute)
// with its own members, for the command files whose classes differ only
// in their fields.
#include "lua/commands/command_syntax.h"

#define KES_DECLARE_COMMAND(Cmd, luaName, ...)    \
  class Cmd final : public TCommand {             \
   public:                                        \
    static constexpr const char* kName = luaName; \
    static void BuildSyntax(TArgSyntax& syntax);  \
    bool ReadArguments() override;                \
    bool Execute() override;                      \
                                                  \
   private:                                       \
    __VA_ARGS__                                   \
  };
