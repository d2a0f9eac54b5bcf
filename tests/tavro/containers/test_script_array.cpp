// Script arrays through their natives, called in the word form as compiled
// code calls them, on the test run time: every representation keeps its
// order, refuses indices outside it without a change, slices, and releases
// what it holds exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "support/log_capture.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"
#include "tavro/support/test_runtime.h"

// The typed tests' names carry the representations' type names, so these
// stay outside the file's namespace.
namespace {

// Runs f as a guarded script and passes on whether it ran to its end. The tests expect false when
// a native gives up on an index, a length, an element size or a failed copy. Any result of f is
// dropped, so a caller that needs it must store it from inside f.
template <class F>
bool Finishes(F&& f) {
  return RunGuardedScript([&] { f(); });
}

TavroWord Word(const void* p) { return reinterpret_cast<TavroWord>(p); }

// A value class that holds a string, with counting routines: every value
// made is counted live until destroyed, and each destroyed text is noted.
struct Named {
  // Only Copy raises this and only Destroy lowers it, so strings a test makes itself are not
  // counted. The counters are static and outlive a test, so call Reset before relying on them.
  static inline int live = 0;
  // A countdown over calls of Copy: 1 makes the next copy throw, 4 lets three through and fails
  // the fourth. It stands at 0 after the throw, so later copies work again.
  static inline int copiesUntilThrow = 0;  // 0: never
  static inline std::map<std::string, int> destroyed;
  static void Reset() {
    live = 0;
    copiesUntilThrow = 0;
    destroyed.clear();
  }
  static TavroWord Copy(TavroWord place, TavroWord source) {
    // Throws before anything is constructed, so a failed copy leaves no string at place and the
    // live count unchanged.
    if (copiesUntilThrow > 0 && --copiesUntilThrow == 0) throw std::bad_alloc();
    new (reinterpret_cast<void*>(place)) std::string(*reinterpret_cast<const std::string*>(source));
    ++live;
    return place;
  }
  // The place must already hold a string, which is overwritten; no value begins or ends, so live
  // stays as it is.
  static TavroWord Assign(TavroWord place, TavroWord source) {
    *reinterpret_cast<std::string*>(place) = *reinterpret_cast<const std::string*>(source);
    return 0;
  }
  static TavroWord Destroy(TavroWord place) {
    auto* s = reinterpret_cast<std::string*>(place);
    // The text is noted while the string still exists; after destroy_at it could no longer be
    // read.
    ++destroyed[*s];
    --live;
    std::destroy_at(s);
    return 0;
  }
  static TavroWord NewArray() {
    // The creator takes the element size, then the destroy, assign and copy routines in that
    // order. All are plain words, so a swapped pair would still compile.
    return ArrayNew<ValueBlockArray>(sizeof(std::string), Word(reinterpret_cast<void*>(&Destroy)),
                                     Word(reinterpret_cast<void*>(&Assign)), Word(reinterpret_cast<void*>(&Copy)));
  }
};

// --- One sample set per representation ---------------------------------
// Arg(i) is the i-th distinct element as an argument word (kept alive by the
// sample set for wide kinds); Read(array, i) is the element as IndexInt
// hands it out, with whatever the result carried released again.

struct Bytes8 {
  using A = ByteArray;
  using Value = int;
  static constexpr bool kHasIndexRange = true;
  TavroWord NewArray() { return ArrayNew<A>(); }
  TavroWord Arg(int i) { return static_cast<TavroWord>(i + 1); }
  Value Expected(int i) { return i + 1; }
  // Only the low byte of the result word is the element, so the rest is masked off before
  // comparing.
  Value Read(TavroWord a, uint32_t i) { return static_cast<int>(ArrayIndexInt<A>(a, i) & 0xFF); }
};

struct Words32 {
  using A = IntArray;
  using Value = uint32_t;
  static constexpr bool kHasIndexRange = true;
  TavroWord NewArray() { return ArrayNew<A>(); }
  // Values from 0x80000000 up have the top bit set and would be negative as int32.
  TavroWord Arg(int i) { return static_cast<TavroWord>(0x80000000u + static_cast<uint32_t>(i)); }
  Value Expected(int i) { return 0x80000000u + static_cast<uint32_t>(i); }
  Value Read(TavroWord a, uint32_t i) { return static_cast<uint32_t>(ArrayIndexInt<A>(a, i)); }
};

struct Pointers {
  using A = PointerArray;
  using Value = TavroWord;
  static constexpr bool kHasIndexRange = true;
  TavroWord NewArray() { return ArrayNew<A>(); }
  // Made-up addresses 8 apart: the elements are compared as words and never followed.
  TavroWord Arg(int i) { return 0x1000 + static_cast<TavroWord>(i) * 8; }
  Value Expected(int i) { return Arg(i); }
  Value Read(TavroWord a, uint32_t i) { return ArrayIndexInt<A>(a, i); }
};

struct Strings {
  using A = StringArray;
  using Value = std::string;
  static constexpr bool kHasIndexRange = true;
  // Each string has its own allocation, so the addresses handed out by Arg stay valid while this
  // vector grows, for as long as the sample set lives.
  std::vector<std::unique_ptr<std::string>> held;
  TavroWord NewArray() { return ArrayNew<A>(); }
  TavroWord Arg(int i) {
    held.push_back(std::make_unique<std::string>(Expected(i)));
    return Word(held.back().get());
  }
  // Short and long texts: both the small-string form and heap blocks.
  Value Expected(int i) { return i % 2 == 0 ? std::string(1, static_cast<char>('a' + i)) : std::string(40, 'A' + i); }
  Value Read(TavroWord a, uint32_t i) {
    // Raw storage, because the native constructs the result string in it. On a refused index
    // control leaves inside the call, so no string is read or destroyed here.
    alignas(std::string) unsigned char place[sizeof(std::string)] = {};
    ArrayIndexInt<A>(a, Word(place), i);
    auto* s = reinterpret_cast<std::string*>(place);
    std::string out = *s;
    std::destroy_at(s);
    return out;
  }
};

struct Objects {
  using A = ObjectArray;
  using Value = TavroWord;
  // Makes the slice test skip this representation.
  static constexpr bool kHasIndexRange = false;
  // Set by the fixture's constructor; Arg needs it as soon as it has to make an object.
  TestRuntime* runtime = nullptr;
  TestVtable vtable{TestRuntime::CountingDestructor};
  std::vector<TavroWord> made;
  TavroWord NewArray() { return ArrayNew<A>(); }
  TavroWord Arg(int i) {
    while (made.size() <= static_cast<size_t>(i)) made.push_back(runtime->NewObject(24, vtable));
    return made[i];
  }
  Value Expected(int i) { return Arg(i); }
  Value Read(TavroWord a, uint32_t i) {
    const TavroWord w = ArrayIndexInt<A>(a, i);
    // Holds only while the object sits in the array exactly once; a test that adds one sample
    // twice would see a higher count here.
    EXPECT_EQ(TestRuntime::RefWord(w) & 0xFFFF, 3u) << "ours, the array's and the result's";
    StructDeref(w);
    return w;
  }
  ~Objects() {
    // Gives up the references from NewObject. Any array still holding an object keeps it alive
    // past this point.
    for (TavroWord w : made) StructDeref(w);
  }
};

// Doubles as 8-byte blocks without routines: moved and copied as bytes.
struct Doubles {
  using A = ValueBlockArray;
  using Value = double;
  static constexpr bool kHasIndexRange = true;
  std::vector<std::unique_ptr<double>> held;
  TavroWord NewArray() { return ArrayNew<A>(8, 0, 0, 0); }
  TavroWord Arg(int i) {
    // The argument word is the address of the double, not its bits, so the value has to outlive
    // the call of Arg.
    held.push_back(std::make_unique<double>(Expected(i)));
    return Word(held.back().get());
  }
  Value Expected(int i) { return 1.0 / (i + 3); }
  Value Read(TavroWord a, uint32_t i) {
    double d = 0;
    // The element is written to the given place, and that same address comes back as the result.
    EXPECT_EQ(ArrayIndexInt<A>(a, Word(&d), i), Word(&d));
    return d;
  }
};

// String-holding value blocks: moved by copy-construct and destroy.
struct NamedValues : Strings {
  using A = ValueBlockArray;
  NamedValues() { Named::Reset(); }
  // Runs when the fixture goes away, so a test must have released its arrays by then or their
  // elements still count as live.
  ~NamedValues() { EXPECT_EQ(Named::live, 0) << "every value made is destroyed"; }
  TavroWord NewArray() { return Named::NewArray(); }
  Value Read(TavroWord a, uint32_t i) {
    alignas(std::string) unsigned char place[sizeof(std::string)] = {};
    ArrayIndexInt<A>(a, Word(place), i);
    auto* s = reinterpret_cast<std::string*>(place);
    std::string out = *s;
    // The result was made by Named::Copy and so was counted; ending it through Named::Destroy
    // keeps the live count balanced.
    Named::Destroy(Word(s));
    Named::destroyed[out] -= 1;  // the reader's copy, not the array's
    return out;
  }
};

}  // namespace

namespace script_array_test {

namespace {

template <class Rep>
class EveryRepresentation : public ::testing::Test {
 protected:
  using A = typename Rep::A;
  using Value = typename Rep::Value;

  EveryRepresentation() {
    // The body runs after both members are built, so the pointer is set before the first Arg. The
    // other sample sets have no runtime member, hence the compile-time choice.
    if constexpr (std::is_same_v<Rep, Objects>) rep.runtime = &runtime;
  }

  // A new array of the first n samples, counted among the live objects.
  TavroWord Filled(int n) {
    const TavroWord a = TestRuntime::Adopt(rep.NewArray());
    for (int i = 0; i < n; ++i) ArrayAdd<A>(a, rep.Arg(i));
    return a;
  }
  std::vector<Value> Contents(TavroWord a) {
    std::vector<Value> out;
    // Each element is read through the native itself, so the length and every index below it are
    // exercised together.
    const uint32_t n = static_cast<uint32_t>(ArrayLen<A>(a));
    for (uint32_t i = 0; i < n; ++i) out.push_back(rep.Read(a, i));
    return out;
  }
  std::vector<Value> Samples(std::initializer_list<int> indices) {
    std::vector<Value> out;
    for (int i : indices) out.push_back(rep.Expected(i));
    return out;
  }

  // Declared before rep and therefore destroyed after it: the Objects destructor still releases
  // objects when the test ends.
  TestRuntime runtime;
  Rep rep;
};

using Representations = ::testing::Types<Bytes8, Words32, Pointers, Strings, Objects, Doubles, NamedValues>;
TYPED_TEST_SUITE(EveryRepresentation, Representations);

TYPED_TEST(EveryRepresentation, KeepsOrderAndRefusesIndicesOutsideWithoutChange) {
  using A = typename TestFixture::A;
  const TavroWord a = this->Filled(0);
  EXPECT_EQ(ArrayLen<A>(a), 0u);
  for (int i = 0; i < 3; ++i) ArrayAdd<A>(a, this->rep.Arg(i));
  EXPECT_EQ(ArrayLen<A>(a), 3u);
  const auto before = this->Samples({0, 1, 2});
  EXPECT_EQ(this->Contents(a), before);

  // For Objects this makes the fourth sample, which never enters the array but is counted in the
  // check at the end.
  const TavroWord element = this->rep.Arg(3);
  // As int32 these are -1, the first index past the three elements, and the largest index there
  // is.
  for (TavroWord index : {TavroWord{0xFFFFFFFF}, TavroWord{3}, TavroWord{0x7FFFFFFF}}) {
    SCOPED_TRACE(index);
    // A fresh capture for each index, so the count below covers just the four calls of this round.
    TLogCapture log(kLogError);
    EXPECT_FALSE(Finishes([&] { ArrayRemove<A>(a, index); }));
    EXPECT_FALSE(Finishes([&] { ArrayNewindexInt<A>(a, index, element); }));
    EXPECT_FALSE(Finishes([&] { ArrayRefindexInt<A>(a, index); }));
    EXPECT_FALSE(Finishes([&] { this->rep.Read(a, static_cast<uint32_t>(index)); }));
    EXPECT_EQ(log.Count("rangecheck fail"), 4);
    EXPECT_EQ(this->Contents(a), before);
  }
  StructDeref(a);
  // The array is gone, but the Objects sample set still holds samples 0 to 3; with other
  // representations nothing is left.
  EXPECT_EQ(TestRuntime::LiveObjects(), static_cast<int>(std::is_same_v<A, ObjectArray> ? 4 : 0));
}

TYPED_TEST(EveryRepresentation, ReplacesRemovesAndClears) {
  using A = typename TestFixture::A;
  const TavroWord a = this->Filled(5);
  ArrayNewindexInt<A>(a, 1, this->rep.Arg(7));
  // For Objects this is the very object in the slot, so releasing the old one before taking the
  // new must not end it. For strings it is an equal text stored elsewhere.
  ArrayNewindexInt<A>(a, 2, this->rep.Arg(2));  // what the slot already holds
  EXPECT_EQ(this->Contents(a), this->Samples({0, 7, 2, 3, 4}));
  ArrayRemove<A>(a, 0);
  // The first removal left samples 7, 2, 3, 4, so index 3 is now the last element and no gap has
  // to close.
  ArrayRemove<A>(a, 3);
  EXPECT_EQ(this->Contents(a), this->Samples({7, 2, 3}));
  // The reference points at the element's own storage.
  EXPECT_EQ(ArrayRefindexInt<A>(a, 1) - ArrayRefindexInt<A>(a, 0),
            ArrayRefindexInt<A>(a, 2) - ArrayRefindexInt<A>(a, 1));
  ArrayClear<A>(a);
  EXPECT_EQ(ArrayLen<A>(a), 0u);
  // A cleared array has to take elements again.
  ArrayAdd<A>(a, this->rep.Arg(5));
  ArrayRemove<A>(a, 0);  // the only element
  EXPECT_EQ(ArrayLen<A>(a), 0u);
  StructDeref(a);
}

TYPED_TEST(EveryRepresentation, RangeCoversTheElements) {
  using A = typename TestFixture::A;
  const TavroWord empty = this->Filled(0);
  const TavroWord four = this->Filled(4);
  // Filled with 9, a value no expected word has, so a word the native fails to write shows up.
  int32_t words[4] = {9, 9, 9, 9};
  EXPECT_EQ(ArrayRange<A>(four, Word(words)), Word(words));
  EXPECT_EQ(std::vector<int32_t>(words, words + 4), (std::vector<int32_t>{0, 3, 1, 0}));
  ArrayRange<A>(empty, Word(words));
  // The last index is the length minus one, which gives -1 for an empty array; the inclusive kind
  // 0 then describes no elements.
  EXPECT_EQ(std::vector<int32_t>(words, words + 4), (std::vector<int32_t>{0, -1, 1, 0}));
  StructDeref(empty);
  StructDeref(four);
}

TYPED_TEST(EveryRepresentation, IndexRangeCopiesTheSelectionAndClampsToTheArray) {
  using A = typename TestFixture::A;
  // For Objects the body is discarded at compile time, so the slice native is not instantiated and
  // the test passes without checks.
  if constexpr (TypeParam::kHasIndexRange) {
    const TavroWord a = this->Filled(5);  // [a, b, c, d, e]
    const auto whole = this->Samples({0, 1, 2, 3, 4});
    constexpr int32_t open = kRangeOpenBound;
    // Kind 0 includes the last bound, 1 excludes it, and 2 excludes it unless it is negative.
    // Negative bounds count from the end: with five elements -2 means index 3, so 0..<-1 stops
    // before index 4 and gives 0 to 3, while 1..>-2 includes index 3.
    const struct {
      ScriptRange range;
      std::vector<int> expected;
    } rows[] = {
        {{1, 3, 1, 0}, {1, 2, 3}},              // 1...3
        {{1, 3, 1, 1}, {1, 2}},                 // 1..<3
        {{-2, open, 1, 0}, {3, 4}},             // -2...
        {{open, -2, 1, 0}, {0, 1, 2, 3}},       // ...-2
        {{0, -1, 1, 1}, {0, 1, 2, 3}},          // 0..<-1
        {{open, open, 1, 0}, {0, 1, 2, 3, 4}},  // ...
        {{3, 1, 1, 0}, {}},                     // 3...1
        {{1, 3, 1, 2}, {1, 2}},                 // 1..>3: a non-negative last bound is excluded
        {{1, -2, 1, 2}, {1, 2, 3}},             // 1..>-2: a negative one included
        // Bounds beyond the array stop at its edges.
        {{-9, open, 1, 0}, {0, 1, 2, 3, 4}},  // -9...
        {{0, 10, 1, 0}, {0, 1, 2, 3, 4}},     // 0...10
        {{7, open, 1, 0}, {}},                // 7...
        {{open, -9, 1, 0}, {}},               // ...-9
        {{0, 2147483647, 1, 0}, {0, 1, 2, 3, 4}},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(testing::Message() << r.range.first << " " << r.range.last << " kind " << r.range.kind);
      // The range is passed by address; the slice comes back as a new array that the caller owns
      // and must release.
      const TavroWord slice = TestRuntime::Adopt(ArrayIndexRange<A>(a, Word(&r.range)));
      std::vector<typename TestFixture::Value> expected;
      for (int i : r.expected) expected.push_back(this->rep.Expected(i));
      EXPECT_EQ(this->Contents(slice), expected);
      EXPECT_EQ(TestRuntime::RefWord(slice), 1u);
      StructDeref(slice);
    }
    // Making and releasing slices must leave the source as it was.
    EXPECT_EQ(this->Contents(a), whole);
    StructDeref(a);
  }
}

// --- Representation details ----------------------------------------------

TEST(ScriptArray, BoolElementsAreSingleBytes) {
  TestRuntime runtime;
  const TavroWord a = TestRuntime::Adopt(ArrayNew<ByteArray>());
  ArrayAdd<ByteArray>(a, 1);
  ArrayAdd<ByteArray>(a, 0x100);  // only the low 8 bits of the word are the value
  ArrayAdd<ByteArray>(a, 0xFFFFFF01);
  // Points straight at the first element's storage, so the three bytes can be read without going
  // through the natives.
  const auto* bytes = reinterpret_cast<const unsigned char*>(ArrayRefindexInt<ByteArray>(a, 0));
  EXPECT_EQ(bytes + 1, reinterpret_cast<const unsigned char*>(ArrayRefindexInt<ByteArray>(a, 1)));
  EXPECT_EQ(std::vector<int>(bytes, bytes + 3), (std::vector<int>{1, 0, 1}));
  // Just the lowest bit is tested, as that alone tells true from false.
  EXPECT_EQ(ArrayIndexInt<ByteArray>(a, 2) & 1, 1u);
  EXPECT_EQ(ArrayIndexInt<ByteArray>(a, 1) & 1, 0u);
  StructDeref(a);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ScriptArray, FloatElementsKeepTheirBitPatterns) {
  TestRuntime runtime;
  const TavroWord a = TestRuntime::Adopt(ArrayNew<IntArray>());
  const uint32_t patterns[] = {0x80000000u /* -0.0 */, 0x7FC00123u /* a NaN with payload */, 0x3FC00000u /* 1.5 */,
                               0xFF800000u /* -inf */};
  for (uint32_t p : patterns) ArrayAdd<IntArray>(a, (TavroWord{0xDEADBEEF} << 32) | p);  // upper half ignored
  // Compares the whole word, so the upper half of the result must be zero and not a sign extension
  // of patterns such as 0x80000000. Comparing bits also works for the NaN, which as a float would
  // not equal itself.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ArrayIndexInt<IntArray>(a, i), TavroWord{patterns[i]}) << i;
  StructDeref(a);
}

TEST(ScriptArray, SizedCreationGivesZeroElementsAndRefusesNegativeLengths) {
  TestRuntime runtime;
  {
    const TavroWord ints = TestRuntime::Adopt(ArrayNewSized<IntArray>(3));
    ASSERT_EQ(ArrayLen<IntArray>(ints), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ArrayIndexInt<IntArray>(ints, i), 0u);
    const TavroWord bools = TestRuntime::Adopt(ArrayNewSized<ByteArray>(3));
    ASSERT_EQ(ArrayLen<ByteArray>(bools), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ArrayIndexInt<ByteArray>(bools, i) & 0xFF, 0u);
    const TavroWord pointers = TestRuntime::Adopt(ArrayNewSized<PointerArray>(3));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ArrayIndexInt<PointerArray>(pointers, i), 0u);
    const TavroWord strings = TestRuntime::Adopt(ArrayNewSized<StringArray>(3));
    ASSERT_EQ(ArrayLen<StringArray>(strings), 3u);
    EXPECT_TRUE(reinterpret_cast<std::string*>(ArrayRefindexInt<StringArray>(strings, 2))->empty());
    // Zero is a valid length and gives an ordinary empty array.
    const TavroWord none = TestRuntime::Adopt(ArrayNewSized<StringArray>(0));
    EXPECT_EQ(ArrayLen<StringArray>(none), 0u);
    for (TavroWord w : {ints, bools, pointers, strings, none}) StructDeref(w);
  }
  TLogCapture log(kLogError);
  TavroWord made = 0;
  // 0xFFFFFFFF is -1 as int32, and 0x80000000 below is the lowest int32: both ends of the negative
  // range.
  EXPECT_FALSE(Finishes([&] { made = ArrayNewSized<StringArray>(0xFFFFFFFF); }));
  EXPECT_FALSE(Finishes([&] { made = ArrayNewSized<IntArray>(0x80000000); }));
  // The failure leaves the call before the assignment, so made keeps its starting value.
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(log.Count("rangecheck fail"), 2);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ScriptArray, ObjectArraysHoldOneReferencePerElement) {
  TestRuntime runtime;
  TestVtable vtable(TestRuntime::CountingDestructor);
  const TavroWord x = runtime.NewObject(24, vtable);
  const TavroWord y = runtime.NewObject(24, vtable);
  const TavroWord a = TestRuntime::Adopt(ArrayNew<ObjectArray>());
  ArrayAdd<ObjectArray>(a, x);
  ArrayAdd<ObjectArray>(a, 0);  // null takes no reference
  ArrayAdd<ObjectArray>(a, x);
  // Our own reference plus one for each of the elements 0 and 2.
  EXPECT_EQ(TestRuntime::RefWord(x), 3u);
  EXPECT_EQ(ArrayIndexInt<ObjectArray>(a, 1), 0u);
  const TavroWord got = ArrayIndexInt<ObjectArray>(a, 0);
  EXPECT_EQ(got, x);
  EXPECT_EQ(TestRuntime::RefWord(x), 4u);  // the result is the caller's
  StructDeref(got);
  ArrayNewindexInt<ObjectArray>(a, 0, x);  // the object already there
  EXPECT_EQ(TestRuntime::RefWord(x), 3u);
  ArrayNewindexInt<ObjectArray>(a, 0, y);
  // Our own reference and element 2; replacing element 0 gave one back.
  EXPECT_EQ(TestRuntime::RefWord(x), 2u);
  EXPECT_EQ(TestRuntime::RefWord(y), 2u);
  ArrayRemove<ObjectArray>(a, 2);
  EXPECT_EQ(TestRuntime::RefWord(x), 1u);
  ArrayAdd<ObjectArray>(a, x);
  ArrayClear<ObjectArray>(a);
  EXPECT_EQ(TestRuntime::RefWord(x), 1u);
  EXPECT_EQ(TestRuntime::RefWord(y), 1u);
  ArrayAdd<ObjectArray>(a, x);
  ArrayAdd<ObjectArray>(a, y);
  // y is now in the array twice and counts 3 with our own reference, while x counts 2.
  ArrayAdd<ObjectArray>(a, y);
  StructDeref(x);
  StructDeref(y);  // only the array holds them now
  EXPECT_EQ(TestRuntime::DestructorRuns(), 0);
  StructDeref(a);  // releases each element once
  // Three elements are released but only two objects exist: y loses both its references and is
  // destroyed once.
  EXPECT_EQ(TestRuntime::DestructorRuns(), 2);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ScriptArray, StringSlicesAreIndependentCopies) {
  TestRuntime runtime;
  const TavroWord a = TestRuntime::Adopt(ArrayNew<StringArray>());
  std::string texts[] = {"one", std::string(30, 't'), "three"};
  for (std::string& t : texts) ArrayAdd<StringArray>(a, Word(&t));
  texts[0] = "changed";  // the array has its own copy
  // Both bounds open, so the slice covers the whole array.
  const ScriptRange all{kRangeOpenBound, kRangeOpenBound, 1, 0};
  const TavroWord slice = TestRuntime::Adopt(ArrayIndexRange<StringArray>(a, Word(&all)));
  std::string other = "other";
  ArrayNewindexInt<StringArray>(slice, 1, Word(&other));
  // Changes the slice's string in place; if the two arrays shared string data, the source would
  // read "one!" below.
  reinterpret_cast<std::string*>(ArrayRefindexInt<StringArray>(slice, 0))->append("!");
  EXPECT_EQ(*reinterpret_cast<std::string*>(ArrayRefindexInt<StringArray>(a, 0)), "one");
  EXPECT_EQ(*reinterpret_cast<std::string*>(ArrayRefindexInt<StringArray>(a, 1)), std::string(30, 't'));
  // Storing an element's own string into it, and appending it to its array.
  ArrayNewindexInt<StringArray>(a, 1, ArrayRefindexInt<StringArray>(a, 1));
  // The argument lies in the array's own storage. When an addition grows that storage, the text
  // must still be taken correctly although its old place goes away. 3 + 20 elements make 22 the
  // last index.
  for (int i = 0; i < 20; ++i) ArrayAdd<StringArray>(a, ArrayRefindexInt<StringArray>(a, 1));
  EXPECT_EQ(*reinterpret_cast<std::string*>(ArrayRefindexInt<StringArray>(a, 22)), std::string(30, 't'));
  StructDeref(slice);
  StructDeref(a);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

// --- Value blocks --------------------------------------------------------

TEST(ValueBlockArray, GrowthRule) {
  // Storage grows when the count after the addition reaches the capacity, so a slot stays spare,
  // and the new capacity is half as much again: 8, 12, 18, 27. In the row of 1500000000, half
  // again would be 2250000001, above the int32 limit of 2147483647, so the capacity becomes count
  // + 1.
  const struct {
    uint32_t count, capacity;
    bool hasStorage;
    bool ok, grow;
    uint32_t capacityAfter;
  } rows[] = {
      {0, 0, false, true, true, 8},                            // the first addition makes room for 8
      {6, 8, true, true, false, 0},                            // 7 < 8: room left
      {7, 8, true, true, true, 12},                            // the 8th addition
      {11, 12, true, true, true, 18},                          // the 12th
      {17, 18, true, true, true, 27},                          // the 18th
      {1500000000, 1500000001, true, true, true, 1500000001},  // half again would pass int32: just enough
      {0x7FFFFFFE, 0x7FFFFFFF, true, true, true, 0x7FFFFFFF},
      {0x7FFFFFFF, 0x7FFFFFFF, true, false, false, 0},  // no longer array a script can index
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.count);
    StructVectorGrowth g;
    EXPECT_EQ(ComputeStructVectorGrowth(r.count, r.capacity, r.hasStorage, 8, g), r.ok);
    EXPECT_EQ(g.grow, r.grow);
    // Capacity and bytes are checked only when growth is asked for.
    if (r.grow) {
      EXPECT_EQ(g.capacity, r.capacityAfter);
      // Widened before multiplying: 1500000001 * 8 is 12000000008, which does not fit in 32 bits.
      EXPECT_EQ(g.bytes, size_t{r.capacityAfter} * 8);
    }
  }
  StructVectorGrowth g;
  EXPECT_FALSE(ComputeStructVectorGrowth(0, 0, false, 0, g));  // no element size
}

TEST(ValueBlockArray, EightByteValuesSurviveEveryGrowth) {
  TestRuntime runtime;
  const TavroWord a = TestRuntime::Adopt(ArrayNew<ValueBlockArray>(8, 0, 0, 0));
  // The array word is the address of the array itself, which gives access to the capacity that no
  // native reports here.
  auto* array = reinterpret_cast<ValueBlockArray*>(a);
  std::vector<uint32_t> capacities;
  for (int64_t i = 0; i < 20; ++i) {
    // Sets bits in both halves of the word, so a move that carried only four of the eight bytes
    // would be noticed.
    const int64_t v = (i << 40) | (0x55 + i);
    ArrayAdd<ValueBlockArray>(a, Word(&v));
    capacities.push_back(array->storage.Capacity());
  }
  // Entry k is the capacity after addition k + 1: the 7th still fits in 8, and the 8th, 12th and
  // 18th grow the storage.
  EXPECT_EQ(capacities[6], 8u);
  EXPECT_EQ(capacities[7], 12u);
  EXPECT_EQ(capacities[11], 18u);
  EXPECT_EQ(capacities[17], 27u);
  for (uint32_t i = 0; i < 20; ++i) {
    int64_t v = 0;
    ArrayIndexInt<ValueBlockArray>(a, Word(&v), i);
    EXPECT_EQ(v, (int64_t{i} << 40) | (0x55 + i)) << i;
  }
  ArrayClear<ValueBlockArray>(a);
  EXPECT_EQ(array->storage.Capacity(), 27u);  // clearing keeps the storage
  StructDeref(a);
}

TEST(ValueBlockArray, EachValueIsDestroyedOnceWhenItLeaves) {
  TestRuntime runtime;
  Named::Reset();
  const TavroWord a = TestRuntime::Adopt(Named::NewArray());
  std::string p = "p", q = "q", r = std::string(25, 'r');
  for (std::string* s : {&p, &q, &r}) ArrayAdd<ValueBlockArray>(a, Word(s));
  // The three copies inside the array; p, q and r themselves were not made by Copy and do not
  // count.
  EXPECT_EQ(Named::live, 3);
  ArrayRemove<ValueBlockArray>(a, 1);
  EXPECT_EQ(Named::destroyed["q"], 1);
  EXPECT_EQ(Named::destroyed["p"], 0);
  EXPECT_EQ(Named::live, 2);
  // The element behind the removed one has moved down and is intact.
  EXPECT_EQ(*reinterpret_cast<std::string*>(ArrayRefindexInt<ValueBlockArray>(a, 1)), r);
  ArrayClear<ValueBlockArray>(a);
  EXPECT_EQ(Named::destroyed["p"], 1);
  EXPECT_EQ(Named::live, 0);
  // Destruction destroys what is left.
  for (int i = 0; i < 10; ++i) ArrayAdd<ValueBlockArray>(a, Word(&p));
  // The 8th of these additions grows the storage from 8 to 12, so this also shows that the values
  // left behind in the old storage were destroyed. The destroyed counts include such moves, which
  // is why only live is compared.
  EXPECT_EQ(Named::live, 10);
  StructDeref(a);
  EXPECT_EQ(Named::live, 0);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

// A value without a destroy routine is moved as bytes: its copy and assign
// routines run only for the values added, never when the storage grows or
// a gap closes.
struct Triple {
  int32_t a, b, c;
  static inline int copies = 0, assigns = 0;
  static TavroWord Copy(TavroWord place, TavroWord source) {
    ++copies;
    std::memcpy(reinterpret_cast<void*>(place), reinterpret_cast<const void*>(source), sizeof(Triple));
    return place;
  }
  static TavroWord Assign(TavroWord place, TavroWord source) {
    ++assigns;
    std::memcpy(reinterpret_cast<void*>(place), reinterpret_cast<const void*>(source), sizeof(Triple));
    return 0;
  }
};

TEST(ValueBlockArray, PlainValuesMoveAsBytes) {
  TestRuntime runtime;
  // The 0 in place of a destroy routine is what selects moving by bytes, even though assign and
  // copy routines are given.
  const TavroWord a = TestRuntime::Adopt(ArrayNew<ValueBlockArray>(
      sizeof(Triple), 0, Word(reinterpret_cast<void*>(&Triple::Assign)), Word(reinterpret_cast<void*>(&Triple::Copy))));
  for (int32_t i = 0; i < 30; ++i) {
    const Triple t{i, -i, i * 7};
    ArrayAdd<ValueBlockArray>(a, Word(&t));
  }
  ArrayRemove<ValueBlockArray>(a, 0);
  // After the first removal index i holds value i + 1, so this takes out 11. From there on index i
  // holds i + 2: 12 at index 10 and 29 at index 27.
  ArrayRemove<ValueBlockArray>(a, 10);
  // One copy for each addition, although 30 additions outgrow the capacities 8, 12, 18 and 27 on
  // the way.
  EXPECT_EQ(Triple::copies, 30);
  EXPECT_EQ(Triple::assigns, 0);
  ASSERT_EQ(ArrayLen<ValueBlockArray>(a), 28u);
  const auto* first = reinterpret_cast<const Triple*>(ArrayRefindexInt<ValueBlockArray>(a, 0));
  EXPECT_EQ(first[0].a, 1);
  EXPECT_EQ(first[10].a, 12);
  EXPECT_EQ(first[27].b, -29);
  EXPECT_EQ(first[27].c, 29 * 7);
  StructDeref(a);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ValueBlockArray, StringHoldingValuesSurviveGrowthAndRemoval) {
  TestRuntime runtime;
  Named::Reset();
  const TavroWord a = TestRuntime::Adopt(Named::NewArray());
  std::vector<std::string> texts;
  // 26 values fill the capacity of 27, so the first of the additions below grows it.
  for (int i = 0; i < 26; ++i) texts.push_back(i % 3 == 0 ? std::string(50, 'a' + i % 26) : std::to_string(i));
  for (const std::string& t : texts) ArrayAdd<ValueBlockArray>(a, Word(&t));
  // Appending an element of the array itself while the storage moves.
  for (int i = 0; i < 8; ++i) ArrayAdd<ValueBlockArray>(a, ArrayRefindexInt<ValueBlockArray>(a, 1));
  for (int i = 0; i < 8; ++i) texts.push_back(texts[1]);
  // Each index applies to what the removals before it left: 34 elements at first, then 33, 32 and
  // 31. The vector of texts is changed in step and serves as the model.
  for (uint32_t at : {0u, 17u, 30u, 3u}) {
    ArrayRemove<ValueBlockArray>(a, at);
    texts.erase(texts.begin() + at);
  }
  ASSERT_EQ(ArrayLen<ValueBlockArray>(a), texts.size());
  for (uint32_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(*reinterpret_cast<std::string*>(ArrayRefindexInt<ValueBlockArray>(a, i)), texts[i]) << i;
  // 30 values remain; a copy lost or left over by a move would make the counts differ.
  EXPECT_EQ(Named::live, static_cast<int>(texts.size()));
  StructDeref(a);
  EXPECT_EQ(Named::live, 0);  // and ASan sees no leak
}

TEST(ValueBlockArray, FailingCopiesLeaveTheArrayAsItWas) {
  TestRuntime runtime;
  Named::Reset();
  const TavroWord a = TestRuntime::Adopt(Named::NewArray());
  std::vector<std::string> texts;
  for (int i = 0; i < 7; ++i) texts.push_back(std::string(20, 'k' + i));
  for (const std::string& t : texts) ArrayAdd<ValueBlockArray>(a, Word(&t));
  auto* array = reinterpret_cast<ValueBlockArray*>(a);
  // Seven elements in room for eight: the next addition has to grow the storage, making seven
  // copies to move the elements and then an eighth for the new one.
  ASSERT_EQ(array->storage.Capacity(), 8u);
  const std::string extra(33, 'x');
  const struct {
    const char* what;
    int failingCopy;
  } rows[] = {
      {"the first move into the grown storage", 1},
      {"the last move", 7},
      {"the copy of the new element", 8},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TLogCapture log(kLogError);
    Named::copiesUntilThrow = r.failingCopy;
    EXPECT_FALSE(Finishes([&] { ArrayAdd<ValueBlockArray>(a, Word(&extra)); }));
    // Switches failing off whatever is left of the countdown, so later copies cannot throw
    // unexpectedly.
    Named::copiesUntilThrow = 0;
    EXPECT_EQ(log.Count("fail: std::bad_alloc"), 1);
    ASSERT_EQ(ArrayLen<ValueBlockArray>(a), 7u);
    for (uint32_t i = 0; i < 7; ++i)
      EXPECT_EQ(*reinterpret_cast<std::string*>(ArrayRefindexInt<ValueBlockArray>(a, i)), texts[i]);
    // The copies made before the throw have been destroyed again and the originals are still in
    // place.
    EXPECT_EQ(Named::live, 7);
  }
  // A failing copy out, and one while a slice is made.
  {
    TLogCapture log(kLogError);
    // The failing copy constructs nothing here, so there is no string to destroy afterwards.
    alignas(std::string) unsigned char place[sizeof(std::string)] = {};
    Named::copiesUntilThrow = 1;
    EXPECT_FALSE(Finishes([&] { ArrayIndexInt<ValueBlockArray>(a, Word(place), 2); }));
    const ScriptRange all{kRangeOpenBound, kRangeOpenBound, 1, 0};
    // Three elements reach the new slice before the fourth copy throws; the live count of 7 below
    // shows that those three were destroyed.
    Named::copiesUntilThrow = 4;
    EXPECT_FALSE(Finishes([&] { ArrayIndexRange<ValueBlockArray>(a, Word(&all)); }));
    Named::copiesUntilThrow = 0;
    EXPECT_EQ(log.Count("fail: std::bad_alloc"), 2);
    EXPECT_EQ(Named::live, 7);
  }
  StructDeref(a);
  EXPECT_EQ(Named::live, 0);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ValueBlockArray, CreatorRefusesAnElementSizeOfZero) {
  TLogCapture log(kLogError);
  EXPECT_FALSE(Finishes([] { ArrayNew<ValueBlockArray>(0, 0, 0, 0); }));
  EXPECT_EQ(log.Count("fail: array element size must be positive"), 1);
}

// --- Destructors that change their own array ----------------------------

TavroWord gOwnArray = 0;
// Raised before the nested removal, so each link of a chain of destructors counts once.
int gRemovalsInDestructors = 0;

// Removes the first element of the array it lives in, when there is one.
TavroWord RemovingDestructor(TavroWord, TavroWord) {
  // The length check ends the chain. gOwnArray must name a live array whenever an object with this
  // destructor can be released.
  if (ArrayLen<ObjectArray>(gOwnArray) > 0) {
    ++gRemovalsInDestructors;
    ArrayRemove<ObjectArray>(gOwnArray, 0);
  }
  return 0;
}

TEST(ScriptArray, ElementDestructorsMayChangeTheArrayTheyLeave) {
  TestRuntime runtime;
  TestVtable vtable(RemovingDestructor);
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "Clear" : "Remove");
    gRemovalsInDestructors = 0;
    gOwnArray = TestRuntime::Adopt(ArrayNew<ObjectArray>());
    for (int i = 0; i < 4; ++i) {
      const TavroWord o = runtime.NewObject(24, vtable);
      ArrayAdd<ObjectArray>(gOwnArray, o);
      StructDeref(o);  // the array holds the only reference
    }
    // Four elements and the array itself.
    ASSERT_EQ(TestRuntime::LiveObjects(), 5);
    if (clear) {
      ArrayClear<ObjectArray>(gOwnArray);
      EXPECT_EQ(gRemovalsInDestructors, 0);  // the array was already empty
    } else {
      // Each released element removes the next one: a chain through all four.
      ArrayRemove<ObjectArray>(gOwnArray, 0);
      // The test removes the first element; its destructor and the next two remove the other
      // three, and the last destructor finds the array empty.
      EXPECT_EQ(gRemovalsInDestructors, 3);
    }
    EXPECT_EQ(ArrayLen<ObjectArray>(gOwnArray), 0u);
    // Only the array is left, with every element destroyed once.
    EXPECT_EQ(TestRuntime::LiveObjects(), 1);
    StructDeref(gOwnArray);
    EXPECT_EQ(TestRuntime::LiveObjects(), 0);
  }
  // Destroying the array: the elements see it empty.
  gRemovalsInDestructors = 0;
  gOwnArray = TestRuntime::Adopt(ArrayNew<ObjectArray>());
  for (int i = 0; i < 3; ++i) {
    const TavroWord o = runtime.NewObject(24, vtable);
    ArrayAdd<ObjectArray>(gOwnArray, o);
    StructDeref(o);
  }
  // The destructors still ask for this array's length while it is being destroyed, so it must
  // already read as empty and its memory must not be gone before the last element is released.
  StructDeref(gOwnArray);
  EXPECT_EQ(gRemovalsInDestructors, 0);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

TEST(ScriptArray, ObjectHeaderComesFirst) {
  TestRuntime runtime;
  const TavroWord a = TestRuntime::Adopt(ArrayNew<IntArray>());
  auto* header = reinterpret_cast<const Struct*>(a);
  // The header sits at offset 0, so an array's word can be used directly as a pointer to Struct,
  // as this cast does.
  EXPECT_EQ(header, &reinterpret_cast<const IntArray*>(a)->header);
  // A new array starts with a single reference, the creator's, which the StructDeref below gives
  // up.
  EXPECT_EQ(header->refWord, 1u);
  EXPECT_EQ(header->vtable[-1], 0u);  // an array is its own complete object
  EXPECT_EQ(header->vtable[0], reinterpret_cast<TavroWord>(&IntArray::Destroy));
  StructDeref(a);
  EXPECT_EQ(TestRuntime::LiveObjects(), 0);
}

}  // namespace

}  // namespace script_array_test
