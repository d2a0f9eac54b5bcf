// Particle drawing on the recording device: batches on the buffer ring, the
// vertex layout and bytes, the opacity bytes, quad proportions, what draws
// nothing, the blending left behind, the lifetime of the drawing resources
// and draws that allocate nothing once the scratch has grown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/particle_system.h"
#include "effects/support/counting_allocator.h"
#include "effects/support/particle_fixture.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

using namespace particletest;

// The recording device keeping every buffer it makes, so that uploads can
// be read back.
class TParticleDevice : public TRecordingDevice {
 public:
  // The base class makes the buffer and records the call; this only notes the pointer. The cast
  // relies on the recording device making TRecordingBuffer objects.
  TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) override {
    auto* b = static_cast<TRecordingBuffer*>(TRecordingDevice::CreateBuffer(isIndexBuffer, allocateNow, capacityBytes));
    buffers.push_back(b);
    return b;
  }
  // Finds a buffer by the id parsed from a recorded call, or gives null when no listed buffer has
  // it.
  TRecordingBuffer* Buffer(int id) const {
    for (TRecordingBuffer* b : buffers)
      if (b->id == id) return b;
    return nullptr;
  }
  // Buffers deleted since stay listed; only ids are compared.
  std::vector<TRecordingBuffer*> buffers;
};

class ParticleDrawing : public ParticleTest {
 public:
  void SetUp() override {
    ParticleTest::SetUp();
    MakeManager(new TParticleDevice());
  }
  void TearDown() override {
    // The manager goes first because it deletes its device, and the base teardown should run after
    // both are gone.
    manager.reset();
    ParticleTest::TearDown();
  }
  // Replaces the manager and its device. The old manager is reset while the globals still name its
  // device, then GraphicsDevice is set before the new manager is built and initialized. For a
  // device that is not a TParticleDevice, such as the quiet one, the cast leaves device null, so
  // Buffer and LastUpload cannot be used with it.
  void MakeManager(TRecordingDevice* d) {
    manager.reset();
    recording = d;
    device = dynamic_cast<TParticleDevice*>(d);
    GraphicsDevice = d;
    manager = std::make_unique<TGraphicsManager>(false, false, 1024, 0, 1024, false, false, false, 640, 480);
    GraphicsManager = manager.get();
    TPoint render{640, 480};
    TRect viewport;
    ASSERT_TRUE(manager->Init(TPoint(640, 480), render, viewport));
    manager->mvp = MakeOrthoMatrix(*d, 0, 640, 480, 0);
  }
  // A system of `count` live white particles of size 10 at (x, y), with one
  // full frame and an atlas texture.
  std::unique_ptr<ParticleSystem> System(int count, float x = 100, float y = 50) {
    // The frame covers the whole texture, with its pivot in the middle and aspect 1, so a particle
    // of size 10 becomes a 10 by 10 square centred on (x, y).
    auto system = std::make_unique<ParticleSystem>();
    system->imageFrames.push_back(ImageFrame{0, 0, 1, 1, 0.5f, 0.5f, 1});
    // The texture is made by the current device, so a system has to release it before that device
    // is replaced.
    system->atlasTexture.reset(GraphicsDevice->CreateTexture());
    system->atlasTexture->Create(true, true, false, false, 4, 8, 8);
    for (int i = 0; i < count; ++i) {
      Particle& p = system->particles.emplace_back();
      p.x = x, p.y = y;
      p.size = 10, p.sizeFactor = 1, p.alpha = 1, p.life = 1;
      p.red = p.green = p.blue = 255;
    }
    return system;
  }
  // Picks the recorded calls that begin with prefix, in order. Callers end the prefix with a space
  // so that a longer call name cannot match.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : recording->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // The vertices of the last upload into a vertex buffer.
  std::vector<TParticleVertex> LastUpload() const {
    // Walks the uploads from the newest back. The id starts at offset 13, the length of
    // "UploadBuffer ", and atoi stops at the space after it.
    const auto uploads = Calls("UploadBuffer ");
    std::vector<TParticleVertex> out;
    for (auto it = uploads.rbegin(); it != uploads.rend(); ++it) {
      const TRecordingBuffer* b = device->Buffer(std::atoi(it->c_str() + 13));
      // Index uploads go through the same device, so they are passed over until a vertex buffer
      // turns up.
      if (!b || b->isIndexBuffer) continue;
      // A vertex takes 36 bytes, so one particle's upload of 144 bytes gives 4 vertices.
      out.resize(b->bytes.size() / sizeof(TParticleVertex));
      std::memcpy(out.data(), b->bytes.data(), out.size() * sizeof(TParticleVertex));
      break;
    }
    return out;
  }

  // Not owned: the manager deletes the device. device below is the same object seen as a
  // TParticleDevice, or null.
  TRecordingDevice* recording = nullptr;
  TParticleDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
};

TEST_F(ParticleDrawing, BatchesOfAThousandOnConsecutiveRingSlots) {
  // 2500 particles split into batches of 1000, 1000 and 500. With 4 vertices of 36 bytes each, a
  // full batch uploads 144000 bytes and the last one 72000; at 6 indices per particle they draw
  // 6000, 6000 and 3000.
  auto system = System(2500);
  recording->calls.clear();
  system->Draw(TMatrix3(), 1);
  // The first draw makes the ring of 50 buffers of 1000 particles and the shader.
  EXPECT_EQ(Calls("CreateBuffer ").size(), 50u);
  // The numbers follow the arguments of CreateBuffer: not an index buffer, allocated at once, and
  // room for a full batch.
  for (const std::string& c : Calls("CreateBuffer ")) EXPECT_NE(c.find(" 0 1 144000"), std::string::npos) << c;
  EXPECT_EQ(Calls("LoadShader ").size(), 1u);
  EXPECT_NE(Calls("LoadShader ")[0].find("particleHaduken.bin"), std::string::npos);
  // The ring's buffers have consecutive ids, so this id stands for slot 0 and slot n is first + n.
  // The ring steps forward before it is used, which is why the first batch lands in slot 1.
  const int first = std::atoi(Calls("CreateBuffer ")[0].c_str() + 13);
  const std::vector<std::string> want = {"UploadBuffer " + std::to_string(first + 1) + " 144000",
                                         "UploadBuffer " + std::to_string(first + 2) + " 144000",
                                         "UploadBuffer " + std::to_string(first + 3) + " 72000"};
  // Uploads into index buffers are left out, as the quad indices may be sent during the same draw.
  std::vector<std::string> uploads;
  for (const std::string& c : Calls("UploadBuffer "))
    if (!device->Buffer(std::atoi(c.c_str() + 13))->isIndexBuffer) uploads.push_back(c);
  EXPECT_EQ(uploads, want) << "slots 1, 2 and 3 of the ring";
  EXPECT_EQ(Calls("DrawIndexedTriangles "),
            (std::vector<std::string>{"DrawIndexedTriangles 0 6000", "DrawIndexedTriangles 0 6000",
                                      "DrawIndexedTriangles 0 3000"}));
  EXPECT_GE(manager->quadIndices.size(), 6000u) << "the manager's quad list covers a batch";
  EXPECT_EQ(recording->indexBuffer, manager->quadIndexBuffer);

  // The ring goes on across draws and systems and wraps after 50 slots.
  recording->calls.clear();
  // 16 draws of 3 batches make 48 uploads. Upload 45 goes to slot 4 + 45 = 49, and upload 46 would
  // be slot 50, which wraps to 0. Both are full batches, being the first and second of their draw.
  for (int i = 0; i < 16; ++i) system->Draw(TMatrix3(), 1);  // slots 4 .. 51
  uploads.clear();
  for (const std::string& c : Calls("UploadBuffer "))
    if (!device->Buffer(std::atoi(c.c_str() + 13))->isIndexBuffer) uploads.push_back(c);
  ASSERT_EQ(uploads.size(), 48u);
  EXPECT_EQ(uploads.front(), "UploadBuffer " + std::to_string(first + 4) + " 144000");
  EXPECT_EQ(uploads[45], "UploadBuffer " + std::to_string(first + 49) + " 144000");
  EXPECT_EQ(uploads[46], "UploadBuffer " + std::to_string(first + 0) + " 144000") << "slot 0 after slot 49";
  EXPECT_EQ(Calls("CreateBuffer ").size(), 0u) << "made once";
}

TEST_F(ParticleDrawing, VertexLayoutAndTheBytesOfOneParticle) {
  auto system = System(1);
  Particle& p = system->particles[0];
  // Size, rotation, scale, opacity and the three colours all differ from the defaults of System,
  // so a swapped or dropped value shows up in the bytes.
  p.size = 20, p.rotation = 0.3f, p.sizeFactor = 1.5f, p.alpha = 0.5f;
  p.red = 200, p.green = 100, p.blue = 50;
  system->imageFrames[0] = ImageFrame{0.25f, 0.5f, 0.5f, 0.25f, 0.25f, 0.75f, 2};
  TMatrix3 transform;
  // The translation must reach the shader through the matrix only: the vertices checked below stay
  // around (100, 50).
  SetTranslation(transform, 7, 9);
  recording->calls.clear();
  system->Draw(transform, 1);
  // Offsets leave no gaps: position 0 to 8, uv to 16, four colour bytes to 20, center to 28,
  // rotation to 32 and scale to 36, which is the stride. This has to agree with TParticleVertex
  // and the attribute names below.
  EXPECT_EQ(Calls("SetVertexAttribute "),
            (std::vector<std::string>{"SetVertexAttribute 0 2 36 0 4", "SetVertexAttribute 1 2 36 8 4",
                                      "SetVertexAttribute 2 4 36 16 1", "SetVertexAttribute 3 2 36 20 4",
                                      "SetVertexAttribute 4 1 36 28 4", "SetVertexAttribute 5 1 36 32 4"}));
  auto* shader = static_cast<TRecordingShader*>(recording->currentShader);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->attributes, (std::vector<std::string>{"position", "uv", "color", "center", "rotation", "scale"}));
  // The order of the product matters: the system's transform applies to the vertex before the
  // manager's projection.
  const TMatrix4 mvp = Multiply(ToMatrix4(transform), manager->mvp);
  EXPECT_EQ(shader->uniforms["mvp_mat"], std::vector<float>(mvp.m, mvp.m + 16)) << "the transform first";
  EXPECT_EQ(shader->ints["texel"], 0);
  EXPECT_EQ(recording->boundTextures[0], system->atlasTexture.get());

  const std::vector<TParticleVertex> v = LastUpload();
  ASSERT_EQ(v.size(), 4u);
  // Pivot (0.25, 0.75) of a quad 20 high and 10 wide (aspect 2).
  const float corners[4][4] = {
      {97.5f, 35, 0.25f, 0.5f}, {107.5f, 35, 0.75f, 0.5f}, {107.5f, 55, 0.75f, 0.75f}, {97.5f, 55, 0.25f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i].x, corners[i][0]);
    EXPECT_FLOAT_EQ(v[i].y, corners[i][1]);
    EXPECT_FLOAT_EQ(v[i].u, corners[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, corners[i][3]);
    // Colours are multiplied by the opacity: 200, 100 and 50 at 0.5 give 100, 50 and 25. Alpha is
    // 127.5 rounded up to 128.
    EXPECT_EQ(v[i].red, 100);
    EXPECT_EQ(v[i].green, 50);
    EXPECT_EQ(v[i].blue, 25);
    EXPECT_EQ(v[i].alpha, 128);
    // Center, rotation and scale are repeated on the four vertices and not applied to the corners,
    // which are those of an unrotated quad of size 20 although the scale is 1.5.
    EXPECT_EQ(v[i].centerX, 100);
    EXPECT_EQ(v[i].centerY, 50);
    EXPECT_EQ(v[i].rotation, 0.3f);
    EXPECT_EQ(v[i].scale, 1.5f);
  }
}

TEST_F(ParticleDrawing, OpacityBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The opacity is the product of both alphas held within 0 to 1, and a NaN in either counts as 0.
  // The colour byte drops its fraction while the alpha byte rounds: 0.25 * 0.5 * 255 = 31.875
  // gives 31 and 32.
  struct {
    float particleAlpha, drawAlpha;
    int colour, alpha;
  } rows[] = {{0.5f, 1, 127, 128}, {1, 1, 255, 255},    {1.5f, 1, 255, 255}, {-0.2f, 1, 0, 0},
              {nan, 1, 0, 0},      {1, 0.5f, 127, 128}, {1, nan, 0, 0},      {0.25f, 0.5f, 31, 32}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.particleAlpha) + " x " + std::to_string(r.drawAlpha));
    auto system = System(1);
    system->particles[0].alpha = r.particleAlpha;
    system->Draw(TMatrix3(), r.drawAlpha);
    // The newest upload is the one from this row's draw, so the call list need not be cleared
    // between rows.
    const std::vector<TParticleVertex> v = LastUpload();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].red, r.colour);
    EXPECT_EQ(v[0].green, r.colour);
    EXPECT_EQ(v[0].blue, r.colour);
    EXPECT_EQ(v[0].alpha, r.alpha);
  }
}

TEST_F(ParticleDrawing, AspectKeepsTheFramesProportions) {
  auto system = System(1, 0, 0);
  // Size 10 stays the height and the width becomes 10 / 0.5 = 20. With the pivot in the middle and
  // the particle at the origin, the first corner is at (-10, -5).
  system->imageFrames[0].aspect = 0.5f;  // twice as wide as high
  system->Draw(TMatrix3(), 1);
  const std::vector<TParticleVertex> v = LastUpload();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_FLOAT_EQ(v[1].x - v[0].x, 20);
  EXPECT_FLOAT_EQ(v[2].y - v[1].y, 10);
  EXPECT_FLOAT_EQ(v[0].x, -10);
  EXPECT_FLOAT_EQ(v[0].y, -5);
}

TEST_F(ParticleDrawing, WhatDrawsNothing) {
  // Dead, expired and out-of-frame records: no batch, and blending is back
  // at one / one minus source alpha.
  auto idle = System(3);
  // A negative age marks a dead record that keeps its place in the list.
  idle->particles[0].age = -1;
  idle->particles[1].age = 2;    // past its life of 1
  idle->particles[2].age = 1;    // at its life: still drawn
  idle->particles[2].frame = 9;  // a frame out of range shows the first
  idle->additive = false;
  // Starting from another blend state makes sure the draw has something to change; clearing the
  // calls afterwards drops this one from the record.
  recording->SetBlendFunc(BlendOne, BlendOne, BlendOne, BlendOne);
  recording->calls.clear();
  idle->Draw(TMatrix3(), 1);
  // Six indices are one quad, so only the third particle got through, and its bad frame number did
  // not stop it.
  EXPECT_EQ(Calls("DrawIndexedTriangles "), (std::vector<std::string>{"DrawIndexedTriangles 0 6"}));
  // A system that is not additive draws with the very pair that is restored afterwards, hence two
  // equal calls.
  EXPECT_EQ(Calls("SetBlendFunc "), (std::vector<std::string>{"SetBlendFunc 2 6 0 0", "SetBlendFunc 2 6 0 0"}))
      << "blended, then restored";
  // Now no record is drawable. No buffer is filled and no batch is drawn, but the blend state is
  // still restored, by a single call.
  idle->particles[2].age = -1;
  recording->SetBlendFunc(BlendOne, BlendOne, BlendOne, BlendOne);
  recording->calls.clear();
  idle->Draw(TMatrix3(), 1);
  EXPECT_TRUE(Calls("DrawIndexedTriangles ").empty());
  EXPECT_TRUE(Calls("UploadBuffer ").empty());
  EXPECT_EQ(Calls("SetBlendFunc "), (std::vector<std::string>{"SetBlendFunc 2 6 0 0"}));

  // Additive systems add.
  auto added = System(1);
  recording->calls.clear();
  added->Draw(TMatrix3(), 1);
  // The destination factor is what differs: one while drawing, so colours add up, and one minus
  // source alpha once restored.
  EXPECT_EQ(Calls("SetBlendFunc "), (std::vector<std::string>{"SetBlendFunc 2 2 0 0", "SetBlendFunc 2 6 0 0"}));

  // No texture: neither an atlas nor a picture with a texture entry. The
  // children still draw.
  auto bare = System(5);
  bare->atlasTexture.reset();
  // The child is moved out of a temporary and brings its own frame and atlas texture, so it can
  // draw without its parent's.
  bare->children.push_back(std::move(*System(2)));
  recording->boundTextures.clear();
  recording->calls.clear();
  bare->Draw(TMatrix3(), 1);
  EXPECT_EQ(Calls("DrawIndexedTriangles "), (std::vector<std::string>{"DrawIndexedTriangles 0 12"}))
      << "only the child's two particles";
  // The one binding is the child's texture; the parent binds nothing.
  EXPECT_EQ(Calls("BindTexture ").size(), 1u);

  // No frames: nothing at all, children included.
  bare->imageFrames.clear();
  recording->calls.clear();
  bare->Draw(TMatrix3(), 1);
  EXPECT_TRUE(recording->calls.empty());

  // Without a manager nothing happens either.
  auto orphan = System(1);
  // The global is put back right after the draw, since the fixture's manager is still alive and in
  // use.
  TGraphicsManager* saved = GraphicsManager;
  GraphicsManager = nullptr;
  recording->calls.clear();
  orphan->Draw(TMatrix3(), 1);
  GraphicsManager = saved;
  EXPECT_TRUE(recording->calls.empty());
}

TEST_F(ParticleDrawing, APictureDrawsThroughItsTextureEntry) {
  auto system = System(4);
  // Without an atlas the draw falls back to the system's picture, whose texture is looked up
  // through its entry in the manager.
  system->atlasTexture.reset();
  // 8 by 8 pixels of 4 bytes, matching the sizes passed below.
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  ASSERT_TRUE(system->picture->CreateTextureFromPixels(white.data(), 8, 8, 4));
  TTexture* texture = manager->GetEntryTexture(system->picture->GetTextureEntry());
  ASSERT_NE(texture, nullptr);
  recording->calls.clear();
  system->Draw(TMatrix3(), 1);
  EXPECT_EQ(recording->boundTextures[0], texture);
  EXPECT_EQ(Calls("DrawIndexedTriangles "), (std::vector<std::string>{"DrawIndexedTriangles 0 24"}));
  system.reset();
}

TEST_F(ParticleDrawing, ResourcesGoWithTheirManagerBeforeItsDevice) {
  // Each manager's device gets its own shader and ring; the manager frees
  // them before it deletes its device (AddressSanitizer would see a buffer
  // freed after its device otherwise).
  auto first = System(10);
  // This draw creates the shader and the ring on the first device, giving the first manager
  // something to free.
  first->Draw(TMatrix3(), 1);
  first->atlasTexture.reset();  // a device object of this device
  MakeManager(new TParticleDevice());
  auto second = System(10);
  recording->calls.clear();
  second->Draw(TMatrix3(), 1);
  // A full new ring shows that the buffers of the first device were not carried over to the
  // second.
  EXPECT_EQ(Calls("CreateBuffer ").size(), 50u);
  EXPECT_EQ(Calls("DrawIndexedTriangles ").size(), 1u);
  second->atlasTexture.reset();
  recording->calls.clear();
  // The resources of the second manager are freed here with no successor in place. Both globals
  // are then cleared so that the next MakeManager really starts from nothing.
  manager.reset();
  GraphicsManager = nullptr;
  GraphicsDevice = nullptr;
  // A third manager after none at all draws again.
  MakeManager(new TParticleDevice());
  auto third = System(3);
  third->Draw(TMatrix3(), 1);
  // Three particles at 6 indices make 18.
  EXPECT_EQ(Calls("DrawIndexedTriangles "), (std::vector<std::string>{"DrawIndexedTriangles 0 18"}));
}

// A device whose calls record nothing, so that only the drawing's own
// allocations are counted.
class TQuietShader : public TRecordingShader {
 public:
  using TRecordingShader::TRecordingShader;
  // The recording versions add text to the call list, and those strings would count as
  // allocations; the empty overrides leave them out.
  void Use() override {}
  void SetInt(const char*, int32_t) override {}
  void SetMat4(const char*, const TMatrix4&) override {}
};
class TQuietBuffer : public TRecordingBuffer {
 public:
  using TRecordingBuffer::TRecordingBuffer;
  // Only the size is added up. The bytes are not copied, so an upload needs no memory here.
  void Upload(int32_t byteCount, const void*) override { uploaded += byteCount; }
  void Bind() override {}
  int64_t uploaded = 0;
};
class TQuietTexture : public TRecordingTexture {
 public:
  using TRecordingTexture::TRecordingTexture;
  void Bind(int32_t) override {}
};
class TQuietDevice : public TRecordingDevice {
 public:
  // The factories return the quiet types, so whatever the manager and the drawing create on this
  // device is quiet as well. The caller gets ownership of the new object.
  TShader* CreateShader() override { return new TQuietShader(this); }
  TBuffer* CreateBuffer(bool isIndex, bool, int32_t) override { return new TQuietBuffer(this, isIndex); }
  TTexture* CreateTexture() override { return new TQuietTexture(this); }
  void SetVertexAttribute(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void SetBlendFunc(TBlendFactor, TBlendFactor, TBlendFactor, TBlendFactor) override {}
  // Sums the indices without keeping the calls, enough to tell that drawing took place.
  void DrawIndexedTriangles(int32_t, int32_t indexCount) override { drawn += indexCount; }
  int64_t drawn = 0;
};

TEST_F(ParticleDrawing, SteadyStateUpdatesAndDrawsAllocateNothing) {
  auto* quiet = new TQuietDevice();
  // The manager takes the device over, while quiet stays valid until the fixture replaces or
  // resets that manager.
  MakeManager(quiet);
  ParticleSystem system;
  auto e = StillEmitter<CircleEmitter>(80, 0.3f);
  e->radius = 50;
  e->velocity = Range(0, 2);
  e->velocityOverLife = Constant(1);
  system.emitter = std::move(e);
  system.creationRate = 80;
  // The cap leaves room for three batches, so the steady state can cover full and partial ones.
  system.maximum = 3000;
  system.imageFrames.push_back(ImageFrame{0, 0, 1, 1, 0.5f, 0.5f, 1});
  system.atlasTexture.reset(quiet->CreateTexture());
  // The first 100 steps, 1.6 seconds in all, let the particle list and the scratch memory grow and
  // make the ring and the shader. Allocations are allowed up to here.
  for (int i = 0; i < 100; ++i) {
    Step(system, 0.016f);
    system.Draw(TMatrix3(), 1);
  }
  // If fewer were alive, the counted loop might never cross from one batch to the next.
  ASSERT_GT(system.liveCount, 1000) << "more than one batch";
  int64_t allocations = 0;
  {
    // The counter lives in its own block and is read before the block ends, so the checks that
    // follow, which may allocate themselves, stay out of the count.
    TAllocationCount count;
    for (int i = 0; i < 100; ++i) {
      Step(system, 0.016f);
      system.Draw(TMatrix3(), 0.8f);
    }
    allocations = count.Count();
  }
  EXPECT_EQ(allocations, 0);
  // Zero allocations would also come from drawing nothing at all; this rules out a device that
  // never got a draw.
  EXPECT_GT(quiet->drawn, 0);
  // The texture belongs to the quiet device and is let go while that device still exists.
  system.atlasTexture.reset();
}

}  // namespace
