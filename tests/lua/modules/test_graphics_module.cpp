// The graphics global on the recording device: registration and properties,
// the draw-function, delay and tween services, nine-patch cuts, the script
// buffers and their bounds, the memory loaders with damaged data, the
// Sprite and text-pane userdata, and the hash globals against coreutils.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effects/tweens/tween.h"
#include "effects/particles/particle_system.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_host.h"
#include "lua/modules/graphics_module.h"
#include "lua/modules/script_game_services.h"
#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "lua/support/recording_script_services.h"
#include "pictures/picture_mem.h"
#include "pictures/picture_png.h"
#include "render/script_render_state.h"
#include "render/support/manager_fixture.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/scenes/scene.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// Runs Lua snippets in a session and checks what they leave behind: the text they return, the
// calls counted on the recording device, and what TRecordedServices collected from the calls meant
// for the game. GraphicsModule joins the three, making the device first, then installing the
// services, then opening the modules on a new session. LoadSize passes picture bytes to a loader
// and leaves the resulting Sprite in the Lua global `loaded`, which later snippets of the same
// test draw. The device's counts only grow, so the tests compare them before and after a call.
struct TRecordedServices final : luatest::TRecordingScriptServices {
  TRect GetGameDisplayRect() override { return TRect(); }
  void AddDrawFunc(const std::string& code, int32_t level) override {
    added.push_back(std::to_string(level) + ":" + code);
  }
  void RemoveDrawFunc(const std::string& code) override { removed.push_back(code); }
  // Notes the duration and the registry reference but never runs the callback, so whoever reads
  // the references has to release them.
  void AddCallbackTween(const TTween& tween, int32_t reference) override {
    tweenDurations.push_back(tween.Duration());
    references.push_back(reference);
  }
  void AddDelayedCode(double ms, const std::string& code) override {
    delayed.push_back(std::to_string(int(ms)) + ":" + code);
  }
  // A function has no text to record, so the word function takes its place: a delay of 250 becomes
  // 250:function. The reference joins the same list as those of the tweens.
  void AddDelayedCallback(double ms, int32_t reference) override {
    delayed.push_back(std::to_string(int(ms)) + ":function");
    references.push_back(reference);
  }
  std::vector<std::string> added, removed, delayed;
  TGScene* GetShownScene() override { return scene; }
  std::vector<double> tweenDurations;
  std::vector<int32_t> references;
  // Null unless a test sets it. A test that points it at a local scene clears it again before that
  // scene ends.
  TGScene* scene = nullptr;
};

// A scene whose object entities the test sets.
class TPlacedScene : public TGScene {
 public:
  using TGScene::TGScene;
  // The key is the low 24 bits of the object id with the table index in the top 8 bits, so object
  // 5 of table 2 becomes 0x02000005. It must match the key the scene looks up, or the object seems
  // to have no entity.
  void Place(const TKesObjRef& object, TEntity entity) {
    const TObjectId& id = object.GetId();
    objectEntities_[(uint32_t(id.GetObjectId()) & 0xFFFFFFu) | (uint32_t(id.GetTableIndex()) << 24)] = entity;
  }
};

class GraphicsModule : public ManagerTest {
 protected:
  void SetUp() override {
    Make();
    ScriptTransforms.clear();
    InstallScriptGameServices(&services);
    // Puts the hooks back to their defaults, so that none set elsewhere in the process reaches
    // this session.
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
  }
  // The player closes the script system before the renderer; so do tests.
  void TearDown() override {
    session.reset();
    // The installed pointer leads into this fixture, so it must not outlive the test.
    InstallScriptGameServices(nullptr);
    ScriptTransforms.clear();
    ManagerTest::TearDown();
  }
  std::string Eval(const std::string& code) { return session->Eval(code); }
  int Draws() const { return device->Count("DrawIndexedTriangles"); }

  std::unique_ptr<luatest::TLuaSession> session;
  TRecordedServices services;
};

TEST_F(GraphicsModule, TableHoldsOnlyItsFunctions) {
  EXPECT_EQ(Eval("return type(graphics.drawBox)"), "function");
  EXPECT_EQ(Eval("return type(graphics.__index)"), "function");
  EXPECT_EQ(Eval("return graphics.noSuchName"), "nil");
  EXPECT_EQ(Eval("return graphics[1]"), "nil");
  // Properties are write-only and nothing lands in the table.
  EXPECT_EQ(Eval("graphics.matrix1 = {1,0,0,0,1,0,0,0,1} return graphics.matrix1"), "nil");
  // rawget passes by __index, so this looks at what the table itself holds.
  EXPECT_EQ(Eval("graphics.other = 5 return rawget(graphics, 'other')"), "nil");
  // The snippet counts the names that are functions; a result below 8 means that one of them is
  // missing.
  EXPECT_EQ(Eval("local n = 0 for _, f in ipairs({'shaderUse', 'shaderAttrib', 'shaderUniform', 'shaderAddressHandling',"
                 " 'shaderCallback', 'shaderDrawCallback', 'lightmapCallback', 'bindCurrentTexture'}) do"
                 " if type(graphics[f]) == 'function' then n = n + 1 end end return n"),
            "8");
  EXPECT_EQ(Eval("return type(graphics.movieOpen) .. type(graphics.openedVideos) .. type(system)"),
            "functionfunctiontable");
  EXPECT_EQ(Eval("return type(sha1) .. type(md5) .. type(setDelay) .. type(startCallbackTween)"),
            "functionfunctionfunctionfunction");
}

TEST_F(GraphicsModule, Matrix1FillsTheScriptTransform) {
  // The four values are the x and y scale and the x and y shift, taken from the first, fifth,
  // seventh and eighth number of the matrix. With no transform set they read 1, 1, 0, 0.
  const std::string props = "local a,b,c,d = graphics.getMatrix1Properties() return a..','..b..','..c..','..d";
  EXPECT_EQ(Eval(props), "1.0,1.0,0.0,0.0");
  Eval("graphics.matrix1 = {2, 0, 0, 0, 3, 0, 10, 20, 1}");
  EXPECT_EQ(Eval(props), "2.0,3.0,10.0,20.0");
  ASSERT_EQ(ScriptTransforms.size(), 1u);
  // m counts from 0, so m[6] is the seventh number, the shift in x.
  EXPECT_EQ(ScriptTransforms[0].m[6], 10.0f);
  // One number short of nine: the earlier transform is dropped, not kept or partly overwritten.
  Eval("graphics.matrix1 = {1, 2, 3, 4, 5, 6, 7, 8}");
  EXPECT_EQ(Eval(props), "1.0,1.0,0.0,0.0");
  EXPECT_TRUE(ScriptTransforms.empty());
}

TEST_F(GraphicsModule, FontShaderProperties) {
  // The font shader settings are globals that no fixture step resets, so the test clears them
  // itself, here and at its end.
  fontShader = 0;
  Eval("graphics.fontShader = 3 graphics.fontShaderIndizes = {4, 5}");
  EXPECT_EQ(fontShader, 3);
  EXPECT_EQ(fontShaderIndizes, (std::vector<int32_t>{4, 5}));
  // A userdata of a foreign type must raise an error and not be taken for a font.
  EXPECT_NE(Eval("graphics.font = io.stdout").find("error"), std::string::npos);
  fontShader = 0;
  fontShaderIndizes.clear();
}

TEST_F(GraphicsModule, DrawFunctionsGoToTheMasterControl) {
  // The level is 0 when left out. Levels 1 and -1 are passed on, while c() with level 2 never
  // reaches the services.
  Eval("graphics.addDrawFunc('a()') graphics.addDrawFunc('b()', 1) graphics.addDrawFunc('c()', 2)"
       " graphics.addDrawFunc('d()', -1) graphics.removeDrawFunc('a()')");
  EXPECT_EQ(services.added, (std::vector<std::string>{"0:a()", "1:b()", "-1:d()"}));
  EXPECT_EQ(services.removed, (std::vector<std::string>{"a()"}));
}

TEST_F(GraphicsModule, DelaysAndCallbackTweens) {
  // A delay of 0 goes to the services like any other and is not run on the spot.
  Eval("setDelay(0, 'x = 1') setDelay(250, function() end)");
  EXPECT_EQ(services.delayed, (std::vector<std::string>{"0:x = 1", "250:function"}));
  EXPECT_NE(Eval("setDelay(5, 7)").find("param 2 should be string or function"), std::string::npos);
  // The delay is whole milliseconds; 2.0 is whole.
  EXPECT_NE(Eval("setDelay(1.5, 'y = 1')").find("bad argument #1 to 'setDelay' (number has no integer representation)"),
            std::string::npos);
  Eval("setDelay(2.0, 'z = 1')");
  EXPECT_EQ(services.delayed, (std::vector<std::string>{"0:x = 1", "250:function", "2:z = 1"}));
  EXPECT_EQ(Eval("return startCallbackTween(400, function(v) end, 99, true)"), "400");
  EXPECT_NE(Eval("startCallbackTween(400, 'f')").find("function expected at #2"), std::string::npos);
  // The refused call above added no tween, so only the 400 is recorded.
  ASSERT_EQ(services.tweenDurations.size(), 1u);
  EXPECT_EQ(services.tweenDurations[0], 400.0);
  // Both functions were kept in the registry.
  for (int32_t reference : services.references) {
    // Two references are expected here, one from setDelay and one from the tween. Each is looked
    // up, checked to be a function and then released, as the recording services never do so.
    lua_rawgeti(session->L(), LUA_REGISTRYINDEX, reference);
    EXPECT_EQ(lua_type(session->L(), -1), LUA_TFUNCTION);
    lua_pop(session->L(), 1);
    luaL_unref(session->L(), LUA_REGISTRYINDEX, reference);
  }
}

TEST_F(GraphicsModule, TweensAndNoise) {
  // Progress is held between 0 and 1: 2 gives the end value 10.0 and -1 the start value 0.0, while
  // a NaN counts as the end. Type 99 at 0.5 gives 5.0, the plain middle. For the noise functions
  // select('#') counts the results, so too many arguments give no value at all, where a call
  // without any raises an error.
  struct TCase {
    const char* code;
    const char* result;
  } cases[] = {
      {"return graphics.evalTween(0, 10, 2, 17)", "10.0"},
      {"return graphics.evalTween(0, 10, 0.5, 99)", "5.0"},
      {"return graphics.evalTween(0, 10, -1, 17)", "0.0"},
      {"return graphics.evalTween(0, 10, 0/0, 17)", "10.0"},
      {"return select('#', graphics.noise(1, 2, 3))", "0"},
      {"return select('#', graphics.noise(1.5))", "1"},
      {"return select('#', graphics.noise2(1, 2, 3, 4, 5))", "0"},
      {"return select('#', graphics.noise2(1, 2, 3, 4))", "1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Eval(c.code), c.result) << c.code;
  EXPECT_NE(Eval("return graphics.noise2()").find("bad argument #1"), std::string::npos);
}

// Runs the tool on a temporary file holding the bytes and keeps its output up to the first space,
// which is the digest without the file name. If the tool gives no output the answer is empty, and
// the comparison fails.
std::string Coreutils(const char* tool, const std::string& bytes) {
  TempTree tree;
  tree.WriteFile("in", bytes);
  const std::string command = std::string(tool) + " " + tree.At("in");
  FILE* pipe = popen(command.c_str(), "r");
  char line[128] = {};
  if (!pipe || !fgets(line, sizeof(line), pipe)) return "";
  pclose(pipe);
  return std::string(line).substr(0, std::string(line).find(' '));
}

TEST_F(GraphicsModule, HashesMatchCoreutils) {
  // The last text needs its length of 3 spelled out, since the literal alone would end at its zero
  // byte.
  const std::string texts[] = {"abc", "", std::string("a\0b", 3)};
  lua_State* L = session->L();
  for (const std::string& text : texts) {
    for (const char* name : {"sha1", "md5"}) {
      lua_getglobal(L, name);
      // Pushed with its length and not pasted into a snippet, so that the zero byte reaches the
      // function.
      lua_pushlstring(L, text.data(), text.size());
      ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
      // sha1 stops at the first zero byte, md5 hashes the whole string.
      const bool sha1 = std::string(name) == "sha1";
      // c_str() made into a string again ends at the first zero, so the third text is hashed by
      // sha1sum as "a" and by md5sum as all three bytes.
      EXPECT_EQ(lua_tostring(L, -1), Coreutils(sha1 ? "sha1sum" : "md5sum", sha1 ? text.c_str() : text))
          << name << " of " << text.size() << " bytes";
      lua_pop(L, 1);
    }
  }
}

// PNG bytes of a w x h picture, written by the picture layer's own saver.
std::string MakePng(int32_t w, int32_t h) {
  TPictureMEM picture;
  picture.SetSize(w, h);
  EXPECT_TRUE(picture.Reserve(true));
  // Each pixel takes four bytes. Green holds the column and blue the row, so pixel (5, 3) is 200,
  // 5, 3, 255.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) picture.WritePixel(picture.GetRow(y) + x * 4, 200, uint8_t(x), uint8_t(y), 255);
  TempTree tree;
  TPicturePNG png;
  EXPECT_TRUE(png.Save(tree.Wide("p.png"), picture, w, h, 4, true));
  std::ifstream in(tree.At("p.png"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes a binary PPM of a single colour and has cjpeg convert it, so that program must be
// installed. None of the three colour bytes is zero, which lets the literal be appended as plain
// text.
std::string MakeJpeg(int32_t w, int32_t h) {
  TempTree tree;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int32_t i = 0; i < w * h; ++i) ppm += "\x80\x40\x20";
  tree.WriteFile("p.ppm", ppm);
  const std::string command = "cjpeg -outfile " + tree.At("p.jpg") + " " + tree.At("p.ppm");
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(tree.At("p.jpg"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs graphics.<loader>(bytes) and answers width x height of the Sprite.
std::string LoadSize(lua_State* L, const char* loader, const std::string& bytes) {
  // Goes through the C interface because picture bytes may hold zeros and quotes that a snippet
  // could not carry. On success the Sprite stays in the global `loaded`, which also keeps it from
  // being collected; on an error the text comes back behind "error ".
  lua_getglobal(L, "graphics");
  lua_getfield(L, -1, loader);
  lua_pushlstring(L, bytes.data(), bytes.size());
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    std::string error = lua_tostring(L, -1);
    // Removes the error message and the graphics table below it, leaving the stack as it was
    // found.
    lua_pop(L, 2);
    return "error " + error;
  }
  lua_setglobal(L, "loaded");
  lua_pop(L, 1);
  lua_getglobal(L, "loaded");
  lua_getfield(L, -1, "width");
  lua_getfield(L, -2, "height");
  // height was pushed last, so it is at -1 and width at -2.
  std::string size = std::to_string(int(lua_tonumber(L, -2))) + "x" + std::to_string(int(lua_tonumber(L, -1)));
  lua_pop(L, 3);
  return size;
}

TEST_F(GraphicsModule, MemoryLoadersAndTheirDamage) {
  const std::string png = MakePng(6, 4);
  const std::string jpg = MakeJpeg(8, 5);
  lua_State* L = session->L();
  EXPECT_EQ(LoadSize(L, "loadMemoryPNG", png), "6x4");
  EXPECT_EQ(LoadSize(L, "loadMemoryJPG", jpg), "8x5");
  EXPECT_EQ(Eval("graphics.drawSprite(loaded, 0.5, 0xff0000) return 1"), "1");

  std::string flipped = png;
  // A PNG's signature and IHDR chunk end at byte 33, so flipping every third byte from 40 on
  // leaves the size readable and damages only what follows.
  for (size_t i = 40; i < flipped.size(); i += 3) flipped[i] = char(~flipped[i]);
  std::string huge = png;
  // IHDR's width and height: 100000 each (the CRC no longer matches either).
  const char side[4] = {0, 1, (char)0x86, (char)0xA0};
  // The width sits at byte 16, after the 8 signature bytes, the chunk's 4 length bytes and its 4
  // type bytes; the height follows at 20. Both are stored with the high byte first, and 0x000186A0
  // is 100000.
  huge.replace(16, 4, side, 4);
  huge.replace(20, 4, side, 4);
  std::string hugeJpg = jpg;
  // FF C0 opens a baseline JPEG's frame header. Two length bytes and one precision byte follow the
  // marker, so the height is at offsets 5 and 6 and the width at 7 and 8, and FF FF in each makes
  // 65535.
  size_t sof = hugeJpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  hugeJpg[sof + 5] = char(0xFF), hugeJpg[sof + 6] = char(0xFF), hugeJpg[sof + 7] = char(0xFF),
  hugeJpg[sof + 8] = char(0xFF);
  struct TCase {
    const char* loader;
    std::string bytes;
    const char* what;
  } cases[] = {
      {"loadMemoryPNG", png.substr(0, png.size() / 2), "cut PNG"},
      {"loadMemoryPNG", flipped, "flipped PNG"},
      {"loadMemoryPNG", huge, "PNG claiming 100000 x 100000"},
      {"loadMemoryPNG", jpg, "JPEG as PNG"},
      {"loadMemoryJPG", jpg.substr(0, jpg.size() / 2), "cut JPEG"},
      {"loadMemoryJPG", hugeJpg, "JPEG claiming 65535 x 65535"},
      {"loadMemoryJPG", png, "PNG as JPEG"},
      {"loadMemoryWEBP", png, "PNG as WebP"},
      {"loadMemoryJPG", "", "nothing"},
  };
  for (const TCase& c : cases) {
    TLogCapture log;
    // A loader that raised would give a text starting with "error", so 0x0 asks for a Sprite
    // without a picture and not for a Lua error.
    EXPECT_EQ(LoadSize(L, c.loader, c.bytes), "0x0") << c.what;
    // An empty Sprite draws nothing.
    const int before = Draws();
    Eval("graphics.drawSprite(loaded)");
    EXPECT_EQ(Draws(), before) << c.what;
  }
}

TEST_F(GraphicsModule, SpriteUserdata) {
  EXPECT_EQ(Eval("local s = graphics.loadMemoryPNG('no') return s.width .. 'x' .. s.height"), "0.0x0.0");
  // Even a Sprite without a picture keeps its properties, and odd values for rotationCenter and
  // blend do not raise. The position comes back as whole numbers, so 4 + 5 reads 9 and not 9.0.
  EXPECT_EQ(Eval("local s = graphics.loadMemoryPNG('no') s.rotationCenter = 3 s.blend = true"
                 " s.position = {x = 4, y = 5} return s.position.x + s.position.y"),
            "9");
  // new, reached through an existing Sprite, makes a userdata of the same kind, shown by the
  // shared metatable.
  EXPECT_EQ(Eval("local s = graphics.loadMemoryPNG('no') return getmetatable(s.new()) == getmetatable(s)"), "true");
  EXPECT_NE(Eval("graphics.drawSprite({})").find("invalid object"), std::string::npos);
  EXPECT_EQ(LoadSize(session->L(), "loadMemoryPNG", MakePng(3, 3)), "3x3");
  const int before = Draws();
  // After clear the userdata is still valid to pass, but it has nothing left to draw.
  Eval("loaded:clear() graphics.drawSprite(loaded)");
  EXPECT_EQ(Draws(), before);
  // A missing file gives nil, whereas the memory loaders answer bad bytes with an empty Sprite.
  EXPECT_EQ(Eval("return graphics.loadFromFile('kespath:no/such.png')"), "nil");
}

TEST_F(GraphicsModule, SpriteCollectedBetweenTwoDrawsOfAFrame) {
  ASSERT_EQ(LoadSize(session->L(), "loadMemoryPNG", MakePng(4, 4)), "4x4");
  const int before = Draws();
  // The first collection runs the Sprite's finalizer and the second frees its memory, all after
  // its draw was issued. The next Sprite has the same size and may land at the same address, yet
  // must still get a draw of its own.
  Eval("graphics.drawSprite(loaded) loaded = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(LoadSize(session->L(), "loadMemoryPNG", MakePng(4, 4)), "4x4");
  Eval("graphics.drawSprite(loaded)");
  EXPECT_EQ(Draws(), before + 2);
}

TEST_F(GraphicsModule, NinePatchCuts) {
  ASSERT_EQ(LoadSize(session->L(), "loadMemoryPNG", MakePng(30, 30)), "30x30");
  // The expected draws are the columns times the rows that keep a size. In the first case the
  // borders are 10 left and 30 - 10 - 10 = 10 right, and the same above and below, which gives 3 x
  // 3. A destination 15 wide leaves 15 - 20 for the middle, so 2 columns by 3 rows make 6. With
  // borders of 20 in a picture of 30 both middles vanish, leaving 2 x 2.
  struct TCase {
    const char* call;
    int draws;
  } cases[] = {
      {"{x=0,y=0,width=100,height=80}, {x=10,y=10,width=10,height=10}", 9},
      // Narrower than left + right: the middle column has no width.
      {"{x=0,y=0,width=15,height=80}, {x=10,y=10,width=10,height=10}", 6},
      // Borders wider than the picture: the middle pieces have none.
      {"{x=0,y=0,width=100,height=100}, {x=20,y=20,width=20,height=20}", 4},
      // No destination: only the top-left corner keeps its size.
      {"{x=0,y=0,width=0,height=0}, {x=10,y=10,width=10,height=10}", 1},
  };
  for (const TCase& c : cases) {
    const int before = Draws();
    EXPECT_EQ(Eval(std::string("graphics.drawSpriteWithNineRect(loaded, ") + c.call + ") return 1"), "1");
    EXPECT_EQ(Draws() - before, c.draws) << c.call;
  }
  // Each rectangle has its own message, so a script learns which of the two arguments was wrong.
  EXPECT_NE(Eval("graphics.drawSpriteWithNineRect(loaded, 5, {})").find("destRect invalid"), std::string::npos);
  EXPECT_NE(Eval("graphics.drawSpriteWithNineRect(loaded, {x=0,y=0,width=1,height=1}, 5)").find("ninerect invalid"),
            std::string::npos);
}

TEST_F(GraphicsModule, ScriptBuffersAndDrawIndexed) {
  // Uploads may already have happened during SetUp, so only the difference counts.
  const int uploads = device->Count("UploadBuffer");
  Eval("vb = graphics.createBuffer(true, 64) ib = graphics.createIndexBuffer(false, 12)"
       " vb:update({0,0, 1,0, 0,1}) ib:update({0, 1, 2}) vb:bind() ib:bind()");
  EXPECT_EQ(device->Count("UploadBuffer") - uploads, 2);
  // nextId - 1 is the id handed out last, that of ib, which was created after vb. The 12 is its
  // size in bytes, three indices of four bytes each.
  EXPECT_NE(std::find(device->calls.begin(), device->calls.end(), "UploadBuffer " + std::to_string(device->nextId - 1) + " 12"),
            device->calls.end());
  // The layout is the attribute, its number of floats, the stride and the offset. Vertex 2
  // therefore ends at 2 * 8 + 0 + 8 = 24 bytes, just what vb holds, but an offset of 4 moves the
  // end to 28 and the draw is dropped. Starting at 1 with a count of 3 would need a fourth index,
  // and ib has three.
  struct TCase {
    const char* code;
    int draws;
  } cases[] = {
      {"graphics.setupOffsets(0, 2, 8, 0) graphics.drawIndexed(0, 3)", 1},
      // The layout is forgotten after each draw.
      {"graphics.drawIndexed(0, 3)", 0},
      {"graphics.setupOffsets(0, 2, 8, 0) graphics.drawIndexed(1, 3)", 0},
      {"graphics.setupOffsets(0, 2, 8, 0) graphics.drawIndexed(-1, 2)", 0},
      // Index 2 at stride 12 reaches past the 24 bytes.
      {"graphics.setupOffsets(0, 2, 12, 0) graphics.drawIndexed(0, 3)", 0},
      {"graphics.setupOffsets(0, 2, 8, 4) graphics.drawIndexed(0, 3)", 0},
  };
  for (const TCase& c : cases) {
    TLogCapture log;
    const int before = Draws();
    // A draw out of bounds is skipped without a Lua error, so the snippet still reaches its
    // return.
    EXPECT_EQ(Eval(std::string(c.code) + " return 1"), "1") << c.code;
    EXPECT_EQ(Draws() - before, c.draws) << c.code;
  }
  // Unlike a draw out of bounds, a bad layout raises at once. The cases are an attribute below or
  // above the range, 0 or 5 floats, a negative stride and a negative offset.
  for (const char* bad : {"-1, 2, 8, 0", "7, 2, 8, 0", "0, 0, 8, 0", "0, 5, 8, 0", "0, 2, -8, 0", "0, 2, 8, -4"}) {
    EXPECT_NE(Eval(std::string("graphics.setupOffsets(") + bad + ")").find("setupOffsets: invalid id"),
              std::string::npos)
        << bad;
  }
  // A collected buffer is no longer drawn from.
  const int before = Draws();
  // Only vb is collected; ib and the new layout are in order, so the missing draw is due to the
  // vertex buffer alone.
  Eval("vb = nil collectgarbage() collectgarbage() graphics.setupOffsets(0, 2, 8, 0) graphics.drawIndexed(0, 3)");
  EXPECT_EQ(Draws(), before);
}

TEST_F(GraphicsModule, FramebufferSizes) {
  // A limit of 2048 makes 2049 the smallest width that is too large; zero and negative sizes are
  // refused as well.
  device->maxTextureSize = 2048;
  EXPECT_EQ(Eval("fb = graphics.createFramebuffer(64, 32) fb:bind() graphics.bindFramebuffer() return 1"), "1");
  for (const char* size : {"0, 10", "10, -1", "2049, 10", "10, 100000"})
    EXPECT_NE(Eval(std::string("graphics.createFramebuffer(") + size + ")").find("createFramebuffer"),
              std::string::npos)
        << size;
  // The framebuffer is collected while it is still the bound one, which must not raise.
  EXPECT_EQ(Eval("fb:bind() fb = nil collectgarbage() collectgarbage() return 1"), "1");
}

TEST_F(GraphicsModule, TextPaneLifetime) {
  // The pane has no text, so there is nothing to scroll and 100000 is pulled back to 0; the
  // negative value further down ends at 0 too.
  EXPECT_EQ(Eval("pane = graphics.createTextScrollPane() pane.rect = {x=0,y=0,width=100,height=50}"
                 " pane.scrollPosition = 100000 return pane.scrollPosition"),
            "0.0");
  EXPECT_EQ(Eval("pane.scrollPosition = -5 return pane.scrollPosition"), "0.0");
  EXPECT_EQ(Eval("pane.scrollPosition = 0/0 return pane.lineHeight"), "0.0");
  EXPECT_EQ(Eval("pane:show() return #tostring(pane) > 0"), "true");
  EXPECT_EQ(ShownTextScrollPanes().size(), 1u);
  // Destroyed while shown: it leaves the shown list, reads nil, ignores calls.
  EXPECT_EQ(Eval("pane:destroy() pane.padding = 3 pane:show() return pane.lineHeight"), "nil");
  EXPECT_TRUE(ShownTextScrollPanes().empty());
  // The userdata outlives its pane, so a call with full arguments is still accepted, and the later
  // collection meets a pane that is already gone.
  EXPECT_EQ(Eval("pane:addText(emptyObject, emptyObject, -1, 0, 0, '', {x=0,y=0}) pane = nil collectgarbage() return 1"),
            "1");
}

TEST_F(GraphicsModule, RenderHookAndParticlesWithoutAScene) {
  // An unsupported object raises for the hook, while getParticles just returns no value.
  EXPECT_NE(Eval("graphics.registerRenderHook(emptyObject, 'x')").find("object type not supported"),
            std::string::npos);
  EXPECT_EQ(Eval("return select('#', graphics.getParticles(emptyObject))"), "0");
}

TEST_F(GraphicsModule, ParticlesOfAnEntityOutliveNoIndex) {
  SetupEntityWorld();
  gametest::TGameDb db;
  TKesObjRef fire = db.Make(schema::table::Objects, u"Fire");
  TKesObjRef hall = db.Make(schema::table::Scenes, u"Hall");
  TEntityWorld& world = GetEntityWorld();
  {
    // The inner block ends the scene before db, whose row it was built on.
    TPlacedScene scene(hall);
    services.scene = &scene;
    const TEntity e = world.CreateEntity();
    world.Emplace<RParticles>(e, RParticles{new ParticleSystem()});
    scene.Place(fire, e);
    lua_State* L = session->L();
    PushLuaObject(L, fire.Get());
    lua_setglobal(L, "fire");
    PushLuaObject(L, hall.Get());
    lua_setglobal(L, "hall");
    // rawequal compares identity, so asking twice must hand out the same userdata and not a second
    // one for the same system.
    EXPECT_EQ(Eval("p1 = graphics.getParticles(fire) return rawequal(p1, graphics.getParticles(fire))"), "true");
    EXPECT_EQ(Eval("return type(p1)"), "userdata");
    // hall was never placed in the scene, so there is no entity to take particles from.
    EXPECT_EQ(Eval("return select('#', graphics.getParticles(hall))"), "0");
    // The index goes while the script still holds the userdata: it shows
    // no system any more, and a new one is made for the entity.
    world.Remove<RParticlesLuaIndex>(e);
    // pcall swallows any error these calls raise; what matters is that using the stale userdata
    // does not bring the process down.
    Eval("pcall(function() p1:update(0.1) p1:draw() end)");
    EXPECT_EQ(Eval("p2 = graphics.getParticles(fire) return rawequal(p1, p2)"), "false");
    world.DestroyEntity(e);
    // Now the entity itself is gone while p2 is still held, and afterwards both userdata are
    // collected with no entity behind them.
    Eval("pcall(function() p2:update(0.1) end) p1 = nil p2 = nil collectgarbage()");
    services.scene = nullptr;
  }
}

TEST_F(GraphicsModule, TableIndexTable) {
  lua_State* L = session->L();
  // The function is registered as a plain Lua function, so calling kesTable() returns the table it
  // pushes. It maps table names to their indices, starting with 0 for Characters.
  lua_pushcfunction(L, PushTableIndexTable);
  lua_setglobal(L, "kesTable");
  EXPECT_EQ(Eval("local t = kesTable() return t.Characters .. ',' .. t.Components"), "0,43");
}

}  // namespace
