/*
 * Copies script globals between the Lua state and database records. SaveLuaVariables walks the raw
 * globals table and SaveTable turns each kept entry into a record, recursing into tables so that
 * nested entries hang under their parent's record. RestoreLuaVariables picks the records marked
 * global and RestoreTable follows the same links back into Lua tables. Function values pass
 * through LoadKey and HmacSha1Hex in both directions, so a save is tagged and a restore is checked
 * with the same key. A state struct per run carries the key and the once-per-global depth warning
 * through the recursion.
 */
#include "lua/bindings/lua_variables.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/text/base64.h"
#include "foundation/text/digest.h"
#include "foundation/text/text_convert.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_path.h"

namespace {

// The table number of the records, followed by the ids of their fields. Save and restore have to
// agree on them.
constexpr int32_t kScriptVariables = 34;
constexpr int32_t kKeyType = 694;
constexpr int32_t kValueType = 695;
constexpr int32_t kValue = 696;
constexpr int32_t kIsGlobal = 697;
constexpr int32_t kItems = 698;
// A global table has depth 1; the table at depth 10 keeps no entries.
constexpr int kMaxDepth = 10;
// A key file that yields fewer bytes than this counts as no key.
constexpr size_t kKeyBytes = 32;

// Empty selects the default file in the user config folder.
TString g_keyFile;

std::string KeyFilePath() {
  if (!g_keyFile.empty()) return PosixPath(g_keyFile);
  return PosixPath(TStandardPaths().GetUserConfigDir()) + "script_key";
}

// The installation's key; made when `create` and missing. Empty when there
// is none to be had.
std::string LoadKey(bool create) {
  const std::string path = KeyFilePath();
  std::string key;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[kKeyBytes];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n == static_cast<ssize_t>(kKeyBytes)) key.assign(buffer, kKeyBytes);
    // An existing file ends the search even when it was too short: the key is then empty and the
    // file is not replaced.
    return key;
  }
  // The restore stops here, since a newly made key could not verify a tag written under another
  // one.
  if (!create) return key;
  char buffer[kKeyBytes];
  if (getrandom(buffer, sizeof buffer, 0) != static_cast<ssize_t>(sizeof buffer)) return key;
  // O_EXCL makes the open fail if the file has appeared since the attempt above, so a key made
  // meanwhile by another process is not overwritten.
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    KES_LOG(kLogError, u"The script key file could not be made: %s", path);
    return key;
  }
  const bool written = write(out, buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer);
  close(out);
  // The key is handed out once it is fully on disk. Otherwise functions would be tagged with a key
  // that the next run cannot read back.
  if (written) key.assign(buffer, kKeyBytes);
  return key;
}

// Computes SHA1(outer pad, SHA1(inner pad, message)) as 40 hex digits. The 32-byte key fills the
// first half of the 64-byte SHA-1 block and the rest stays zero before the pads are applied.
std::string HmacSha1Hex(const std::string& key, const std::string& message) {
  uint8_t block[64] = {};
  std::memcpy(block, key.data(), key.size() < 64 ? key.size() : 64);
  std::string inner(64, '\0'), outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  inner += message;
  uint8_t digest[20];
  ComputeSha1(inner.data(), static_cast<int32_t>(inner.size()), digest);
  // The outer hash takes the raw 20 bytes of the inner digest, not its hex form.
  outer.append(reinterpret_cast<const char*>(digest), sizeof digest);
  ComputeSha1(outer.data(), static_cast<int32_t>(outer.size()), digest);
  char hex[41];
  Sha1DigestToHex(digest, hex);
  return hex;
}

// lua_dump hands over the chunk in pieces, so they are appended; returning 0 tells it to go on.
int DumpWriter(lua_State*, const void* bytes, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return 0;
}

// The text of the value (or key) at `index`, from a copy so that lua_next
// is not disturbed by the conversion.
std::string TextOf(lua_State* L, int index) {
  lua_pushvalue(L, index);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  // lua_tolstring gives null for a value that is neither string nor number, which becomes an empty
  // text here.
  std::string out = text ? std::string(text, length) : std::string();
  lua_pop(L, 1);
  return out;
}

// Raw access, so no metamethod runs. The index must be absolute, because the pushed name would
// shift a relative one. A field set to false still counts as present.
bool HasRawField(lua_State* L, int table, const char* name) {
  lua_pushstring(L, name);
  const bool present = lua_rawget(L, table) != LUA_TNIL;
  lua_pop(L, 1);
  return present;
}

// Named by the global that holds the chain.
void LogTooDeep(const std::string& global) {
  KES_LOG(kLogWarning,
          u"The whole lua table '%s' was not saved because there are more than 10 nested levels. Either fix "
          u"possible cyclic reference or use '_temporary_' field to avoid table being stored in savegames.",
          global);
}

// Passed through the whole walk. keyLoaded is separate from key because an empty key is an answer
// too, and asking again for each function would repeat the failed attempt.
struct TSaveState {
  TKestralune* db = nullptr;
  std::string key;
  bool keyLoaded = false;
  std::string global;
  bool warned = false;
};

// Depth 0 means that `table` is the globals table. The index must be absolute, and on every way
// round the loop just the key may remain on the stack, because lua_next continues from it.
void SaveTable(lua_State* L, int table, const TKesObjRef& parent, int depth, TSaveState& state) {
  // Each level holds a key, a value and a copy for its text.
  if (!lua_checkstack(L, 4)) return;
  const bool globals = depth == 0;
  // Each record goes after the last one under the parent: counted here
  // rather than found by a scan of the parent's list per record, which made
  // a large table's save quadratic.
  int32_t nextOrder = globals ? TTable::kOrderAfterLinked : parent.GetMaxLinkedOrder(kItems) + 1;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    const int keyType = lua_type(L, -2);
    const int valueType = lua_type(L, -1);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
      // Pops the value and leaves the key for lua_next. Entries keyed by booleans, objects or
      // tables are not saved.
      lua_pop(L, 1);
      continue;
    }
    const std::string keyText = TextOf(L, -2);
    bool keep = true;
    if (globals && IsBuiltinGlobal(TString::ConstructFromUtf8(keyText))) keep = false;
    switch (valueType) {
      case LUA_TFUNCTION:
        // A function is saved only as an entry of a table that itself has a "_savefunctions_"
        // field; global functions are left out.
        keep = keep && !globals && HasRawField(L, table, "_savefunctions_");
        break;
      case LUA_TTABLE:
        // The marker sits inside the table it excludes, and everything below that table is left
        // out with it.
        keep = keep && !HasRawField(L, lua_absindex(L, -1), "_temporary_");
        break;
      case LUA_TUSERDATA:
        if (lua_getmetatable(L, -1)) {
          lua_pop(L, 1);
          // Userdata of another type, or an object userdata that holds nothing, has no id to save.
          keep = keep && TestLuaObject(L, -1) != nullptr;
        }
        break;
      case LUA_TBOOLEAN:
      case LUA_TNUMBER:
      case LUA_TSTRING:
        break;
      default:
        keep = false;
        break;
    }
    std::string valueText;
    if (keep && valueType == LUA_TFUNCTION) {
      std::string dump;
      lua_pushvalue(L, -1);
      const bool dumped = !lua_iscfunction(L, -1) && lua_dump(L, DumpWriter, &dump, 0) == 0;
      lua_pop(L, 1);
      if (!state.keyLoaded) {
        state.key = LoadKey(true);
        state.keyLoaded = true;
      }
      if (!dumped) {
        // A C function has no chunk: kept with an empty value, it comes back
        // as a function that does nothing.
        KES_LOG(kLogError, u"unable to dump given function");
      } else if (state.key.empty()) {
        // Without a key the function could not be verified later, so the entry is dropped instead
        // of stored untagged.
        keep = false;
      } else {
        // The tag covers the raw chunk, not its Base64 text. A dot is no Base64 character, so the
        // first dot splits the two parts again.
        valueText = Base64Encode(dump.data(), static_cast<int32_t>(dump.size())) + "." + HmacSha1Hex(state.key, dump);
      }
    }
    if (!keep) {
      lua_pop(L, 1);
      continue;
    }
    if (globals) {
      state.global = keyText;
      state.warned = false;
    }
    // nextOrder moves on just for records that are made, so skipped entries leave no gaps. Global
    // records have no parent and are found again by their kIsGlobal flag.
    TKesObjRef record = globals ? state.db->CreateObject(kScriptVariables, TKesObjRef(), -1, false)
                                : state.db->CreateObject(kScriptVariables, parent, kItems, false, nextOrder++);
    record.SetName(TCompactString(keyText.c_str()));
    // The key's type tells t[1] from t["1"], as both records are named "1".
    record.SetInt(kKeyType, keyType, kSetSilent);
    record.SetInt(kValueType, valueType, kSetSilent);
    record.SetBool(kIsGlobal, globals, kSetSilent);
    switch (valueType) {
      case LUA_TBOOLEAN:
        valueText = lua_toboolean(L, -1) ? "true" : "false";
        break;
      case LUA_TNUMBER:
      case LUA_TSTRING:
        valueText = TextOf(L, -1);
        break;
      case LUA_TUSERDATA:
        if (TKestraluneObject* object = TestLuaObject(L, -1)) valueText = FormatObjectId(object->GetId());
        break;
      default:
        break;
    }
    record.SetStr(kValue, TString::ConstructFromUtf8(valueText), kSetSilent);
    if (valueType == LUA_TTABLE) {
      // A global table's entries are walked at depth 1. A table met at depth 9 would need depth
      // 10, so it gets its record but no entries. This also ends a cycle: a table that holds
      // itself is walked nine times.
      if (depth + 1 >= kMaxDepth) {
        if (!state.warned) {
          LogTooDeep(state.global);
          state.warned = true;
        }
      } else {
        SaveTable(L, lua_absindex(L, -1), record, depth + 1, state);
      }
    }
    lua_pop(L, 1);
  }
}

// A number from its saved text: Lua's own reading keeps integers integers;
// inf and nan, which Lua prints but does not read, go through strtod.
bool PushNumberText(lua_State* L, const std::string& text) {
  // Pushes on success and leaves the stack alone on failure. "10" comes back as an integer and
  // "10.0" as a float.
  if (!text.empty() && lua_stringtonumber(L, text.c_str()) != 0) return true;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must have been read: "12abc" stops at "a" and is refused.
  if (text.empty() || end == text.c_str() || *end != '\0') return false;
  lua_pushnumber(L, value);
  return true;
}

// A saved function: Base64 of the chunk, ".", the chunk's tag. Loaded only
// when the tag verifies under this installation's key.
bool PushFunctionText(lua_State* L, const std::string& text, const std::string& key) {
  if (text.empty()) {
    // Saved without a chunk (a C function): a function that does nothing.
    if (luaL_loadbufferx(L, "", 0, "=(saved function)", "t") == LUA_OK) return true;
    lua_pop(L, 1);
    return false;
  }
  const size_t dot = text.find('.');
  if (dot == std::string::npos || key.empty()) return false;
  const std::string chunk = Base64Decode(text.substr(0, dot));
  // Must come before the load, because Lua does not check a precompiled chunk for consistency and
  // a damaged one can crash it. One changed byte in the chunk gives a different tag.
  if (chunk.empty() || HmacSha1Hex(key, chunk) != text.substr(dot + 1)) return false;
  // Mode "b" accepts precompiled chunks alone. A failed load leaves its message on the stack,
  // which is popped so that false means nothing was pushed.
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "", "b") != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

struct TRestoreState {
  TKestralune* db = nullptr;
  std::string key;
  bool keyLoaded = false;
  std::string global;
  bool warned = false;
};

// Adds the records to the table at the absolute index `table`. Whatever happens to a record, the
// stack is back at its former height before the next one.
void RestoreTable(lua_State* L, const TKesObjRefList& records, int table, int depth, TRestoreState& state) {
  if (!lua_checkstack(L, 4)) return;
  for (const TKesObjRef& record : records) {
    if (record.IsEmpty()) continue;
    const int32_t keyType = record.GetInt(kKeyType);
    const int32_t valueType = record.GetInt(kValueType);
    if ((keyType != LUA_TNUMBER && keyType != LUA_TSTRING) ||
        (valueType != LUA_TBOOLEAN && valueType != LUA_TNUMBER && valueType != LUA_TSTRING && valueType != LUA_TTABLE &&
         valueType != LUA_TFUNCTION && valueType != LUA_TUSERDATA)) {
      // Unknown types are skipped before anything is pushed, so there is nothing to clean up here.
      continue;
    }
    const std::string name = record.GetName().c_str();
    const std::string text = record.GetStringValue(kValue).c_str();
    if (depth == 0) {
      state.global = name;
      state.warned = false;
    }
    if (keyType == LUA_TNUMBER) {
      if (!PushNumberText(L, name)) continue;
      // NaN is no table key (rawset would raise outside any protected call).
      const lua_Number number = lua_tonumber(L, -1);
      if (number != number) {
        lua_pop(L, 1);
        continue;
      }
    } else {
      lua_pushlstring(L, name.data(), name.size());
    }
    // Marks where this record's values begin; lua_settop(L, key - 1) later drops them all, however
    // many were pushed.
    const int key = lua_gettop(L);
    if (valueType == LUA_TTABLE) {
      // Raw access: a metatable on the globals must not run (or raise) here.
      lua_pushvalue(L, key);
      lua_rawget(L, table);
      const bool fresh = lua_isnil(L, -1);
      if (fresh) {
        lua_pop(L, 1);
        lua_newtable(L);
      }
      // A table that already exists is filled in place, and entries the save does not know stay.
      // If the name now holds something else, that value is kept and the saved entries are not
      // restored.
      if (lua_istable(L, -1)) {
        TKesObjRefList items;
        record.GetLinks(kItems, items, false);
        if (depth + 1 < kMaxDepth) {
          RestoreTable(L, items, lua_gettop(L), depth + 1, state);
        } else if (!items.empty() && !state.warned) {
          // Only a savegame not written here holds entries that deep (the
          // save keeps that table empty and said so).
          LogTooDeep(state.global);
          state.warned = true;
        }
        // Copies are pushed because lua_rawset pops both of its operands, while the lua_settop
        // below expects the originals or less.
        if (fresh) {
          lua_pushvalue(L, key);
          lua_pushvalue(L, -2);
          lua_rawset(L, table);
        }
      }
      lua_settop(L, key - 1);
      continue;
    }
    bool pushed = true;
    switch (valueType) {
      case LUA_TBOOLEAN:
        lua_pushboolean(L, text == "true");
        break;
      case LUA_TNUMBER:
        pushed = PushNumberText(L, text);
        break;
      case LUA_TSTRING:
        lua_pushlstring(L, text.data(), text.size());
        break;
      case LUA_TFUNCTION:
        if (!state.keyLoaded) {
          state.key = LoadKey(false);
          state.keyLoaded = true;
        }
        pushed = PushFunctionText(L, text, state.key);
        if (!pushed) KES_LOG(kLogWarning, u"The saved function '%s' is not restored: its tag does not verify.", name);
        break;
      default: {
        TKesObjRef object;
        // The result is not tested: whatever the handle holds goes to PushObjectRef, where a null
        // object turns into the empty one.
        ResolveObjectReference(*state.db, TString::ConstructFromUtf8(text), object, false);
        PushObjectRef(L, object);
        break;
      }
    }
    if (pushed) {
      lua_rawset(L, table);  // pops key and value
    }
    // Removes the key that is left when no value was pushed; after a successful lua_rawset the
    // stack is already at this height.
    lua_settop(L, key - 1);
  }
}

}  // namespace

// Takes effect at the next LoadKey. An empty path brings back the default file.
void SetScriptKeyFile(const TString& path) { g_keyFile = path; }

void SaveLuaVariables(TKestralune* database) {
  lua_State* L = GetLuaState();
  if (!L || !database) return;
  const int base = lua_gettop(L);
  TSaveState state;
  state.db = database;
  // Fetches the globals table from the registry, so no name look-up or metamethod is involved.
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  SaveTable(L, lua_gettop(L), TKesObjRef(), 0, state);
  lua_settop(L, base);
}

void RestoreLuaVariables(TKestralune* database) {
  lua_State* L = GetLuaState();
  if (!L || !database) return;
  TKesObjRefList all, globals;
  database->GetTableObjects(kScriptVariables, all, false);
  for (const TKesObjRef& record : all) {
    // The list holds nested records as well. Starting from those would turn table entries into
    // globals; they are reached through their parent's links instead.
    if (record.GetBool(kIsGlobal)) globals.PushBack(record, false);
  }
  if (globals.empty()) return;
  const int base = lua_gettop(L);
  TRestoreState state;
  state.db = database;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  RestoreTable(L, globals, lua_gettop(L), 0, state);
  lua_settop(L, base);
}
