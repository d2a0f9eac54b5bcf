// The native registry's tables: class and enumeration order, the type
// records, natures, sizes and callbacks, and every record checked against
// the native it carries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "tavro/runtime/core/behaviours.h"
#include "tavro/runtime/registry/native_registry.h"

namespace native_registry_test {

namespace {

// Names are gathered by index from 0 to kNativeClassCount, so the result keeps the table's order
// and one vector comparison catches a missing, extra or swapped class.
std::vector<std::string> ClassNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < kNativeClassCount; ++i) names.push_back(NativeClasses()[i].name);
  return names;
}

// Looks a record up by exact name with a linear scan. An unknown name adds a non-fatal failure and
// the calling test goes on, so a misspelt name shows up as "no record" plus whatever checks then
// fail on the blank record.
const NativeClass& Record(const std::string& name) {
  for (int32_t i = 0; i < kNativeClassCount; ++i)
    if (name == NativeClasses()[i].name) return NativeClasses()[i];
  // Static storage keeps the returned reference valid after the call; a local record would leave
  // the caller with a dangling one.
  static const NativeClass none;
  ADD_FAILURE() << "no record " << name;
  return none;
}

// Order matters beyond this test: EnumerationValues picks enumerations by index, and
// FilledClassesHaveAllTheirRecords compares its rows with the classes index by index. A class or
// enumeration inserted in the middle shifts them all.
TEST(NativeRegistry, ClassesAndEnumsInTheirOrder) {
  const std::vector<std::string> expected = {
      "string",          "wstring",           "char",           "int",          "long",           "float",
      "double",          "bool",              "Math",           "mat3",         "mat4",           "vec2",
      "vec3",            "vec4",              "path",           "point",        "Color",          "range",
      "sprite",          "rect",              "text",           "Regex",        "DateTime",       "Directory",
      "File",            "Shader",            "Graphics",       "Tween",        "Action",         "Animation",
      "Character",       "Font",              "Object",         "Movie",        "b2Transform",    "b2FixtureDef",
      "b2Body",          "b2JointEdge",       "b2BodyDef",      "b2AABB",       "b2Joint",        "b2JointDef",
      "b2MouseJointDef", "b2MouseJoint",      "b2World",        "b2Fixture",    "b2Contact",      "b2ContactFilter",
      "b2QueryCallback", "b2RayCastCallback", "TextRenderHook", "TextTextHook", "MouseEvent",     "ControllerEvent",
      "KeyEvent",        "KestraluneListener", "GameBehaviour", "ObjectBehaviour"};
  EXPECT_EQ(ClassNames(), expected);
  std::vector<std::string> enums;
  for (int32_t i = 0; i < kNativeEnumCount; ++i) enums.push_back(NativeEnums()[i].name);
  EXPECT_EQ(enums, (std::vector<std::string>{"b2BodyType", "b2JointType", "b2ShapeType", "TextAlignment", "EventType",
                                             "KeyMod"}));
}

TEST(NativeRegistry, EnumerationValues) {
  // Takes an index into NativeEnums(), in the order checked above: 1 is b2JointType, 4 is
  // EventType and 5 is KeyMod. The value list carries no count and ends at the entry whose name is
  // null.
  auto values = [](int32_t index) {
    std::vector<std::pair<std::string, int32_t>> v;
    for (const NativeEnumValue* e = NativeEnums()[index].values; e->name != nullptr; ++e) v.push_back({e->name, e->value});
    return v;
  };
  // The modifiers are separate bits, so a combination stays unambiguous: Ctrl with Shift is 2 + 4
  // = 6.
  EXPECT_EQ(values(5), (std::vector<std::pair<std::string, int32_t>>{{"Alt", 1}, {"Ctrl", 2}, {"Shift", 4}}));
  const auto events = values(4);
  // Fatal on purpose: the loop indexes 14 entries and front() and back() need a non-empty vector,
  // so a wrong size has to stop the test here.
  ASSERT_EQ(events.size(), 14u);
  // Event values run without gaps from 0, equal to their position, so MouseOver is 0 and
  // ControllerAxis is 13.
  for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(events[size_t(i)].second, i) << events[size_t(i)].first;
  EXPECT_EQ(events.front().first, "MouseOver");
  EXPECT_EQ(events.back().first, "ControllerAxis");
  EXPECT_EQ(values(1).size(), 12u);
  EXPECT_EQ(values(1).back(), (std::pair<std::string, int32_t>{"Motor", 11}));
  for (int32_t i = 0; i < kNativeEnumCount; ++i) {
    // A fresh set for each enumeration: a name may occur in two enumerations but not twice in one.
    // insert().second is false for a repeat.
    std::set<std::string> unique;
    for (const auto& [name, value] : values(i)) EXPECT_TRUE(unique.insert(name).second) << name;
  }
}

// The tc codes are plain indexes into NativeTypes(), so a type record added or removed before
// another changes what the later codes select. The fixed count of 90 makes such a change visible.
TEST(NativeRegistry, TypeRecordsWithKindsAndArguments) {
  const auto& t = NativeTypes();
  ASSERT_EQ(t.size(), 90u);
  struct Case {
    int32_t code;
    TypeKind kind;
    const char* name;
    bool ref;
    // An empty text means that ToString() is not checked for this row; it does not mean that an
    // empty string is expected.
    std::string text;
  };
  const Case cases[] = {
      {tc::String, TypeKind::String, "", false, "string"},
      {tc::Void, TypeKind::Void, "", false, "void"},
      {tc::CharArray, TypeKind::Array, "", false, "char[]"},
      {tc::RefString, TypeKind::String, "", true, ""},
      {tc::WString, TypeKind::Struct, "wstring", false, ""},
      {tc::WStringArray, TypeKind::Array, "", false, "wstring[]"},
      {tc::RefInt, TypeKind::Int, "", true, ""},
      {tc::Range, TypeKind::Range, "", false, ""},
      {tc::DateTime, TypeKind::Class, "DateTime", false, ""},
      {tc::RegexStringFunc, TypeKind::Func, "", false, ""},
      {tc::Ease, TypeKind::Enum, "Ease", false, ""},
      {tc::B2Body, TypeKind::PObject, "b2Body", false, ""},
      {tc::KesObjPtr, TypeKind::Struct, "KesObjPtr", false, ""},
      {tc::ObjectBehaviour, TypeKind::Class, "ObjectBehaviour", false, ""},
      {tc::IntCompareFunc, TypeKind::Func, "", false, ""},
  };
  for (const Case& c : cases) {
    const bpType& type = t[size_t(c.code)];
    EXPECT_EQ(type.kind, c.kind) << c.code;
    EXPECT_EQ(type.name, c.name) << c.code;
    // A reference keeps the kind of what it refers to and differs only in isRef: RefInt has kind
    // Int just as a plain int does. Code that switches on the kind must therefore look at isRef
    // first.
    EXPECT_EQ(type.isRef != 0, c.ref) << c.code;
    if (!c.text.empty()) {
      EXPECT_EQ(type.ToString(), c.text) << c.code;
    }
  }
  EXPECT_EQ(t[tc::StringArray].args.at(0).kind, TypeKind::String);
  EXPECT_EQ(t[tc::IntArray].args.at(0).kind, TypeKind::Int);
  // A function type lists its parameters first and its result last, so the void function over a
  // Regex has two arguments, Regex and Void. The size is asserted because the next lines index
  // both.
  ASSERT_EQ(t[tc::RegexVoidFunc].args.size(), 2u);
  EXPECT_EQ(t[tc::RegexVoidFunc].args[0].name, "Regex");
  EXPECT_EQ(t[tc::RegexVoidFunc].args[1].kind, TypeKind::Void);
  EXPECT_EQ(t[tc::RegexStringFunc].args[1].kind, TypeKind::String);
  // The shared records describe a class by kind and name only; none of them carries a pointer to a
  // class definition.
  for (const bpType& type : t) EXPECT_EQ(type.classDef, nullptr);
}

TEST(NativeRegistry, NaturesSizesAndCallbacks) {
  struct Case {
    const char* name;
    int32_t size;
    // One letter for each callback that is present, in the fixed order destroy, copy, assign. "ca"
    // is a value with copy and assign but nothing to destroy; an empty text means that all three
    // are null.
    const char* callbacks;  // d, c, a
  };
  const Case cases[] = {
      {"string", 0, ""},   {"wstring", 32, "dca"}, {"long", 8, "ca"},   {"double", 8, "ca"},  {"mat3", 36, ""},
      {"mat4", 64, ""},    {"vec2", 8, "ca"},      {"vec3", 12, "ca"},  {"vec4", 16, "ca"},   {"path", 32, "dca"},
      {"point", 8, "ca"},  {"Color", 16, "ca"},    {"range", 0, ""},    {"rect", 16, "ca"},   {"DateTime", 48, ""},
      {"MouseEvent", 16, ""}, {"KeyEvent", 16, ""}, {"ControllerEvent", 16, ""}, {"Regex", 0, ""},
  };
  // Ties the 32 in the wstring row to the real string type, whose objects the wstring callbacks
  // construct and destroy. If TString changes size, this fails and the record's size has to change
  // with it.
  EXPECT_EQ(sizeof(TString), 32u);
  for (const Case& c : cases) {
    const NativeClass& r = Record(c.name);
    EXPECT_EQ(r.size, c.size) << c.name;
    const std::string callbacks = std::string(r.destroy ? "d" : "") + (r.copy ? "c" : "") + (r.assign ? "a" : "");
    EXPECT_EQ(callbacks, c.callbacks) << c.name;
  }
  EXPECT_GT(Record("sprite").size, 0);
  EXPECT_NE(Record("sprite").destroy, nullptr);
  EXPECT_NE(Record("text").destroy, nullptr);
  // These records are marked as pointer classes and declare no size of their own, unlike the b2
  // definition structs below, which have a size and no copy callback.
  for (const char* p : {"b2Body", "b2JointEdge", "b2Joint", "b2MouseJoint", "b2World", "b2Fixture", "b2Contact"}) {
    EXPECT_EQ(Record(p).pointerClass, 1) << p;
    EXPECT_EQ(Record(p).size, 0) << p;
  }
  for (const char* v : {"b2Transform", "b2FixtureDef", "b2BodyDef", "b2AABB", "b2JointDef", "b2MouseJointDef"}) {
    EXPECT_GT(Record(v).size, 0) << v;
    EXPECT_EQ(Record(v).copy, nullptr) << v;
  }
  EXPECT_EQ(Record("b2Transform").size, 16);
  // leadingDestructor is summed over all records, so the check fixes the total at 3 but does not
  // say which classes carry it.
  int32_t leading = 0;
  for (int32_t i = 0; i < kNativeClassCount; ++i) leading += NativeClasses()[i].leadingDestructor;
  EXPECT_EQ(leading, 3);
  // Bases are given by name. "Game" is not itself a class of this table, while "Object" is.
  EXPECT_STREQ(Record("GameBehaviour").base, "Game");
  EXPECT_STREQ(Record("ObjectBehaviour").base, "Object");
  // The pointers themselves are compared: the record has to refer to the very defaults that
  // BehaviourDefaults returns, not to an equal copy.
  EXPECT_EQ(Record("GameBehaviour").prototype, BehaviourDefaults(BehaviourKind::kGame));
  EXPECT_EQ(Record("ObjectBehaviour").prototype, BehaviourDefaults(BehaviourKind::kObject));
  // No other class may have a prototype, because EveryRecordAgreesWithItsNative uses a null
  // prototype to tell interface operations, which have no native, from behaviour hooks, which need
  // one.
  for (int32_t i = 0; i < kNativeClassCount; ++i) {
    const NativeClass& r = NativeClasses()[i];
    if (std::string(r.name) == "GameBehaviour" || std::string(r.name) == "ObjectBehaviour") continue;
    EXPECT_EQ(r.base, nullptr) << r.name;
    EXPECT_EQ(r.prototype, nullptr) << r.name;
  }
}

TEST(NativeRegistry, ValueCallbacksCopyAssignAndDestroy) {
  const NativeClass& w = Record("wstring");
  // Raw aligned storage, so no constructor or destructor runs by itself and the callbacks alone
  // decide when a string lives in it.
  alignas(TString) unsigned char a[sizeof(TString)];
  alignas(TString) unsigned char b[sizeof(TString)];
  // The text is 42 UTF-16 units, 84 bytes, which cannot fit inside a 32-byte TString. The
  // characters must live outside the object, so a callback that only copied bytes would leave two
  // strings owning one buffer.
  const TString source(u"a text longer than the small-string buffer");
  // The destination comes first. copy constructs into uninitialised storage, whereas assign
  // replaces a string that already exists, which is why b gets a string by placement new before it
  // is assigned to.
  w.copy(reinterpret_cast<TavroWord>(a), reinterpret_cast<TavroWord>(&source));
  new (b) TString(u"x");
  w.assign(reinterpret_cast<TavroWord>(b), reinterpret_cast<TavroWord>(a));
  EXPECT_EQ(*reinterpret_cast<TString*>(b), source);
  // Each buffer is destroyed exactly once; source is an ordinary local and is released by its own
  // destructor.
  w.destroy(reinterpret_cast<TavroWord>(a));
  w.destroy(reinterpret_cast<TavroWord>(b));
  const float v[3] = {1, 2, 3};
  float out[3] = {};
  Record("vec3").copy(reinterpret_cast<TavroWord>(out), reinterpret_cast<TavroWord>(v));
  // The last of three floats is checked because it is reached only if the copy covers all 12
  // bytes.
  EXPECT_EQ(out[2], 3.0f);
}

// Declared ahead because ShapeFits calls it and its definition follows.
bool IsValueClassCode(int32_t code);

// The shape a parameter or result of a type code needs.
bool ShapeFits(int32_t code, WordShape shape, bool result) {
  // A raw word is accepted for every kind but Float. This is tested before all else, so it also
  // holds for references and for void.
  if (shape == WordShape::kWord) return NativeTypes()[size_t(code)].kind != TypeKind::Float;
  const bpType& t = NativeTypes()[size_t(code)];
  if (t.kind == TypeKind::Void) return shape == WordShape::kNone;
  // Must come before the switch: a reference to int has kind Int and would otherwise be required
  // to travel as kInt32 rather than as a pointer or address.
  if (t.isRef) return shape == WordShape::kPointer || shape == WordShape::kAddress;
  switch (t.kind) {
    case TypeKind::Bool:
      return shape == WordShape::kBool;
    case TypeKind::Int:
    case TypeKind::Char:
    case TypeKind::Enum:
      return shape == WordShape::kInt32;
    case TypeKind::Float:
      return shape == WordShape::kFloat;
    case TypeKind::Double:
    case TypeKind::Long:
    case TypeKind::String:
    case TypeKind::Struct:
    case TypeKind::Range:
      return shape == WordShape::kAddress;
    default:
      // Counted objects, arrays, closures, native pointers; a class of the
      // value kind (DateTime) travels by address, also as a result.
      if (IsValueClassCode(code)) return shape == WordShape::kAddress;
      // A parameter may arrive as a pointer or as an address, but a result must be a pointer;
      // passing result as true rules the address out.
      return shape == WordShape::kPointer || (!result && shape == WordShape::kAddress);
  }
}

// A class type naming a native value class (DateTime) resolves to a value:
// wide, by address.
bool IsValueClassCode(int32_t code) {
  // Only a plain class type can qualify; a reference to one is a pointer whatever the class is.
  const bpType& t = NativeTypes()[size_t(code)];
  if (t.kind != TypeKind::Class || t.isRef) return false;
  // The first record with the type's name decides, by whether it declares a size: DateTime has 48
  // bytes and is a value. A name that is not in the table gives false.
  for (int32_t i = 0; i < kNativeClassCount; ++i)
    if (t.name == NativeClasses()[i].name) return NativeClasses()[i].size > 0;
  return false;
}

// A reference is never wide, even to a wide type. The answer matters for results, where a wide one
// costs the native an extra word.
bool IsWideCode(int32_t code) {
  const bpType& t = NativeTypes()[size_t(code)];
  return !t.isRef && (t.IsWide() || IsValueClassCode(code));
}

// Whatever the tables hold: type codes in range, names as long as the
// parameter lists, each native's layout as its record declares it.
TEST(NativeRegistry, EveryRecordAgreesWithItsNative) {
  auto inRange = [](int32_t code) { return code >= 0 && code < kNativeTypeCount; };
  int32_t methods = 0, virtuals = 0, properties = 0, fields = 0;
  for (int32_t i = 0; i < kNativeClassCount; ++i) {
    const NativeClass& c = NativeClasses()[i];
    // Fatal because the loop reads the first entry at once; a class without methods still needs an
    // array holding its end record.
    ASSERT_NE(c.methods, nullptr) << c.name;
    for (const NativeMethod* m = c.methods; m->name != nullptr; ++m) {
      ++methods;
      virtuals += m->isVirtual;
      const std::string where = std::string(c.name) + "." + m->name;
      EXPECT_TRUE(inRange(m->returnType)) << where;
      const int32_t n = RecordCount(m->params);
      EXPECT_LE(n, 7) << where;
      for (int32_t k = 0; k < n; ++k) EXPECT_TRUE(inRange(m->params[k].type)) << where;
      // Parameter names are optional as a whole, but an array that is given has to name all n
      // parameters.
      if (m->paramNames != nullptr) {
        for (int32_t k = 0; k < n; ++k) EXPECT_NE(m->paramNames[k], nullptr) << where << " name " << k;
      }
      // Interface operations have no native of their own.
      if (m->isVirtual && c.prototype == nullptr) continue;
      ASSERT_NE(m->native.entry, 0u) << where;
      const bool wide = IsWideCode(m->returnType);
      // Each parameter takes one word, wide or not, and a wide result adds one more: two
      // parameters and a DateTime result make 2 + 1 = 3 words.
      EXPECT_EQ(m->native.words, n + (wide ? 1 : 0)) << where;
      if (m->native.params == nullptr) continue;  // a raw word native
      EXPECT_EQ(m->native.wideResult, wide) << where;
      // Fatal because the loop below indexes the native's own shape list up to n, which would read
      // past its end if the counts differed.
      ASSERT_EQ(m->native.paramCount, n) << where;
      for (int32_t k = 0; k < n; ++k)
        EXPECT_TRUE(ShapeFits(m->params[k].type, m->native.params[k], false)) << where << " parameter " << k;
      EXPECT_TRUE(ShapeFits(m->returnType, m->native.result, true)) << where << " result";
    }
    // Unlike methods, the property and field arrays may be null, hence the pointer test in both
    // loop conditions.
    for (const NativeProperty* p = c.properties; p != nullptr && p->name != nullptr; ++p) {
      ++properties;
      const std::string where = std::string(c.name) + "." + p->name;
      EXPECT_TRUE(inRange(p->type)) << where;
      ASSERT_NE(p->getter.entry, 0u) << where;
      if (p->getter.params != nullptr) {
        EXPECT_TRUE(ShapeFits(p->type, p->getter.result, true)) << where;
      }
      // An entry of 0 means that the property has no setter. The assigned value is the setter's
      // last parameter, and the count is tested first so that the index cannot become -1.
      if (p->setter.entry != 0 && p->setter.params != nullptr && p->setter.paramCount > 0) {
        EXPECT_TRUE(ShapeFits(p->type, p->setter.params[p->setter.paramCount - 1], false)) << where;
      }
    }
    for (const NativeField* f = c.fields; f != nullptr && f->name != nullptr; ++f) {
      ++fields;
      EXPECT_TRUE(inRange(f->type)) << c.name << "." << f->name;
      EXPECT_GE(f->offset, 0);
      // The range kind declares no size; its width is the compiler's.
      const int32_t size =
          c.size > 0 ? c.size : (std::string(c.name) == "range" ? NativeTypes()[tc::Range].SizeOf() : 0);
      // A class that declares no size gets a limit of 0, so any field in it fails here; range is
      // the one exception and takes its width from its type record.
      EXPECT_LT(f->offset, size) << c.name << "." << f->name;
    }
  }
  // The behaviour hooks and the interface operations are the virtual ones.
  EXPECT_EQ(virtuals, 23);  // 17 behaviour hooks and six interface operations
  // These guard against a vacuous pass: with empty tables the loops above would check nothing and
  // still succeed.
  EXPECT_GT(methods, virtuals);
  EXPECT_GT(properties, 0);
  EXPECT_GT(fields, 0);
}

// The record counts of each class: methods, properties and fields.
TEST(NativeRegistry, FilledClassesHaveAllTheirRecords) {
  struct Counts {
    const char* name;
    int32_t methods, properties, fields;
  };
  // Rows stand in the registry's class order and are matched by index, so a new class needs its
  // row at the same position.
  const Counts table[] = {
      {"string", 40, 8, 0},       {"wstring", 41, 4, 0},     {"char", 7, 1, 0},          {"int", 36, 2, 0},
      {"long", 39, 2, 0},         {"float", 21, 1, 0},       {"double", 21, 0, 0},       {"bool", 7, 0, 0},
      {"Math", 5, 0, 0},          {"mat3", 3, 0, 0},         {"mat4", 14, 0, 0},         {"vec2", 28, 1, 2},
      {"vec3", 29, 1, 3},         {"vec4", 28, 1, 4},        {"path", 6, 0, 0},          {"point", 5, 0, 2},
      {"Color", 8, 3, 4},         {"range", 8, 1, 3},        {"sprite", 7, 0, 0},        {"rect", 5, 0, 4},
      {"text", 5, 0, 0},          {"Regex", 12, 0, 0},       {"DateTime", 17, 10, 0},    {"Directory", 6, 0, 0},
      {"File", 17, 3, 0},         {"Shader", 1, 0, 0},       {"Graphics", 3, 2, 0},      {"Tween", 1, 0, 0},
      {"Action", 3, 1, 0},        {"Animation", 6, 0, 0},    {"Character", 2, 0, 0},     {"Font", 2, 2, 0},
      {"Object", 1, 0, 0},        {"Movie", 6, 2, 0},        {"b2Transform", 1, 0, 2},   {"b2FixtureDef", 1, 0, 0},
      {"b2Body", 16, 24, 0},      {"b2JointEdge", 0, 4, 0},  {"b2BodyDef", 1, 0, 0},     {"b2AABB", 9, 0, 2},
      {"b2Joint", 4, 6, 0},       {"b2JointDef", 1, 0, 5},   {"b2MouseJointDef", 1, 0, 9}, {"b2MouseJoint", 0, 1, 0},
      {"b2World", 10, 18, 0},     {"b2Fixture", 6, 6, 0},    {"b2Contact", 2, 10, 0},    {"b2ContactFilter", 1, 0, 0},
      {"b2QueryCallback", 1, 0, 0}, {"b2RayCastCallback", 1, 0, 0}, {"TextRenderHook", 1, 0, 0},
      {"TextTextHook", 1, 0, 0},  {"MouseEvent", 2, 0, 3},   {"ControllerEvent", 0, 0, 3}, {"KeyEvent", 0, 0, 4},
      {"KestraluneListener", 1, 0, 0}, {"GameBehaviour", 9, 0, 0}, {"ObjectBehaviour", 8, 1, 0},
  };
  // Checked before the loop, which reads one row for each class and would otherwise run past the
  // end of a shorter table.
  ASSERT_EQ(std::size(table), size_t(kNativeClassCount));
  // The basic kinds, Math and range are complete; elsewhere each array
  // that holds records holds all of them.
  const std::set<std::string> complete = {"string", "wstring", "char", "int", "long",
                                          "float",  "double",  "bool", "Math", "range"};
  for (int32_t i = 0; i < kNativeClassCount; ++i) {
    const NativeClass& c = NativeClasses()[i];
    const Counts& want = table[i];
    // Fatal because one misplaced row would make the counts after it compare against the wrong
    // class.
    ASSERT_STREQ(c.name, want.name);
    const bool all = complete.count(c.name) != 0;
    const int32_t m = RecordCount(c.methods), p = RecordCount(c.properties), f = RecordCount(c.fields);
    // For a class in the complete set a count of 0 is compared as well, so Math must have its 5
    // methods. For others 0 is accepted: b2Fixture passes with 0 or 6 methods but fails with 5.
    if (all || m > 0) {
      EXPECT_EQ(m, want.methods) << c.name;
    }
    if (all || p > 0) {
      EXPECT_EQ(p, want.properties) << c.name;
    }
    if (all || f > 0) {
      EXPECT_EQ(f, want.fields) << c.name;
    }
  }
}

TEST(NativeRegistry, ClassesWithoutMethodsStillHaveAnEndRecord) {
  // These classes offer only properties or fields. Their method array must still exist and consist
  // of just the end record, so that walking it stops at once.
  for (const char* name : {"b2JointEdge", "b2MouseJoint", "ControllerEvent", "KeyEvent"}) {
    ASSERT_NE(Record(name).methods, nullptr) << name;
    EXPECT_EQ(RecordCount(Record(name).methods), 0) << name;
  }
  // Here the counts are fixed without the allowance for empty arrays made in the previous test, so
  // 0 fails for these three.
  EXPECT_EQ(RecordCount(Record("KeyEvent").fields), 4);
  EXPECT_EQ(RecordCount(Record("GameBehaviour").methods), 9);
  EXPECT_EQ(RecordCount(Record("ObjectBehaviour").methods), 8);
}

}  // namespace

}  // namespace native_registry_test
