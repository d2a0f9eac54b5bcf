/*
 * Sets up and tears down what the renderer shares: memory blocks, preload workers, render targets,
 * built-in shaders and quad index buffers. The constructor reserves the memory and slot 0 of the
 * per-target lists; Init then makes the device objects and passes the sizes to SetRenderSize,
 * which can run again on a resize. SetRenderSize fits the picture into the surface, remakes images
 * and capture blocks when something changed, and hands the projection to the shaders. Per-target
 * state sits in parallel vectors indexed by currentTarget, so they have to grow together.
 * GraphicsDevice has to be set before Init, and the destructor deletes it.
 */
#include "render/graphics_manager.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/log.h"
#include "foundation/platform/process_statistics.h"
#include "foundation/platform/system.h"
#include "render/preload_queue_hook.h"

TGraphicsSubSystem* GraphicsDevice = nullptr;
TGraphicsManager* GraphicsManager = nullptr;
TMutex RendererMutex;
// When set, SetRenderSize fills the whole surface and widens or heightens the render size to its
// shape; when clear, it keeps the render shape and leaves bars.
bool AspectRatioUnlocked = false;

namespace {

constexpr int64_t kDefaultTextureMemoryKB = 40000;
constexpr int64_t kDefaultPreloadBufferKB = 16384;
constexpr int32_t kLightMapBlockBytes = 4096;
constexpr int32_t kLargestPageSize = 6000;
constexpr int32_t kInitialQuads = 9000;
// The two triangles share the edge from 0 to 2, so a quad's four vertices must be written in order
// around its outline.
constexpr uint32_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// Kilobytes of a game field as bytes: a field that is not positive takes the
// default, and so does one above what a block can hold (2 GiB), with a warning.
int32_t KilobytesToBytes(int64_t kilobytes, int64_t defaultKB, const char* field) {
  if (kilobytes < 1) return static_cast<int32_t>(defaultKB * 1024);
  // The largest accepted value is 2097151 KB, which gives 2147482624 bytes; one more would give
  // 2147483648 and no longer fit an int32_t.
  if (kilobytes > std::numeric_limits<int32_t>::max() / 1024) {
    KES_LOG(kLogWarning, "%s of %lld KB is above 2 GiB; %lld KB are used", field, static_cast<long long>(kilobytes),
            static_cast<long long>(defaultKB));
    return static_cast<int32_t>(defaultKB * 1024);
  }
  return static_cast<int32_t>(kilobytes * 1024);
}

// A capture block of w x h x 3 bytes; sizes beyond a block's reach leave it empty.
std::unique_ptr<TMemoryBlock> MakeCaptureBlock(int32_t w, int32_t h, const char* what) {
  // Widening before the multiplication avoids an overflow: 30000 x 30000 x 3 is 2700000000, above
  // the int32_t maximum, so -1 is passed on.
  int64_t bytes = static_cast<int64_t>(std::max(w, 0)) * std::max(h, 0) * 3;
  return std::make_unique<TMemoryBlock>(bytes > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(bytes),
                                        what);
}

}  // namespace

TGraphicsManager::TGraphicsManager(bool, bool nearest, int64_t textureMemoryKB, int32_t preloadThreads,
                                   int64_t preloadBufferKB, bool fullscreen, bool resizeable, bool compression,
                                   int32_t gameWidth, int32_t gameHeight) {
  int32_t textureBytes = KilobytesToBytes(textureMemoryKB, kDefaultTextureMemoryKB, "GamePicBufferSize");
  int32_t stagingBytes = KilobytesToBytes(preloadBufferKB, kDefaultPreloadBufferKB, "GamePreloadedPicBufferSize");
  // More workers than processors only compete for them.
  int32_t threads = std::clamp(preloadThreads, 1, std::max(1, GetProcessorCount()));

  BeginMemoryCheckpoint(u"Texture Memory");
  textureMemoryBlock = std::make_unique<TMemoryBlock>(textureBytes, "Texture Memory (GamePicBufferSize)");
  EndMemoryCheckpoint();

  BeginMemoryCheckpoint(u"Light Map Block");
  lightMapBlock = std::make_unique<TMemoryBlock>(kLightMapBlockBytes, "Light Map Block");
  spareLightMapBlock = std::make_unique<TMemoryBlock>(kLightMapBlockBytes, "Light Map Block");
  EndMemoryCheckpoint();

  char label[64];
  std::snprintf(label, sizeof label, "Preloader Block %d", threads);
  BeginMemoryCheckpoint(TString::ConstructFromUtf8(label));
  preloadQueue = CreatePreloadQueue(threads, stagingBytes);
  EndMemoryCheckpoint();

  textureCompression = compression;
  nearestNeighbour = nearest;
  fullscreenSetting = fullscreen;
  resizeableSetting = resizeable;
  windowWidth = gameWidth;
  windowHeight = gameHeight;

  screenshot.reset(CreateShaderPicture());
  // Slot 0 is the main target. Its framebuffer stays null until CreateDeviceObjects fills it, and
  // its zero target size makes the first SetRenderSize create the image.
  framebuffers.push_back(nullptr);
  renderWidths.push_back(0);
  renderHeights.push_back(0);
  viewports.emplace_back();
  surfaceSizes.emplace_back();
  targetWidths.push_back(0);
  targetHeights.push_back(0);
}

TGraphicsManager::~TGraphicsManager() {
  // Held quads go out while the objects they use exist.
  FlushHeldDraws();
  DropHeldDraws(this);
  // Device objects of the clients above go first, while everything they
  // may still touch exists.
  std::vector<std::function<void()>> callbacks;
  // Swapping the list out first lets a callback touch releaseCallbacks without invalidating the
  // loop.
  callbacks.swap(releaseCallbacks);
  for (auto& callback : callbacks) callback();
  // The workers are joined first: what they hold must not outlive the device.
  DestroyPreloadQueue(preloadQueue);
  preloadQueue = nullptr;
  // The cached entries' page textures are device objects.
  ClearTextureCache();
  supersampled.clear();

  for (TShader* shader : scriptShaders) delete shader;
  scriptShaders.clear();
  delete quadIndexBuffer;
  quadIndexBuffer = nullptr;
  if (initialised) {
    delete vertexBuffer;
    vertexBuffer = nullptr;
    for (TShader** shader : {&texturedShader, &colourShader, &vertexColourShader, &stippleShader, &particleShader,
                             &textShader, &outlineShader, &commitShiftShader, &yuvShader, &plainTexturedShader}) {
      delete *shader;
      *shader = nullptr;
    }
    delete quadIndexBuffer6;
    quadIndexBuffer6 = nullptr;
  }
  delete stripIndexBuffer;
  stripIndexBuffer = nullptr;
  delete revAAShader;
  delete supersampleTexturedShader;
  revAAShader = supersampleTexturedShader = nullptr;
  staging.clear();
  staging.shrink_to_fit();
  if (screenshot && !screenshotLocked) screenshot->Unload();
  // A picture may hold device objects: it goes before the device.
  screenshot.reset();
  for (TFramebuffer*& framebuffer : framebuffers) {
    delete framebuffer;
    framebuffer = nullptr;
  }
  for (TFramebuffer*& target : passTargets) {
    delete target;
    target = nullptr;
  }
  // Page textures are device objects: they go while the device still exists.
  for (auto& page : GetTexturePages()) page->texture.reset();
  delete GraphicsDevice;
  GraphicsDevice = nullptr;
  ReleaseCaptureBuffers();
  // The screenshot picture may have shown pixels inside this block without owning them, so the
  // block goes only after the picture was reset above.
  heldScreenshotBlock.reset();
  GetTexturePages().clear();
  SetTexturePageSize(2048);
  if (GraphicsManager == this) GraphicsManager = nullptr;
}

bool TGraphicsManager::Init(const TPoint& surfaceSize, TPoint& renderSize, TRect& viewport) {
  if (!CreateDeviceObjects()) return false;
  KES_LOG(kLogInfo, "Initializing graphics interface. Surface size: %dx%d, render size: %dx%d", surfaceSize.x,
          surfaceSize.y, renderSize.x, renderSize.y);
  clearRed = clearGreen = clearBlue = 0;
  SetRenderSize(surfaceSize, renderSize, viewport);
  return true;
}

bool TGraphicsManager::CreateDeviceObjects() {
  // texturedShader doubles as the mark that the objects exist, so a repeated Init goes straight on
  // to the sizes. The failing return comes before anything is made, which lets a later call try
  // again.
  if (texturedShader) return true;
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device || !device->Init()) return false;

  framebuffers[0] = device->CreateFramebuffer();
  for (TFramebuffer*& target : passTargets) target = device->CreateFramebuffer();
  SetTexturePageSize(std::min(device->GetMaxTextureSize(), kLargestPageSize));
  vertexBuffer = device->CreateBuffer(false, true, kBufferBytes);
  maxTextureSize = device->GetMaxTextureSize();

  BeginMemoryCheckpoint(u"Graphics Init");
  quadIndexBuffer6 = device->CreateBuffer(true, false, static_cast<int32_t>(sizeof kQuadIndices));
  UploadQuadIndexBuffer6();
  BindQuadIndexBuffer(kInitialQuads);
  texturedShader = device->CreateShader();
  colourShader = device->CreateShader();
  vertexColourShader = device->CreateShader();
  stippleShader = device->CreateShader();
  particleShader = device->CreateShader();
  textShader = device->CreateShader();
  outlineShader = device->CreateShader();
  commitShiftShader = device->CreateShader();
  EndMemoryCheckpoint();
  initialised = true;
  return true;
}

void TGraphicsManager::UploadQuadIndexBuffer6() {
  if (quadIndexBuffer6) quadIndexBuffer6->Upload(static_cast<int32_t>(sizeof kQuadIndices), kQuadIndices);
}

// Fits render into surface for the current target and writes the result to viewport; render itself
// changes only when AspectRatioUnlocked is set. Sizes that are not positive are logged and change
// nothing, viewport included.
void TGraphicsManager::SetRenderSize(const TPoint& surface, TPoint& render, TRect& viewport) {
  TGraphicsSubSystem* device = GraphicsDevice;
  const size_t current = static_cast<size_t>(currentTarget);
  if (surface.x <= 0 || surface.y <= 0 || render.x <= 0 || render.y <= 0) {
    KES_LOG(kLogWarning, "render size %dx%d cannot be fitted into a surface of %dx%d", render.x, render.y, surface.x,
            surface.y);
    return;
  }
  double surfaceAspect = static_cast<double>(surface.y) / surface.x;
  double renderAspect = static_cast<double>(render.y) / render.x;
  int32_t fw, fh;
  if (renderAspect > surfaceAspect) {
    // The render shape is taller than the surface, so height decides: 800x600 in 1920x1080 scales
    // by 1.8 to 1440x1080, with bars of 240 on each side. Unlocked, the width fills 1920 and
    // render.x becomes 600 / 0.5625, cut to 1066.
    fw = static_cast<int32_t>(render.x * (static_cast<double>(surface.y) / render.y));
    fh = surface.y;
    if (AspectRatioUnlocked) {
      fw = surface.x;
      render.x = static_cast<int32_t>(render.y / surfaceAspect);
    }
  } else {
    // Width decides, also for equal aspects: 1280x720 in 1280x1024 stays 720 high with y at 152.
    // Unlocked, the height fills 1024 and render.y becomes 1280 * 0.8 = 1024.
    fh = static_cast<int32_t>(render.y * (static_cast<double>(surface.x) / render.x));
    fw = surface.x;
    if (AspectRatioUnlocked) {
      fh = surface.y;
      render.y = static_cast<int32_t>(render.x * surfaceAspect);
    }
  }
  int32_t x = static_cast<int32_t>(static_cast<uint32_t>(surface.x - fw) / 2);
  int32_t y = static_cast<int32_t>(static_cast<uint32_t>(surface.y - fh) / 2);
  const TRect fitted(x, y, fw, fh);

  TFramebuffer* framebuffer = framebuffers[current];
  bool framebufferMade = framebuffer && framebuffer->IsValid();
  bool surfaceChanged = surfaceSizes[current] != surface;
  const TRect& old = viewports[current];
  // An unchanged call ends here, so nothing is reallocated. The two blocks are tested as well
  // because ReleaseCaptureBuffers can have dropped them while the sizes stayed the same.
  if (!surfaceChanged && old.x == fitted.x && old.y == fitted.y && old.width == fitted.width &&
      old.height == fitted.height && renderWidths[current] == render.x && renderHeights[current] == render.y &&
      framebufferMade && screenshotBlock && captureBlock) {
    viewport = fitted;
    return;
  }
  if (!framebufferMade) {
    UploadQuadIndexBuffer6();
    // A zero width cannot match the new one, which forces the resize branch below even when the
    // render size is unchanged.
    targetWidths[current] = 0;
  }

  viewport = fitted;
  viewports[current] = fitted;
  renderWidths[current] = render.x;
  renderHeights[current] = render.y;
  if (device) {
    if (surfaceChanged) {
      bool fullscreen = MainWindow && (SDL_GetWindowFlags(MainWindow) & SDL_WINDOW_FULLSCREEN) != 0;
      device->SetSize(surface.x, surface.y, fullscreen);
    }
    device->width = surface.x;
    device->height = surface.y;
  }
  surfaceSizes[current] = surface;

  int32_t oldWidth = targetWidths[current], oldHeight = targetHeights[current];
  targetWidths[current] = render.x;
  targetHeights[current] = render.y;
  if (oldWidth != render.x || oldHeight != render.y) {
    if (render.x <= maxTextureSize && render.y <= maxTextureSize) {
      if (framebuffer) framebuffer->Create(nearestNeighbour, false, false, render.x, render.y);
      if (currentTarget == 0) {
        int32_t inUse = std::clamp(passTargetsInUse, 0, 8);
        for (int32_t i = 0; i < inUse; ++i)
          if (passTargets[i]) passTargets[i]->Create(nearestNeighbour, false, false, render.x, render.y);
      }
    } else {
      KES_LOG(kLogWarning, "Maximum texture size (%dx%d) is too low for widescreen support.", maxTextureSize,
              maxTextureSize);
    }
  }

  // The held capture shows the pixels of the screenshot block; that block
  // stays until the capture is let go.
  if (screenshotAttached && screenshotBlock) heldScreenshotBlock = std::move(screenshotBlock);
  // A held block has been moved out by now, so this frees only the other buffers; in the opposite
  // order the attached capture would point at freed pixels.
  ReleaseCaptureBuffers();
  // Capture buffers are sized by the fitted viewport, not the render size, at 3 bytes per pixel:
  // 1440x1080 needs 4320 bytes a row and 4665600 a block.
  rowBuffer.assign(static_cast<size_t>(fw) * 3, 0);
  screenshotBlock = MakeCaptureBlock(fw, fh, "Screenshot Block");
  captureBlock = MakeCaptureBlock(fw, fh, "Capture Block");

  struct TBuiltIn {
    TShader* shader;
    const char* pack;
  };
  // A shader that already waits or is valid is passed over below, so a resize does not load its
  // pack again.
  const TBuiltIn builtIns[] = {{texturedShader, "textured.bin"},  {colourShader, "color.bin"},
                               {stippleShader, "stipple.bin"},    {vertexColourShader, "color2.bin"},
                               {particleShader, "particles.bin"}, {textShader, "text.bin"},
                               {outlineShader, "outline.bin"}};
  // Each compiles when first drawn with: the demo's first frames need three of
  // the seven, and compiling all was about 8% of the processor time to it.
  for (const TBuiltIn& b : builtIns)
    if (b.shader && !b.shader->IsLoadPending() && !b.shader->IsValid()) b.shader->LoadWhenUsed(b.pack);

  if (!device) return;
  TMatrix4 projection = MakeOrthoMatrix(*device, static_cast<float>(x), static_cast<float>(fw), static_cast<float>(fh),
                                        static_cast<float>(y));
  // A program still waiting to load takes the projection too, since uniforms set meanwhile reach
  // it when it loads.
  for (TShader* shader : {texturedShader, colourShader, vertexColourShader, stippleShader, textShader, outlineShader})
    if (shader) shader->SetMat4("mvp_mat", projection);
  if (particleShader) {
    TMatrix4 identity;
    particleShader->SetMat4("p_mat", projection);
    particleShader->SetMat4("mv_mat", identity);
    particleShader->SetMat4("t_mat", identity);
  }
}

void TGraphicsManager::ReleaseCaptureBuffers() {
  screenshotBlock.reset();
  captureBlock.reset();
  rowBuffer.clear();
  rowBuffer.shrink_to_fit();
}

// The block only grows, and growing replaces it: a request for 5000 bytes drops the first
// 4096-byte block with its content, and pointers returned earlier dangle. The manager keeps
// ownership.
TMemoryBlock* TGraphicsManager::GetLightMapBlock(int32_t size) {
  if (lightMapBlock->capacity < size) lightMapBlock = std::make_unique<TMemoryBlock>(size, "Light Map Block");
  return lightMapBlock.get();
}

// Adds one slot to each per-target list and returns its index; the first call gives 1, as the
// constructor took 0. The new framebuffer gets its image once the slot is current and
// SetRenderSize runs, where the zero target size forces the Create.
int32_t TGraphicsManager::AddRenderTarget() {
  framebuffers.push_back(GraphicsDevice ? GraphicsDevice->CreateFramebuffer() : nullptr);
  renderWidths.push_back(0);
  renderHeights.push_back(0);
  viewports.emplace_back();
  surfaceSizes.emplace_back();
  targetWidths.push_back(0);
  targetHeights.push_back(0);
  return static_cast<int32_t>(framebuffers.size()) - 1;
}

// An index outside the lists is ignored and the earlier target stays, because SetRenderSize and
// DeleteCurrentFramebuffer use currentTarget unchecked.
void TGraphicsManager::SetCurrentRenderTarget(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(framebuffers.size())) currentTarget = index;
}

void TGraphicsManager::DeleteCurrentFramebuffer() {
  TFramebuffer*& framebuffer = framebuffers[static_cast<size_t>(currentTarget)];
  delete framebuffer;
  framebuffer = nullptr;
}

namespace {

// textured.bin's vertex stage; its pixel stage without the colour factor.
const char kPlainTexturedVertex[] =
    "uniform mat4 mvp_mat;\n"
    "uniform float depth;\n"
    "attribute vec2 position;\n"
    "attribute vec2 uv;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = uv;\n"
    "  gl_Position = mvp_mat * vec4(position, depth, 1.0);\n"
    "}\n";
const char kPlainTexturedPixel[] =
    "uniform sampler2D texel;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texel, v_uv);\n"
    "}\n";

}  // namespace

// Made on first request; null when it cannot be used, so callers need a fallback. A missing device
// does not count as a try, so a later call can still succeed, while a failed compile or an
// unsuitable device is remembered.
TShader* TGraphicsManager::PlainTexturedShader() {
  if (plainTexturedShader || plainTexturedTried || !GraphicsDevice) return plainTexturedShader;
  plainTexturedTried = true;
  // Only where the textured program is GLSL of the same vertex stage.
  if (!GraphicsDevice->SendsHeldDraws()) return nullptr;
  TShader* shader = GraphicsDevice->CreateShader();
  if (!shader->CompileSource(kPlainTexturedPixel, kPlainTexturedVertex, nullptr, nullptr)) {
    delete shader;
    return nullptr;
  }
  // The textured program's depth is never set otherwise.
  shader->SetFloat("depth", 0.0f);
  plainTexturedShader = shader;
  return shader;
}

TBuffer* TGraphicsManager::StreamVertexBuffer() { return vertexBuffer; }

// Binds indices for at least the given number of quads. Quad q uses vertices 4q to 4q+3, so quad 2
// has 8, 9, 10, 8, 10, 11. A longer list starts with the shorter one, which lets one buffer serve
// smaller counts without a new upload.
void TGraphicsManager::BindQuadIndexBuffer(int32_t quads) {
  size_t wanted = static_cast<size_t>(std::max(quads, 0)) * 6;
  if (quadIndices.size() >= wanted && quadIndexBuffer) {
    quadIndexBuffer->Bind();
    return;
  }
  if (!GraphicsDevice) return;
  for (size_t q = quadIndices.size() / 6; q < wanted / 6; ++q) {
    uint32_t base = static_cast<uint32_t>(q * 4);
    for (uint32_t i : kQuadIndices) quadIndices.push_back(base + i);
  }
  if (!quadIndexBuffer) quadIndexBuffer = GraphicsDevice->CreateBuffer(true, true, kBufferBytes);
  // Upload replaces the buffer's content, so the whole list is sent, not just the added part.
  quadIndexBuffer->Upload(static_cast<int32_t>(quadIndices.size() * sizeof(uint32_t)), quadIndices.data());
  quadIndexBuffer->Bind();
}
