// The engine feature natives on the recording device and the recording
// movie output: Tween.Eval's clamping and easing, Shader.Compile's numbers
// and packs, the graphics settings, ShaderUniform's numbers, fonts without
// an engine font, physics bodies of objects and object behaviours,
// Movie.Open's "kespath:" names, the member arrays' declarations, and a
// program compiled from a stored tree that calls Font, Graphics.Noise and
// Tween.Eval.
#include <gtest/gtest.h>
#include <zlib.h>

#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "audio/movie/graphics_movie_output.h"
#include "audio/movie/movie.h"
#include "audio/movie/support/movie_fixtures.h"
#include "effects/curves/noise.h"
#include "foundation/text/base64.h"
#include "lua/support/lua_session.h"
#include "pictures/fonts/font_manager.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "render/script_render_state.h"
#include "runtime/actions/game_services.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/physics_system.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/containers/script_array.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/engine/engine_features.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/runtime/registry/native_registry.h"
#include "tavro/support/tree_builder.h"

namespace engine_features_test {

namespace {

using namespace engine_features;
using namespace tavro_test;

// The pack behind a "KSCBIN" marker: the size, then the zlib stream.
std::string Embedded(const std::string& pack, uint32_t statedSize) {
  // compressBound gives the largest size the stream can need, and compress2 replaces n with the
  // size it really used.
  uLongf n = compressBound(pack.size());
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(pack.data()), pack.size(), 9);
  // Cuts off the unused tail, which would otherwise be encoded as zero bytes after the stream.
  z.resize(n);
  std::string raw(4, '\0');
  // The size goes in front with its lowest byte first: 300, or 0x12C, becomes 2C 01 00 00. It is
  // passed in separately from the pack so that a test can state a wrong one.
  for (int k = 0; k < 4; ++k) raw[size_t(k)] = static_cast<char>((statedSize >> (8 * k)) & 0xFF);
  return Base64Encode((raw + z).data(), static_cast<int32_t>(raw.size() + z.size()));
}

// Both texts are preceded by their length, so the description needs no separator behind it.
// Record("ps", "", "ps\n") gives "glsl;ps;0;3;" and then the code, whose newline is its third
// byte.
std::string Record(const std::string& stage, const std::string& desc, const std::string& code) {
  return "glsl;" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size()) + ";" + code;
}
// A small but complete pack with both stages. The vertex description is 22 bytes long and declares
// the one attribute, "position", that the compile test looks for.
const std::string kPack = "KSBIN\n" + Record("ps", "", "ps\n") + Record("vs", "position;2;4;POSITION;", "vs\n");

// The failure line of a guarded call, empty when it did not fail.
template <class Body>
std::string Failure(Body body) {
  // The capture has to be in place before the body runs, since the failure text reaches the test
  // only through the log.
  TLogCapture log(kLogError);
  if (RunGuardedScript(body)) return "";
  // The first line with "fail: " wins, then the last line logged, then a fixed text. A failure
  // that logged nothing therefore still differs from the empty result of a success.
  for (const std::string& line : log.lines)
    if (line.find("fail: ") != std::string::npos) return line;
  return log.lines.empty() ? "(unlogged)" : log.lines.back();
}

// The text services with a font manager of the test's.
struct TFontServices final : TTextServices {
  TFontManager* GetFontManager() override { return fonts; }
  // Not owned: a test points it at a font manager of its own, and until then the services report
  // none.
  TFontManager* fonts = nullptr;
};

// The game control's object identity: one entity per object.
struct TEntityGame final : TActionGameServices {
  TKesObjRef GetCurrentCharacter() override { return {}; }
  TKesObjRef GetShownScene() override { return {}; }
  TKesObjRef GetRuntimeCharacter(const TKesObjRef&) override { return {}; }
  void SetCurrentCharacter(const TKesObjRef&, int32_t, const TKesObjRef&) override {}
  void JumpCharactersToDestination() override {}
  void ScrollToPoint(const TPoint&) override {}
  void ResetInteraction() override {}
  TKesObjRef GetInteractionObject() override { return {}; }
  void RemoveText(const TKesObjRef&) override {}
  // Compares handles by the object they name, not by address, and answers kNoEntity for an object
  // that is not in the list. The other overrides do nothing or return an empty value.
  TEntity GetEntityOfObject(const TKesObjRef& object) override {
    for (const auto& [known, entity] : entities)
      if (known.Equals(object)) return entity;
    return kNoEntity;
  }
  void AddFieldTween(const TKesObjRef&, int32_t, double, double, int32_t) override {}
  bool SavegameExists(int32_t) override { return false; }
  void DeleteSavegame(int32_t) override {}
  void LoadSavegame(int32_t) override {}
  void SaveGame(int32_t) override {}
  void RequestQuit() override {}
  bool IsVideoPlaying() override { return false; }
  void PlayVideo(const TString&, bool, int32_t) override {}
  bool IsTransitionRunning() override { return false; }
  void SetRestoreScroll(const TPoint&) override {}
  void ScrollSavegames(bool) override {}
  std::vector<std::pair<TKesObjRef, TEntity>> entities;
};

// Sets up the script runtime, the built-in declarations and a recording device for each test, and
// puts the globals back afterwards. The tests call the natives directly or load a small program,
// then read the device's records or the global settings.
class EngineFeatures : public ::testing::Test {
 protected:
  luatest::TLuaSession session;
  TRecordingDevice device;
  int32_t savedLevel = 0;

  void SetUp() override {
    ClearVarNodeIndex();
    // The log level is global, so the value found here is kept for TearDown to restore.
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
    InstallTavroRuntime();
    DeclareBuiltins(session.Db());
    GraphicsDevice = &device;
    // Shader numbers are positions in the global list, so it has to be empty for a test to count
    // from 1.
    ClearShaders();
  }
  void TearDown() override {
    // Scripts that a test loaded are unloaded while the runtime is still installed; uninstalling
    // comes after.
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
    SetLogLevel(savedLevel);
    ClearShaders();
    // The device is a member of the fixture and goes away with it, so the global pointer must not
    // keep its address.
    GraphicsDevice = nullptr;
    fontShader = 0;
    fontShaderIndizes.clear();
    // Tests install services that live in their own bodies and are already gone at this point;
    // clearing the pointers keeps the next test from reaching them.
    SetTextServices(nullptr);
    SetActionGameServices(nullptr);
  }
  // The list owns its shaders through plain pointers, so each is deleted before the list is
  // emptied.
  static void ClearShaders() {
    for (TShader* s : scriptShaders) delete s;
    scriptShaders.clear();
  }
  // Takes the script's number, which starts at 1, and subtracts one for the index. at() throws for
  // 0 or a number past the end instead of reading outside the list.
  TRecordingShader* Shader(size_t number) { return static_cast<TRecordingShader*>(scriptShaders.at(number - 1)); }
};

TEST_F(EngineFeatures, TweenEvalClampsTAndFallsBackToLinearInOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float min, max, t;
    int32_t ease;
    float want;
  } cases[] = {
      {0, 10, 0.5f, 15, 5},     // LinearIn
      {0, 10, -3, 15, 0},       // at or below 0: min
      {0, 10, 7, 15, 10},       // at or above 1: max
      {0, 10, nan, 15, 10},     // NaN counts as 1
      {0, 10, 0, 0, 0},         // BackIn starts at min
      {4, -4, 1, 5, -4},        // a falling range ends at max
  };
  // Each row is compared within float rounding. The first one is 0 + (10 - 0) * 0.5 = 5, since
  // LinearIn leaves t as it is.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(TweenEval(c.min, c.max, c.t, c.ease), c.want) << c.t << " ease " << c.ease;
  // Outside 0..32 the curve is LinearInOut (17), wherever they differ.
  for (float t : {0.1f, 0.25f, 0.7f}) {
    // 40 lies above the range and -1 below it, so both ends of the check are covered.
    EXPECT_FLOAT_EQ(TweenEval(0, 10, t, 40), TweenEval(0, 10, t, 17)) << t;
    EXPECT_FLOAT_EQ(TweenEval(0, 10, t, -1), TweenEval(0, 10, t, 17)) << t;
  }
  // Curve 0 is a valid choice, and a fallback that chose 0 instead of 17 would make the two checks
  // above meaningless. The sample lies at 0.25 because curves meet at the ends of the range.
  EXPECT_NE(TweenEval(0, 10, 0.25f, 0), TweenEval(0, 10, 0.25f, 17)) << "BackIn is not the fallback";
}

TEST_F(EngineFeatures, CompileNumbersSourcesAndPacks) {
  // Calls made before this point are left out of the comparison, which must hold the two
  // compilations and nothing else.
  const size_t before = device.calls.size();
  ASSERT_EQ(ShaderCompile("void main() {}"), 1);
  ASSERT_EQ(ShaderCompile("void main() {}"), 2) << "two calls give n and n + 1";
  // A text without the marker is the program's source.
  EXPECT_EQ(std::vector<std::string>(device.calls.begin() + long(before), device.calls.end()),
            (std::vector<std::string>{"CompileSource " + std::to_string(Shader(1)->id),
                                      "CompileSource " + std::to_string(Shader(2)->id)}));
  // The stated size matches the pack here; the damaged cases below vary the size and the stream
  // separately.
  const std::string packed = Embedded(kPack, static_cast<uint32_t>(kPack.size()));
  EXPECT_EQ(ShaderCompile("KSCBIN" + packed), 3);
  EXPECT_TRUE(Shader(3)->valid);
  EXPECT_EQ(Shader(3)->packName, "memory-file");
  EXPECT_EQ(Shader(3)->attributes, std::vector<std::string>{"position"});
    // The marker after other text: decoding starts at byte 6 of the text all
  // the same (and stops at the first byte outside Base64).
  EXPECT_EQ(ShaderCompile("abcdef" + packed + " KSCBIN"), 4);
  // "abcdef" has the same six bytes as the marker, so the pack again starts at byte 6, and the
  // space before the real marker ends the Base64 text.
  EXPECT_TRUE(Shader(4)->valid);
  // Damaged, truncated and oversized packs fail; their program stays.
  const std::string cases[] = {
      "KSCBIN" + std::string(packed.size(), 'A'),
      "KSCBIN" + packed.substr(0, packed.size() / 2),
      "KSCBIN" + Embedded(kPack, 0xFFFFFFF0u),
      "KSCBIN" + Embedded(kPack, static_cast<uint32_t>(kPack.size() + 1)),
      "KSCBIN",
      "KSCBIN!!",
  };
  // The cases are, in order: a text that decodes to zero bytes, a stream cut in half, a stated
  // size close to 4 GB, a size one byte more than the stream yields, nothing after the marker, and
  // characters that are not Base64.
  for (const std::string& text : cases) {
    const size_t count = scriptShaders.size();
    // Keeps its -1 if the call is left by the failure before it returns, which is what the check
    // after the call looks for.
    int32_t got = -1;
    EXPECT_NE(Failure([&] { got = ShaderCompile(text); }).find("decompressing shader failed"), std::string::npos)
        << text.substr(0, 20);
    EXPECT_EQ(got, -1);
    // A failed compilation still takes a number. With four programs made before, the six cases use
    // 5 to 10, so numbers handed out later do not shift.
    ASSERT_EQ(scriptShaders.size(), count + 1) << "the program keeps its number";
    EXPECT_FALSE(Shader(count + 1)->valid);
  }
  // Without a device the call must fail with its own message instead of reaching through the null
  // pointer.
  GraphicsDevice = nullptr;
  EXPECT_NE(Failure([] { ShaderCompile("x"); }).find("no graphics device"), std::string::npos);
}

TEST_F(EngineFeatures, ShaderUniformNumbersAndTheGraphicsSettings) {
  // With an empty list nothing is touched, whatever the number.
  for (int32_t n : {-5, 0, 1, 2}) GraphicsShaderUniform(n, "tint", 1, 2, 3, 4);
  // Makes programs 1 and 2, the list that the numbers below are tried on.
  ShaderCompile("a");
  ShaderCompile("b");
  struct Case {
    int32_t number;
    size_t touched;  // 0: none
  } cases[] = {{-7, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 0}, {1000, 0}};
  // A number below 1 is treated as 1, so -7 and 0 reach the first program. A number above the
  // count, such as 3 with two programs, reaches none and does not fall back to the last.
  for (const Case& c : cases) {
    // Both programs start each round without uniforms, so a value left by the previous number
    // cannot pass for a new one.
    Shader(1)->uniforms.clear();
    Shader(2)->uniforms.clear();
    GraphicsShaderUniform(c.number, "tint", 0.25f, 0.5f, 0.75f, 1);
    for (size_t s = 1; s <= 2; ++s) {
      const auto& u = Shader(s)->uniforms;
      if (s == c.touched) {
        ASSERT_EQ(u.count("tint"), 1u) << c.number;
        EXPECT_EQ(u.at("tint"), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
      } else {
        EXPECT_TRUE(u.empty()) << c.number << " touched " << s;
      }
    }
  }
  // The number is stored as given: 3 is beyond the two programs that exist, and the setter does
  // not object.
  GraphicsSetFontShader(3);
  EXPECT_EQ(fontShader, 3);
  EXPECT_EQ(GraphicsFontShader(), 3);
  fontShaderIndizes = {4, 5, 6};
  // The getter returns a script array with a reference for the caller, which is why it is released
  // at the end of this test.
  auto* got = reinterpret_cast<IntArray*>(GraphicsFontIndizes());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->storage, (std::vector<int32_t>{4, 5, 6}));
  // Its own array back changes nothing; an empty one empties the list.
  GraphicsSetFontIndizes(reinterpret_cast<TavroWord>(got));
  EXPECT_EQ(fontShaderIndizes, (std::vector<int32_t>{4, 5, 6}));
  got->storage.clear();
  GraphicsSetFontIndizes(reinterpret_cast<TavroWord>(got));
  EXPECT_TRUE(fontShaderIndizes.empty());
  auto* empty = reinterpret_cast<IntArray*>(GraphicsFontIndizes());
  // An empty list comes back as an array with no elements and not as null, so a script can loop
  // over it directly.
  EXPECT_TRUE(empty->storage.empty());
  DerefObject(reinterpret_cast<TavroWord>(got));
  DerefObject(reinterpret_cast<TavroWord>(empty));
  EXPECT_FLOAT_EQ(GraphicsNoise(0.3f), SimplexNoise1D(0.3f));
  EXPECT_FLOAT_EQ(GraphicsNoise2(0.3f, 1.7f), SimplexNoise2D(0.3f, 1.7f));
}

TEST_F(EngineFeatures, AFontObjectWithoutAnEngineFontMeasuresNothingAndDrawsNothing) {
  gametest::TGameDb db;
  TKesObjRef font = db.Make(schema::table::Fonts, u"Unknown");
  TFontManager fonts;
  TFontServices services;
  services.fonts = &fonts;
  // The font natives find the manager through the installed services, so this has to come before
  // the first call on the font.
  SetTextServices(&services);
  KesObj* f = CreatePlainKesObj(font);
  const TPoint size = FontDimension(f, "Hello");
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  EXPECT_EQ(FontLineHeight(f), 0);
  // Counts the device's calls just before drawing; an equal count afterwards means that nothing
  // reached the device.
  const size_t calls = device.calls.size();
  FontDraw(f, "Hello", TPoint{3, 4}, 1.0f);
  EXPECT_EQ(device.calls.size(), calls);
  EXPECT_EQ(FontCurrent(), nullptr) << "no current font";
  DerefObject(reinterpret_cast<TavroWord>(f));
  // A null font object is an error and fails the call, whereas an object without an engine font
  // measures as 0.
  EXPECT_NE(Failure([] { FontLineHeight(nullptr); }), "");
}

TEST_F(EngineFeatures, BodiesOfObjectsAndObjectBehaviours) {
  gametest::TGameDb db;
  TKesObjRef with = db.Make(schema::table::Objects, u"WithBody");
  TKesObjRef without = db.Make(schema::table::Objects, u"WithoutBody");
  TEntityWorld& world = GetEntityWorld();
  const TEntity bodied = world.CreateEntity();
  const TEntity plain = world.CreateEntity();
  b2BodyDef def;
  b2Body* body = GetPhysicsSystem().GetWorld()->CreateBody(&def);
  // The component only points at the body. The test made the body in the physics world and removes
  // it there itself.
  world.Emplace<EPhysicsBody>(bodied, EPhysicsBody{body, 0, 0, 0, 0, 0, 0});
  TEntityGame game;
  // One object's entity has a body and the other's has none, so an object with an entity but no
  // body can be told from one with no entity.
  game.entities = {{with, bodied}, {without, plain}};
  KesObj* a = CreatePlainKesObj(with);
  KesObj* b = CreatePlainKesObj(without);
  {
    TLogCapture log(kLogError);
    EXPECT_EQ(ObjectGetBody(a), nullptr) << "no game control installed: no entity";
  }
  SetActionGameServices(&game);
  // The path runs from the object to the game control's entity, from there to the entity's physics
  // component, and so to the body.
  EXPECT_EQ(ObjectGetBody(a), body);
  EXPECT_EQ(ObjectGetBody(b), nullptr);
  // An object behaviour as its constructor makes it: the scene object's
  // handle and the entity it passed.
  for (const auto& [entity, want] : {std::pair{bodied, body}, {plain, nullptr}, {kNoEntity, nullptr}}) {
    // A fresh zeroed block for each round; the native constructs the behaviour in it, and the
    // destroy call below ends it.
    alignas(16) unsigned char memory[64] = {};
    const TavroWord behaviour = reinterpret_cast<TavroWord>(memory);
    // The handle is that of the object with a body in all three rounds, and only the entity
    // changes. The second round must still give null, so the body is found by the entity and not
    // by the handle.
    ConstructObjectBehaviourNative(behaviour, reinterpret_cast<TavroWord>(a), static_cast<uint32_t>(entity));
    EXPECT_EQ(ObjectBehaviourBody(behaviour), want) << entity;
    DestroyBehaviourNative(behaviour, 0);
  }
  DerefObject(reinterpret_cast<TavroWord>(a));
  DerefObject(reinterpret_cast<TavroWord>(b));
  // The entity world and the physics world are global and outlive the test. The entities go first,
  // since one of them still points at the body.
  world.DestroyEntity(bodied);
  world.DestroyEntity(plain);
  GetPhysicsSystem().GetWorld()->DestroyBody(body);
}

TEST_F(EngineFeatures, MovieOpenWithKespathOpensTheSameFile) {
  TempTree tree;
  movietest::ChooseOpenALDriver(tree.Root());
  ASSERT_TRUE(movietest::MakeMovie(tree.At("clip.webm"), "-c:v libvpx", "", "", 1.0));
  movietest::TRecordingMovieOutput out(320, 240);
  // The output has to be set before a movie is opened and drawn; it records each picture instead
  // of showing it.
  SetMovieOutput(&out);
  TvMovie* plain = MovieOpen(tree.At("clip.webm"));
  TvMovie* prefixed = MovieOpen("kespath:" + tree.At("clip.webm"));
  ASSERT_NE(plain->movie, nullptr);
  // The path must not be empty, or the comparison after it would also hold for two movies that
  // both failed to open.
  EXPECT_FALSE(plain->movie->PlayingPath.empty());
  EXPECT_EQ(prefixed->movie->PlayingPath, plain->movie->PlayingPath);
  EXPECT_EQ(OpenedVideos().size(), 2u);
  // Drawn where asked until a picture arrives.
  bool drew = false;
  // Pictures arrive some time after opening, so the loop draws every 5 ms until one has come, for
  // 10 seconds at most. The steady clock keeps the limit right if the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out.drawn.empty() && std::chrono::steady_clock::now() < until) {
    drew = MovieDrawAt(plain, 2, 3, 32, 24);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(drew);
  ASSERT_FALSE(out.drawn.empty());
  EXPECT_EQ(out.drawn.front().x, 2);
  EXPECT_EQ(out.drawn.front().w, 32);
  EXPECT_GT(MovieDuration(plain), 0.5f);
  MovieFinish(prefixed);
  EXPECT_FALSE(MovieDraw(prefixed)) << "a finished movie draws nothing";
  // Finishing a second time must change nothing: the number of open videos goes from 2 to 1 and
  // not to 0, so the other movie stays open.
  MovieFinish(prefixed);
  EXPECT_EQ(OpenedVideos().size(), 1u);
  // Releasing the last reference closes and frees the movie.
  DerefObject(reinterpret_cast<TavroWord>(plain));
  // Finishing closed this movie but did not release the object, so its reference is still dropped
  // here.
  DerefObject(reinterpret_cast<TavroWord>(prefixed));
  EXPECT_TRUE(OpenedVideos().empty());
  // The output is a local of this test, so the global is cleared before it goes out of scope.
  SetMovieOutput(nullptr);
}

TEST_F(EngineFeatures, TheFixedResultsOfActionAnimationAndCharacter) {
  const NativeClass* classes = NativeClasses();
  // Searches the registry tables by name. The classes are counted, while a class's methods end at
  // an entry with a null name. A missing method gives null, which the callers assert on before
  // they call it.
  auto find = [&](const char* cls, const char* method) -> const NativeMethod* {
    for (int32_t i = 0; i < kNativeClassCount; ++i)
      if (std::string(classes[i].name) == cls)
        for (const NativeMethod* m = classes[i].methods; m->name != nullptr; ++m)
          if (std::string(m->name) == method) return m;
    return nullptr;
  };
  using Word1 = TavroWord (*)(TavroWord);
  using Wide1 = TavroWord (*)(TavroWord, TavroWord);
  const NativeMethod* active = find("Action", "GetActiveAction");
  ASSERT_NE(active, nullptr);
  // Calls the registered entry directly through a pointer of matching shape. The object word is 0,
  // as the result does not depend on an object.
  EXPECT_EQ(reinterpret_cast<Word1>(active->native.entry)(0), 0u);
  const NativeMethod* size = find("Animation", "GetSize");
  ASSERT_NE(size, nullptr);
  // Starts with values other than zero, so that the zeros afterwards must have been written by the
  // native.
  TRect r{1, 2, 3, 4};
  // A struct result is written to the address passed as the second word.
  reinterpret_cast<Wide1>(size->native.entry)(0, reinterpret_cast<TavroWord>(&r));
  EXPECT_EQ(r.x + r.y + r.width + r.height, 0);
  const NativeMethod* sprite = find("Animation", "GetCurrentSprite");
  ASSERT_NE(sprite, nullptr);
  // Raw memory, because the native constructs the sprite in place. Nothing destroys it
  // automatically, hence the explicit destructor call below.
  alignas(TSprite) unsigned char place[sizeof(TSprite)];
  reinterpret_cast<Wide1>(sprite->native.entry)(0, reinterpret_cast<TavroWord>(place));
  auto* made = reinterpret_cast<TSprite*>(place);
  EXPECT_EQ(made->GetPath().Length(), 0);
  made->~TSprite();
  const NativeMethod* animation = find("Character", "GetCurrentAnimation");
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(reinterpret_cast<Word1>(animation->native.entry)(0), 0u);
}

// A program against the start-up declarations: the current font's line
// height and the measured width, noise and an eased value, combined.
TEST_F(EngineFeatures, AProgramCallsFontNoiseAndTweenThroughTheDeclarations) {
  gametest::TGameDb db;
  TKesObjRef sans = db.Make(schema::table::Fonts, u"Sans");
  sans.SetBool(schema::id::FontTrueTypeFont, true, kSetSilent);
  sans.SetPath(schema::id::FontTrueTypeFontPath,
               TString::ConstructFromUtf8("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), kSetSilent);
  sans.SetFloat(schema::id::FontSize, 20, kSetSilent);
  TFontManager fonts;
  fonts.SetCurrentFont(sans, true);
  // Ends the test here when the font file could not be loaded, before the program asks for the
  // current font.
  ASSERT_NE(fonts.GetCurrentFont(), nullptr);
  TFontServices services;
  services.fonts = &fonts;
  SetTextServices(&services);
  const bpType kIntT(TypeKind::Int);
  const bpType kFloatT(TypeKind::Float);
  ClassDef* probe = Class("Probe");
  INode* font = Member(Var("Font"), "Current");
  // Height returns Font.Current.LineHeight directly. Width first stores the measured point in p
  // and then returns its x, so it also covers a struct result kept in a local.
  probe->functions = {
      StaticFunction("Height", kIntT, {}, Block({Return(Member(font, "LineHeight"))})),
      StaticFunction("Width", kIntT, {},
                     Block({Define("p", new bpType(ClassT("point")),
                                   Call(Member(Member(Var("Font"), "Current"), "Dimension"), {Str("HH")})),
                            Return(Member(Var("p"), "x"))})),
      StaticFunction("Noise", kFloatT, {}, Block({Return(Call(Member(Var("Graphics"), "Noise"), {Float(0.3f), Float(1.7f)}))})),
      StaticFunction("Eased", kFloatT, {},
                     Block({Return(Call(Member(Var("Tween"), "Eval"),
                                        {Float(0), Float(10), Float(0.5f), Member(Var("Ease"), "LinearIn")}))})),
  };
  {
    TLogCapture log(kLogWarning);
    // The tree is turned into stored text and loaded from that, so the loaded class is built anew.
    // That is why the tree can be deleted right after and the class looked up by name.
    LoadCompiledScriptTexts({CodeText({probe})});
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  delete probe;
  ClassDef* loaded = ScriptClassTable().Lookup("Probe");
  ASSERT_NE(loaded, nullptr);
  // Returns the raw result word, which the checks below read as an int or a float. An unknown name
  // is reported as a test failure and gives 0.
  auto run = [&](const char* name) -> TavroWord {
    for (FunctionDef* f : loaded->functions)
      if (f->name == name) return CallScriptFunctionGuarded(f->code, {});
    ADD_FAILURE() << name;
    return 0;
  };
  TLogCapture failures(kLogWarning);
  int32_t width = 0, height = 0;
  // The expected width comes from the same font manager, so the test does not depend on the font's
  // exact measurements.
  fonts.MeasureText(u"HH", width, height);
  // Rules out a font that measures nothing, with which the comparison of the widths would hold as
  // 0 and 0.
  EXPECT_GT(width, 10);
  EXPECT_EQ(static_cast<int32_t>(run("Height")), fonts.GetLineHeight());
  EXPECT_EQ(static_cast<int32_t>(run("Width")), width);
  // A float comes back as its bit pattern in the low 32 bits of the word, so 5.0f arrives as
  // 0x40A00000. Converting the word as a number would give a huge value.
  auto asFloat = [](TavroWord w) {
    const uint32_t bits = static_cast<uint32_t>(w);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  };
  EXPECT_FLOAT_EQ(asFloat(run("Noise")), SimplexNoise2D(0.3f, 1.7f));
  EXPECT_FLOAT_EQ(asFloat(run("Eased")), 5.0f);
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
}

}  // namespace

namespace {

// The library classes' member arrays through the declarations: a date
// value built, moved and read through its properties, a counted Regex
// matched and queried through member functions.
TEST_F(EngineFeatures, AProgramUsesTheLibraryClassesThroughTheirMembers) {
  const bpType kIntT(TypeKind::Int);
  ClassDef* probe = Class("Library");
  // The call reads the local d, so its place is in the definition of n, after d has been defined.
  INode* next = Call(Member(Var("DateTime"), "AddDays"), {Var("d"), Int(1)});
  // Date packs two properties into one number, month * 100 + day, using the int members Mul and
  // Add. Match returns the length of the whole match, or -1 when there is none, so a failed match
  // cannot pass for a length.
  probe->functions = {
      StaticFunction("Date", kIntT, {},
                     Block({Define("d", new bpType(ClassT("DateTime")), New(ClassT("DateTime"), {Int(2024), Int(2), Int(29)})),
                            Define("n", new bpType(ClassT("DateTime")), next),
                            Return(Call(Member(Call(Member(Member(Var("n"), "Month"), "Mul"), {Int(100)}), "Add"),
                                        {Member(Var("n"), "Day")}))})),
      StaticFunction("Match", kIntT, {},
                     Block({Define("r", new bpType(ClassT("Regex")), New(ClassT("Regex"), {Str("b+"), Str("")})),
                            If(Call(Member(Var("r"), "Match"), {Str("abbbc")}),
                               Block({Return(Call(Member(Call(Member(Var("r"), "GroupText"), {Int(0)}), "Len"), {}))})),
                            Return(Int(-1))})),
  };
  {
    TLogCapture log(kLogWarning);
    LoadCompiledScriptTexts({CodeText({probe})});
    EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
  delete probe;
  ClassDef* loaded = ScriptClassTable().Lookup("Library");
  ASSERT_NE(loaded, nullptr);
  auto run = [&](const char* name) -> int32_t {
    for (FunctionDef* f : loaded->functions)
      if (f->name == name) return static_cast<int32_t>(CallScriptFunctionGuarded(f->code, {}));
    ADD_FAILURE() << name;
    return 0;
  };
  // A second capture for the calls alone; the one around the loading ended with its block, so a
  // warning shows which part it came from.
  TLogCapture failures(kLogWarning);
  // 2024 is a leap year, so 29 February is a valid date and one day more is 1 March: 3 * 100 + 1 =
  // 301.
  EXPECT_EQ(run("Date"), 301);
  // In "abbbc" the pattern b+ takes the three letters "bbb", and group 0 is the whole match.
  EXPECT_EQ(run("Match"), 3);
  EXPECT_TRUE(failures.lines.empty()) << failures.Joined();
}

}  // namespace

}  // namespace engine_features_test
