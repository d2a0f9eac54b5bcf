#pragma once
// TScriptValue: the tagged value that crosses between engine and Lua (command
// arguments and results, hook arguments and results, field values handed to
// scripts). Its kind codes are the argument-type codes of command syntaxes.
// A value owns its payload; copies are explicit (CopyTo).
#include <cstdint>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "lua/host/lua_api.h"
#include "objectmodel/field_value.h"
#include "objectmodel/object_ref.h"

enum TArgType : int32_t {
  kArgNone = 0,
  kArgBool = 1,
  kArgInt = 2,
  kArgFloat = 3,
  kArgPoint = 4,
  kArgRect = 5,
  kArgString = 6,
  kArgPath = 7,
  kArgSprite = 8,
  kArgObject = 9,
  kArgText = 10,
  kArgIntList = 11,
  kArgFloatList = 12,
  kArgPointList = 13,
  kArgRectList = 14,
  kArgStringList = 15,
  kArgPathList = 16,
  kArgSpriteList = 17,
  kArgObjectList = 18,
  kArgTextList = 19,
  kArgBoolList = 20,
  kArgVariant = 21,  // declared argument types only, never the kind of a value
  kArgLuaTable = 22,
};

class TScriptValue {
 public:
  TScriptValue() = default;
  ~TScriptValue() { Clear(); }
  TScriptValue(const TScriptValue&) = delete;
  TScriptValue& operator=(const TScriptValue&) = delete;

  int32_t GetKind() const { return kind_; }
  // Kinds 6 to 20: whether a payload is held (SetKind leaves none).
  bool HasPayload() const { return heap_ != nullptr; }

  void Clear();
  // An empty value of the kind; a kind outside 1..20 leaves the value empty.
  void SetKind(int32_t kind);

  void SetBool(bool value);
  void SetInt(int32_t value);
  void SetFloat(double value);
  void SetPoint(const TPoint& value);
  void SetRect(const TRect& value);
  void SetString(const TString& value);
  // Drops one leading "kespath:".
  void SetPath(const TString& value);
  void SetSprite(const TSprite& value);
  void SetLink(const TKesObjRef& value);
  void SetObject(TKestraluneObject* object);
  void SetText(const TLanguageText& value);
  void SetIntList(const TIntList& value);
  void SetFloatList(const TFloatList& value);
  void SetPointList(const TPointList& value);
  void SetRectList(const TRectList& value);
  void SetStringList(const TStringList& value);
  void SetPathList(const TStringList& value);
  void SetSpriteList(const TSpriteList& value);
  void SetObjectList(const TKesObjRefList& value);
  void SetTextList(const TTextList& value);
  void SetBoolList(const TBoolList& value);

  // The payload, or the kind's default when the kind differs or no payload
  // is held.
  bool GetBool() const;
  int32_t GetInt() const;
  float GetFloat() const;
  double GetDouble() const;
  TPoint GetPoint() const;
  TRect GetRect() const;
  const TString& GetString() const;
  const TString& GetPath() const;
  const TSprite& GetSprite() const;
  void GetLink(TKesObjRef& out) const;
  const TLanguageText& GetText() const;
  const TIntList& GetIntList() const;
  const TFloatList& GetFloatList() const;
  const TPointList& GetPointList() const;
  const TRectList& GetRectList() const;
  const TStringList& GetStringList() const;
  const TStringList& GetPathList() const;
  const TSpriteList& GetSpriteList() const;
  const TKesObjRefList& GetObjectList() const;
  const TTextList& GetTextList() const;
  const TBoolList& GetBoolList() const;

  void AppendInt(int32_t value);
  void AppendFloat(float value);
  void AppendPoint(const TPoint& value);
  void AppendRect(const TRect& value);
  void AppendString(const TString& value);
  void AppendPath(const TString& value);
  void AppendSprite(const TSprite& value);
  void AppendObject(TKestraluneObject* object);
  void AppendBool(bool value);

  void CopyTo(TScriptValue& target) const;
  // Float to int, truncated toward zero and saturated; NaN gives 0.
  bool ConvertFloatToInt();
  bool ConvertFloatListToIntList();
  bool ConvertStringToObject();
  bool ConvertStringListToObjectList();

  // Onto the calling thread's stack (GetCallingLuaState); kinds 8 to 20
  // without payload push nothing.
  void PushToLua() const;
  void PushToLua(lua_State* L) const;

 private:
  template <class T>
  T* Payload(int32_t kind) const {
    return kind_ == kind ? static_cast<T*>(heap_) : nullptr;
  }
  template <class T>
  T& ListFor(int32_t kind);
  template <class T>
  void SetList(int32_t kind, const T& value);

  int32_t kind_ = kArgNone;
  union {
    bool b;
    int32_t i;
    double d;
    TPoint point;
    TRect rect;
  } inline_{.d = 0};
  void* heap_ = nullptr;
};

// t[1] .. t[raw length] of the table at `index` into `out` (metamethods
// honoured): nil skipped, an object userdata or a string naming an object
// added, anything else stops the read with false. May raise Lua errors.
bool ReadLuaObjectList(lua_State* L, TKesObjRefList& out, int index);
// A list proxy of the objects (metatable "Kestralune.TKestraluneTable").
void PushObjectList(lua_State* L, const TKesObjRefList& list);
