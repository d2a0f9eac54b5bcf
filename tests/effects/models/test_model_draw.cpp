// Drawing on the recording device: which targets each pass binds, what each
// mesh is drawn with, the dilation order of the outline, and the device state
// a draw leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "effects/models/model.h"
#include "effects/models/model_math.h"
#include "model_fixture.h"
#include "model_scenes.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/texture_pages.h"

namespace {

using namespace modeltest;
namespace id = schema::id;

int IdOf(TFramebuffer* target) { return target ? static_cast<TRecordingFramebuffer*>(target)->id : -1; }

class ModelDrawTest : public ModelTest {
 public:
  void SetUp() override {
    ModelTest::SetUp();
    LoadCoat();
    // The plain case: no shadow, outline or occlusion.
    Set(id::OutfitModelShadow, 0);
    Set(id::OutfitModelAmbientOcclusion, 0);
  }
  void Set(int32_t field, int32_t value) { ASSERT_TRUE(coat.SetInt(field, value, kSetSilent)); }
  void SetFlag(int32_t field, bool value) { ASSERT_TRUE(coat.SetBool(field, value, kSetSilent)); }
  std::unique_ptr<TModel> Read(aiScene* scene, const std::vector<TCompactString>& textures = {}) {
    auto model = std::make_unique<TModel>();
    model->SetTextureFiles(textures);
    EXPECT_TRUE(model->ImportScene(tree.Wide("box.fbx"), coat, scene));
    EXPECT_TRUE(model->Read());
    return model;
  }
  // The calls of one draw.
  std::vector<std::string> Draw(TModel& model) {
    device->calls.clear();
    model.Draw(0, 0, nullptr);
    return device->calls;
  }
  static std::vector<std::string> Matching(const std::vector<std::string>& calls, const std::string& prefix,
                                           size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i].rfind(prefix, 0) == 0) out.push_back(calls[i]);
    return out;
  }
};

TEST_F(ModelDrawTest, ThePlainCaseBindsTwoTargetsAndDrawsEachMeshOnce) {
  auto model = Read(MakeScene({MakeMesh(5), MakeMesh(4)}));
  const std::vector<std::string> calls = Draw(*model);
  std::set<std::string> targets;
  for (const std::string& c : Matching(calls, "BindAsTarget ")) targets.insert(c);
  EXPECT_EQ(targets, (std::set<std::string>{"BindAsTarget " + std::to_string(IdOf(model->GetMainTarget())),
                                            "BindAsTarget " + std::to_string(IdOf(model->GetMultisampleTarget()))}));
  EXPECT_EQ(Matching(calls, "DrawIndexedTriangles"),
            (std::vector<std::string>{"DrawIndexedTriangles 0 9", "DrawIndexedTriangles 0 6"}));
  // Cleared transparent, resolved into the main target, mipmapped.
  EXPECT_EQ(Matching(calls, "SetClearColor").front(), "SetClearColor 0 0 0 0");
  EXPECT_EQ(Matching(calls, "BlitTo"),
            (std::vector<std::string>{"BlitTo " + std::to_string(IdOf(model->GetMultisampleTarget())) + " " +
                                      std::to_string(IdOf(model->GetMainTarget()))}));
}

TEST_F(ModelDrawTest, TheStateADrawLeaves) {
  auto model = Read(MakeScene({MakeMesh(3)}));
  TRecordingFramebuffer* before = static_cast<TRecordingFramebuffer*>(device->CreateFramebuffer());
  before->Create(false, false, false, 64, 64);
  before->BindAsTarget();
  Draw(*model);
  EXPECT_EQ(device->currentTarget, before);
  const std::vector<std::string> culling = Matching(device->calls, "SetCulling");
  const std::vector<std::string> depth = Matching(device->calls, "SetDepthTest");
  ASSERT_FALSE(culling.empty());
  EXPECT_EQ(culling.back(), "SetCulling 0");
  EXPECT_EQ(depth.back(), "SetDepthTest 0");
  delete before;
  // With the back buffer bound before, it is bound again.
  device->currentTarget = nullptr;
  Draw(*model);
  EXPECT_EQ(device->currentTarget, nullptr);
}

TEST_F(ModelDrawTest, OutlineDilationOrder) {
  SetFlag(id::OutfitModelShowOutline, true);
  struct TCase {
    int32_t width, passes;
    std::vector<char> writes;  // targets bound after the edge pass ('A', 'B', 'M' the multisampled)
    std::vector<char> reads;   // colour images read after it
  } cases[] = {
      {5, 5, {'M'}, {'A'}},
      {12, 6, {'B', 'M'}, {'A', 'B'}},
      {14, 7, {'B', 'A', 'M'}, {'A', 'B', 'A'}},
  };
  for (const TCase& c : cases) {
    Set(id::OutfitModelOutlineWidth, c.width);
    auto model = Read(MakeScene({MakeMesh(3)}));
    ASSERT_EQ(model->GetOutlinePasses(), c.passes);
    const std::vector<std::string> calls = Draw(*model);
    auto name = [&](const std::string& line) {
      const int n = std::stoi(line.substr(line.find(' ') + 1));
      return n == IdOf(model->GetEffectTargetA())       ? 'A'
             : n == IdOf(model->GetEffectTargetB())     ? 'B'
             : n == IdOf(model->GetMultisampleTarget()) ? 'M'
                                                        : '?';
    };
    const auto edge =
        std::find_if(calls.begin(), calls.end(), [](const std::string& l) { return l.rfind("BindDepth", 0) == 0; });
    ASSERT_NE(edge, calls.end());
    std::vector<char> writes, reads;
    for (auto it = edge; it != calls.end(); ++it) {
      if (it->rfind("BindAsTarget ", 0) == 0) writes.push_back(name(*it));
      if (it->rfind("BindColour ", 0) == 0) reads.push_back(name(*it));
    }
    // The draw ends by binding the back buffer, which is no target line.
    EXPECT_EQ(writes, c.writes) << c.width;
    EXPECT_EQ(reads, c.reads) << c.width;
  }
}

TEST_F(ModelDrawTest, TexturedAndUntexturedMeshes) {
  TRgbaImage image(2, 2);
  WritePictureFile(tree.At("skin.png"), image, false);
  aiMesh* textured = MakeMesh(3);  // no texture coordinates: sampled at 0, 0
  textured->mMaterialIndex = 0;
  aiMesh* plain = MakeMesh(3);
  plain->mMaterialIndex = 1;
  auto model = Read(MakeScene({textured, plain}, {MakeMaterial(nullptr), MakeMaterial(nullptr)}),
                    {TCompactString(tree.Wide("skin.png"))});
  ASSERT_NE(model->GetTextures()[0].texture, nullptr);
  const std::vector<std::string> calls = Draw(*model);
  const auto draws = std::find_if(calls.begin(), calls.end(),
                                  [](const std::string& l) { return l.rfind("DrawIndexedTriangles", 0) == 0; });
  ASSERT_NE(draws, calls.end());
  const size_t first = size_t(draws - calls.begin());
  const std::vector<std::string> before(calls.begin(), draws), after(draws + 1, calls.end());
  const std::string texCoord = "SetVertexAttribute 3 2 72 32 4", colour = "SetVertexAttribute 2 4 72 28 1";
  const int textureId = static_cast<TRecordingTexture*>(model->GetTextures()[0].texture)->id;
  EXPECT_NE(std::find(before.begin(), before.end(), texCoord), before.end());
  EXPECT_NE(std::find(before.begin(), before.end(), "BindTexture " + std::to_string(textureId) + " 0"), before.end());
  EXPECT_EQ(std::find(before.begin(), before.end(), colour), before.end());
  EXPECT_NE(std::find(after.begin(), after.end(), colour), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), texCoord), after.end());
  EXPECT_GT(first, 0u);
  auto* diffuse = static_cast<TRecordingShader*>(model->GetShader(TModelShader::Diffuse));
  EXPECT_EQ(diffuse->ints["useTexture"], 0);  // the last mesh drawn is the plain one
}

TEST_F(ModelDrawTest, EveryPassOnDrawsEachMeshThreeTimes) {
  Set(id::OutfitModelShadow, 2);
  Set(id::OutfitModelAmbientOcclusion, 50);
  SetFlag(id::OutfitModelShowOutline, true);
  auto model = Read(MakeScene({MakeMesh(3)}));
  const std::vector<std::string> calls = Draw(*model);
  // Geometry, normals and colour, then the shadow quad and five screen quads
  // (occlusion, two blurs, edge, outline blur).
  EXPECT_EQ(Matching(calls, "DrawIndexedTriangles 0 3").size(), 3u);
  EXPECT_EQ(Matching(calls, "DrawIndexedTriangles 0 6").size(), 6u);
}

// A region as the scissor and the region calls give it: x y w h.
std::string Rect(const TModelImageRegion& r) {
  return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1 - r.x0) + " " +
         std::to_string(r.y1 - r.y0);
}

TEST_F(ModelDrawTest, LaterDrawsClearResolveAndMipmapOnlyWhatTheyAndTheDrawBeforeTouch) {
  auto model = Read(MakeScene({MakeMesh(5), MakeMesh(4)}));
  const std::string ms = std::to_string(IdOf(model->GetMultisampleTarget()));
  const std::string main = std::to_string(IdOf(model->GetMainTarget()));
  auto wholeDraw = [&](const std::vector<std::string>& calls) {
    return Matching(calls, "EnableScissor").empty() &&
           Matching(calls, "BlitTo") == std::vector<std::string>{"BlitTo " + ms + " " + main} &&
           Matching(calls, "GenerateFramebufferMipmaps") ==
               std::vector<std::string>{"GenerateFramebufferMipmaps " + main} &&
           Matching(calls, "BlitRegionTo").empty();
  };
  struct TStep {
    int32_t angle;
    bool outline;    // on for this step (switching it on makes new targets)
    bool wholeFlag;  // the model told to draw the whole image
    bool whole;      // the draw covers the whole image
  } steps[] = {
      {-60, false, false, true},  // new targets hold anything
      // Each step changes the view: a draw with nothing changed draws nothing.
      {-59, false, false, false},
      {10, false, false, false},
      {10, true, false, true},
      {40, false, true, true},
      {41, false, false, true},  // the draw before was whole
      {42, false, false, false},
  };
  int index = 0;
  for (const TStep& step : steps) {
    SetFlag(id::OutfitModelShowOutline, step.outline);
    model->Update(step.angle);
    model->SetDrawWholeImage(step.wholeFlag);
    const TModelImageRegion before = model->GetDirtyRegion();
    const TModelImageRegion boxBefore = model->GetTargetBox();
    const TModelImageRegion drawn = model->ComputeDrawRegion();
    const std::vector<std::string> calls = Draw(*model);
    // The targets hold the box, and the scissor and the region calls count
    // in its pixels.
    const TModelImageRegion box = model->GetTargetBox();
    EXPECT_EQ(model->GetDirtyRegion(), step.wholeFlag ? box : drawn) << index;
    EXPECT_TRUE(box.Contains(model->GetDirtyRegion())) << index;
    if (step.whole) {
      EXPECT_TRUE(wholeDraw(calls)) << index;
    } else {
      EXPECT_EQ(box, boxBefore) << index;
      const TModelImageRegion touched = drawn.Union(before).Intersection(box);
      ASSERT_NE(touched, box) << index;
      const std::string rect = Rect({touched.x0 - box.x0, touched.y0 - box.y0, touched.x1 - box.x0,
                                     touched.y1 - box.y0});
      EXPECT_EQ(Matching(calls, "BlitRegionTo"),
                std::vector<std::string>{"BlitRegionTo " + ms + " " + main + " " + rect})
          << index;
      EXPECT_EQ(Matching(calls, "GenerateFramebufferMipmaps"),
                std::vector<std::string>{"GenerateFramebufferMipmapsRegion " + main + " " + rect})
          << index;
      EXPECT_TRUE(Matching(calls, "BlitTo").empty()) << index;
      // Every clear lies under the scissor, and the scissor is off for the
      // resolve.
      bool scissored = false;
      int clears = 0;
      for (const std::string& c : calls) {
        if (c.rfind("EnableScissor", 0) == 0) {
          EXPECT_EQ(c, "EnableScissor " + rect) << index;
          scissored = true;
        }
        if (c == "DisableScissor") scissored = false;
        if (c.rfind("Clear ", 0) == 0) {
          EXPECT_TRUE(scissored) << index << " " << c;
          ++clears;
        }
        if (c.rfind("BlitRegionTo", 0) == 0) {
          EXPECT_FALSE(scissored) << index;
        }
      }
      EXPECT_GE(clears, 2) << index;
      EXPECT_FALSE(scissored) << index;
    }
    ++index;
  }
}

// The main and the multisampled target are made the size of the box around
// the pixels the draw touches: small for a small model, larger when it grows,
// unchanged while it moves a little, the whole image for the screen passes.
TEST_F(ModelDrawTest, TheTargetsFollowTheModelsBox) {
  auto model = Read(MakeScene({MakeMesh(5), MakeMesh(4)}));
  const std::string ms = std::to_string(IdOf(model->GetMultisampleTarget()));
  const std::string main = std::to_string(IdOf(model->GetMainTarget()));
  struct TStep {
    const char* name;
    int32_t scale, angle;
    bool outline;
    bool newTargets;
  } steps[] = {
      {"small", 15, 10, false, true},       {"turned a little", 15, 12, false, false},
      {"grown", 45, 12, false, true},       {"grown more", 90, 12, false, true},
      {"outlined", 90, 12, true, true},     {"plain again", 90, 12, false, true},
      {"shrunk", 15, 12, false, true},
  };
  int64_t lastArea = 0;
  for (const TStep& step : steps) {
    Set(id::OutfitModelScaleFactor, step.scale);
    SetFlag(id::OutfitModelShowOutline, step.outline);
    model->Update(step.angle);
    const std::vector<std::string> calls = Draw(*model);
    const TModelImageRegion box = model->GetTargetBox();
    const TModelImageRegion drawn = model->ComputeDrawRegion();
    const std::string size = std::to_string(box.x1 - box.x0) + " " + std::to_string(box.y1 - box.y0);
    ASSERT_TRUE(box.Contains(drawn)) << step.name;
    EXPECT_EQ(model->GetMainTarget()->width, box.x1 - box.x0) << step.name;
    EXPECT_EQ(model->GetMainTarget()->height, box.y1 - box.y0) << step.name;
    EXPECT_EQ(Matching(calls, "CreateMultisampled"),
              step.newTargets ? std::vector<std::string>{"CreateMultisampled " + ms + " 0 1 " + size}
                              : std::vector<std::string>{})
        << step.name;
    EXPECT_EQ(Matching(calls, "CreateFramebuffer " + main),
              step.newTargets ? std::vector<std::string>{"CreateFramebuffer " + main + " 0 0 0 " + size}
                              : std::vector<std::string>{})
        << step.name;
    if (step.outline) {
      EXPECT_EQ(box, TModelImageRegion::Whole()) << step.name;
      continue;
    }
    // On the grid of the steps, and no more than a step of slack around
    // what is drawn.
    for (int32_t edge : {box.x0, box.y0, box.x1, box.y1}) EXPECT_EQ(edge % kModelTargetStep, 0) << step.name;
    EXPECT_LE(box.Area(), drawn.Grown(kModelTargetStep / 2).Snapped(kModelTargetStep).Area() * 2) << step.name;
    if (std::string(step.name) == "small") {
      EXPECT_LT(box.Area(), int64_t(kModelTargetSize) * kModelTargetSize / 8);
    }
    if (std::string(step.name).rfind("grown", 0) == 0) {
      EXPECT_GT(box.Area(), lastArea) << step.name;
    }
    lastArea = box.Area();
  }
}

TEST_F(ModelDrawTest, TheDrawRegionHoldsEveryProjectedVertexAndTheShadowQuad) {
  for (int32_t shadow : {0, 1, 2}) {
    Set(id::OutfitModelShadow, shadow);
    auto model = Read(MakeScene({MakeMesh(5), MakeMesh(4)}));
    for (int32_t angle : {-60, 0, 35}) {
      model->Update(angle);
      const TModelImageRegion region = model->ComputeDrawRegion();
      ASSERT_FALSE(region.IsEmpty()) << shadow << " " << angle;
      EXPECT_NE(region, TModelImageRegion::Whole()) << shadow << " " << angle;
      const TMatrix4 mvp = MatrixProduct(
          MatrixProduct(model->GetCamera()->GetProjection(), model->GetCamera()->GetView()), model->GetModelMatrix());
      auto expectInside = [&](const TMatrix4& m, float x, float y, float z) {
        const TVector4 c = TMatrix4::Transform(m, TVector4(x, y, z, 1));
        const float px = (c.x / c.w + 1) * 512, py = (c.y / c.w + 1) * 512;
        EXPECT_TRUE(px >= float(region.x0) && px <= float(region.x1) && py >= float(region.y0) &&
                    py <= float(region.y1))
            << shadow << " " << angle << ": " << px << "," << py;
      };
      // The corners of the box around all vertices, projected.
      float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
      for (const TModelMesh* mesh : model->GetMeshes())
        for (size_t i = 0; i + 3 < mesh->positions.size(); i += 4) {
          expectInside(mvp, mesh->positions[i], mesh->positions[i + 1], mesh->positions[i + 2]);
          for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], mesh->positions[i + size_t(k)]);
            high[k] = std::max(high[k], mesh->positions[i + size_t(k)]);
          }
        }
      float least[2] = {1e9f, 1e9f}, greatest[2] = {-1e9f, -1e9f};
      for (int corner = 0; corner < 8; ++corner) {
        const TVector4 c = TMatrix4::Transform(
            mvp,
            TVector4(corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2], 1));
        for (int k = 0; k < 2; ++k) {
          const float p = ((k ? c.y : c.x) / c.w + 1) * 512;
          least[k] = std::min(least[k], p);
          greatest[k] = std::max(greatest[k], p);
        }
      }
      const float d = model->GetShadowHalfSize();
      TMatrix4 flat = RotateMatrix(model->GetModelMatrix(), -model->GetRotationAngle(), TVector3(0, 1, 0));
      flat = ScaleMatrix(flat, model->GetShadowScale(), 1, model->GetShadowScale());
      const TMatrix4 projected =
          MatrixProduct(MatrixProduct(model->GetCamera()->GetProjection(), model->GetCamera()->GetView()), flat);
      if (shadow > 0)
        for (float x : {-d, d})
          for (float z : {-d, d}) expectInside(shadow == 1 ? mvp : projected, x, 0, z);
      // Without a shadow the rectangle is no wider than the box around the
      // model's vertices, projected, and a margin.
      if (shadow == 0) {
        EXPECT_GE(float(region.x0), least[0] - 4) << angle;
        EXPECT_LE(float(region.x1), greatest[0] + 4) << angle;
        EXPECT_GE(float(region.y0), least[1] - 4) << angle;
        EXPECT_LE(float(region.y1), greatest[1] + 4) << angle;
      }
    }
  }
}

TEST_F(ModelDrawTest, WeightsOutsideZeroToOneMakeTheRegionTheWholeImage) {
  struct TCase {
    float first, second;
    bool whole;
  } cases[] = {{0.5f, 0.5f, false}, {0.9f, 0.9f, true}, {1.5f, 0.0f, true}, {-0.5f, 0.2f, true}};
  for (const TCase& c : cases) {
    aiMesh* mesh = MakeMesh(4);
    AddBone(mesh, "root", {{0, c.first}, {1, 1}, {2, 1}, {3, 1}});
    if (c.second != 0) AddBone(mesh, "root", {{0, c.second}});
    auto model = Read(MakeScene({mesh}));
    ASSERT_NE(model->GetMeshes()[0], nullptr);
    EXPECT_EQ(model->ComputeDrawRegion() == TModelImageRegion::Whole(), c.whole) << c.first << " " << c.second;
  }
}

TEST_F(ModelDrawTest, AnUnreadModelOnlyLogs) {
  TModel model;
  ASSERT_TRUE(model.ImportScene(u"late.fbx", coat, MakeScene({MakeMesh(3)})));
  TLogCapture log;
  EXPECT_TRUE(Draw(model).empty());
  EXPECT_TRUE(log.Has("Draw error: The model \"late.fbx\" has not yet been read.")) << log.Joined();
}

TEST_F(ModelDrawTest, ThePoseIsEvaluatedAndTheFrameReported) {
  aiScene* scene = MakeScene({MakeMesh(3)});
  AddAnimation(scene, "walk", 30, 1, {{"root", TKeys{{{0, {0, 0, 0}}, {10, {1, 0, 0}}, {20, {2, 0, 0}}}, {}, {}}}});
  auto model = Read(scene);
  int32_t frame = -1;
  model->Draw(15000, 1, &frame);
  EXPECT_EQ(frame, 1);
}

}  // namespace

namespace {

using ModelKeepTest = ModelDrawTest;

// Whether a draw drew: targets bound, cleared, meshes drawn, resolved.
bool Drew(const std::vector<std::string>& calls) {
  for (const char* prefix : {"DrawIndexedTriangles", "Clear", "BlitTo", "BlitRegionTo", "BindAsTarget"})
    if (!ModelDrawTest::Matching(calls, prefix).empty()) return true;
  return false;
}

TEST_F(ModelKeepTest, AStillModelCostsNoDrawAndAnyChangeOfItsPictureDrawsAgain) {
  auto model = Read(MakeScene({MakeMesh(5), MakeMesh(4)}));
  model->Update(10);
  ASSERT_TRUE(Drew(Draw(*model)));
  // Nothing changed: the picture stays, and the device sees no call at all.
  EXPECT_TRUE(Draw(*model).empty());
  EXPECT_TRUE(model->IsPictureKept());
  struct TCase {
    const char* name;
    std::function<void()> change;
    bool draws;
  } cases[] = {
      {"the same settings read again", [&] { model->Update(10); }, false},
      {"another angle", [&] { model->Update(11); }, true},
      {"the light's colour", [&] { Set(id::OutfitLightColor, 0x123456), model->Update(11); }, true},
      {"the light's place", [&] { coat.SetFloat(id::OutfitLightPosX, 3.5f, kSetSilent), model->Update(11); }, true},
      {"the camera's height", [&] { Set(id::OutfitCameraHeight, 40), model->Update(11); }, true},
      {"the camera's angle", [&] { Set(id::OutfitCameraAngle, -30), model->Update(11); }, true},
      {"the scale", [&] { Set(id::OutfitModelScaleFactor, 60), model->Update(11); }, true},
      {"a blob shadow", [&] { Set(id::OutfitModelShadow, 1), model->Update(11); }, true},
      {"its visibility", [&] { Set(id::OutfitModelShadowVisibility, 20), model->Update(11); }, true},
      {"toon shading", [&] { SetFlag(id::OutfitModelUseToonShading, true), model->Update(11); }, true},
      {"the toon nuances", [&] { Set(id::OutfitModelToonNuances, 5), model->Update(11); }, true},
      {"an outline", [&] { SetFlag(id::OutfitModelShowOutline, true), model->Update(11); }, true},
      {"its colour", [&] { Set(id::OutfitModelOutlineColor, 0xFF), model->Update(11); }, true},
      {"its width", [&] { Set(id::OutfitModelOutlineWidth, 30), model->Update(11); }, true},
      {"occlusion", [&] { Set(id::OutfitModelAmbientOcclusion, 50), model->Update(11); }, true},
      {"its strength", [&] { Set(id::OutfitModelAmbientOcclusion, 80), model->Update(11); }, true},
      {"all of it read again", [&] { model->Update(11); }, false},
      {"the picture forgotten", [&] { model->ForgetPicture(); }, true},
      {"textures loaded again", [&] { model->LoadTextures(); }, true},
  };
  for (const TCase& c : cases) {
    c.change();
    const std::vector<std::string> calls = Draw(*model);
    EXPECT_EQ(Drew(calls), c.draws) << c.name;
    // The draw after any of them has nothing new to draw.
    EXPECT_TRUE(Draw(*model).empty()) << c.name;
  }
}

// What a frame showing a still model costs: no call into its targets, and
// one quad over the texels it painted (with the filter's reach), not over its
// whole 1024-texel image.
TEST_F(ModelKeepTest, AStillModelShownIsOneQuadOverItsBox) {
  auto model = Read(MakeScene({MakeMesh(5)}));
  model->Update(10);
  model->Draw(0, 0, nullptr);
  const TModelImageRegion drawn = model->GetDirtyRegion();
  ASSERT_FALSE(drawn.IsEmpty());
  ASSERT_LT((drawn.x1 - drawn.x0) * (drawn.y1 - drawn.y0), kModelTargetSize * kModelTargetSize / 4);
  TPictureIO* picture = model->GetPicture();
  ASSERT_NE(picture, nullptr);
  auto* buffer = static_cast<TRecordingBuffer*>(manager->StreamVertexBuffer());
  buffer->keepUploads = true;
  // The picture shows the target box's part of the image, its target only
  // that big.
  const TModelImageRegion box = model->GetTargetBox();
  ASSERT_TRUE(box.Contains(drawn));
  EXPECT_EQ(model->GetMainTarget()->width, box.x1 - box.x0);
  EXPECT_EQ(model->GetMainTarget()->height, box.y1 - box.y0);
  // At scale 1 a filter reaches 6 texels: the quad's corners in the picture
  // and in the box's texels.
  const float reach = 6, bx = float(box.x0), by = float(box.y0);
  const float bw = float(box.x1 - box.x0), bh = float(box.y1 - box.y0);
  const float x0 = std::max(bx, float(drawn.x0) - reach), x1 = std::min(bx + bw, float(drawn.x1) + reach);
  const float y0 = std::max(by, float(drawn.y0) - reach), y1 = std::min(by + bh, float(drawn.y1) + reach);
  for (int frame = 0; frame < 3; ++frame) {
    device->calls.clear();
    buffer->uploads.clear();
    model->Draw(0, 0, nullptr);
    EXPECT_TRUE(device->calls.empty()) << frame;
    picture->SetPosition(TPoint(0, 0));
    ASSERT_TRUE(picture->Draw(TPictureDrawParams()));
    EXPECT_EQ(Matching(device->calls, "DrawIndexedTriangles"), std::vector<std::string>{"DrawIndexedTriangles 0 6"});
    ASSERT_EQ(buffer->uploads.size(), 1u);
    ASSERT_EQ(buffer->uploads[0].size(), 64u);
    float v[16];
    std::memcpy(v, buffer->uploads[0].data(), sizeof(v));
    // Corners and texture coordinates, top left then bottom right.
    EXPECT_EQ((std::vector<float>{v[0], v[1], v[2], v[3], v[8], v[9], v[10], v[11]}),
              (std::vector<float>{x0, y0, (x0 - bx) / bw, (y0 - by) / bh, x1, y1, (x1 - bx) / bw, (y1 - by) / bh}));
  }
  // Without a known painted part (the whole target may hold colour) the quad
  // is the box's.
  picture->GetTextureEntry()->tiles.front().paintedKnown = false;
  buffer->uploads.clear();
  ASSERT_TRUE(picture->Draw(TPictureDrawParams()));
  ASSERT_EQ(buffer->uploads.size(), 1u);
  float v[16];
  std::memcpy(v, buffer->uploads[0].data(), sizeof(v));
  EXPECT_EQ((std::vector<float>{v[0], v[1], v[8], v[9]}), (std::vector<float>{bx, by, bx + bw, by + bh}));
}

// The pose counts: the same time draws nothing, another key's pose draws,
// and a time that poses the model as before draws nothing either.
TEST_F(ModelKeepTest, AnAnimatedModelDrawsWhenItsPoseChanges) {
  aiScene* scene = MakeScene({MakeMesh(3)});
  AddAnimation(scene, "walk", 30, 1, {{"root", TKeys{{{0, {0, 0, 0}}, {10, {1, 0, 0}}, {20, {2, 0, 0}}}, {}, {}}}});
  auto model = Read(scene);
  const auto drawAt = [&](int32_t ms) {
    device->calls.clear();
    model->Draw(ms, 1, nullptr);
    return Drew(device->calls);
  };
  EXPECT_TRUE(drawAt(0));
  EXPECT_FALSE(drawAt(0));
  EXPECT_TRUE(drawAt(15000));
  EXPECT_FALSE(drawAt(15000));
  // 30 ticks at one a second loop: 45 s poses as 15 s does.
  EXPECT_FALSE(drawAt(45000));
  EXPECT_TRUE(drawAt(5000));
}

}  // namespace
