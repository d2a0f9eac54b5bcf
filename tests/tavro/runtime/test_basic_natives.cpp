// The natives of the basic kinds, called through their registry records
// as compiled code calls them: number operators and conversions, strings
// and wide strings, ranges, text forms and parsing, and the formatted
// ToString against hostile formats.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/platform/process_globals.h"
#include "foundation/text/tstring.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "tavro/compiler/code_natives.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_memory.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/registry/basic_natives.h"
#include "tavro/runtime/registry/native_registry.h"
#include "native_calls.h"

namespace basic_natives_test {

namespace {

using namespace basic_natives;
using namespace native_calls;

// Runs a native that may fail; the failure's line, or "" when it returned.
class BasicNativeFailures : public ::testing::Test {
 protected:
  // The plain TEST cases in this file call the natives without installing the run time. The ones
  // that expect failures go through RunGuardedScript, so they use this fixture, which installs the
  // run time before each test and takes it down after.
  void SetUp() override { InstallTavroRuntime(); }
  void TearDown() override { UninstallTavroRuntime(); }
  template <class Body>
  std::string Failure(Body body) {
    // The capture has to exist before the guarded run starts, or the failure's line would be
    // logged with nobody collecting it.
    TLogCapture log(kLogError);
    const bool ran = RunGuardedScript(body);
    // An empty text means the body returned. A failure that logged nothing must therefore give
    // some other text, hence "(unlogged)" below.
    if (ran) return "";
    return log.lines.empty() ? "(unlogged)" : log.lines.front();
  }
};

using namespace tc;

// Each row names a record by class and operator and is called through the registry, so the table
// checks the lookup by operand types as well as the arithmetic.
TEST(BasicNatives, IntegerArithmeticWrapsAndShiftsByTheLowBits) {
  struct Case {
    const char* cls;
    const char* op;
    int32_t a, b, want;
  };
  // Shift counts use their low five bits: 33 & 31 = 1 gives 1 << 1 = 2, -1 & 31 = 31 gives
  // INT32_MIN, and 65 & 31 = 1 gives -8 >> 1 = -4 with the sign kept. Division truncates toward
  // zero and the remainder takes the dividend's sign. INT32_MIN / -1 would be 2^31, which does not
  // fit, so it wraps back to INT32_MIN. The char rows show that results are not narrowed: 65 +
  // 65536 stays 65601.
  const Case cases[] = {
      {"char", "Add", 65, 65536, 65601},
      {"char", "Sub", 65, 66, -1},
      {"int", "Add", INT32_MAX, 1, INT32_MIN},
      {"int", "Sub", INT32_MIN, 1, INT32_MAX},
      {"int", "Mul", 65536, 65536, 0},
      {"int", "Div", 7, -2, -3},
      {"int", "Mod", 7, -2, 1},
      {"int", "Mod", -7, 2, -1},
      {"int", "Div", INT32_MIN, -1, INT32_MIN},
      {"int", "Mod", INT32_MIN, -1, 0},
      {"int", "Shl", 1, 33, 2},
      {"int", "Shl", 1, -1, INT32_MIN},
      {"int", "Shr", -8, 1, -4},
      {"int", "Shr", -8, 65, -4},
      {"int", "Xor", 6, 3, 5},
      {"int", "Band", 6, 3, 2},
      {"int", "Bor", 6, 3, 7},
  };
  for (const Case& c : cases) {
    // Both operands have the class's own type, so one code serves for the two parameter types of
    // the lookup.
    const int32_t code = std::string(c.cls) == "char" ? Char : Int;
    EXPECT_EQ(Int32(Call(c.cls, c.op, {code, code}, {I(c.a), I(c.b)})), c.want) << c.cls << " " << c.a << " " << c.op
                                                                               << " " << c.b;
  }
  // INT32_MIN has no positive counterpart in 32 bits, so negating it, and Abs below, give it back
  // unchanged.
  EXPECT_EQ(Int32(Call("int", "Neg", {Int}, {I(INT32_MIN)})), INT32_MIN);
  EXPECT_EQ(Int32(Call("int", "Bnot", {Int}, {I(0)})), -1);
  EXPECT_EQ(Int32(Call("Math", "Abs", {Int}, {I(INT32_MIN)})), INT32_MIN);
  EXPECT_EQ(Int32(Call("Math", "Abs", {Int}, {I(-5)})), 5);
  EXPECT_EQ(Int32(Call("Math", "Max", {Int, Int}, {I(-5), I(3)})), 3);
  // The lowered operators are the compiler's own natives.
  EXPECT_EQ(Record("int", "Add", {Int, Int}).native.entry, reinterpret_cast<TavroWord>(&IntAdd));
  EXPECT_EQ(Record("int", "Leq", {Int, Int}).native.entry, reinterpret_cast<TavroWord>(&IntLeq));

  int32_t v = INT32_MAX;
  Call("int", "Inc", {RefInt}, {A(v)});
  EXPECT_EQ(v, INT32_MIN);
  // The assignment inside A() yields v itself, so v is set first and the native then gets its
  // address. The count 34 & 31 = 2 makes 3 << 2 = 12.
  Call("int", "ShlAssign", {RefInt, Int}, {A(v = 3), I(34)});
  EXPECT_EQ(v, 12);
  Call("int", "ModAssign", {RefInt, Int}, {A(v = -7), I(2)});
  EXPECT_EQ(v, -1);
}

// Longs pass by address, unlike ints, which travel in the argument word itself.
TEST(BasicNatives, LongOperatorsOnSixtyFourBits) {
  struct Case {
    const char* op;
    int64_t a, b, want;
  };
  const int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  // A long's shift count is taken by its low eight bits, not modulo 64: 256 & 255 = 0 leaves 1
  // unchanged, while 64 and 200 shift out every bit, leaving 0, or -1 when a negative number is
  // shifted right. The product 2^62 * 4 = 2^64 wraps to 0.
  const Case cases[] = {
      {"Shl", 1, 64, 0},       {"Shl", 1, 256, 1},   {"Shl", 1, 63, kMin}, {"Shr", -1, 64, -1},  {"Shr", 16, 200, 0},
      {"Shr", -16, 2, -4},     {"Add", kMax, 1, kMin}, {"Div", kMin, -1, kMin}, {"Mod", kMin, -1, 0}, {"Div", -7, 2, -3},
      {"Mul", 1LL << 62, 4, 0}, {"Xor", 6, 3, 5},
  };
  for (const Case& c : cases) {
    int64_t out = 0;
    // The first argument is the place for the result, and the native returns that same address,
    // which the next check relies on.
    const TavroWord r = Call("long", c.op, {Long, Long}, {A(out), A(c.a), A(c.b)});
    EXPECT_EQ(r, A(out));
    EXPECT_EQ(out, c.want) << c.a << " " << c.op << " " << c.b;
  }
  int64_t v = kMax;
  // Inc takes its operand by address and changes it in place.
  Call("long", "Inc", {Long}, {A(v)});
  EXPECT_EQ(v, kMin);
  int64_t max = 0;
  // The getter is reached by its index, so the name is asserted first; a reordered property table
  // then fails here and not with a puzzling value.
  const NativeProperty* p = ClassRecord("long").properties;
  ASSERT_STREQ(p[0].name, "MaxValue");
  EXPECT_EQ(p[0].isStatic, 1);
  // A static property has no object to pass, so the getter takes nothing but the place for its
  // result.
  CallEntry(p[0].getter.entry, {A(max)});
  EXPECT_EQ(max, kMax);
}

TEST_F(BasicNativeFailures, DivisionByZeroFailsAndKeepsTheVariable) {
  // v and w keep 9 through the failing assignments, which shows that the divisor is checked before
  // anything is written back.
  int32_t v = 9;
  int64_t w = 9, zero = 0, out = 0;
  EXPECT_EQ(Failure([&] { Call("int", "Div", {Int, Int}, {I(1), I(0)}); }), "fail: Division by 0");
  EXPECT_EQ(Failure([&] { Call("int", "DivAssign", {RefInt, Int}, {A(v), I(0)}); }), "fail: Division by 0");
  EXPECT_EQ(Failure([&] { Call("int", "ModAssign", {RefInt, Int}, {A(v), I(0)}); }), "fail: Division by 0");
  EXPECT_EQ(v, 9);
  EXPECT_EQ(Failure([&] { Call("long", "Mod", {Long, Long}, {A(out), A(w), A(zero)}); }), "fail: Division by 0");
  EXPECT_EQ(Failure([&] { Call("long", "DivAssign", {RefLong, Long}, {A(w), A(zero)}); }), "fail: Division by 0");
  EXPECT_EQ(w, 9);
  // Floating division has no failure.
  double one = 1, dzero = 0, q = 0;
  EXPECT_EQ(Failure([&] { Call("double", "Div", {Double, Double}, {A(q), A(one), A(dzero)}); }), "");
  EXPECT_TRUE(std::isinf(q));
}

// A joined string is refused when it would not fit the room the ceiling
// leaves beside what the scripts hold, with the ceiling's line; with the
// room back it is made.
TEST_F(BasicNativeFailures, AJoinedStringPastTheRoomLeftUnderTheCeilingFails) {
  // The ceiling is set 1024 KiB above what is held now and 900 KiB of that is taken, leaving 124
  // KiB. The joined string needs 200 KiB and is refused; once the 900 KiB are given back it fits.
  const std::string half(100 << 10, 'h');
  const size_t before = ScriptMemoryHeld();
  ScriptMemoryCeiling.store(before + (1 << 20));
  TakeScriptMemory(900 << 10);  // what the scripts hold already
  const std::string refused = Failure([&] { StringCall("string", "Add", {String, String}, {A(half), A(half)}); });
  EXPECT_NE(refused.find("would pass the scripts' memory ceiling of "), std::string::npos) << refused;
  // The amount must equal the one taken above, or the held count would stay wrong for later tests.
  // The check that follows also shows that the refused join left nothing counted.
  GiveBackScriptMemory(900 << 10);
  EXPECT_EQ(ScriptMemoryHeld(), before);
  std::string joined;
  EXPECT_EQ(Failure([&] { joined = StringCall("string", "Add", {String, String}, {A(half), A(half)}); }), "");
  EXPECT_EQ(joined.size(), half.size() * 2);
  // The ceiling outlives this test, so it goes back to the default; otherwise later tests would
  // run under the lowered one.
  ScriptMemoryCeiling.store(kDefaultScriptMemoryCeiling);
}

// Round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, while Floor goes down. Neg
// flips the sign bit instead of subtracting from zero, since 0 - 0 would give +0 and lose the
// sign.
TEST(BasicNatives, FloatsRoundTruncateAndCompareWithNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(AsFloat(Call("Math", "Round", {Float}, {F(2.5f)})), 3.0f);
  EXPECT_EQ(AsFloat(Call("Math", "Round", {Float}, {F(-2.5f)})), -3.0f);
  EXPECT_EQ(AsFloat(Call("Math", "Floor", {Float}, {F(-2.5f)})), -3.0f);
  EXPECT_EQ(AsFloat(Call("float", "Mod", {Float, Float}, {F(5.5f), F(2.0f)})), 1.5f);
  EXPECT_TRUE(std::signbit(AsFloat(Call("float", "Neg", {Float}, {F(0.0f)}))));
  EXPECT_TRUE(std::signbit(AsFloat(Call("float", "Neg", {Float}, {F(nan)}))));
  // NaN is unequal to itself and unordered, so these five answer 0 and Neq is the one that answers
  // 1.
  for (const char* op : {"Eq", "Le", "Ge", "Leq", "Geq"})
    EXPECT_EQ(Call("float", op, {Float, Float}, {F(nan), F(nan)}), 0u) << op;
  EXPECT_EQ(Call("float", "Neq", {Float, Float}, {F(nan), F(nan)}), 1u);
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Call("double", "Eq", {Double, Double}, {A(dnan), A(dnan)}), 0u);
  EXPECT_EQ(Call("double", "Neq", {Double, Double}, {A(dnan), A(dnan)}), 1u);

  struct Case {
    float f;
    int32_t want;
    int64_t wantLong;
  };
  const int64_t kLongMin = std::numeric_limits<int64_t>::min();
  // Conversion drops the fraction toward zero: -2.9 gives -2. A value that does not fit, an
  // infinity or a NaN gives the target's minimum. 3e9 is past INT32_MAX but fits a long, and is
  // exact as a float (11718750 * 256); 1e19 is past both, as 2^63 is about 9.22e18.
  const Case cases[] = {{2.9f, 2, 2},
                        {-2.9f, -2, -2},
                        {3e9f, INT32_MIN, 3000000000LL},
                        {-3e9f, INT32_MIN, -3000000000LL},
                        {1e19f, INT32_MIN, kLongMin},
                        {std::numeric_limits<float>::infinity(), INT32_MIN, kLongMin},
                        {nan, INT32_MIN, kLongMin}};
  for (const Case& c : cases) {
    EXPECT_EQ(Int32(Call("int", "Init", {Float}, {F(c.f)})), c.want) << c.f;
    int64_t out = 0;
    Call("long", "Init", {Float}, {A(out), F(c.f)});
    EXPECT_EQ(out, c.wantLong) << c.f;
  }
  // The float's first property gives its raw bits as an int; 0x3F800000 is the IEEE single form of
  // 1.0.
  EXPECT_EQ(Int32(CallEntry(ClassRecord("float").properties[0].getter.entry, {F(1.0f)})), 0x3F800000);
}

TEST(BasicNatives, BooleansAndChars) {
  EXPECT_EQ(Call("bool", "Xor", {Bool, Bool}, {1, 1}), 0u);
  EXPECT_EQ(Call("bool", "Neq", {Bool, Bool}, {0, 1}), 1u);
  EXPECT_EQ(Call("bool", "Eq", {Bool, Bool}, {0, 0}), 1u);
  // The word 2 has bit 0 clear, so it counts as false and Not gives 1.
  EXPECT_EQ(Call("bool", "Not", {Bool}, {2}), 1u) << "only bit 0 is the value";
  EXPECT_EQ(StringCall("bool", "ToString", {Bool}, {1}), "true");
  EXPECT_EQ(StringCall("bool", "ToString", {Bool}, {0}), "false");
  // A char is a code point and its text is UTF-8: 0xE9 takes two bytes, 0x20AC three.
  EXPECT_EQ(StringCall("char", "ToString", {Char}, {I(0xE9)}), "\xC3\xA9");
  EXPECT_EQ(StringCall("char", "ToString", {Char}, {I(0x20AC)}), "\xE2\x82\xAC");
  EXPECT_EQ(Int32(Call("char", "Init", {Int}, {I(70000)})), 70000) << "no truncation";
}

// ---- strings -------------------------------------------------------------

ScriptRange Rg(int32_t from, int32_t to, int32_t kind = 0) { return {from, to, 1, kind}; }
// An open bound works on either side: as the first position it means the start of the string, as
// the last one its end.
constexpr int32_t kOpen = kRangeOpenBound;

TEST(BasicNatives, StringIndexingAndRanges) {
  const std::string accent = "\xC3\xA9";
  // A byte string is indexed by byte and the byte is sign-extended: 0xC3 is 195, and 195 - 256 =
  // -61. The wide string below gives the whole character 0xE9.
  EXPECT_EQ(Int32(Call("string", "IndexInt", {String, Int}, {A(accent), I(0)})), -61);
  const TString wide = u"\u00E9x";
  EXPECT_EQ(Int32(Call("wstring", "IndexInt", {WString, Int}, {A(wide), I(0)})), 0xE9);

  struct Case {
    ScriptRange r;
    const char* want;
  };
  // Kind 0 includes the last position and kind 1 leaves it out. Negative positions count from the
  // end: in six characters -2 is 4, so -2 to the end is "ef". A first position equal to the length
  // is allowed and gives "", and so does a last position that lands before the start, such as -10.
  const Case cases[] = {
      {Rg(1, 3), "bcd"},      {Rg(1, 3, 1), "bc"},   {Rg(-2, kOpen), "ef"}, {Rg(4, 2), ""},
      {Rg(kOpen, 2), "abc"},  {Rg(kOpen, kOpen), "abcdef"}, {Rg(0, -1), "abcdef"}, {Rg(6, kOpen), ""},
      {Rg(kOpen, -10), ""},
  };
  const std::string text = "abcdef";
  const TString wtext = u"abcdef";
  for (const Case& c : cases) {
    EXPECT_EQ(StringIndexRange(text, c.r), c.want) << c.r.first << ".." << c.r.last << " kind " << c.r.kind;
    // Place() hands the native the storage for its result and Get() reads it after the call, so
    // the two belong around the same call.
    Result<TString> w;
    EXPECT_EQ(Utf8FromWide(w.Get(Call("wstring", "IndexRange", {WString, Range}, {w.Place(), A(wtext), A(c.r)}))),
              c.want);
  }
  std::string s = "abcde";
  // The last position -1 is 4 in "abcde", so positions 1 to 4 are replaced, and the new text may
  // be shorter than what it replaces.
  StringNewindexRange(&s, Rg(1, -1), "XY");
  EXPECT_EQ(s, "aXY");
  // The string's first property is the range of its valid positions, 0 to length - 1 with both
  // ends included: "12345" gives 0 to 4.
  const ScriptRange whole = [] {
    Result<ScriptRange> r;
    const std::string five = "12345";
    return r.Get(CallEntry(ClassRecord("string").properties[0].getter.entry, {r.Place(), A(five)}));
  }();
  EXPECT_EQ(whole.first, 0);
  EXPECT_EQ(whole.last, 4);
  EXPECT_EQ(whole.step, 1);
  EXPECT_EQ(whole.kind, 0);
}

TEST_F(BasicNativeFailures, PositionsPastTheEndFailTheRangeCheckAndChangeNothing) {
  std::string s = "abc";
  const std::string x = "x";
  // For the three characters of "abc", far starts past the end and before starts at -9 + 3 = -6.
  // An empty range can be read as "", but assigning to one fails.
  const ScriptRange empty = Rg(1, 1, 1), far = Rg(7, kOpen), before = Rg(-9, 1);
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  // The bodies capture s by reference and share it, so a case that changed it would show in the
  // check after its own call.
  const Case cases[] = {
      {"IndexInt -1", [&] { StringIndexInt(s, -1); }},
      {"IndexInt 3", [&] { StringIndexInt(s, 3); }},
      {"NewindexInt", [&] { Call("string", "NewindexInt", {RefString, Int, Char}, {A(s), I(3), I('z')}); }},
      {"IndexRange start", [&] { StringIndexRange(s, far); }},
      {"IndexRange before", [&] { StringIndexRange(s, before); }},
      {"NewindexRange empty", [&] { StringNewindexRange(&s, empty, x); }},
      {"NewindexRange far", [&] { StringNewindexRange(&s, far, x); }},
      {"Insert", [&] { StringInsert(s, 4, x); }},
      {"Insert negative", [&] { StringInsert(s, -1, x); }},
      {"Remove", [&] { StringRemove(s, 4, 1); }},
      {"Substring", [&] { StringSubstring(s, 4, 1); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Failure(c.body), "rangecheck fail") << c.what;
    EXPECT_EQ(s, "abc") << c.what;
  }
  TString w = u"abc";
  const TString wx = u"x";
  EXPECT_EQ(Failure([&] { Call("wstring", "Insert", {WString, Int, WString}, {A(w), I(9), A(wx)}); }),
            "rangecheck fail");
  EXPECT_EQ(Failure([&] { Call("wstring", "Remove", {WString, Int, Int}, {A(w), I(4), I(1)}); }), "rangecheck fail");
  EXPECT_EQ(w, u"abc");
  // At the end is inside: an insert appends, a remove removes nothing.
  EXPECT_EQ(Failure([&] { StringInsert(s, 3, x); }), "");
  EXPECT_EQ(s, "abcx");
  // The count is cut to what is left: "abcx" has three characters after position 1, so asking for
  // 100 removes those three.
  EXPECT_EQ(Failure([&] { StringRemove(s, 1, 100); }), "");
  EXPECT_EQ(s, "a");
}

TEST(BasicNatives, SearchingJoiningAndEncodings) {
  struct Search {
    const char* a;
    const char* v;
    int32_t offset;  // INT32_MIN: the form without an offset
    int32_t index, last;
  };
  // For LastIndexOf the offset is the last position a match may start at: "bc" in "abcabc" with
  // offset 3 finds 1, not 4. A negative offset finds nothing forwards but leaves the backward
  // search unlimited. An empty text is found at the offset, or without one at 0 forwards and at
  // the length backwards.
  const Search searches[] = {
      {"abcabc", "bc", INT32_MIN, 1, 4}, {"abcabc", "bc", 3, 4, 1},       {"abcabc", "x", INT32_MIN, -1, -1},
      {"abc", "", INT32_MIN, 0, 3},      {"abc", "", 2, 2, 2},            {"abc", "a", 9, -1, 0},
      {"abcabc", "bc", -1, -1, 4},
  };
  for (const Search& c : searches) {
    const std::string a = c.a, v = c.v;
    // The texts are ASCII, so byte positions and wide positions agree and the same expected
    // numbers serve both string kinds.
    const TString wa = WideFromUtf8(c.a), wv = WideFromUtf8(c.v);
    if (c.offset == INT32_MIN) {
      EXPECT_EQ(Int32(Call("string", "IndexOf", {String, String}, {A(a), A(v)})), c.index) << c.a << " " << c.v;
      EXPECT_EQ(StringLastIndexOf(a, v), c.last) << c.a << " " << c.v;
      EXPECT_EQ(Int32(Call("wstring", "LastIndexOf", {WString, WString}, {A(wa), A(wv)})), c.last);
    } else {
      EXPECT_EQ(StringIndexOfFrom(a, v, c.offset), c.index) << c.a << " " << c.v << " " << c.offset;
      EXPECT_EQ(StringLastIndexOfFrom(a, v, c.offset), c.last) << c.a << " " << c.v << " " << c.offset;
      EXPECT_EQ(Int32(Call("wstring", "LastIndexOf", {WString, WString, Int}, {A(wa), A(wv), I(c.offset)})), c.last);
    }
  }
  const std::string abc = "abc", ab = "ab", none;
  EXPECT_EQ(Call("string", "StartsWith", {String, String}, {A(abc), A(none)}), 1u);
  EXPECT_EQ(Call("string", "StartsWith", {String, String}, {A(ab), A(abc)}), 0u);
  EXPECT_EQ(Call("string", "EndsWith", {String, String}, {A(abc), A(abc)}), 1u);
  EXPECT_EQ(Call("string", "Contains", {String, String}, {A(abc), A(none)}), 1u);
  const std::string upper = "B", lower = "a";
  // Comparison goes by byte value, not alphabetically: "B" is 0x42 and "a" is 0x61.
  EXPECT_EQ(Call("string", "Le", {String, String}, {A(upper), A(lower)}), 1u);
  const std::string high = "\xC3", plain = "z";
  EXPECT_EQ(Call("string", "Ge", {String, String}, {A(high), A(plain)}), 1u) << "bytes compare unsigned";
  EXPECT_EQ(Call("string", "Le", {String, String}, {A(ab), A(abc)}), 1u) << "a prefix is smaller";

  EXPECT_EQ(StringHex(std::string("\x0A\xFF", 2)), "0AFF");
  EXPECT_EQ(StringFromHex("0AFF"), std::string("\x0A\xFF", 2));
  // Hex input must be uppercase and of even length; anything else tried here gives an empty
  // string, not a failure.
  EXPECT_EQ(StringFromHex("0aff"), "");
  EXPECT_EQ(StringFromHex("0AF"), "");
  const std::string hello = "hello";
  const NativeProperty* p = ClassRecord("string").properties;
  // Reads a property of "hello" by its index in the table. Indexes 1 to 4 give its SHA-1, MD5,
  // Base64 and uppercase forms, so the order of the table matters here.
  auto property = [&](int32_t k) {
    Result<std::string> r;
    return r.Get(CallEntry(p[k].getter.entry, {r.Place(), A(hello)}));
  };
  EXPECT_STREQ(p[1].name, "Sha1");
  EXPECT_EQ(property(1), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
  EXPECT_EQ(property(2), "5d41402abc4b2a76b9719d911017c592");
  EXPECT_EQ(property(3), "aGVsbG8=");
  EXPECT_EQ(property(4), "HELLO");
  const std::string coded = "aGVsbG8=";
  EXPECT_EQ(StringCall("string", "FromBase64", {String}, {A(coded)}), "hello");
}

TEST(BasicNatives, SplitReplaceAndTrim) {
  struct SplitCase {
    const char* s;
    const char* sep;
    std::vector<std::string> want;
  };
  // After a match the search moves on by one character, whatever the separator's length, so "a::b"
  // by "::" leaves ":b". An empty separator matches before each character and uses it up, giving
  // three empty pieces for "abc". A leading empty piece is kept, a trailing one dropped.
  const SplitCase splits[] = {
      {"a::b", "::", {"a", ":b"}}, {"a,b,", ",", {"a", "b"}}, {",a", ",", {"", "a"}},
      {"", ",", {}},               {"abc", "", {"", "", ""}}, {"abc", "x", {"abc"}},
  };
  for (const SplitCase& c : splits) {
    EXPECT_EQ(SplitPieces(c.s, c.sep), c.want) << c.s << " by " << c.sep;
    std::vector<std::string> wide;
    for (const TString& piece : WideSplitPieces(WideFromUtf8(c.s), WideFromUtf8(c.sep))) wide.push_back(Utf8FromWide(piece));
    EXPECT_EQ(wide, c.want) << c.s << " by " << c.sep;
  }
  struct ReplaceCase {
    const char* s;
    const char* search;
    const char* repl;
    const char* want;
  };
  // Replaced text is not searched again: "aaaa" gives "aa", not "a", and replacing "b" by "bb"
  // comes to an end. An empty search text leaves the string as it is.
  const ReplaceCase replaces[] = {
      {"aaaa", "aa", "a", "aa"}, {"abab", "b", "bb", "abbabb"}, {"abc", "", "x", "abc"}, {"abc", "c", "", "ab"}};
  for (const ReplaceCase& c : replaces) {
    EXPECT_EQ(StringReplace(c.s, c.search, c.repl), c.want) << c.s;
    Result<TString> w;
    const TString s = WideFromUtf8(c.s), search = WideFromUtf8(c.search), repl = WideFromUtf8(c.repl);
    EXPECT_EQ(Utf8FromWide(w.Get(Call("wstring", "Replace", {WString, WString, WString},
                                      {w.Place(), A(s), A(search), A(repl)}))),
              c.want);
  }
  EXPECT_EQ(StringTrimmed("\t\r\n x y \v\f"), "x y");
  EXPECT_EQ(StringTrimmed(" \t "), "");
  EXPECT_EQ(WideTrimmed(u"\u00A0x\t"), u"\u00A0x") << "a non-breaking space stays";
  std::string t = "  in place ";
  // Trim changes the string it is given through its address, although its parameter is declared as
  // a plain String.
  Call("string", "Trim", {String}, {A(t)});
  EXPECT_EQ(t, "in place");
}

TEST(BasicNatives, CaseMappingIsAsciiForBytesAndUnicodeForWideStrings) {
  // A length of -1 takes everything from the position on. The temporary string lives until the end
  // of the full expression, so its address holds during the call.
  EXPECT_EQ(StringCall("string", "Substring", {String, Int, Int}, {A(std::string("abc")), I(1), I(-1)}), "bc");
  // The bytes of the two accented letters pass through unchanged, because mapping them one by one
  // as anything but ASCII would break the UTF-8.
  const std::string mixed = "Gr\xC3\xBC\xC3\x9F a-Z";
  Result<std::string> r;
  EXPECT_EQ(r.Get(CallEntry(ClassRecord("string").properties[4].getter.entry, {r.Place(), A(mixed)})),
            "GR\xC3\xBC\xC3\x9F A-Z");
  // The sharp s has no single-character uppercase form and stays, while the accented, Cyrillic and
  // Greek letters are mapped.
  EXPECT_EQ(WideUppercased(u"stra\u00DFe \u00E9\u0436"), u"STRA\u00DFE \u00C9\u0416");
  EXPECT_EQ(WideLowercased(u"\u00C9\u0416\u0391Z"), u"\u00E9\u0436\u03B1z");
}

TEST(BasicNatives, RangesEnumerateAndRefuseRunawayCounts) {
  struct Case {
    ScriptRange r;
    std::vector<int32_t> want;
  };
  // The elements run up to the last position for both kinds, so kind 1 gives 1, 3, 5 as well. A
  // step of zero or less, or an open start, gives none. The row ending at INT32_MAX needs the loop
  // to stop without stepping past it, where the counter would overflow.
  const Case cases[] = {
      {{1, 5, 2, 0}, {1, 3, 5}}, {{1, 5, 2, 1}, {1, 3, 5}}, {{5, 1, 1, 0}, {}}, {{kOpen, 3, 1, 0}, {}},
      {{1, 5, 0, 0}, {}},        {{1, 5, -1, 0}, {}},       {{INT32_MAX - 1, INT32_MAX, 1, 0}, {INT32_MAX - 1, INT32_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(RangeElements(c.r), c.want) << c.r.first << ".." << c.r.last << " by " << c.r.step;
  // A random pick leaves out the last position even for kind 0, so 3 to 7 gives 3, 4, 5 or 6. Many
  // draws make a wrong bound likely to show.
  for (int i = 0; i < 50; ++i) {
    const int32_t v = RangeRandom({3, 7, 1, 0});
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 7);
  }
  // With nothing between the bounds, the first one is returned.
  EXPECT_EQ(RangeRandom({4, 4, 1, 0}), 4);
  // The distance between these bounds is 2^32 - 2, which does not fit a signed 32-bit int.
  const int32_t wide = RangeRandom({INT32_MIN + 1, INT32_MAX, 1, 0});
  EXPECT_GE(wide, INT32_MIN + 1);
  EXPECT_EQ(RangeUpper({0, 5, 1, 1}), 4);
  EXPECT_EQ(RangeUpper({0, 5, 1, 0}), 5);
  EXPECT_EQ(RangeUpper({0, INT32_MIN, 1, 1}), INT32_MAX) << "the open end wraps without overflow";
  const ScriptRange r{0, 10, 1, 0};
  // Map gives the value's place within the range as a fraction: 2.5 of 0 to 10 is 0.25.
  EXPECT_EQ(AsFloat(Call("range", "Map", {Range, Float}, {A(r), F(2.5f)})), 0.25f);
  // The text holds the first position, the last and the step; the kind does not appear in it.
  EXPECT_EQ(StringCall("range", "ToString", {Range}, {A(ScriptRange{1, -2, 3, 1})}), "(1,-2,3)");
}

TEST_F(BasicNativeFailures, ARangeOfTooManyElementsFailsInsteadOfAllocating) {
  EXPECT_EQ(Failure([] { RangeElements({0, INT32_MAX, 1, 0}); }), "rangecheck fail");
  // The limit itself is allowed: 0 to kMaxRangeElements - 1 holds exactly kMaxRangeElements
  // elements. The range above would hold 2^31.
  EXPECT_EQ(Failure([] { RangeElements({0, int32_t(kMaxRangeElements) - 1, 1, 0}); }), "");
}

// ---- text forms and parsing ------------------------------------------------

TEST(BasicNatives, TextFormsOfNumbers) {
  EXPECT_EQ(IntToString(0), "0");
  EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToString(-45), "-45");
  EXPECT_EQ(LongToString(0), "0");
  EXPECT_EQ(LongToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  struct FloatCase {
    float f;
    const char* want;
  };
  // Six significant digits are written, as by %g: 100000 still fits, 1000000 turns to "1e+06", and
  // 0.1f shows as 0.1 without its binary error.
  const FloatCase floats[] = {{0.1f, "0.1"}, {1e20f, "1e+20"}, {100000.0f, "100000"}, {1000000.0f, "1e+06"}, {0.5f, "0.5"}};
  for (const FloatCase& c : floats) {
    EXPECT_EQ(FloatToString(c.f), c.want);
    EXPECT_EQ(StringCall("float", "ToString", {Float}, {F(c.f)}), c.want);
  }
  const double d = 1e300;
  EXPECT_EQ(StringCall("double", "ToString", {Double}, {A(d)}), "1e+300");
  EXPECT_EQ(IntFormat(42, "[%05d]"), "[00042]");
  EXPECT_EQ(IntFormat(255, "%#x %%"), "0xff %");
  // A plain %d still prints all 64 bits of a long: 2^40 comes out whole and not cut to an int.
  EXPECT_EQ(LongFormat(int64_t(1) << 40, "%d"), "1099511627776");
  EXPECT_EQ(LongFormat(-1, "%llx"), "ffffffffffffffff");
  EXPECT_EQ(LongFormat(65, "%c"), "A") << "a character is an int";
  EXPECT_EQ(FloatFormat(3.14159f, "%.2f"), "3.14");
}

TEST(BasicNatives, ParsingFollowsTheCConversions) {
  struct Case {
    const char* text;
    int32_t want;
  };
  // The prefix picks the base: 0x1F is 31 and 017 is octal 15. Leading blanks are skipped, reading
  // stops at the first character that does not belong, a text without digits gives 0, and numbers
  // out of range stop at the int's limits.
  const Case cases[] = {{"0x1F", 31}, {"017", 15}, {" 12abc", 12}, {"abc", 0},
                        {"-0x10", -16}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(IntParse(c.text), c.want) << c.text;
  EXPECT_EQ(LongParse("0x7fffffffffffffff"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(LongParse("99999999999999999999"), std::numeric_limits<int64_t>::max());
  // This is the form FloatToString writes for a million, so written texts can be read back.
  EXPECT_EQ(FloatParse("1e+06"), 1e6f);
  EXPECT_EQ(FloatParse(" -2.5x"), -2.5f);
  EXPECT_TRUE(std::isinf(FloatParse("inf")));
  // Hexadecimal floats are read too: 0x1p3 is 1 * 2^3 = 8.
  EXPECT_EQ(FloatParse("0x1p3"), 8.0f);
  EXPECT_EQ(FloatParse("nothing"), 0.0f);
  const std::string text = "0x1F";
  EXPECT_EQ(Int32(Call("int", "Parse", {String}, {A(text)})), 31);
}

// A script's os.setlocale reaches the process locale; the numbers' texts
// keep the C form. The locale with a decimal comma is compiled for the test.
TEST(BasicNatives, TextsIgnoreTheProcessLocale) {
  TempTree tree;
  const std::string made = "localedef -i de_DE -f UTF-8 '" + tree.At("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE";
  // Copied into a string, because a later setlocale call may overwrite the text the returned
  // pointer refers to.
  const std::string saved = setlocale(LC_NUMERIC, nullptr);
  // The C library looks for locales under LOCPATH, so it must point to the freshly built one
  // before setlocale asks for it.
  setenv("LOCPATH", tree.At("").c_str(), 1);
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  // Proves that the decimal comma is really in force; without this the checks below would pass
  // even if the locale had no effect.
  char check[16];
  std::snprintf(check, sizeof check, "%g", 0.5);
  EXPECT_STREQ(check, "0,5") << "the process locale has no decimal comma";
  EXPECT_EQ(FloatToString(0.5f), "0.5");
  EXPECT_EQ(StringCall("double", "ToString", {Double}, {A(0.25)}), "0.25");
  EXPECT_EQ(FloatFormat(0.5f, "%.1f"), "0.5");
  EXPECT_EQ(FloatParse("0.5"), 0.5f);
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  setlocale(LC_NUMERIC, saved.c_str());
  unsetenv("LOCPATH");
}

TEST(BasicNatives, HostileFormatsReadNoFurtherArguments) {
  struct Case {
    const char* format;
    const char* intWant;
    const char* floatWant;
  };
  // The first conversion that suits the value's type is filled in and the others are copied as
  // text: "%f %x" gives "%f 7" for an int and "7.000000 %x" for a float. A width of 5000 is
  // accepted and the result cut, leaving 20 blanks, while 99999 is refused and stays as text.
  // "%-4c" prints the int 7 as the character with code 7, padded to four places.
  const Case cases[] = {
      {"%s", "%s", "%s"},
      {"%n", "%n", "%n"},
      {"%*d", "%*d", "%*d"},
      {"%d %d", "7 %d", "%d %d"},
      {"%f %x", "%f 7", "7.000000 %x"},
      {"%5000d", "                    ", "%5000d"},
      {"%99999d", "%99999d", "%99999d"},
      {"%.3000f", "%.3000f", "7.000000000000000000000000000"},
      {"%ld", "7", "%ld"},
      {"100%", "100%", "100%"},
      {"%%d", "%d", "%d"},
      {"%-4c|", "\a   |", "%-4c|"},
      {"%p", "%p", "%p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntFormat(7, c.format), c.intWant) << c.format;
    EXPECT_EQ(FloatFormat(7.0f, c.format), c.floatWant) << c.format;
  }
  // The limits: 20 characters for int, 49 for long, 29 for float.
  EXPECT_EQ(IntFormat(1, "0123456789012345678901234%d").size(), 20u);
  // The 60 leading characters already pass the limit, so the cut falls before the number is
  // reached.
  EXPECT_EQ(LongFormat(1, std::string(60, 'x') + "%d").size(), 49u);
  EXPECT_EQ(FloatFormat(1.0f, "%40f").size(), 29u);
}

}  // namespace

}  // namespace basic_natives_test
