#pragma once
// Small readers shared by the command files: a positional value with its
// fallback, and the one result a command pushes.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "lua/commands/arg_parser.h"

namespace cmdargs {

constexpr const char16_t* kPlayerGroup = u"KesPlayerCmds";

inline TScriptValue* Argument(const TArgParser& parser, size_t index) {
  TScriptValue* value = nullptr;
  return parser.GetArgument(index, &value) ? value : nullptr;
}
inline int32_t Int(const TArgParser& parser, size_t index, int32_t fallback) {
  TScriptValue* value = Argument(parser, index);
  return value ? value->GetInt() : fallback;
}
inline double Float(const TArgParser& parser, size_t index, double fallback) {
  TScriptValue* value = Argument(parser, index);
  return value ? value->GetDouble() : fallback;
}
inline bool Bool(const TArgParser& parser, size_t index, bool fallback) {
  TScriptValue* value = Argument(parser, index);
  return value ? value->GetBool() : fallback;
}
inline TString String(const TArgParser& parser, size_t index) {
  TScriptValue* value = Argument(parser, index);
  return value ? value->GetString() : TString();
}
inline TPoint Point(const TArgParser& parser, size_t index, const TPoint& fallback) {
  TScriptValue* value = Argument(parser, index);
  return value ? value->GetPoint() : fallback;
}
// A flag by its long name; null when the call did not give it.
inline TScriptValue* Flag(const TArgParser& parser, const char16_t* longName) {
  TScriptValue* value = nullptr;
  return parser.FindFlag(longName, &value) ? value : nullptr;
}

void PushBool(bool value);
void PushInt(int32_t value);
void PushPoint(const TPoint& value);

}  // namespace cmdargs
