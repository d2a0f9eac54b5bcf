// Skeleton drawing on the recording device: the shader's matrix and tint,
// regions from their picture's first tile, meshes at the length limit, the
// handle that picks the skeleton, atlas regions, bounds and the steady
// frame that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/skeletons/bones_system.h"
#include "effects/skeletons/skeleton_fixture.h"
#include "effects/spine/atlas.h"
#include "effects/spine/skeleton.h"
#include "effects/support/counting_allocator.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "render/texture_pages.h"
#include "support/temp_tree.h"

namespace skeleton_drawing_test {

using namespace skeletontest;

// Draws fixture skeletons through a device that writes its calls down as text, then compares those
// calls and the shader's uniforms with worked values. The first tests need no device: they set
// regions from hand-made tiles and measure bounds. The drawing tests share a fixture that writes
// the pictures, keeps the players and searches the call list, which a test empties just before the
// draw it measures. The last test swaps in a device that records nothing, since recording would
// itself allocate.
spine::RegionAttachment* Region(BonesSystem_Spine& player, int skeleton, const char* slot) {
  // The cast is unchecked: the slot must exist and show a region, not a mesh.
  return static_cast<spine::RegionAttachment*>(player.GetSkeleton(skeleton)->findSlot(slot)->getAttachment());
}

// The tree's folder without a trailing separator, as the cache gives it.
TString Folder(const TempTree& tree) {
  // Only backslashes are cut from the end. The check for an empty string comes first because
  // back() on one is undefined.
  TString folder = tree.Wide("");
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  return folder;
}

// The first four numbers are the kept part within the source picture, the last two its top left on
// the page. The page rectangle takes its size from the source: Tile(3, 5, 53, 45, 10, 20) ends at
// (60, 60) on the page.
TTextureTile Tile(int l, int t, int r, int b, int pl, int pt) {
  TTextureTile tile;
  tile.srcX0 = l, tile.srcY0 = t, tile.srcX1 = r, tile.srcY1 = b;
  tile.pageX0 = pl, tile.pageY0 = pt, tile.pageX1 = pl + (r - l), tile.pageY1 = pt + (b - t);
  return tile;
}

TEST(SkeletonRegions, TrimmedTileGivesOffsetSizeAndOriginalSize) {
  spine::RegionAttachment region("r");
  region.setWidth(60);
  region.setHeight(60);
  SetRegionFromTile(region, Tile(3, 5, 53, 45, 10, 20), 256, 128, 60, 60);
  EXPECT_EQ(region.getRegionOffsetX(), 3);
  // The offset counts from the bottom of the picture, while the tile counts from the top: 60 - 45
  // = 15.
  EXPECT_EQ(region.getRegionOffsetY(), 15);
  EXPECT_EQ(region.getRegionWidth(), 50);
  EXPECT_EQ(region.getRegionHeight(), 40);
  EXPECT_EQ(region.getRegionOriginalWidth(), 60);
  EXPECT_EQ(region.getRegionOriginalHeight(), 60);
  // Bottom left, upper left, upper right, bottom right.
  const float u = 10 / 256.0f, v = 20 / 128.0f, u2 = 60 / 256.0f, v2 = 60 / 128.0f;
  const float want[8] = {u, v2, u, v, u2, v, u2, v2};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(region.getUVs()[i], want[i]) << i;
  // The offsets were recomputed: the kept 50 x 40 part within the 60 x 60 picture.
  EXPECT_FLOAT_EQ(region.getOffset()[0], -30 + 3);
  // Index 4 is the x of the upper right corner. The region is as wide as the untrimmed picture, so
  // pixels and units match: half of 60 to the left, then 53 to the right.
  EXPECT_FLOAT_EQ(region.getOffset()[4], -30 + 53);

  spine::MeshAttachment mesh("m");
  SetRegionFromTile(mesh, Tile(3, 5, 53, 45, 10, 20), 256, 128, 60, 60);
  // A mesh's coordinates refer to the untrimmed picture, so its start moves back by what was
  // trimmed at the left and top: 10 - 3 = 7 and 20 - 5 = 15. The far edges are the same as the
  // region's.
  EXPECT_FLOAT_EQ(mesh.getRegionU(), 7 / 256.0f);
  EXPECT_FLOAT_EQ(mesh.getRegionV(), 15 / 128.0f);
  EXPECT_FLOAT_EQ(mesh.getRegionU2(), u2);
  EXPECT_FLOAT_EQ(mesh.getRegionV2(), v2);
  EXPECT_EQ(mesh.getRegionOffsetY(), 15);
  EXPECT_EQ(mesh.getRegionOriginalWidth(), 60);
}

// Skeleton y points up and bounds y points down, so the corners' y is negated: -16.35 with a
// height of 28.3 spans -30.5 to -2.2, which becomes 2.2 to 30.5. Sides are truncated towards zero
// before they are subtracted, so the first width is 20 - (-10) = 30 and not 31. In the second case
// both sides become the same highest int, which leaves a width of 0.
TEST(SkeletonBounds, RegionCornersTruncateAndSaturate) {
  const struct {
    float x, y, width, height;
    TRect want;
  } cases[] = {
      // Corners (-10.7, 2.2), (20.9, 2.2), (20.9, 30.5), (-10.7, 30.5).
      {5.1f, -16.35f, 31.6f, 28.3f, TRect(-10, 2, 30, 28)},
      // Far right: both sides saturate to the highest int.
      {3e9f, 0, 10, 10, TRect(std::numeric_limits<int32_t>::max(), -5, 0, 10)},
      // Wider than an int: the width saturates.
      {0, 0, 6e9f, 2, TRect(std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max(), 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    BonesSystem_Spine player;
    TRigSpec spec = Rig(Animations("a", 1));
    spec.paths = {"arm"};
    spec.x = c.x, spec.y = c.y, spec.width = c.width, spec.height = c.height;
    LoadText(player, "one.json", RigText(spec));
    ASSERT_EQ(player.GetSkeletonCount(), 1);
    // The tile covers the whole 10 x 10 picture, so nothing is trimmed and the corners lie at half
    // the attachment's width and height from its centre.
    SetRegionFromTile(*Region(player, 0, "s0"), Tile(0, 0, 10, 10, 0, 0), 64, 64, 10, 10);
    const TRect r = player.GetBounds(player.PlayAnimation("a0", false));
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
}

TEST(SkeletonBounds, NanVerticesAreSkipped) {
  BonesSystem_Spine player;
  TRigSpec spec = Rig(Animations("a", 1));
  spec.paths = {"arm"};
  spec.meshVertices = 3;  // on the root: (0, 0), (1, 0), (2, 0)
  LoadText(player, "one.json", RigText(spec));
  ASSERT_EQ(player.GetSkeletonCount(), 1);
  SetRegionFromTile(*Region(player, 0, "s0"), Tile(0, 0, 10, 10, 0, 0), 64, 64, 10, 10);
  const int32_t h = player.PlayAnimation("a0", false);
  const TRect both = player.GetBounds(h);
  // The region spans -5 to 5 and the mesh 0 to 2, so the region alone decides the width.
  EXPECT_EQ(both.x, -5);
  EXPECT_EQ(both.width, 10);
  // The region's bone goes to NaN: only the mesh is measured.
  player.GetSkeleton(0)->findBone("arm")->x = std::numeric_limits<float>::quiet_NaN();
  // There is no seek after the bone is changed: GetBounds works out the corner positions itself
  // from the current local pose. The mesh's three points lie on one line, hence the height of 0.
  const TRect mesh = player.GetBounds(h);
  EXPECT_EQ(mesh.x, 0);
  EXPECT_EQ(mesh.y, 0);
  EXPECT_EQ(mesh.width, 2);
  EXPECT_EQ(mesh.height, 0);
}

// Gives a test the recording device and manager, the two pictures that fixture rigs name, and
// players that live until the tear-down.
class SkeletonDrawing : public PictureTest {
 public:
  void SetUp() override {
    PictureTest::SetUp();
    Make();
    // The matrix is set after Make(), which provides the manager and device used here.
    manager->mvp = MakeOrthoMatrix(*device, 0, 640, 480, 0);
    WritePictureFile(tree.At("arm.png"), PatternImage(10, 10, true, 3), false);
    WritePictureFile(tree.At("cloth.png"), PatternImage(8, 8, true, 4), false);
  }
  void TearDown() override {
    // Players have drawn with the manager and device, so they are destroyed before the base class
    // tears those down.
    players.clear();
    PictureTest::TearDown();
  }
  BonesSystem_Spine& Player(const TRigSpec& spec, const std::string* atlas = nullptr) {
    players.push_back(std::make_unique<BonesSystem_Spine>());
    LoadText(*players.back(), "one.json", RigText(spec), atlas, Folder(tree));
    // This has to be EXPECT: ASSERT returns without a value, which a function returning a
    // reference cannot do.
    EXPECT_EQ(players.back()->GetSkeletonCount(), 1);
    return *players.back();
  }
  TRecordingShader& Shader() const { return *static_cast<TRecordingShader*>(manager->texturedShader); }
  int Count(const std::string& prefix) const { return device->Count(prefix); }
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : device->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  // Held by pointer, so the references that Player() gave out stay valid when the vector grows.
  std::vector<std::unique_ptr<BonesSystem_Spine>> players;
};

TEST_F(SkeletonDrawing, WithoutAttachmentsOnlyTheMatrixIsSetAndRestored) {
  BonesSystem_Spine& player = Player(Rig(Animations("a", 1)));
  const int32_t h = player.PlayAnimation("a0", false);
  device->calls.clear();
  TMatrix3 move;
  move.m[6] = 40;  // a translation
  player.Draw(h, move, 1, 1, 1, 1);
  const std::string set = "SetUniform " + std::to_string(Shader().id) + " mvp_mat 16";
  // Set once for the draw with the move applied and once more to put the manager's own matrix
  // back, which the uniform must hold at the end.
  EXPECT_EQ(Count(set), 2);
  EXPECT_EQ(Count("DrawIndexedTriangles"), 0);
  EXPECT_EQ(Count("SetBlendFunc 2 6 2 2"), 1) << device->calls.front();
  EXPECT_EQ(Shader().uniforms["mvp_mat"], std::vector<float>(manager->mvp.m, manager->mvp.m + 16));
  // Handle -1 draws nothing at all.
  device->calls.clear();
  player.Draw(-1, move, 1, 1, 1, 1);
  player.Draw(-7, move, 1, 1, 1, 1);
  EXPECT_TRUE(device->calls.empty());
}

TEST_F(SkeletonDrawing, RegionLoadsItsPictureAndDrawsOneQuadWithPremultipliedTint) {
  TRigSpec spec = Rig(Animations("a", 1));
  spec.paths = {"arm"};
  BonesSystem_Spine& player = Player(spec);
  const int32_t h = player.PlayAnimation("a0", false);
  spine::Skeleton& skeleton = *player.GetSkeleton(0);
  // Table: skeleton colour, slot colour, the draw's channels; the colour the shader gets.
  const struct {
    spine::Color skeleton, slot;
    float r, g, b, a;
    float want[4];
  } cases[] = {
      {{1, 1, 1, 1}, {1, 1, 1, 1}, 1, 1, 1, 1, {1, 1, 1, 1}},
      {{0.5f, 1, 1, 1}, {1, 0.5f, 1, 1}, 1, 1, 0.25f, 1, {0.5f, 0.5f, 0.25f, 1}},
      {{1, 1, 1, 0.5f}, {1, 1, 1, 1}, 1, 1, 1, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{1, 1, 1, 1}, {1, 1, 1, 0.5f}, 1, 0.5f, 1, 0.5f, {0.25f, 0.125f, 0.25f, 0.25f}},
      {{1, 1, 1, 0}, {1, 1, 1, 1}, 1, 1, 1, 1, {0, 0, 0, 0}},  // faded out adds nothing
  };
  // The alphas of skeleton, slot and draw are multiplied, and the product also scales the three
  // colours. In the fourth row alpha is 0.5 * 0.5 = 0.25, and green is 0.5 * 0.25 = 0.125.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want[0]);
    skeleton.getColor() = c.skeleton;
    skeleton.findSlot("s0")->getColor() = c.slot;
    device->calls.clear();
    player.Draw(h, TMatrix3(), c.r, c.g, c.b, c.a);
    // A quad is two triangles, so six indices. The fully faded row still issues its draw.
    ASSERT_EQ(Calls("DrawIndexedTriangles"), (std::vector<std::string>{"DrawIndexedTriangles 0 6"}));
    const std::vector<float>& colour = Shader().uniforms["color"];
    ASSERT_EQ(colour.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(colour[size_t(i)], c.want[i]) << i;
  }
  // The picture was loaded once and set the region from its tile: untrimmed 10 x 10.
  spine::RegionAttachment& region = *Region(player, 0, "s0");
  EXPECT_EQ(region.getRegionOriginalWidth(), 10);
  EXPECT_EQ(region.getRegionWidth(), 10);
  auto* object = static_cast<TSpineRenderObject*>(region.getRendererObject());
  ASSERT_NE(object->picture->GetTextureEntry(), nullptr);
  // The calls were emptied before each row, so these counts cover the last draw: one upload of 4
  // vertices with 4 floats of 4 bytes, 64 bytes in all, and no upload of indices.
  EXPECT_EQ(Count("SetVertexLayout"), 1);
  EXPECT_EQ(Count("UploadBuffer"), 1);
  EXPECT_NE(Calls("UploadBuffer")[0].find(" 64"), std::string::npos);
}

// A vertex has two position floats, so 1500 vertices make exactly 3000 and still draw, while 1501
// make 3002 and do not.
TEST_F(SkeletonDrawing, MeshesUpToThreeThousandFloatsDraw) {
  const struct {
    int vertices;
    bool drawn;
  } cases[] = {{1500, true}, {1501, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vertices);
    TRigSpec spec = Rig(Animations("a", 1));
    spec.meshVertices = c.vertices;
    BonesSystem_Spine& player = Player(spec);
    const int32_t h = player.PlayAnimation("a0", false);
    device->calls.clear();
    player.Draw(h, TMatrix3(), 1, 1, 1, 1);
    // This is the number of indices, not of triangles: the fixture uses each full group of three
    // vertices once and drops the remainder.
    const int triangles = c.vertices / 3 * 3;
    if (c.drawn) {
      EXPECT_EQ(Calls("DrawIndexedTriangles"),
                (std::vector<std::string>{"DrawIndexedTriangles 0 " + std::to_string(triangles)}));
      // The player is new in each row, so its first draw creates both the vertex and the index
      // buffer. For 1500 vertices they take 24000 bytes at 16 a vertex and 6000 bytes at 4 an
      // index.
      EXPECT_EQ(Count("CreateBuffer"), 2);
      const auto uploads = Calls("UploadBuffer");
      ASSERT_EQ(uploads.size(), 2u);
      EXPECT_NE(uploads[0].find(" " + std::to_string(c.vertices * 16)), std::string::npos) << uploads[0];
      EXPECT_NE(uploads[1].find(" " + std::to_string(triangles * 4)), std::string::npos) << uploads[1];
      EXPECT_GT(player.GetBounds(h).width, 0);
    } else {
      EXPECT_EQ(Count("DrawIndexedTriangles"), 0);
      EXPECT_EQ(Count("CreateBuffer"), 0);
      // A mesh that is too long is left out of the bounds as well as the drawing.
      EXPECT_EQ(player.GetBounds(h).width, 0);
    }
  }
}

TEST_F(SkeletonDrawing, AHandleBeyondTheCountDrawsTheCurrentSkeleton) {
  players.push_back(std::make_unique<BonesSystem_Spine>());
  BonesSystem_Spine& player = *players.back();
  const TString folder = Folder(tree);
  TRigSpec bare = Rig(Animations("a", 1));
  TRigSpec shown = Rig(Animations("b", 1));
  shown.paths = {"arm"};
  LoadText(player, "bare.json", RigText(bare), nullptr, folder);
  LoadText(player, "shown.json", RigText(shown), nullptr, folder);
  const int32_t onBare = player.PlayAnimation("a0", false);
  // Starting b0 makes the second skeleton current, which is what the first Draw(5) relies on.
  ASSERT_EQ(player.PlayFileAnimation("shown.json", "b0", false), 1);
  device->calls.clear();
  player.Draw(5, TMatrix3(), 1, 1, 1, 1);  // current: the shown skeleton
  EXPECT_EQ(Count("DrawIndexedTriangles"), 1);
  device->calls.clear();
  player.Draw(onBare, TMatrix3(), 1, 1, 1, 1);  // selects the bare one
  EXPECT_EQ(Count("DrawIndexedTriangles"), 0);
  // The same call as before now draws nothing, because drawing with the other handle changed the
  // current skeleton.
  player.Draw(5, TMatrix3(), 1, 1, 1, 1);
  EXPECT_EQ(Count("DrawIndexedTriangles"), 0);
}

TEST_F(SkeletonDrawing, AtlasRegionsKeepTheirCoordinatesAndLoadOnlyThePage) {
  WritePictureFile(tree.At("page.png"), PatternImage(64, 32, true, 5), false);
  const std::string atlas =
      "page.png\nsize: 64,32\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
      "arm\n  rotate: false\n  xy: 2, 4\n  size: 10, 10\n  orig: 10, 10\n  offset: 0, 0\n"
      "  index: -1\n";
  TRigSpec spec = Rig(Animations("a", 1));
  spec.paths = {"arm"};
  BonesSystem_Spine& player = Player(spec, &atlas);
  spine::RegionAttachment& region = *Region(player, 0, "s0");
  std::vector<float> before(region.getUVs(), region.getUVs() + 8);
  // These coordinates are there before any draw, since they come from the atlas: the upper left
  // corner (2, 4) on a page of 64 x 32.
  EXPECT_FLOAT_EQ(before[2], 2 / 64.0f);
  EXPECT_FLOAT_EQ(before[3], 4 / 32.0f);
  device->calls.clear();
  player.Draw(player.PlayAnimation("a0", false), TMatrix3(), 1, 1, 1, 1);
  EXPECT_EQ(Count("DrawIndexedTriangles"), 1);
  // arm.png exists too, and loading it would have set the region anew from its own tile; unchanged
  // coordinates show that this did not happen.
  EXPECT_EQ(std::vector<float>(region.getUVs(), region.getUVs() + 8), before);
  // With an atlas the region's renderer object is the atlas region, and the render object with the
  // picture hangs on its page. Without one the region holds the render object directly.
  auto* page = static_cast<TSpineRenderObject*>(
      static_cast<spine::AtlasRegion*>(region.getRendererObject())->page->getRendererObject());
  ASSERT_NE(page->picture->GetTextureEntry(), nullptr);
  EXPECT_EQ(page->picture->GetWidth(), 64);
}

TEST_F(SkeletonDrawing, AMissingPictureSkipsItsSlotOnly) {
  TRigSpec spec = Rig(Animations("a", 1));
  // The missing picture comes first, so the one draw proves that the loop goes on to the next
  // slot.
  spec.paths = {"nothing", "arm"};
  BonesSystem_Spine& player = Player(spec);
  device->calls.clear();
  player.Draw(player.PlayAnimation("a0", false), TMatrix3(), 1, 1, 1, 1);
  EXPECT_EQ(Count("DrawIndexedTriangles"), 1);
}

// A device that records nothing, so that the draw's own allocations show.
class TQuietShader : public TRecordingShader {
 public:
  using TRecordingShader::TRecordingShader;
  void Use() override {}
  void SetInt(const char*, int32_t) override {}
  void SetVec4(const char*, float, float, float, float) override {}
  void SetMat4(const char*, const TMatrix4&) override {}
  int32_t GetAttribLocation(const char*) override { return 0; }
};
class TQuietBuffer : public TRecordingBuffer {
 public:
  using TRecordingBuffer::TRecordingBuffer;
  // The overloads are replaced one by one, since an override covers just its own parameter list
  // and the others would still record.
  void Upload(int32_t, const void*) override {}
  void Upload(int32_t, const float*) override {}
  void Upload(int32_t, const uint32_t*) override {}
  void Bind() override {}
};
class TQuietTexture : public TRecordingTexture {
 public:
  using TRecordingTexture::TRecordingTexture;
  void Bind(int32_t) override {}
};
class TQuietDevice : public TRecordingDevice {
 public:
  // The factories matter as much as the silent calls: a plain recording shader, buffer or texture
  // would go on writing its calls down.
  TShader* CreateShader() override { return new TQuietShader(this); }
  TBuffer* CreateBuffer(bool isIndex, bool, int32_t) override { return new TQuietBuffer(this, isIndex); }
  TTexture* CreateTexture() override { return new TQuietTexture(this); }
  void SetVertexLayout(TVertexAttribute, TVertexAttribute) override {}
  void SetBlendFunc(TBlendFactor, TBlendFactor, TBlendFactor, TBlendFactor) override {}
  // Adds up indices, not calls, so a missing or doubled slot shows in the total.
  void DrawIndexedTriangles(int32_t, int32_t count) override { drawn += count; }
  int64_t drawn = 0;
};

TEST(SkeletonDrawingQuiet, ASecondFrameAllocatesNothing) {
  InstallPictureHooks();
  TempTree tree;
  WritePictureFile(tree.At("arm.png"), PatternImage(10, 10, true, 3), false);
  WritePictureFile(tree.At("cloth.png"), PatternImage(8, 8, true, 4), false);
  auto* quiet = new TQuietDevice();
  GraphicsDevice = quiet;
  auto manager = std::make_unique<TGraphicsManager>(false, false, 1024, 0, 1024, false, false, false, 640, 480);
  // This test has no fixture, so it sets the device and manager globals itself, before Init and
  // before a player can draw.
  GraphicsManager = manager.get();
  TPoint render{640, 480};
  TRect viewport;
  ASSERT_TRUE(manager->Init(TPoint(640, 480), render, viewport));
  {
    BonesSystem_Spine player;
    TRigSpec spec = Rig(Animations("a", 1));
    spec.paths = {"arm"};
    spec.meshVertices = 30;
    LoadText(player, "one.json", RigText(spec), nullptr, Folder(tree));
    const int32_t h = player.PlayAnimation("a0", true);
    player.SeekAnimation(h, 0.1f, false);
    player.Draw(h, TMatrix3(), 1, 1, 1, 1);
    // The first frame is the warm-up, in which pictures are loaded and buffers created. It draws 6
    // indices for the region and 30 for the mesh of 30 vertices.
    ASSERT_EQ(quiet->drawn, 6 + 30);
    int64_t allocations = 0;
    {
      // The counter has a scope of its own and is read inside it, so what the test macros allocate
      // afterwards is not counted.
      TAllocationCount count;
      player.SeekAnimation(h, 0.2f, false);
      // The time and the alpha differ from the first frame, so the zero covers a real change of
      // pose and tint.
      player.Draw(h, TMatrix3(), 1, 1, 1, 0.5f);
      player.GetBounds(h);
      allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(quiet->drawn, 2 * (6 + 30));
  }
  // The player's scope has ended by now, so its pictures are let go before the cache is emptied
  // and the manager destroyed.
  manager->ClearTextureCache();
  manager.reset();
}

}  // namespace skeleton_drawing_test
