// Drawing on the recording device: which targets each pass binds, what each
// mesh is drawn with, the dilation order of the outline, and the device state
// a draw leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "effects/models/model.h"
#include "model_fixture.h"
#include "model_scenes.h"
#include "pictures/support/picture_io_fixture.h"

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
