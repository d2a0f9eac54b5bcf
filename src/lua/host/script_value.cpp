/*
 * Holds one value of a kind chosen at run time on its way between engine and Lua. The kind decides
 * where the data sits: scalars, points and rectangles lie in a union, while strings, sprites,
 * object handles, texts and lists lie in a heap object owned through an untyped pointer. Setters
 * replace the old value with a copy, getters give the payload or a default, and conversions read
 * through getters and write back through setters. Pushing to Lua branches on the same kind. Two
 * free functions at the end move object lists between Lua tables and the engine.
 */
#include "lua/host/script_value.h"

#include <cstdio>

#include "foundation/text/text_convert.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "lua/host/lua_tables.h"
#include "objectmodel/database.h"
#include "objectmodel/object_path.h"

namespace {

const char16_t kPathPrefix[] = u"kespath:";
// Must equal the number of characters in kPathPrefix without its terminator: seven letters and the
// colon.
constexpr size_t kPathPrefixLength = 8;

// Takes off a single prefix: "kespath:a" gives "a", while "kespath:kespath:a" gives "kespath:a".
// Text without the prefix comes back unchanged.
TString WithoutPathPrefix(const TString& text) {
  if (text.compare(0, kPathPrefixLength, kPathPrefix) == 0) return text.substr(kPathPrefixLength);
  return text;
}

// One constant per type, built at the first call and kept until the process ends, so a getter can
// return a reference even when there is no payload.
template <class T>
const T& Default() {
  static const T value{};
  return value;
}

const TLanguageText& DefaultText() {
  static const TLanguageText text;  // "", "", -1
  return text;
}

// The pointer is untyped, so the kind has to name the exact type the setter allocated. A new kind
// with a heap payload needs its case here, since the default branch frees nothing.
void DeletePayload(int32_t kind, void* heap) {
  switch (kind) {
    case kArgString:
    case kArgPath:
      delete static_cast<TString*>(heap);
      break;
    case kArgSprite:
      delete static_cast<TSprite*>(heap);
      break;
    case kArgObject:
      delete static_cast<TKesObjRef*>(heap);
      break;
    case kArgText:
      delete static_cast<TLanguageText*>(heap);
      break;
    case kArgIntList:
      delete static_cast<TIntList*>(heap);
      break;
    case kArgFloatList:
      delete static_cast<TFloatList*>(heap);
      break;
    case kArgPointList:
      delete static_cast<TPointList*>(heap);
      break;
    case kArgRectList:
      delete static_cast<TRectList*>(heap);
      break;
    case kArgStringList:
    case kArgPathList:
      delete static_cast<TStringList*>(heap);
      break;
    case kArgSpriteList:
      delete static_cast<TSpriteList*>(heap);
      break;
    case kArgObjectList:
      delete static_cast<TKesObjRefList*>(heap);
      break;
    case kArgTextList:
      delete static_cast<TTextList*>(heap);
      break;
    case kArgBoolList:
      delete static_cast<TBoolList*>(heap);
      break;
    default:
      break;
  }
}

}  // namespace

// The payload has to go while kind_ still tells its type. Afterwards the pointer is null, so a
// second call, or the destructor after it, deletes nothing.
void TScriptValue::Clear() {
  if (heap_) DeletePayload(kind_, heap_);
  heap_ = nullptr;
  kind_ = kArgNone;
  inline_.d = 0;
}

// Kinds 6 to 20 get their kind but no heap object, so HasPayload is false and the getters answer
// with defaults. The declared-only kinds 21 and 22 fall outside the range and end as kArgNone.
void TScriptValue::SetKind(int32_t kind) {
  Clear();
  if (kind < kArgBool || kind > kArgBoolList) return;
  kind_ = kind;
  // The union has one active member; point and rectangle need their own default object, the
  // remaining kinds start from a zeroed number.
  switch (kind) {
    case kArgPoint:
      inline_.point = TPoint();
      break;
    case kArgRect:
      inline_.rect = TRect();
      break;
    default:
      inline_.d = 0;
      break;
  }
}

void TScriptValue::SetBool(bool value) {
  Clear();
  kind_ = kArgBool;
  inline_.b = value;
}

void TScriptValue::SetInt(int32_t value) {
  Clear();
  kind_ = kArgInt;
  inline_.i = value;
}

void TScriptValue::SetFloat(double value) {
  Clear();
  kind_ = kArgFloat;
  inline_.d = value;
}

void TScriptValue::SetPoint(const TPoint& value) {
  Clear();
  kind_ = kArgPoint;
  inline_.point = value;
}

void TScriptValue::SetRect(const TRect& value) {
  Clear();
  kind_ = kArgRect;
  inline_.rect = value;
}

// The copy is made before Clear because the argument may be this value's own string, as in
// v.SetString(v.GetString()); clearing first would delete the text about to be copied. The other
// heap setters keep the same order.
void TScriptValue::SetString(const TString& value) {
  TString* copy = new TString(value);
  Clear();
  kind_ = kArgString;
  heap_ = copy;
}

void TScriptValue::SetPath(const TString& value) {
  // The prefix is removed on the way in, so GetPath and PushToLua hand out the bare path.
  TString* copy = new TString(WithoutPathPrefix(value));
  Clear();
  kind_ = kArgPath;
  heap_ = copy;
}

void TScriptValue::SetSprite(const TSprite& value) {
  TSprite* copy = new TSprite(value);
  Clear();
  kind_ = kArgSprite;
  heap_ = copy;
}

void TScriptValue::SetLink(const TKesObjRef& value) {
  // A value that already holds an object handle keeps that handle and only changes what it refers
  // to. Otherwise a new handle is made before the old payload goes.
  if (TKesObjRef* held = Payload<TKesObjRef>(kArgObject)) {
    held->Assign(value);
    return;
  }
  TKesObjRef* copy = new TKesObjRef(value);
  Clear();
  kind_ = kArgObject;
  heap_ = copy;
}

// A null object is accepted and still leaves a payload: the kind is kArgObject and HasPayload is
// true, unlike after SetKind(kArgObject). ConvertStringToObject uses this for an empty reference.
void TScriptValue::SetObject(TKestraluneObject* object) {
  TKesObjRef* handle = new TKesObjRef(object);
  Clear();
  kind_ = kArgObject;
  heap_ = handle;
}

void TScriptValue::SetText(const TLanguageText& value) {
  TLanguageText* copy = new TLanguageText(value);
  Clear();
  kind_ = kArgText;
  heap_ = copy;
}

// Shared by the list setters. The kind and T must be paired as in DeletePayload, because the
// payload is cast by kind alone. String and path lists share a type but not a kind, so going from
// one to the other builds a new list.
template <class T>
void TScriptValue::SetList(int32_t kind, const T& value) {
  if (T* held = Payload<T>(kind)) {
    // The argument can be the held list itself, taken from a getter; then there is nothing to do.
    if (held != &value) *held = value;
    return;
  }
  T* copy = new T(value);
  Clear();
  kind_ = kind;
  heap_ = copy;
}

void TScriptValue::SetIntList(const TIntList& value) { SetList(kArgIntList, value); }
void TScriptValue::SetFloatList(const TFloatList& value) { SetList(kArgFloatList, value); }
void TScriptValue::SetPointList(const TPointList& value) { SetList(kArgPointList, value); }
void TScriptValue::SetRectList(const TRectList& value) { SetList(kArgRectList, value); }
void TScriptValue::SetStringList(const TStringList& value) { SetList(kArgStringList, value); }
void TScriptValue::SetPathList(const TStringList& value) { SetList(kArgPathList, value); }
void TScriptValue::SetSpriteList(const TSpriteList& value) { SetList(kArgSpriteList, value); }
void TScriptValue::SetObjectList(const TKesObjRefList& value) { SetList(kArgObjectList, value); }
void TScriptValue::SetTextList(const TTextList& value) { SetList(kArgTextList, value); }
void TScriptValue::SetBoolList(const TBoolList& value) { SetList(kArgBoolList, value); }

// ---- getters -----------------------------------------------------------------

bool TScriptValue::GetBool() const { return kind_ == kArgBool && inline_.b; }
// Getters do not convert between kinds: a float value of 3.0 gives 0 here until ConvertFloatToInt
// has changed its kind.
int32_t TScriptValue::GetInt() const { return kind_ == kArgInt ? inline_.i : 0; }
// Narrows the stored double; GetDouble gives it in full.
float TScriptValue::GetFloat() const { return kind_ == kArgFloat ? static_cast<float>(inline_.d) : 0.0f; }
double TScriptValue::GetDouble() const { return kind_ == kArgFloat ? inline_.d : 0.0; }
// The fallback for a wrong kind is (-1, -1), which differs from the point that SetKind(kArgPoint)
// stores.
TPoint TScriptValue::GetPoint() const { return kind_ == kArgPoint ? inline_.point : TPoint(-1, -1); }
TRect TScriptValue::GetRect() const { return kind_ == kArgRect ? inline_.rect : TRect(); }

// The reference points into the payload and ends with the next Clear or change of kind; callers
// that keep the text longer need a copy.
const TString& TScriptValue::GetString() const {
  const TString* s = Payload<TString>(kArgString);
  return s ? *s : Default<TString>();
}
const TString& TScriptValue::GetPath() const {
  const TString* s = Payload<TString>(kArgPath);
  return s ? *s : Default<TString>();
}
const TSprite& TScriptValue::GetSprite() const {
  const TSprite* s = Payload<TSprite>(kArgSprite);
  return s ? *s : Default<TSprite>();
}
// Writes into the caller's handle and releases it when there is no object payload, so a link from
// an earlier call does not remain in it.
void TScriptValue::GetLink(TKesObjRef& out) const {
  const TKesObjRef* h = Payload<TKesObjRef>(kArgObject);
  if (h) {
    out.Assign(*h);
  } else {
    out.Release();
  }
}
const TLanguageText& TScriptValue::GetText() const {
  const TLanguageText* t = Payload<TLanguageText>(kArgText);
  return t ? *t : DefaultText();
}

// Generates the list getters. Payload compares the kind first, so a path list read through
// GetStringList gives the empty default although both use TStringList.
#define KES_LIST_GETTER(Name, Type, Kind)   \
  const Type& TScriptValue::Name() const {  \
    const Type* list = Payload<Type>(Kind); \
    return list ? *list : Default<Type>();  \
  }
KES_LIST_GETTER(GetIntList, TIntList, kArgIntList)
KES_LIST_GETTER(GetFloatList, TFloatList, kArgFloatList)
KES_LIST_GETTER(GetPointList, TPointList, kArgPointList)
KES_LIST_GETTER(GetRectList, TRectList, kArgRectList)
KES_LIST_GETTER(GetStringList, TStringList, kArgStringList)
KES_LIST_GETTER(GetPathList, TStringList, kArgPathList)
KES_LIST_GETTER(GetSpriteList, TSpriteList, kArgSpriteList)
KES_LIST_GETTER(GetObjectList, TKesObjRefList, kArgObjectList)
KES_LIST_GETTER(GetTextList, TTextList, kArgTextList)
KES_LIST_GETTER(GetBoolList, TBoolList, kArgBoolList)
#undef KES_LIST_GETTER

// ---- appenders ---------------------------------------------------------------

template <class T>
T& TScriptValue::ListFor(int32_t kind) {
  if (T* held = Payload<T>(kind)) return *held;
  T* list = new T();
  Clear();
  kind_ = kind;
  heap_ = list;
  return *list;
}

void TScriptValue::AppendInt(int32_t value) { ListFor<TIntList>(kArgIntList).push_back(value); }
void TScriptValue::AppendFloat(float value) { ListFor<TFloatList>(kArgFloatList).push_back(value); }
void TScriptValue::AppendPoint(const TPoint& value) { ListFor<TPointList>(kArgPointList).push_back(value); }
void TScriptValue::AppendRect(const TRect& value) { ListFor<TRectList>(kArgRectList).push_back(value); }
void TScriptValue::AppendString(const TString& value) { ListFor<TStringList>(kArgStringList).emplace_back(value); }
// Strips the prefix from the single path, as SetPath does; SetPathList copies its entries as they
// are.
void TScriptValue::AppendPath(const TString& value) {
  ListFor<TStringList>(kArgPathList).emplace_back(WithoutPathPrefix(value));
}
void TScriptValue::AppendSprite(const TSprite& value) { ListFor<TSpriteList>(kArgSpriteList).push_back(value); }
void TScriptValue::AppendObject(TKestraluneObject* object) {
  ListFor<TKesObjRefList>(kArgObjectList).PushBackObject(object);
}
void TScriptValue::AppendBool(bool value) { ListFor<TBoolList>(kArgBoolList).PushBack(value); }

// ---- copy and conversions ------------------------------------------------------

void TScriptValue::CopyTo(TScriptValue& target) const {
  // Several branches clear the target first, which would destroy the source if both were the same
  // value.
  if (&target == this) return;
  switch (kind_) {
    case kArgNone:
      target.Clear();
      return;
    case kArgBool:
      target.SetBool(inline_.b);
      return;
    case kArgInt:
      target.SetInt(inline_.i);
      return;
    case kArgFloat:
      target.SetFloat(inline_.d);
      return;
    case kArgPoint:
      target.SetPoint(inline_.point);
      return;
    case kArgRect:
      target.SetRect(inline_.rect);
      return;
    default:
      break;
  }
  // A kind without payload stays so in the copy; going through the getters would turn it into a
  // payload holding the default.
  if (!heap_) {
    target.SetKind(kind_);
    return;
  }
  switch (kind_) {
    case kArgString:
      target.SetString(GetString());
      break;
    // SetPath would strip once more: a stored "kespath:a", left from "kespath:kespath:a", would
    // arrive as "a".
    case kArgPath: {
      // Stored without the prefix already; copy as it is.
      TString* copy = new TString(GetPath());
      target.Clear();
      target.kind_ = kArgPath;
      target.heap_ = copy;
      break;
    }
    case kArgSprite:
      target.SetSprite(GetSprite());
      break;
    case kArgObject:
      // With the target cleared, SetLink builds a new handle instead of assigning into one the
      // target already held.
      target.Clear();
      target.SetLink(*static_cast<const TKesObjRef*>(heap_));
      break;
    case kArgText:
      target.SetText(GetText());
      break;
    case kArgIntList:
      target.SetIntList(GetIntList());
      break;
    case kArgFloatList:
      target.SetFloatList(GetFloatList());
      break;
    case kArgPointList:
      target.SetPointList(GetPointList());
      break;
    case kArgRectList:
      target.SetRectList(GetRectList());
      break;
    case kArgStringList:
      target.SetStringList(GetStringList());
      break;
    case kArgPathList:
      target.SetPathList(GetPathList());
      break;
    case kArgSpriteList:
      target.SetSpriteList(GetSpriteList());
      break;
    case kArgObjectList:
      target.SetObjectList(GetObjectList());
      break;
    case kArgTextList:
      target.SetTextList(GetTextList());
      break;
    case kArgBoolList:
      target.SetBoolList(GetBoolList());
      break;
    default:
      target.Clear();
      break;
  }
}

// The number is read before SetInt clears the value. For example, 2.9 becomes 2 and -2.9 becomes
// -2. Other kinds, int among them, return false and stay as they are.
bool TScriptValue::ConvertFloatToInt() {
  if (kind_ != kArgFloat) return false;
  SetInt(LuaNumberToInt(inline_.d));
  return true;
}

// An empty value counts as an empty list, but a float list without payload is refused. The
// integers are gathered in a separate list because SetIntList deletes the floats being read.
bool TScriptValue::ConvertFloatListToIntList() {
  if (kind_ == kArgNone) {
    SetIntList(TIntList());
    return true;
  }
  if (kind_ != kArgFloatList || !heap_) return false;
  TIntList ints;
  ints.reserve(GetFloatList().size());
  for (float f : GetFloatList()) ints.push_back(LuaNumberToInt(f));
  SetIntList(ints);
  return true;
}

// Turns a reference in text form into an object handle. An empty value or a string without payload
// becomes a null object. If there is no database or the text does not resolve, the result is false
// and the string remains.
bool TScriptValue::ConvertStringToObject() {
  if (kind_ == kArgNone || (kind_ == kArgString && !heap_)) {
    SetObject(nullptr);
    return true;
  }
  if (kind_ != kArgString) return false;
  TKestralune* db = GetScriptDatabase();
  if (!db) return false;
  // Refers to the payload, so it must not be used after SetObject or SetLink has replaced the
  // value.
  const TString& text = GetString();
  int table = 0;
  int id = 0;
  // A pair with id -2 stands for the database's AnyObject, whatever the table number: "(3,-2)"
  // reads two numbers and takes this branch, while "(3,7)" goes on to the general lookup.
  if (std::sscanf(WideToUtf8(text).c_str(), "(%d,%d)", &table, &id) == 2 && id == -2) {
    SetObject(db->AnyObject());
    return true;
  }
  TKesObjRef found;
  if (!ResolveObjectReference(*db, text, found, true)) return false;
  SetLink(found);
  return true;
}

// Works as a whole or not at all: objects are gathered aside, so one name that does not resolve
// returns false with the string list intact. Pairs with id -2 have no branch of their own here and
// go through the general lookup.
bool TScriptValue::ConvertStringListToObjectList() {
  if (kind_ == kArgNone) {
    SetObjectList(TKesObjRefList());
    return true;
  }
  if (kind_ != kArgStringList || !heap_) return false;
  TKestralune* db = GetScriptDatabase();
  if (!db) return false;
  TKesObjRefList objects;
  for (const TCompactString& name : GetStringList()) {
    TKesObjRef found;
    if (!ResolveObjectReference(*db, name.ToWide(), found, true)) return false;
    objects.PushBack(found, true);
  }
  SetObjectList(objects);
  return true;
}

void TScriptValue::PushToLua() const { PushToLua(GetCallingLuaState()); }

// Pushes one value or nothing. An empty value, a missing payload and a stack that cannot grow push
// nothing and report nothing, so a caller counting results has to compare the stack top.
void TScriptValue::PushToLua(lua_State* L) const {
  if (!L) return;
  // A list pushes a table and one entry at a time.
  if (!lua_checkstack(L, 3)) return;
  switch (kind_) {
    case kArgBool:
      lua_pushboolean(L, inline_.b);
      return;
    case kArgInt:
      lua_pushinteger(L, inline_.i);
      return;
    case kArgFloat:
      lua_pushnumber(L, inline_.d);
      return;
    case kArgPoint:
      PushLuaPoint(L, inline_.point);
      return;
    case kArgRect:
      PushLuaRect(L, inline_.rect);
      return;
    case kArgString:
    case kArgPath: {
      // Kinds 6 and 7 push even without payload: the empty string.
      const std::string utf8 = WideToUtf8(kind_ == kArgString ? GetString() : GetPath());
      // Passing the length keeps zero bytes inside the text.
      lua_pushlstring(L, utf8.data(), utf8.size());
      return;
    }
    default:
      break;
  }
  // The kinds below need their payload; those above have already returned.
  if (!heap_) return;
  switch (kind_) {
    case kArgSprite:
      PushLuaSprite(L, GetSprite());
      break;
    case kArgObject:
      PushObjectRef(L, *static_cast<const TKesObjRef*>(heap_));
      break;
    case kArgText:
      PushLuaText(L, GetText());
      break;
    case kArgIntList:
      PushLuaIntList(L, GetIntList());
      break;
    case kArgFloatList:
      PushLuaFloatList(L, GetFloatList());
      break;
    case kArgPointList:
      PushLuaPointList(L, GetPointList());
      break;
    case kArgRectList:
      PushLuaRectList(L, GetRectList());
      break;
    case kArgStringList:
    case kArgPathList:
      PushLuaStringList(L, kind_ == kArgStringList ? GetStringList() : GetPathList());
      break;
    case kArgSpriteList:
      PushLuaSpriteList(L, GetSpriteList());
      break;
    case kArgObjectList:
      PushObjectList(L, GetObjectList());
      break;
    case kArgTextList:
      PushLuaTextList(L, GetTextList());
      break;
    case kArgBoolList:
      PushLuaBoolList(L, GetBoolList());
      break;
    default:
      break;
  }
}

// ---- object lists --------------------------------------------------------------

bool ReadLuaObjectList(lua_State* L, TKesObjRefList& out, int index) {
  // Entries are pushed during the loop, so a relative index such as -1 would soon mean the entry
  // instead of the table.
  const int table = lua_absindex(L, index);
  if (!lua_istable(L, table)) return false;
  const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, table));
  // May be null; object userdata are still read then, but a string entry ends the read with false.
  TKestralune* db = GetScriptDatabase();
  for (lua_Integer i = 1; i <= count; ++i) {
    const int type = lua_geti(L, table, i);
    bool ok = true;
    if (type == LUA_TNIL) {
      // skipped
    } else if (TKestraluneObject* object = TestLuaObject(L, -1)) {
      out.PushBackObject(object);
    } else if (type == LUA_TSTRING && db) {
      // The handle lives only between Lua calls that cannot raise.
      TKesObjRef found;
      ok = ResolveObjectReference(*db, TString::ConstructFromUtf8(lua_tostring(L, -1)), found, true);
      if (ok) out.PushBack(found, true);
    } else {
      ok = false;
    }
    // Pops the entry before the failure check, so the stack has its old height on both ways out.
    lua_pop(L, 1);
    if (!ok) return false;
  }
  return true;
}

// Leaves one new table on the stack, with the objects at 1 to count.
void PushObjectList(lua_State* L, const TKesObjRefList& list) {
  const int count = static_cast<int>(list.size());
  lua_createtable(L, count, 0);
  luaL_setmetatable(L, kTableMetatableName);
  for (int i = 0; i < count; ++i) {
    PushLuaObject(L, list.GetObject(static_cast<size_t>(i)));
    // The raw store bypasses metamethods of the metatable set above. It pops the object, so the
    // table is back on top for the next round.
    lua_rawseti(L, -2, i + 1);
  }
}
