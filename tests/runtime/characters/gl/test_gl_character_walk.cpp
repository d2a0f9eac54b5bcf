// A character walks across a scene with a hole, with real walk animations
// from the running list: it goes around the hole, faces the object on
// arrival and stands; its walk frame is read back from OpenGL at its
// position and at the size CharacterSize gives.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"
#include "runtime/animations/animation.h"
#include "runtime/characters/character_test_fixture.h"
#include "runtime/effects_hooks.h"
#include "runtime/scene_runtime_services.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace chartest {
namespace {

constexpr int32_t kWidth = 400, kHeight = 300;

struct Colour {
  uint8_t r, g, b;
};

class GLCharacterWalk : public CharacterTest {
 public:
  // The base fixture comes first, then the context, because the device and the manager are created
  // against an open window. A failed ASSERT here skips the test body but not `TearDown`, which
  // therefore has to cope with a manager that was never made.
  void SetUp() override {
    CharacterTest::SetUp();
    ASSERT_TRUE(context.Open(kWidth, kHeight)) << context.error;
    InstallPictureHooks();
    MainWindow = context.window;
    // Owned through the global and deleted in `TearDown`, while `GraphicsManager` is only an alias
    // of the `manager` member.
    GraphicsDevice = new TGraphicsSubSystemGL();
    manager = std::make_unique<TGraphicsManager>(false, true, 1024, 0, 1024, false, false, false, kWidth, kHeight);
    GraphicsManager = manager.get();
    TPoint render{kWidth, kHeight};
    TRect viewport;
    TLogCapture log(kLogError);
    ASSERT_TRUE(manager->Init({kWidth, kHeight}, render, viewport)) << log.Joined();
  }
  // The order matters: the character goes before the animations, then the cached textures, then
  // the manager and last the device. The GL context is a member and is still open during all of
  // this, so GL objects are released while it exists.
  void TearDown() override {
    hero.reset();
    DeleteAllAnimations();
    if (manager) manager->ClearTextureCache();
    GraphicsManager = nullptr;
    manager.reset();
    delete GraphicsDevice;
    GraphicsDevice = nullptr;
    MainWindow = nullptr;
    CharacterTest::TearDown();
  }
  // An animation of two 10 x 20 frames of one colour.
  TKesObjRef Coloured(const char16_t* name, int32_t field, int32_t direction, Colour c) {
    // Both frames get the same colour, so a sample does not depend on which of the two is showing.
    TKesObjRef a = MakeAnimation(name, field, direction, 2, 100);
    TSpriteList sprites;
    for (int i = 0; i < 2; ++i) {
      const std::string file = Utf8FromWide(name) + std::to_string(i) + ".png";
      TRgbaImage image(10, 20);
      for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 10; ++x) image.Set(x, y, c.r, c.g, c.b);
      WritePictureFile(tree.At(file), image, false);
      TSprite sprite;
      sprite.SetPath(TCompactString(tree.Wide(file)));
      sprites.push_back(sprite);
    }
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    // Written in the same form as the result of `At`, for example "255,0,0,255" for red, so the
    // two can be compared as strings. The key is the narrow name because the test looks it up by
    // the name of the running animation.
    colours[Utf8FromWide(name)] = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ",255";
    return a;
  }
  void Draw(TCAnimation* a) {
    // Without the wait the frame's picture might not be ready when it is drawn, and the samples
    // would show the cleared background.
    a->WaitForCurrentFrame();
    manager->GetCurrentFramebuffer()->BindAsTarget();
    // Cleared to transparent black, so a pixel the animation did not touch reads "0,0,0,0".
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    manager->BeginFrame(false, 0);
    TMatrix3 identity;
    SetIdentity(identity);
    a->Draw(identity, 1.0f, -1, -1, nullptr);
    // Finishes the pending GL work before the pixels are read. The rows are stored top first,
    // which lets scene coordinates index them directly.
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  // A point beyond the picture gives "outside" instead of an index past the vector, so a wrong
  // position fails as a readable comparison. Pixel (2, 1) is element 1 * 400 + 2 = 402.
  std::string At(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return "outside";
    const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  // Declared first so that it is destroyed last, after the manager.
  TGLTestContext context;
  TempTree tree;
  std::unique_ptr<TGraphicsManager> manager;
  std::vector<TPixelRgba> pixels;
  std::map<std::string, std::string> colours;
};

TEST_F(GLCharacterWalk, AroundTheHoleToTheObject) {
  BuildRoom(true);
  // One colour per direction: 0 is right, 90 up, 180 left and 270 down. A sampled pixel then
  // proves both where the frame is and which animation was drawn.
  Coloured(u"right", OutfitWalkAnimations, 0, {255, 0, 0});
  Coloured(u"up", OutfitWalkAnimations, 90, {0, 255, 0});
  Coloured(u"left", OutfitWalkAnimations, 180, {0, 0, 255});
  Coloured(u"down", OutfitWalkAnimations, 270, {255, 255, 0});
  Coloured(u"stand", OutfitStandingAnimations, 90, {255, 0, 255});
  TKesObjRef turn = Coloured(u"turn", OutfitTurnAnimations, 0, {0, 255, 255});
  // The turn leads from direction 0 to 90, the direction the object asks for.
  turn.SetInt(AnimationEndDirection, 90, kSetSilent);
  character.SetFloat(CharacterSize, 50.0f, kSetSilent);
  outfit.SetInt(OutfitCharacterSpeed, 400, kSetSilent);
  TKesObjRef well = db().Make(table::Objects, u"well", f.scene, SceneObjects);
  // Start and goal share y = 150, so a straight line between them would pass through the box that
  // the loop below forbids.
  well.SetPoint(ObjectPosition, TPoint(340, 150), kSetSilent);
  well.SetInt(ObjectDirection, 90, kSetSilent);
  THCharacter& h = Place({60, 150}, 0);
  // The notifying form starts the walk at once, which is why the state can be checked before any
  // frame has run.
  character.SetLink(CharacterDestinationObject, well, true);
  // A turn may come first: the first way point lies up and to the right.
  ASSERT_TRUE(h.GetWalkState() == kWalkWalking || h.GetWalkState() == kWalkTurning);
  int checked = 0;
  // At most 600 frames of 40 ms, 24 seconds of game time, so a walk that never arrives fails the
  // checks below instead of hanging.
  for (int frame = 0; frame < 600 && h.GetWalkState() != kWalkStanding; ++frame) {
    Frame(40);
    const TPoint p = h.GetPosition();
    // The comparisons are strict, so a path along the rim of the hole passes and only points well
    // inside it fail.
    ASSERT_FALSE(p.x > 151 && p.x < 249 && p.y > 101 && p.y < 199) << p.x << "," << p.y;
    // Samples frames 5, 15, 25 and so on, and only while walking, since reading back the whole
    // framebuffer each time is slow.
    if (frame % 10 == 5 && h.GetWalkState() == kWalkWalking && h.GetCurrentAnimation()) {
      TCAnimation* a = h.GetCurrentAnimation();
      const std::string name = a->AnimationData().GetName().c_str();
      // As the entity passes do before drawing.
      GetSceneRuntimeServices().UpdateAnimationPlacement(h.entity);
      Draw(a);
      SCOPED_TRACE(name + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
      // The 10 x 20 frame at half size: 5 x 10 from the position.
      EXPECT_EQ(At(p.x + 1, p.y + 1), colours[name]);
      // Two points near opposite corners of the 5 x 10 area must be painted. The next two lie just
      // past its right and bottom edges, so a frame drawn at full size would cover them and fail.
      EXPECT_EQ(At(p.x + 4, p.y + 9), colours[name]);
      EXPECT_EQ(At(p.x + 6, p.y + 5), "0,0,0,0");
      EXPECT_EQ(At(p.x + 2, p.y + 11), "0,0,0,0");
      ++checked;
    }
  }
  // Guards against a loop that ended without sampling enough: at least four frames must have been
  // compared.
  EXPECT_GT(checked, 3);
  // The state machine chooses the standing animation on the next frame.
  Frame(40);
  EXPECT_EQ(h.GetPosition(), TPoint(340, 150));
  EXPECT_EQ(h.GetWalkState(), kWalkStanding);
  // Comes from the object's direction, not from the last stretch of the walk, which ends going
  // right.
  EXPECT_EQ(character.GetInt(CharacterDirection), 90);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "stand");
  // The arrival is reported to the services exactly once, and nothing else was logged on the way.
  EXPECT_EQ(services.log, (std::vector<std::string>{"execute Hero on well"}));
}

// The frame rectangle follows the position, the centre and CharacterSize; the
// scene's pixel hit test reads the frame's click mask.
TEST_F(GLCharacterWalk, FrameRectAndClickMask) {
  // No hole is needed, as the character only stands here.
  BuildRoom(false);
  TKesObjRef stand = MakeAnimation(u"stand", OutfitStandingAnimations, 0, 1, 100);
  TRgbaImage image(16, 16);
  // Only the left eight columns are painted; the right half stays transparent for the hit test.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 8; ++x) image.Set(x, y, 255, 0, 0);
  WritePictureFile(tree.At("half.png"), image, false);
  TSprite sprite;
  sprite.SetPath(TCompactString(tree.Wide("half.png")));
  stand.SetSprites(AnimationSprites, TSpriteList{sprite}, kSetSilent);
  // The bottom middle of the frame sits on the character's position.
  stand.SetPoint(AnimationCenter, TPoint(8, 16), kSetSilent);
  character.SetFloat(CharacterSize, 50.0f, kSetSilent);
  THCharacter& h = Place({100, 150}, 0);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  // The frame's size is known only once its picture is loaded.
  h.GetCurrentAnimation()->WaitForCurrentFrame();
  struct Case {
    float size;
    TRect rect;
  } cases[] = {{50, {96, 142, 8, 8}}, {100, {92, 134, 16, 16}}, {200, {84, 118, 32, 32}}, {0, {100, 150, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    character.SetFloat(CharacterSize, c.size, kSetSilent);
    // The size was set silently, so the placement has to be refreshed by hand before the rectangle
    // is read.
    h.UpdateAnimationPlacement();
    EXPECT_EQ(h.GetFrameRect(), c.rect);
  }
  TRuntimeSceneServices runtime;
  TDrawableAnimation* shown = h.GetCurrentAnimation();
  // These points are in the frame's own pixels: the loop left the size at 0 and the mask still
  // answers. Columns 0 to 7 are opaque, 8 to 15 are not.
  EXPECT_TRUE(runtime.IsAnimationOpaqueAt(shown, TPoint(2, 2)));
  EXPECT_TRUE(runtime.IsAnimationOpaqueAt(shown, TPoint(6, 14)));
  EXPECT_FALSE(runtime.IsAnimationOpaqueAt(shown, TPoint(10, 2)));
  EXPECT_FALSE(runtime.IsAnimationOpaqueAt(shown, TPoint(15, 15)));
}

// A model instance that draws into `target` and reports its own screen
// rectangle around the frame it is given.
struct RectModel : TAnimationModel {
  int32_t NormalizeSpeed(int32_t speed) override { return speed; }
  bool PlaysOwnAnimation() const override { return true; }
  void SelectOwnAnimation() override {}
  int32_t GetDurationMs(int32_t) const override { return 1000; }
  int32_t GetFrameCount() const override { return 10; }
  int32_t GetCurrentFrame() const override { return 0; }
  int32_t GetPreviousFrame() const override { return 0; }
  void SetDrawRect(const TRect&) override {}
  int32_t Pose(int32_t, int32_t) override { return 0; }
  TPictureIO* GetPicture() override { return target; }
  TPoint GetCentre() const override { return TPoint(0, 0); }
  bool GetScreenRect(const TRect& frame, TRect& out) const override {
    // Keeps the rectangle passed in so the test can check it, and answers with an offset and size
    // no other path would produce.
    seen = frame;
    out = TRect(frame.x - 3, frame.y - 4, 40, 50);
    return true;
  }
  // Borrowed from the test, which keeps the picture alive and clears this pointer when it ends.
  TPictureIO* target = nullptr;
  mutable TRect seen;
};
// Shared by the hooks, whose lambdas capture nothing. It is not allocated, so the release hook has
// nothing to free.
RectModel model;

TEST_F(GLCharacterWalk, FrameRectOfAModelIsItsScreenRectangle) {
  BuildRoom(false);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TPictureIO target{TSprite(), false};
  model.target = &target;
  // Set back even when an assertion ends the test early.
  struct ResetHooks {
    ~ResetHooks() {
      SetRuntimeEffectsHooks(TRuntimeEffectsHooks());
      model.target = nullptr;
    }
  } resetHooks;
  TRuntimeEffectsHooks hooks;
  hooks.createModelInstance = [](const TKesObjRef&, int32_t) -> TAnimationModel* { return &model; };
  hooks.releaseModelInstance = [](TAnimationModel*) {};
  SetRuntimeEffectsHooks(hooks);
  // Set after the hooks and before `Place`, so the character finds the model source when it is
  // created.
  outfit.SetPath(OutfitModel, u"hero.x", kSetSilent);
  {
    TLogCapture quiet;
    THCharacter& h = Place({100, 150}, 0);
    Frame(10);
    ASSERT_NE(h.GetCurrentAnimation(), nullptr);
    ASSERT_TRUE(h.GetCurrentAnimation()->IsModelAnimation());
    // The model's picture is the current one once the entity pass drew it.
    TMatrix3 identity;
    SetIdentity(identity);
    h.GetCurrentAnimation()->Draw(identity, 1.0f, -1, -1, nullptr);
    // The model's answer for a frame at (100, 150): 100 - 3 = 97 and 150 - 4 = 146, with its own
    // 40 x 50 size.
    EXPECT_EQ(h.GetFrameRect(), TRect(97, 146, 40, 50));
    EXPECT_EQ(model.seen.x, 100);
    EXPECT_EQ(model.seen.y, 150);
    // Released while the hooks and the model are still in place, since letting go of the animation
    // may call the release hook.
    hero.reset();
    DeleteAllAnimations();
  }
}

}  // namespace
}  // namespace chartest
