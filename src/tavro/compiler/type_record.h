#pragma once
// bpType: the compiler's type record. Its printed name is the text of types
// in compile messages and the key under which array, map, closure and
// generic instance classes are registered. Also the value operations a type
// implies and the value routines generated code calls by address.
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_kind.h"

class CheckContext;
class ClassDef;
class INode;
struct EnumDef;

// A value routine in the word form: destroy (place) or assign/copy
// (destination, source).
using ValueRoutine1 = TavroWord (*)(TavroWord);
using ValueRoutine2 = TavroWord (*)(TavroWord, TavroWord);

struct ValueOps {
  ValueRoutine1 destroy = nullptr;
  ValueRoutine2 assign = nullptr;
  ValueRoutine2 copyConstruct = nullptr;
  uint8_t isCountedPointer = 0;
  int32_t size = 0;
};

struct bpType {
  TypeKind kind = TypeKind::Void;
  std::vector<bpType> args;
  std::string name;
  ClassDef* classDef = nullptr;  // not owned
  EnumDef* extra = nullptr;      // the enum definition of an Enum type
  uint8_t isRef = 0;

  bpType() = default;
  explicit bpType(TypeKind k) : kind(k) {}
  // A Class type of that name; `ref` 1 sets isRef, any other value leaves it clear.
  bpType(std::string typeName, int32_t ref) : kind(TypeKind::Class), name(std::move(typeName)), isRef(ref == 1) {}
  bpType(TypeKind k, const bpType& a) : kind(k), args{a} {}
  bpType(TypeKind k, const bpType& a, const bpType& b) : kind(k), args{a, b} {}
  bpType(TypeKind k, const bpType& a, const bpType& b, const bpType& c) : kind(k), args{a, b, c} {}
  bpType(const bpType&) = default;
  bpType& operator=(const bpType&) = default;
  bpType(bpType&& o) noexcept;
  bpType& operator=(bpType&& o) noexcept;

  std::string ToString(bool omitRef = false) const;
  static std::string KindName(TypeKind kind, const std::string& name = std::string());
  bool Equals(const bpType& other) const;
  bool SameParameters(const bpType& other) const;
  bool MatchesIgnoringReceiver(const bpType& other) const;
  bool IsWide() const;
  bool IsRefCounted() const;
  // Bool, Int, Char, Float, Enum: the kinds that travel in 32 bits.
  bool IsFourByte() const;
  // The kinds that become a box when converted to `object` (double and long do not).
  bool NeedsBox() const;
  // Bytes of a value of this type (word model).
  int32_t SizeOf() const;
  // Alignment of a value in an instance or frame.
  int32_t AlignOf() const;
  uint32_t Hash(uint32_t bucketCount) const;
  const ValueOps* GetValueOps() const;
  ValueRoutine1 GetReleaseFunction(bool forceRelease, bool weak) const;
  bool Resolve(CheckContext& ctx, INode* node);
  // A copy with the template parameters `names` replaced by `types`.
  static bpType Substitute(const bpType& type, const std::vector<std::string>& names, const std::vector<bpType>& types);
};

// The shared records of fixed types, made once and never changed.
const bpType& SharedType(TypeKind kind);  // String, Bool, Int, Char, Float, Void, Enum, Double, Long
const bpType& NullType();                 // Class "null"
const bpType& WideStringType();           // Struct "wstring"

// The class type of a class, bound to it: Struct for a value class, PObject
// for a native-pointer class, Class otherwise.
bpType ClassTypeOf(ClassDef* cls);

// The suffix of the index members ("Index", "Refindex", "Newindex") that an
// index of this type reaches: "Object" for objects of every kind (class,
// array, map, closure), "Int" for enums, which index as ints, otherwise the
// printed type with its first letter in upper case ("Int", "String"). The
// map builder names its members by it and index expressions look them up by
// it, so both sides always agree.
std::string IndexMemberSuffix(const bpType& type);

// Deepest nesting of generic instances that one resolution may build; a
// deeper one is reported as an expansion without end.
constexpr int32_t kMaxInstantiationDepth = 16;
// A template's name with its parameters, as messages name it: "Pair<A,B>".
std::string WrittenTemplate(const std::string& name, const std::vector<std::string>& params);
// Longest printed name of an instance made inside another: arguments that
// grow at each level (Pair<Pair<B, A>, A>) double it, and building the
// levels up to the depth limit would take seconds.
constexpr size_t kMaxNestedInstanceName = 1024;

// Value routines (word form). Addresses, places and slots are words.
TavroWord DestroyString(TavroWord place);
TavroWord AssignString(TavroWord destination, TavroWord source);
TavroWord CopyString(TavroWord place, TavroWord source);
// A store of a temporary string that is ended after the store: the two
// change places, so the temporary's text is not copied.
TavroWord TakeString(TavroWord destination, TavroWord source);
// Copies a value of a class that has no copy member (mat3, DateTime, the
// physics and event records: plain bytes, without routines of their own).
// The size comes between the two addresses, the order of the call's pushes.
TavroWord CopyPlainValue(TavroWord place, TavroWord size, TavroWord source);
// The same for a string that an object's field or a static holds: its heap
// block counts against the scripts' memory ceiling. The store is refused
// (ScriptMemoryRefused) before it changes anything when the copy would pass
// the ceiling.
TavroWord AssignHeldString(TavroWord destination, TavroWord source);
TavroWord DestroyHeldString(TavroWord place);
// The releases of a static at unloading: what it holds is released and it is
// left a valid empty value (an empty string, null), which a destructor that
// runs later may read or store to.
TavroWord EmptyHeldString(TavroWord place);
TavroWord ReleaseHeldReference(TavroWord place);
TavroWord ReleaseHeldWeakReference(TavroWord place);
// Constructs a box's payload copy of a string, counted like a field's.
TavroWord CopyHeldString(TavroWord place, TavroWord source);
// Counts a held string that was constructed in its place (an initializer).
TavroWord CountHeldString(TavroWord place);
TavroWord DestroyWideString(TavroWord place);
TavroWord ReleaseClosure(TavroWord closure);
TavroWord AssignStrong(TavroWord slot, TavroWord object);
TavroWord AssignWeak(TavroWord slot, TavroWord object);
TavroWord AssignRaw(TavroWord slot, TavroWord object);
TavroWord ObjectsDiffer(TavroWord a, TavroWord b);
TavroWord LogicalAnd(TavroWord a, TavroWord b);
TavroWord LogicalOr(TavroWord a, TavroWord b);
TavroWord RangeInit(TavroWord place, TavroWord first, TavroWord second, TavroWord third);
// The Append routines return the string they appended to, so an
// interpolated string's address stays in the value register.
TavroWord AppendCString(TavroWord string, TavroWord text);
TavroWord AppendString(TavroWord string, TavroWord other);
TavroWord AppendCStringWide(TavroWord wideString, TavroWord text);
TavroWord AppendStringWide(TavroWord wideString, TavroWord string);
