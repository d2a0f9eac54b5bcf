/*
 * Declares commands that run in two steps: ReadArguments stores the script's arguments in private
 * members, and Execute works from those members. Execute therefore relies on ReadArguments having
 * run first. The static BuildSyntax describes the same arguments, so its order has to match the
 * positions that ReadArguments reads.
 */
#pragma once
// The object, time, property, polygon, action and animation commands:
// getObject, getTime, getProperty, isPointInsidePolygon, startAction,
// stopAction, startAnimation and stopAnimation, with their syntax builders.
#include "foundation/values/geometry.h"
#include "foundation/values/polygon.h"
#include "lua/commands/command_syntax.h"
#include "objectmodel/object_ref.h"

class CmdGetObject final : public TCommand {
 public:
  static constexpr const char* kName = "getObject";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  TString path_;
  // The same default as in the syntax docs; ReadArguments overwrites it with true when the
  // argument is absent.
  bool logWarning_ = true;
};

class CmdGetTime final : public TCommand {
 public:
  static constexpr const char* kName = "getTime";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  bool reset_ = false;
};

class CmdGetProperty final : public TCommand {
 public:
  static constexpr const char* kName = "getProperty";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  // Index into kPropertyNames, set once the name has matched; Execute switches on it.
  int32_t property_ = 0;
};

class CmdIsPointInsidePolygon final : public TCommand {
 public:
  static constexpr const char* kName = "isPointInsidePolygon";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  TPoint point_;
  // Needs at least three points for a true answer.
  TPolygon polygon_;
};

class CmdStartAction final : public TCommand {
 public:
  static constexpr const char* kName = "startAction";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  TKesObjRef object_;
};

class CmdStopAction final : public TCommand {
 public:
  static constexpr const char* kName = "stopAction";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  // The active action that startAction returned, not the data object that CmdStartAction holds.
  TKesObjRef object_;
};

class CmdStartAnimation final : public TCommand {
 public:
  static constexpr const char* kName = "startAnimation";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  TKesObjRef object_;
  bool reverse_ = false;
};

class CmdStopAnimation final : public TCommand {
 public:
  static constexpr const char* kName = "stopAnimation";
  static void BuildSyntax(TArgSyntax& syntax);
  bool ReadArguments() override;
  bool Execute() override;

 private:
  // The animation's data object, the same one that startAnimation takes.
  TKesObjRef object_;
};
