// Skeletons on a live OpenGL device (llvmpipe under Xvfb): a region of a
// picture made here (left half red, right half blue), from its own PNG and
// from an atlas page, drawn plain, tinted, faded and mirrored, lands on the
// expected pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/skeletons/bones_system.h"
#include "effects/skeletons/skeleton_fixture.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/temp_tree.h"

namespace gl_skeletons_test {

constexpr int32_t kWidth = 128, kHeight = 48;
// Halving a channel of 255 gives 127.5, which may be read back as 127 or 128; the checks below ask
// for 128.
constexpr int kTolerance = 3;

// Paints the 10 x 10 picture with its corner at (left, top) of a larger image. The image must
// reach at least to left + 10 and top + 10, and for an atlas the size and corner must agree with
// the "size" and "xy" lines of the atlas text, here 32,16 and 4,2.
TRgbaImage HalfAndHalf(int32_t width, int32_t height, int32_t left, int32_t top) {
  TRgbaImage image(width, height);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      if (x < 5)
        image.Set(left + x, top + y, 255, 0, 0);
      else
        image.Set(left + x, top + y, 0, 0, 255);
    }
  return image;
}

// The parameter picks where the region comes from: true for an atlas page, false for a PNG of its
// own. Expected pixels are the same for both, so a wrong offset into the page shows up as a wrong
// colour.
class GLSkeletons : public ::testing::TestWithParam<bool> {
 public:
  void SetUp() override { InstallPictureHooks(); }

  // Needs `pixels` filled by a frame read back earlier, with row 0 at the top. Alpha is not
  // compared.
  void Expect(int x, int y, int r, int g, int b, const std::string& what) const {
    const TPixelRgba& got = pixels[static_cast<size_t>(y * kWidth + x)];
    const int want[3] = {r, g, b};
    for (int k = 0; k < 3; ++k)
      EXPECT_LE(std::abs(got[k] - want[k]), kTolerance)
          << what << " at " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2];
  }

  TempTree tree;
  std::vector<TPixelRgba> pixels;
};

TEST_P(GLSkeletons, RegionPlainTintedFadedAndMirrored) {
  const bool atlas = GetParam();
  std::string atlasText;
  if (atlas) {
    WritePictureFile(tree.At("page.png"), HalfAndHalf(32, 16, 4, 2), false);
    atlasText =
        "page.png\nsize: 32,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
        "half\n  rotate: false\n  xy: 4, 2\n  size: 10, 10\n  orig: 10, 10\n  offset: 0, 0\n  index: -1\n";
  } else {
    WritePictureFile(tree.At("half.png"), HalfAndHalf(10, 10, 0, 0), false);
  }
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  TGraphicsManager* manager = gl.manager.get();
  // Maps one unit to one pixel with y running down from the top left, so positions given to the
  // player are the pixel coordinates checked later.
  manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  manager->GetCurrentFramebuffer()->BindAsTarget();
  GraphicsDevice->SetClearColor(0, 0, 0, 1);
  GraphicsDevice->Clear(false);
  {
    // The block ends the player's life before gl.Close(), while the device it draws with is still
    // open. The frame is read inside it for the same reason.
    skeletontest::TRigSpec spec = skeletontest::Rig(skeletontest::Animations("a", 1));
    // Has to match both the file name half.png and the region name in the atlas text, as either
    // may supply the picture.
    spec.paths = {"half"};
    // Twice the picture's size: centred on (30, 24) the region covers x 20 to 40 and y 14 to 34,
    // with the colour seam at x 30.
    spec.width = 20, spec.height = 20;
    // The folder is handed over without trailing backslashes; the test for empty keeps back() off
    // an empty string.
    TString folder = tree.Wide("");
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    BonesSystem_Spine player;
    skeletontest::LoadText(player, "one.json", skeletontest::RigText(spec), atlas ? &atlasText : nullptr, folder);
    ASSERT_EQ(player.GetSkeletonCount(), 1);
    const int32_t h = player.PlayAnimation("a0", true);
    ASSERT_EQ(h, 0);
    // Plain at x 20..40, tinted at 50..70 (green and blue halved), faded
    // to alpha 0.5 and mirrored at 80..100 (blue left, red right).
    player.SetPosition(h, 30, 24);
    player.Draw(h, TMatrix3(), 1, 1, 1, 1);
    player.SetPosition(h, 60, 24);
    player.Draw(h, TMatrix3(), 1, 0.5f, 0.5f, 1);
    player.SetPosition(h, 90, 24);
    // Mirroring comes last because nothing sets the scale back for a later draw.
    player.SetScale(h, -1, 1);
    player.Draw(h, TMatrix3(), 1, 1, 1, 0.5f);
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  gl.Close();
  // The probes at 25 and 35 lie in the middle of each half, away from the seam and the edges,
  // where filtering could mix colours.
  Expect(25, 24, 255, 0, 0, "plain, left");
  Expect(35, 24, 0, 0, 255, "plain, right");
  Expect(30 - 12, 24, 0, 0, 0, "plain, beyond the left edge");
  Expect(30, 24 - 12, 0, 0, 0, "plain, above");
  Expect(55, 24, 255, 0, 0, "tinted, left");
  // Blue is tinted by 0.5, so 255 becomes about 128, while the red half above keeps its full value
  // because its factor is 1.
  Expect(65, 24, 0, 0, 128, "tinted, right");
  // Half alpha over the black frame also leaves about 128; blue is on the left only if the
  // negative scale was applied.
  Expect(85, 24, 0, 0, 128, "faded and mirrored, left");
  Expect(95, 24, 128, 0, 0, "faded and mirrored, right");
}

// A quad whose left corners follow bone "a" (x 0) and whose right corners
// are weighted half to "a" and half to "b" (x 40): with the weights applied
// it spans -10..30 around the skeleton's position, the picture stretched.
TEST_P(GLSkeletons, WeightedMeshPlainAndMirroredFaded) {
  const bool atlas = GetParam();
  std::string atlasText;
  if (atlas) {
    WritePictureFile(tree.At("page.png"), HalfAndHalf(32, 16, 4, 2), false);
    atlasText =
        "page.png\nsize: 32,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
        "half\n  rotate: false\n  xy: 4, 2\n  size: 10, 10\n  orig: 10, 10\n  offset: 0, 0\n  index: -1\n";
  } else {
    WritePictureFile(tree.At("half.png"), HalfAndHalf(10, 10, 0, 0), false);
  }
  // A vertex here is a bone count followed by bone index, x, y and weight for each bone; the list
  // being longer than the uvs marks the mesh as weighted. Bone 1 is "a" and bone 2 is "b", so a
  // right corner lands at 0.5 * (0 + 10) + 0.5 * (40 + 10) = 30 and a left one at -10.
  const std::string json =
      R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},{"name":"a","parent":"root"},)"
      R"({"name":"b","parent":"root","x":40}],"slots":[{"name":"m","bone":"root","attachment":"mesh"}],)"
      R"("skins":[{"name":"default","attachments":{"m":{"mesh":{"type":"mesh","path":"half",)"
      R"("uvs":[0,0,1,0,1,1,0,1],"triangles":[0,1,2,2,3,0],"hull":4,"vertices":[)"
      R"(1,1,-10,-10,1, 2,1,10,-10,0.5,2,10,-10,0.5, 2,1,10,10,0.5,2,10,10,0.5, 1,1,-10,10,1]}}}}],)"
      R"("animations":{"a0":{"bones":{"a":{"translate":[{"time":0,"x":0,"y":0}]}}}}})";
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  TGraphicsManager* manager = gl.manager.get();
  manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  manager->GetCurrentFramebuffer()->BindAsTarget();
  GraphicsDevice->SetClearColor(0, 0, 0, 1);
  GraphicsDevice->Clear(false);
  {
    TString folder = tree.Wide("");
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    BonesSystem_Spine player;
    skeletontest::LoadText(player, "mesh.json", json, atlas ? &atlasText : nullptr, folder);
    ASSERT_EQ(player.GetSkeletonCount(), 1);
    const int32_t h = player.PlayAnimation("a0", true);
    ASSERT_EQ(h, 0);
    // Plain at x 20..60; mirrored and faded to 0.5 at 70..110.
    player.SetPosition(h, 30, 24);
    player.Draw(h, TMatrix3(), 1, 1, 1, 1);
    // Mirrored around x 100, the span -10..30 becomes 110 down to 70, with the seam at 90.
    player.SetPosition(h, 100, 24);
    player.SetScale(h, -1, 1);
    player.Draw(h, TMatrix3(), 1, 1, 1, 0.5f);
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  gl.Close();
  Expect(17, 24, 0, 0, 0, "plain, beyond the left corners");
  Expect(23, 24, 255, 0, 0, "plain, left");
  // Together with the next probe this pins the seam at x 40. With the right corners on "a" alone
  // it would be at 30 and this pixel blue; on "b" alone it would be at 50 and the next one red.
  Expect(37, 24, 255, 0, 0, "plain, left of the middle");
  Expect(43, 24, 0, 0, 255, "plain, right of the middle");
  Expect(57, 24, 0, 0, 255, "plain, right");
  Expect(30, 12, 0, 0, 0, "plain, above");
  Expect(65, 24, 0, 0, 0, "between the two");
  Expect(73, 24, 0, 0, 128, "mirrored, left");
  Expect(87, 24, 0, 0, 128, "mirrored, left of the middle");
  Expect(93, 24, 128, 0, 0, "mirrored, right of the middle");
  Expect(107, 24, 128, 0, 0, "mirrored, right");
  Expect(113, 24, 0, 0, 0, "mirrored, beyond the right corners");
}

// A character's talk laid over its walk: walk keys the leg, talk the arm.
// Drawn with the walk alone and then with the talk mixed in, only the arm's
// picture moves.
TEST(GLSkeletonMixing, TalkMixedOverWalkMovesOnlyTheBonesTalkKeys) {
  InstallPictureHooks();
  TempTree tree;
  WritePictureFile(tree.At("half.png"), HalfAndHalf(10, 10, 0, 0), false);
  // The two animations key different bones and both move 20 units in one second, so at half a
  // second a keyed bone has gone 10 units, the full width of its picture.
  const std::string json =
      R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},{"name":"arm","parent":"root","x":-10,"y":-12},)"
      R"({"name":"leg","parent":"root","x":10,"y":12}],"slots":[{"name":"a","bone":"arm","attachment":"half"},)"
      R"({"name":"l","bone":"leg","attachment":"half"}],"skins":[{"name":"default","attachments":{)"
      R"("a":{"half":{"width":10,"height":10}},"l":{"half":{"width":10,"height":10}}}}],"animations":{)"
      R"("walk":{"bones":{"leg":{"translate":[{"time":0,"x":0,"y":0},{"time":1,"x":20,"y":0}]}}},)"
      R"("talk":{"bones":{"arm":{"translate":[{"time":0,"x":0,"y":0},{"time":1,"x":20,"y":0}]}}}}})";
  TGLManagerSetup gl;
  ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
  TGraphicsManager* manager = gl.manager.get();
  manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, kWidth, kHeight, 0);
  // Declared outside the block because the checks run after the player and the device are gone.
  std::vector<TPixelRgba> walkOnly, mixed;
  {
    TString folder = tree.Wide("");
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    BonesSystem_Spine player;
    skeletontest::LoadText(player, "rig.json", json, nullptr, folder);
    ASSERT_EQ(player.GetSkeletonCount(), 1);
    const int32_t walk = player.PlayAnimation("walk", true);
    const int32_t talk = player.PlayAnimation("talk", true);
    ASSERT_GE(walk, 0);
    ASSERT_GE(talk, 0);
    player.SetPosition(walk, 40, 24);
    // Clears first, so the second frame cannot show remains of the first. The walk is posed before
    // the talk is laid over it, and the one Draw uses the walk's handle: the talk is seen only
    // through the pose it was mixed into.
    auto frame = [&](bool withTalk) {
      manager->GetCurrentFramebuffer()->BindAsTarget();
      GraphicsDevice->SetClearColor(0, 0, 0, 1);
      GraphicsDevice->Clear(false);
      player.SetAnimationTime(walk, 0.5f);
      if (withTalk) player.MixAnimation(talk, 0.5f);
      player.Draw(walk, TMatrix3(), 1, 1, 1, 1);
      return ReadFramebufferTopDown(kWidth, kHeight);
    };
    // Taken before any talk has been mixed in, so the arm is still where the rig sets it up.
    walkOnly = frame(false);
    mixed = frame(true);
  }
  gl.Close();
  // Accepts either half of the picture: pure red and pure blue both add up to 255 and the cleared
  // background to 0. The probes need this, as x 28 falls on the red half of the arm and x 42 on
  // the blue half once it has moved.
  auto lit = [](const std::vector<TPixelRgba>& p, int x, int y) {
    const TPixelRgba& c = p[static_cast<size_t>(y * kWidth + x)];
    return c[0] + c[1] + c[2] > 200;
  };
  // Drawn y down, the arm (set up at y -12) is on row 36 and the leg on row
  // 12. At half time walk moved the leg from 50 to 60, talk the arm from 30
  // to 40.
  EXPECT_TRUE(lit(walkOnly, 28, 36)) << "the arm where it is set up";
  EXPECT_FALSE(lit(walkOnly, 42, 36));
  EXPECT_TRUE(lit(walkOnly, 62, 12)) << "the walking leg";
  EXPECT_FALSE(lit(walkOnly, 48, 12));
  EXPECT_FALSE(lit(mixed, 28, 36)) << "the talking arm has moved";
  EXPECT_TRUE(lit(mixed, 42, 36));
  // The talk has no key for the leg, so mixing it must leave the leg at x 60 and not put it back
  // to its setup place at 50.
  EXPECT_TRUE(lit(mixed, 62, 12)) << "the leg where the walk put it";
  EXPECT_FALSE(lit(mixed, 48, 12));
}

// Bool() runs both TEST_P cases with false and with true; the mixing test is a plain TEST and runs
// once, from the PNG.
INSTANTIATE_TEST_SUITE_P(PngOrAtlas, GLSkeletons, ::testing::Bool());

}  // namespace gl_skeletons_test
