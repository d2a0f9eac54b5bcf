// A frame of a skeletal animation: the animation applied, the world
// transform updated and every world vertex computed, for a skeleton of 60
// bones and 40 attachments (30 regions, 10 weighted meshes) whose every bone
// is keyed with Bézier curves. The baseline in the same run composes the same
// bones' affine matrices from stored locals in a bare loop.
//
// PlayerFrame is the same skeleton as the animations drive it: the player's
// time set on the handle and the skeleton drawn on a live OpenGL device
// (llvmpipe under Xvfb), waiting for the driver at the end of each frame;
// SkeletonFrame is its baseline, so the ratio is what drawing adds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/skeletons/bones_system.h"
#include "effects/spine/animation_state.h"
#include "effects/spine/atlas.h"
#include "effects/spine/skeleton.h"
#include "effects/spine/skeleton_json.h"
#include "foundation/log.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_context.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "support/temp_tree.h"

namespace {

constexpr int kBones = 60;
constexpr int kRegions = 30;
constexpr int kMeshes = 10;

int ParentOf(int bone) { return bone <= 6 ? 0 : bone - 6; }  // six chains of about ten

std::string AtlasText() {
  std::string text = "page.png\nsize: 1024, 1024\n";
  for (int i = 0; i < kRegions + kMeshes; ++i) {
    text += "r";
    text += std::to_string(i);
    text += "\n  bounds: ";
    text += std::to_string((i % 16) * 64);
    text += ", ";
    text += std::to_string((i / 16) * 64);
    text += ", 60, 60\n";
  }
  return text;
}

// Appends each piece in turn.
template <class... Pieces>
void Add(std::string& out, const Pieces&... pieces) {
  (out.append(pieces), ...);
}

std::string N(double v) { return std::to_string(v); }

std::string SkeletonText() {
  std::string bones, slots, attachments, timelines;
  for (int i = 0; i < kBones; ++i) {
    if (i) bones += ",\n";
    Add(bones, "{\"name\": \"b", std::to_string(i), "\"");
    if (i)
      Add(bones, ", \"parent\": \"b", std::to_string(ParentOf(i)),
          "\", \"length\": 10, \"x\": 10, \"rotation\": ", N(i * 3));
    bones += "}";
    if (!i) continue;
    if (!timelines.empty()) timelines += ",\n";
    Add(timelines, "\"b", std::to_string(i), "\": {",
        "\"rotate\": [{\"value\": 0, \"curve\": [0.1, 0, 0.4, 20]}, {\"time\": 0.5, \"value\": 20, "
        "\"curve\": [0.6, 20, 0.9, -10]}, {\"time\": 1, \"value\": -10}]");
    if (i % 3 == 0)
      timelines +=
          ", \"translate\": [{\"x\": 0, \"curve\": [0.2, 0, 0.8, 5, 0.2, 0, 0.8, 2]}, {\"time\": 1, \"x\": 5, \"y\": "
          "2}]";
    if (i % 5 == 0) timelines += ", \"scale\": [{}, {\"time\": 1, \"x\": 1.2, \"y\": 0.9}]";
    timelines += "}";
  }
  for (int i = 0; i < kRegions + kMeshes; ++i) {
    const std::string index = std::to_string(i), bone = std::to_string(i + 1);
    if (i) {
      slots += ",\n";
      attachments += ",\n";
    }
    Add(slots, "{\"name\": \"s", index, "\", \"bone\": \"b", bone, "\", \"attachment\": \"r", index, "\"}");
    Add(attachments, "\"s", index, "\": {\"r", index, "\": ");
    if (i < kRegions) {
      attachments += "{\"width\": 60, \"height\": 60, \"x\": 5, \"rotation\": 15}}";
      continue;
    }
    // Eight vertices, each weighted to the slot's bone and its parent.
    std::string uvs, vertices, triangles;
    for (int v = 0; v < 8; ++v) {
      double a = v * 0.785398;
      if (v) {
        uvs += ", ";
        vertices += ", ";
      }
      Add(uvs, N(0.5 + 0.5 * std::cos(a)), ", ", N(0.5 + 0.5 * std::sin(a)));
      Add(vertices, "2, ", bone, ", ", N(20 * std::cos(a)), ", ", N(20 * std::sin(a)), ", 0.7, ",
          std::to_string(ParentOf(i + 1)), ", ", N(30 * std::cos(a)), ", ", N(30 * std::sin(a)), ", 0.3");
      if (v >= 2) {
        if (v > 2) triangles += ", ";
        Add(triangles, "0, ", std::to_string(v - 1), ", ", std::to_string(v));
      }
    }
    Add(attachments, "{\"type\": \"mesh\", \"uvs\": [", uvs, "], \"vertices\": [", vertices, "], \"triangles\": [",
        triangles, "], \"hull\": 8}}");
  }
  std::string text;
  Add(text, "{\"skeleton\": {\"spine\": \"4.1.20\"},\n\"bones\": [", bones, "],\n\"slots\": [", slots,
      "],\n\"skins\": [{\"name\": \"default\", \"attachments\": {", attachments,
      "}}],\n\"animations\": {\"walk\": {\"bones\": {", timelines, "}}}}");
  return text;
}

struct Rig {
  std::string atlasText = AtlasText();
  spine::Atlas atlas{atlasText.data(), atlasText.size(), ""};
  std::unique_ptr<spine::SkeletonData> data;
  Rig() {
    spine::SkeletonJson json(&atlas);
    data.reset(json.readSkeletonData(SkeletonText()));
    if (!data) fprintf(stderr, "bench skeleton: %s\n", json.getError().c_str());
  }
};

enum Part { kApply = 1, kWorld = 2, kVertices = 4, kFrame = 7 };

// The frame, or one part of it (the other parts then run once, before timing).
void Skeleton(benchmark::State& state, int parts) {
  Rig rig;
  if (!rig.data) {
    state.SkipWithError("the skeleton did not read");
    return;
  }
  spine::Skeleton skeleton(rig.data.get());
  spine::AnimationStateData stateData(rig.data.get());
  spine::AnimationState animation(&stateData);
  animation.setAnimation(0, "walk", true);
  std::vector<float> scratch(3000);
  auto vertices = [&] {
    for (spine::Slot* slot : skeleton.getDrawOrder()) {
      spine::Attachment* attachment = slot->getAttachment();
      if (attachment->getType() == spine::AttachmentType::Region) {
        static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), scratch.data(), 0, 2);
      } else {
        static_cast<spine::MeshAttachment*>(attachment)->computeWorldVertices(*slot, scratch.data());
      }
      benchmark::DoNotOptimize(scratch.data());
    }
  };
  animation.update(0.3f);
  animation.apply(skeleton);
  skeleton.updateWorldTransform();
  for (auto _ : state) {
    if (parts & kApply) {
      animation.update(1.0f / 60);
      animation.apply(skeleton);
    }
    if (parts & kWorld) skeleton.updateWorldTransform();
    if (parts & kVertices) vertices();
    benchmark::ClobberMemory();
  }
}

void SkeletonFrame(benchmark::State& state) { Skeleton(state, kFrame); }
void SkeletonApply(benchmark::State& state) { Skeleton(state, kApply); }
void SkeletonWorldTransform(benchmark::State& state) { Skeleton(state, kWorld); }
void SkeletonWorldVertices(benchmark::State& state) { Skeleton(state, kVertices); }

// The same bones' locals, composed parent first: the least a frame can do.
void BareAffineFrame(benchmark::State& state) {
  struct Local {
    int parent;
    float x, y, rotation, scaleX, scaleY;
  };
  struct World {
    float a, b, c, d, x, y;
  };
  std::vector<Local> locals(kBones);
  for (int i = 0; i < kBones; ++i) locals[i] = {i ? ParentOf(i) : -1, i ? 10.0f : 0, 0, i * 3.0f + 7, 1.1f, 0.95f};
  std::vector<World> world(kBones);
  for (auto _ : state) {
    for (int i = 0; i < kBones; ++i) {
      const Local& l = locals[i];
      float r = l.rotation * 0.0174532925f;
      float la = std::cos(r) * l.scaleX, lb = -std::sin(r) * l.scaleY, lc = std::sin(r) * l.scaleX,
            ld = std::cos(r) * l.scaleY;
      if (l.parent < 0) {
        world[i] = {la, lb, lc, ld, l.x, l.y};
        continue;
      }
      const World& p = world[size_t(l.parent)];
      world[i] = {p.a * la + p.b * lc, p.a * lb + p.b * ld,         p.c * la + p.d * lc,
                  p.c * lb + p.d * ld, p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
    }
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
}

void PlayerFrame(benchmark::State& state) {
  SetLogLevel(-1);
  InstallPictureHooks();
  TempTree tree;
  TRgbaImage page(1024, 1024);
  for (size_t i = 0; i < page.rgba.size(); ++i) page.rgba[i] = 255;
  WritePictureFile(tree.At("page.png"), page, false);
  TGLManagerSetup gl;
  TGLManagerOptions options;
  options.textureMemoryKB = 64 * 1024;  // the 4 MiB page fits
  if (!gl.Open(640, 480, options)) {
    state.SkipWithError(("no OpenGL device: " + gl.error).c_str());
    return;
  }
  const std::string json = SkeletonText(), atlas = AtlasText();
  TString folder = tree.Wide("");
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  {
    BonesSystem_Spine player;
    player.LoadFromMemory(u"bench.json", folder, reinterpret_cast<const uint8_t*>(json.data()), int32_t(json.size()),
                          reinterpret_cast<const uint8_t*>(atlas.data()), int32_t(atlas.size()));
    const int32_t handle = player.PlayAnimation("walk", true);
    if (handle < 0) {
      state.SkipWithError("the skeleton did not load");
    } else {
      float time = 0.3f;
      player.SetPosition(handle, 320, 240);
      // The first draw loads the page; the frames after it are the steady state.
      gl.manager->mvp = MakeOrthoMatrix(*GraphicsDevice, 0, 640, 480, 0);
      gl.manager->GetCurrentFramebuffer()->BindAsTarget();
      GraphicsDevice->SetClearColor(0, 0, 0, 1);
      GraphicsDevice->Clear(false);
      player.SetAnimationTime(handle, time);
      player.Draw(handle, TMatrix3(), 1, 1, 1, 1);
      glFinish();
      // A frame that draws nothing would measure nothing.
      int64_t lit = 0;
      for (const TPixelRgba& p : ReadFramebufferTopDown(640, 480)) lit += p[0] > 128;
      if (lit < 1000) state.SkipWithError("the skeleton draws nothing");
      for (auto _ : state) {
        time += 1.0f / 60;
        player.SetAnimationTime(handle, time);
        player.Draw(handle, TMatrix3(), 1, 1, 1, 1);
        // The frame ends when the driver has drawn it.
        glFinish();
      }
    }
  }
  gl.Close();
}

}  // namespace

BENCHMARK(BareAffineFrame);
BENCHMARK(PlayerFrame);
BENCHMARK(SkeletonFrame);
// The frame's parts, to see where it goes.
BENCHMARK(SkeletonApply);
BENCHMARK(SkeletonWorldTransform);
BENCHMARK(SkeletonWorldVertices);
