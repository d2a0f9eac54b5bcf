// TModel::Draw of spider.fbx on the OpenGL device (run under Xvfb), with the
// colour pass only and with every pass on (projected shadow, toon, outline of
// width 14, occlusion), against a bare indexed draw of the same meshes with
// "3d_diffuse.bin" into the same multisampled target, in one run. Target:
// the colour pass alone at most 1.2x the bare draw. BareIndexedDrawResolved
// adds to the bare draw what every model draw must also do (clear the main
// target, resolve into it, build its mipmaps) over the whole image, so that
// the colour pass, which does it only over the rectangle the draws can touch
// (its share of the image in the counter "region"), can be read against
// both. The bare rows' targets hold the whole image; the model's hold the
// box around it, and ModelDrawColourPassWholeTargets draws it into targets of
// the whole image as it was before they were sized, ModelDrawColourPassSamples
// with 1, 2 and 4 samples per pixel (the counter "target" is the box's share
// of the image). Each iteration ends with glFinish, so the rows time the
// drawing, not its queueing.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "effects/models/model.h"
#include "effects/models/model_math.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/gl/support/gl_manager.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/test_paths.h"

namespace {

const TString kSpider = u"/usr/share/assimp/models/FBX/spider.fbx";

struct TWorld {
  TGLManagerSetup setup;
  TKestraluneGame game;
  TKesObjRef plain;  // no outfit: colour pass only
  TKesObjRef full;
  bool ok = false;

  TWorld() {
    SetLogLevel(-1);
    if (!setup.Open(64, 64)) return;
    InstallPictureHooks();
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(KES_TEST_DATA_DIR);
    int32_t version = -1;
    const bool loaded = game.Load(u"game_fixture.xml", TString(), false, 2, &version, nullptr, nullptr);
    std::filesystem::current_path(before);
    if (!loaded) return;
    full = TKesObjRef(game.FindObject(TObjectId(0, schema::table::Outfits)));
    namespace id = schema::id;
    full.SetInt(id::OutfitModelShadow, 2, kSetSilent);
    full.SetInt(id::OutfitModelAmbientOcclusion, 60, kSetSilent);
    full.SetBool(id::OutfitModelShowOutline, true, kSetSilent);
    full.SetInt(id::OutfitModelOutlineWidth, 14, kSetSilent);
    full.SetBool(id::OutfitModelUseToonShading, true, kSetSilent);
    ok = true;
  }
};

TWorld& World() {
  static TWorld* world = new TWorld();
  return *world;
}

std::unique_ptr<TModel> ReadSpider(const TKesObjRef& outfit) {
  auto model = std::make_unique<TModel>();
  if (!model->Import(kSpider, outfit) || !model->Read()) return nullptr;
  model->Update(30);
  return model;
}

// With `wholeTargets` the targets hold the whole image (as before they were
// sized to the model's box); `samples` per pixel of the multisampled target.
// The picture is forgotten before each draw: a still model would keep it.
void DrawRow(benchmark::State& state, bool everyPass, bool wholeTargets = false, int32_t samples = kModelSamples) {
  TWorld& world = World();
  if (!world.ok) {
    state.SkipWithError("no OpenGL device or game fixture");
    return;
  }
  std::unique_ptr<TModel> model = ReadSpider(everyPass ? world.full : world.plain);
  if (!model) {
    state.SkipWithError("spider.fbx does not read");
    return;
  }
  model->SetSizeTargetsToModel(!wholeTargets);
  model->SetSampleCount(samples);
  model->Draw(0, 0, nullptr);
  for (auto _ : state) {
    model->ForgetPicture();
    model->Draw(0, 0, nullptr);
    glFinish();
  }
  const TModelImageRegion box = model->GetTargetBox();
  state.counters["target"] = double(box.Area()) / (double(kModelTargetSize) * kModelTargetSize);
  // The share of the image that each draw clears, resolves and mipmaps.
  const TModelImageRegion region = model->GetDirtyRegion();
  state.counters["region"] =
      double(region.x1 - region.x0) * double(region.y1 - region.y0) / (double(kModelTargetSize) * kModelTargetSize);
}

void ModelDrawColourPass(benchmark::State& state) { DrawRow(state, false); }
void ModelDrawEveryPass(benchmark::State& state) { DrawRow(state, true); }
void ModelDrawColourPassWholeTargets(benchmark::State& state) { DrawRow(state, false, true); }
// The colour pass with 1, 2 and 4 samples per pixel.
void ModelDrawColourPassSamples(benchmark::State& state) {
  DrawRow(state, false, false, static_cast<int32_t>(state.range(0)));
}

// The meshes drawn once each with the diffuse program, nothing around them.
// With `required`, also what every draw of the model must do around its
// meshes: the main target cleared, the resolve into it and its mipmaps.
void BareRow(benchmark::State& state, bool required) {
  TWorld& world = World();
  if (!world.ok) {
    state.SkipWithError("no OpenGL device or game fixture");
    return;
  }
  std::unique_ptr<TModel> model = ReadSpider(world.plain);
  if (!model) {
    state.SkipWithError("spider.fbx does not read");
    return;
  }
  // The baseline's targets hold the whole image.
  model->SetSizeTargetsToModel(false);
  model->Draw(0, 0, nullptr);
  TGraphicsSubSystem* device = GraphicsDevice;
  TShader* shader = model->GetShader(TModelShader::Diffuse);
  const TMatrix4 mvp = MatrixProduct(
      MatrixProduct(model->GetCamera()->GetProjection(), model->GetCamera()->GetView()), model->GetModelMatrix());
  const int32_t position = shader->GetAttribLocation("inPosition"), normal = shader->GetAttribLocation("inNormal"),
                colour = shader->GetAttribLocation("inColor");
  // Unset, the bone matrices are zero and every vertex falls on the origin:
  // nothing would be rasterised. Identity bones and the model's light give
  // the rest pose lit as the colour pass lights it, set once before timing.
  std::vector<float> bones(size_t(kModelMaxBones) * 16, 0.0f);
  for (int b = 0; b < kModelMaxBones; ++b)
    for (int k = 0; k < 4; ++k) bones[size_t(b * 16 + k * 5)] = 1.0f;
  shader->SetMat4Array("boneMatrices", kModelMaxBones, bones.data());
  const TVector3 light = model->GetLight()->GetPosition();
  const TVector4 ambient = model->GetLight()->GetAmbientColor(), diffuse = model->GetLight()->GetDiffuseColor();
  shader->SetVec3("lightPosition", light.x, light.y, light.z);
  shader->SetVec4("lightAmbientColor", ambient.x, ambient.y, ambient.z, ambient.w);
  shader->SetVec4("lightDiffuseColor", diffuse.x, diffuse.y, diffuse.z, diffuse.w);
  shader->SetInt("useTexture", 0);
  device->SetClearColor(0, 0, 0, 0);
  auto draw = [&] {
    model->GetMultisampleTarget()->BindAsTarget();
    device->Clear(true);
    device->SetDepthTest(true);
    shader->Use();
    shader->SetMat4("modelMatrix", model->GetModelMatrix());
    shader->SetMat4("modelViewProjectionMatrix", mvp);
    for (const TModelMesh* mesh : model->GetMeshes()) {
      if (!mesh) continue;
      device->SetVertexAttribute(position, 4, kModelVertexBytes, 0, 4);
      device->SetVertexAttribute(normal, 3, kModelVertexBytes, 16, 4);
      device->SetVertexAttribute(colour, 4, kModelVertexBytes, 28, 1);
      mesh->indexBuffer->Bind();
      mesh->vertexBuffer->Bind();
      device->DrawIndexedTriangles(0, mesh->faceCount * 3);
    }
  };
  // A baseline that draws nothing would measure nothing.
  draw();
  model->GetMultisampleTarget()->BlitTo(model->GetMainTarget());
  model->GetMainTarget()->BindAsTarget();
  std::vector<uint8_t> pixels(size_t(1024) * 1024 * 4);
  glReadPixels(0, 0, 1024, 1024, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int64_t covered = 0;
  for (size_t i = 3; i < pixels.size(); i += 4) covered += pixels[i] > 0;
  if (covered < 1000) {
    state.SkipWithError("the bare draw covers no pixels");
    return;
  }
  for (auto _ : state) {
    if (required) {
      model->GetMainTarget()->BindAsTarget();
      device->Clear(false);
    }
    draw();
    if (required) {
      model->GetMultisampleTarget()->BlitTo(model->GetMainTarget());
      model->GetMainTarget()->GenerateMipmaps();
    }
    device->BindBackBuffer();
    glFinish();
  }
  state.counters["covered"] = double(covered);
}

void BareIndexedDraw(benchmark::State& state) { BareRow(state, false); }
void BareIndexedDrawResolved(benchmark::State& state) { BareRow(state, true); }

}  // namespace

BENCHMARK(BareIndexedDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BareIndexedDrawResolved)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDrawColourPass)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDrawEveryPass)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDrawColourPassWholeTargets)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDrawColourPassSamples)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
