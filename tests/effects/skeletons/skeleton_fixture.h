#pragma once
// Skeleton texts made by the skeleton tests: a rig of two bones ("root" and
// "arm") with a region slot, animations keyed on chosen bones, and helpers
// that load them into players.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/skeletons/bones_system.h"

namespace skeletontest {

struct TAnimationSpec {
  std::string name;
  float duration = 1;
  std::string bone = "arm";  // keyed with a translate from 0 to (10, 0)
};

struct TRigSpec {
  std::vector<TAnimationSpec> animations;
  // Slots "s0", "s1" ... on bone "arm", each showing region "r<i>" with
  // picture path paths[i]; empty for a skeleton without attachments.
  std::vector<std::string> paths;
  float width = 10, height = 10, x = 0, y = 0;
  // A mesh slot "m" on "root" with this many vertices (0: none).
  int meshVertices = 0;
};

inline TRigSpec Rig(std::vector<TAnimationSpec> animations) {
  TRigSpec spec;
  spec.animations = std::move(animations);
  return spec;
}

inline std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", double(v));
  return text;
}

inline std::string RigText(const TRigSpec& spec) {
  std::string s = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},{"name":"arm","parent":"root"},)"
                  R"({"name":"leg","parent":"root"}],"slots":[)";
  for (size_t i = 0; i < spec.paths.size(); ++i)
    s += (i ? "," : "") + std::string(R"({"name":"s)") + std::to_string(i) + R"(","bone":"arm","attachment":"r)" +
         std::to_string(i) + "\"}";
  if (spec.meshVertices)
    s += std::string(spec.paths.empty() ? "" : ",") + R"({"name":"m","bone":"root","attachment":"mesh"})";
  s += R"(],"skins":[{"name":"default","attachments":{)";
  for (size_t i = 0; i < spec.paths.size(); ++i)
    s += (i ? "," : "") + std::string("\"s") + std::to_string(i) + R"(":{"r)" + std::to_string(i) + R"(":{"path":")" +
         spec.paths[i] + R"(","x":)" + Number(spec.x) + R"(,"y":)" + Number(spec.y) + R"(,"width":)" +
         Number(spec.width) + R"(,"height":)" + Number(spec.height) + "}}";
  if (spec.meshVertices) {
    std::string uvs, vertices, triangles;
    for (int v = 0; v < spec.meshVertices; ++v) {
      const std::string sep = v ? "," : "";
      uvs += sep + Number(float(v % 2)) + "," + Number(float((v / 2) % 2));
      vertices += sep + Number(float(v % 7)) + "," + Number(float(v / 7));
    }
    for (int t = 0; t + 2 < spec.meshVertices; t += 3)
      triangles += (t ? "," : "") + std::to_string(t) + "," + std::to_string(t + 1) + "," + std::to_string(t + 2);
    s += std::string(spec.paths.empty() ? "" : ",") + R"("m":{"mesh":{"type":"mesh","path":"cloth","uvs":[)" + uvs +
         R"(],"triangles":[)" + triangles + R"(],"vertices":[)" + vertices + R"(],"hull":3}})";
  }
  s += R"(}}],"animations":{)";
  for (size_t i = 0; i < spec.animations.size(); ++i) {
    const TAnimationSpec& a = spec.animations[i];
    s += (i ? "," : "") + std::string("\"") + a.name + R"(":{"bones":{")" + a.bone +
         R"(":{"translate":[{"time":0,"x":0},{"time":)" + Number(a.duration) + R"(,"x":10}]}}})";
  }
  s += "}}";
  return s;
}

inline std::vector<TAnimationSpec> Animations(const std::string& prefix, int count) {
  std::vector<TAnimationSpec> out;
  for (int i = 0; i < count; ++i) out.push_back({prefix + std::to_string(i), float(i + 1)});
  return out;
}

inline void LoadText(BonesSystem& player, const std::string& name, const std::string& json,
                     const std::string* atlas = nullptr, const TString& folder = u"folder") {
  player.LoadFromMemory(TString::ConstructFromUtf8(name), folder, reinterpret_cast<const uint8_t*>(json.data()),
                        int32_t(json.size()), atlas ? reinterpret_cast<const uint8_t*>(atlas->data()) : nullptr,
                        atlas ? int32_t(atlas->size()) : 0);
}

}  // namespace skeletontest
