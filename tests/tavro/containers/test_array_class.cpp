// The array classes that type resolution builds: one per printed name, the
// members and signatures of each representation, bound to its natives, and
// callable through the interpreter's bridges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/generic_class_hooks.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/containers/array_class.h"
#include "tavro/containers/script_array.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"

namespace array_class_test {

using namespace tavro_test;

namespace {

// Each test gets its own fixture object, so ctx starts without errors and gathers those of every
// Build call in that test. Tests that expect certain errors for each element type use a local
// CheckContext instead, which keeps one row's messages out of the next.
class ArrayClasses : public ::testing::Test {
 protected:
  // Resolves T[] and returns its class (null when none was built).
  ClassDef* Build(const bpType& element) {
    bpType array = ArrayT(element);
    // Resolve returns true even when no class could be built, so this check does not prove
    // success; callers have to test the returned pointer. EXPECT is needed here because the ASSERT
    // macros return without a value and would not compile in a function that returns a pointer.
    EXPECT_TRUE(array.Resolve(ctx, nullptr));
    return array.classDef;
  }
  // Returns the first function whose name matches exactly, or null. Most callers dereference the
  // result at once, so a missing member crashes the test rather than failing it.
  static FunctionDef* Function(const ClassDef* cls, const std::string& name) {
    for (FunctionDef* f : cls->functions) {
      if (f->name == name) return f;
    }
    return nullptr;
  }
  static std::vector<std::string> Errors(const CheckContext& c) {
    std::vector<std::string> out;
    for (const CompileError& e : c.errors) out.push_back(e.message);
    return out;
  }

  TavroBuiltins builtins;
  CheckContext ctx;
};

TEST_F(ArrayClasses, OneClassPerName) {
  ClassDef* first = Build(T(TypeKind::Int));
  ASSERT_NE(first, nullptr);
  // The count is taken after the first build, so the later comparison shows that the two repeated
  // builds, plain and ref, added no table entry.
  const int32_t classes = TypeTable().Count();
  EXPECT_EQ(Build(T(TypeKind::Int)), first);
  bpType refInt(TypeKind::Int);
  refInt.isRef = 1;  // the name is the element's without "ref "
  EXPECT_EQ(Build(refInt), first);
  EXPECT_EQ(TypeTable().Count(), classes);
  EXPECT_EQ(TypeTable().Lookup("int[]"), first);
  EXPECT_EQ(first->name, "int[]");
  EXPECT_TRUE(first->isBuiltIn);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

TEST_F(ArrayClasses, KindsSharingARepresentationShareNatives) {
  builtins.AddEnum("Color", {{"Red", 0}});
  ClassDef* ints = Build(T(TypeKind::Int));
  ClassDef* chars = Build(T(TypeKind::Char));
  ClassDef* floats = Build(T(TypeKind::Float));
  ClassDef* colors = Build(EnumT("Color"));
  ClassDef* bools = Build(T(TypeKind::Bool));
  // ints has to stay first: the pass with i = 0 checks it for null before later passes read its
  // functions as the reference.
  const std::vector<ClassDef*> words = {ints, chars, floats, colors};
  const std::vector<std::string> names = {"int[]", "char[]", "float[]", "Color[]"};
  for (size_t i = 0; i < words.size(); ++i) {
    ASSERT_NE(words[i], nullptr) << names[i];
    EXPECT_EQ(words[i]->name, names[i]);
    // Compares each pair once; for i = 3, Color[] is checked against int[], char[] and float[].
    // The classes must differ even though their natives are the same.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(words[i], words[j]);
    // This must be an ASSERT, because the loop below uses one index for both lists and would run
    // past the end of a shorter one.
    ASSERT_EQ(words[i]->functions.size(), ints->functions.size());
    for (size_t f = 0; f < ints->functions.size(); ++f)
      EXPECT_EQ(words[i]->functions[f]->native, ints->functions[f]->native) << names[i] << " " << f;
    EXPECT_EQ(words[i]->constructors->functions[0]->native, ArrayNativeEntries<IntArray>::New());
  }
  ASSERT_NE(bools, nullptr);
  EXPECT_EQ(Function(bools, "Add")->native, ArrayNativeEntries<ByteArray>::Add());
  EXPECT_EQ(Function(bools, "IndexInt")->native, ArrayNativeEntries<ByteArray>::IndexInt());
  EXPECT_NE(Function(bools, "Add")->native, Function(ints, "Add")->native);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

TEST_F(ArrayClasses, MembersOfEachRepresentation) {
  ClassDef* point = builtins.AddValueClass("Point", 8, {{"x", TypeKind::Int, 0}, {"y", TypeKind::Int, 4}});
  // One row per element type, grouped by representation. The byte, int, pointer and string rows
  // expect a second, sized constructor and IndexRange; value-block rows have IndexRange but one
  // constructor; object rows have neither extra. A new element type needs a row that follows its
  // representation's pattern.
  const struct {
    bpType element;
    int constructors;
    bool indexRange;
    TavroWord newNative, addNative, indexIntNative;
  } rows[] = {
      {T(TypeKind::Bool), 2, true, ArrayNativeEntries<ByteArray>::New(), ArrayNativeEntries<ByteArray>::Add(),
       ArrayNativeEntries<ByteArray>::IndexInt()},
      {T(TypeKind::Int), 2, true, ArrayNativeEntries<IntArray>::New(), ArrayNativeEntries<IntArray>::Add(),
       ArrayNativeEntries<IntArray>::IndexInt()},
      {FuncT(TypeKind::FuncPtr, {T(TypeKind::Int)}), 2, true, ArrayNativeEntries<PointerArray>::New(),
       ArrayNativeEntries<PointerArray>::Add(), ArrayNativeEntries<PointerArray>::IndexInt()},
      {FuncT(TypeKind::MemFuncPtr, {ClassT("object"), T(TypeKind::Void)}), 2, true,
       ArrayNativeEntries<PointerArray>::New(), ArrayNativeEntries<PointerArray>::Add(),
       ArrayNativeEntries<PointerArray>::IndexInt()},
      {T(TypeKind::String), 2, true, ArrayNativeEntries<StringArray>::New(), ArrayNativeEntries<StringArray>::Add(),
       ArrayNativeEntries<StringArray>::IndexInt()},
      {T(TypeKind::Double), 1, true, ArrayNativeEntries<ValueBlockArray>::New(),
       ArrayNativeEntries<ValueBlockArray>::Add(), ArrayNativeEntries<ValueBlockArray>::IndexInt()},
      {T(TypeKind::Long), 1, true, ArrayNativeEntries<ValueBlockArray>::New(),
       ArrayNativeEntries<ValueBlockArray>::Add(), ArrayNativeEntries<ValueBlockArray>::IndexInt()},
      {ClassT("Point"), 1, true, ArrayNativeEntries<ValueBlockArray>::New(), ArrayNativeEntries<ValueBlockArray>::Add(),
       ArrayNativeEntries<ValueBlockArray>::IndexInt()},
      {ClassT("object"), 1, false, ArrayNativeEntries<ObjectArray>::New(), ArrayNativeEntries<ObjectArray>::Add(),
       ArrayNativeEntries<ObjectArray>::IndexInt()},
      {ArrayT(T(TypeKind::Int)), 1, false, ArrayNativeEntries<ObjectArray>::New(),
       ArrayNativeEntries<ObjectArray>::Add(), ArrayNativeEntries<ObjectArray>::IndexInt()},
      {FuncT(TypeKind::Func, {T(TypeKind::Int)}), 1, false, ArrayNativeEntries<ObjectArray>::New(),
       ArrayNativeEntries<ObjectArray>::Add(), ArrayNativeEntries<ObjectArray>::IndexInt()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.element.ToString());
    CheckContext local;
    bpType array = ArrayT(r.element);
    // The result is ignored because the null check on classDef is the stronger test. A failing
    // ASSERT in this loop leaves the whole test, so the remaining rows are not run.
    array.Resolve(local, nullptr);
    ClassDef* cls = array.classDef;
    ASSERT_NE(cls, nullptr);
    ASSERT_NE(cls->constructors, nullptr);
    ASSERT_EQ(cls->constructors->functions.size(), static_cast<size_t>(r.constructors));
    // Read back from the array type after Resolve, so the signature checks below compare with the
    // element as resolution left it, not with the row's own copy.
    const bpType& element = array.args[0];
    // Built by hand and never resolved, so it serves only for the Equals comparison; the link to
    // the class is checked separately through classDef.
    const bpType self(TypeKind::Array, element);
    // Creators: plain functions with the empty name, the one without parameters first.
    FunctionDef* make = cls->constructors->functions[0];
    EXPECT_EQ(make->name, "");
    EXPECT_EQ(make->native, r.newNative);
    EXPECT_EQ(make->specialKind, kOrdinaryFunction);
    EXPECT_EQ(make->signature.kind, TypeKind::FuncPtr);
    // The last entry of a signature's args is the result type. A creator without parameters
    // therefore has one entry, the array itself, and the sized one has two: the Int length and
    // then the result.
    ASSERT_EQ(make->signature.args.size(), 1u);
    EXPECT_TRUE(make->signature.args[0].Equals(self));
    EXPECT_EQ(make->signature.args[0].classDef, cls);
    if (r.constructors == 2) {
      FunctionDef* sized = cls->constructors->functions[1];
      EXPECT_EQ(sized->signature.kind, TypeKind::FuncPtr);
      ASSERT_EQ(sized->signature.args.size(), 2u);
      EXPECT_EQ(sized->signature.args[0].kind, TypeKind::Int);
      // The table has no column for the sized creator's native, so the test only requires that one
      // is bound.
      EXPECT_NE(sized->native, 0u);
    }
    // Members in their order, native members with MemFuncPtr signatures.
    std::vector<std::string> names;
    for (FunctionDef* f : cls->functions) {
      names.push_back(f->name);
      EXPECT_EQ(f->specialKind, kNativeMember) << f->name;
      EXPECT_EQ(f->signature.kind, TypeKind::MemFuncPtr) << f->name;
      ASSERT_FALSE(f->signature.args.empty());
      EXPECT_EQ(f->signature.args[0].classDef, cls) << f->name << ": the receiver";
      EXPECT_EQ(cls->FindMember(f->name), f);
    }
    // The whole list is compared, so a reordered, missing or additional member fails. IndexRange,
    // where present, comes after Clear.
    std::vector<std::string> expected = {"NewindexInt", "Len", "Add", "Remove", "IndexInt", "RefindexInt", "Clear"};
    if (r.indexRange) expected.push_back("IndexRange");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Function(cls, "Add")->native, r.addNative);
    EXPECT_EQ(Function(cls, "IndexInt")->native, r.indexIntNative);
    // IndexInt yields the element by value and RefindexInt yields the same kind as a reference,
    // which is why isRef is expected to be 0 here and 1 below.
    const bpType& indexResult = Function(cls, "IndexInt")->signature.args.back();
    EXPECT_TRUE(indexResult.Equals(element));
    EXPECT_EQ(indexResult.isRef, 0);
    const bpType& refResult = Function(cls, "RefindexInt")->signature.args.back();
    EXPECT_EQ(refResult.kind, element.kind);
    EXPECT_EQ(refResult.isRef, 1);
    EXPECT_EQ(Function(cls, "Len")->signature.args.back().kind, TypeKind::Int);
    for (const char* v : {"NewindexInt", "Add", "Remove", "Clear"})
      EXPECT_EQ(Function(cls, v)->signature.args.back().kind, TypeKind::Void) << v;
    EXPECT_EQ(Function(cls, "NewindexInt")->signature.args.size(), 4u);  // this, index, element, void
    if (r.indexRange) {
      const bpType& sig = Function(cls, "IndexRange")->signature;
      // The three entries are the receiver, the Range and the result, which is the same class:
      // slicing an int[] gives an int[].
      ASSERT_EQ(sig.args.size(), 3u);
      EXPECT_EQ(sig.args[1].kind, TypeKind::Range);
      EXPECT_EQ(sig.args[2].classDef, cls);
    }
    // The base and the read-only Range property.
    EXPECT_EQ(cls->baseNames, std::vector<std::string>{"object"});
    EXPECT_EQ(cls->baseClass, builtins.object);
    ASSERT_EQ(cls->properties.size(), 1u);
    const FieldDef* range = cls->properties[0];
    EXPECT_EQ(range->name, "Range");
    EXPECT_EQ(range->type.kind, TypeKind::Range);
    EXPECT_TRUE(range->isReadOnly);
    EXPECT_EQ(range->setterNative, 0u);
    EXPECT_EQ(range->hasThis, 1);
    EXPECT_NE(range->getterNative, 0u);
    EXPECT_EQ(cls->FindMember("Range"), range);
    EXPECT_TRUE(local.errors.empty()) << ::testing::PrintToString(Errors(local));
  }
  // Value-block classes carry their element class's value words.
  ClassDef* points = TypeTable().Lookup("Point[]");
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->structSize, point->structSize);
  // The array class carries its element's size, 8 for Point, but must not itself count as a value
  // type. An int[] class keeps structSize at 0.
  EXPECT_FALSE(points->isValueType);
  ClassDef* doubles = TypeTable().Lookup("double[]");
  ASSERT_NE(doubles, nullptr);
  EXPECT_EQ(doubles->structSize, 8);
  EXPECT_EQ(TypeTable().Lookup("int[]")->structSize, 0);
}

TEST_F(ArrayClasses, KindsWithoutARepresentationBuildNothing) {
  builtins.AddValueClass("Empty", 0, {});
  for (const bpType& element : {T(TypeKind::Any), T(TypeKind::Void), T(TypeKind::Range), ClassT("Empty"),
                                ClassT("wstring") /* destroyed, but no copy routine */}) {
    SCOPED_TRACE(element.ToString());
    CheckContext local;
    // Counted before Resolve, so that a refused element type is shown to leave no half-made entry
    // in the table.
    const int32_t classes = TypeTable().Count();
    bpType array = ArrayT(element);
    EXPECT_TRUE(array.Resolve(local, nullptr));  // the type still counts as resolved
    EXPECT_EQ(array.classDef, nullptr);
    EXPECT_EQ(Errors(local), std::vector<std::string>{"can't build array with type"});
    EXPECT_EQ(TypeTable().Count(), classes);
  }
}

TEST_F(ArrayClasses, ArraysOfArrays) {
  ClassDef* nested = Build(ArrayT(T(TypeKind::Int)));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->name, "int[][]");
  // The test never builds int[] on its own; resolving int[][] is expected to leave the inner class
  // in the table, and IndexInt must return that same class.
  ClassDef* inner = TypeTable().Lookup("int[]");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Function(nested, "IndexInt")->signature.args.back().classDef, inner);
  EXPECT_EQ(Function(nested, "Add")->native, ArrayNativeEntries<ObjectArray>::Add());
  EXPECT_EQ(Function(nested, "IndexRange"), nullptr);
  EXPECT_EQ(nested->constructors->functions.size(), 1u);
  EXPECT_TRUE(ctx.errors.empty()) << ::testing::PrintToString(Errors(ctx));
}

// --- Through the interpreter's bridges ----------------------------------

// Calls `f` with `args` (receiver first for a member) as compiled code does.
TavroWord Call(TavroWord f, std::vector<TavroWord> args, bool member = true) {
  std::vector<TavroWord> stack(args.rbegin(), args.rend());  // the first argument is pushed last
  // top points one past the last word. For {a, 2} the vector holds {2, a}, so the receiver is at
  // top[-1] and the index at top[-2]. The count passed on includes the receiver.
  const TavroWord* top = stack.data() + stack.size();
  return member ? InvokeNativeThis(f, top, static_cast<int32_t>(args.size()))
                : InvokeNative(f, top, static_cast<int32_t>(args.size()));
}

// Copy routine handed to the value-block creator below. It copies exactly 8 bytes, the size of a
// double, and returns the destination address.
TavroWord Copy8(TavroWord place, TavroWord source) {
  std::memcpy(reinterpret_cast<void*>(place), reinterpret_cast<const void*>(source), 8);
  return place;
}

TEST_F(ArrayClasses, BoundNativesRunThroughTheBridges) {
  // Declared outside the blocks so that it outlives every object they create and is still there
  // for the final count.
  TestRuntime runtime;
  {
    ClassDef* ints = Build(T(TypeKind::Int));
    // The class's own vtable comes first and is the object's.
    const TavroWord vtable = ContainerVtable(ints);
    ASSERT_NE(vtable, 0u);
    const TavroWord a = TestRuntime::Adopt(Call(ints->constructors->functions[0]->native, {vtable}, false));
    EXPECT_EQ(*reinterpret_cast<const TavroWord*>(a), vtable);
    for (TavroWord v : {7, 8, 9}) Call(Function(ints, "Add")->native, {a, v});
    EXPECT_EQ(Call(Function(ints, "Len")->native, {a}), 3u);
    EXPECT_EQ(Call(Function(ints, "IndexInt")->native, {a, 2}), 9u);
    // The getter writes into the caller's buffer, whose address follows the receiver. With three
    // elements range[1] is 2, the last index, and slicing with this range gives all three back.
    int32_t range[4] = {};
    Call(ints->properties[0]->getterNative, {a, reinterpret_cast<TavroWord>(range)});
    EXPECT_EQ(range[1], 2);
    const TavroWord slice =
        TestRuntime::Adopt(Call(Function(ints, "IndexRange")->native, {a, reinterpret_cast<TavroWord>(range)}));
    EXPECT_EQ(Call(Function(ints, "Len")->native, {slice}), 3u);
    EXPECT_EQ(*reinterpret_cast<const TavroWord*>(slice), vtable);
    const TavroWord sized = TestRuntime::Adopt(Call(ints->constructors->functions[1]->native, {vtable, 5}, false));
    EXPECT_EQ(*reinterpret_cast<const TavroWord*>(sized), vtable);
    EXPECT_EQ(Call(Function(ints, "Len")->native, {sized}), 5u);
    // The slice and the sized array are objects of their own, so each needs its own release or the
    // live count at the end would not be 0.
    for (TavroWord w : {a, slice, sized}) StructDeref(w);
  }
  {
    ClassDef* strings = Build(T(TypeKind::String));
    const TavroWord a =
        TestRuntime::Adopt(Call(strings->constructors->functions[0]->native, {ContainerVtable(strings)}, false));
    std::string text = "hello";
    Call(Function(strings, "Add")->native, {a, reinterpret_cast<TavroWord>(&text)});
    // Raw storage with no string constructed in it: IndexInt creates the string in place, so the
    // test has to run its destructor before the buffer goes out of scope.
    alignas(std::string) unsigned char place[sizeof(std::string)] = {};
    // A wide result: the storage comes right after the receiver.
    Call(Function(strings, "IndexInt")->native, {a, reinterpret_cast<TavroWord>(place), 0});
    auto* got = reinterpret_cast<std::string*>(place);
    EXPECT_EQ(*got, "hello");
    std::destroy_at(got);
    StructDeref(a);
  }
  {
    // The value-block creator takes the class's vtable and value words first.
    ClassDef* doubles = TypeTable().Lookup("double[]");
    if (doubles == nullptr) doubles = Build(T(TypeKind::Double));
    ASSERT_NE(doubles, nullptr);
    const TavroWord a = TestRuntime::Adopt(
        Call(doubles->constructors->functions[0]->native,
             {ContainerVtable(doubles), static_cast<TavroWord>(doubles->structSize),
              reinterpret_cast<TavroWord>(doubles->destroyValue),
              reinterpret_cast<TavroWord>(doubles->assignValue), reinterpret_cast<TavroWord>(&Copy8)},
             false));
    const double v = 2.5;
    Call(Function(doubles, "Add")->native, {a, reinterpret_cast<TavroWord>(&v)});
    double out = 0;
    // The element is written to the storage and the call also returns that storage's address, so
    // both are checked.
    EXPECT_EQ(Call(Function(doubles, "IndexInt")->native, {a, reinterpret_cast<TavroWord>(&out), 0}),
              reinterpret_cast<TavroWord>(&out));
    EXPECT_EQ(out, 2.5);
    StructDeref(a);
  }
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

// Without the containers' builder nothing is built.
TEST_F(ArrayClasses, UninstalledBuilderBuildsNothing) {
  // The installed builders outlive this test's fixture, so the defaults must be put back below.
  // The checks in between are EXPECTs, which do not return early, so a failure cannot skip the
  // restore.
  InstallGenericClassBuilders(GenericClassBuilders());
  bpType array = ArrayT(T(TypeKind::Int));
  EXPECT_TRUE(array.Resolve(ctx, nullptr));
  EXPECT_EQ(array.classDef, nullptr);
  EXPECT_EQ(Errors(ctx), std::vector<std::string>{"can't build array with type"});
  InstallGenericClassBuilders(DefaultGenericClassBuilders());
  // The earlier refusal must not stick: the same type builds once the builders are back.
  EXPECT_NE(Build(T(TypeKind::Int)), nullptr);
}

}  // namespace

}  // namespace array_class_test
