/*
 * Builds the constant tables from which scripts learn the native types, classes and enumerations.
 * MakeTypes fills one record per type code, MakeClasses joins size, value routines, hooks and
 * member arrays into one record per class, and the enumerations are plain constant arrays. The
 * three functions at the end hand these tables out; types and classes are built on the first call
 * and then kept for the life of the program. Records refer to each other by type code and by raw
 * pointer, so code order, array order and the lifetime of the pointed-to storage all matter. The
 * behaviour classes take an extra path: MakeHooks turns a short list of hooks into method records
 * whose natives forward to a numbered slot.
 */
#include "tavro/runtime/registry/native_registry.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_math.h>
#include <box2d/b2_mouse_joint.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "objectmodel/field_value.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/runtime/bridge/engine_values.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/core/trampolines.h"
#include "tavro/runtime/engine/engine_features.h"
#include "tavro/runtime/library/library_members.h"
#include "tavro/runtime/registry/basic_natives.h"
#include "tavro/runtime/registry/calendar_natives.h"
#include "tavro/runtime/registry/geometry_natives.h"
#include "tavro/runtime/registry/physics_natives.h"

namespace {

// Plain bytes of a fixed size (the float vectors and the colour).
template <size_t N>
struct Bytes {
  // Serves as both the copy and the assign routine, because plain floats own nothing that must be
  // released first. memmove keeps a value assigned to itself well defined, which memcpy would not.
  static TavroWord Copy(TavroWord place, TavroWord source) {
    std::memmove(reinterpret_cast<void*>(place), reinterpret_cast<const void*>(source), N);
    return place;
  }
};

// The calendar time: nine calendar ints, four reserved bytes, the 64-bit time.
constexpr int32_t kDateTimeSize = sizeof(calendar_natives::DateTimeValue);

// ---- the type table ------------------------------------------------------

bpType Kind(TypeKind k, bool ref = false) {
  // Makes a type that its kind alone describes, such as Int or String; ref marks the by-reference
  // form, which has a type code of its own.
  bpType t(k);
  t.isRef = ref ? 1 : 0;
  return t;
}
// Makes a type that needs a name beside its kind, since every struct, class, enum or native
// pointer shares its kind with others.
bpType Named(TypeKind k, const char* name, bool ref = false) {
  bpType t(k);
  t.name = name;
  t.isRef = ref ? 1 : 0;
  return t;
}

// Each statement writes the slot of its own code, so the order of the statements is free. A code
// added to tc without a line here would keep a default bpType in its slot.
std::vector<bpType> MakeTypes() {
  using K = TypeKind;
  // Sized in full before the first write, because the lambdas and statements below assign by index
  // and do not append.
  std::vector<bpType> t(kNativeTypeCount);
  // These helpers differ just in the kind they store: Struct for values, Class for script-visible
  // classes, Enum for enumerations and PObject for Box2D objects held by pointer.
  auto value = [&](int32_t code, const char* name) { t[size_t(code)] = Named(K::Struct, name); };
  auto refValue = [&](int32_t code, const char* name) { t[size_t(code)] = Named(K::Struct, name, true); };
  auto cls = [&](int32_t code, const char* name) { t[size_t(code)] = Named(K::Class, name); };
  auto enm = [&](int32_t code, const char* name) { t[size_t(code)] = Named(K::Enum, name); };
  auto ptr = [&](int32_t code, const char* name) { t[size_t(code)] = Named(K::PObject, name); };

  t[tc::String] = Kind(K::String);
  t[tc::Void] = Kind(K::Void);
  // An array type carries its element type as a nested record, so the element is spelled out here
  // and not given by its type code.
  t[tc::CharArray] = bpType(K::Array, Kind(K::Char));
  t[tc::RefString] = Kind(K::String, true);
  t[tc::Char] = Kind(K::Char);
  t[tc::Bool] = Kind(K::Bool);
  t[tc::Int] = Kind(K::Int);
  t[tc::Range] = Kind(K::Range);
  t[tc::StringArray] = bpType(K::Array, Kind(K::String));
  value(tc::WString, "wstring");
  refValue(tc::RefWString, "wstring");
  // The element repeats the record that value() stores for wstring, as an array cannot point at
  // another slot of the table.
  t[tc::WStringArray] = bpType(K::Array, Named(K::Struct, "wstring"));
  t[tc::Float] = Kind(K::Float);
  t[tc::RefInt] = Kind(K::Int, true);
  t[tc::Long] = Kind(K::Long);
  t[tc::RefLong] = Kind(K::Long, true);
  t[tc::RefFloat] = Kind(K::Float, true);
  t[tc::Double] = Kind(K::Double);
  t[tc::RefDouble] = Kind(K::Double, true);
  value(tc::Mat3, "mat3");
  value(tc::Vec3, "vec3");
  value(tc::Mat4, "mat4");
  value(tc::Vec4, "vec4");
  refValue(tc::RefMat4, "mat4");
  value(tc::Vec2, "vec2");
  refValue(tc::RefVec2, "vec2");
  refValue(tc::RefVec3, "vec3");
  refValue(tc::RefVec4, "vec4");
  value(tc::Path, "path");
  refValue(tc::RefPath, "path");
  value(tc::Point, "point");
  refValue(tc::RefPoint, "point");
  value(tc::Color, "Color");
  refValue(tc::RefColor, "Color");
  t[tc::IntArray] = bpType(K::Array, Kind(K::Int));
  value(tc::Sprite, "sprite");
  refValue(tc::RefSprite, "sprite");
  value(tc::Rect, "rect");
  refValue(tc::RefRect, "rect");
  value(tc::Text, "text");
  refValue(tc::RefText, "text");
  cls(tc::Regex, "Regex");
  // In a function type the last record is the result: this one takes a Regex and gives nothing,
  // the next takes a Regex and gives a string.
  t[tc::RegexVoidFunc] = bpType(K::Func, Named(K::Class, "Regex"), Kind(K::Void));
  t[tc::RegexStringFunc] = bpType(K::Func, Named(K::Class, "Regex"), Kind(K::String));
  cls(tc::DateTime, "DateTime");
  // Written out because refValue would store the Struct kind, while DateTime is a Class here even
  // though MakeClasses gives it a byte size.
  t[tc::RefDateTime] = Named(K::Class, "DateTime", true);
  cls(tc::File, "File");
  enm(tc::Ease, "Ease");
  cls(tc::Action, "Action");
  cls(tc::ActiveAction, "ActiveAction");
  cls(tc::Animation, "Animation");
  cls(tc::Character, "Character");
  cls(tc::Font, "Font");
  cls(tc::Object, "Object");
  // The PObject kind goes with the Box2D objects that MakeClasses registers through pointer();
  // scripts hold their address and not a copy.
  ptr(tc::B2Body, "b2Body");
  cls(tc::Movie, "Movie");
  value(tc::B2Transform, "b2Transform");
  value(tc::B2FixtureDef, "b2FixtureDef");
  ptr(tc::B2Fixture, "b2Fixture");
  enm(tc::B2BodyType, "b2BodyType");
  ptr(tc::B2JointEdge, "b2JointEdge");
  ptr(tc::B2ContactEdge, "b2ContactEdge");
  ptr(tc::B2World, "b2World");
  ptr(tc::B2Joint, "b2Joint");
  value(tc::B2BodyDef, "b2BodyDef");
  value(tc::B2AABB, "b2AABB");
  enm(tc::B2JointType, "b2JointType");
  cls(tc::UserData, "userdata");
  value(tc::B2JointDef, "b2JointDef");
  value(tc::B2MouseJointDef, "b2MouseJointDef");
  cls(tc::B2ContactFilter, "b2ContactFilter");
  cls(tc::B2QueryCallback, "b2QueryCallback");
  cls(tc::B2RayCastCallback, "b2RayCastCallback");
  ptr(tc::B2Contact, "b2Contact");
  enm(tc::B2ShapeType, "b2ShapeType");
  value(tc::B2Filter, "b2Filter");
  cls(tc::TextRenderHook, "TextRenderHook");
  cls(tc::ActiveText, "ActiveText");
  enm(tc::TextAlignment, "TextAlignment");
  cls(tc::TextTextHook, "TextTextHook");
  enm(tc::EventType, "EventType");
  value(tc::MouseEvent, "MouseEvent");
  cls(tc::KestraluneListener, "KestraluneListener");
  enm(tc::KesField, "KesField");
  value(tc::KesObjPtr, "KesObjPtr");
  cls(tc::GameBehaviour, "GameBehaviour");
  value(tc::KeyEvent, "KeyEvent");
  value(tc::ControllerEvent, "ControllerEvent");
  cls(tc::ObjectBehaviour, "ObjectBehaviour");
  // Two int parameters followed by a bool result.
  t[tc::IntCompareFunc] = bpType(K::Func, Kind(K::Int), Kind(K::Int), Kind(K::Bool));
  return t;
}

// ---- member arrays -------------------------------------------------------
// A class whose natives are not built here has an empty array; the issue
// that builds them fills it.

const NativeMethod kNoMethods[] = {{}};

// The event records the behaviour hooks receive.
const NativeField kMouseEventFields[] = {
    {"Type", tc::EventType, 0}, {"Position", tc::Point, 4}, {"Button", tc::Int, 12}, {}};
const NativeField kControllerEventFields[] = {{"Type", tc::EventType, 0}, {"X", tc::Float, 4}, {"Axis", tc::Int, 12}, {}};
// The four 4-byte fields at 0, 4, 8 and 12 fill exactly the 16 bytes that MakeClasses gives
// KeyEvent. A field added here needs a larger size there.
const NativeField kKeyEventFields[] = {
    {"Type", tc::EventType, 0}, {"KeyCode", tc::Int, 4}, {"Char", tc::Int, 8}, {"Mod", tc::Int, 12}, {}};

// The script-facing interfaces: their operations have no native.
const NativeParam kTextRenderParams[] = {{"this", tc::TextRenderHook}, {"text", tc::ActiveText}, {"strs", tc::StringArray},
                                         {"widths", tc::IntArray},      {"point", tc::Point},     {"alignment", tc::TextAlignment},
                                         {"alpha", tc::Float},          {}};
// Repeats the names of kTextRenderParams in the same order but without an end record. A parameter
// added to one array must be added to the other, or a reader would run past the shorter one.
const char* const kTextRenderNames[] = {"this", "text", "strs", "widths", "point", "alignment", "alpha"};
// The empty braces leave the native entry at its default. The 0 before them says that the first
// parameter is the receiver, and the 1 marks the operation virtual, so a script class can supply
// it.
const NativeMethod kTextRenderHookMethods[] = {
    {"TextRender", 0, {}, tc::Bool, kTextRenderParams, 1, kTextRenderNames}, {}};
const NativeParam kTextTextParams[] = {{"this", tc::TextTextHook}, {"text", tc::ActiveText}, {}};
const char* const kTextTextNames[] = {"this", "text"};
// Same shape as the record above, with a void result.
const NativeMethod kTextTextHookMethods[] = {{"TextText", 0, {}, tc::Void, kTextTextParams, 1, kTextTextNames}, {}};
const NativeParam kOnEventParams[] = {{"this", tc::KestraluneListener}, {"field", tc::KesField}, {"ptr", tc::KesObjPtr}, {}};
const char* const kOnEventNames[] = {"this", "field", "ptr"};
// The listener's one operation, again virtual and without a native entry.
const NativeMethod kListenerMethods[] = {{"OnEvent", 0, {}, tc::Void, kOnEventParams, 1, kOnEventNames}, {}};

// The behaviour hooks, in slot order from 1. Their records carry the
// forwarding natives; the declarations bind the prototype's defaults.
struct HookRecord {
  // The name under which a script class overrides the hook.
  const char* name;
  // Zero could not stand for "no argument", because it is the code of tc::String.
  int32_t argument;  // type code of the one argument, or -1
  // Null exactly when argument is -1.
  const char* argumentName;
};
// The position decides the slot: Update is at index 2 and so forwards to slot 3. Moving or
// inserting a line shifts the hooks after it to other slots, which must still agree with the table
// from BehaviourDefaults.
constexpr HookRecord kGameHooks[] = {{"Awake", -1, nullptr},
                                     {"FixedUpdate", -1, nullptr},
                                     {"Update", tc::Int, "delta"},
                                     {"Render", -1, nullptr},
                                     {"MouseEvent", tc::MouseEvent, "evt"},
                                     {"KeyboardEvent", tc::KeyEvent, "evt"},
                                     {"ControllerEvent", tc::ControllerEvent, "evt"},
                                     {"SceneChanged", -1, nullptr},
                                     {"OnDestroy", -1, nullptr}};
// The first five slots match the game hooks, then the lists part: slot 6 is OnContact here and
// KeyboardEvent there, and OnDestroy is slot 8 here but 9 there. Slot numbers therefore mean
// nothing without the behaviour kind.
constexpr HookRecord kObjectHooks[] = {{"Awake", -1, nullptr},
                                       {"FixedUpdate", -1, nullptr},
                                       {"Update", tc::Int, "delta"},
                                       {"Render", -1, nullptr},
                                       {"MouseEvent", tc::MouseEvent, "evt"},
                                       {"OnContact", tc::B2Contact, "contact"},
                                       {"OnContactEnd", tc::B2Contact, "contact"},
                                       {"OnDestroy", -1, nullptr}};

// Records of one behaviour class, with the storage they point into.
struct HookTable {
  std::vector<NativeParam> params;        // two per hook: receiver, argument
  // Holds null as the second name of a hook without an argument.
  std::vector<const char*> names;         // two per hook
  std::vector<NativeMethod> methods;
};

// Expands each hook into its parameter records, its names and one method record that points at
// both. The result holds pointers into its own vectors: moving a HookTable keeps them valid,
// copying one would leave them aimed at the source's storage.
template <size_t N>
HookTable MakeHooks(const HookRecord (&hooks)[N], int32_t self) {
  HookTable t;
  // Three per hook leaves room for receiver, argument and end record. The method records take
  // addresses inside this vector while it still grows, so a reallocation would leave them
  // dangling. The game hooks need 22 of the 27 reserved places.
  t.params.reserve(3 * N);
  // Exactly two per hook, reserved for the same reason as the parameters.
  t.names.reserve(2 * N);
  for (size_t i = 0; i < N; ++i) {
    // Parameter lists vary in length, so the start is noted here. Awake and FixedUpdate take two
    // records each, which puts the list of Update at 4.
    const size_t first = t.params.size();
    t.params.push_back({"this", self});
    t.names.push_back("this");
    if (hooks[i].argument >= 0) {
      t.params.push_back({hooks[i].argumentName, hooks[i].argument});
      t.names.push_back(hooks[i].argumentName);
    } else {
      // Fills the unused place so that the names of hook i start at 2 * i whatever the earlier
      // hooks take.
      t.names.push_back(nullptr);
    }
    // Closes this hook's list; without it a reader would run on into the parameters of the next
    // hook.
    t.params.push_back({});
    // Counts the argument without the receiver, which is what ForwarderFor gets; RawEntry is given
    // one more for the receiver.
    const int32_t words = hooks[i].argument >= 0 ? 1 : 0;
    // Slots count from 1 while i counts from 0, as entry 0 of the prototype table is not a hook.
    const TavroWord forwarder = ForwarderFor(static_cast<int32_t>(i) + 1, words);
    t.methods.push_back({hooks[i].name, 0, RawEntry(forwarder, words + 1), tc::Void, &t.params[first], 1,
                         &t.names[2 * i]});
  }
  // RecordCount stops at this null name.
  t.methods.push_back({});
  return t;
}

// The static table is built once and never moved afterwards, which the class record depends on: it
// keeps the bare address of the method array.
const HookTable& GameHookTable() {
  static const HookTable t = MakeHooks(kGameHooks, tc::GameBehaviour);
  return t;
}
const HookTable& ObjectHookTable() {
  static const HookTable t = MakeHooks(kObjectHooks, tc::ObjectBehaviour);
  return t;
}

// ---- the class table -----------------------------------------------------

std::vector<NativeClass> MakeClasses() {
  // The common start of the class records. Pointing methods at kNoMethods keeps the promise that
  // the field is not null, even for ControllerEvent and KeyEvent, which get no member array.
  auto kind = [](const char* name) {
    NativeClass c;
    c.name = name;
    c.methods = kNoMethods;
    return c;
  };
  // Adds the byte size and the destroy, copy and assign routines, in that order. Plain number and
  // geometry values pass null for destroy because they own nothing.
  auto value = [&](const char* name, int32_t size, ValueRoutine1 d, ValueRoutine2 c, ValueRoutine2 a) {
    NativeClass r = kind(name);
    r.size = size;
    r.destroy = d;
    r.copy = c;
    r.assign = a;
    return r;
  };
  // For objects that Box2D owns: size stays 0, so the record does not describe a value class.
  auto pointer = [&](const char* name) {
    NativeClass r = kind(name);
    r.pointerClass = 1;
    return r;
  };
  // For classes that scripts implement. leadingDestructor says that entry 0 of the object's table
  // is a destructor and the operations start at 1, which is where physics_natives looks up the
  // callback.
  auto interface = [&](const char* name, const NativeMethod* methods, bool leadingDestructor) {
    NativeClass r = kind(name);
    r.methods = methods;
    r.leadingDestructor = leadingDestructor ? 1 : 0;
    return r;
  };
  // Sets the fields alone. It has to wrap with() from outside, as with() replaces the fields by
  // those of the member set.
  auto withFields = [](NativeClass c, const NativeField* fields) {
    c.fields = fields;
    return c;
  };
  // Takes the methods from a hook table, so that table must outlive the record; the two static
  // tables above do. The prototype supplies the default for each hook slot.
  auto behaviour = [&](const char* name, const char* base, const HookTable& hooks, BehaviourKind k) {
    NativeClass r = kind(name);
    r.methods = hooks.methods.data();
    r.base = base;
    r.prototype = BehaviourDefaults(k);
    return r;
  };
  // Used for ObjectBehaviour in place of with(), which would overwrite the hook methods just set.
  auto withProperties = [](NativeClass c, const BasicMembers& m) {
    c.properties = m.properties;
    return c;
  };
  // Replaces methods, properties and fields together, including the kNoMethods default, so
  // anything set by hand must come after it.
  auto with = [](NativeClass c, const BasicMembers& m) {
    c.methods = m.methods;
    c.properties = m.properties;
    c.fields = m.fields;
    return c;
  };
  using WS = EngineValue<TString>;
  using P = EngineValue<TPoint>;
  using R = EngineValue<TRect>;
  using S = EngineValue<TSprite>;
  using L = EngineValue<TLanguageText>;
  // Shared by wstring and path, which are both stored as a TString and use the same three
  // routines.
  const int32_t stringSize = static_cast<int32_t>(sizeof(TString));
  // The order is the declaration order that callers of NativeClasses see, and the number of
  // entries must equal kNativeClassCount. Literal sizes follow from the element count: mat3 has 9
  // floats and takes 36 bytes, mat4 has 16 and takes 64, Color has 4 and takes 16.
  return {
      with(kind("string"), StringMembers()),
      with(value("wstring", stringSize, &WS::Destroy, &WS::Copy, &WS::Assign), WideStringMembers()),
      with(kind("char"), CharMembers()),
      with(kind("int"), IntMembers()),
      with(value("long", 8, nullptr, &CopyLong, &CopyLong), LongMembers()),
      with(kind("float"), FloatMembers()),
      with(value("double", 8, nullptr, &CopyDouble, &CopyDouble), DoubleMembers()),
      with(kind("bool"), BoolMembers()),
      with(kind("Math"), MathMembers()),
      with(value("mat3", 36, nullptr, nullptr, nullptr), Mat3Members()),
      with(value("mat4", 64, nullptr, nullptr, nullptr), Mat4Members()),
      with(value("vec2", 8, nullptr, &Bytes<8>::Copy, &Bytes<8>::Copy), Vec2Members()),
      with(value("vec3", 12, nullptr, &Bytes<12>::Copy, &Bytes<12>::Copy), Vec3Members()),
      with(value("vec4", 16, nullptr, &Bytes<16>::Copy, &Bytes<16>::Copy), Vec4Members()),
      with(value("path", stringSize, &WS::Destroy, &WS::Copy, &WS::Assign), PathMembers()),
      with(value("point", sizeof(TPoint), nullptr, &P::Copy, &P::Assign), PointMembers()),
      with(value("Color", 16, nullptr, &Bytes<16>::Copy, &Bytes<16>::Copy), ColorMembers()),
      with(kind("range"), RangeMembers()),
      with(value("sprite", sizeof(TSprite), &S::Destroy, &S::Copy, &S::Assign), SpriteMembers()),
      with(value("rect", sizeof(TRect), nullptr, &R::Copy, &R::Assign), RectMembers()),
      with(value("text", sizeof(TLanguageText), &L::Destroy, &L::Copy, &L::Assign), TextMembers()),
      with(kind("Regex"), RegexMembers()),
      with(value("DateTime", kDateTimeSize, nullptr, nullptr, nullptr), DateTimeMembers()),
      with(kind("Directory"), DirectoryMembers()),
      with(kind("File"), FileMembers()),
      with(kind("Shader"), ShaderMembers()),
      with(kind("Graphics"), GraphicsMembers()),
      with(kind("Tween"), TweenMembers()),
      with(kind("Action"), ActionMembers()),
      with(kind("Animation"), AnimationMembers()),
      with(kind("Character"), CharacterMembers()),
      with(kind("Font"), FontMembers()),
      with(kind("Object"), ObjectMembers()),
      with(kind("Movie"), MovieMembers()),
      with(value("b2Transform", sizeof(b2Transform), nullptr, nullptr, nullptr), B2TransformMembers()),
      with(value("b2FixtureDef", sizeof(b2FixtureDef), nullptr, nullptr, nullptr), B2FixtureDefMembers()),
      with(pointer("b2Body"), B2BodyMembers()),
      with(pointer("b2JointEdge"), B2JointEdgeMembers()),
      with(value("b2BodyDef", sizeof(b2BodyDef), nullptr, nullptr, nullptr), B2BodyDefMembers()),
      with(value("b2AABB", sizeof(b2AABB), nullptr, nullptr, nullptr), B2AABBMembers()),
      with(pointer("b2Joint"), B2JointMembers()),
      with(value("b2JointDef", sizeof(physics_natives::JointDefValue), nullptr, nullptr, nullptr), B2JointDefMembers()),
      with(value("b2MouseJointDef", sizeof(physics_natives::MouseJointDefValue), nullptr, nullptr, nullptr),
           B2MouseJointDefMembers()),
      with(pointer("b2MouseJoint"), B2MouseJointMembers()),
      with(pointer("b2World"), B2WorldMembers()),
      with(pointer("b2Fixture"), B2FixtureMembers()),
      with(pointer("b2Contact"), B2ContactMembers()),
      interface("b2ContactFilter", B2ContactFilterMethods(), true),
      interface("b2QueryCallback", B2QueryCallbackMethods(), true),
      interface("b2RayCastCallback", B2RayCastCallbackMethods(), true),
      interface("TextRenderHook", kTextRenderHookMethods, false),
      interface("TextTextHook", kTextTextHookMethods, false),
      withFields(with(value("MouseEvent", 16, nullptr, nullptr, nullptr), MouseEventMembers()), kMouseEventFields),
      withFields(value("ControllerEvent", 16, nullptr, nullptr, nullptr), kControllerEventFields),
      withFields(value("KeyEvent", 16, nullptr, nullptr, nullptr), kKeyEventFields),
      interface("KestraluneListener", kListenerMethods, false),
      behaviour("GameBehaviour", "Game", GameHookTable(), BehaviourKind::kGame),
      withProperties(behaviour("ObjectBehaviour", "Object", ObjectHookTable(), BehaviourKind::kObject),
                     ObjectBehaviourMembers()),
  };
}

// ---- enumerations --------------------------------------------------------

const NativeEnumValue kBodyTypes[] = {{"StaticBody", 0}, {"KinematicBody", 1}, {"DynamicBody", 2}, {}};
// Dense from 0 to 11 in Box2D's own order, since a joint's type reaches scripts as the bare
// number.
const NativeEnumValue kJointTypes[] = {{"Unknown", 0},  {"Revolute", 1}, {"Prismatic", 2}, {"Distance", 3},
                                       {"Pulley", 4},   {"Mouse", 5},    {"Gear", 6},      {"Wheel", 7},
                                       {"Weld", 8},     {"Friction", 9}, {"Rope", 10},     {"Motor", 11},
                                       {}};
const NativeEnumValue kShapeTypes[] = {{"Circle", 0}, {"Edge", 1}, {"Poly", 2}, {"Chain", 3}, {}};
const NativeEnumValue kAlignments[] = {{"Left", 0}, {"Center", 1}, {"Right", 2}, {}};
// One numbering covers all three event records: 0 to 7 are mouse events, 8 to 10 keys and 11 to 13
// the controller.
const NativeEnumValue kEventTypes[] = {{"MouseOver", 0},      {"MouseOut", 1},     {"MouseMove", 2},  {"MouseDown", 3},
                                       {"MouseUp", 4},        {"MouseDouble", 5},  {"WheelUp", 6},    {"WheelDown", 7},
                                       {"KeyChar", 8},        {"KeyDown", 9},      {"KeyUp", 10},     {"ControllerDown", 11},
                                       {"ControllerUp", 12},  {"ControllerAxis", 13}, {}};
// Single bits and not a running count, so modifiers can be combined: Ctrl with Shift is 2 + 4 = 6.
const NativeEnumValue kKeyMods[] = {{"Alt", 1}, {"Ctrl", 2}, {"Shift", 4}, {}};

// The array bound rejects a seventh entry at compile time, but a missing one would go unnoticed
// and leave a record with a null name.
const NativeEnum kEnums[kNativeEnumCount] = {{"b2BodyType", 0, kBodyTypes},   {"b2JointType", 0, kJointTypes},
                                             {"b2ShapeType", 0, kShapeTypes}, {"TextAlignment", 0, kAlignments},
                                             {"EventType", 0, kEventTypes},   {"KeyMod", 0, kKeyMods}};

// Box2D's own values, which the physics natives pass through unchanged.
static_assert(b2_staticBody == 0 && b2_kinematicBody == 1 && b2_dynamicBody == 2);
// Checks the two ends of the list; physics_natives.cpp asserts each value between them as well.
static_assert(e_unknownJoint == 0 && e_motorJoint == 11);

}  // namespace

// The returned reference stays valid for good, and a type code can index it directly.
const std::vector<bpType>& NativeTypes() {
  static const std::vector<bpType> types = MakeTypes();
  return types;
}

// Gives the bare start of the array, which has no end record: callers must take the length from
// kNativeClassCount.
const NativeClass* NativeClasses() {
  static const std::vector<NativeClass> classes = [] {
    std::vector<NativeClass> c = MakeClasses();
    // A class added or dropped without changing the constant stops the program at the first call,
    // before a caller could read past the end or miss a class.
    if (c.size() != size_t(kNativeClassCount)) std::abort();
    return c;
  }();
  return classes.data();
}

// Needs no building step, because the records are constants with static storage.
const NativeEnum* NativeEnums() { return kEnums; }
