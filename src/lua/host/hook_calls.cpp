/*
 * Runs one Lua function from engine code and brings its results back into typed values. The public
 * calls all end in CallHook, which pushes debugfunc, the function and the arguments, makes a
 * protected call and hands each result to StoreResult. The result values are both input and
 * output: their kind, set by the caller beforehand, decides what is accepted. Mismatches are
 * logged and make the call return false, but the results that fit are still stored. The Lua stack
 * goes back to its starting height on each path that pushed something.
 */
#include "lua/host/hook_calls.h"

#include <string>

#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "lua/host/script_guard.h"

namespace {

// Values start at 0, which leaves the negative numbers to StoreResult for "fits" and "fails
// without a message".
enum TMessageIndex { kBoolMessage, kNumberMessage, kPointMessage, kRectMessage, kStringMessage, kObjectMessage };

// One mismatch line: by name for global functions, without for references;
// the numbered form when several results were asked for.
#define KES_HOOK_MISMATCH(what)                                                                      \
  do {                                                                                               \
    if (name && !numbered) {                                                                         \
      KES_LOG(kLogError, u"Function '%s' must return " what, name);                                  \
    } else if (name) {                                                                               \
      KES_LOG(kLogError, u"Function '%s' must return " what " as %d. return value", name, position); \
    } else if (!numbered) {                                                                          \
      KES_LOG(kLogError, u"Function must return " what);                                             \
    } else {                                                                                         \
      KES_LOG(kLogError, u"Function must return " what " as %d. return value", position);            \
    }                                                                                                \
  } while (0)

// With two results wanted and a string kind unmet in the second, `numbered` is true and `position`
// 2, giving "must return a string value as 2. return value".
void LogMismatch(int message, const char* name, bool numbered, int position) {
  switch (message) {
    case kBoolMessage:
      KES_HOOK_MISMATCH("a boolean value");
      break;
    case kNumberMessage:
      KES_HOOK_MISMATCH("a number value");
      break;
    case kPointMessage:
      KES_HOOK_MISMATCH("a table (with x,y values)");
      break;
    case kRectMessage:
      KES_HOOK_MISMATCH("a table (with x,y,width,height values)");
      break;
    case kStringMessage:
      KES_HOOK_MISMATCH("a string value");
      break;
    default:
      KES_HOOK_MISMATCH("a kestralune object");
      break;
  }
}
#undef KES_HOOK_MISMATCH

// Declared first among CallHook's guards and so destroyed last: the script context is emptied
// after the others have ended, on early returns too.
class THookSample {
 public:
  explicit THookSample(const char* name) {
    TEditorLink::BeginSample(2, name, -1);
  }
  ~THookSample() {
    TEditorLink::EndSample(2, -1);
    SetCurrentScriptContext("");
  }
  THookSample(const THookSample&) = delete;
  THookSample& operator=(const THookSample&) = delete;
};

// CallHook runs this before it reads the results, so storing them lies outside the timing.
void StopTiming() {
  if (LuaHostHooks().stopLuaTiming) LuaHostHooks().stopLuaTiming();
}

// A true return must mean exactly one value pushed, as lua_pcall is given the argument count;
// false is a kind with no Lua form.
bool PushArgument(lua_State* L, const TScriptValue& value) {
  switch (value.GetKind()) {
    case kArgBool:
      lua_pushboolean(L, value.GetBool());
      return true;
    case kArgInt:
      lua_pushinteger(L, value.GetInt());
      return true;
    case kArgFloat:
      lua_pushnumber(L, static_cast<double>(value.GetFloat()));
      return true;
    case kArgPoint:
    case kArgRect:
    case kArgString:
    case kArgPath:
      value.PushToLua(L);
      return true;
    case kArgObject: {
      TKesObjRef handle;
      value.GetLink(handle);
      PushObjectRef(L, handle);
      return true;
    }
    case kArgIntList:
      PushLuaIntList(L, value.GetIntList());
      return true;
    case kArgFloatList:
      PushLuaFloatList(L, value.GetFloatList());
      return true;
    case kArgStringList:
      PushLuaStringList(L, value.GetStringList());
      return true;
    default:
      return false;
  }
}

// Reads a point or rect result protected: a returned table's metamethods
// may raise.
template <class T>
bool ReadShape(lua_State* L, int index, T& out, bool (*reader)(lua_State*, int, T&)) {
  if (!lua_istable(L, index)) return false;
  bool ok = false;
  // The copy is consumed as the protected function's one argument, which is why the reader finds
  // the table at index 1 whatever `index` was.
  lua_pushvalue(L, index);
  const bool ran = CallProtected(
      L,
      [&](lua_State* S) {
        ok = reader(S, 1, out);
        return 0;
      },
      1, 0, nullptr);
  // `ran` is false when a metamethod raised, `ok` when the reader refused the table; `out` is the
  // caller's temporary, so neither case touches the declared result.
  return ran && ok;
}

// Stores the value at `index` into `result` by its declared kind; the index
// of the message that tells the mismatch, or -1 when it fits. A kind without
// a form gives -2 (a failure without a message).
int StoreResult(lua_State* L, int index, TScriptValue& result) {
  switch (result.GetKind()) {
    case kArgBool:
      // Strict, unlike Lua's own truth test: nil or 0 is a mismatch, not false or true.
      if (!lua_isboolean(L, index)) return kBoolMessage;
      result.SetBool(lua_toboolean(L, index) != 0);
      return -1;
    case kArgInt:
      // lua_isnumber also takes strings that convert, so "12" fits a number kind.
      if (!lua_isnumber(L, index)) return kNumberMessage;
      // Toward zero, as every int the host reads.
      result.SetInt(LuaNumberToInt(lua_tonumberx(L, index, nullptr)));
      return -1;
    case kArgFloat:
      if (!lua_isnumber(L, index)) return kNumberMessage;
      result.SetFloat(lua_tonumberx(L, index, nullptr));
      return -1;
    case kArgPoint: {
      TPoint point;
      if (!ReadShape(L, index, point, ReadLuaPoint)) return kPointMessage;
      result.SetPoint(point);
      return -1;
    }
    case kArgRect: {
      TRect rect;
      if (!ReadShape(L, index, rect, ReadLuaRect)) return kRectMessage;
      result.SetRect(rect);
      return -1;
    }
    case kArgString:
    case kArgPath: {
      // Numbers pass as well; lua_tolstring then turns the stack slot itself into a string.
      if (!lua_isstring(L, index)) return kStringMessage;
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      const TString wide = TString::ConstructFromUtf8(std::string(text, length));
      if (result.GetKind() == kArgString) {
        result.SetString(wide);
      } else {
        result.SetPath(wide);
      }
      return -1;
    }
    case kArgObject: {
      TKestraluneObject* object = TestLuaObject(L, index);
      if (!object) return kObjectMessage;
      result.SetObject(object);
      return -1;
    }
    default:
      return -2;
  }
}

// `name` null: the function is the registry's `reference`.
bool CallHook(const char* name, int32_t reference, const TScriptValueList& args, const TScriptValueList& results) {
  lua_State* L = GetLuaState();
  if (!L) {
    SetCurrentScriptContext("");
    return false;
  }
  THookSample sample(name ? name : "");
  TLuaCallWatch watch(name ? "hook function" : "function reference", name ? name : "");
  TLuaCallingThread calling(nullptr);
  // A command called inside a coroutine may call a hook: the main thread
  // then has only the few slots of its resume call to spare.
  if (!lua_checkstack(L, static_cast<int>(args.size()) + 4)) {
    StopTiming();
    return false;
  }
  // With base 3 and two arguments, the handler is at 4, the function at 5 and the arguments at 6
  // and 7.
  const int base = lua_gettop(L);
  lua_getglobal(L, "debugfunc");
  const int handler = base + 1;
  // A global that is not set pushes nil; the call then fails and is logged like an error inside
  // the hook.
  if (name) {
    lua_getglobal(L, name);
  } else {
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  }
  for (const TScriptValue* arg : args) {
    // A null argument or one without a Lua form gives up before the script has run at all.
    if (!arg || !PushArgument(L, *arg)) {
      lua_settop(L, base);
      StopTiming();
      return false;
    }
  }
  const int wanted = static_cast<int>(results.size());
  // Lua fills missing results with nil and drops extra ones, so exactly `wanted` values follow the
  // handler.
  if (lua_pcall(L, static_cast<int>(args.size()), wanted, handler) != LUA_OK) {
    if (IsScriptUnwind(L, -1)) {
      // os.exit or the quit's interrupt: said already, no failure of the hook.
    } else if (name) {
      KES_LOG(kLogError, u"Failed to execute hook function '%s': %s", name, NameScriptChunks(lua_tostring(L, -1)));
    } else {
      KES_LOG(kLogError, u"Failed to execute ref hook function: %s", NameScriptChunks(lua_tostring(L, -1)));
    }
    lua_settop(L, base);
    StopTiming();
    return false;
  }
  StopTiming();
  bool ok = true;
  for (int i = 0; i < wanted; ++i) {
    // A null entry skips a result the caller does not care about, while later ones keep their
    // positions.
    if (!results[static_cast<size_t>(i)]) continue;
    // The results replace the function and its arguments, so the first is at handler + 1: slot 5
    // when base is 3.
    const int message = StoreResult(L, handler + 1 + i, *results[static_cast<size_t>(i)]);
    if (message == -1) continue;
    // The loop goes on after a mismatch, so one call can log several.
    ok = false;
    if (message >= 0) LogMismatch(message, name, wanted > 1, i + 1);
  }
  lua_settop(L, base);
  return ok;
}

}  // namespace

// A null name becomes an empty one, since CallHook takes null to mean a registry reference.
bool CallHookFunction(const char* name, const TScriptValueList& args, const TScriptValueList& results) {
  return CallHook(name ? name : "", 0, args, results);
}

bool CallHookReference(int32_t reference, const TScriptValueList& args, const TScriptValueList& results) {
  return CallHook(nullptr, reference, args, results);
}

// No results are asked for, so true says only that the function ran without an error.
bool CallHookWithObject(const char* name, const TKesObjRef& object) {
  TScriptValue value;
  value.SetLink(object);
  return CallHookFunction(name, {&value}, {});
}
