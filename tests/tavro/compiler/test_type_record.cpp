// Type records: printing, comparison, hashing, sizes, value operations,
// release functions, substitution and the value routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/text/tstring.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/compiler/type_record.h"
#include "tavro/support/builtins_fixture.h"
#include "tavro/support/test_runtime.h"
#include "tavro/support/tree_builder.h"

namespace type_record_test {

using namespace tavro_test;

namespace {

// Takes the record by value and returns the changed copy, so a caller's own type stays untouched
// and calls can be nested straight into a table row.
bpType Refd(bpType t) {
  t.isRef = 1;
  return t;
}

// Builds a record of a kind that carries a name, such as Struct, PObject or Type, without binding
// it: classDef is left as the constructor set it, and tests that need a class assign one
// afterwards.
bpType Named(TypeKind kind, const std::string& name) {
  bpType t(kind);
  t.name = name;
  return t;
}

// The ref prefix depends on the kind as well as on the flag. Int, range, enum, array, map and
// generic records print it. Struct, PObject and Type records leave it out even when isRef is set,
// and the class named "null" prints as "object" either way.
TEST(TypeRecord, Printing) {
  struct Row {
    bpType type;
    // Drops the prefix of the outermost type only. A ref to int[] prints "int[]" with it, while an
    // array of ref A still prints "ref A[]", because there the prefix belongs to the element.
    bool omitRef;
    const char* expected;
  } rows[] = {
      {ClassT("null"), false, "object"},
      {ClassT("null", true), false, "object"},
      {ArrayT(T(TypeKind::Int), true), false, "ref int[]"},
      {ArrayT(T(TypeKind::Int), true), true, "int[]"},
      {MapT(T(TypeKind::String), ArrayT(ClassT("Name"))), false, "Map<string,Name[]>"},
      {Refd(MapT(T(TypeKind::String), T(TypeKind::Int))), false, "ref Map<string,int>"},
      {FuncT(TypeKind::Func, {T(TypeKind::Void)}), false, "Func<void>"},
      {FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Float), T(TypeKind::Bool)}), false, "Func<int,float,bool>"},
      {FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Void)}), false, "FuncPtr<int,void>"},
      {FuncT(TypeKind::MemFuncPtr, {ClassT("A"), T(TypeKind::Void)}), false, "MemFuncPtr<A,void>"},
      {GenericT("List", {T(TypeKind::Int), ClassT("B", true)}), false, "List<int,ref B>"},
      {Refd(GenericT("List", {T(TypeKind::Int)})), false, "ref List<int>"},
      {Refd(GenericT("List", {T(TypeKind::Int)})), true, "List<int>"},
      {ArrayT(ClassT("A", true)), true, "ref A[]"},  // arguments always keep their prefix
      {Refd(Named(TypeKind::Struct, "wstring")), false, "wstring"},
      {Refd(Named(TypeKind::PObject, "Native")), false, "Native"},
      {Refd(T(TypeKind::Range)), false, "ref range"},
      {Refd(Named(TypeKind::Type, "A")), false, "Class<A>"},
      {Refd(EnumT("Color")), false, "ref Color"},
      {T(TypeKind::Infer), false, "<>"},
      {T(TypeKind::Placeholder), false, "<>"},
      {Refd(T(TypeKind::Int)), false, "ref int"},
      {T(static_cast<TypeKind>(22)), false, ""},
      {Refd(T(static_cast<TypeKind>(22))), false, "ref "},
      {T(TypeKind::Map), false, "Map<,>"},  // missing arguments print empty
  };
  // The expected text is streamed into the message because the rows carry no other label that
  // would show which one failed.
  for (const Row& r : rows) EXPECT_EQ(r.type.ToString(r.omitRef), r.expected) << r.expected;
}

TEST(TypeRecord, KindNames) {
  // The index is the numeric value of the kind, so this pins the numbering 0 to 9: 5 must be int
  // and 9 must be long. Inserting a kind in that range shifts the names and fails here.
  const char* basic[] = {"void", "<>", "<>", "any", "bool", "int", "char", "float", "double", "long"};
  for (int k = 0; k <= 9; ++k) EXPECT_EQ(bpType::KindName(static_cast<TypeKind>(k)), basic[k]);
  EXPECT_EQ(bpType::KindName(TypeKind::String), "string");
  EXPECT_EQ(bpType::KindName(TypeKind::Type), "type");
  // An enum's name comes from the second argument. A class gets an empty result even when a name
  // is passed, so a caller that needs the text of a class must use ToString.
  EXPECT_EQ(bpType::KindName(TypeKind::Enum, "Color"), "Color");
  EXPECT_EQ(bpType::KindName(TypeKind::Class, "A"), "");
  EXPECT_EQ(bpType::KindName(TypeKind::Range), "");
}

// Equality ignores isRef and classDef, compares class and struct names, and treats two enums as
// equal whatever their names. Code that must tell enum X from enum Y can't rely on Equals.
TEST(TypeRecord, Comparisons) {
  ClassDef a;
  bpType intBound(TypeKind::Int);
  // Only this side is bound to a class. The row that compares it with a plain int expects
  // equality, so a type compares the same before and after resolution.
  intBound.classDef = &a;
  struct Row {
    bpType x, y;
    // sameParameters leaves the last type argument out: (int, bool) and (int, void) match, while
    // (int, bool) and (int, int, bool) differ in count. ignoringReceiver leaves out the first
    // argument if it is a class: receivers A and B match when the rest agrees. With int as the
    // first argument, even two identical member pointers don't match.
    bool equals, sameParameters, ignoringReceiver;
  } rows[] = {
      {ClassT("A", true), ClassT("A"), true, true, true},
      {T(TypeKind::Int), T(TypeKind::Enum), false, false, false},
      {ClassT("A"), ClassT("B"), false, true, false},
      {intBound, T(TypeKind::Int), true, true, false},
      {EnumT("X"), EnumT("Y"), true, true, false},
      {ArrayT(ClassT("A")), ArrayT(ClassT("B")), false, true, true},  // one class argument: no later ones
      {FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Bool)}),
       FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Void)}), false, true, false},
      {FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Bool)}),
       FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Int), T(TypeKind::Bool)}), false, false, false},
      {FuncT(TypeKind::MemFuncPtr, {ClassT("A"), T(TypeKind::Int), T(TypeKind::Void)}),
       FuncT(TypeKind::MemFuncPtr, {ClassT("B"), T(TypeKind::Int), T(TypeKind::Void)}), false, false, true},
      {FuncT(TypeKind::MemFuncPtr, {ClassT("A"), T(TypeKind::Int), T(TypeKind::Void)}),
       FuncT(TypeKind::MemFuncPtr, {ClassT("B"), T(TypeKind::Float), T(TypeKind::Void)}), false, false, false},
      {FuncT(TypeKind::MemFuncPtr, {T(TypeKind::Int), T(TypeKind::Void)}),
       FuncT(TypeKind::MemFuncPtr, {T(TypeKind::Int), T(TypeKind::Void)}), true, true, false},
      {Named(TypeKind::Struct, "V"), Named(TypeKind::Struct, "V"), true, true, true},
      {ClassT("A"), Named(TypeKind::Struct, "A"), false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x.ToString() + " / " + r.y.ToString());
    EXPECT_EQ(r.x.Equals(r.y), r.equals);
    // Equals is checked in both directions, since a comparison that looked only at the left side's
    // arguments or name could pass one way and fail the other.
    EXPECT_EQ(r.y.Equals(r.x), r.equals);
    EXPECT_EQ(r.x.SameParameters(r.y), r.sameParameters);
    EXPECT_EQ(r.x.MatchesIgnoringReceiver(r.y), r.ignoringReceiver);
  }
}

// Classification and size for each kind side by side. In these rows every four-byte kind is also
// boxed, and none is both wide and four-byte. Func is the one kind that is both counted and boxed,
// whereas classes, arrays and maps are counted only.
TEST(TypeRecord, KindTable) {
  ClassDef value;
  value.structSize = 12;
  bpType boundStruct = Named(TypeKind::Struct, "V");
  // The size of a struct comes from its class: bound to this one it is 12, while the unbound
  // struct "U" further down reports 0. A struct must therefore be bound before its size is used
  // for layout.
  boundStruct.classDef = &value;
  // Pointer-like kinds are expected to be one machine word. Taking the size from TavroWord keeps
  // those rows right if the word width changes, while the literal sizes 4, 8 and 16 are fixed.
  const int32_t word = static_cast<int32_t>(sizeof(TavroWord));
  const int32_t str = static_cast<int32_t>(sizeof(std::string));
  struct Row {
    bpType type;
    bool wide, counted, fourByte, boxed;
    int32_t size;
  } rows[] = {
      {T(TypeKind::Void), false, false, false, false, 0},
      {T(TypeKind::Infer), false, false, false, false, 0},
      {T(TypeKind::Placeholder), false, false, false, false, 0},
      {T(TypeKind::Any), false, false, false, false, word},
      {T(TypeKind::Bool), false, false, true, true, 4},
      {T(TypeKind::Int), false, false, true, true, 4},
      {T(TypeKind::Char), false, false, true, true, 4},
      {T(TypeKind::Float), false, false, true, true, 4},
      {T(TypeKind::Double), true, false, false, false, 8},
      {T(TypeKind::Long), true, false, false, false, 8},
      {T(TypeKind::Enum), false, false, true, true, 4},
      {T(TypeKind::String), true, false, false, true, str},
      {ClassT("A"), false, true, false, false, word},
      {boundStruct, true, false, false, true, 12},
      {Named(TypeKind::Struct, "U"), true, false, false, true, 0},
      {ArrayT(T(TypeKind::Int)), false, true, false, false, word},
      {T(TypeKind::Map), false, true, false, false, word},
      {T(TypeKind::FuncPtr), false, false, false, true, word},
      {T(TypeKind::MemFuncPtr), false, false, false, true, word},
      {T(TypeKind::Func), false, true, false, true, word},
      {T(TypeKind::Range), true, false, false, true, 16},
      {T(TypeKind::Type), false, false, false, false, word},
      {T(TypeKind::PObject), false, false, false, false, word},
      {T(static_cast<TypeKind>(22)), false, false, false, false, 0},
  };
  for (const Row& r : rows) {
    // The kind number is the only label here, so the bound and the unbound struct rows show the
    // same trace and are told apart by their sizes, 12 and 0.
    SCOPED_TRACE(static_cast<int>(r.type.kind));
    EXPECT_EQ(r.type.IsWide(), r.wide);
    EXPECT_EQ(r.type.IsRefCounted(), r.counted);
    EXPECT_EQ(r.type.IsFourByte(), r.fourByte);
    EXPECT_EQ(r.type.NeedsBox(), r.boxed);
    EXPECT_EQ(r.type.SizeOf(), r.size);
  }
  EXPECT_EQ(str, 32);  // the one string layout scripts and natives share
}

// Worked through for int: its kind is 5, 5 * 23054 = 115270, and 115270 mod 128 = 70. The expected
// buckets are literal numbers, so a change to the formula or to the numbering of the kinds shows
// up here.
TEST(TypeRecord, HashBuckets) {
  // h = HashName(name) + argument count + kind * 23054, then per argument
  // HashName(argument name) + argument kind; modulo the bucket count.
  struct Row {
    bpType type;
    // The same map is hashed with 128 and with 31 buckets, giving 109 and 1, so the modulo has to
    // use the count passed in and can't be a mask that works for powers of two only.
    uint32_t buckets, expected;
  } rows[] = {
      {ClassT("a"), 128, 106},
      {T(TypeKind::Int), 128, 70},
      {MapT(T(TypeKind::String), ArrayT(ClassT("Name"))), 128, 109},
      {MapT(T(TypeKind::String), ArrayT(ClassT("Name"))), 31, 1},
      {GenericT("List", {T(TypeKind::Int), ClassT("Name")}), 128, 89},
      {FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Float), T(TypeKind::Bool)}), 1000, 991},
  };
  for (const Row& r : rows) EXPECT_EQ(r.type.Hash(r.buckets), r.expected) << r.type.ToString();
  // Arguments' own arguments take no part.
  EXPECT_EQ(ArrayT(ArrayT(T(TypeKind::Int))).Hash(128), ArrayT(ArrayT(T(TypeKind::Char))).Hash(128));
}

TEST(TypeRecord, CopyAndMove) {
  ClassDef cls;
  bpType t = GenericT("List", {T(TypeKind::Int)});
  t.classDef = &cls;
  bpType copy = t;
  EXPECT_TRUE(copy.Equals(t));
  // The class pointer is copied as it is: both records refer to the same ClassDef, which lives on
  // this test's stack and is not duplicated.
  EXPECT_EQ(copy.classDef, &cls);
  bpType moved = std::move(t);
  EXPECT_EQ(moved.ToString(), "List<int>");
  // A moved-from record must end up with no arguments and no name, so that it no longer describes
  // the old type.
  EXPECT_TRUE(t.args.empty());
  EXPECT_TRUE(t.name.empty());
  EXPECT_EQ(bpType("A", 1).isRef, 1);
  // The second argument is not a truth value: 1 sets the flag but 2 leaves it at 0. Pass exactly 1
  // to get a ref type.
  EXPECT_EQ(bpType("A", 2).isRef, 0);
}

// The operations are handed out as pointers to shared records, so two requests for the same type
// can be compared by address. An operation the type doesn't have is a null pointer, which a caller
// has to test before calling.
TEST(TypeRecord, ValueOps) {
  const ValueOps* s = T(TypeKind::String).GetValueOps();
  EXPECT_EQ(s->destroy, &DestroyString);
  EXPECT_EQ(s->assign, &AssignString);
  EXPECT_EQ(s->copyConstruct, &CopyString);
  EXPECT_EQ(s->size, 32);
  EXPECT_EQ(T(TypeKind::String).GetValueOps(), s);  // one record per type
  // isRef takes no part in the key.
  EXPECT_EQ(ClassT("K").GetValueOps(), ClassT("K", true).GetValueOps());
  // The name does take part in the key: two classes that differ in nothing else get separate
  // records.
  EXPECT_NE(ClassT("K").GetValueOps(), ClassT("L").GetValueOps());

  const ValueOps* f = FuncT(TypeKind::Func, {T(TypeKind::Void)}).GetValueOps();
  EXPECT_EQ(f->destroy, &ReleaseClosure);
  // Closures have a destroy routine but no assign routine, and are marked as counted pointers.
  // Code that copies them has to handle the count instead of expecting an assign function.
  EXPECT_EQ(f->assign, nullptr);
  EXPECT_EQ(f->isCountedPointer, 1);

  ClassDef value;
  value.name = "OpsValue";
  value.structSize = 24;
  // The two routines don't belong together, one being for wide strings and the other for
  // std::string. That is harmless because they are only compared as addresses here and never run.
  value.destroyValue = DestroyWideString;
  value.copyValue = CopyString;
  bpType st = Named(TypeKind::Struct, "OpsValue");
  st.classDef = &value;
  const ValueOps* v = st.GetValueOps();
  EXPECT_EQ(v->destroy, &DestroyWideString);
  EXPECT_EQ(v->copyConstruct, &CopyString);
  // ClassDef gives this struct a destroy and a copy routine, and no assign routine is derived from
  // them. The size 24 is taken from structSize.
  EXPECT_EQ(v->assign, nullptr);
  EXPECT_EQ(v->size, 24);

  const ValueOps* i = T(TypeKind::Int).GetValueOps();
  // Plain four-byte values need no cleanup: destroy is null, and only the size matters to code
  // that moves them.
  EXPECT_EQ(i->destroy, nullptr);
  EXPECT_EQ(i->isCountedPointer, 0);
  EXPECT_EQ(i->size, 4);
}

// The choice depends on kind, ref flag and the two switches. A ref type doesn't own its target, so
// it yields null unless force is set. Kinds with nothing to release, such as int, double and
// FuncPtr, yield null even when forced.
TEST(TypeRecord, ReleaseFunctions) {
  ClassDef value;
  value.destroyValue = DestroyWideString;
  bpType st = Named(TypeKind::Struct, "V");
  st.classDef = &value;
  struct Row {
    bpType type;
    // weak swaps StructDeref for StructDerefWeak on classes and maps. Closures have no weak
    // variant in this table: the forced ref Func row with weak set still expects ReleaseClosure.
    bool force, weak;
    ValueRoutine1 expected;
  } rows[] = {
      {T(TypeKind::String), false, false, DestroyString},
      {ClassT("A"), false, false, StructDeref},
      {ClassT("A"), false, true, StructDerefWeak},
      {ClassT("A", true), false, false, nullptr},
      {ClassT("A", true), true, false, StructDeref},
      {ArrayT(T(TypeKind::Int)), false, false, StructDeref},
      {MapT(T(TypeKind::Int), T(TypeKind::Int)), false, true, StructDerefWeak},
      {st, false, false, DestroyWideString},
      {FuncT(TypeKind::Func, {T(TypeKind::Void)}), false, false, ReleaseClosure},
      {Refd(FuncT(TypeKind::Func, {T(TypeKind::Void)})), false, false, nullptr},
      {Refd(FuncT(TypeKind::Func, {T(TypeKind::Void)})), true, true, ReleaseClosure},
      {T(TypeKind::Int), true, false, nullptr},
      {T(TypeKind::Double), true, false, nullptr},
      {T(TypeKind::FuncPtr), true, false, nullptr},
  };
  for (const Row& r : rows) EXPECT_EQ(r.type.GetReleaseFunction(r.force, r.weak), r.expected) << r.type.ToString();
}

TEST(TypeRecord, Substitution) {
  ClassDef intClass;
  bpType intArg(TypeKind::Int);
  intArg.classDef = &intClass;
  // names and types run in parallel: T at index 0 stands for the bound int, U at index 1 for ref
  // Name. Both lists must have the same length and order.
  const std::vector<std::string> names = {"T", "U"};
  const std::vector<bpType> types = {intArg, ClassT("Name", true)};

  bpType t = bpType::Substitute(ClassT("T"), names, types);
  EXPECT_EQ(t.kind, TypeKind::Int);
  EXPECT_EQ(t.classDef, &intClass);  // the argument's full record

  ClassDef boundArray;
  bpType arr = ArrayT(ClassT("T"));
  arr.classDef = &boundArray;
  bpType a = bpType::Substitute(arr, names, types);
  EXPECT_EQ(a.ToString(), "int[]");
  // The binding of the original array is dropped, because the class found for T[] is not the class
  // of int[]. The result must be resolved again before its class is used, although its element
  // keeps the binding that came with the argument.
  EXPECT_EQ(a.classDef, nullptr);
  EXPECT_EQ(a.args[0].classDef, &intClass);

  // The ref modifier arrives with the argument: U itself is not a ref, yet the result is.
  EXPECT_EQ(bpType::Substitute(Named(TypeKind::Struct, "U"), names, types).ToString(), "ref Name");
  // Only class and struct names are parameters.
  EXPECT_EQ(bpType::Substitute(EnumT("T"), names, types).kind, TypeKind::Enum);
  // The ref modifier of a type that is no parameter stays.
  EXPECT_EQ(bpType::Substitute(ClassT("Other", true), names, types).ToString(), "ref Other");
  // Arguments are replaced by name and not by position: the map lists U before T, the reverse of
  // the names list, and still becomes ref Name to int.
  EXPECT_EQ(bpType::Substitute(MapT(ClassT("U"), ClassT("T")), names, types).ToString(), "Map<ref Name,int>");
}

TEST(TypeRecord, SharedRecords) {
  EXPECT_EQ(SharedType(TypeKind::Int).kind, TypeKind::Int);
  // Comparing addresses shows that each call returns the same object. A change made through such a
  // reference would be seen by every other user of that kind.
  EXPECT_EQ(&SharedType(TypeKind::Int), &SharedType(TypeKind::Int));
  EXPECT_EQ(NullType().ToString(), "object");
  // The record keeps the name "null" although it prints as "object", so code that looks for the
  // null type must check the name and not the printed text.
  EXPECT_EQ(NullType().name, "null");
  EXPECT_EQ(WideStringType().kind, TypeKind::Struct);
  EXPECT_EQ(WideStringType().ToString(), "wstring");
}

TEST(ValueRoutines, Strings) {
  // Raw, aligned storage with no string in it yet. CopyString has to construct one there, whereas
  // AssignString and the append routines need a live string, so CopyString comes first and
  // DestroyString last.
  alignas(std::string) unsigned char place[sizeof(std::string)];
  // Longer than the small buffer, so the copy must own a heap block of its own. A plain byte copy
  // would leave both strings pointing to the same block.
  std::string source = "a text longer than the small-string buffer";
  TavroWord p = reinterpret_cast<TavroWord>(place);
  EXPECT_EQ(CopyString(p, reinterpret_cast<TavroWord>(&source)), p);
  std::string& copy = *reinterpret_cast<std::string*>(place);
  EXPECT_EQ(copy, source);
  std::string other = "b";
  AssignString(p, reinterpret_cast<TavroWord>(&other));
  EXPECT_EQ(copy, "b");
  AssignString(p, p);  // the same object: unchanged
  EXPECT_EQ(copy, "b");
  EXPECT_EQ(AppendCString(p, reinterpret_cast<TavroWord>("cd")), p);
  // Source and destination are the same string, so the routine must cope with its source growing
  // while it appends: "bcd" becomes "bcdbcd".
  EXPECT_EQ(AppendString(p, p), p);  // appending itself doubles it
  EXPECT_EQ(copy, "bcdbcd");
  DestroyString(p);

  alignas(TString) unsigned char wplace[sizeof(TString)];
  new (wplace) TString(u"x");
  TavroWord w = reinterpret_cast<TavroWord>(wplace);
  EXPECT_EQ(AppendCStringWide(w, reinterpret_cast<TavroWord>("\xc3\xa9")), w);  // é in UTF-8
  std::string s = "z";
  EXPECT_EQ(AppendStringWide(w, reinterpret_cast<TavroWord>(&s)), w);
  // The two UTF-8 bytes C3 A9 become the single unit 00E9, so the result has three units.
  // Appending them byte by byte would give four.
  EXPECT_EQ(*reinterpret_cast<TString*>(wplace), TString(u"x\u00e9z"));
  DestroyWideString(w);
}

TEST(ValueRoutines, WordsAndRanges) {
  EXPECT_EQ(ObjectsDiffer(1, 2), 1u);
  EXPECT_EQ(ObjectsDiffer(3, 3), 0u);
  // Bools are read from bit 0.
  EXPECT_EQ(LogicalAnd(1, 3), 1u);
  // 2 is nonzero but has bit 0 clear, so it counts as false. Testing the whole word against zero
  // would return 1 here and in the LogicalOr(2, 0) case below.
  EXPECT_EQ(LogicalAnd(1, 2), 0u);
  EXPECT_EQ(LogicalOr(2, 0), 0u);
  EXPECT_EQ(LogicalOr(2, 1), 1u);
  // Filled with 9 so that a field the routine fails to write stands out. The third field must
  // become 1 although no argument supplies it.
  int32_t range[4] = {9, 9, 9, 9};
  // Only the low 32 bits of each word are kept, as signed values: -5 survives the trip through an
  // unsigned word, and 0x80000000 reads back as INT32_MIN.
  RangeInit(reinterpret_cast<TavroWord>(range), 3, static_cast<TavroWord>(-5), 0x80000000u);
  EXPECT_EQ(range[0], 3);
  EXPECT_EQ(range[1], -5);
  EXPECT_EQ(range[2], 1);
  EXPECT_EQ(range[3], INT32_MIN);
  TavroWord slot = 7;
  EXPECT_EQ(AssignRaw(reinterpret_cast<TavroWord>(&slot), 42), reinterpret_cast<TavroWord>(&slot));
  EXPECT_EQ(slot, 42u);
}

// The reference word holds strong references in its low 16 bits and weak ones above them, so
// 0x10001 means one of each. A new object starts with one strong reference, and that is why the
// first AssignStrong brings it to 2.
TEST(ValueRoutines, CountedAssignments) {
  TestRuntime runtime;
  TestVtable vtable(TestRuntime::CountingDestructor);
  TavroWord a = runtime.NewObject(16, vtable);
  TavroWord b = runtime.NewObject(16, vtable);
  TavroWord slot = 0;
  TavroWord cell = reinterpret_cast<TavroWord>(&slot);

  AssignStrong(cell, a);
  EXPECT_EQ(TestRuntime::RefWord(a), 2u);
  // Storing what the slot already holds must leave the count balanced: the net change is zero, and
  // the object must not be destroyed on the way.
  AssignStrong(cell, a);  // the same object again: still two
  EXPECT_EQ(TestRuntime::RefWord(a), 2u);
  AssignStrong(cell, b);
  EXPECT_EQ(TestRuntime::RefWord(a), 1u);
  EXPECT_EQ(TestRuntime::RefWord(b), 2u);
  // Storing null releases b and empties the slot. This has to happen before the weak part, because
  // AssignWeak drops a weak reference from whatever the slot holds, and b was stored there as a
  // strong one.
  AssignStrong(cell, 0);
  EXPECT_EQ(slot, 0u);

  AssignWeak(cell, a);
  EXPECT_EQ(TestRuntime::RefWord(a), 0x10001u);
  AssignWeak(cell, b);
  EXPECT_EQ(TestRuntime::RefWord(a), 1u);
  EXPECT_EQ(TestRuntime::RefWord(b), 0x10001u);
  // The last strong reference goes: the destructor runs, the weak one keeps the memory.
  StructDeref(b);
  EXPECT_EQ(TestRuntime::DestructorRuns(), 1);
  EXPECT_EQ(TestRuntime::LiveObjects(), 2);
  // Clearing the slot drops the last weak reference to b, and only now is its memory freed. The
  // live count goes from 2 to 1, with a left.
  AssignWeak(cell, 0);
  EXPECT_EQ(TestRuntime::LiveObjects(), 1);

  ReleaseClosure(0);  // null: nothing
  ReleaseClosure(a);
  EXPECT_EQ(TestRuntime::DestructorRuns(), 2);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

// Resolution binds names through the tables in a fixed order.
class Resolution : public ::testing::Test {
 protected:
  // Declared before ctx, so the built-in tables are set up before the context is constructed and
  // are torn down after it.
  TavroBuiltins builtins;
  CheckContext ctx;

  // Copies just the texts of the collected errors, in the order they were reported.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& e : ctx.errors) out.push_back(e.message);
    return out;
  }
};

TEST_F(Resolution, Messages) {
  builtins.AddEnum("Color", {{"Red", 0}});
  struct Row {
    bpType type;
    // The return value and the message are separate: an array or map of any resolves with true and
    // still reports an error. Callers can't take true to mean that nothing was reported.
    bool ok;
    const char* message;  // "" when none
  } rows[] = {
      {T(TypeKind::Void), true, ""},
      {ClassT("Nowhere"), false, "can't resolve Nowhere"},
      {EnumT("Nowhere"), false, "can't resolve Nowhere"},
      {EnumT(""), true, ""},
      {EnumT("Color"), true, ""},
      {GenericT("Nowhere", {T(TypeKind::Int)}), false, "can't resolve Nowhere<int>"},
      {T(TypeKind::Array), false, "array requires one type"},
      {bpType(TypeKind::Map, T(TypeKind::Int)), false, "map requires two types"},
      {bpType(TypeKind::Int, T(TypeKind::Int)), false, "type cannot be templated"},
      {ArrayT(T(TypeKind::Any)), true, "can't build array with type"},  // any has no array class
      {MapT(T(TypeKind::Int), T(TypeKind::Any)), true, "can't build map with type"},  // nor a map class
      {ArrayT(ClassT("Nowhere")), false, "can't resolve Nowhere"},
      {FuncT(TypeKind::FuncPtr, {ClassT("Nowhere"), T(TypeKind::Void)}), false, "can't resolve Nowhere"},
      {T(TypeKind::Infer), true, ""},
  };
  // The rows are not const because Resolve writes its bindings into the record itself.
  for (Row& r : rows) {
    // Errors pile up in the context, so they are cleared before each row. Otherwise the count of
    // one below would include those of earlier rows.
    ctx.errors.clear();
    SCOPED_TRACE(r.type.ToString());
    EXPECT_EQ(r.type.Resolve(ctx, nullptr), r.ok);
    if (*r.message == 0) {
      EXPECT_TRUE(ctx.errors.empty());
    } else {
      // Exactly one message also for nested types: when the element Nowhere fails, the array
      // around it adds no complaint of its own. A failed assertion ends the test here, which keeps
      // the next line from indexing an empty list.
      ASSERT_EQ(ctx.errors.size(), 1u);
      EXPECT_EQ(ctx.errors[0].message, r.message);
      EXPECT_EQ(ctx.errors[0].span, TokenSpan(0, 0));
    }
  }
}

TEST_F(Resolution, BindsClassesEnumsAndBasics) {
  EnumDef* color = builtins.AddEnum("Color", {});
  bpType e = EnumT("Color");
  ASSERT_TRUE(e.Resolve(ctx, nullptr));
  // An enum is bound in two places: extra points to its own definition, while classDef is the
  // basic class shared by all enums.
  EXPECT_EQ(e.extra, color);
  EXPECT_EQ(e.classDef, builtins.Basic(TypeKind::Enum));

  // A class name that names an enum becomes the enum type.
  bpType asClass = ClassT("Color");
  ASSERT_TRUE(asClass.Resolve(ctx, nullptr));
  // Resolve rewrites the kind in place, so the kind chosen when the record was built is
  // provisional until then. Code that branches on it should run after resolution.
  EXPECT_EQ(asClass.kind, TypeKind::Enum);
  EXPECT_EQ(asClass.extra, color);

  // A name that is both a class and an enum binds the class.
  builtins.AddEnum("Both", {});
  ClassDef* both = builtins.AddScriptClass(Class("Both"));
  bpType b = ClassT("Both");
  ASSERT_TRUE(b.Resolve(ctx, nullptr));
  EXPECT_EQ(b.kind, TypeKind::Class);
  EXPECT_EQ(b.classDef, both);

  // TypeTable is searched before the script classes: a built-in shadows.
  auto* shadow = new ClassDef();
  shadow->name = "Shadowed";
  builtins.AddBuiltinClass(shadow);
  // Puts a script class of the same name straight into its table, so that both tables hold
  // "Shadowed" and the search order alone decides the result.
  ScriptClassTable().GetOrInsert("Shadowed") = builtins.Keep(Class("Shadowed"));
  bpType s = ClassT("Shadowed");
  ASSERT_TRUE(s.Resolve(ctx, nullptr));
  EXPECT_EQ(s.classDef, shadow);

  // Value classes become Struct, native-pointer classes PObject.
  builtins.AddValueClass("Vec", 8, {});
  bpType v = ClassT("Vec");
  ASSERT_TRUE(v.Resolve(ctx, nullptr));
  EXPECT_EQ(v.kind, TypeKind::Struct);
  // The size becomes known through the class that was just bound: 8 is the size given to
  // AddValueClass.
  EXPECT_EQ(v.SizeOf(), 8);
  auto* native = new ClassDef();
  native->name = "Native";
  native->isNativePointer = 1;
  builtins.AddBuiltinClass(native);
  bpType n = ClassT("Native");
  ASSERT_TRUE(n.Resolve(ctx, nullptr));
  EXPECT_EQ(n.kind, TypeKind::PObject);

  // Basic kinds find their class; double keeps its kind though its class is a value class.
  bpType d(TypeKind::Double);
  ASSERT_TRUE(d.Resolve(ctx, nullptr));
  EXPECT_EQ(d.kind, TypeKind::Double);
  EXPECT_EQ(d.classDef, builtins.Basic(TypeKind::Double));
  bpType i(TypeKind::Int);
  ASSERT_TRUE(i.Resolve(ctx, nullptr));
  EXPECT_EQ(i.classDef, builtins.Basic(TypeKind::Int));
  EXPECT_TRUE(ctx.errors.empty());
}

TEST_F(Resolution, ClosureClassIsMadeOnce) {
  bpType f = FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Bool)});
  ASSERT_TRUE(f.Resolve(ctx, nullptr));
  ASSERT_NE(f.classDef, nullptr);
  EXPECT_EQ(f.classDef->name, "Func<int,bool>");
  EXPECT_EQ(f.classDef->isBuiltIn, 1);
  EXPECT_EQ(f.classDef->baseClass, builtins.object);
  // The printed form doubles as the key in TypeTable. The first resolution stores the class under
  // it and later ones with the same arguments find it there, so a change to how Func types print
  // also changes which closures share a class.
  EXPECT_EQ(TypeTable().Lookup("Func<int,bool>"), f.classDef);
  bpType again = FuncT(TypeKind::Func, {T(TypeKind::Int), T(TypeKind::Bool)});
  again.isRef = 1;  // printed without the prefix: the same class
  ASSERT_TRUE(again.Resolve(ctx, nullptr));
  EXPECT_EQ(again.classDef, f.classDef);
  // Function pointers get no class.
  bpType p = FuncT(TypeKind::FuncPtr, {T(TypeKind::Int), T(TypeKind::Bool)});
  ASSERT_TRUE(p.Resolve(ctx, nullptr));
  EXPECT_EQ(p.classDef, nullptr);
  EXPECT_TRUE(ctx.errors.empty());
}

}  // namespace

}  // namespace type_record_test
