#include "render/shader_constant_buffer.h"

#include <array>
#include <cstring>

#include "foundation/log.h"

TShaderConstantBuffer::TShaderConstantBuffer() = default;
TShaderConstantBuffer::~TShaderConstantBuffer() = default;

int64_t TShaderConstantBuffer::ImageBytes(int32_t floats) {
  int64_t bytes = floats > 0 ? (static_cast<int64_t>(floats) * 4 + 15) / 16 * 16 : 0;
  return bytes < 16 ? 16 : bytes;
}

bool TShaderConstantBuffer::LayOutStage(TStage stage, const TShaderSource& source, const char* packName) {
  auto& map = stage == StageVertex ? vertexUniforms : pixelUniforms;
  auto& image = stage == StageVertex ? vertexImage : pixelImage;
  const char* pack = packName ? packName : "";
  int64_t bytes = ImageBytes(source.size);
  if (bytes > kMaxImageBytes) {
    KES_LOG(kLogError, "shader %s: a constant image of %d floats is larger than Direct3D takes", pack, source.size);
    image.clear();
    return false;
  }
  image.assign(static_cast<size_t>(bytes), 0);
  for (const TShaderUniform& u : source.uniforms) {
    bool texture = u.name.rfind("_t_", 0) == 0;
    bool fits = texture ? u.offset >= 0 && u.offset < kSamplerSlots
                        : u.offset >= 0 && static_cast<int64_t>(u.offset) * 4 < static_cast<int64_t>(image.size());
    if (!fits) {
      KES_LOG(kLogWarning, "shader %s: %s at %d lies outside its %s", pack, u.name.c_str(), u.offset,
              texture ? "sampler slots" : "constant image");
      continue;
    }
    map.Set(u.name, u.offset * 4);
  }
  return true;
}

bool TShaderConstantBuffer::CheckVertexInputs(const TShaderSource& source, const char* packName) {
  for (const TShaderAttribute& a : source.attributes) {
    if (a.components >= 1 && a.components <= 4 && a.componentSize >= 1 && a.componentSize <= 4) continue;
    KES_LOG(kLogError, "shader %s: the vertex input %s has %d components of %d bytes, which no input format holds",
            packName ? packName : "", a.name.c_str(), a.components, a.componentSize);
    return false;
  }
  return true;
}

bool TShaderConstantBuffer::CompileSource(const char*, const char*, const char*, const char* const*) {
  KES_LOG(kLogError, "SubSystem doesn't support runtime shaders");
  return false;
}

bool TShaderConstantBuffer::WriteStage(THashMap<std::string, int32_t>& map, std::vector<uint8_t>& image, bool& dirty,
                                       const char* name, const uint32_t* words, int32_t count, bool asFloats) {
  int32_t offset = 0;
  if (!map.Find(name, offset)) return false;
  if (count < 0 ||
      static_cast<int64_t>(offset) + static_cast<int64_t>(count) * 4 > static_cast<int64_t>(image.size())) {
    KES_LOG(kLogWarning, "shader %s: %d values for %s do not fit its constant image", debugName.c_str(), count, name);
    return true;
  }
  uint8_t* at = image.data() + offset;
  for (int32_t i = 0; i < count; ++i, at += 4) {
    bool same;
    if (asFloats) {
      float held, want;
      std::memcpy(&held, at, 4);
      std::memcpy(&want, &words[i], 4);
      same = held == want;
    } else {
      uint32_t held;
      std::memcpy(&held, at, 4);
      same = held == words[i];
    }
    if (same) continue;
    std::memcpy(at, &words[i], 4);
    dirty = true;
  }
  return true;
}

bool TShaderConstantBuffer::Write(const char* name, const uint32_t* words, int32_t count) {
  if (!name) return false;
  WriteStage(vertexUniforms, vertexImage, vertexDirty, name, words, count, !writingInts_);
  return WriteStage(pixelUniforms, pixelImage, pixelDirty, name, words, count, !writingInts_);
}

namespace {

template <size_t N>
std::array<uint32_t, N> Words(const float (&f)[N]) {
  std::array<uint32_t, N> w;
  std::memcpy(w.data(), f, sizeof f);
  return w;
}

}  // namespace

void TShaderConstantBuffer::SetInt(const char* name, int32_t value) {
  uint32_t w;
  std::memcpy(&w, &value, 4);
  writingInts_ = true;
  Write(name, &w, 1);
  writingInts_ = false;
}

void TShaderConstantBuffer::SetIntAt(int32_t, int32_t) {}

void TShaderConstantBuffer::SetFloat(const char* name, float value) {
  const float f[1] = {value};
  Write(name, Words(f).data(), 1);
}

void TShaderConstantBuffer::SetVec2(const char* name, const float* v) {
  if (v) SetVec2(name, v[0], v[1]);
}
void TShaderConstantBuffer::SetVec2(const char* name, float x, float y) {
  const float f[2] = {x, y};
  Write(name, Words(f).data(), 2);
}
void TShaderConstantBuffer::SetVec3(const char* name, const float* v) {
  if (v) SetVec3(name, v[0], v[1], v[2]);
}
void TShaderConstantBuffer::SetVec3(const char* name, float x, float y, float z) {
  const float f[3] = {x, y, z};
  Write(name, Words(f).data(), 3);
}
void TShaderConstantBuffer::SetVec4(const char* name, const float* v) {
  if (v) SetVec4(name, v[0], v[1], v[2], v[3]);
}
void TShaderConstantBuffer::SetVec4(const char* name, float x, float y, float z, float w) {
  const float f[4] = {x, y, z, w};
  Write(name, Words(f).data(), 4);
}

// The shaders read matrices by rows: element (row r, column c) of the
// column-ordered matrix goes to float r * n + c.
void TShaderConstantBuffer::SetMat3(const char* name, const float* m) {
  if (!m) return;
  float t[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[r * 3 + c] = m[c * 3 + r];
  Write(name, Words(t).data(), 9);
}
void TShaderConstantBuffer::SetMat3(const char* name, const TMatrix3& m) { SetMat3(name, m.m); }

void TShaderConstantBuffer::SetMat4(const char* name, const float* m) {
  if (!m) return;
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r * 4 + c] = m[c * 4 + r];
  Write(name, Words(t).data(), 16);
}
void TShaderConstantBuffer::SetMat4(const char* name, const TMatrix4& m) { SetMat4(name, m.m); }

void TShaderConstantBuffer::SetMat4Array(const char* name, int32_t count, const float* m) {
  if (!name || !m || count <= 0) return;
  std::string first = std::string(name) + "[0]";
  int32_t offset = 0;
  if (!vertexUniforms.Find(first.c_str(), offset)) return;
  if (static_cast<int64_t>(offset) + static_cast<int64_t>(count) * 64 > static_cast<int64_t>(vertexImage.size())) {
    KES_LOG(kLogWarning, "shader %s: %d matrices for %s do not fit its constant image", debugName.c_str(), count, name);
    return;
  }
  uint8_t* at = vertexImage.data() + offset;
  for (int32_t i = 0; i < count; ++i, at += 64) {
    const float* src = m + static_cast<size_t>(i) * 16;
    float t[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) t[r * 4 + c] = src[c * 4 + r];
    std::memcpy(at, t, 64);
  }
  vertexDirty = true;
}

int32_t TShaderConstantBuffer::GetUniformLocation(const char* name) {
  int32_t offset = -1;
  if (!name || !pixelUniforms.Find(name, offset)) return -1;
  return offset;
}

TShaderPicture* TShaderConstantBuffer::InputFor(const char* name) {
  if (!name) return nullptr;
  int32_t location = GetUniformLocation((std::string("_t_") + name).c_str());
  if (location == -1) return nullptr;
  int32_t slot = location / 4;
  for (auto& input : textureInputs) {
    if (input.slot == slot) {
      input.picture->ReleaseTexture();
      return input.picture.get();
    }
  }
  textureInputs.push_back({slot, std::unique_ptr<TShaderPicture>(CreateShaderPicture())});
  return textureInputs.back().picture.get();
}

void TShaderConstantBuffer::SetTexture(const char* name, TFramebuffer* renderTarget) {
  if (TShaderPicture* p = InputFor(name)) p->AttachTexture(renderTarget);
}

void TShaderConstantBuffer::SetTexture(const char* name, const char* picturePath) {
  if (TShaderPicture* p = InputFor(name)) p->Load(picturePath);
}

void TShaderConstantBuffer::SetTextureWrap(const char* name, TWrapMode mode, float r, float g, float b, float a) {
  if (!name) return;
  int32_t location = GetUniformLocation((std::string("_t_") + name).c_str());
  if (location == -1) return;
  textureWraps[location / 4] = {r, g, b, a, NormalizeWrapMode(mode)};
}

void TShaderConstantBuffer::BindTextures() {
  for (auto& input : textureInputs) {
    TShaderPicture* p = input.picture.get();
    if (TFramebuffer* target = p->GetTileTarget()) {
      target->BindColour(input.slot);
    } else if (TTexture* texture = p->GetTileTexture()) {
      texture->Bind(input.slot);
      auto w = textureWraps.find(input.slot);
      TWrapSetting wrap = w != textureWraps.end() ? w->second : TWrapSetting{0, 0, 0, 0, WrapBorder};
      texture->SetWrap(wrap.mode, wrap.r, wrap.g, wrap.b, wrap.a);
    }
  }
}
