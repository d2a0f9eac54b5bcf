/*
 * Implements the methods a script calls on an object userdata and hands them out as a table of
 * names and Lua C functions. A typical body takes the object off the stack with Self, reads its
 * arguments from index 1, works on the object model and pushes a result. Some bodies answer a
 * wrong argument type quietly with no result, others raise a Lua error. duplicate and create mark
 * what they make as temporary, and remove accepts nothing but a temporary object. Tweens and curve
 * evaluation come from host hooks, while plain field readers and setValue come from the object
 * binding.
 */
#include "lua/bindings/object_methods.h"

#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_path.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

namespace {

// The first two are field ids, the third is a table index compared with the one in an object's id.
constexpr int32_t kTextTextLanguages = 761;
constexpr int32_t kGameStandardLanguage = 306;
constexpr int32_t kCurvesTable = 42;

// Taking the object off the stack shifts the arguments down, so the first script argument is at
// index 1 afterwards. Bodies that keep the object, such as DuplicateBody, count their arguments
// from 2.
TKestraluneObject* Self(lua_State* L) { return CheckObjectArgument(L, 1, true); }

// An optional object argument: only an object userdata with a usable object counts.
TKestraluneObject* OptionalObject(lua_State* L, int index) {
  // A missing argument, nil, another type or an empty object all come back as null here, without
  // an error.
  TKestraluneObject* object = TestLuaObject(L, index);
  return object && !object->IsEmpty() ? object : nullptr;
}

int IsEmptyBody(lua_State* L) {
  // Reads the raw pointer, so a userdata that holds no object answers true just like one that
  // holds the empty object.
  TKestraluneObject* object = *CheckLuaObject(L, 1, true);
  lua_pushboolean(L, !object || object->IsEmpty());
  return 1;
}

int IsAnyObjectBody(lua_State* L) {
  lua_pushboolean(L, Self(L)->IsFlagged());
  return 1;
}

int GetIdBody(lua_State* L) {
  const TObjectId id = Self(L)->GetId();
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, id.GetTableIndex());
  lua_setfield(L, -2, "tableId");
  lua_pushinteger(L, id.GetObjectId());
  lua_setfield(L, -2, "id");
  return 1;
}

int GetParentBody(lua_State* L) {
  // An object without a parent gives the userdata of the empty object, not nil, so a script can go
  // on with getParent():isEmpty().
  PushLuaObject(L, Self(L)->GetParent());
  return 1;
}

int GetObjectBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  // A real boolean is needed to switch reporting off; nil, a missing argument or a number leave it
  // on.
  const bool report = lua_type(L, 2) == LUA_TBOOLEAN ? lua_toboolean(L, 2) != 0 : true;
  TKestralune* db = GetScriptDatabase();
  TKestraluneObject* found = nullptr;
  if (db) {
    TString path = TString::ConstructFromUtf8(lua_tostring(L, 1));
    // The resolver is given a path with a leading dot, so "a.b" becomes ".a.b" and ".a.b" stays as
    // it is. An empty path becomes ".".
    if (path.empty() || path[0] != u'.') path.insert(path.begin(), u'.');
    // The handle starts at this object and is moved along the path by the resolver. When that
    // fails, found stays null and the script gets the empty object.
    TKesObjRef handle(object);
    if (ResolveFieldPath(*db, path, handle, report)) found = handle.Get();
  }
  // The object stays alive in its table once the handle is gone.
  PushLuaObject(L, found);
  return 1;
}

int GetNameBody(lua_State* L) {
  const TCompactString& name = Self(L)->GetName();
  lua_pushlstring(L, name.c_str(), static_cast<size_t>(name.Length()));
  return 1;
}

int SetNameBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  // The exact type is tested, so a number is refused here although Lua could turn it into a
  // string.
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  object->SetName(TCompactString(lua_tostring(L, 1)));
  return 0;
}

int ClearLinkBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  if (lua_type(L, 1) != LUA_TNUMBER) return 0;
  object->ClearLink(LuaNumberToInt(lua_tonumber(L, 1)), true);
  return 0;
}

// The text list of the object a link field names; null when there is none.
TTextList* LinkedTexts(TKestraluneObject* object, int32_t fieldId) {
  TKestraluneObject* linked = object->GetLink(fieldId);
  // The kind is checked before the cast below, because GetValuePtr's result may be treated as a
  // TTextList only when the field really is a text list.
  if (!linked || linked->IsEmpty() || linked->GetFieldKind(kTextTextLanguages) != kFieldTextList) return nullptr;
  return static_cast<TTextList*>(linked->GetValuePtr(kTextTextLanguages, kFieldTextList));
}

// Any number given is taken as the language id. Every other type, even the string "3", selects the
// game's standard language, or -1 when there is no database, game object or language link.
int32_t LanguageArgument(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER) return LuaNumberToInt(lua_tonumber(L, index));
  TKestralune* db = GetScriptDatabase();
  TKestraluneObject* language = db && db->GameObject() ? db->GameObject()->GetLink(kGameStandardLanguage) : nullptr;
  return language ? language->GetId().GetObjectId() : -1;
}

int GetTextStrBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  if (lua_type(L, 1) != LUA_TNUMBER) return 0;
  const int32_t language = LanguageArgument(L, 2);
  const TTextList* texts = LinkedTexts(object, LuaNumberToInt(lua_tonumber(L, 1)));
  if (texts) {
    for (const TLanguageText& text : *texts) {
      if (text.language == language) {
        lua_pushlstring(L, text.text.c_str(), static_cast<size_t>(text.text.Length()));
        return 1;
      }
    }
  }
  // A missing link, text list or language entry gives an empty string; a field argument that is
  // not a number gives no result at all.
  lua_pushstring(L, "");
  return 1;
}

int SetTextStrBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  if (lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TSTRING) return 0;
  const int32_t language = LanguageArgument(L, 3);
  TTextList* texts = LinkedTexts(object, LuaNumberToInt(lua_tonumber(L, 1)));
  if (!texts) return 0;
  const char* value = lua_tostring(L, 2);
  // The first entry of the language is overwritten, which is also the one getTextStr would return.
  for (TLanguageText& text : *texts) {
    if (text.language == language) {
      text.text.Set(value);
      return 0;
    }
  }
  // The list has no entry for this language yet, so one is appended.
  texts->emplace_back();
  texts->back().language = language;
  texts->back().text.Set(value);
  return 0;
}

// Moves `object` earlier until its order is not above `before`'s, then tells
// the parent's listeners.
void MoveBefore(TKestraluneObject* object, const TKestraluneObject* before) {
  if (!before || object->IsEmpty()) return;
  if (before->GetOrder() < object->GetOrder()) {
    int32_t last = object->GetOrder();
    // Both orders are read again each round because a move may change either of them.
    while (object->GetOrder() > before->GetOrder()) {
      object->Move(TKestraluneObject::kMoveEarlier);
      // A move that leaves the order unchanged means no more progress is possible; without this
      // exit the loop would not end.
      if (object->GetOrder() == last) break;
      last = object->GetOrder();
    }
  }
  // Listeners are told even when the object already stood early enough and nothing moved.
  if (TKestraluneObject* parent = object->GetParent())
    parent->NotifyFieldChanged(object->GetParentField(), TObjectId());
}

// The objects below `root` through child links, each once, breadth first.
std::vector<TKestraluneObject*> ChildParts(TKestraluneObject* root, bool temporaryOnly) {
  std::vector<TKestraluneObject*> parts;
  // Starting with the root in the set keeps a link cycle from returning it as one of its own
  // parts.
  std::unordered_set<TKestraluneObject*> seen{root};
  std::deque<TKestraluneObject*> queue{root};
  while (!queue.empty()) {
    TKestraluneObject* object = queue.front();
    queue.pop_front();
    TKesObjRefList children;
    object->GetLinkedObjects(children);
    for (const TKesObjRef& child : children) {
      TKestraluneObject* part = child.Get();
      // A part reached by two links is taken at the first one. With root to A and B, and both A
      // and B to C, the result is A, B, C.
      if (!part || !seen.insert(part).second) continue;
      // A part that is not temporary stays, and so does what hangs below it.
      if (temporaryOnly && !part->IsTemporary()) continue;
      parts.push_back(part);
      queue.push_back(part);
    }
  }
  return parts;
}

int DuplicateBody(lua_State* L) {
  // The object stays at index 1, so the name is argument 2, the parent 3, the field 4 and the
  // object to stand before 5.
  TKestraluneObject* object = CheckObjectArgument(L, 1, false);
  // Checks that can raise come before the vector and handles exist, since a Lua error that unwinds
  // by longjmp would skip their destructors. A number is also turned into a string in place here.
  luaL_checklstring(L, 2, nullptr);
  TKestraluneObject* parent = OptionalObject(L, 3);
  const int32_t parentField = static_cast<int32_t>(luaL_optinteger(L, 4, -1));
  TKestraluneObject* before = OptionalObject(L, 5);
  TKestralune* db = GetScriptDatabase();
  if (!db) return 0;
  TKestraluneObject* copy = nullptr;
  {
    // The parts are collected before the first copy is made, so the walk cannot run into the
    // copies.
    const std::vector<TKestraluneObject*> parts = ChildParts(object, false);
    db->SnapshotObjectCounts();
    const TObjectId parentId = parent ? parent->GetId() : object->GetParentId();
    // Without parent and field the copy goes beside the original. A field of 7 alone keeps the
    // original's parent but uses field 7, and a parent alone passes -1 as the field.
    const int32_t field = parent || parentField != -1 ? parentField : object->GetParentField();
    TKesObjRef copied = db->DuplicateObject(TKesObjRef(object), parentId, field);
    copied.SetTemporary(true);
    for (TKestraluneObject* part : parts) {
      // Part copies are made with an empty parent id and no field; RemapCopiedLinks runs once,
      // after the last of them exists.
      TKesObjRef partCopy = db->DuplicateObject(TKesObjRef(part), TObjectId(), -1);
      partCopy.SetTemporary(true);
    }
    db->RemapCopiedLinks(true);
    if (!copied.IsEmpty()) copied.SetName(TCompactString(lua_tostring(L, 2)));
    copy = copied.Get();
    if (copy) MoveBefore(copy, before);
  }
  // Pushed after the block has ended, so the handles and the vector are already destroyed if the
  // push raises.
  PushLuaObject(L, copy);
  return 1;
}

int CreateBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  const lua_Integer fieldArg = luaL_checkinteger(L, 1);
  luaL_checklstring(L, 2, nullptr);
  const int32_t fieldId = static_cast<int32_t>(fieldArg);
  const TTypeGroup* group = object->GetTypeGroup();
  // Comparing with the narrowed value refuses ids beyond 32 bits: 4294967297 would narrow to 1 and
  // otherwise pass for field 1.
  const TFieldDescriptor* field = group && fieldArg == fieldId ? group->FindField(fieldId) : nullptr;
  if (!field || field->GetLinkTable() == kNoLinkTable) {
    RaiseLua("don't know which table the field %d has", static_cast<int>(fieldArg));
  }
  TKestralune* db = GetScriptDatabase();
  if (!db) return 0;
  TKestraluneObject* created = nullptr;
  {
    TKesObjRef made = db->CreateObject(field->GetLinkTable(), TKesObjRef(object), fieldId, false);
    if (!made.IsEmpty()) {
      made.SetName(TCompactString(lua_tostring(L, 2)));
      made.SetTemporary(true);
    }
    created = made.Get();
    // OptionalObject does not raise, so it can be called while the handle is alive.
    if (created) MoveBefore(created, OptionalObject(L, 3));
  }
  PushLuaObject(L, created);
  return 1;
}

int RemoveBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  if (!object->IsTemporary()) RaiseLua("can't remove an object which is not temporary");
  {
    // Each part once, deepest first, so no cycle of child links is walked twice.
    std::vector<TKestraluneObject*> order = ChildParts(object, true);
    order.insert(order.begin(), object);
    // The pointers become handles before anything is deleted, so the loop can ask each handle
    // whether it is still usable instead of following a raw pointer.
    std::vector<TKesObjRef> held(order.begin(), order.end());
    // Backwards through the breadth-first order: for R with parts A and B, and C below A, the list
    // is R, A, B, C and the deletion runs C, B, A, R.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      // Deletes through a copy of the handle and passes over one that has become empty in the
      // meantime.
      if (!it->IsEmpty()) TKesObjRef(*it).DeleteObject();
    }
  }
  return 0;
}

// The object stays at argument 1 for the tween function.
int ToBody(lua_State* L) {
  CheckLuaObject(L, 1, false);
  const lua_CFunction tween = LuaHostHooks().objectTween;
  if (!tween) RaiseLua("object tweens are not available");
  return tween(L);
}

int InfoBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  TKestralune* db = GetScriptDatabase();
  lua_newtable(L);
  // An absolute index, because the pushes below would shift a relative one.
  const int table = lua_gettop(L);
  const std::string type = db ? db->GetTableSingularName(object->GetId().GetTableIndex(), false) : std::string();
  lua_pushlstring(L, type.data(), type.size());
  lua_setfield(L, table, "_Type");
  const TCompactString& name = object->GetName();
  lua_pushlstring(L, name.c_str(), static_cast<size_t>(name.Length()));
  lua_setfield(L, table, "_Name");
  lua_createtable(L, 0, 2);
  lua_pushinteger(L, object->GetId().GetTableIndex());
  lua_setfield(L, -2, "tableId");
  lua_pushinteger(L, object->GetId().GetObjectId());
  lua_setfield(L, -2, "id");
  lua_setfield(L, table, "_Id");
  PushLuaObject(L, object->GetParent());
  lua_setfield(L, table, "_Parent");
  if (const TTypeGroup* group = object->GetTypeGroup()) {
    for (const TFieldDescriptor& field : group->Fields()) {
      if (!group->FindField(field.GetFieldId())) continue;
      // False is taken to mean that nothing was pushed; a value left behind would end up on top
      // and be returned instead of the table.
      if (!PushObjectFieldValue(L, object, field.GetFieldId(), field.GetKind())) continue;
      lua_setfield(L, table, GetXMLName(field.GetFieldId()));
    }
  }
  return 1;
}

enum class TCurveQuery { kAt, kDirection, kDerivate };

// One body serves three script methods. The direction is returned as a bare number, the other two
// as a table with x and y, where curveAt converts to integers and curveDerivate keeps fractions.
template <TCurveQuery Query>
int CurveBody(lua_State* L) {
  TKestraluneObject* object = Self(L);
  if (object->GetId().GetTableIndex() != kCurvesTable) RaiseLua("expected curve object");
  const double t = luaL_checknumber(L, 1);
  const auto evaluate = LuaHostHooks().evaluateCurve;
  if (!evaluate) RaiseLua("curves are not available");
  TCurvePoint point;
  // A curve that cannot be evaluated gives no result rather than an error.
  if (!evaluate(object, t, point)) return 0;
  if (Query == TCurveQuery::kDirection) {
    lua_pushnumber(L, point.direction);
    return 1;
  }
  lua_createtable(L, 0, 2);
  if (Query == TCurveQuery::kAt) {
    lua_pushinteger(L, LuaNumberToInt(point.x));
    lua_setfield(L, -2, "x");
    lua_pushinteger(L, LuaNumberToInt(point.y));
    lua_setfield(L, -2, "y");
  } else {
    lua_pushnumber(L, point.dx);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, point.dy);
    lua_setfield(L, -2, "y");
  }
  return 1;
}

// A traceback laid out as the Lua 5.1 debug library did: the first 12
// levels, "..." and the last 10 when the stack is deeper.
int DebugBody(lua_State* L) {
  lua_State* thread = L;
  // This body does not look for an object: its arguments are an optional thread, the message and
  // the level, and arg is 1 when a thread shifts the other two.
  int arg = 0;
  if (lua_type(L, 1) == LUA_TTHREAD) {
    thread = lua_tothread(L, 1);
    arg = 1;
  }
  // Level 0 of the running thread is this function itself, so it is left out; another thread is
  // shown from its level 0.
  int level = thread == L ? 1 : 0;
  if (lua_type(L, arg + 2) == LUA_TNUMBER) {
    level = LuaNumberToInt(lua_tonumber(L, arg + 2));
    lua_settop(L, arg + 1);
  }
  const int messageType = lua_type(L, arg + 1);
  if (lua_gettop(L) > arg + 1) lua_settop(L, arg + 1);
  lua_pushstring(L, messageType == LUA_TSTRING || messageType == LUA_TNUMBER ? "\n" : "");
  lua_pushstring(L, "stack traceback:");
  lua_Debug ar;
  // Counts up to the first level that does not exist, so depth is one past the last level.
  int depth = level;
  while (lua_getstack(thread, depth, &ar)) ++depth;
  bool skipped = false;
  for (int current = level; current < depth; ++current) {
    // With level 1 and depth 40, levels 1 to 12 are printed, then the dots, then 30 to 39. At
    // depth 23 just ten levels remain after the twelfth, so nothing is cut.
    if (!skipped && current > level + 11 && depth - current > 10) {
      lua_pushstring(L, "\n\t...");
      // The loop's increment adds one, so printing resumes at depth - 10 and ten levels follow.
      current = depth - 11;
      skipped = true;
      continue;
    }
    if (!lua_getstack(thread, current, &ar)) break;
    lua_getinfo(thread, "Snl", &ar);
    luaL_checkstack(L, 6, "traceback");
    lua_pushstring(L, "\n\t");
    lua_pushfstring(L, "%s:", ar.short_src);
    if (ar.currentline > 0) lua_pushfstring(L, "%d:", ar.currentline);
    if (ar.namewhat && *ar.namewhat) {
      lua_pushfstring(L, " in function '%s'", ar.name ? ar.name : "?");
    } else if (*ar.what == 'm') {
      lua_pushstring(L, " in main chunk");
    } else if (*ar.what == 'C') {
      lua_pushstring(L, " ?");
    } else {
      lua_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
    }
    // Joins what lies above the message slot into one string after each level, which keeps the
    // stack small however deep the traceback is. The dots pushed earlier are picked up by the next
    // level's join.
    lua_concat(L, lua_gettop(L) - arg - 1);
  }
  // From the message on: a message that is neither text nor number raises here.
  lua_concat(L, lua_gettop(L) - arg);
  if (LogLevel.load() > 1) KES_LOG(kLogInfo, u"%s", lua_tostring(L, -1));
  return 1;
}

}  // namespace

const std::vector<TObjectMethod>& ObjectMethodTable() {
  // Built once, at the first call, and kept for the life of the program, so the returned reference
  // stays valid. A new method needs an entry here to be in the table.
  static const std::vector<TObjectMethod> methods = {
      {"isEmpty", LuaEntry<IsEmptyBody>},
      {"isAnyObject", LuaEntry<IsAnyObjectBody>},
      {"getId", LuaEntry<GetIdBody>},
      {"getParent", LuaEntry<GetParentBody>},
      {"getObject", LuaEntry<GetObjectBody>},
      {"getName", LuaEntry<GetNameBody>},
      {"setName", LuaEntry<SetNameBody>},
      {"setValue", SetValueEntry()},
      {"clearLink", LuaEntry<ClearLinkBody>},
      {"setTextStr", LuaEntry<SetTextStrBody>},
      {"getInt", ObjectReaderEntry(kFieldInt)},
      {"getFloat", ObjectReaderEntry(kFieldFloat)},
      {"getBool", ObjectReaderEntry(kFieldBool)},
      {"getStr", ObjectReaderEntry(kFieldString)},
      {"getPath", ObjectReaderEntry(kFieldPath)},
      {"getSprite", ObjectReaderEntry(kFieldSprite)},
      {"getRect", ObjectReaderEntry(kFieldRect)},
      {"getPoint", ObjectReaderEntry(kFieldPoint)},
      {"getLink", ObjectReaderEntry(kFieldLink)},
      {"getLinks", ObjectReaderEntry(kFieldLinkList)},
      {"debug", LuaEntry<DebugBody>},
      {"getPoints", ObjectReaderEntry(kFieldPointList)},
      {"getRects", ObjectReaderEntry(kFieldRectList)},
      {"getSprites", ObjectReaderEntry(kFieldSpriteList)},
      {"getBools", ObjectReaderEntry(kFieldBoolList)},
      {"getPaths", ObjectReaderEntry(kFieldPathList)},
      {"getInts", ObjectReaderEntry(kFieldIntList)},
      {"getFloats", ObjectReaderEntry(kFieldFloatList)},
      {"getTexts", ObjectReaderEntry(kFieldTextList)},
      {"getTextStr", LuaEntry<GetTextStrBody>},
      {"duplicate", LuaEntry<DuplicateBody>},
      {"create", LuaEntry<CreateBody>},
      {"remove", LuaEntry<RemoveBody>},
      {"to", LuaEntry<ToBody>},
      {"info", LuaEntry<InfoBody>},
      {"curveAt", LuaEntry<CurveBody<TCurveQuery::kAt>>},
      {"curveDirection", LuaEntry<CurveBody<TCurveQuery::kDirection>>},
      {"curveDerivate", LuaEntry<CurveBody<TCurveQuery::kDerivate>>},
  };
  return methods;
}
