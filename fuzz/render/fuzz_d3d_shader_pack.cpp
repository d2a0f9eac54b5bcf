// Shader packs from files and script text through the CreateFromPack of
// both Direct3D back ends over the recording façades, then every uniform
// the pack names through the setters, matrix arrays of any count included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "render/d3d/recording_d3d11.h"
#include "render/d3d/recording_d3d9.h"
#include "render/d3d11/d3d11_device.h"
#include "render/d3d9/d3d9_device.h"

namespace {

TGraphicsSubSystemDX11* Device() {
  static TGraphicsSubSystemDX11* device = [] {
    SetLogLevel(-1);
    SetD3DMessageBoxHook([](const std::string&, const std::string&) {});
    auto* d = new TGraphicsSubSystemDX11();
    d->device = new d3d11::TRecDevice();
    return d;
  }();
  return device;
}

TGraphicsSubSystemDX9* Device9() {
  static TGraphicsSubSystemDX9* device = [] {
    auto* d = new TGraphicsSubSystemDX9();
    d->device = new d3d9::TRecDevice9();
    return d;
  }();
  return device;
}

template <class TShaderKind>
void Exercise(const std::string& pack, uint8_t seed, const char* backend) {
  TShaderKind shader;
  if (!shader.CreateFromPack(pack, "fuzz")) return;
  std::vector<std::string> names;
  for (const char* stage : {"vs", "ps"}) {
    TShaderSource s;
    if (ParseShaderPack(pack, "fuzz", backend, stage, s))
      for (const auto& u : s.uniforms) names.push_back(u.name);
  }
  const int32_t count = seed % 70 - 3;
  std::vector<float> floats(static_cast<size_t>(count > 0 ? count : 1) * 16, 0.5f);
  TMatrix3 m3;
  TMatrix4 m4;
  for (const std::string& n : names) {
    const char* name = n.c_str();
    shader.SetInt(name, seed);
    shader.SetFloat(name, 1.5f);
    shader.SetVec2(name, 1, 2);
    shader.SetVec3(name, 1, 2, 3);
    shader.SetVec4(name, 1, 2, 3, 4);
    shader.SetMat3(name, m3);
    shader.SetMat4(name, m4);
    std::string base = n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0 ? n.substr(0, n.size() - 3) : n;
    shader.SetMat4Array(base.c_str(), count, floats.data());
    if (n.rfind("_t_", 0) == 0) {
      shader.SetTexture(name + 3, static_cast<TFramebuffer*>(nullptr));
      shader.SetTextureWrap(name + 3, static_cast<TWrapMode>(seed), 0, 0, 0, 0);
    }
    volatile int32_t sink = shader.GetUniformLocation(name);
    (void)sink;
  }
  shader.BindTextures();
  shader.Use();
  Device()->CommitConstants();
  Device9()->SetConstants();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The recording devices log every call; only the calls of this input are kept.
  static_cast<d3d11::TRecDevice*>(Device()->device)->calls.clear();
  static_cast<d3d9::TRecDevice9*>(Device9()->device)->calls.clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  uint8_t seed = size ? data[0] : 0;
  // Also with the header in front, so that the record reader is reached.
  for (const std::string& pack : {text, "KSBIN\n" + text}) {
    Exercise<TShaderDX11>(pack, seed, "hlsl4");
    Exercise<TShaderDX9>(pack, seed, "hlsl3");
  }
  return 0;
}
