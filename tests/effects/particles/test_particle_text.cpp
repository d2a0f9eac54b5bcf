// Descriptions both ways: the writer's exact text, texts that read back to
// the same bytes, the reader's rules and messages, the atlas of several
// images, expressions run in the game's Lua state, and what fails there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "effects/support/particle_fixture.h"
#include "lua/support/lua_session.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/recording/recording_device.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using namespace particletest;

// Descriptions run in the game's Lua state, which has the bindings.
class Description : public ParticleTest {
 public:
  // The base SetUp runs first, then the bindings go into this fixture's Lua state.
  // ReadParticleDescription takes only a text, so it has to find that state, with particleSystem
  // registered in it, by itself.
  void SetUp() override {
    ParticleTest::SetUp();
    RegisterParticleBindings(session.L());
  }
  // gtest builds a new fixture object for each test, so every test here starts with its own
  // session.
  luatest::TLuaSession session{luatest::TSessionData::kEmptyGame};
};

// WriteText puts its output into a string passed by reference. Starting from an empty one makes
// the result comparable as a whole.
std::string Text(const ParticleSystem& system) {
  std::string text;
  system.WriteText(text);
  return text;
}

// Writing needs no Lua state, so the plain fixture is enough. The comparison covers the full text,
// so a change in key order, number format or a default such as duration=1.000000 fails here.
TEST_F(ParticleTest, WriterTextOfASmallSystem) {
  ParticleSystem system;
  system.warmup = 3;
  system.creationRate = 10;
  system.maximum = 200;
  system.additive = false;
  system.imageChangeInterval = 0.25;
  // The stored path has a single backslash and no prefix. The writer adds kespath: and doubles the
  // backslash.
  system.imagePaths = {"fx\\spark.png"};
  auto box = std::make_unique<BoxEmitter>();
  box->center.x = 1, box->center.y = -2.5f;
  box->sizeX = 40;
  box->loops = 2;
  box->directionToRotation = true;
  // A range is written as its min keys, the mark -10000, then its max keys: 1 to 2 becomes
  // {0,1,-10000,0,2} with six decimals on the keys. A range with no keys is just the mark.
  box->life = Range(1, 2);
  box->numberOfEmitted = Constant(0.5f);
  // Keys are pairs of position and colour, the colour passed as a float. That loses nothing, as a
  // float holds every 24-bit integer exactly. The writer prints colours in hex without padding, so
  // 0 becomes 0x0.
  box->colorOverLife.Read({0, float(0xFF8000), 1, 0});
  system.emitter = std::move(box);
  EXPECT_EQ(Text(system),
            "{warmup=3,creationRate=10,maximum=200,transferMode=\"blend\",images={\"kespath:fx\\\\spark.png\",},"
            "imageChoice=0.25,emitter={emitterType=\"box\",center={1.000000,-2.500000},length=0.000000,"
            "angle=0.000000,sizeX=40.000000,sizeY=0.000000,radius=0.000000,innerRadius=0.000000,duration=1.000000,"
            "loops=2,directionToRotation=true,directionToRotationOffset=0.000000,emissionDirection={-10000,},"
            "visibility={-10000,},velocity={-10000,},life={0.000000,1.000000,-10000,0.000000,2.000000},"
            "size={-10000,},spin={-10000,},rotation={-10000,},angularVelocity={-10000,},"
            "motionRandomness={-10000,},weight={-10000,},velocityOverLife={},angularVelocityOverLife={},"
            "motionRandomnessOverLife={},sizeOverLife={},spinOverLife={},weightOverLife={},visibilityOverLife={},"
            "numberOfEmitted={0.000000,0.500000},colorOverLife={0.000000,0xff8000,1.000000,0x0}}}");
  // Without an emitter the whole emitter key is left out, and randomImage replaces the interval
  // with "rnd".
  ParticleSystem bare;
  bare.randomImage = true;
  EXPECT_EQ(Text(bare), "{warmup=0,creationRate=0,maximum=0,transferMode=\"add\",images={},imageChoice=\"rnd\"}");
  std::string quoted;
  // The literal is split because a hex escape takes every hex digit after it: "\x019" would be one
  // escape instead of the byte 1 and the character 9.
  AppendLuaQuoted(quoted, std::string("a\\b\"c\n\x01"
                                      "9\x7f"));
  // Control bytes are written with three decimal digits. With fewer, byte 1 before the character 9
  // would become \19, which Lua reads as the single byte 19.
  EXPECT_EQ(quoted, "\"a\\\\b\\\"c\\010\\0019\\127\"");
}

// The hand-written text is read and written, and that output is read and written again. Only the
// two outputs are compared, because the first text uses short numbers such as 7 where the writer
// prints 7.000000.
TEST_F(Description, EveryShapeAndCurveReadsBackToTheSameText) {
  const char* shapes[] = {"basic", "box", "circle", "line", "point", "square", "image"};
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    // Only the image shape gets the keys image and imageType. The test creates none of the
    // pictures it names, and a system must come back all the same.
    std::string text =
        std::string("{warmup=0,creationRate=7,maximum=90,transferMode=\"blend\",") +
        "images={\"kespath:a\\\\b\\\"c.png\",\"kespath:d.png\",},imageChoice=0.125,emitter={emitterType=\"" + shape +
        "\"," + (std::string(shape) == "image" ? "image=\"kespath:no\\\\such\\\".png\",imageType=\"alpha\"," : "") +
        "center={3,4},length=5,angle=0.5,sizeX=6,sizeY=7,radius=8,innerRadius=2,duration=2.5,loops=3,"
        "directionToRotation=true,directionToRotationOffset=1.5,emissionDirection={0,1,-10000,0,2},"
        "visibility={0,1,-10000,},velocity={0,1,2,3},life={0,1,1,2,-10000,0,3,1,4},size={0,9,-10000,0,9},"
        "spin={},rotation={0,0.1,-10000,1,0.2},angularVelocity={0,1,-10000,0,1},"
        "motionRandomness={0,0,-10000,0,0.5},weight={0,-1,-10000,0,1},velocityOverLife={0,1,1,0},"
        "angularVelocityOverLife={0,2},motionRandomnessOverLife={},sizeOverLife={0,1,0.5,2,1,0},"
        "spinOverLife={0,1},weightOverLife={0,1},visibilityOverLife={0,0,0.2,1,1,0},"
        "numberOfEmitted={0,3,1,0},colorOverLife={0,0xffffff,0.5,0x0000ff,1,0x123456}}}";
    TLogCapture log(kLogError);
    auto first = ReadParticleDescription(text);
    ASSERT_NE(first, nullptr) << log.Joined();
    const std::string written = Text(*first);
    auto second = ReadParticleDescription(written);
    ASSERT_NE(second, nullptr) << log.Joined();
    EXPECT_EQ(Text(*second), written);
    EXPECT_NE(written.find(std::string("emitterType=\"") + shape + "\""), std::string::npos);
    // The mark with nothing after it has to survive, so that a range with min keys and no max keys
    // stays that way.
    EXPECT_NE(written.find("visibility={0.000000,1.000000,-10000,}"), std::string::npos) << "an empty max range";
    EXPECT_NE(written.find("\"kespath:a\\\\b\\\"c.png\""), std::string::npos);
    // Reading undoes both steps of the writer: the kespath: prefix is gone and the Lua escapes are
    // resolved.
    EXPECT_EQ(first->imagePaths[0], "a\\b\"c.png");
    EXPECT_EQ(first->creationRate, 7);
    EXPECT_EQ(first->emitter->loops, 3);
    EXPECT_FLOAT_EQ(first->emitter->center.y, 4);
  }
}

// Each row lists all the warnings its text may cause, so an empty list means that the reader must
// stay silent. A null check means that only the messages matter.
TEST_F(Description, ReaderRulesAndMessages) {
  struct {
    const char* what;
    const char* text;
    std::vector<std::string> messages;
    std::function<void(const ParticleSystem&)> check;
  } rows[] = {
      {"empty",
       "{}",
       {},
       [](const ParticleSystem& s) {
         EXPECT_FALSE(s.emitter);
         EXPECT_TRUE(s.imageFrames.empty());
         EXPECT_EQ(s.warmup, 0);
       }},
      {"a fraction reads as 0",
       "{creationRate=2.5, maximum=4.0}",
       {},
       [](const ParticleSystem& s) {
         // 2.5 is not cut to 2 but gives 0, while 4.0 counts as a whole number. The emitter's
         // loops differ: 2.9 becomes 2 in a later row.
         EXPECT_EQ(s.creationRate, 0);
         EXPECT_EQ(s.maximum, 4);
       }},
      {"maximum held",
       "{maximum=1e9, warmup=1e30, creationRate=1e30}",
       {"particle system maximum 1000000000 held to 100000", "particle system warmup 2147483647 held to 10000"},
       [](const ParticleSystem& s) {
         // 1e9 fits an int32 and is then held to 100000. The warmup of 1e30 first saturates to
         // 2147483647, the number its message shows, and is then held to 10000. creationRate only
         // saturates, without a message.
         EXPECT_EQ(s.maximum, kMaxParticleMaximum);
         EXPECT_EQ(s.warmup, kMaxParticleWarmup);
         EXPECT_EQ(s.creationRate, INT32_MAX);
       }},
      {"imageChoice rnd", "{imageChoice='rnd'}", {}, [](const ParticleSystem& s) { EXPECT_TRUE(s.randomImage); }},
      {"imageChoice 0.1",
       "{imageChoice=0.1}",
       {},
       [](const ParticleSystem& s) {
         EXPECT_FALSE(s.randomImage);
         // The interval keeps double precision: 0.1 passed through a float would fail this
         // comparison.
         EXPECT_DOUBLE_EQ(s.imageChangeInterval, 0.1);
       }},
      {"transferMode other than add",
       "{transferMode='Add'}",
       {},
       [](const ParticleSystem& s) { EXPECT_FALSE(s.additive); }},
      {"unknown keys",
       "{rate=5, [3]=1, flag=true, sub={1}}",
       {"no field rate in particle system", "no field 3 in particle system"},
       nullptr},
      {"emitter keys need an emitter", "{length=3}", {"no field length in particle system"}, nullptr},
      {"a centre of three numbers",
       "{emitter={emitterType='point', center={1,2,3}}}",
       {"no field center in particle system"},
       [](const ParticleSystem& s) {
         ASSERT_TRUE(s.emitter);
         // The centre is refused as a whole; its first two numbers are not taken, or x would be 1.
         EXPECT_EQ(s.emitter->center.x, 0);
       }},
      {"unknown emitter type",
       "{emitter={emitterType='cloud', length=2}}",
       {"no emittertype cloud", "no field length in particle system"},
       [](const ParticleSystem& s) { EXPECT_FALSE(s.emitter); }},
      {"an emitter type that is no string", "{emitter={emitterType=4}}", {"no emittertype number"}, nullptr},
      {"image type that is no string means colour",
       "{emitter={emitterType='image', imageType=1}}",
       {},
       [](const ParticleSystem& s) {
         ASSERT_TRUE(s.emitter);
         EXPECT_EQ(static_cast<const ImageEmitter&>(*s.emitter).imageType, ImageEmitter::kColor);
       }},
      {"booleans and ranges inside the emitter",
       "{emitter={emitterType='basic', directionToRotation=true, life={0,1,0,2}, loops=2.9}}",
       {},
       [](const ParticleSystem& s) {
         ASSERT_TRUE(s.emitter);
         EXPECT_TRUE(s.emitter->directionToRotation);
         EXPECT_EQ(s.emitter->life.max.Evaluate(0), 2);
         EXPECT_EQ(s.emitter->loops, 2);
       }},
      {"no visibility: nothing shows",
       "{maximum=5, creationRate=5, emitter={emitterType='basic', life={0,1,-10000,0,1}, numberOfEmitted={0,5}}, "
       "warmup=2}",
       {},
       [](const ParticleSystem& s) {
         // Reading already ran the two warmup updates. The first can emit five particles, which is
         // also the creation rate and the maximum.
         EXPECT_EQ(s.liveCount, 5) << "warmed up";
         for (const Particle& p : s.particles) EXPECT_EQ(p.alpha, 0);
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A new capture for each row keeps the messages of one row out of the next.
    TLogCapture log(kLogWarning);
    auto system = ReadParticleDescription(r.text);
    ASSERT_NE(system, nullptr) << log.Joined();
    // Entries come in the table's traversal order.
    std::vector<std::string> got = log.lines, want = r.messages;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    // Comparing whole lists also catches surplus messages. In the row of unknown keys, flag=true
    // and sub={1} must leave none; only the keys with number values are reported.
    EXPECT_EQ(got, want);
    // A std::function made from nullptr is empty and tests false.
    if (r.check) r.check(*system);
  }
}

// What the game's scripts can use, a description can: the libraries, the
// game's own globals, calls; what it sets stays in the state.
TEST_F(Description, ExpressionsRunInTheGameState) {
  ASSERT_EQ(session.Eval("base = 40"), "nil");
  // The values are computed by Lua before the reader sees them: 40 + 2 gives 42, floor(pi) gives 3
  // and 'a' .. 'dd' gives "add". print returns nothing, so imageChoice is nil and the table has no
  // such key.
  auto system = ReadParticleDescription(
      "{maximum = base + 2, creationRate = math.floor(math.pi), warmup = (function() kept = 2 return 0 end)(),"
      " transferMode = ('a'):rep(1) .. 'dd', imageChoice = print('x')}");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->maximum, 42);
  EXPECT_EQ(system->creationRate, 3);
  EXPECT_TRUE(system->additive);
  EXPECT_EQ(session.Expr("kept"), "2");
  // The userdata that new made gave its system away.
  EXPECT_EQ(session.Eval("collectgarbage() return 1"), "1");
}

TEST_F(Description, FailingDescriptions) {
  const struct {
    const char* what;
    // A std::string rather than a char pointer, since the binary chunk contains a zero byte and
    // needs its explicit length of 12.
    std::string text;
  } rows[] = {
      {"a number", "5"},
      {"nothing", ""},
      {"bad syntax", "{"},
      {"a raising expression", "{maximum = error('no maximum')}"},
      {"a binary chunk", std::string("\x1bLuaS\0\x19\x93\r\n\x1a\n", 12)},
      {"another value than a system", "{}) and 5 --"},
  };
  // The text is placed inside a call that starts with return particleSystem:new(. The last row
  // closes that call itself, turns the result into 5 with "and", and comments out what follows.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TLogCapture log(kLogWarning);
    EXPECT_EQ(ReadParticleDescription(r.text), nullptr);
    ASSERT_FALSE(log.lines.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.lines[0].rfind("Failed to run string in Lua: ", 0), 0u) << log.lines[0];
    for (size_t i = 1; i < log.lines.size(); ++i)
      EXPECT_EQ(log.lines[i].rfind("String content: return particleSystem:new(", 0), 0u) << log.lines[i];
    EXPECT_EQ(session.Eval("return 1"), "1") << "the state is usable";
  }
}

// This fixture has no session. The reader must then return null and log this one line, without the
// line that quotes the string content.
TEST_F(ParticleTest, WithoutALuaStateNoSystem) {
  TLogCapture log(kLogWarning);
  EXPECT_EQ(ReadParticleDescription("{maximum = 3}"), nullptr);
  EXPECT_EQ(log.Joined(), "Failed to run string in Lua: there is no Lua state\n");
}

class ParticleImages : public Description {
 public:
  void SetUp() override {
    Description::SetUp();
    InstallPictureHooks();
    device = new TRecordingDevice();
    GraphicsDevice = device;
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 0, 1024, false, false, false, 640, 480);
    // The global only points to the manager; the fixture's unique_ptr owns it.
    GraphicsManager = manager.get();
    TPoint render{640, 480};
    TRect viewport;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a manager that
    // did not start.
    ASSERT_TRUE(manager->Init(TPoint(640, 480), render, viewport));
  }
  // The cache is cleared while the manager still exists, and the manager goes before the base
  // fixture is torn down.
  void TearDown() override {
    manager->ClearTextureCache();
    manager.reset();
    Description::TearDown();
  }
  // Each pixel stores its own position, x in red and y in green, so a texel of an atlas tells
  // which source pixel it came from. Beyond 255 the values wrap.
  std::string Picture(const std::string& name, int32_t w, int32_t h) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, uint8_t(x), uint8_t(y), 7, 255);
    WritePictureFile(tree.At(name), image, false);
    return "kespath:" + tree.At(name);
  }
  TempTree tree;
  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
};

TEST_F(ParticleImages, TwoImagesShareAnAtlas) {
  const std::string a = Picture("wide.png", 100, 50), b = Picture("small.png", 20, 20);
  TLogCapture log(kLogWarning);
  auto system = ReadParticleDescription("{images={'" + a + "','" + b + "'}, imageCenter={{0.25,0.75},{1,2,3}}}");
  ASSERT_NE(system, nullptr);
  // Unlike an emitter centre of three numbers, an image centre of three numbers causes no warning.
  EXPECT_TRUE(log.lines.empty()) << log.Joined();
  ASSERT_TRUE(system->atlasTexture);
  EXPECT_EQ(system->atlasTexture->width, 128);
  EXPECT_EQ(system->atlasTexture->height, 128);
  ASSERT_EQ(system->imageFrames.size(), 2u);
  const ImageFrame& wide = system->imageFrames[0];
  const ImageFrame& small = system->imageFrames[1];
  EXPECT_FLOAT_EQ(wide.u, 0);
  EXPECT_FLOAT_EQ(wide.v, 0);
  // u, v, du and dv are fractions of the atlas, not pixels, while aspect is the picture's own
  // height over width: 50 / 100 = 0.5.
  EXPECT_FLOAT_EQ(wide.du, 100 / 128.0f);
  EXPECT_FLOAT_EQ(wide.dv, 50 / 128.0f);
  EXPECT_FLOAT_EQ(wide.aspect, 0.5f);
  EXPECT_FLOAT_EQ(small.u, 101 / 128.0f) << "beside the first with a pixel between";
  EXPECT_FLOAT_EQ(small.v, 0);
  EXPECT_FLOAT_EQ(small.du, 20 / 128.0f);
  EXPECT_FLOAT_EQ(wide.centerX, 0.25f);
  EXPECT_FLOAT_EQ(wide.centerY, 0.75f);
  EXPECT_FLOAT_EQ(small.centerX, 0.5f) << "a centre of three numbers is passed over";
  // The pixels went up at their places.
  auto* texture = static_cast<TRecordingTexture*>(system->atlasTexture.get());
  ASSERT_EQ(texture->pixels.size(), 128u * 128u * 4u);
  // Rows follow each other without padding, four bytes a texel. Row 5, column 101 + 3 is texel 5 *
  // 128 + 104 = 744, at byte 2976.
  const uint8_t* texel = &texture->pixels[(size_t(5) * 128 + 101 + 3) * 4];  // (3, 5) of the small one
  EXPECT_EQ(texel[0], 3);
  EXPECT_EQ(texel[1], 5);
  EXPECT_EQ(texel[2], 7);
}

// A single image needs no atlas: its frame spans the whole picture, so du is 1 even for a width of
// 300.
TEST_F(ParticleImages, OneImageIsThePictureItself) {
  const std::string a = Picture("long.png", 300, 10);
  auto system = ReadParticleDescription("{images={'" + a + "'}}");
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(system->atlasTexture);
  ASSERT_EQ(system->imageFrames.size(), 1u);
  EXPECT_FLOAT_EQ(system->imageFrames[0].du, 1);
  EXPECT_FLOAT_EQ(system->imageFrames[0].aspect, 10 / 300.0f);
  EXPECT_FLOAT_EQ(system->imageFrames[0].centerX, 0.5f);
  EXPECT_NE(system->picture->GetTextureEntry(), nullptr);
  EXPECT_TRUE(system->picture->GetKeepFullSize());
}

TEST_F(ParticleImages, TheAtlasStopsAtTheLargestTexture) {
  // Set before the reading, because the atlas is built during it. With a at 100x100, b would need
  // 201 pixels across or 161 down, both over 128; c ends at 101 + 20 = 121 and fits.
  device->maxTextureSize = 128;
  const std::string a = Picture("a.png", 100, 100), b = Picture("b.png", 100, 60), c = Picture("c.png", 20, 20);
  TLogCapture log(kLogWarning);
  auto system = ReadParticleDescription("{images={'" + a + "','" + b + "','" + c + "','kespath:/no/such.png'}}");
  ASSERT_NE(system, nullptr);
  ASSERT_TRUE(system->atlasTexture);
  EXPECT_EQ(system->atlasTexture->width, 128);
  EXPECT_EQ(system->imageFrames.size(), 2u) << "a and c fit, b does not, the missing one has none";
  // All paths are kept although only two have frames, so a frame's index is not the index of its
  // path: here the second frame belongs to the third path.
  EXPECT_EQ(system->imagePaths.size(), 4u);
  // The missing picture must not be counted as one that does not fit.
  ASSERT_EQ(log.Count("do not fit"), 1) << log.Joined();
  EXPECT_TRUE(log.Has("b.png"));
  EXPECT_FALSE(log.Has("a.png"));
}

}  // namespace
