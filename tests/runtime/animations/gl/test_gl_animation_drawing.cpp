// Animations drawn on a live OpenGL device and read back: a three-frame
// animation at frames 0 and 2, a mirrored frame and a frame at half size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "runtime/animations/running_animations.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

using namespace schema::id;
namespace table = schema::table;

// Renders small two-colour pictures through running animations on a live OpenGL context and
// compares single pixels read back from the framebuffer. Picture writes an image file and returns
// a sprite for it, Data puts such sprites into an animation object, AddAnimation starts it, and
// Frame draws the given animations and fills `pixels`. At reads `pixels`, so it needs a Frame call
// first and shows the latest one. The size here is used both to open the context and to index the
// pixels read back.
constexpr int32_t kWidth = 160, kHeight = 120;

struct Colour {
  uint8_t r, g, b;
};

class GLAnimationDrawing : public ::testing::Test {
 public:
  // A failed Open ends SetUp at the assertion. Google Test then skips the test body but still runs
  // TearDown, so TearDown has to cope with `manager` and `object` never having been set.
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    manager = gl.manager.get();
    object = db.Make(table::Objects, u"door", db.Make(table::Scenes, u"hall"), SceneObjects);
  }
  // The animations go while the context is still open. `manager` only borrows the pointer owned by
  // `gl`, so it is cleared before Close.
  void TearDown() override {
    DeleteAllAnimations();
    manager = nullptr;
    gl.Close();
  }
  // A w x h picture: the left half `left`, the right half `right`.
  TSprite Picture(const std::string& name, int32_t w, int32_t h, Colour left, Colour right, TPoint position) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // With w = 20, columns 0 to 9 take `left` and 10 to 19 take `right`. Passing the same
        // colour twice gives a plain picture.
        const Colour& c = x < w / 2 ? left : right;
        image.Set(x, y, c.r, c.g, c.b);
      }
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(position);
    return sprite;
  }
  TKesObjRef Data(const char16_t* name, const std::vector<TSprite>& frames, TPoint position) {
    TKesObjRef a = db.Make(table::Animations, name, object, ObjectAnimations);
    TSpriteList sprites;
    for (const TSprite& s : frames) sprites.push_back(s);
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    // The pause equals the 100 ms step the test passes to UpdateAnimations, so one update moves on
    // one frame. Zero loops means endless, so the animation is still there to be drawn later.
    a.SetInt(AnimationPause, 100, kSetSilent);
    a.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
    a.SetPoint(AnimationPosition, position, kSetSilent);
    return a;
  }
  void Frame(const std::vector<TGAnimation*>& drawn) {
    manager->GetCurrentFramebuffer()->BindAsTarget();
    // Clearing to alpha 0 lets a probe tell an untouched pixel, "0,0,0,0", from one a picture
    // covered, which has alpha 255.
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    manager->BeginFrame(false, 0);
    TMatrix3 identity;
    SetIdentity(identity);
    for (TGAnimation* a : drawn) a->Draw(identity, 1.0f, -1, -1, nullptr);
    // Drawing has to be complete before the pixels are read back.
    glFinish();
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  std::string At(int x, int y) const {
    // Rows are stored from the top, so (25, 35) is element 35 * 160 + 25 = 5625. Callers keep x
    // below kWidth and y below kHeight.
    const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  TGLManagerSetup gl;
  TempTree tree;
  TGraphicsManager* manager = nullptr;
  gametest::TGameDb db;
  TKesObjRef object;
  std::vector<TPixelRgba> pixels;
};

constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

TEST_F(GLAnimationDrawing, FramesMirroredAndHalfSize) {
  TKesObjRef frames = Data(u"lamp",
                           {Picture("red.png", 10, 10, kRed, kRed, TPoint(0, 0)),
                            Picture("green.png", 10, 10, kGreen, kGreen, TPoint(0, 0)),
                            Picture("blue.png", 10, 10, kBlue, kBlue, TPoint(0, 0))},
                           TPoint(20, 30));
  TGAnimation* lamp = AddAnimation(frames, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(lamp, nullptr);
  Frame({lamp});
  // The 10 x 10 frame at (20, 30) covers x 20 to 29 and y 30 to 39, so x = 25 is inside and x = 31
  // is just past it.
  EXPECT_EQ(At(25, 35), "255,0,0,255");
  EXPECT_EQ(At(31, 35), "0,0,0,0");
  // One frame per update at most.
  UpdateAnimations(100);
  UpdateAnimations(100);
  ASSERT_EQ(lamp->GetCurrentSpriteIndex(), 2);
  Frame({lamp});
  EXPECT_EQ(At(25, 35), "0,0,255,255");

  // Mirrored about the centre (0, 0): drawn at 60 - 20 = 40, halves swapped.
  TSprite flipped = Picture("halves.png", 20, 10, kRed, kBlue, TPoint(0, 0));
  flipped.SetMirrored(true);
  TKesObjRef mirrored = Data(u"flag", {flipped}, TPoint(60, 30));
  TGAnimation* flag = AddAnimation(mirrored, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(flag, nullptr);
  // Half size: the sprite offset (10, 10) halves too, and so does the picture.
  TKesObjRef halved = Data(u"sign", {Picture("sign.png", 20, 20, kGreen, kGreen, TPoint(10, 10))}, TPoint(100, 60));
  TGAnimation* sign = AddAnimation(halved, kNoEntity, false, 50.0f, -1);
  ASSERT_NE(sign, nullptr);
  // The lamp still runs but is not passed in, so after the clear only these two leave pixels.
  Frame({flag, sign});
  // The flag covers x 40 to 59 and y 30 to 39 with its colours meeting at x = 50. The sign covers
  // x 105 to 114 and y 65 to 74. The probes keep at least a pixel away from those edges.
  const struct {
    int x, y;
    const char* rgba;
  } probes[] = {
      {42, 35, "0,0,255,255"},  // mirrored: blue on the left
      {57, 35, "255,0,0,255"},  // red on the right
      {38, 35, "0,0,0,0"},      // left of the frame
      {106, 66, "0,255,0,255"}, // half size from (105, 65)
      {113, 73, "0,255,0,255"},
      {116, 66, "0,0,0,0"},     // beyond its 10 pixels
      {103, 63, "0,0,0,0"},
  };
  for (const auto& p : probes) EXPECT_EQ(At(p.x, p.y), p.rgba) << p.x << "," << p.y;
}

}  // namespace
