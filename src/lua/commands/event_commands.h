/*
 * Each class turns its script arguments into members in ReadArguments, which then calls Execute to
 * act on them; BuildSyntax declares those arguments and kName is the Lua global.
 */
#pragma once
// The event and hook commands: registerEventHandler, unregisterEventHandler,
// registerHookFunction and createEvent, with their syntax builders.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "lua/commands/command_syntax.h"

class CmdRegisterEventHandler final : public TCommand {
 public:
  static constexpr const char* kName = "registerEventHandler";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  // Position in the table of event names, set before Execute runs.
  int32_t event_ = 0;
  TString handler_;
  // Mouse event codes to listen for: the script's list, or 1 to 18 when none was given.
  std::vector<int32_t> mouseEvents_;
};

class CmdUnregisterEventHandler final : public TCommand {
 public:
  static constexpr const char* kName = "unregisterEventHandler";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t event_ = 0;
  TString handler_;
};

class CmdRegisterHookFunction final : public TCommand {
 public:
  static constexpr const char* kName = "registerHookFunction";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t hook_ = 0;
  TString function_;
};

class CmdCreateEvent final : public TCommand {
 public:
  static constexpr const char* kName = "createEvent";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  int32_t event_ = 0;
  TPoint axisPosition_{0, 0};
  // Holds the key code, button or axis number for events that are not axis moves; acceleration_
  // then holds the modifiers or the controller id.
  int32_t threshold_ = 0;
  int32_t acceleration_ = 0;
};
