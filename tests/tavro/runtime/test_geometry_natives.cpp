// The geometry and drawing values through their records: vectors, the
// matrix products and inverse, colours and their packed and HSV forms,
// points and rectangles, and a program that uses them on the real
// declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "objectmodel/field_value.h"
#include "lua/support/lua_session.h"
#include "native_calls.h"
#include "render/vector_math.h"
#include "support/log_capture.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/geometry_natives.h"
#include "tavro/support/tree_builder.h"

namespace geometry_natives_test {

namespace {

using namespace native_calls;
using namespace geometry_natives;

// For results too large for one word. The storage address goes in as the first argument, ahead of
// those the caller lists, and Get reads the value from there after the call. The types name the
// declared parameters only, so they do not count the added address.
template <class T>
T Wide(const std::string& cls, const std::string& name, std::vector<int32_t> types, std::vector<TavroWord> args) {
  Result<T> r;
  args.insert(args.begin(), r.Place());
  return r.Get(Call(cls, name, std::move(types), std::move(args)));
}

TEST(GeometryNatives, VectorAlgebra) {
  // A 3-4-5 triangle: the length is 5, so the unit vector is (0.6, 0.8) and the distance from the
  // origin is exactly 5.
  const Vec2 v{{3, 4}}, origin{};
  const Vec2 unit = [&] {
    Result<Vec2> r;
    // Properties are reached by position, so the name is checked first; a reordered record then
    // shows up as a wrong name and not just as a wrong number.
    const NativeProperty* p = ClassRecord("vec2").properties;
    EXPECT_STREQ(p[0].name, "Normalized");
    return r.Get(CallEntry(p[0].getter.entry, {r.Place(), A(v)}));
  }();
  EXPECT_FLOAT_EQ(unit.c[0], 0.6f);
  EXPECT_FLOAT_EQ(unit.c[1], 0.8f);
  EXPECT_EQ(AsFloat(Call("vec2", "Distance", {tc::Vec2, tc::Vec2}, {A(origin), A(v)})), 5.0f);
  // The length of (9,9,9) would be about 15.6, so 3 cannot be mistaken for it.
  EXPECT_EQ(AsFloat(Call("vec3", "Len", {tc::Vec3}, {A(Vec3{{9, 9, 9}})})), 3.0f) << "the component count";
  // The second vector is the normal. The dot product is -1, so twice the normal is added: (1,-1) +
  // (0,2) = (1,1).
  const Vec2 r = Wide<Vec2>("vec2", "Reflect", {tc::Vec2, tc::Vec2}, {A(Vec2{{1, -1}}), A(Vec2{{0, 1}})});
  EXPECT_EQ(r.c[0], 1.0f);
  EXPECT_EQ(r.c[1], 1.0f);
  // X cross Y gives +Z; swapped operands would give -1.
  const Vec3 x = Wide<Vec3>("vec3", "Cross", {tc::Vec3, tc::Vec3}, {A(Vec3{{1, 0, 0}}), A(Vec3{{0, 1, 0}})});
  EXPECT_EQ(x.c[2], 1.0f);
  Vec4 in_place{{2, 4, 6, 8}};
  Call("vec4", "DivAssign", {tc::Vec4, tc::Float}, {A(in_place), F(2)});
  EXPECT_EQ(in_place.c[3], 4.0f) << "the first operand arrives by address";
  // Works in place on the halved vector (1,2,3,4), whose length before the call is the square root
  // of 30.
  Call("vec4", "Normalize", {tc::Vec4}, {A(in_place)});
  EXPECT_NEAR(std::sqrt(in_place.c[0] * in_place.c[0] + in_place.c[1] * in_place.c[1] + in_place.c[2] * in_place.c[2] +
                        in_place.c[3] * in_place.c[3]),
              1.0, 1e-6);
  Vec2 zero{};
  Call("vec2", "Normalize", {tc::Vec2}, {A(zero)});
  // NaN is unequal even to itself, so isnan is used and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(zero.c[0])) << "a zero vector normalises to NaN";
  // Numbers print in the short form of %g: no trailing zeros, and an exponent for a million.
  EXPECT_EQ(StringCall("vec3", "ToString", {tc::Vec3}, {A(Vec3{{1.5f, -2, 1e6f}})}), "(1.5,-2,1e+06)");
}

TEST(GeometryNatives, MatrixProductsFollowTheColumnOrder) {
  const Mat4 t = Wide<Mat4>("mat4", "Translate", {tc::Float, tc::Float, tc::Float}, {F(1), F(2), F(3)});
  // The 1 in the last component brings in the translation column; with 0 there the point would not
  // move.
  const Vec4 moved = Wide<Vec4>("mat4", "Mul", {tc::Mat4, tc::Vec4}, {A(t), A(Vec4{{0, 0, 0, 1}})});
  EXPECT_EQ((std::vector<float>(moved.c, moved.c + 4)), (std::vector<float>{1, 2, 3, 1}));
  const Mat4 s = Wide<Mat4>("mat4", "Scale", {tc::Float, tc::Float, tc::Float}, {F(2), F(3), F(4)});
  // s * t scales the translation; t * s does not.
  const Mat4 st = Wide<Mat4>("mat4", "Mul", {tc::Mat4, tc::Mat4}, {A(s), A(t)});
  const Mat4 ts = Wide<Mat4>("mat4", "Mul", {tc::Mat4, tc::Mat4}, {A(t), A(s)});
  // Matrices are stored column by column, so elements 12 to 15 are the translation column. In s *
  // t it becomes (1*2, 2*3, 3*4) = (2,6,12).
  EXPECT_EQ((std::vector<float>(st.m + 12, st.m + 16)), (std::vector<float>{2, 6, 12, 1}));
  EXPECT_EQ((std::vector<float>(ts.m + 12, ts.m + 16)), (std::vector<float>{1, 2, 3, 1}));
  Mat4 m = st;
  // Elements 1 and 7 lie off the diagonal, and 7 is in the bottom row, so an inverse that handles
  // only scale and translation would not give the identity below.
  m.m[1] = 0.5f;
  m.m[7] = -0.25f;
  const Mat4 one = Wide<Mat4>("mat4", "Div", {tc::Mat4, tc::Mat4}, {A(m), A(m)});
  // The diagonal elements are 0, 5, 10 and 15, the multiples of 5. The inverse rounds, hence the
  // tolerance.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(one.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
  Mat4 acc = t;
  // The receiver is the left operand, so acc becomes t * s and not s * t, and it is changed
  // through its address.
  Call("mat4", "MulAssign", {tc::Mat4, tc::Mat4}, {A(acc), A(s)});
  EXPECT_EQ((std::vector<float>(acc.m, acc.m + 16)), (std::vector<float>(ts.m, ts.m + 16)));
  // The two factors scale x and y only, so the third component stays 1. The matrix is a temporary
  // passed by address, which lives until the end of this statement and so through the call.
  const Vec3 scaled = Wide<Vec3>("mat3", "Mul", {tc::Mat3, tc::Vec3},
                                 {A(Wide<Mat3>("mat3", "Scale", {tc::Float, tc::Float}, {F(2), F(3)})), A(Vec3{{1, 1, 1}})});
  EXPECT_EQ((std::vector<float>(scaled.c, scaled.c + 3)), (std::vector<float>{2, 3, 1}));
  // Init without arguments gives all zeros, not the identity.
  const Mat4 zero = Wide<Mat4>("mat4", "Init", {}, {});
  for (float f : zero.m) EXPECT_EQ(f, 0.0f);
}

TEST(GeometryNatives, Mat4TimesVec4SumsTheColumnsIntoTheResultStorage) {
  Mat4 m;
  // All sixteen values differ, so a swapped row and column or a wrong element changes the result.
  for (int i = 0; i < 16; ++i) m.m[i] = 0.5f * float(i) - 3.25f + (i % 3 == 0 ? 0.125f : 0.0f);
  // The two unit vectors pick out the first and the last column alone; the other two mix all four
  // columns.
  const Vec4 vectors[] = {{{1, 0, 0, 0}}, {{0, 0, 0, 1}}, {{1.5f, -2, 0.25f, 3}}, {{-7, 11, 1e-3f, -0.5f}}};
  for (const Vec4& v : vectors) {
    const Vec4 got = Wide<Vec4>("mat4", "Mul", {tc::Mat4, tc::Vec4}, {A(m), A(v)});
    for (int row = 0; row < 4; ++row) {
      // Column c of a row is element 4 * c + row. Float addition depends on its order, so the
      // products are added here from the first column to the last and compared exactly; a product
      // that summed in another order could differ in the last bit.
      const float want = m.m[row] * v.c[0] + m.m[4 + row] * v.c[1] + m.m[8 + row] * v.c[2] + m.m[12 + row] * v.c[3];
      EXPECT_EQ(got.c[row], want) << "row " << row << " of m * (" << v.c[0] << ", " << v.c[1] << ", " << v.c[2] << ", "
                                  << v.c[3] << ")";
    }
  }
}

// The index tests provoke script failures under the installed runtime, while the plain value tests
// call the natives without installing it. Each test gets its own installation.
class GeometryFailures : public ::testing::Test {
 protected:
  void SetUp() override { InstallTavroRuntime(); }
  void TearDown() override { UninstallTavroRuntime(); }
};

TEST_F(GeometryFailures, IndexesOutsideFailTheRangeCheckAndChangeNothing) {
  Vec4 v{{1, 2, 3, 4}};
  Mat4 m = Wide<Mat4>("mat4", "Scale", {tc::Float, tc::Float, tc::Float}, {F(1), F(1), F(1)});
  const Mat4 before = m;
  const Vec4 column{{9, 9, 9, 9}};
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  // One index past the end and one below zero, for reads and for writes. A mat4 is indexed by
  // column, so 4 is already outside although it holds sixteen floats. The bodies capture by
  // reference and so act on the same v and m that are compared afterwards.
  const Case cases[] = {
      {"vec4 IndexInt 4", [&] { Call("vec4", "IndexInt", {tc::Vec4, tc::Int}, {A(v), I(4)}); }},
      {"vec4 NewindexInt -1", [&] { Call("vec4", "NewindexInt", {tc::RefVec4, tc::Int, tc::Float}, {A(v), I(-1), F(0)}); }},
      {"mat4 NewindexInt -1",
       [&] { Call("mat4", "NewindexInt", {tc::RefMat4, tc::Int, tc::Vec4}, {A(m), I(-1), A(column)}); }},
      {"mat4 IndexInt 4", [&] { Wide<Vec4>("mat4", "IndexInt", {tc::Mat4, tc::Int}, {A(m), I(4)}); }},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so the message of an earlier failure cannot satisfy a later
    // check.
    TLogCapture log(kLogError);
    EXPECT_FALSE(RunGuardedScript(c.body)) << c.what;
    EXPECT_TRUE(log.Has("rangecheck fail")) << c.what;
  }
  // Both writes must fail before they store anything; the 0 and the 9s would show up here.
  EXPECT_EQ((std::vector<float>(v.c, v.c + 4)), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ((std::vector<float>(m.m, m.m + 16)), (std::vector<float>(before.m, before.m + 16)));
  // The last valid index still works, and the natives can be called again after the four failures.
  EXPECT_EQ(AsFloat(Call("vec4", "IndexInt", {tc::Vec4, tc::Int}, {A(v), I(3)})), 4.0f);
}

TEST(GeometryNatives, ColoursPackAndConvert) {
  for (int32_t b = 0; b < 256; ++b) {
    // Each byte runs through all 256 values over the loop. For b = 1 the bytes from the lowest up
    // are 01, FE, 01 and 5B, so packed is 0x5B01FE01.
    const int32_t packed = b | (255 - b) << 8 | b << 16 | (b ^ 0x5A) << 24;
    const Color c = Wide<Color>("Color", "Init", {tc::Int}, {I(packed)});
    EXPECT_EQ(ColorToInt(c), packed) << b;
  }
  // Red is the lowest byte and alpha the highest, so FF in the third byte is blue, and 0x80 gives
  // an alpha of 128 / 255, about 0.502.
  const Color half = ColorFromInt(static_cast<int32_t>(0x80FF0000u));
  EXPECT_EQ(half.b, 1.0f);
  EXPECT_NEAR(half.a, 0.502f, 1e-3f);
  // A packed colour fits in one word, so this getter takes the colour alone, without result
  // storage.
  EXPECT_EQ(Int32(CallEntry(ClassRecord("Color").properties[2].getter.entry, {A(half)})), static_cast<int32_t>(0x80FF0000u));
  // Packing does not clamp. 2 becomes 510 = 0x1FE and leaves FE, -1 becomes -255 and leaves 01,
  // and an alpha of 1 gives FF.
  const Color out_of_range{2.0f, -1.0f, std::nanf(""), 1.0f};
  // 510 and -255 keep their low bytes; NaN gives the most negative int, whose low byte is 0.
  EXPECT_EQ(ColorToInt(out_of_range), static_cast<int32_t>(0xFF0001FEu));

  const Color red = ColorFromHsv(0, 1, 1, 1);
  EXPECT_NEAR(red.r, 1, 1e-6);
  EXPECT_NEAR(red.g, 0, 1e-6);
  EXPECT_NEAR(red.b, 0, 1e-6);
  EXPECT_EQ(red.a, 1);
  // The result reuses the Color fields: r holds the hue, g the saturation and b the value, while
  // alpha passes through.
  const Color hsv = ColorToHsv({1, 0, 0, 1});
  EXPECT_NEAR(hsv.r, 0, 1e-6);
  EXPECT_NEAR(hsv.g, 1, 1e-6);
  EXPECT_EQ(hsv.b, 1);
  // Both ways for a few hues.
  for (float h : {0.1f, 0.35f, 0.6f, 0.85f}) {
    // Times six, the hues fall in sectors 0, 2, 3 and 5, so red, green and blue each get to be the
    // largest channel, and the last hue also needs the wrap from below zero. The saturation is not
    // zero, since a grey has no hue to get back.
    const Color c = ColorFromHsv(h, 0.5f, 0.8f, 0.3f);
    const Color back = ColorToHsv(c);
    EXPECT_NEAR(back.r, h, 1e-5) << h;
    EXPECT_NEAR(back.g, 0.5f, 1e-5) << h;
    EXPECT_NEAR(back.b, 0.8f, 1e-5) << h;
    EXPECT_EQ(back.a, 0.3f);
  }
  const Color a{0, 0, 0, 0}, b{1, 1, 1, 1};
  // The factor is held between 0 and 1, so 2 gives b and -1 gives a.
  EXPECT_EQ(ColorInterpolate(a, b, 2).r, 1);
  EXPECT_EQ(ColorInterpolate(a, b, -1).r, 0);
  EXPECT_EQ(ColorInterpolate(a, b, 0.25f).a, 0.25f);
  // NaN passes through that clamping and reaches the channels.
  EXPECT_TRUE(std::isnan(ColorInterpolate(a, b, std::nanf("")).g));
  const Color white = [] {
    Result<Color> r;
    // This property needs no colour to read from, so the result storage is the only argument.
    return r.Get(CallEntry(ClassRecord("Color").properties[0].getter.entry, {r.Place()}));
  }();
  EXPECT_EQ(white.r + white.g + white.b + white.a, 4.0f);
}

TEST(GeometryNatives, PointsRectanglesAndRanges) {
  EXPECT_EQ(StringCall("point", "ToString", {tc::Point}, {A(TPoint(3, -4))}), "(3,-4)");
  alignas(TRect) unsigned char place[sizeof(TRect)];
  // The storage starts with junk, so a field that Init left unwritten would show in the printed
  // rectangle.
  std::memset(place, 0x7F, sizeof place);
  Call("rect", "Init", {tc::Rect, tc::Int, tc::Int, tc::Int, tc::Int},
       {reinterpret_cast<TavroWord>(place), I(1), I(2), I(3), I(4)});
  const TRect& r = *reinterpret_cast<const TRect*>(place);
  EXPECT_EQ(StringCall("rect", "ToString", {tc::Rect}, {A(r)}), "(1,2,3,4)");
  // The same storage is initialised again, so Init without arguments has to overwrite the old
  // values.
  Call("rect", "Init", {tc::Rect}, {reinterpret_cast<TavroWord>(place)});
  EXPECT_EQ(r.width, 0);
  // The two ranges differ only in their last field. Contains leaves out both ends in either case:
  // 1 and 5 are outside, 3 is inside.
  const ScriptRange range{1, 5, 1, 0}, open{1, 5, 1, 1};
  for (const ScriptRange& x : {range, open}) {
    EXPECT_EQ(Call("range", "Contains", {tc::Range, tc::Int}, {A(x), I(1)}), 0u);
    EXPECT_EQ(Call("range", "Contains", {tc::Range, tc::Int}, {A(x), I(5)}), 0u);
    EXPECT_EQ(Call("range", "Contains", {tc::Range, tc::Int}, {A(x), I(3)}), 1u);
  }
}

TEST(GeometryNatives, EngineValuesNormaliseAndPrint) {
  alignas(TString) unsigned char place[sizeof(TString)];
  const std::string raw = "a/b//c";
  // Init constructs the path in raw storage, turning slashes into backslashes and the double one
  // into a single. What it builds has to be ended with CleanUp.
  Call("path", "Init", {tc::Path, tc::String}, {reinterpret_cast<TavroWord>(place), A(raw)});
  TString& path = *reinterpret_cast<TString*>(place);
  EXPECT_EQ(path, u"a\\b\\c");
  EXPECT_EQ(StringCall("path", "ToString", {tc::Path}, {A(path)}), "a\\b\\c");
  // An assignment copies the text as it is.
  const TString forward = u"x/y";
  Call("path", "Assign", {tc::RefPath, tc::Path}, {A(path), A(forward)});
  EXPECT_EQ(path, u"x/y");
  // This ends the value in place. The storage is a plain byte array, so nothing else would destroy
  // it, and path must not be read afterwards.
  Call("path", "CleanUp", {tc::Path}, {A(path)});

  TLanguageText text;
  text.text = "It's \\ here";
  text.sound = "sounds\\a.ogg";
  text.language = 2;
  // The quote and the backslash in the text are escaped with a backslash, while the backslash in
  // the sound path is printed as a slash. An unset language prints as -1, as the blank text below
  // shows.
  EXPECT_EQ(StringCall("text", "ToString", {tc::Text}, {A(text)}),
            "{text='It\\'s \\\\ here',sound='sounds/a.ogg',language=2}");
  alignas(TLanguageText) unsigned char blank[sizeof(TLanguageText)];
  Call("text", "Init", {tc::Text}, {reinterpret_cast<TavroWord>(blank)});
  EXPECT_EQ(StringCall("text", "ToString", {tc::Text}, {reinterpret_cast<TavroWord>(blank)}),
            "{text='',sound='',language=-1}");
  Call("text", "CleanUp", {tc::Text}, {reinterpret_cast<TavroWord>(blank)});

  TSprite sprite;
  const std::string file = "gui/door.png";
  Call("sprite", "SetPath", {tc::Sprite, tc::String}, {A(sprite), A(file)});
  EXPECT_EQ(StringCall("sprite", "GetPath", {tc::Sprite}, {A(sprite)}), file);
  // The expected text comes from the sprite itself, so this checks that both agree and not how the
  // text is laid out.
  EXPECT_EQ(StringCall("sprite", "ToString", {tc::Sprite}, {A(sprite)}), Utf8FromWide(sprite.ToTableString()));
}

// Operators are methods in the tree, so Op(t, "Mul", p) builds the call t.Mul(p).
INode* Op(INode* l, const char* op, INode* r) { return tavro_test::Call(tavro_test::Member(l, op), {r}); }

// vec3 and mat4 values built, transformed and printed by a compiled program.
TEST(GeometryPrograms, AProgramTransformsAndPrintsValues) {
  using namespace tavro_test;
  luatest::TLuaSession session;
  // The index is shared by the whole process, so it is emptied before and after the program and no
  // test sees another's nodes.
  ClearVarNodeIndex();
  const int32_t savedLevel = LogLevel;
  SetLogLevel(kLogInfo);
  // The runtime comes first, then the built-in declarations, and only then the script text, which
  // names vec4, mat4 and Color and can be resolved only once they are declared.
  InstallTavroRuntime();
  DeclareBuiltins(session.Db());
  const bpType vec4 = ClassT("vec4"), mat4 = ClassT("mat4"), color = ClassT("Color"), text(TypeKind::String);
  // Each definition gets its own copy of the type, so no two nodes share one.
  auto let = [](const char* n, const bpType& t, INode* init) { return Define(n, new bpType(t), init); };
  ClassDef* probe = Class("Probe");
  // Run returns nothing, so a static field carries the result out. It starts empty, and the final
  // check would fail if Run were never called.
  probe->fields = {Field("out", &text, Str(""), true)};
  // The translation moves (0,0,0,1) to (1,2,3,1). Hue 0 at full saturation and value is opaque
  // red, which packs to 0xFF0000FF with red in the lowest byte and prints as FF0000FF through the
  // format.
  probe->functions = {StaticFunction(
      "Run", bpType(TypeKind::Void), {},
      Block({let("t", mat4, Call(Member(Var("mat4"), "Translate"), {Float(1), Float(2), Float(3)})),
             let("p", vec4, New(vec4, {Float(0), Float(0), Float(0), Float(1)})),
             let("q", vec4, Op(Var("t"), "Mul", Var("p"))),
             let("c", color, Call(Member(Var("Color"), "FromHSV"), {Float(0), Float(1), Float(1), Float(1)})),
             Assign(Member(Var("Probe"), "out"),
                    Op(Op(Call(Member(Var("q"), "ToString"), {}), "Add", Str(" ")), "Add",
                       Call(Member(Member(Var("c"), "Int"), "ToString"), {Str("%08X")})))}))};
  {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({CodeText({probe})});
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  // The loader was given text made from the tree, so the tree can go; the class looked up next is
  // a different object.
  delete probe;
  ClassDef* loaded = ScriptClassTable().Lookup("Probe");
  ASSERT_NE(loaded, nullptr);
  for (FunctionDef* f : loaded->functions)
    if (f->name == "Run") CallScriptFunction(f->code, {});
  ASSERT_EQ(loaded->fields.size(), 1u);
  // The string lives in the loaded class's static storage, so it is read before the scripts are
  // unloaded.
  EXPECT_EQ(*reinterpret_cast<const std::string*>(loaded->fields[0]->staticAddress), "(1,2,3,1) FF0000FF");
  UnloadScripts();
  TypeKeywordTable().Clear();
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  SetLogLevel(savedLevel);
}


// Arrays of paths, sprites and texts grown, overwritten and dropped by a
// compiled program: their routines copy, assign and destroy each value
// (ASan and LSan see any slip).
TEST(GeometryPrograms, EngineValuesLiveInScriptArrays) {
  using namespace tavro_test;
  luatest::TLuaSession session;
  ClearVarNodeIndex();
  const int32_t savedLevel = LogLevel;
  SetLogLevel(kLogInfo);
  InstallTavroRuntime();
  DeclareBuiltins(session.Db());
  const bpType intType(TypeKind::Int);
  auto let = [](const char* n, const bpType& t, INode* init) { return Define(n, new bpType(t), init); };
  ClassDef* probe = Class("Keeper");
  std::vector<INode*> body = {let("i", intType, Int(0))};
  std::vector<INode*> loop;
  // Each kind gets a value, an array holding it twice, and two steps in the loop, so the three
  // element types go through the same growth and overwriting.
  for (const char* kind : {"path", "sprite", "text"}) {
    const std::string name = std::string("a_") + kind, value = std::string("v_") + kind;
    body.push_back(let(value.c_str(), ClassT(kind), New(ClassT(kind))));
    body.push_back(let(name.c_str(), ArrayT(ClassT(kind)), ArrayLiteral({Var(value), Var(value)})));
    // Adding in a loop makes the array outgrow its storage repeatedly, so elements already in it
    // have to survive the growth.
    loop.push_back(Call(Member(Var(name), "Add"), {Var(value)}));
    // Source and target are elements of the same array; the value held by element 0 has to be let
    // go and element 1 left whole.
    loop.push_back(Assign(Index(Var(name), Int(0)), Index(Var(name), Int(1))));
  }
  loop.push_back(Assign(Var("i"), Op(Var("i"), "Add", Int(1))));
  body.push_back(While(Op(Var("i"), "Le", Int(300)), Block(loop)));
  // Two of the three lengths are added up, so the result speaks for paths and texts; the sprite
  // array is exercised but not counted.
  body.push_back(Return(Op(Call(Member(Var("a_path"), "Len"), {}), "Add", Call(Member(Var("a_text"), "Len"), {}))));
  probe->functions = {StaticFunction("Run", intType, {}, Block(body))};
  {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({CodeText({probe})});
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  delete probe;
  ClassDef* loaded = ScriptClassTable().Lookup("Keeper");
  ASSERT_NE(loaded, nullptr);
  for (FunctionDef* f : loaded->functions)
    if (f->name == "Run") {
      // The call returns a whole word, which is narrowed to the script's int before the
      // comparison.
      EXPECT_EQ(static_cast<int32_t>(CallScriptFunction(f->code, {})), 2 * 302);
    }
  UnloadScripts();
  TypeKeywordTable().Clear();
  UninstallTavroRuntime();
  ClearVarNodeIndex();
  SetLogLevel(savedLevel);
}

}  // namespace

}  // namespace geometry_natives_test
