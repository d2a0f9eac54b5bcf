/*
 * Shows a test what the parser made of a script call. RegisterProbe empties the registry,
 * registers the test's syntax and sets the Lua global probe; a call then reaches ReadArguments,
 * which writes the parsed values as text and goes on to Execute. The results and settings are
 * static, because the test never holds the Probe object itself, and they are reset at each
 * registration.
 */
#pragma once
// A command for the tests of the parser and the entry: its syntax is the
// test's, and it writes what it was given into `seen`, then runs the test's
// action as its Execute.
#include <functional>
#include <string>

#include "foundation/text/text_convert.h"
#include "lua/commands/command_registry.h"

namespace commandtest {

// Lists are described by their length alone: three integers give "intlist:3". The %g drops
// trailing zeros, so 2.50 reads "float:2.5".
inline std::string Describe(const TScriptValue& v) {
  switch (v.GetKind()) {
    case kArgNone:
      return "none";
    case kArgBool:
      return v.GetBool() ? "bool:true" : "bool:false";
    case kArgInt:
      return "int:" + std::to_string(v.GetInt());
    case kArgFloat: {
      char text[32];
      std::snprintf(text, sizeof text, "float:%g", v.GetDouble());
      return text;
    }
    case kArgPoint:
      return "point:" + std::to_string(v.GetPoint().x) + "," + std::to_string(v.GetPoint().y);
    case kArgRect:
      return "rect:" + std::to_string(v.GetRect().x) + "," + std::to_string(v.GetRect().y) + "," +
             std::to_string(v.GetRect().width) + "," + std::to_string(v.GetRect().height);
    case kArgString:
      return "string:" + WideToUtf8(v.GetString());
    case kArgPath:
      return "path:" + WideToUtf8(v.GetPath());
    case kArgObject: {
      TKesObjRef h;
      v.GetLink(h);
      return h.IsEmpty() ? "object:empty" : "object:" + std::string(h.GetName().c_str());
    }
    case kArgFloatList:
      return "floatlist:" + std::to_string(v.GetFloatList().size());
    case kArgIntList:
      return "intlist:" + std::to_string(v.GetIntList().size());
    case kArgPointList:
      return "pointlist:" + std::to_string(v.GetPointList().size());
    case kArgStringList:
      return "stringlist:" + std::to_string(v.GetStringList().size());
    default:
      return "kind:" + std::to_string(v.GetKind());
  }
}

struct Probe final : TCommand {
  static constexpr const char* kName = "probe";
  static inline std::string seen;
  static inline std::function<bool()> execute;
  static inline bool undoable = false;
  static inline int discarded = 0;
  bool IsUndoable() const override { return undoable; }
  bool ReadArguments() override {
    seen.clear();
    TScriptValue* v = nullptr;
    for (size_t i = 0; parser.GetArgument(i, &v); ++i) seen += (seen.empty() ? "" : " ") + Describe(*v);
    // Flags follow the positional arguments as name=value. The space is added without a check, so
    // a call with flags alone gives a text that begins with one.
    for (size_t i = 0; i < parser.FlagCount(); ++i) {
      TString name;
      parser.GetFlagName(i, name);
      seen += " " + WideToUtf8(name) + "=" + Describe(*parser.FindFlagArgument(name));
    }
    return Execute();
  }
  // With no action set the command succeeds.
  bool Execute() override { return execute ? execute() : true; }
  void OnDiscard() override { ++discarded; }
};

// The probe as the only registered command, with the syntax the builder makes.
inline void RegisterProbe(lua_State* L, const std::function<void(TArgSyntax&)>& build) {
  ClearCommandRegistry();
  auto syntax = std::make_unique<TArgSyntax>();
  build(*syntax);
  RegisterCommand(u"probe", std::move(syntax));
  lua_pushcfunction(L, &CommandEntry<Probe>);
  lua_setglobal(L, "probe");
  // Set execute and undoable after calling RegisterProbe, since these lines wipe earlier values.
  Probe::seen.clear();
  Probe::execute = nullptr;
  Probe::undoable = false;
  Probe::discarded = 0;
}

}  // namespace commandtest
