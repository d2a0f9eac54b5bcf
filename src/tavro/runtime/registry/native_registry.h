#pragma once
// The native registry: constant records of every class, enumeration and
// type that the run time offers scripts natively. The built-in
// declarations read them once at start-up; nothing writes them.
//
// Arrays of methods, parameters, properties, fields and enumeration values
// end with a record whose name is null. Parameter-name arrays have no end
// record: they are as long as the parameter list.
#include <cstdint>
#include <vector>

#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_record.h"
#include "tavro/runtime/core/native_entry.h"

struct NativeParam {
  const char* name = nullptr;
  int32_t type = 0;
};

struct NativeMethod {
  const char* name = nullptr;  // "Init" marks a constructor
  uint8_t plain = 0;           // 0: the first parameter is the receiver
  NativeEntryInfo native;      // its entry and slot layout
  int32_t returnType = 0;
  const NativeParam* params = nullptr;  // null when there are none
  uint8_t isVirtual = 0;
  const char* const* paramNames = nullptr;  // may be null
};

struct NativeProperty {
  const char* name = nullptr;
  uint8_t isStatic = 0;
  uint8_t member = 0;  // 1: getter and setter take the object as receiver
  NativeEntryInfo getter;
  NativeEntryInfo setter;  // entry 0: read-only
  int32_t type = 0;
};

struct NativeField {
  const char* name = nullptr;
  int32_t type = 0;
  int32_t offset = 0;
};

struct NativeClass {
  const char* name = nullptr;
  int32_t size = 0;  // above 0: a value class of that many bytes
  ValueRoutine1 destroy = nullptr;
  ValueRoutine2 copy = nullptr;
  ValueRoutine2 assign = nullptr;
  const NativeMethod* methods = nullptr;  // never null
  const NativeProperty* properties = nullptr;
  const NativeField* fields = nullptr;
  const char* base = nullptr;  // "Game" or "Object" on the behaviour classes
  // The native table whose entries 1.. give the behaviour hooks' defaults.
  const TavroWord* prototype = nullptr;
  uint8_t pointerClass = 0;
  uint8_t leadingDestructor = 0;
};

struct NativeEnumValue {
  const char* name = nullptr;
  int32_t value = 0;
  int32_t reserved = 0;
};

struct NativeEnum {
  const char* name = nullptr;
  int32_t reserved = 0;
  const NativeEnumValue* values = nullptr;  // never null
};

// The type codes: indices into NativeTypes().
namespace tc {
enum : int32_t {
  String, Void, CharArray, RefString, Char, Bool, Int, Range, StringArray, WString,
  RefWString, WStringArray, Float, RefInt, Long, RefLong, RefFloat, Double, RefDouble, Mat3,
  Vec3, Mat4, Vec4, RefMat4, Vec2, RefVec2, RefVec3, RefVec4, Path, RefPath,
  Point, RefPoint, Color, RefColor, IntArray, Sprite, RefSprite, Rect, RefRect, Text,
  RefText, Regex, RegexVoidFunc, RegexStringFunc, DateTime, RefDateTime, File, Ease, Action, ActiveAction,
  Animation, Character, Font, Object, B2Body, Movie, B2Transform, B2FixtureDef, B2Fixture, B2BodyType,
  B2JointEdge, B2ContactEdge, B2World, B2Joint, B2BodyDef, B2AABB, B2JointType, UserData, B2JointDef, B2MouseJointDef,
  B2ContactFilter, B2QueryCallback, B2RayCastCallback, B2Contact, B2ShapeType, B2Filter, TextRenderHook, ActiveText,
  TextAlignment, TextTextHook,
  EventType, MouseEvent, KestraluneListener, KesField, KesObjPtr, GameBehaviour, KeyEvent, ControllerEvent,
  ObjectBehaviour, IntCompareFunc,
  Count
};
}  // namespace tc

constexpr int32_t kNativeClassCount = 58;
constexpr int32_t kNativeEnumCount = 6;
constexpr int32_t kNativeTypeCount = tc::Count;
static_assert(kNativeTypeCount == 90);

// The 90 type records, indexed by type code.
const std::vector<bpType>& NativeTypes();
// The 58 class records in declaration order.
const NativeClass* NativeClasses();
// The 6 enumeration records in declaration order.
const NativeEnum* NativeEnums();

// The number of records of an array before its end record.
template <class Record>
int32_t RecordCount(const Record* records) {
  int32_t n = 0;
  if (records != nullptr)
    while (records[n].name != nullptr) ++n;
  return n;
}
