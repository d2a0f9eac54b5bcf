#pragma once
// TArgParser reads the arguments of one Lua call of a script command into
// tagged values, checked against the command's syntax: the positional
// arguments first, then at most one flags table (a table whose field
// "flags" is not nil) holding the named flags by long or short name.
//
// Reading a table can run Lua code (__index) and a foreign userdata raises
// Lua's argument error; both are longjmps. When an argument could raise,
// Parse does its reads inside one protected call, and everything it builds
// while a read may raise is already owned by the parser, so an abandoned
// read leaks nothing. Plain values and plain tables are read directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/text/tstring.h"
#include "lua/host/lua_api.h"
#include "lua/host/script_value.h"
#include "objectmodel/field_value.h"

class TArgSyntax;
struct TArgFlag;

struct TStringHash {
  size_t operator()(const TString& s) const { return std::hash<std::u16string>{}(s); }
};

class TArgParser {
 public:
  TArgParser() = default;
  TArgParser(const TArgParser&) = delete;
  TArgParser& operator=(const TArgParser&) = delete;

  // Reads the current call (the whole stack of `L`) against the syntax.
  // False after one logged error; the values read so far stay.
  bool Parse(lua_State* L, const TArgSyntax* syntax);
  void Clear();

  // The parser's own value of a 0-based position; false beyond the values.
  bool GetArgument(size_t index, TScriptValue** out = nullptr) const;
  size_t ArgumentCount() const { return positional_.size(); }
  // By long name, or by short name when shorter than 4 characters (an
  // undeclared short name is logged); null when the call did not give it.
  TScriptValue* FindFlagArgument(const TString& name) const;
  bool FindFlag(const TString& name, TScriptValue** out = nullptr) const;
  bool HasEditFlag() const;
  // The long name of the position-th flag value given.
  bool GetFlagName(size_t position, TString& out) const;
  size_t FlagCount() const { return flags_.size(); }

  // Converts the Lua value at an absolute index as the expected type; false
  // when it does not fit. May raise (table reads, foreign userdata): call
  // it only inside a protected call.
  bool ReadLuaValue(lua_State* L, TScriptValue& value, int32_t type, int index);
  // The type a table stands for when a variant is expected; 21 when none.
  static int32_t GuessTableType(lua_State* L, int index);

 private:
  struct TScratch;
  // Reads stack positions 1 to `count`.
  bool ParseProtected(lua_State* L, int count);
  bool ReadTable(lua_State* L, TScriptValue& value, int32_t type, int index);
  TScratch& Scratch();

  // Scratch lists for the table readers: owned here so that a read that
  // raises leaves nothing behind in a skipped frame.
  struct TScratch {
    TPoint point;
    TRect rect;
    TSprite sprite;
    TLanguageText text;
    TIntList ints;
    TFloatList floats;
    TPointList points;
    TRectList rects;
    TStringList strings;
    TSpriteList sprites;
    TKesObjRefList objects;
    TTextList texts;
    TBoolList bools;
    TString string;
    TKesObjRef link;
  };

  const TArgSyntax* syntax_ = nullptr;
  // The flags given, by long name in the order read; a syntax declares few.
  std::vector<std::pair<TString, std::unique_ptr<TScriptValue>>> flags_;
  std::vector<std::unique_ptr<TScriptValue>> positional_;
  std::unique_ptr<TScratch> scratch_;
  // A flag value while it is read.
  std::unique_ptr<TScriptValue> pendingFlag_;
  // What a raising read was reading: a 1-based position or a flag.
  int32_t failingArgument_ = 0;
  const TArgFlag* failingFlag_ = nullptr;
};
