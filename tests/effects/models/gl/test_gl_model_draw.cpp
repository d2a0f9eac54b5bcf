// Packaged models drawn by the OpenGL device into their 1024-pixel image:
// transparent where the model is not, lit where it is, and a skinned pose
// that moves pixels between two times.
#include <GL/glew.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "effects/models/model.h"
#include "pictures/picture_io.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace {

struct TImage {
  std::vector<uint8_t> rgba;  // rows bottom-up, as OpenGL reads them
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * 1024 + size_t(x)) * 4]; }
  int Covered() const {
    int n = 0;
    for (size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] > 0;
    return n;
  }
};

// The model's whole image: its target holds the target box's part of it,
// and the rest is transparent.
TImage ReadMainTarget(TModel& model) {
  TImage image;
  image.rgba.assign(1024 * 1024 * 4, 0);
  const TModelImageRegion box = model.GetTargetBox();
  const int w = box.x1 - box.x0, h = box.y1 - box.y0;
  std::vector<uint8_t> part(size_t(w) * size_t(h) * 4);
  TFramebuffer* previous = GraphicsDevice->GetCurrentTarget();
  model.GetMainTarget()->BindAsTarget();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
  if (previous)
    previous->BindAsTarget();
  else
    GraphicsDevice->BindBackBuffer();
  for (int y = 0; y < h; ++y)
    std::copy_n(&part[size_t(y) * size_t(w) * 4], size_t(w) * 4,
                &image.rgba[(size_t(y + box.y0) * 1024 + size_t(box.x0)) * 4]);
  return image;
}

class GLModelDrawTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(setup.Open(window.x, window.y)) << setup.error;
    InstallPictureHooks();
  }
  void TearDown() override { setup.Close(); }
  TGLManagerSetup setup;
  TPoint window{64, 64};
};

TEST_F(GLModelDrawTest, BoxIsLitInsideAndTransparentOutside) {
  TModel model;
  // Without an outfit: white light, no shadow, outline or occlusion.
  ASSERT_TRUE(model.Import(u"/usr/share/assimp/models/OBJ/box.obj", TKesObjRef()));
  ASSERT_TRUE(model.Read());
  model.Draw(0, 0, nullptr);
  const TImage image = ReadMainTarget(model);
  for (auto [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 1023}, {1023, 1023}}) EXPECT_EQ(image.At(x, y)[3], 0) << x;
  // The middle of the projected bounds is covered and lit.
  const float* b = model.GetScreenBounds();
  const int x = int((b[0] + b[2]) * 0.5f * 1024), y = int((b[1] + b[3]) * 0.5f * 1024);
  const uint8_t* centre = image.At(x, y);
  EXPECT_EQ(centre[3], 255) << x << "," << y;
  EXPECT_GT(centre[0] + centre[1] + centre[2], 90);
  // Everything drawn lies inside the projected bounds (a pixel of slack).
  for (int py = 0; py < 1024; py += 7)
    for (int px = 0; px < 1024; px += 7) {
      if (image.At(px, py)[3] == 0) continue;
      EXPECT_GE(px + 2, int(b[0] * 1024));
      EXPECT_LE(px - 2, int(b[2] * 1024));
      EXPECT_GE(py + 2, int(b[3] * 1024));
      EXPECT_LE(py - 2, int(b[1] * 1024));
    }
  EXPECT_GT(image.Covered(), 1000);
}

TEST_F(GLModelDrawTest, ASkinnedPoseMovesPixelsAndAViewAngleTurnsTheModel) {
  TModel model;
  ASSERT_TRUE(model.Import(u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf", TKesObjRef()));
  ASSERT_TRUE(model.Read());
  const double rate = model.GetScene()->mAnimations[0]->mTicksPerSecond;
  // The skin is a flat strip: at -90 degrees it faces the camera; at 0 it is
  // seen edge on.
  model.Update(-90);
  model.Draw(0, rate, nullptr);
  const TImage rest = ReadMainTarget(model);
  model.Draw(1000, rate, nullptr);  // a quarter turn of the upper joint
  const TImage bent = ReadMainTarget(model);
  EXPECT_GT(rest.Covered(), 100);
  EXPECT_GT(bent.Covered(), 100);
  EXPECT_NE(rest.rgba, bent.rgba);
  model.Update(-45);
  model.Draw(0, rate, nullptr);
  const TImage turned = ReadMainTarget(model);
  EXPECT_GT(turned.Covered(), 100);
  EXPECT_LT(turned.Covered(), rest.Covered());  // narrower at an angle
  model.Update(0);
  model.Draw(0, rate, nullptr);
  EXPECT_EQ(ReadMainTarget(model).Covered(), 0);
}

}  // namespace

namespace {

// The box with the game fixture's outfit "Coat", its passes switched by the
// test.
class GLModelPassTest : public GLModelDrawTest {
 public:
  void SetUp() override {
    GLModelDrawTest::SetUp();
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(KES_TEST_DATA_DIR);
    int32_t version = -1;
    const bool loaded = game.Load(u"game_fixture.xml", TString(), false, 2, &version, nullptr, nullptr);
    std::filesystem::current_path(before);
    ASSERT_TRUE(loaded);
    coat = TKesObjRef(game.FindObject(TObjectId(0, schema::table::Outfits)));
    ASSERT_FALSE(coat.IsEmpty());
    Set(schema::id::OutfitModelShadow, 0);
    Set(schema::id::OutfitModelAmbientOcclusion, 0);
    Set(schema::id::OutfitCameraAngle, 30);
    Set(schema::id::OutfitModelScaleFactor, 60);
  }
  void Set(int32_t field, int32_t value) { ASSERT_TRUE(coat.SetInt(field, value, kSetSilent)); }
  void SetFlag(int32_t field, bool value) { ASSERT_TRUE(coat.SetBool(field, value, kSetSilent)); }
  TImage DrawBox(const TString& path = u"/usr/share/assimp/models/OBJ/box.obj") {
    TModel model;
    EXPECT_TRUE(model.Import(path, coat));
    EXPECT_TRUE(model.Read());
    model.Update(-60);
    // The frame's blending, as the frame loop leaves it for its drawers.
    GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
    model.Draw(0, 0, nullptr);
    return ReadMainTarget(model);
  }
  static int Sum(const uint8_t* p) { return p[0] + p[1] + p[2]; }

  TKestraluneGame game;
  TKesObjRef coat;
};

TEST_F(GLModelPassTest, TheOutlineRingsTheSilhouetteInItsColour) {
  const TImage plain = DrawBox();
  ASSERT_GT(plain.Covered(), 1000);
  SetFlag(schema::id::OutfitModelShowOutline, true);
  Set(schema::id::OutfitModelOutlineColor, 0x0000FF);  // red
  Set(schema::id::OutfitModelOutlineWidth, 14);
  const TImage outlined = DrawBox();
  int ring = 0, red = 0;
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      if (plain.At(x, y)[3] != 0 || outlined.At(x, y)[3] < 128) continue;
      ++ring;
      const uint8_t* p = outlined.At(x, y);
      red += p[0] > 2 * p[1] + 10 && p[0] > 2 * p[2] + 10;
    }
  EXPECT_GT(ring, 200);
  EXPECT_GT(red, ring * 9 / 10) << red << " of " << ring;
}

TEST_F(GLModelPassTest, ShadowsAddDarkPixelsBelowTheModel) {
  // A box standing on y = 0, where the shadow lies, small against its shadow.
  TempTree tree;
  std::string obj;
  for (int i = 0; i < 8; ++i)
    obj += "v " + std::to_string(i & 1 ? 0.5 : -0.5) + " " + std::to_string(i & 2 ? 1 : 0) + " " +
           std::to_string(i & 4 ? 0.5 : -0.5) + "\n";
  obj += "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
  tree.WriteFile("standing.obj", obj);
  const TString path = tree.Wide("standing.obj");
  Set(schema::id::OutfitModelScaleFactor, 30);
  Set(schema::id::OutfitModelShadowVisibility, 100);
  const TImage plain = DrawBox(path);
  // The image shows the scene upside down (the picture is drawn with its
  // rows turned), so the box's foot on screen is its highest row here.
  int boxFoot = -1;
  for (int y = 1023; y >= 0 && boxFoot < 0; --y)
    for (int x = 0; x < 1024; ++x)
      if (plain.At(x, y)[3] != 0) {
        boxFoot = y;
        break;
      }
  ASSERT_GE(boxFoot, 0);
  for (int mode : {1, 2}) {
    Set(schema::id::OutfitModelShadow, mode);
    const TImage shadowed = DrawBox(path);
    int added = 0, dark = 0, below = 0;
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024; ++x) {
        if (plain.At(x, y)[3] != 0 || shadowed.At(x, y)[3] == 0) continue;
        ++added;
        dark += Sum(shadowed.At(x, y)) < 60;
        below += y > boxFoot;
      }
    EXPECT_GT(added, 500) << "mode " << mode;
    EXPECT_GT(dark, added * 9 / 10) << "mode " << mode;
    EXPECT_GT(below, 0) << "mode " << mode;
  }
}

TEST_F(GLModelPassTest, TheScreenRectangleAndTheOriginCoverTheDrawing) {
  TModel model;
  ASSERT_TRUE(model.Import(u"/usr/share/assimp/models/OBJ/box.obj", coat));
  ASSERT_TRUE(model.Read());
  model.Update(-60);
  model.Draw(0, 0, nullptr);
  const TImage image = ReadMainTarget(model);
  const TRect rect = model.GetScreenRect(TRect(0, 0, 1024, 1024));
  ASSERT_LT(rect.width, 1024);  // the model's own rectangle, not the one given
  ASSERT_LT(rect.height, 1024);
  // Rows on screen run top-down, the image's bottom-up.
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      if (image.At(x, y)[3] == 0) continue;
      const int row = 1023 - y;
      ASSERT_TRUE(x >= rect.x && x < rect.x + rect.width && row >= rect.y && row < rect.y + rect.height)
          << x << "," << row << " outside " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    }
  // The model's origin (the box's centre) is drawn.
  const TPoint origin = model.GetOriginPoint();
  ASSERT_TRUE(origin.x >= 0 && origin.x < 1024 && origin.y >= 0 && origin.y < 1024);
  EXPECT_EQ(image.At(origin.x, origin.y)[3], 255);
}

TEST_F(GLModelPassTest, ToonShadingDrawsBands) {
  // The share of interior pixels in the four most common red values.
  auto bandShare = [&](const TImage& image) {
    std::map<int, int> counts;
    int interior = 0;
    for (int y = 1; y < 1023; ++y)
      for (int x = 1; x < 1023; ++x) {
        if (image.At(x, y)[3] != 255 || image.At(x - 1, y)[3] != 255 || image.At(x + 1, y)[3] != 255 ||
            image.At(x, y - 1)[3] != 255 || image.At(x, y + 1)[3] != 255)
          continue;
        ++counts[image.At(x, y)[0]];
        ++interior;
      }
    std::vector<int> sizes;
    for (const auto& [value, n] : counts) sizes.push_back(n);
    std::sort(sizes.rbegin(), sizes.rend());
    int top = 0;
    for (size_t i = 0; i < sizes.size() && i < 4; ++i) top += sizes[i];
    return interior ? double(top) / interior : 0.0;
  };
  const TString spider = u"/usr/share/assimp/models/FBX/spider.fbx";
  Set(schema::id::OutfitModelScaleFactor, 100);
  const double smooth = bandShare(DrawBox(spider));
  SetFlag(schema::id::OutfitModelUseToonShading, true);
  Set(schema::id::OutfitModelToonNuances, 3);
  const double banded = bandShare(DrawBox(spider));
  EXPECT_GT(banded, 0.8) << "smooth " << smooth;
  EXPECT_LT(smooth, banded - 0.2);
}

// Every level of the model's target, level 0 first.
std::vector<std::vector<uint8_t>> ReadLevels(TModel& model) {
  std::vector<std::vector<uint8_t>> levels;
  model.GetMainTarget()->BindColour(0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const int width = model.GetMainTarget()->width, height = model.GetMainTarget()->height;
  for (int level = 0; (width >> level) >= 1 || (height >> level) >= 1; ++level) {
    levels.emplace_back(size_t(std::max(width >> level, 1)) * size_t(std::max(height >> level, 1)) * 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
  }
  return levels;
}

TEST_F(GLModelPassTest, DrawsOfTheTouchedPixelsGiveTheWholeImageOnEveryLevel) {
  namespace id = schema::id;
  const char16_t* kBox = u"/usr/share/assimp/models/OBJ/box.obj";
  const char16_t* kSkin = u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
  struct TStep {
    int32_t angle, elapsedMs;
  };
  struct TCase {
    const char* name;
    const char16_t* path;
    int32_t shadow, occlusion, outlineWidth;  // outline width 0: no outline
    bool toon;
    std::vector<TStep> steps;
  } cases[] = {
      {"colour", kBox, 0, 0, 0, false, {{-60, 0}, {-20, 0}, {30, 0}}},
      {"skin", kSkin, 0, 0, 0, false, {{-90, 0}, {-90, 1000}, {-45, 1500}}},
      {"blob", kBox, 1, 0, 0, false, {{-60, 0}, {10, 0}}},
      {"every pass", kBox, 2, 60, 14, true, {{-60, 0}, {0, 0}}},
  };
  for (const TCase& c : cases) {
    Set(id::OutfitModelShadow, c.shadow);
    Set(id::OutfitModelShadowVisibility, 100);
    Set(id::OutfitModelAmbientOcclusion, c.occlusion);
    SetFlag(id::OutfitModelShowOutline, c.outlineWidth > 0);
    Set(id::OutfitModelOutlineWidth, c.outlineWidth);
    SetFlag(id::OutfitModelUseToonShading, c.toon);
    TModel regions, whole;
    for (TModel* model : {&regions, &whole}) {
      SeedModelNoise(5);  // the same occlusion noise for both
      ASSERT_TRUE(model->Import(c.path, coat)) << c.name;
      ASSERT_TRUE(model->Read()) << c.name;
    }
    whole.SetDrawWholeImage(true);
    const double rate = regions.GetScene()->mNumAnimations ? regions.GetScene()->mAnimations[0]->mTicksPerSecond : 0;
    int partial = 0, sameTargets = 0;
    for (const TStep& step : c.steps) {
      const TModelImageRegion before = regions.GetDirtyRegion(), boxBefore = regions.GetTargetBox();
      for (TModel* model : {&regions, &whole}) {
        model->Update(step.angle);
        GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
        model->Draw(step.elapsedMs, rate, nullptr);
      }
      // Both fit their targets to the same pixels.
      ASSERT_EQ(regions.GetTargetBox(), whole.GetTargetBox()) << c.name;
      const TModelImageRegion box = regions.GetTargetBox();
      // New targets are drawn whole.
      const bool kept = &step != &c.steps.front() && box == boxBefore;
      sameTargets += kept;
      partial += kept && before.Union(regions.GetDirtyRegion()).Intersection(box) != box;
      const auto got = ReadLevels(regions), want = ReadLevels(whole);
      ASSERT_EQ(got.size(), want.size()) << c.name;
      for (size_t level = 0; level < want.size(); ++level) {
        size_t differing = 0;
        for (size_t i = 0; i < want[level].size(); ++i) differing += got[level][i] != want[level][i];
        EXPECT_EQ(differing, 0u) << c.name << " at " << step.angle << " degrees, " << step.elapsedMs << " ms, level "
                                 << level;
      }
    }
    // Every draw on the targets of the draw before covered less than them,
    // and there was one, or nothing was compared.
    EXPECT_EQ(partial, sameTargets) << c.name;
    EXPECT_GT(sameTargets, 0) << c.name;
  }
}

TEST_F(GLModelPassTest, OcclusionOnlyDarkens) {
  const TImage plain = DrawBox();
  Set(schema::id::OutfitModelAmbientOcclusion, 100);
  SeedModelNoise(5);
  const TImage occluded = DrawBox();
  int darker = 0;
  for (int y = 0; y < 1024; y += 3)
    for (int x = 0; x < 1024; x += 3) {
      if (plain.At(x, y)[3] != 255) continue;
      EXPECT_LE(Sum(occluded.At(x, y)), Sum(plain.At(x, y)) + 9) << x << "," << y;
      darker += Sum(occluded.At(x, y)) + 9 < Sum(plain.At(x, y));
    }
  EXPECT_GT(darker, 0);
}

}  // namespace

namespace {

// The model's picture shown on a window of its own size, as a scene shows
// it: only the texels the draw painted are filled, and the window gets the
// pixels it gets when the whole image is filled.
class GLModelShowTest : public GLModelPassTest {
 public:
  GLModelShowTest() { window = TPoint(kModelTargetSize / 2, kModelTargetSize / 2); }
  std::vector<uint8_t> Show(TPictureIO& picture, bool onlyPainted, float scale, TPoint at, bool mirrored) {
    TTextureTile& tile = picture.GetTextureEntry()->tiles.front();
    const bool painted = tile.paintedKnown;
    tile.paintedKnown = painted && onlyPainted;
    GraphicsDevice->BindBackBuffer();
    GraphicsDevice->SetClearColor(0.2f, 0.3f, 0.4f, 1);
    GraphicsDevice->Clear(false);
    picture.SetPosition(at);
    picture.SetMirrored(mirrored);
    TPictureDrawParams params;
    params.scale = scale;
    EXPECT_TRUE(picture.Draw(params));
    tile.paintedKnown = painted;
    std::vector<uint8_t> pixels(size_t(window.x) * size_t(window.y) * 4);
    glReadPixels(0, 0, window.x, window.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
};

TEST_F(GLModelShowTest, ShowingOnlyThePaintedTexelsGivesThePixelsOfTheWholeImage) {
  TModel model;
  ASSERT_TRUE(model.Import(u"/usr/share/assimp/models/OBJ/box.obj", coat));
  ASSERT_TRUE(model.Read());
  model.Update(-60);
  GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
  model.Draw(0, 0, nullptr);
  TPictureIO* picture = model.GetPicture();
  ASSERT_NE(picture, nullptr);
  const TTextureTile& tile = picture->GetTextureEntry()->tiles.front();
  ASSERT_TRUE(tile.paintedKnown);
  const int64_t painted = int64_t(tile.paintedX1 - tile.paintedX0) * (tile.paintedY1 - tile.paintedY0);
  EXPECT_GT(painted, 0);
  EXPECT_LT(painted, int64_t(kModelTargetSize) * kModelTargetSize / 8);
  struct TCase {
    float scale;
    TPoint at;
    bool mirrored;
  } cases[] = {{1, {-256, -256}, false}, {0.5f, {0, 0}, false},     {0.37f, {31, 7}, false},
               {0.5f, {3, 0}, true},     {0.11f, {200, 90}, false}, {1.3f, {-500, -420}, false}};
  for (const TCase& c : cases) {
    const std::vector<uint8_t> part = Show(*picture, true, c.scale, c.at, c.mirrored);
    const std::vector<uint8_t> whole = Show(*picture, false, c.scale, c.at, c.mirrored);
    size_t differing = 0, model_pixels = 0;
    for (size_t i = 0; i < part.size(); i += 4) {
      differing += !std::equal(&part[i], &part[i] + 4, &whole[i]);
      model_pixels += whole[i] != part[0] || whole[i + 1] != part[1] || whole[i + 2] != part[2];
    }
    EXPECT_EQ(differing, 0u) << c.scale << " at " << c.at.x << "," << c.at.y;
    // The box is on the window in every case, so the comparison sees it.
    EXPECT_GT(model_pixels, 10u) << c.scale;
  }
}

// A model whose targets hold only its box shows on screen as the model drawn
// into the whole image does (the picture before targets were sized), at any
// scale, place and mirroring, and for a model that grows.
TEST_F(GLModelShowTest, ATargetSizedToTheBoxShowsThePixelsOfTheWholeImage) {
  const char16_t* kBox = u"/usr/share/assimp/models/OBJ/box.obj";
  const char16_t* kSkin = u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
  struct TModelCase {
    const char* name;
    const char16_t* path;
    int32_t shadow, scale, angle;
  } models[] = {{"box", kBox, 0, 60, -60}, {"blob", kBox, 1, 40, -30}, {"skin", kSkin, 0, 100, -90}};
  struct TShowCase {
    float scale;
    TPoint at;
    bool mirrored;
  } shows[] = {{1, {-256, -256}, false}, {0.5f, {0, 0}, false},   {0.37f, {31, 7}, false},
               {0.5f, {3, 0}, true},     {0.11f, {200, 90}, false}, {0.03f, {250, 250}, false}};
  for (const TModelCase& c : models) {
    Set(schema::id::OutfitModelShadow, c.shadow);
    Set(schema::id::OutfitModelShadowVisibility, 100);
    TModel sized, whole;
    whole.SetSizeTargetsToModel(false);
    // Drawn small first, then grown: the sized model makes larger targets.
    for (int32_t scale : {c.scale / 3, c.scale}) {
      Set(schema::id::OutfitModelScaleFactor, scale);
      for (TModel* model : {&sized, &whole}) {
        if (!model->IsRead()) {
          ASSERT_TRUE(model->Import(c.path, coat)) << c.name;
          ASSERT_TRUE(model->Read()) << c.name;
        }
        model->Update(c.angle);
        GraphicsDevice->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
        model->Draw(0, 0, nullptr);
      }
      const TModelImageRegion box = sized.GetTargetBox();
      ASSERT_LT(box.Area(), int64_t(kModelTargetSize) * kModelTargetSize / 2) << c.name << " " << scale;
      ASSERT_EQ(whole.GetTargetBox(), TModelImageRegion::Whole());
      for (const TShowCase& show : shows) {
        const std::vector<uint8_t> got = Show(*sized.GetPicture(), true, show.scale, show.at, show.mirrored);
        const std::vector<uint8_t> want = Show(*whole.GetPicture(), true, show.scale, show.at, show.mirrored);
        size_t modelPixels = 0, off = 0;
        int worst = 0;
        for (size_t i = 0; i < want.size(); i += 4) {
          modelPixels += want[i] != want[0] || want[i + 1] != want[1] || want[i + 2] != want[2];
          int d = 0;
          for (size_t k = 0; k < 4; ++k) d = std::max(d, std::abs(int(got[i + k]) - int(want[i + k])));
          worst = std::max(worst, d);
          off += d > 2;
        }
        const std::string where = std::string(c.name) + " scale " + std::to_string(scale) + " shown at " +
                                  std::to_string(show.scale);
        if (show.scale >= 0.1f) {
          EXPECT_GT(modelPixels, 10u) << where;
        }
        // Rounding of the crop moves an edge sample now and then.
        EXPECT_LE(off, modelPixels / 100 + 2) << where << ", worst " << worst;
        EXPECT_LE(worst, 64) << where;
      }
    }
  }
}

}  // namespace
