/*
 * Turns the stack of one Lua call into TScriptValue objects checked against a TArgSyntax. Parse
 * scans the arguments to learn whether reading them can raise, then runs ParseProtected directly
 * or inside CallProtected. ParseProtected fills positional_ and then flags_, passing each value
 * through ReadLuaValue, which hands tables on to ReadTable. failingArgument_ and failingFlag_ note
 * what is being read, so that Parse can still name it after a raise. The look-up methods only see
 * what the last Parse left behind.
 */
#include "lua/commands/arg_parser.h"

#include <string>

#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/commands/command_syntax.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "objectmodel/object_path.h"

namespace {

// Whether the value at `index` is a table with a non-nil field `name`. May
// raise through __index.
bool HasField(lua_State* L, int index, const char* name) {
  // lua_getfield pushes a value even for a missing field, so the pop is unconditional.
  const bool present = lua_getfield(L, index, name) != LUA_TNIL;
  lua_pop(L, 1);
  return present;
}

// Compares the exact type instead of asking lua_isstring, which also accepts numbers: {path = 5}
// does not count as having a string path.
bool FieldIsString(lua_State* L, int index, const char* name) {
  const bool isString = lua_getfield(L, index, name) == LUA_TSTRING;
  lua_pop(L, 1);
  return isString;
}

// The four table forms the variant guess knows; 21 when none fits.
int32_t GuessTableForm(lua_State* L, int index) {
  // The order settles overlaps: a string path makes a sprite even beside x and y, and {x=1, y=2,
  // width=3} is a point because height is missing.
  if (FieldIsString(L, index, "path")) return kArgSprite;
  if (HasField(L, index, "x") && HasField(L, index, "y")) {
    if (HasField(L, index, "width") && HasField(L, index, "height")) return kArgRect;
    return kArgPoint;
  }
  if (FieldIsString(L, index, "text")) return kArgText;
  return kArgVariant;
}

// Whether reading the value at `index` can raise: a table or userdata the
// parser would reach through a metatable, a foreign userdata, or more than
// it checks here. Plain values and plain tables of them (raw access only)
// cannot, so their reads skip the protected call.
bool MayRaise(lua_State* L, int index, int depth, int& budget) {
  switch (lua_type(L, index)) {
    case LUA_TUSERDATA:
      // A userdata with the object metatable never reaches the raising luaL_checkudata in
      // ReadLuaValue.
      return luaL_testudata(L, index, kObjectMetatableName) == nullptr;
    case LUA_TTABLE: {
      // Arguments start at depth 0, so three levels of tables are looked into and a fourth counts
      // as able to raise. The budget is shared by the whole call; each table and each entry takes
      // one from it.
      if (depth > 2 || --budget < 0) return true;
      if (lua_getmetatable(L, index)) {
        lua_pop(L, 1);
        return true;
      }
      // The recursion passes -1, which would point elsewhere once lua_next has pushed a key and a
      // value.
      index = lua_absindex(L, index);
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        if (--budget < 0 || MayRaise(L, -1, depth + 1, budget)) {
          // Leaving early drops key and value; the normal step below drops only the value, because
          // lua_next needs the key to go on.
          lua_pop(L, 2);
          return true;
        }
        lua_pop(L, 1);
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

void TArgParser::Clear() {
  positional_.clear();
  flags_.clear();
}

bool TArgParser::Parse(lua_State* L, const TArgSyntax* syntax) {
  Clear();
  syntax_ = syntax;
  if (!L || !syntax) return false;
  const int count = lua_gettop(L);
  // Room for a second copy of every argument, pushed for the protected call, and a few working
  // slots.
  if (!lua_checkstack(L, count + 8)) {
    KES_LOG(kLogError, "Command has too many arguments.");
    return false;
  }
  failingArgument_ = 0;
  failingFlag_ = nullptr;
  // A flat list of 255 plain values uses exactly 256 and is still read directly; one more value
  // sends the call through the protected path.
  int budget = 256;
  bool mayRaise = false;
  for (int i = 1; i <= count && !mayRaise; ++i) mayRaise = MayRaise(L, i, 0, budget);
  if (!mayRaise) {
    const bool ok = ParseProtected(L, count);
    // Drops whatever the reads left above the arguments, so the command finds its stack as it was
    // called.
    lua_settop(L, count);
    return ok;
  }
  // The copies become the arguments of the protected body, which sees them as positions 1 to
  // count, while the originals stay in place for the command.
  for (int i = 1; i <= count; ++i) lua_pushvalue(L, i);
  bool ok = false;
  std::string error;
  auto body = [this, &ok](lua_State* S) {
    ok = ParseProtected(S, lua_gettop(S));
    return 0;
  };
  // Success here only means that nothing raised; whether the arguments fit the syntax comes out
  // through the captured ok.
  if (CallProtected(L, body, count, 0, &error)) return ok;
  // A read raised (a metamethod, a foreign userdata): the position it was
  // reading fails as a wrong type, with the raised text beside it.
  if (failingFlag_) {
    KES_LOG(kLogError, u"Wrong argument type for Flag %s (expected %s)", failingFlag_->longName,
            ArgTypeName(failingFlag_->type));
  } else if (failingArgument_ > 0) {
    const int32_t p = failingArgument_;
    const auto& types = syntax->ArgumentTypes();
    // The position can lie beyond the declared types, because the probe for "flags" runs, and may
    // raise, before the check for too many arguments.
    KES_LOG(kLogError, "Wrong argument type for Argument #%d (expected %s)", p,
            ArgTypeName(size_t(p) <= types.size() ? types[size_t(p) - 1] : kArgNone));
  } else {
    KES_LOG(kLogError, "Command arguments could not be read.");
  }
  KES_LOG(kLogWarning, "%s", error);
  return false;
}

bool TArgParser::ParseProtected(lua_State* L, int count) {
  const TArgSyntax& syntax = *syntax_;
  // Trailing nils count as not given: f(1, nil, nil) has count 3 but last 1. A nil between other
  // arguments stays and is refused by ReadLuaValue.
  int last = count;
  while (last > 0 && lua_isnil(L, last)) --last;
  const int32_t mandatory = syntax.MandatoryCount();
  if (last < mandatory) {
    KES_LOG(kLogError, "Command has too few arguments.");
    return false;
  }
  const auto& types = syntax.ArgumentTypes();
  int flagsAt = 0;
  for (int p = 1; p <= last; ++p) {
    // Set before the probe below, which can already raise through __index.
    failingArgument_ = p;
    if (lua_istable(L, p) && HasField(L, p, "flags")) {
      // The flags table may replace optional arguments but not mandatory ones: with two mandatory
      // arguments it is accepted from position 3 on.
      if (p > mandatory) {
        flagsAt = p;
        break;
      }
      KES_LOG(kLogError, "Command has too few arguments, flags found instead of Argument #%d.", p);
      return false;
    }
    if (size_t(p) > types.size()) {
      KES_LOG(kLogError, "Command has more arguments than defined in command syntax.");
      return false;
    }
    // The value belongs to positional_ before it is read, so a raise cannot leak it. A plain
    // refusal takes it out again, which keeps ArgumentCount to the values that fit.
    positional_.push_back(std::make_unique<TScriptValue>());
    if (!ReadLuaValue(L, *positional_.back(), types[size_t(p) - 1], p)) {
      positional_.pop_back();
      KES_LOG(kLogError, "Wrong argument type for Argument #%d (expected %s)", p, ArgTypeName(types[size_t(p) - 1]));
      return false;
    }
  }
  // From here on a raise belongs to a flag, not to a position.
  failingArgument_ = 0;
  if (flagsAt == 0) {
    for (const auto& flag : syntax.Flags()) {
      if (flag->mandatory) {
        KES_LOG(kLogError, u"Mandatory flag %s is missing.", flag->longName);
        return false;
      }
    }
    return true;
  }
  // Trailing nils are already cut off, so only a non-nil value after the flags table fails here.
  if (flagsAt < last) {
    KES_LOG(kLogError, "Flags must be last parameter.");
    return false;
  }
  // Walks the declared flags, not the table's keys: an undeclared key is passed over without an
  // error, and flags_ follows the order of the syntax.
  for (const auto& flag : syntax.Flags()) {
    failingFlag_ = flag.get();
    int type = lua_getfield(L, flagsAt, flag->longUtf8.c_str());
    if (type == LUA_TNIL) {
      // The short name is tried only when the long one gives nil. Popping that nil first keeps
      // exactly one value on the stack for the pops below.
      lua_pop(L, 1);
      type = lua_getfield(L, flagsAt, flag->shortUtf8.c_str());
    }
    if (type != LUA_TNIL) {
      pendingFlag_ = std::make_unique<TScriptValue>();
      if (!ReadLuaValue(L, *pendingFlag_, flag->type, lua_gettop(L))) {
        pendingFlag_.reset();
        lua_pop(L, 1);
        KES_LOG(kLogError, u"Wrong argument type for Flag %s (expected %s)", flag->longName, ArgTypeName(flag->type));
        return false;
      }
      bool stored = false;
      // Keeps one entry per long name; if a name is declared twice, the later value replaces the
      // earlier.
      for (auto& given : flags_) {
        if (given.first == flag->longName) {
          given.second = std::move(pendingFlag_);
          stored = true;
        }
      }
      if (!stored) flags_.emplace_back(flag->longName, std::move(pendingFlag_));
    } else if (flag->mandatory) {
      lua_pop(L, 1);
      KES_LOG(kLogError, u"Mandatory flag %s is missing.", flag->longName);
      return false;
    }
    lua_pop(L, 1);
  }
  failingFlag_ = nullptr;
  return true;
}

// The table's own shape is tested before its first element, so {x=1, y=2} is a point and {{x=1,
// y=2}} a point list. Only element 1 decides; the list reader judges the rest. An empty table
// stays kArgVariant, and numbers are guessed as floats, never as ints.
int32_t TArgParser::GuessTableType(lua_State* L, int index) {
  index = lua_absindex(L, index);
  const int32_t form = GuessTableForm(L, index);
  if (form != kArgVariant) return form;
  int32_t result = kArgVariant;
  switch (lua_geti(L, index, 1)) {
    case LUA_TBOOLEAN:
      result = kArgBoolList;
      break;
    case LUA_TNUMBER:
      result = kArgFloatList;
      break;
    case LUA_TSTRING:
      result = kArgStringList;
      break;
    case LUA_TUSERDATA:
      result = kArgObjectList;
      break;
    case LUA_TTABLE:
      switch (GuessTableForm(L, lua_gettop(L))) {
        case kArgSprite:
          result = kArgSpriteList;
          break;
        case kArgRect:
          result = kArgRectList;
          break;
        case kArgPoint:
          result = kArgPointList;
          break;
        case kArgText:
          result = kArgTextList;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  lua_pop(L, 1);
  return result;
}

// Goes by the actual Lua type, without Lua's conversions between strings and numbers: "5" is
// refused where an int is expected, and 5 where a string is. Nil and functions fit no type.
bool TArgParser::ReadLuaValue(lua_State* L, TScriptValue& value, int32_t type, int index) {
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      if (type != kArgBool && type != kArgVariant) return false;
      value.SetBool(lua_toboolean(L, index) != 0);
      return true;
    case LUA_TNUMBER:
      if (type == kArgInt) {
        // Toward zero and saturated, as the host turns numbers into ints.
        value.SetInt(lua_isinteger(L, index) ? LuaNumberToInt(double(lua_tointeger(L, index)))
                                             : LuaNumberToInt(lua_tonumber(L, index)));
        return true;
      }
      if (type != kArgFloat && type != kArgVariant) return false;
      // A variant number is stored as a float even when Lua holds an integer.
      value.SetFloat(lua_tonumber(L, index));
      return true;
    case LUA_TSTRING: {
      if (type != kArgString && type != kArgVariant && type != kArgPath && type != kArgObject) return false;
      size_t length = 0;
      const char* bytes = lua_tolstring(L, index, &length);
      // An empty string is accepted as a default link, without needing a database.
      if (type == kArgObject && length == 0) {
        value.SetLink(TKesObjRef());
        return true;
      }
      TScratch& s = Scratch();
      s.string = TString::ConstructFromUtf8(std::string(bytes, length));
      if (type == kArgPath) {
        value.SetPath(s.string);
        return true;
      }
      if (type != kArgObject) {
        value.SetString(s.string);
        return true;
      }
      TKestralune* db = GetScriptDatabase();
      s.link = TKesObjRef();
      // A missing database or an unresolved reference fails the argument just as a wrong type
      // does.
      if (!db || !ResolveObjectReference(*db, s.string, s.link, true)) return false;
      value.SetLink(s.link);
      return true;
    }
    case LUA_TTABLE:
      return ReadTable(L, value, type, index);
    case LUA_TUSERDATA:
      if (type != kArgObject && type != kArgVariant) return false;
      // For a foreign userdata luaL_checkudata raises instead of returning, so this read must run
      // under protection; MayRaise sees to that for Parse.
      if (!luaL_testudata(L, index, kObjectMetatableName)) luaL_checkudata(L, index, kObjectMetatableName);
      value.SetObject(TestLuaObject(L, index));
      return true;
    default:
      return false;
  }
}

// Created at first need, so calls with only booleans and numbers do not allocate it, and then kept
// for later reads.
TArgParser::TScratch& TArgParser::Scratch() {
  if (!scratch_) scratch_ = std::make_unique<TScratch>();
  return *scratch_;
}

// Settles a variant to a concrete type first. Each case then resets its scratch member, so nothing
// from an earlier argument remains, and sets the value only after the reader succeeded.
bool TArgParser::ReadTable(lua_State* L, TScriptValue& value, int32_t type, int index) {
  // The contents are not read: the cleared value only shows that a table was given.
  if (type == kArgLuaTable) {
    value.Clear();
    return true;
  }
  if (type == kArgVariant) {
    type = GuessTableType(L, index);
    // An unrecognised table still passes as a variant, with a cleared value.
    if (type == kArgVariant) {
      value.Clear();
      return true;
    }
  }
  TScratch& s = Scratch();
  switch (type) {
    case kArgPoint:
      s.point = TPoint();
      if (!ReadLuaPoint(L, index, s.point)) return false;
      value.SetPoint(s.point);
      return true;
    case kArgRect:
      s.rect = TRect();
      if (!ReadLuaRect(L, index, s.rect)) return false;
      value.SetRect(s.rect);
      return true;
    case kArgSprite:
      s.sprite = TSprite();
      if (!ReadLuaSprite(L, index, s.sprite)) return false;
      value.SetSprite(s.sprite);
      return true;
    case kArgText:
      s.text = TLanguageText();
      if (!ReadLuaText(L, index, s.text)) return false;
      value.SetText(s.text);
      return true;
    case kArgIntList:
      s.ints.clear();
      if (!ReadLuaIntList(L, index, s.ints)) return false;
      value.SetIntList(s.ints);
      return true;
    case kArgFloatList:
      s.floats.clear();
      if (!ReadLuaFloatList(L, index, s.floats)) return false;
      value.SetFloatList(s.floats);
      return true;
    case kArgPointList:
      s.points.clear();
      if (!ReadLuaPointList(L, index, s.points)) return false;
      value.SetPointList(s.points);
      return true;
    case kArgRectList:
      s.rects.clear();
      if (!ReadLuaRectList(L, index, s.rects)) return false;
      value.SetRectList(s.rects);
      return true;
    case kArgStringList:
    case kArgPathList:
      s.strings.clear();
      if (!ReadLuaStringList(L, index, s.strings)) return false;
      if (type == kArgPathList) {
        value.SetPathList(s.strings);
      } else {
        value.SetStringList(s.strings);
      }
      return true;
    case kArgSpriteList:
      s.sprites.clear();
      if (!ReadLuaSpriteList(L, index, s.sprites)) return false;
      value.SetSpriteList(s.sprites);
      return true;
    case kArgObjectList:
      s.objects.clear();
      if (!ReadLuaObjectList(L, s.objects, index)) return false;
      value.SetObjectList(s.objects);
      return true;
    case kArgTextList:
      s.texts.clear();
      if (!ReadLuaTextList(L, index, s.texts)) return false;
      value.SetTextList(s.texts);
      return true;
    case kArgBoolList:
      s.bools.Clear();
      if (!ReadLuaBoolList(L, index, s.bools)) return false;
      value.SetBoolList(s.bools);
      return true;
    default:
      return false;
  }
}

// A null `out` just asks whether the position was given. The pointer stays owned by the parser and
// ends with the next Parse or Clear.
bool TArgParser::GetArgument(size_t index, TScriptValue** out) const {
  if (index >= positional_.size()) return false;
  if (out) *out = positional_[index].get();
  return true;
}

TScriptValue* TArgParser::FindFlagArgument(const TString& name) const {
  TString longName = name;
  // GetLongFlagName replaces the short name in place. "edit" has exactly 4 characters, so it is
  // compared directly as a long name.
  if (name.size() < 4 && (!syntax_ || !syntax_->GetLongFlagName(longName))) {
    KES_LOG(kLogError, u"%s Invalid flag \"%s\".", u"TArgParser::FindFlagArgument", name);
    return nullptr;
  }
  for (const auto& given : flags_) {
    if (given.first == longName) return given.second.get();
  }
  return nullptr;
}

bool TArgParser::FindFlag(const TString& name, TScriptValue** out) const {
  TScriptValue* value = FindFlagArgument(name);
  if (!value || !out) return false;
  *out = value;
  return true;
}

bool TArgParser::HasEditFlag() const {
  const TScriptValue* value = FindFlagArgument(u"edit");
  // The flag must hold a boolean true; edit = false counts the same as not giving it.
  return value && value->GetKind() == kArgBool && value->GetBool();
}

// Positions count the flags given in the call, not those declared; `out` is unchanged when the
// position is out of range.
bool TArgParser::GetFlagName(size_t position, TString& out) const {
  if (position >= flags_.size()) {
    KES_LOG(kLogError, "%s %s", "TArgParser::GetFlagName", "Position out of range.");
    return false;
  }
  out = flags_[position].first;
  return true;
}
