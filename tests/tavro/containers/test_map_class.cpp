// The map classes that type resolution builds: one pair per printed name,
// the members and signatures of each, the natives each key and value
// representation binds, the refused types, and the natives run through the
// interpreter's bridges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/generic_class_hooks.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/containers/map_class.h"
#include "tavro/containers/script_map.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"

namespace map_class_test {

using namespace tavro_test;

using IntInt = MapOf<int32_t, int32_t>;

namespace {

// Each test gets a new fixture, with its own builtins and error list. Build drives type
// resolution, and the other helpers turn the resulting class or context into plain lists that a
// test can compare in one line.
class MapClasses : public ::testing::Test {
 protected:
  // Resolves Map<key,value> and returns its class (null when none was built).
  ClassDef* Build(const bpType& key, const bpType& value, CheckContext* c = nullptr) {
    bpType map = MapT(key, value);
    // Resolve returns true even for a refused map. A refusal shows only as a null classDef and as
    // messages in the context, so callers must check those.
    EXPECT_TRUE(map.Resolve(c != nullptr ? *c : ctx, nullptr));
    return map.classDef;
  }
  // Gives the first function of that name, or null. Most callers dereference the result at once,
  // so a missing member ends the test run there instead of failing one check.
  static FunctionDef* Function(const ClassDef* cls, const std::string& name) {
    for (FunctionDef* f : cls->functions) {
      if (f->name == name) return f;
    }
    return nullptr;
  }
  // Keeps the order of the class's function list, so comparisons with it pin the order of members
  // as well as their names.
  static std::vector<std::string> Names(const ClassDef* cls) {
    std::vector<std::string> out;
    for (FunctionDef* f : cls->functions) out.push_back(f->name);
    return out;
  }
  static std::vector<std::string> Errors(const CheckContext& c) {
    std::vector<std::string> out;
    for (const CompileError& e : c.errors) out.push_back(e.message);
    return out;
  }

  TavroBuiltins builtins;
  CheckContext ctx;
};

TEST_F(MapClasses, OnePairPerName) {
  ClassDef* first = Build(T(TypeKind::Int), T(TypeKind::Bool));
  ASSERT_NE(first, nullptr);
  // Counted after the first build, when both the map class and its enumerator class are in the
  // table. The second build of the same type must find them and add neither.
  const int32_t classes = TypeTable().Count();
  EXPECT_EQ(Build(T(TypeKind::Int), T(TypeKind::Bool)), first);
  EXPECT_EQ(TypeTable().Count(), classes);
  EXPECT_EQ(TypeTable().Lookup("Map<int,bool>"), first);
  EXPECT_EQ(first->name, "Map<int,bool>");
  ClassDef* enumerator = TypeTable().Lookup("DictEnumerator<int,bool>");
  ASSERT_NE(enumerator, nullptr);
  EXPECT_EQ(enumerator->name, "DictEnumerator<int,bool>");
  EXPECT_TRUE(first->isBuiltIn);
  EXPECT_TRUE(enumerator->isBuiltIn);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

// Pins the whole shape of one pair, Map<string,int> and its enumerator: member order, names,
// natives, signatures and bases. A change in the builder's order or naming shows up here first.
TEST_F(MapClasses, MembersSignaturesAndBases) {
  ClassDef* cls = Build(T(TypeKind::String), T(TypeKind::Int));
  ASSERT_NE(cls, nullptr);
  ClassDef* enumerator = TypeTable().Lookup("DictEnumerator<string,int>");
  ASSERT_NE(enumerator, nullptr);
  using E = MapNativeEntries<MapOf<std::string, int32_t>>;

  // One creator: no name, no parameters, a plain native.
  ASSERT_NE(cls->constructors, nullptr);
  ASSERT_EQ(cls->constructors->functions.size(), 1u);
  FunctionDef* make = cls->constructors->functions[0];
  EXPECT_EQ(make->name, "");
  EXPECT_EQ(make->native, E::New());
  EXPECT_EQ(make->specialKind, kOrdinaryFunction);
  EXPECT_EQ(make->signature.kind, TypeKind::FuncPtr);
  // The last entry of a signature's args is the result. A single entry therefore means no
  // parameters, and that entry is the map class itself.
  ASSERT_EQ(make->signature.args.size(), 1u);
  EXPECT_EQ(make->signature.args[0].classDef, cls);

  EXPECT_EQ(Names(cls), (std::vector<std::string>{"NewindexString", "Remove", "Clear", "IndexString",
                                                   "RefindexString", "Len", "ContainsKey", "GetEnumerator"}));
  // Listed in the same order as the names above, because the loop pairs natives, arities and
  // functions by index.
  const std::vector<TavroWord> natives = {E::Newindex(), E::Remove(), E::Clear(),       E::Index(),
                                          E::Refindex(), E::Len(),    E::ContainsKey(), E::GetEnumerator()};
  // NewindexString has 4: the receiver, the key, the value and a void result. Len has 2: the
  // receiver and its int result.
  const std::vector<size_t> arity = {4, 3, 2, 3, 3, 2, 3, 2};  // receiver, parameters, result
  for (size_t i = 0; i < cls->functions.size(); ++i) {
    FunctionDef* f = cls->functions[i];
    SCOPED_TRACE(f->name);
    EXPECT_EQ(f->native, natives[i]);
    EXPECT_EQ(f->specialKind, kNativeMember);
    EXPECT_EQ(f->signature.kind, TypeKind::MemFuncPtr);
    ASSERT_EQ(f->signature.args.size(), arity[i]);
    EXPECT_EQ(f->signature.args[0].classDef, cls) << "the receiver";
    EXPECT_EQ(cls->FindMember(f->name), f);
  }
  auto result = [&](const char* name) { return Function(cls, name)->signature.args.back(); };
  EXPECT_EQ(result("IndexString").kind, TypeKind::Int);
  // IndexString and RefindexString both give an int and differ only in this flag: the first
  // returns the value, the second a reference to the element in the map.
  EXPECT_EQ(result("IndexString").isRef, 0);
  EXPECT_EQ(result("RefindexString").kind, TypeKind::Int);
  EXPECT_EQ(result("RefindexString").isRef, 1);
  EXPECT_EQ(result("Len").kind, TypeKind::Int);
  EXPECT_EQ(result("ContainsKey").kind, TypeKind::Bool);
  EXPECT_EQ(result("GetEnumerator").classDef, enumerator);
  for (const char* v : {"NewindexString", "Remove", "Clear"}) EXPECT_EQ(result(v).kind, TypeKind::Void) << v;
  EXPECT_EQ(Function(cls, "NewindexString")->signature.args[1].kind, TypeKind::String);
  EXPECT_EQ(Function(cls, "NewindexString")->signature.args[2].kind, TypeKind::Int);

  // The enumerator: no creator, "MoveNext", and two read-only properties.
  EXPECT_EQ(enumerator->constructors, nullptr);
  ASSERT_EQ(enumerator->functions.size(), 1u);
  FunctionDef* next = enumerator->functions[0];
  EXPECT_EQ(next->name, "MoveNext");
  EXPECT_EQ(next->native, E::MoveNext());
  EXPECT_EQ(next->specialKind, kNativeMember);
  EXPECT_EQ(next->signature.kind, TypeKind::MemFuncPtr);
  ASSERT_EQ(next->signature.args.size(), 2u);
  EXPECT_EQ(next->signature.args[0].classDef, enumerator);
  EXPECT_EQ(next->signature.args[1].kind, TypeKind::Bool);
  ASSERT_EQ(enumerator->properties.size(), 2u);
  const struct {
    const char* name;
    TypeKind kind;
    TavroWord getter;
  } properties[] = {{"Key", TypeKind::String, E::Key()}, {"Value", TypeKind::Int, E::Value()}};
  for (size_t i = 0; i < 2; ++i) {
    const FieldDef* p = enumerator->properties[i];
    EXPECT_EQ(p->name, properties[i].name);
    EXPECT_EQ(p->type.kind, properties[i].kind);
    EXPECT_EQ(p->getterNative, properties[i].getter);
    // A zero setter goes together with isReadOnly: Key and Value can be read through their getters
    // but not assigned.
    EXPECT_EQ(p->setterNative, 0u);
    EXPECT_TRUE(p->isReadOnly);
    EXPECT_EQ(p->hasThis, 1);
    EXPECT_EQ(enumerator->FindMember(p->name), p);
  }
  for (ClassDef* c : {cls, enumerator}) {
    // The base is checked both as the written name and as the resolved class pointer, since these
    // are separate fields.
    EXPECT_EQ(c->baseNames, std::vector<std::string>{"object"});
    EXPECT_EQ(c->baseClass, builtins.object);
  }
  // An int value is held directly and not as a value block, so the class carries no block size.
  EXPECT_EQ(cls->structSize, 0);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

// Int, char, float and enum keys are all stored as 32-bit patterns, so they share one set of
// natives. The classes must still be distinct, because their names and signatures differ.
TEST_F(MapClasses, KeyKindsOfTheIntRepresentationShareNatives) {
  builtins.AddEnum("Color", {{"Red", 0}});
  const struct {
    bpType key;
    const char* name;
    const char* suffix;
  } rows[] = {
      {T(TypeKind::Int), "Map<int,int>", "Int"},
      {T(TypeKind::Char), "Map<char,int>", "Char"},
      {T(TypeKind::Float), "Map<float,int>", "Float"},
      {EnumT("Color"), "Map<Color,int>", "Int"},
  };
  std::vector<ClassDef*> built;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ClassDef* cls = Build(r.key, T(TypeKind::Int));
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->name, r.name);
    for (ClassDef* other : built) EXPECT_NE(cls, other);
    built.push_back(cls);
    const std::string s = r.suffix;
    // Only the three index members carry the key suffix. The enum row expects "Int" and not the
    // enum's own name.
    EXPECT_EQ(Names(cls), (std::vector<std::string>{"Newindex" + s, "Remove", "Clear", "Index" + s, "Refindex" + s,
                                                     "Len", "ContainsKey", "GetEnumerator"}));
    // The first row compares with itself; each later row must bind exactly the natives of
    // Map<int,int>.
    for (size_t f = 0; f < cls->functions.size(); ++f)
      EXPECT_EQ(cls->functions[f]->native, built[0]->functions[f]->native) << f;
    EXPECT_EQ(cls->constructors->functions[0]->native, MapNativeEntries<IntInt>::New());
  }
  // The other key groups bind their own natives.
  ClassDef* longs = Build(T(TypeKind::Long), T(TypeKind::Int));
  ASSERT_NE(longs, nullptr);
  EXPECT_EQ(Function(longs, "IndexLong")->native, (MapNativeEntries<MapOf<long long, int32_t>>::Index()));
  ClassDef* objects = Build(ClassT("object"), T(TypeKind::Int));
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(Function(objects, "IndexObject")->native, (MapNativeEntries<MapOf<Struct*, int32_t>>::Index()));
  // A Func key is kept as an object and gets the Object suffix, while a FuncPtr key is refused, as
  // RefusedKeysAndValues checks.
  ClassDef* closures = Build(FuncT(TypeKind::Func, {T(TypeKind::Int)}), T(TypeKind::Int));
  ASSERT_NE(closures, nullptr);
  EXPECT_NE(Function(closures, "IndexObject"), nullptr);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

// The one suffix rule both index expressions and the builder follow.
TEST_F(MapClasses, IndexMemberSuffixes) {
  builtins.AddEnum("Color", {{"Red", 0}});
  const struct {
    bpType type;
    const char* suffix;
  } rows[] = {
      {T(TypeKind::Int), "Int"},
      {T(TypeKind::Char), "Char"},
      {T(TypeKind::Float), "Float"},
      {T(TypeKind::Long), "Long"},
      {T(TypeKind::String), "String"},
      {EnumT("Color"), "Int"},
      {ClassT("object"), "Object"},
      {ClassT("Thing", true), "Object"},
      {ArrayT(T(TypeKind::Int)), "Object"},
      {MapT(T(TypeKind::Int), T(TypeKind::Int)), "Object"},
      {FuncT(TypeKind::Func, {T(TypeKind::Int)}), "Object"},
  };
  // Every reference kind, whether class, array, map or closure, gives the one suffix "Object", so
  // the suffix does not tell these key types apart.
  for (const auto& r : rows) EXPECT_EQ(IndexMemberSuffix(r.type), r.suffix) << r.type.ToString();
  // A reference to an int must select the same member as a plain int, so the flag must not reach
  // the suffix.
  bpType refInt(TypeKind::Int);
  refInt.isRef = 1;
  EXPECT_EQ(IndexMemberSuffix(refInt), "Int");
}

// The key stays int here, so the value alone decides which natives are bound. Float shares those
// of int, while double, long and Point all use the block map and differ only in the value words
// their classes carry.
TEST_F(MapClasses, ValueRepresentations) {
  ClassDef* point = builtins.AddValueClass("Point", 8, {{"x", TypeKind::Int, 0}, {"y", TypeKind::Int, 4}});
  const struct {
    bpType value;
    TavroWord newNative, indexNative;
  } rows[] = {
      {T(TypeKind::Bool), MapNativeEntries<MapOf<int32_t, unsigned char>>::New(),
       MapNativeEntries<MapOf<int32_t, unsigned char>>::Index()},
      {T(TypeKind::Float), MapNativeEntries<IntInt>::New(), MapNativeEntries<IntInt>::Index()},
      {FuncT(TypeKind::FuncPtr, {T(TypeKind::Int)}), MapNativeEntries<MapOf<int32_t, void*>>::New(),
       MapNativeEntries<MapOf<int32_t, void*>>::Index()},
      {T(TypeKind::String), MapNativeEntries<MapOf<int32_t, std::string>>::New(),
       MapNativeEntries<MapOf<int32_t, std::string>>::Index()},
      {ClassT("object"), MapNativeEntries<MapOf<int32_t, Struct*>>::New(),
       MapNativeEntries<MapOf<int32_t, Struct*>>::Index()},
      {T(TypeKind::Double), MapNativeEntries<BlockMapOf<int32_t>>::New(),
       MapNativeEntries<BlockMapOf<int32_t>>::Index()},
      {T(TypeKind::Long), MapNativeEntries<BlockMapOf<int32_t>>::New(), MapNativeEntries<BlockMapOf<int32_t>>::Index()},
      {ClassT("Point"), MapNativeEntries<BlockMapOf<int32_t>>::New(), MapNativeEntries<BlockMapOf<int32_t>>::Index()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value.ToString());
    ClassDef* cls = Build(T(TypeKind::Int), r.value);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->constructors->functions[0]->native, r.newNative);
    // The creator and the index native are compared separately, so a class that mixed the natives
    // of two representations would fail on one of them.
    EXPECT_EQ(Function(cls, "IndexInt")->native, r.indexNative);
  }
  // Value blocks carry the value class's words, which the compiler passes
  // to the creator.
  ClassDef* points = TypeTable().Lookup("Map<int,Point>");
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->structSize, point->structSize);
  // A block size on a map class describes its values. The map itself remains a reference type.
  EXPECT_FALSE(points->isValueType);
  ClassDef* doubles = TypeTable().Lookup("Map<int,double>");
  ASSERT_NE(doubles, nullptr);
  // A double is an 8-byte block with nothing to release, so its destroy function is null. Code
  // that uses destroyValue has to accept that.
  EXPECT_EQ(doubles->structSize, 8);
  EXPECT_EQ(doubles->destroyValue, nullptr);
  EXPECT_EQ(TypeTable().Lookup("Map<int,long>")->structSize, 8);
  // Strings have a representation of their own and do not go through value blocks, hence the size
  // 0.
  EXPECT_EQ(TypeTable().Lookup("Map<int,string>")->structSize, 0);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

// A refused key reports two messages, the key's own and then the general one. A refused value
// reports only the general one.
TEST_F(MapClasses, RefusedKeysAndValues) {
  builtins.AddValueClass("Point", 8, {{"x", TypeKind::Int, 0}});
  builtins.AddValueClass("Empty", 0, {});
  const struct {
    bpType key, value;
    std::vector<std::string> errors;
  } rows[] = {
      {T(TypeKind::Bool), T(TypeKind::Int), {"type cannot be a key in a map", "can't build map with type"}},
      {T(TypeKind::Double), T(TypeKind::Int), {"type cannot be a key in a map", "can't build map with type"}},
      {ClassT("Point"), T(TypeKind::Int), {"type cannot be a key in a map", "can't build map with type"}},
      {FuncT(TypeKind::FuncPtr, {T(TypeKind::Int)}),
       T(TypeKind::Int),
       {"type cannot be a key in a map", "can't build map with type"}},
      {T(TypeKind::Int), T(TypeKind::Char), {"can't build map with type"}},
      {T(TypeKind::Int), T(TypeKind::Range), {"can't build map with type"}},
      {T(TypeKind::Int), T(TypeKind::Any), {"can't build map with type"}},
      // A value class of no size, and one whose values cannot be copied.
      {T(TypeKind::Int), ClassT("Empty"), {"can't build map with type"}},
      {T(TypeKind::String), ClassT("wstring"), {"can't build map with type"}},
  };
  for (const auto& r : rows) {
    // A new context for each row keeps the errors of earlier rows out of the exact comparison
    // below.
    CheckContext local;
    const int32_t classes = TypeTable().Count();
    bpType map = MapT(r.key, r.value);
    SCOPED_TRACE(map.ToString());
    EXPECT_TRUE(map.Resolve(local, nullptr));
    EXPECT_EQ(map.classDef, nullptr);
    EXPECT_EQ(Errors(local), r.errors);
    // A refusal must leave nothing behind, neither a map class nor an enumerator class, or a later
    // lookup by name would find a class that is not usable.
    EXPECT_EQ(TypeTable().Count(), classes);
  }
}

TEST_F(MapClasses, InnerMapsAreBuiltFirst) {
  ClassDef* outer = Build(T(TypeKind::Int), MapT(T(TypeKind::String), T(TypeKind::Int)));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->name, "Map<int,Map<string,int>>");
  ClassDef* inner = TypeTable().Lookup("Map<string,int>");
  ASSERT_NE(inner, nullptr);
  // The outer signature must point at the very class the table holds for the inner name. This
  // needs the inner map to be resolved before the outer members are made.
  EXPECT_EQ(Function(outer, "IndexInt")->signature.args.back().classDef, inner);
  // An inner map is an object, so the outer map stores it as a Struct* value.
  EXPECT_EQ(Function(outer, "IndexInt")->native, (MapNativeEntries<MapOf<int32_t, Struct*>>::Index()));
  EXPECT_NE(TypeTable().Lookup("DictEnumerator<int,Map<string,int>>"), nullptr);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

// --- Through the interpreter's bridges ----------------------------------

TavroWord Call(TavroWord f, std::vector<TavroWord> args, bool member = true) {
  std::vector<TavroWord> stack(args.rbegin(), args.rend());  // the first argument is pushed last
  // The top is one past the last word pushed. For the arguments {m, key, 1} the stack holds 1,
  // key, m, so top[-1] is m, top[-2] the key and top[-3] the value.
  const TavroWord* top = stack.data() + stack.size();
  // Members go through the bridge that takes a receiver, which must be the first argument.
  // Creators have none and must be called with member set to false.
  return member ? InvokeNativeThis(f, top, static_cast<int32_t>(args.size()))
                : InvokeNative(f, top, static_cast<int32_t>(args.size()));
}

// Calls the natives by the addresses stored in the class, as the interpreter would, once with a
// value that fits in a word and once with a value block. Every object made is released before the
// live count is read at the end.
TEST_F(MapClasses, BoundNativesRunThroughTheBridges) {
  TestRuntime runtime;
  {
    ClassDef* cls = Build(T(TypeKind::String), T(TypeKind::Int));
    ClassDef* enumerator = TypeTable().Lookup("DictEnumerator<string,int>");
    const TavroWord vtable = ContainerVtable(cls);
    ASSERT_NE(vtable, 0u);
    const TavroWord m = TestRuntime::Adopt(Call(cls->constructors->functions[0]->native, {vtable}, false));
    // The creator stores the vtable it is given as the first word of the new object.
    EXPECT_EQ(*reinterpret_cast<const TavroWord*>(m), vtable);
    const std::string a = "a", b = "b";
    // A string key crosses as the address of a std::string, while the int value is the argument
    // word itself.
    Call(Function(cls, "NewindexString")->native, {m, reinterpret_cast<TavroWord>(&a), 1});
    Call(Function(cls, "NewindexString")->native, {m, reinterpret_cast<TavroWord>(&b), 2});
    EXPECT_EQ(Call(Function(cls, "Len")->native, {m}), 2u);
    EXPECT_EQ(Call(Function(cls, "IndexString")->native, {m, reinterpret_cast<TavroWord>(&b)}), 2u);
    EXPECT_EQ(Call(Function(cls, "ContainsKey")->native, {m, reinterpret_cast<TavroWord>(&a)}), 1u);
    const TavroWord e = TestRuntime::Adopt(Call(Function(cls, "GetEnumerator")->native, {m}));
    std::vector<std::string> keys;
    // MoveNext must be called before the first read of Key. A result of 0 ends the walk, so two
    // entries take three calls.
    while (Call(enumerator->functions[0]->native, {e}) != 0) {
      // The Key getter constructs a string at the address passed after the receiver. Raw storage
      // is needed because constructing over a live string would lose its contents, and the caller
      // must then destroy the result itself.
      alignas(std::string) unsigned char place[sizeof(std::string)] = {};
      Call(enumerator->properties[0]->getterNative, {e, reinterpret_cast<TavroWord>(place)});
      auto* key = reinterpret_cast<std::string*>(place);
      keys.push_back(*key);
      std::destroy_at(key);
    }
    // Only the number of keys is checked, so this test does not depend on the walk order of the
    // buckets.
    EXPECT_EQ(keys.size(), 2u);
    StructDeref(e);
    Call(Function(cls, "Remove")->native, {m, reinterpret_cast<TavroWord>(&a)});
    Call(Function(cls, "Clear")->native, {m});
    EXPECT_EQ(Call(Function(cls, "Len")->native, {m}), 0u);
    StructDeref(m);
  }
  {
    // The value-block creator takes the class's vtable and value words first.
    ClassDef* cls = Build(T(TypeKind::Int), T(TypeKind::Double));
    ASSERT_NE(cls, nullptr);
    const TavroWord m = TestRuntime::Adopt(
        Call(cls->constructors->functions[0]->native,
             {ContainerVtable(cls), static_cast<TavroWord>(cls->structSize),
              reinterpret_cast<TavroWord>(cls->destroyValue),
              reinterpret_cast<TavroWord>(cls->assignValue), reinterpret_cast<TavroWord>(cls->copyValue)},
             false));
    const double v = 2.5;
    // A block value is passed by address, unlike the int value above; the key 4 is still the word
    // itself.
    Call(Function(cls, "NewindexInt")->native, {m, 4, reinterpret_cast<TavroWord>(&v)});
    double out = 0;
    // A block result needs storage from the caller. Its address goes between the receiver and the
    // key, and the native returns that same address.
    EXPECT_EQ(Call(Function(cls, "IndexInt")->native, {m, reinterpret_cast<TavroWord>(&out), 4}),
              reinterpret_cast<TavroWord>(&out));
    EXPECT_EQ(out, 2.5);
    *reinterpret_cast<double*>(Call(Function(cls, "RefindexInt")->native, {m, 4})) = 3.5;
    // Reads the element again after the write through RefindexInt. Getting 3.5 shows that the
    // reference pointed into the map and not at a copy.
    Call(Function(cls, "IndexInt")->native, {m, reinterpret_cast<TavroWord>(&out), 4});
    EXPECT_EQ(out, 3.5);
    StructDeref(m);
  }
  // Counts both maps and the enumerator: a missed StructDeref, or a reference kept by a native,
  // would leave this above zero.
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST_F(MapClasses, UninstalledBuilderBuildsNothing) {
  // Replaces the builders with an empty set. The setting outlives this test, so the defaults must
  // be put back before it ends or later map builds in the same process would fail.
  InstallGenericClassBuilders(GenericClassBuilders());
  bpType map = MapT(T(TypeKind::Int), T(TypeKind::Int));
  EXPECT_TRUE(map.Resolve(ctx, nullptr));
  EXPECT_EQ(map.classDef, nullptr);
  // With no builder, even a valid type gets the same message as a refused value, and no message
  // about the key.
  EXPECT_EQ(Errors(ctx), std::vector<std::string>{"can't build map with type"});
  // The checks above are EXPECTs, which do not leave the function, so this line is reached even
  // when one of them fails.
  InstallGenericClassBuilders(DefaultGenericClassBuilders());
  // The same type now builds, so the earlier failure was not remembered under its name.
  EXPECT_NE(Build(T(TypeKind::Int), T(TypeKind::Int)), nullptr);
}

}  // namespace

}  // namespace map_class_test
