// The model's read of spider.fbx (mesh conversion into device buffers, the
// targets and programs, the first view update) against Assimp's own import of
// the same bytes, in one run. The device records calls and keeps buffer bytes
// but gives render targets no pixels, whose 4 MiB clears would otherwise be
// most of what is timed. Target: the
// ModelRead row at most 0.5x the AssimpImport row. ModelPoseFrame is one
// frame of posing: Evaluate and the bone matrices of a 40-bone mesh.
#include <assimp/cexport.h>
#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "effects/models/model.h"
#include "effects/models/model_scenes.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace bench_models {

// Times three jobs on fixtures that are built once and then reused. AssimpImport and ModelRead
// start from the same bytes, import flags and property store, so their rows can be compared.
// ModelRead needs the global device and graphics manager, which SetUpDevice installs before its
// loop, and keeps import, copying and deletion out of its timing. ModelPoseFrame needs neither the
// file nor the device: it builds an animated scene in memory and steps an animator through it.
const char* kSpider = "/usr/share/assimp/models/FBX/spider.fbx";

// Read from disk on the first call and kept for the rest of the run, so file access stays out of
// the timed loops. A file that can't be opened gives an empty string, and ModelRead then skips its
// row because the import fails.
const std::string& SpiderBytes() {
  static const std::string bytes = [] {
    std::ifstream in(kSpider, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// One store serves both importing benchmarks and lives until the process ends. The settings matter
// just to the post-processing steps that kModelImportFlags turns on: the angle, in degrees, limits
// which faces share a smoothed normal, and the last setting drops point and line meshes.
aiPropertyStore* Properties() {
  static aiPropertyStore* props = [] {
    aiPropertyStore* p = aiCreatePropertyStore();
    aiSetImportPropertyInteger(p, AI_CONFIG_IMPORT_TER_MAKE_UVS, 1);
    aiSetImportPropertyFloat(p, AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    aiSetImportPropertyInteger(p, AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    return p;
  }();
  return props;
}

// Keeps a size and nothing else: binding, blitting and mipmap calls do nothing, and there is no
// colour texture to take, so callers get null.
class TBenchTarget : public TFramebuffer {
 public:
  // Becomes true once either create method has stored a positive width; no other state is checked.
  bool IsValid() override { return width > 0; }
  void CreateMultisampled(bool, bool, int32_t w, int32_t h) override { width = w, height = h; }
  void Create(bool, bool, bool, int32_t w, int32_t h) override { width = w, height = h; }
  void BindAsTarget() override {}
  void BindColour(int32_t) override {}
  void BindDepth(int32_t) override {}
  void BlitTo(TFramebuffer*) override {}
  void GenerateMipmaps() override {}
  TTexture* TakeColourTexture() override { return nullptr; }
};

// Replaces framebuffer creation alone; the rest of the device behaves as TRecordingDevice does.
class TBenchDevice : public TRecordingDevice {
 public:
  TFramebuffer* CreateFramebuffer() override { return new TBenchTarget(); }
};

// The static initialiser makes this run once however often it is called. The device must be in its
// global before the manager is made and initialised. Both stay allocated until the process ends.
void SetUpDevice() {
  static bool done = [] {
    SetLogLevel(-1);
    GraphicsDevice = new TBenchDevice();
    auto* manager = new TGraphicsManager(false, false, 4096, 0, 1024, false, false, false, 640, 480);
    GraphicsManager = manager;
    TPoint render(640, 480);
    TRect viewport;
    manager->Init(TPoint(640, 480), render, viewport);
    return true;
  }();
  (void)done;
}

void AssimpImport(benchmark::State& state) {
  const std::string& bytes = SpiderBytes();
  for (auto _ : state) {
    const aiScene* scene = aiImportFileFromMemoryWithProperties(bytes.data(), static_cast<unsigned>(bytes.size()),
                                                                kModelImportFlags, "fbx", Properties());
    benchmark::DoNotOptimize(scene);
    // The release is inside the timed loop, so this row is the cost of importing and freeing the
    // scene.
    aiReleaseImport(scene);
  }
}

void ModelRead(benchmark::State& state) {
  SetUpDevice();
  const std::string& bytes = SpiderBytes();
  const aiScene* imported = aiImportFileFromMemoryWithProperties(bytes.data(), static_cast<unsigned>(bytes.size()),
                                                                 kModelImportFlags, "fbx", Properties());
  if (!imported) {
    state.SkipWithError("spider.fbx does not import");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    aiScene* copy = nullptr;
    // A fresh deep copy for each iteration, so a read can't see what an earlier one did to its
    // scene, and the import itself is not timed.
    aiCopyScene(imported, &copy);
    auto* model = new TModel();
    model->ImportScene(u"spider.fbx", TKesObjRef(), copy);
    // Without this the list of recorded calls would grow with each iteration, and later reads
    // would append to an ever larger list.
    static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
    state.ResumeTiming();
    // The one statement that is timed; the model is built before it and deleted after it with the
    // clock stopped.
    benchmark::DoNotOptimize(model->Read());
    state.PauseTiming();
    delete model;
    state.ResumeTiming();
  }
  aiReleaseImport(imported);
}

void ModelPoseFrame(benchmark::State& state) {
  using namespace modeltest;
  constexpr int kBones = 40, kKeys = 30;
  aiMesh* mesh = MakeMesh(kBones * 3);
  std::vector<std::pair<std::string, TKeys>> channels;
  aiScene* scene = MakeScene({mesh});
  // The root gives up its mesh so that the "body" node added below is the one that refers to mesh
  // 0; its bone matrices are asked for in the loop.
  scene->mRootNode->mNumMeshes = 0;
  aiNode* parent = scene->mRootNode;
  aiNode* meshNode = MakeNode("body", {0});
  AddChild(scene->mRootNode, meshNode);
  for (int b = 0; b < kBones; ++b) {
    const std::string name = "bone" + std::to_string(b);
    // Bone b takes vertex b * 3 at full weight: bone 0 has vertex 0 and bone 39 has vertex 117,
    // within the 120 asked of MakeMesh.
    AddBone(mesh, name.c_str(), {{uint32_t(b * 3), 1.0f}});
    aiNode* node = MakeNode(name.c_str());
    AddChild(parent, node);
    // Makes the next bone a child of this one. The 40 bones form a single chain, so the last one's
    // global transform depends on all those above it.
    parent = node;
    TKeys keys;
    for (int k = 0; k < kKeys; ++k) {
      // Keys stand 10 apart, from 0 to 290, in all three tracks; the animation is given a length
      // of 300, a little past the last key.
      keys.positions.push_back({k * 10.0, aiVector3D(float(k), 0, 0)});
      keys.rotations.push_back({k * 10.0, aiQuaternion(aiVector3D(0, 0, 1), k * 0.1f)});
      keys.scalings.push_back({k * 10.0, aiVector3D(1, 1, 1)});
    }
    channels.push_back({name, keys});
  }
  AddAnimation(scene, "walk", kKeys * 10.0, 25, channels);
  TModelAnimator animator(scene, 0);
  int32_t ms = 0;
  for (auto _ : state) {
    // Time moves on by 16 ms a frame, so successive evaluations ask for different poses and can't
    // just repeat one result.
    ms += 16;
    benchmark::DoNotOptimize(animator.Evaluate(ms, 25));
    benchmark::DoNotOptimize(animator.GetBoneMatrices(meshNode, 0).data());
  }
  aiReleaseImport(scene);
}

BENCHMARK(AssimpImport)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelPoseFrame)->Unit(benchmark::kMicrosecond);

}  // namespace bench_models
