/*
 * Lets Lua scripts read and write engine objects through userdata that hold a counted object
 * pointer. A read tries the methods, then fixed names such as "id", then resolves a field name and
 * pushes the value by its kind; a write resolves the name in the same way and ends in
 * SetValueBody. An object's userdata is kept in the Lua registry under a number stored in the
 * object, and its link lists are cached as Lua tables with a name index. The model's hooks drop
 * these entries, and ForgetObjectScriptRefs makes the engine side forget the registry numbers of a
 * state.
 */
#include "lua/bindings/object_binding.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/bindings/object_methods.h"
#include "lua/bindings/sprite_binding.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "lua/host/script_value.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_path.h"
#include "objectmodel/script_hooks.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

namespace {

// The three active tables and, below them, the tables their objects copy. ComputeCandidates maps
// one to the other.
constexpr int32_t kActiveTexts = 24;
constexpr int32_t kActiveActions = 25;
constexpr int32_t kActiveAnimations = 26;
constexpr int32_t kTexts = 14;
constexpr int32_t kActions = 7;
constexpr int32_t kAnimations = 9;
// Table indexes run from 0 to 43; -1 stands for the game object.
constexpr int32_t kTableCount = 44;

// The transparent hash, together with std::equal_to<>, lets a look-up use a string_view without
// building a std::string.
struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Registry number of the object metatable.
int g_objectMetatableRef = LUA_NOREF;

// Method name to C function; methods win over fields.
std::unordered_map<std::string_view, lua_CFunction> g_methods;

// Singular table names by table index + 1 (index 0 is the game object), so
// that a field look-up builds no string.
std::string g_singular[kTableCount + 1];

// The registry number keeps the Lua table alive, so its address stays valid as the key of its name
// index.
struct TCachedTable {
  int32_t fieldId;
  int32_t reference;
};
// Object identity to its cached link-list tables.
std::unordered_map<uint32_t, std::vector<TCachedTable>> g_linkTables;
// Cached table identity to its name index: object name to the 1-based
// position of the first object of that name.
using TNameIndex = std::unordered_map<std::string, int32_t, TNameHash, std::equal_to<>>;
// An entry has to go before its table can be collected, otherwise a new table at the same address
// would find the old names.
std::unordered_map<const void*, TNameIndex> g_nameIndexes;

// The first four bytes of the id serve as the map key. The value 0xFFFFFFFF is taken by
// LuaDropCachedLinkTables to mean every object.
uint32_t IdentityKey(const TObjectId& id) {
  uint32_t key;
  std::memcpy(&key, id.Bytes(), sizeof key);
  return key;
}

TKestraluneObject* EmptyObject() {
  TKestralune* db = GetScriptDatabase();
  return db ? db->GetEmptyObject().Get() : nullptr;
}

// The object a checked userdata stands for; a userdata that holds none
// stands for the empty object.
TKestraluneObject* ObjectOf(TKestraluneObject** userdata) { return *userdata ? *userdata : EmptyObject(); }

// With `remove` the object leaves the stack and later arguments move down by one, so a field id at
// index 2 is then read at index 1.
TKestraluneObject* CheckObjectArg(lua_State* L, int index, bool remove) {
  return ObjectOf(CheckLuaObject(L, index, remove));
}

// Null and the model's empty object count as the same thing.
bool IsEmptyObject(const TKestraluneObject* object) { return !object || object->IsEmpty(); }

void PushName(lua_State* L, const TKestraluneObject* object) {
  const TCompactString& name = object->GetName();
  lua_pushlstring(L, name.c_str(), static_cast<size_t>(name.Length()));
}

// The caller supplies the string that the returned reference points to, so it must keep `holder`
// alive while using the result.
const std::string& EnumNameOf(const TKestraluneObject* object, std::string& holder) {
  TKestralune* db = GetScriptDatabase();
  holder = db ? db->GetTableEnumName(object->GetId().GetTableIndex(), false) : std::string();
  return holder;
}

[[noreturn]] void RaiseSetValueFailure(const TKestraluneObject* object, bool notANumber) {
  std::string enumName;
  EnumNameOf(object, enumName);
  RaiseLua(notANumber ? "call to setValue on object %s (%s,%d) failed, first argument is not a number.\n"
                      : "call to setValue on object %s (%s,%d) failed\n",
           object->GetName().c_str(), enumName.c_str(), object->GetId().GetObjectId());
}

void LogUnknownField(lua_State* L, const TKestraluneObject* object, const char* key) {
  KES_LOG(kLogError, u"Unknown data-field \"%s\" for object %s %s.", key, FormatObjectIdWide(object->GetId()),
          object->GetName().c_str());
  (void)L;
}

// ---- field names ----------------------------------------------------------------

// The ids a script name may stand for on a table: joined with the table's
// singular name, the name itself, and joined with the singular name of the
// table an active object copies (texts, actions, animations). They follow
// from the XML names alone, so they are cached by table and name; which of
// them the object's layout has is asked on every use.
struct TNameCandidates {
  int32_t joined = -1;
  int32_t plain = -1;
  int32_t base = -1;
};

int32_t JoinedId(int32_t tableIndex, const char* name, size_t length) {
  if (tableIndex < -1 || tableIndex >= kTableCount) return -1;
  const std::string& prefix = g_singular[tableIndex + 1];
  char buffer[256];
  // A joined name of up to 255 bytes is looked up and a longer one has no id. The buffer gets no
  // terminator, as the length is passed along.
  if (prefix.size() + length >= sizeof buffer) return -1;
  std::memcpy(buffer, prefix.data(), prefix.size());
  std::memcpy(buffer + prefix.size(), name, length);
  return FindXMLNameId(buffer, prefix.size() + length);
}

TNameCandidates ComputeCandidates(int32_t tableIndex, const char* name, size_t length) {
  TNameCandidates ids;
  ids.joined = JoinedId(tableIndex, name, length);
  ids.plain = FindXMLNameId(name, length);
  // -2 means there is no base table; -1 could not serve, being the game object's index.
  const int32_t base = tableIndex == kActiveTexts        ? kTexts
                       : tableIndex == kActiveActions    ? kActions
                       : tableIndex == kActiveAnimations ? kAnimations
                                                         : -2;
  if (base != -2) ids.base = JoinedId(base, name, length);
  return ids;
}

struct TCandidateSlot {
  const char* address = nullptr;  // the key's bytes, as Lua interns them
  int32_t tableIndex = -99;
  uint32_t length = 0;
  // Holds names of up to 40 bytes. Longer ones are worked out afresh at each use.
  char key[40];
  TNameCandidates ids;
};
// One slot per hash value: two names that fall on the same slot replace each other, which costs
// time but gives no wrong result.
TCandidateSlot g_candidates[512];

const TNameCandidates& Candidates(int32_t tableIndex, const char* name, size_t length) {
  // Placed by the address of the key (Lua keeps one copy of a short string),
  // confirmed by the bytes, since an address may be reused for another text.
  const uintptr_t address = reinterpret_cast<uintptr_t>(name);
  // Dropping the low four bits removes what aligned addresses share, the factor spreads the
  // tables, and the mask keeps the index within 0 to 511.
  TCandidateSlot& slot = g_candidates[((address >> 4) ^ static_cast<uint32_t>(tableIndex + 1) * 97u) & 511u];
  // The stored length is at most 40, so comparing lengths first keeps memcmp inside the slot's
  // key.
  if (slot.address == name && slot.tableIndex == tableIndex && slot.length == length &&
      std::memcmp(slot.key, name, length) == 0) {
    return slot.ids;
  }
  // Shared by all long names and overwritten by the next one. As a slot can be refilled too, the
  // returned reference must be used before the next call.
  static TNameCandidates uncached;
  if (length > sizeof slot.key) {
    uncached = ComputeCandidates(tableIndex, name, length);
    return uncached;
  }
  slot.ids = ComputeCandidates(tableIndex, name, length);
  slot.address = name;
  slot.tableIndex = tableIndex;
  slot.length = static_cast<uint32_t>(length);
  std::memcpy(slot.key, name, length);
  return slot.ids;
}

// The field id of a script name and its kind; -1 when the layout has none.
int32_t ResolveField(const TKestraluneObject* object, const char* name, size_t length, int32_t& kind) {
  kind = -1;
  if (!object || !name) return -1;
  const TTypeGroup* group = object->GetTypeGroup();
  if (!group) return -1;
  // Drops a leading K that stands before a capital: "KName" is looked up as "Name", while "Kind"
  // stays whole because its second letter is small.
  if (length >= 2 && name[0] == 'K' && name[1] >= 'A' && name[1] <= 'Z') {
    ++name;
    --length;
  }
  const TNameCandidates& ids = Candidates(object->GetId().GetTableIndex(), name, length);
  // The order is the precedence: the joined name, then the plain one, then that of the copied
  // table. The first id that this object's layout has wins, and missing ids are skipped.
  for (const int32_t id : {ids.joined, ids.plain, ids.base}) {
    if (id == -1) continue;
    if (const TFieldDescriptor* field = group->FindField(id)) {
      kind = field->GetKind();
      return id;
    }
  }
  return -1;
}

// ---- link-list table cache ------------------------------------------------------

void DropNameIndexOf(lua_State* L, int32_t reference) {
  // The registry's free list may grow: a release needs no ceiling room.
  TLuaCeilingLift lift;
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  // Needs the table's address, so it comes before the release; once unreferenced, the table may be
  // collected and its address used again.
  g_nameIndexes.erase(lua_topointer(L, -1));
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

void BuildNameIndex(lua_State* L, int table, const TKesObjRefList& list) {
  TNameIndex& index = g_nameIndexes[lua_topointer(L, table)];
  index.clear();
  // Walks backwards so that the first of equal names is written last and stays: for the list A, B,
  // A the index holds A at 1 and B at 2. Positions are 1-based like Lua's.
  for (size_t i = list.size(); i-- > 0;) {
    const TKestraluneObject* object = list.GetObject(i);
    if (!object) continue;
    index[object->GetName().c_str()] = static_cast<int32_t>(i + 1);
  }
}

// Pushes the cached table of the field, building and caching it on a miss.
void PushLinkTable(lua_State* L, TKestraluneObject* object, int32_t fieldId) {
  // The empty object's list is built anew at each read and leaves nothing in the cache.
  const bool cacheable = !IsEmptyObject(object);
  const uint32_t key = IdentityKey(object->GetId());
  if (cacheable) {
    auto found = g_linkTables.find(key);
    if (found != g_linkTables.end()) {
      for (const TCachedTable& entry : found->second) {
        if (entry.fieldId == fieldId && entry.reference != 0) {
          lua_rawgeti(L, LUA_REGISTRYINDEX, entry.reference);
          // The script gets the very table it got before, including its own edits to it, until the
          // model drops the cache entry.
          return;
        }
      }
    }
  }
  TKesObjRefList list;
  object->GetLinks(fieldId, list, false);
  // The list proxy is built protected: the list must be released whatever
  // the pushes do.
  std::string error;
  const bool built = CallProtected(
      L,
      [&list](lua_State* S) {
        PushObjectList(S, list);
        return 1;
      },
      0, 1, &error);
  // Thrown as a C++ exception so that `list` is destroyed on the way out and its references are
  // released.
  if (!built) throw TLuaRaise(error, TLuaRaise::kAsItIs);
  if (!cacheable) return;
  // luaL_ref pops what it stores, so a copy is stored and the table itself remains on top as the
  // result.
  lua_pushvalue(L, -1);
  const int32_t reference = luaL_ref(L, LUA_REGISTRYINDEX);
  g_linkTables[key].push_back({fieldId, reference});
  BuildNameIndex(L, lua_gettop(L), list);
}

// ---- field readers ----------------------------------------------------------------

// Checks and removes the object; false when argument 1 after it is no number.
bool ReaderArgs(lua_State* L, TKestraluneObject*& object, int32_t& fieldId) {
  // The object is removed first, so the field id is found at index 1.
  object = CheckObjectArg(L, 1, true);
  if (lua_type(L, 1) != LUA_TNUMBER) return false;
  fieldId = LuaNumberToInt(lua_tonumber(L, 1));
  return true;
}

// List must be the type that a slot of this kind really holds, since the pointer comes back
// untyped. A field without a slot reads as an empty list.
template <class List, class Push>
void PushSlotList(lua_State* L, TKestraluneObject* object, int32_t fieldId, int32_t kind, Push push) {
  static const List empty;
  const void* slot = object->GetValuePtr(fieldId, kind);
  push(L, slot ? *static_cast<const List*>(slot) : empty);
}

// Pushes the field's value as the reader of `kind` gives it; false for a
// kind without a reader.
bool PushFieldValue(lua_State* L, TKestraluneObject* object, int32_t f, int32_t kind) {
  switch (kind) {
    case kFieldBool:
      lua_pushboolean(L, object->GetBool(f));
      return true;
    case kFieldInt:
      lua_pushinteger(L, object->GetInt(f));
      return true;
    case kFieldString: {
      const TCompactString& text = object->GetStringValue(f);
      lua_pushlstring(L, text.c_str(), static_cast<size_t>(text.Length()));
      return true;
    }
    case kFieldPath: {
      const TCompactString& path = object->GetStringValue(f);
      PushFormattedPath(L, path.c_str(), static_cast<size_t>(path.Length()));
      return true;
    }
    case kFieldFloat:
      lua_pushnumber(L, static_cast<double>(object->GetFloat(f)));
      return true;
    case kFieldRectList:
      PushSlotList<TRectList>(L, object, f, kind, PushLuaRectList);
      return true;
    case kFieldSpriteList:
      PushSlotList<TSpriteList>(L, object, f, kind, PushLuaSpriteList);
      return true;
    case kFieldPointList:
      PushSlotList<TPointList>(L, object, f, kind, PushLuaPointList);
      return true;
    case kFieldIntList:
      PushSlotList<TIntList>(L, object, f, kind, PushLuaIntList);
      return true;
    case kFieldPathList:
      PushSlotList<TStringList>(L, object, f, kind, PushLuaStringList);
      return true;
    case kFieldFloatList:
      PushSlotList<TFloatList>(L, object, f, kind, PushLuaFloatList);
      return true;
    case kFieldPoint:
      PushLuaPoint(L, object->GetPoint(f));
      return true;
    case kFieldRect:
      PushLuaRect(L, object->GetRect(f));
      return true;
    case kFieldSprite:
      PushSpriteValue(L, object->GetSprite(f));
      return true;
    case kFieldLink:
      PushLuaObject(L, object->GetLink(f));
      return true;
    case kFieldLinkList:
      // Goes through the cache, unlike the other list kinds, which build a new Lua table for each
      // read.
      PushLinkTable(L, object, f);
      return true;
    case kFieldTextList:
      PushSlotList<TTextList>(L, object, f, kind, PushLuaTextList);
      return true;
    case kFieldBoolList:
      PushSlotList<TBoolList>(L, object, f, kind, PushLuaBoolList);
      return true;
    default:
      return false;
  }
}

// The kind is a template argument because a plain lua_CFunction carries no data of its own.
// ObjectReaderEntry instantiates it just for kinds that PushFieldValue handles, so there is a
// value behind the returned 1.
template <int32_t Kind>
int ReaderBody(lua_State* L) {
  TKestraluneObject* object;
  int32_t f;
  if (!ReaderArgs(L, object, f)) return 0;
  PushFieldValue(L, object, f, Kind);
  return 1;
}

// ---- setValue ---------------------------------------------------------------------

// Reads the table at stack index 3 into `out` protected: the output is this
// frame's, so a raising metamethod must not jump over it. A Lua error is
// raised again once the frame has unwound; a refused form is false.
template <class T, class Reader>
bool ReadProtected(lua_State* L, T& out, Reader reader) {
  bool formOk = false;
  std::string error;
  // The protected call consumes its argument, so it gets a copy and the script's value stays at
  // index 3. Inside the call the copy is at index 1.
  lua_pushvalue(L, 3);
  const bool ran = CallProtected(
      L,
      [&](lua_State* S) {
        formOk = reader(S, 1, out);
        return 0;
      },
      1, 0, &error);
  if (!ran) throw TLuaRaise(error, TLuaRaise::kAsItIs);
  return formOk;
}

// The table is read completely before the object is touched, so a table of the wrong form leaves
// the field unchanged. A kind that takes no table gives false, which SetValueBody turns into a Lua
// error.
bool SetFromTable(lua_State* L, TKestraluneObject* object, int32_t f, int32_t kind) {
  switch (kind) {
    case kFieldRectList: {
      TRectList list;
      return ReadProtected(L, list, ReadLuaRectList) && object->SetRects(f, list, kSetNotify);
    }
    case kFieldSpriteList: {
      TSpriteList list;
      return ReadProtected(L, list, ReadLuaSpriteList) && object->SetSprites(f, list, kSetNotify);
    }
    case kFieldPointList: {
      TPointList list;
      return ReadProtected(L, list, ReadLuaPointList) && object->SetPoints(f, list, kSetNotify);
    }
    case kFieldPoint: {
      TPoint point;
      return ReadProtected(L, point, ReadLuaPoint) && object->SetPoint(f, point, kSetNotify);
    }
    case kFieldRect: {
      TRect rect;
      return ReadProtected(L, rect, ReadLuaRect) && object->SetRect(f, rect, kSetNotify);
    }
    case kFieldSprite: {
      TSprite sprite;
      return ReadProtected(L, sprite, ReadLuaSprite) && object->SetSprite(f, sprite, kSetNotify);
    }
    case kFieldLinkList: {
      TKesObjRefList list;
      // Adapts the argument order, as ReadLuaObjectList takes the output before the index.
      auto reader = [](lua_State* S, int index, TKesObjRefList& out) { return ReadLuaObjectList(S, out, index); };
      return ReadProtected(L, list, reader) && object->SetLinks(f, list, true);
    }
    case kFieldTextList: {
      TTextList list;
      return ReadProtected(L, list, ReadLuaTextList) && object->SetTexts(f, list, kSetNotify);
    }
    case kFieldBoolList: {
      TBoolList list;
      return ReadProtected(L, list, ReadLuaBoolList) && object->SetBools(f, list, kSetNotify);
    }
    default:
      return false;
  }
}

bool SetLinkFromObject(TKestraluneObject* object, int32_t f, const TKestraluneObject* target) {
  // A flagged target is stored through SetLinkAny and not by its id. Without a target the link
  // gets a default id.
  if (target && target->IsFlagged()) return object->SetLinkAny(f, true);
  return object->SetLinkValue(f, target ? target->GetId() : TObjectId(), true);
}

// Text is accepted by string, path and link fields alone. A string such as "5" is not converted
// for a number field; the assignment fails.
bool SetFromString(lua_State* L, TKestraluneObject* object, int32_t f, int32_t kind) {
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 3, &length);
  const TString text = TString::ConstructFromUtf8(std::string(bytes, length));
  switch (kind) {
    case kFieldString:
      return object->SetStr(f, text, kSetNotify);
    case kFieldPath:
      return object->SetPath(f, TFileName(text), kSetNotify);
    case kFieldLink: {
      TKestralune* db = GetScriptDatabase();
      TKesObjRef found;
      // A text that leads to no object makes the assignment fail, and the link keeps its value.
      if (!db || !ResolveObjectReference(*db, text, found, true)) return false;
      return SetLinkFromObject(object, f, found.Get());
    }
    default:
      return false;
  }
}

// Stack: object, field id, value.
int SetValueBody(lua_State* L) {
  TKestraluneObject* object = CheckObjectArg(L, 1, false);
  if (lua_type(L, 2) != LUA_TNUMBER) RaiseSetValueFailure(object, true);
  const int32_t f = LuaNumberToInt(lua_tonumber(L, 2));
  const int32_t kind = object->GetFieldKind(f);
  bool ok = false;
  switch (lua_type(L, 3)) {
    case LUA_TNIL:
    case LUA_TNONE:
    case LUA_TLIGHTUSERDATA:
    case LUA_TFUNCTION:
    case LUA_TTHREAD:
      // These values are ignored without an error, so assigning nil changes nothing and does not
      // clear a field.
      return 0;
    case LUA_TBOOLEAN:
      ok = object->SetBool(f, lua_toboolean(L, 3) != 0, kSetNotify);
      break;
    case LUA_TNUMBER:
      if (kind == kFieldBool) {
        // Every number counts as true here, 0 included, as it does in a Lua condition.
        ok = object->SetBool(f, true, kSetNotify);
      } else if (kind == kFieldInt) {
        ok = object->SetInt(f, LuaNumberToInt(lua_tonumber(L, 3)), kSetNotify);
      } else if (kind == kFieldFloat) {
        ok = object->SetFloat(f, static_cast<float>(lua_tonumber(L, 3)), kSetNotify);
      }
      break;
    case LUA_TSTRING:
      ok = SetFromString(L, object, f, kind);
      break;
    case LUA_TTABLE:
      ok = SetFromTable(L, object, f, kind);
      break;
    case LUA_TUSERDATA:
      if (kind == kFieldLink && luaL_testudata(L, 3, kObjectMetatableName)) {
        // A userdata that holds no object passes null on, and the link is set to the default id.
        ok = SetLinkFromObject(object, f, *static_cast<TKestraluneObject**>(lua_touserdata(L, 3)));
      } else if (kind == kFieldSprite && luaL_testudata(L, 3, kSpriteMetatableName)) {
        ok = object->SetSprite(f, SpriteOfUserdata(L, 3), kSetNotify);
      }
      break;
    default:
      break;
  }
  // Reached by values that do not fit the field's kind as well as by setters that refuse, so a
  // script sees a Lua error in both cases.
  if (!ok) RaiseSetValueFailure(object, false);
  return 0;
}

// ---- metamethods --------------------------------------------------------------------

int ObjectIndexBody(lua_State* L) {
  size_t length = 0;
  // The type is tested first because lua_tolstring would turn a number key into a string in place.
  const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
  // Method names start in lower case, field names in upper case.
  if (key && !(key[0] >= 'A' && key[0] <= 'Z')) {
    auto method = g_methods.find(std::string_view(key, length));
    if (method != g_methods.end()) {
      // Found before the object is checked or removed; the script's call then passes the object to
      // the method itself.
      lua_pushcfunction(L, method->second);
      return 1;
    }
  }
  // Removing the object leaves the key at index 1. It has to stay on the stack, as `key` points
  // into that Lua string.
  TKestraluneObject* object = CheckObjectArg(L, 1, true);
  if (!key) return 0;
  if (!object) return 0;
  const TObjectId& id = object->GetId();
  const std::string_view name(key, length);
  if (name == "id") {
    lua_pushinteger(L, id.GetObjectId());
    return 1;
  }
  if (name == "tableId") {
    lua_pushinteger(L, id.GetTableIndex());
    return 1;
  }
  if (name == "empty") {
    lua_pushboolean(L, object->IsEmpty());
    return 1;
  }
  // The order matters: "id", "tableId" and "empty" above also work on the empty object, so a
  // script can test for it, while every name below raises an error.
  if (object->IsEmpty()) {
    lua_pushstring(L, "error: object is empty");
    return lua_error(L);
  }
  if (name == "name") {
    PushName(L, object);
    return 1;
  }
  if (name == "parent") {
    PushLuaObject(L, object->GetParent());
    return 1;
  }
  if (name == "parentField") {
    lua_pushinteger(L, object->GetParentField());
    return 1;
  }
  int32_t kind = -1;
  const int32_t f = ResolveField(object, key, length, kind);
  if (f < 0) {
    // An unknown name is logged and reported, and the script reads nil instead of being stopped.
    LogUnknownField(L, object, key);
    ReportLuaError(L);
    return 0;
  }
  if (PushFieldValue(L, object, f, kind)) return 1;
  if (kind == kFieldStringList) {
    // No reader of its own; an array of the strings serves scripts best.
    PushSlotList<TStringList>(L, object, f, kind, PushLuaStringList);
    return 1;
  }
  return 0;
}

int ObjectNewIndexBody(lua_State* L) {
  TKestraluneObject* object = CheckObjectArg(L, 1, false);
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* key = lua_tolstring(L, 2, &length);
  const int32_t f = object ? ResolveScriptFieldName(object, key, length) : -1;
  if (f < 0) {
    if (object) LogUnknownField(L, object, key);
    lua_settop(L, 3);
    ReportLuaError(L);
    return 0;
  }
  lua_settop(L, 3);
  lua_pushinteger(L, f);
  // Puts the field id in place of the name, which gives the stack that SetValueBody expects:
  // object, field id, value. The name's bytes are not needed after this.
  lua_replace(L, 2);
  return SetValueBody(L);
}

int ObjectToStringBody(lua_State* L) {
  // Takes the raw pointer, so a userdata that holds nothing prints as empty even when there is no
  // database.
  TKestraluneObject* object = *CheckLuaObject(L, 1, false);
  if (IsEmptyObject(object)) {
    lua_pushstring(L, "---Empty---");
    return 1;
  }
  lua_pushfstring(L, "%s (%d,%d)", object->GetName().c_str(), static_cast<int>(object->GetId().GetTableIndex()),
                  static_cast<int>(object->GetId().GetObjectId()));
  return 1;
}

// Compares ids, so two separate userdata for one object are equal. Lua calls this for two
// different userdata; one that holds nothing equals no other.
int ObjectEqBody(lua_State* L) {
  TKestraluneObject* a = *CheckLuaObject(L, 1, false);
  TKestraluneObject* b = *CheckLuaObject(L, 2, false);
  lua_pushboolean(L, a && b && a->GetId().Equals(b->GetId()));
  return 1;
}

// The pointer is cleared before the release, so a second call finds null and does not give back
// the same reference twice.
int ObjectGcBody(lua_State* L) {
  TKestraluneObject** userdata = CheckLuaObject(L, 1, false);
  TKestraluneObject* object = *userdata;
  *userdata = nullptr;
  if (object) object->Release();
  return 0;
}

// The pointer is set to null before the metatable is attached, since from then on the collector
// may run ObjectGcBody on it. This userdata is not entered in the registry.
int NewEmptyObjectUserdataBody(lua_State* L) {
  auto** userdata = static_cast<TKestraluneObject**>(lua_newuserdata(L, sizeof(TKestraluneObject*)));
  *userdata = nullptr;
  luaL_setmetatable(L, kObjectMetatableName);
  return 1;
}

// ---- table proxies ----------------------------------------------------------------

bool NameEquals(const TKestraluneObject* object, const char* key, size_t length) {
  if (!object) return false;
  const TCompactString& name = object->GetName();
  // Comparing the lengths first keeps memcmp within the name.
  return static_cast<size_t>(name.Length()) == length && std::memcmp(name.c_str(), key, length) == 0;
}

// Serves a global such as the one RegisterTableMetatable makes for each table. A number picks by
// position, "__len" gives the count, and any other string is looked up as an object name.
int GlobalProxyIndex(lua_State* L, int32_t tableIndex) {
  TKestralune* db = GetScriptDatabase();
  TTable* table = nullptr;
  if (!db || !db->GetTable(tableIndex, table) || !table) return 0;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const int32_t n = LuaNumberToInt(lua_tonumber(L, 2));
    // With three objects the indexes 1 to 3 map to positions 0 to 2; anything else is logged and
    // reads as nil.
    if (n < 1 || n > table->GetObjectCount()) {
      KES_LOG(kLogError, u"Index out of bounds %d", n);
      return 0;
    }
    PushLuaObject(L, table->ObjectAt(n - 1));
    return 1;
  }
  size_t length = 0;
  // Not null, because TableIndexBody lets through string and number keys alone.
  const char* key = lua_tolstring(L, 2, &length);
  if (std::strcmp(key, "__len") == 0) {
    lua_pushinteger(L, table->GetObjectCount());
    return 1;
  }
  TKestraluneObject* found = nullptr;
  {
    // The inner block ends the handle before the push below, so no destructor is pending while Lua
    // calls that may raise are running.
    TKesObjRef handle;
    if (table->FindObjectByName(TString::ConstructFromUtf8(std::string(key, length)), handle)) found = handle.Get();
  }
  // The table keeps the object alive once the handle is gone.
  PushLuaObject(L, found);
  return 1;
}

int ListProxyIndex(lua_State* L) {
  // Lua calls __index just for keys the table lacks, so a number arriving here is a position
  // without an entry and reads as nil.
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t length = 0;
  const char* key = lua_tolstring(L, 2, &length);
  // Lists that were never cached, such as those a script made itself, have no index and go to the
  // scan below.
  auto index = g_nameIndexes.find(lua_topointer(L, 1));
  if (index != g_nameIndexes.end()) {
    auto hit = index->second.find(std::string_view(key, length));
    if (hit != index->second.end()) {
      lua_rawgeti(L, 1, hit->second);
      // A script may have edited the list (table.remove): the position must
      // still hold an object of that name, else the scan decides.
      if (NameEquals(TestLuaObject(L, -1), key, length)) return 1;
      lua_pop(L, 1);
    }
  }
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    // Raises a Lua error when the list holds something that is not an object userdata.
    TKestraluneObject** userdata = CheckLuaObject(L, -1, false);
    // The value is on top of the key here, so returning 1 hands over the object.
    if (NameEquals(*userdata, key, length)) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

int TableIndexBody(lua_State* L) {
  const int keyType = lua_type(L, 2);
  if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) return 0;
  if (!lua_istable(L, 1)) return 0;
  lua_pushstring(L, "tableId");
  // Raw access, since a normal read of a missing "tableId" would call this function again. A list
  // has no such field and takes the other path.
  if (lua_rawget(L, 1) != LUA_TNIL) {
    const int32_t tableIndex = LuaNumberToInt(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return GlobalProxyIndex(L, tableIndex);
  }
  lua_pop(L, 1);
  return ListProxyIndex(L);
}

// The new table has no "tableId", so look-ups in it are treated as look-ups in a list.
int NewTableProxyBody(lua_State* L) {
  lua_newtable(L);
  luaL_setmetatable(L, kTableMetatableName);
  return 1;
}

void SetFunctionField(lua_State* L, const char* name, lua_CFunction function) {
  lua_pushcfunction(L, function);
  lua_setfield(L, -2, name);
}

// C = {new = C} as the metatable of the table on top.
void SetSelfNamedMetatable(lua_State* L) {
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "new");
  lua_setmetatable(L, -2);
}

}  // namespace

// ---- engine side ---------------------------------------------------------------------

TKestraluneObject* CheckObjectArgument(lua_State* L, int index, bool remove) {
  return CheckObjectArg(L, index, remove);
}

bool PushObjectFieldValue(lua_State* L, TKestraluneObject* object, int32_t fieldId, int32_t kind) {
  return PushFieldValue(L, object, fieldId, kind);
}

// A switch is needed because the kind must be a compile-time constant. Null means there is no
// reader; kFieldStringList is such a kind, and ObjectIndexBody reads it by itself.
lua_CFunction ObjectReaderEntry(int32_t kind) {
  switch (kind) {
    case kFieldBool:
      return LuaEntry<ReaderBody<kFieldBool>>;
    case kFieldInt:
      return LuaEntry<ReaderBody<kFieldInt>>;
    case kFieldString:
      return LuaEntry<ReaderBody<kFieldString>>;
    case kFieldPath:
      return LuaEntry<ReaderBody<kFieldPath>>;
    case kFieldFloat:
      return LuaEntry<ReaderBody<kFieldFloat>>;
    case kFieldRectList:
      return LuaEntry<ReaderBody<kFieldRectList>>;
    case kFieldSpriteList:
      return LuaEntry<ReaderBody<kFieldSpriteList>>;
    case kFieldPointList:
      return LuaEntry<ReaderBody<kFieldPointList>>;
    case kFieldIntList:
      return LuaEntry<ReaderBody<kFieldIntList>>;
    case kFieldPathList:
      return LuaEntry<ReaderBody<kFieldPathList>>;
    case kFieldFloatList:
      return LuaEntry<ReaderBody<kFieldFloatList>>;
    case kFieldPoint:
      return LuaEntry<ReaderBody<kFieldPoint>>;
    case kFieldRect:
      return LuaEntry<ReaderBody<kFieldRect>>;
    case kFieldSprite:
      return LuaEntry<ReaderBody<kFieldSprite>>;
    case kFieldLink:
      return LuaEntry<ReaderBody<kFieldLink>>;
    case kFieldLinkList:
      return LuaEntry<ReaderBody<kFieldLinkList>>;
    case kFieldTextList:
      return LuaEntry<ReaderBody<kFieldTextList>>;
    case kFieldBoolList:
      return LuaEntry<ReaderBody<kFieldBoolList>>;
    default:
      return nullptr;
  }
}

lua_CFunction SetValueEntry() { return LuaEntry<SetValueBody>; }

void PushLuaObject(lua_State* L, TKestraluneObject* object) {
  // Scripts get the empty object in place of null, so they can ask for its "empty" field. Without
  // a database there is none, and nil is pushed.
  if (!object) object = EmptyObject();
  if (!object) {
    lua_pushnil(L);
    return;
  }
  // A number other than 0 says that a userdata exists in the registry. Reusing it gives scripts
  // the same Lua value for the same object.
  if (object->GetScriptRef() != 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, object->GetScriptRef());
    return;
  }
  auto** userdata = static_cast<TKestraluneObject**>(lua_newuserdata(L, sizeof(TKestraluneObject*)));
  *userdata = nullptr;
  luaL_setmetatable(L, kObjectMetatableName);
  *userdata = object->Retain();
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  // The registry holds the userdata strongly, so the object stays retained until the number is
  // released, even when no script uses it.
  object->SetScriptRef(reference);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
}

void PushObjectRef(lua_State* L, const TKesObjRef& handle) { PushLuaObject(L, handle.Get()); }

TKestraluneObject** CheckLuaObject(lua_State* L, int index, bool remove) {
  // The metatable by its registry number: cheaper than luaL_checkudata's
  // look-up by name, which stays for the error.
  void* userdata = lua_touserdata(L, index);
  bool matches = false;
  if (userdata && g_objectMetatableRef != LUA_NOREF && lua_getmetatable(L, index)) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_objectMetatableRef);
    matches = lua_rawequal(L, -1, -2) != 0;
    // Removes both metatables, so `index` means the same slot again for the calls below, even when
    // it is relative.
    lua_pop(L, 2);
  }
  // Raises for a value of another type, and also does the whole check by name while the registry
  // number is not set.
  if (!matches) userdata = luaL_checkudata(L, index, kObjectMetatableName);
  if (remove) lua_remove(L, index);
  return static_cast<TKestraluneObject**>(userdata);
}

void ObjectRefFromLua(lua_State* L, TKesObjRef& handle, int index) {
  handle.AssignObject(*CheckLuaObject(L, index, false));
}

// Null stands both for a value that is no object userdata and for a userdata that holds nothing;
// callers cannot tell them apart.
TKestraluneObject* TestLuaObject(lua_State* L, int index) {
  void* userdata = luaL_testudata(L, index, kObjectMetatableName);
  return userdata ? *static_cast<TKestraluneObject**>(userdata) : nullptr;
}

int32_t ResolveScriptFieldName(const TKestraluneObject* object, const char* name, size_t length) {
  int32_t kind = -1;
  return ResolveField(object, name, length, kind);
}

void LuaReleaseObjectRefs(const TObjectId& id, int32_t scriptRef) {
  lua_State* L = GetLuaState();
  if (!L) return;
  TLuaCeilingLift lift;
  luaL_unref(L, LUA_REGISTRYINDEX, scriptRef);
  // -1 stands for every field, so no cached link table of this object remains.
  LuaDropCachedLinkTables(id, -1);
}

// Works at three scopes: an id whose key is 0xFFFFFFFF clears every object, the field key -1
// clears one object, and any other field key removes that single list. The next read builds a
// dropped list again.
void LuaDropCachedLinkTables(const TObjectId& id, int32_t fieldKey) {
  lua_State* L = GetLuaState();
  if (!L) return;
  const uint32_t key = IdentityKey(id);
  if (key == 0xFFFFFFFFu) {
    for (auto& entry : g_linkTables) {
      for (const TCachedTable& cached : entry.second) DropNameIndexOf(L, cached.reference);
    }
    g_linkTables.clear();
    return;
  }
  auto found = g_linkTables.find(key);
  if (found == g_linkTables.end()) return;
  std::vector<TCachedTable>& tables = found->second;
  if (fieldKey == -1) {
    for (const TCachedTable& cached : tables) DropNameIndexOf(L, cached.reference);
    g_linkTables.erase(found);
    return;
  }
  for (auto it = tables.begin(); it != tables.end(); ++it) {
    if (it->fieldId == fieldKey) {
      DropNameIndexOf(L, it->reference);
      tables.erase(it);
      // The erase has invalidated the iterator, so the loop must end here.
      break;
    }
  }
  if (tables.empty()) g_linkTables.erase(found);
}

void RegisterObjectMetatables(lua_State* L) {
  TKestralune* db = GetScriptDatabase();
  for (int32_t i = -1; i < kTableCount; ++i) {
    // Shifted by one so that the game object's name, index -1, lands in slot 0, as JoinedId
    // expects.
    g_singular[i + 1] = db ? db->GetTableSingularName(i, false) : std::string();
  }
  // The slots hold ids worked out from the former singular names, so they are emptied together
  // with the names being replaced.
  for (TCandidateSlot& slot : g_candidates) slot = TCandidateSlot();
  lua_newtable(L);  // M
  luaL_newmetatable(L, kObjectMetatableName);
  // luaL_ref pops its operand, so a copy is registered. CheckLuaObject compares against this
  // entry.
  lua_pushvalue(L, -1);
  g_objectMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, -2);
  // With this field, getmetatable in a script returns M and not the real metatable.
  lua_setfield(L, -2, "__metatable");
  SetFunctionField(L, "__tostring", LuaEntry<ObjectToStringBody>);
  SetFunctionField(L, "__index", LuaEntry<ObjectIndexBody>);
  SetFunctionField(L, "__newindex", LuaEntry<ObjectNewIndexBody>);
  SetFunctionField(L, "__gc", LuaEntry<ObjectGcBody>);
  SetFunctionField(L, "__eq", LuaEntry<ObjectEqBody>);
  lua_pushvalue(L, -2);
  SetFunctionField(L, "__call", LuaEntry<NewEmptyObjectUserdataBody>);
  SetSelfNamedMetatable(L);
  lua_pop(L, 1);
  g_methods.clear();
  // The map keeps views of the names and does not copy them, so the method table's texts must
  // outlive it.
  for (const TObjectMethod& method : ObjectMethodTable()) g_methods[method.name] = method.function;
  lua_pop(L, 2);
  RegisterTableMetatable(L);
}

// The metatable is registered even without a database; the globals below are then left out.
void RegisterTableMetatable(lua_State* L) {
  lua_newtable(L);  // M2
  luaL_newmetatable(L, kTableMetatableName);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__metatable");
  SetFunctionField(L, "__index", LuaEntry<TableIndexBody>);
  lua_pushvalue(L, -2);
  SetFunctionField(L, "__call", LuaEntry<NewTableProxyBody>);
  SetSelfNamedMetatable(L);
  // Drops the extra M2, the metatable and M2 itself, so the stack is as it was at the start.
  lua_pop(L, 3);
  TKestralune* db = GetScriptDatabase();
  if (!db) return;
  for (int32_t i = 0; i < kTableCount; ++i) {
    const std::string plural = db->GetTablePluralName(i, false);
    // The global holds nothing but its table number. Objects are fetched through __index at each
    // access, so it needs no update when objects come or go.
    lua_createtable(L, 0, 1);
    lua_pushinteger(L, i);
    lua_setfield(L, -2, "tableId");
    luaL_setmetatable(L, kTableMetatableName);
    lua_setglobal(L, plural.c_str());
  }
}

// Connects the model to the caches here. Without the second hook a script would go on reading the
// cached list after the links had changed.
void InstallObjectModelHooks() {
  SetReleaseObjectLuaRefsHook(LuaReleaseObjectRefs);
  SetDropCachedLinkTablesHook(LuaDropCachedLinkTables);
}

void RemoveObjectModelHooks() {
  SetReleaseObjectLuaRefsHook(nullptr);
  SetDropCachedLinkTablesHook(nullptr);
}

// Resets the number in every object that has a userdata in this registry. A number left behind
// would make PushLuaObject fetch a slot of some other state.
void ForgetObjectScriptRefs(lua_State* L) {
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX)) {
    // References have number keys; the registry's string keys, such as metatable names, are
    // skipped.
    if (lua_type(L, -2) == LUA_TNUMBER) {
      if (TKestraluneObject* object = TestLuaObject(L, -1)) {
        lua_Integer reference = lua_tointeger(L, -2);
        // An object may also sit under another number, for example a userdata that some other code
        // stored, so just the slot that the object itself names counts.
        if (object->GetScriptRef() == reference) object->SetScriptRef(0);
      }
    }
    lua_pop(L, 1);
  }
  // Forgets the numbers without releasing them: the registry entries stay in the state.
  g_linkTables.clear();
  g_nameIndexes.clear();
  // From here on CheckLuaObject goes by name until the metatables are registered again.
  g_objectMetatableRef = LUA_NOREF;
}

size_t CachedLinkTableCount() {
  size_t count = 0;
  // Counts tables, not objects: an object with two link fields that were read adds 2.
  for (const auto& entry : g_linkTables) count += entry.second.size();
  return count;
}

// Lists the stack from the bottom up at info level and leaves it unchanged.
void DumpLuaStack(lua_State* L) {
  if (LogLevel.load() <= 1) return;
  const int top = lua_gettop(L);
  if (top == 0) {
    KES_LOG(kLogInfo, u"stack is emtpy");
    return;
  }
  for (int i = 1; i <= top; ++i) {
    switch (lua_type(L, i)) {
      case LUA_TBOOLEAN:
        KES_LOG(kLogInfo, u"%d %s", i, lua_toboolean(L, i) ? "true" : "false");
        break;
      case LUA_TNUMBER:
        KES_LOG(kLogInfo, u"%d %g", i, lua_tonumber(L, i));
        break;
      case LUA_TSTRING:
        // lua_tostring is used for real strings alone, because it would convert a number on the
        // stack in place.
        KES_LOG(kLogInfo, u"%d '%s'", i, lua_tostring(L, i));
        break;
      case LUA_TTABLE:
        KES_LOG(kLogInfo, u"%d %s", i, "table");
        break;
      default:
        KES_LOG(kLogInfo, u"%d %s", i, luaL_typename(L, i));
        break;
    }
  }
}
