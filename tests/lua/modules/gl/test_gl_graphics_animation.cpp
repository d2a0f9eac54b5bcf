// graphics.drawAnimation on a live OpenGL device, read back: a running
// animation's frame plain, at half alpha with a tint, and nothing with one
// error line once it has stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "lua/bindings/object_binding.h"
#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "pictures/picture_io.h"
#include "pictures/picture_mem.h"
#include "pictures/picture_png.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "runtime/animations/running_animations.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace gl_graphics_animation_test {

using namespace schema::id;
namespace table = schema::table;

constexpr int32_t kWidth = 48, kHeight = 32;

// The device is opened before the Lua session and closed after it, so script objects never outlive
// the device.
class GLGraphicsAnimation : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    // A failure here ends SetUp with `session` still null. TearDown runs all the same, and
    // resetting a null pointer does nothing.
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    // The hooks are global, so they are put back to their defaults before the modules open.
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());
  }
  void TearDown() override {
    // Running animations are kept outside the fixture, so they are removed first, while session
    // and device still exist.
    DeleteAllAnimations();
    session.reset();
    gl.Close();
  }
  // An animation of one 8 x 6 frame of one colour at `position`.
  TKesObjRef Animation(const char16_t* name, TPoint position) {
    TPictureMEM picture;
    picture.SetSize(8, 6);
    EXPECT_TRUE(picture.Reserve(true));
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) picture.WritePixel(picture.GetRow(y) + x * 4, 200, 100, 60, 255);
    TPicturePNG png;
    EXPECT_TRUE(png.Save(tree.Wide("frame.png"), picture, 8, 6, 4, true));
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide("frame.png")));
    TKesObjRef object = db.Make(table::Objects, u"lamp", db.Make(table::Scenes, u"hall"), SceneObjects);
    TKesObjRef a = db.Make(table::Animations, name, object, ObjectAnimations);
    TSpriteList sprites;
    // With one sprite in the list the picture is the same at any moment, so the read-back does not
    // depend on elapsed time.
    sprites.push_back(sprite);
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    a.SetInt(AnimationPause, 100, kSetSilent);
    a.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
    a.SetPoint(AnimationPosition, position, kSetSilent);
    return a;
  }
  void Clear() {
    // The target is bound before clearing so that the clear reaches it. Clearing to transparent
    // black makes an untouched pixel read {0, 0, 0, 0}.
    gl.manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    // A frame begun, as draw functions run inside one.
    gl.manager->BeginFrame(false, 0);
  }
  // Rows count from the top: At(13, 14) is element 14 * 48 + 13 = 685. Each call reads the whole
  // framebuffer.
  TPixelRgba At(int32_t x, int32_t y) { return ReadFramebufferTopDown(kWidth, kHeight)[size_t(y) * kWidth + x]; }

  TGLManagerSetup gl;
  TempTree tree;
  gametest::TGameDb db;
  std::unique_ptr<luatest::TLuaSession> session;
};

void ExpectNear(const TPixelRgba& got, const TPixelRgba& want, int tolerance, const std::string& what) {
  for (size_t k = 0; k < 4; ++k)
    EXPECT_LE(std::abs(got[k] - want[k]), tolerance) << what << " channel " << k << ": " << got[k] << " against "
                                                     << want[k];
}

TEST_F(GLGraphicsAnimation, DrawsTheRunningFrameWithAlphaAndTint) {
  TKesObjRef data = Animation(u"glow", TPoint(10, 12));
  TGAnimation* running = StartAnimationInstance(data, false, 100.0f);
  // An assertion, because the next statement dereferences the pointer.
  ASSERT_NE(running, nullptr);
  // Scripts are handed the running instance's active object, not the animation record `data`.
  PushObjectRef(session->L(), running->GetActiveObject());
  lua_setglobal(session->L(), "glow");
  Clear();
  ASSERT_EQ(session->Eval("graphics.drawAnimation(glow) return 1"), "1");
  // The 8 x 6 frame at (10, 12) covers x 10 to 17 and y 12 to 17. (13, 14) is inside, (9, 14) is
  // the column just left of it and (13, 18) the row just below.
  ExpectNear(At(13, 14), {200, 100, 60, 255}, 2, "the frame");
  ExpectNear(At(9, 14), {0, 0, 0, 0}, 0, "left of it");
  ExpectNear(At(13, 18), {0, 0, 0, 0}, 0, "below it");
  // Half alpha, a tint (0x00BBGGRR) that keeps only green.
  Clear();
  session->Eval("graphics.drawAnimation(glow, 0.5, 0x00FF00)");
  // Colour is scaled by alpha as well as tint: green 100 * 0.5 = 50, red and blue 0. The tint
  // leaves alpha alone: 255 * 0.5 is about 128.
  ExpectNear(At(13, 14), {0, 50, 0, 128}, 3, "half alpha, green tint");

  // An active-animation object that runs nothing: nothing is drawn and one
  // error line names it.
  PushObjectRef(session->L(), db.Make(table::ActiveAnimations, u"idle"));
  lua_setglobal(session->L(), "idle");
  Clear();
  // Opened just before the draw, so only that call's lines are counted.
  TLogCapture log(kLogError);
  session->Eval("graphics.drawAnimation(idle)");
  EXPECT_EQ(log.Count("graphics_drawAnimation: Animation idle not found"), 1) << log.Joined();
  // Means something only because of the Clear above; otherwise the earlier frame would still be
  // there.
  ExpectNear(At(13, 14), {0, 0, 0, 0}, 0, "nothing running");
}

}  // namespace gl_graphics_animation_test
