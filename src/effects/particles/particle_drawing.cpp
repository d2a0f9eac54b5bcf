// Particle drawing: four vertices a live particle, uploaded in batches of at
// most 1000 particles into a ring of buffers shared by every system, drawn
// with the manager's quad indices through the particle shader.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

#include "effects/particles/particle_system.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"

namespace {

constexpr int32_t kRingSize = 50;
// One vertex buffer holds at most this many particles, so DrawOwnParticles splits a larger system:
// 2500 live particles go out as batches of 1000, 1000 and 500.
constexpr int32_t kBatchParticles = 1000;
// Four corners of 36 bytes make 144 bytes a particle, so each ring buffer is created with room for
// 144,000 bytes.
constexpr int32_t kParticleBytes = 4 * static_cast<int32_t>(sizeof(TParticleVertex));
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

// One vertex input of the shader: its name there, how many components it has, its byte offset in
// TParticleVertex and the bytes per component (1 for the colour bytes, 4 for floats). A change to
// TParticleVertex needs the same change in the table below.
struct TAttribute {
  const char* name;
  int32_t components;
  int32_t offset;
  int32_t componentSize;
};
constexpr TAttribute kAttributes[] = {
    {"position", 2, offsetof(TParticleVertex, x), 4},        {"uv", 2, offsetof(TParticleVertex, u), 4},
    {"color", 4, offsetof(TParticleVertex, red), 1},         {"center", 2, offsetof(TParticleVertex, centerX), 4},
    {"rotation", 1, offsetof(TParticleVertex, rotation), 4}, {"scale", 1, offsetof(TParticleVertex, scale), 4},
};
constexpr int32_t kAttributeCount = static_cast<int32_t>(std::size(kAttributes));

// The shader and the buffer ring, made at the first draw on a manager's
// device and freed by that manager before its device goes.
struct TParticleResources {
  TGraphicsManager* manager = nullptr;
  std::unique_ptr<TShader> shader;
  std::unique_ptr<TBuffer> ring[kRingSize];
  // The slot used last; the first batch takes slot 1.
  int32_t slot = 0;
  // Indexed like kAttributes; looked up once, when the resources are made.
  int32_t locations[kAttributeCount] = {};
};

// Borrowed, not owned: the release callback of the manager it was made for deletes the object.
TParticleResources* current = nullptr;

// Gives the resources of this manager, making them when `current` is empty or belongs to another
// manager. An older set then stays alive until its own manager runs its callback.
TParticleResources* Resources(TGraphicsManager& manager, TGraphicsSubSystem& device) {
  if (current && current->manager == &manager) return current;
  auto* made = new TParticleResources;
  made->manager = &manager;
  for (auto& buffer : made->ring) buffer.reset(device.CreateBuffer(false, true, kBatchParticles * kParticleBytes));
  made->shader.reset(device.CreateShader());
  // A failed load is logged once, not every frame: the object is kept with its invalid shader, and
  // DrawOwnParticles returns when it sees that.
  if (made->shader && !made->shader->IsValid() && !made->shader->Load("particleHaduken.bin"))
    KES_LOG(kLogError, "the particle shader particleHaduken.bin cannot be made; particles are not drawn");
  if (made->shader)
    for (int32_t i = 0; i < kAttributeCount; ++i)
      made->locations[i] = made->shader->GetAttribLocation(kAttributes[i].name);
  // The callback captures its own object and clears `current` only if it still points there, so
  // releasing an older manager leaves a newer set in place.
  manager.AddReleaseCallback([made] {
    if (current == made) current = nullptr;
    delete made;
  });
  current = made;
  return made;
}

// The opacity factor of a particle: 256 is fully opaque, so that colour
// bytes stay whole; extrapolating curves may give any float.
int32_t OpacityFactor(float particleAlpha, float drawAlpha) {
  const float k = particleAlpha * 256.0f * drawAlpha;
  // Written as a negated comparison so that NaN gives 0 too. An alpha of 0.5 drawn at 1.0 gives
  // 128.
  if (!(k > 0)) return 0;
  if (k >= 256.0f) return 256;
  return static_cast<int32_t>(k);
}

}  // namespace

void ParticleSystem::Draw(const TMatrix3& transform, float alpha) {
  TGraphicsManager* manager = GraphicsManager;
  TGraphicsSubSystem* device = GraphicsDevice;
  // Without frames the children are not drawn either. The check also guarantees DrawOwnParticles a
  // frame 0 to fall back on.
  if (!manager || !device || imageFrames.empty()) return;
  DrawOwnParticles(transform, alpha);
  for (ParticleSystem& child : children) child.Draw(transform, alpha);
  // An additive system leaves BlendOne as the destination factor, so the premultiplied-alpha blend
  // is put back for whatever is drawn next.
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
}

void ParticleSystem::DrawOwnParticles(const TMatrix3& transform, float alpha) {
  TGraphicsManager& manager = *GraphicsManager;
  TGraphicsSubSystem& device = *GraphicsDevice;
  // Without a texture of its own the draw would sample whatever unit 0
  // holds.
  TTexture* texture =
      atlasTexture ? atlasTexture.get() : (picture ? manager.GetEntryTexture(picture->GetTextureEntry()) : nullptr);
  if (!texture) return;
  texture->Bind(0);

  TParticleResources& resources = *Resources(manager, device);
  TShader* shader = resources.shader.get();
  if (!shader || !shader->IsValid()) return;
  shader->Use();
  shader->SetMat4("mvp_mat", Multiply(ToMatrix4(transform), manager.mvp));
  shader->SetInt("texel", 0);

  // Sized for the whole pool, dead records included, so `out` cannot run past the end. It only
  // grows here, which saves allocating again each frame.
  if (vertexScratch.size() < particles.size() * 4) vertexScratch.resize(particles.size() * 4);
  if (vertexScratch.empty()) return;

  const size_t frameCount = imageFrames.size();
  TParticleVertex* out = vertexScratch.data();
  for (const Particle& p : particles) {
    // Age -1 marks a free record. One past its life may still be in the pool until the next update
    // retires or reuses it.
    if (p.age == -1 || p.age > p.life) continue;
    // A frame number outside the list falls back to frame 0 instead of reading past the vector.
    const size_t index = p.frame >= 0 && static_cast<size_t>(p.frame) < frameCount ? static_cast<size_t>(p.frame) : 0;
    const ImageFrame& f = imageFrames[index];
    const float s = p.size;
    // The size is the quad's height, and the width is size divided by aspect. With x 100, size 64,
    // aspect 2 and centerX 0.5 the quad runs from 84 to 116.
    const float left = p.x - f.centerX * s / f.aspect;
    const float right = p.x + (1 - f.centerX) * s / f.aspect;
    const float top = p.y - f.centerY * s;
    const float bottom = p.y + (1 - f.centerY) * s;
    const int32_t k = OpacityFactor(p.alpha, alpha);
    // Colours are premultiplied because the source blend factor is BlendOne. A factor of 256 keeps
    // 255 whole, and 128 turns it into 127.
    const uint8_t r = static_cast<uint8_t>((p.red * k) >> 8);
    const uint8_t g = static_cast<uint8_t>((p.green * k) >> 8);
    const uint8_t b = static_cast<uint8_t>((p.blue * k) >> 8);
    // Held to 255, since 256 would wrap to 0 in a byte and make an opaque particle transparent.
    const uint8_t a = static_cast<uint8_t>(std::min(k, 255));
    const float corners[4][4] = {{left, top, f.u, f.v},
                                 {right, top, f.u + f.du, f.v},
                                 {right, bottom, f.u + f.du, f.v + f.dv},
                                 {left, bottom, f.u, f.v + f.dv}};
    // The corners are written unrotated; the particle's centre, rotation and size factor are
    // repeated on each vertex for the shader.
    for (const auto& c : corners)
      *out++ = TParticleVertex{c[0], c[1], c[2], c[3], r, g, b, a, p.x, p.y, p.rotation, p.sizeFactor};
  }

  const int32_t written = static_cast<int32_t>((out - vertexScratch.data()) / 4);
  for (int32_t first = 0; first < written; first += kBatchParticles) {
    const int32_t count = std::min(kBatchParticles, written - first);
    // Advanced before use and shared by every system, so a buffer is written again only after the
    // 49 others have had their turn.
    resources.slot = (resources.slot + 1) % kRingSize;
    TBuffer* buffer = resources.ring[resources.slot].get();
    if (!buffer) continue;
    buffer->Upload(count * kParticleBytes, static_cast<const void*>(vertexScratch.data() + size_t(first) * 4));
    // Set again for each batch, because each batch lies in a different buffer.
    for (int32_t i = 0; i < kAttributeCount; ++i)
      device.SetVertexAttribute(resources.locations[i], kAttributes[i].components,
                                static_cast<int32_t>(sizeof(TParticleVertex)), kAttributes[i].offset,
                                kAttributes[i].componentSize);
    device.SetBlendFunc(BlendOne, additive ? BlendOne : BlendInvSrcAlpha, kNoFactor, kNoFactor);
    manager.BindQuadIndexBuffer(count);
    // Two triangles, six indices, a quad.
    device.DrawIndexedTriangles(0, count * 6);
  }
}
