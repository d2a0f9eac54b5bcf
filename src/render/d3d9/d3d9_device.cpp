/*
 * Drives a Direct3D 9 device behind the general graphics interface. Binding a buffer or setting a
 * vertex layout only records it in the device object; Ready passes the stream, the indices and
 * both constant images to Direct3D just before a draw. Textures, targets and shaders reach
 * Direct3D as soon as they are bound or used. Resources find the device through DX9Device, so Init
 * must have created it before they can hold anything. A frame runs from BeginFrame through the
 * draws to Present.
 */
#include "render/d3d9/d3d9_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/log.h"

using namespace d3d9;

// Set by the constructor and cleared by the destructor; the resources below reach the device, and
// the record of what is current, through it.
TGraphicsSubSystemDX9* DX9Device = nullptr;

namespace {

// A failed call: "%s %d %x" at Error level (file, line, result). False for a failure.
bool Check(TResult result, const char* file, int line) {
  // Only kOk passes; any other result is logged as a failure.
  if (result == kOk) return true;
  KES_LOG(kLogError, "%s %d %x", file, line, static_cast<uint32_t>(result));
  return false;
}
// A macro, so that the logged file and line are those of the caller.
#define KES_DX9(call) Check((call), __FILE__, __LINE__)

// The fallback value 1 is Direct3D's own number for the zero factor: 5 stays 5, while 0, 1 and 12
// all give 1.
uint32_t MapBlend(int32_t factor) {
  // 2..11 are the API's own numbers; anything else acts as zero.
  return factor >= 2 && factor <= 11 ? static_cast<uint32_t>(factor) : 1u;
}

// Clamps first, because converting an out-of-range float to a byte is undefined. The fraction is
// cut off, not rounded: 0.5 gives 127.5 and so 127, and 1.0 gives 255.
uint8_t Byte(float f) { return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255); }

}  // namespace

// ---------------------------------------------------------------- device

TGraphicsSubSystemDX9::TGraphicsSubSystemDX9() {
  upsideDown = true;
  flipY = false;
  // Direct3D 9 puts pixel centres on whole coordinates, half a pixel away from where texel centres
  // lie.
  halfPixelOffset = true;
  DX9Device = this;
}

TGraphicsSubSystemDX9::~TGraphicsSubSystemDX9() {
  ReleaseD3D(backBuffer);
  ReleaseD3D(device);
  ReleaseD3D(direct3d);
  // A device made later may already have taken the pointer, and then it must be left alone.
  if (DX9Device == this) DX9Device = nullptr;
}

TFramebuffer* TGraphicsSubSystemDX9::CreateFramebuffer() { return new TFramebufferDX9(); }
::TTexture* TGraphicsSubSystemDX9::CreateTexture() { return new TTextureDX9(); }
TShader* TGraphicsSubSystemDX9::CreateShader() { return new TShaderDX9(); }

::TBuffer* TGraphicsSubSystemDX9::CreateBuffer(bool isIndexBuffer, bool, int32_t capacityBytes) {
  // The request to delay allocation is ignored. The result of Make can be dropped because Upload
  // tries again when there is no buffer.
  auto* b = new TBufferDX9(isIndexBuffer);
  b->Make(capacityBytes);
  return b;
}

TFramebuffer* TGraphicsSubSystemDX9::GetCurrentTarget() { return currentTarget; }

bool TGraphicsSubSystemDX9::Init() {
  if (direct3d) return true;
  module = LoadModule("d3d9.dll");
  if (!module) {
    KES_LOG(kLogError, "No D3D9 module found - aborting!\n");
    return false;
  }
  if (!module->HasDirect3DCreate9()) {
    KES_LOG(kLogError, "No Direct3DCreate9 function found - aborting!\n");
    return false;
  }
  direct3d = module->Direct3DCreate9(kSdkVersion);
  if (!direct3d) {
    KES_LOG(kLogError, "DirectX runtime library is not installed.");
    return false;
  }
  void* window = NativeWindowHandle(MainWindow);
  if (!window) return false;
  // The back buffer gets the size of the screen, not of the window. The same two fields later give
  // the viewport, the Present rectangle and the limits of ReadPixels.
  module->ScreenSize(width, height);
  TPresentParameters p;
  p.width = static_cast<uint32_t>(width);
  p.height = static_cast<uint32_t>(height);
  p.window = window;
  void* monitor = module->MonitorFromWindow(window);
  uint32_t adapter = 0;
  // Picks the adapter whose monitor shows the window; with no match adapter 0 stays chosen.
  for (uint32_t i = 0; i < direct3d->GetAdapterCount(); ++i)
    if (direct3d->GetAdapterMonitor(i) == monitor) adapter = i;
  // Filled in by the capability query, and decides between hardware and software vertex processing
  // below.
  bool hardware = false;
  if (direct3d->GetDeviceCaps(adapter, hardware) != kOk) return false;
  // Without the FPU flag Direct3D 9 would lower the x87 precision of the calling thread to single,
  // which affects unrelated double arithmetic. The last flag keeps it from changing the focus
  // window.
  uint32_t flags = (hardware ? kCreateHardwareVertexProcessing : kCreateSoftwareVertexProcessing) |
                   kCreateMultithreaded | kCreateFpuPreserve | kCreateNoWindowChanges;
  TResult r = direct3d->CreateDevice(adapter, window, flags, p, &device);
  if (r != kOk) {
    KES_LOG(kLogError, "Could not create Direct3D Device: %d", r);
    // The other methods test this pointer, so they do nothing after a failed creation.
    device = nullptr;
    return false;
  }
  // Starting state: no lighting, no culling and no depth test. The last two hold until SetCulling
  // and SetDepthTest change them.
  device->SetRenderState(RsAmbient, 0xFFFFFF);
  device->SetRenderState(RsLighting, 0);
  device->SetRenderState(RsCullMode, CullNone);
  device->SetRenderState(RsZEnable, 0);
  device->SetFVF(kFvfXyz | kFvfDiffuse);
  // Keeps a reference to the original target so that BindBackBuffer can return to it after a
  // framebuffer was bound; the destructor releases it.
  device->GetRenderTarget(0, &backBuffer);
  return true;
}

// Opens the scene that Present closes, so the two must be called in pairs with the draws between
// them.
void TGraphicsSubSystemDX9::BeginFrame() {
  if (!device) return;
  device->BeginScene();
  BindBackBuffer();
}

void TGraphicsSubSystemDX9::Present() {
  if (!device) return;
  device->EndScene();
  // The same rectangle serves as source and destination, so the picture is shown without scaling.
  TRect r{0, 0, width, height};
  TResult result = device->Present(&r, &r);
  // The device is not reset: a lost device stays lost.
  if (result == kDeviceLost)
    KES_LOG(kLogError, "device lost");
  else
    KES_DX9(result);
}

// Only the stride is needed here: the place and type of each input come from the declaration built
// in CreateFromPack.
void TGraphicsSubSystemDX9::SetVertexAttribute(int32_t, int32_t, int32_t stride, int32_t, int32_t) {
  vertexStride = stride;
}
// The stride of the first attribute counts for the whole vertex, so attributes given together must
// be interleaved in one buffer with one stride.
void TGraphicsSubSystemDX9::SetVertexLayout(TVertexAttribute a, TVertexAttribute, TVertexAttribute) {
  vertexStride = a.stride;
}
void TGraphicsSubSystemDX9::SetVertexLayout(TVertexAttribute a, TVertexAttribute) { vertexStride = a.stride; }
void TGraphicsSubSystemDX9::SetVertexLayout(TVertexAttribute a) { vertexStride = a.stride; }

// Sends both images whole at each draw. A constant register is four floats, or 16 bytes, so an
// image of 64 bytes fills registers 0 to 3. Without a valid shader nothing is sent.
void TGraphicsSubSystemDX9::SetConstants() {
  TShaderDX9* s = currentShader;
  if (!s || !s->IsValid()) return;
  device->SetVertexShaderConstantF(0, reinterpret_cast<const float*>(s->vertexImage.data()),
                                   static_cast<uint32_t>(s->vertexImage.size() / 16));
  device->SetPixelShaderConstantF(0, reinterpret_cast<const float*>(s->pixelImage.data()),
                                  static_cast<uint32_t>(s->pixelImage.size() / 16));
}

// Checks everything before touching the device, so a draw that lacks a buffer is dropped without a
// message and without changing state. The recorded stride is used as it stands and must fit the
// bound buffer.
bool TGraphicsSubSystemDX9::Ready(bool indexed) {
  if (!device || !currentVertexBuffer || !currentVertexBuffer->buffer) return false;
  if (indexed && (!currentIndexBuffer || !currentIndexBuffer->buffer)) return false;
  device->SetStreamSource(0, currentVertexBuffer->buffer, 0, static_cast<uint32_t>(vertexStride));
  if (indexed) device->SetIndices(currentIndexBuffer->buffer);
  SetConstants();
  return true;
}

// The count is in vertices while Direct3D wants primitives: 7 vertices give 2 triangles and the
// last one is ignored. Ready comes last in the test, so a refused count sets no state.
void TGraphicsSubSystemDX9::DrawTriangles(int32_t first, int32_t count) {
  if (first < 0 || count < 3 || !Ready(false)) return;
  device->DrawPrimitive(PrimitiveTriangleList, static_cast<uint32_t>(first), static_cast<uint32_t>(count / 3));
}

// Two vertices make a line, so 5 vertices give 2 lines; they are separate segments, not a strip.
void TGraphicsSubSystemDX9::DrawLines(int32_t first, int32_t count) {
  if (first < 0 || count < 2 || !Ready(false)) return;
  device->DrawPrimitive(PrimitiveLineList, static_cast<uint32_t>(first), static_cast<uint32_t>(count / 2));
}

// The base vertex is 0, so indices count from the start of the vertex buffer. The first index is a
// position in the index buffer, not a byte offset; 12 indices give 4 triangles.
void TGraphicsSubSystemDX9::DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) {
  if (firstIndex < 0 || indexCount < 3 || !Ready(true)) return;
  device->DrawIndexedPrimitive(PrimitiveTriangleList, 0, 0, static_cast<uint32_t>(indexCount),
                               static_cast<uint32_t>(firstIndex), static_cast<uint32_t>(indexCount / 3));
}

// Works as the triangle form does, with two indices to a line.
void TGraphicsSubSystemDX9::DrawIndexedLines(int32_t firstIndex, int32_t indexCount) {
  if (firstIndex < 0 || indexCount < 2 || !Ready(true)) return;
  device->DrawIndexedPrimitive(PrimitiveLineList, 0, 0, static_cast<uint32_t>(indexCount),
                               static_cast<uint32_t>(firstIndex), static_cast<uint32_t>(indexCount / 2));
}

// A null current target stands for the back buffer; Clear and EnableScissor rely on that. The
// viewport is set after the target because SetRenderTarget resets it.
void TGraphicsSubSystemDX9::BindBackBuffer() {
  currentTarget = nullptr;
  if (!device) return;
  device->SetRenderTarget(0, backBuffer);
  device->SetViewport({0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 1});
}

void TGraphicsSubSystemDX9::UnbindTexture(int32_t unit) {
  if (device && unit >= 0) device->SetTexture(static_cast<uint32_t>(unit), nullptr);
}

void TGraphicsSubSystemDX9::SetClearColor(float r, float g, float b, float a) {
  // Stored as alpha, red, green, blue, the order in which Clear packs them from the top byte down.
  clearColour[0] = Byte(a);
  clearColour[1] = Byte(r);
  clearColour[2] = Byte(g);
  clearColour[3] = Byte(b);
}

void TGraphicsSubSystemDX9::Clear(bool) {
  if (!device) return;
  // Opaque orange (red 1, green 0.5, blue 0, alpha 1) is stored as 255, 255, 127, 0 and becomes
  // 0xFFFF7F00.
  uint32_t colour = static_cast<uint32_t>(clearColour[0]) << 24 | static_cast<uint32_t>(clearColour[1]) << 16 |
                    static_cast<uint32_t>(clearColour[2]) << 8 | clearColour[3];
  // Depth is cleared according to the bound target, not the argument. Direct3D 9 fails the whole
  // clear if depth is asked for with no depth buffer, so the back buffer gets a colour clear only.
  uint32_t flags = kClearTarget | (currentTarget && currentTarget->hasDepth ? kClearZBuffer : 0);
  device->Clear(flags, colour, 1.0f, 0);
}

void TGraphicsSubSystemDX9::SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha,
                                         TBlendFactor dstAlpha) {
  if (!device) return;
  device->SetRenderState(RsBlendOp, kBlendOpAdd);
  device->SetRenderState(RsBlendOpAlpha, kBlendOpAdd);
  device->SetRenderState(RsAlphaBlendEnable, 1);
  // Without this state Direct3D ignores the two alpha factors and uses the colour factors for
  // alpha too.
  device->SetRenderState(RsSeparateAlphaBlendEnable, 1);
  device->SetRenderState(RsSrcBlend, MapBlend(src));
  device->SetRenderState(RsDestBlend, MapBlend(dst));
  // An alpha factor of 0 means the same as for colour: source 5 and destination 6 with both alpha
  // factors 0 blend alpha with 5 and 6.
  device->SetRenderState(RsSrcBlendAlpha, MapBlend(srcAlpha != 0 ? srcAlpha : src));
  device->SetRenderState(RsDestBlendAlpha, MapBlend(dstAlpha != 0 ? dstAlpha : dst));
}

bool TGraphicsSubSystemDX9::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
  // Comparing x with width - w avoids the sum x + w, which could overflow for large arguments.
  if (!device || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x > width - w || y > height - h) {
    KES_LOG(kLogError, "ReadPixels: %d %d %d %d lies outside the %d x %d screen", x, y, w, h, width, height);
    return false;
  }
  TSurface* back = nullptr;
  // Takes whatever surface is bound at slot 0. The call adds a reference, which the release at the
  // end gives back.
  if (device->GetRenderTarget(0, &back) != kOk) return false;
  uint32_t bw = 0, bh = 0;
  TFormat format;
  back->Size(bw, bh, format);
  TSurface* copy = nullptr;
  bool ok = false;
  // The surface is measured again because SetSize can make the stored size differ from the real
  // one. The pixels go through a system memory copy, which GetRenderTargetData requires to match
  // the source in size and format.
  if (static_cast<uint32_t>(x + w) <= bw && static_cast<uint32_t>(y + h) <= bh &&
      device->CreateOffscreenPlainSurface(bw, bh, format, PoolSystemMem, &copy) == kOk &&
      device->GetRenderTargetData(back, copy) == kOk) {
    TLocked locked;
    TRect all{0, 0, static_cast<int32_t>(bw), static_cast<int32_t>(bh)};
    if (copy->LockRect(locked, &all, 0) == kOk) {
      const auto* bits = static_cast<const uint8_t*>(locked.bits);
      for (int32_t i = 0; i < h; ++i) {
        // Rows come out in reverse: with y 10 and h 3 the surface rows 12, 11 and 10 are written
        // in that order. The pitch is used because a row may be longer than its pixels.
        const uint8_t* p =
            bits + static_cast<size_t>(y + h - 1 - i) * static_cast<size_t>(locked.pitch) + static_cast<size_t>(x) * 4;
        for (int32_t c = 0; c < w; ++c, p += 4, out += 3) {
          // Surface pixels are four bytes with blue first; the output is red, green, blue without
          // alpha, so the caller must provide w * h * 3 bytes.
          out[0] = p[2];
          out[1] = p[1];
          out[2] = p[0];
        }
      }
      copy->UnlockRect();
      ok = true;
    }
  }
  ReleaseD3D(copy);
  ReleaseD3D(back);
  return ok;
}

// Only the numbers change; the back buffer keeps the size it was created with.
void TGraphicsSubSystemDX9::SetSize(int32_t w, int32_t h, bool) {
  width = w;
  height = h;
}

void TGraphicsSubSystemDX9::EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!device) return;
  // The interface counts y from the bottom; Direct3D's rectangle from the top.
  int32_t targetHeight = currentTarget ? currentTarget->height : height;
  // A negative size becomes one pixel, while 0 stays 0 and gives an empty rectangle.
  if (w < 0) w = 1;
  if (h < 0) h = 1;
  // On a target 600 high, y 100 and h 50 give a bottom of 500 and a top of 450.
  int32_t left = std::max(x, 0), bottom = targetHeight - std::max(y, 0);
  device->SetScissorRect({left, bottom - h, left + w, bottom});
  device->SetRenderState(RsScissorTestEnable, 1);
}

void TGraphicsSubSystemDX9::DisableScissor() {
  if (device) device->SetRenderState(RsScissorTestEnable, 0);
}

void TGraphicsSubSystemDX9::SetDepthTest(bool on) {
  if (device) device->SetRenderState(RsZEnable, on ? 1 : 0);
}

void TGraphicsSubSystemDX9::SetCulling(bool on) {
  // Front faces run counter-clockwise, as in the other back ends.
  if (device) device->SetRenderState(RsCullMode, on ? CullClockwise : CullNone);
}

std::string TGraphicsSubSystemDX9::GetInfoString() {
  std::string info;
  // Needs only the Direct3D object, so the list is available even when no device could be created.
  // Each adapter gets a line that starts with its number, such as [0].
  if (!direct3d) return info;
  for (uint32_t i = 0; i < direct3d->GetAdapterCount(); ++i)
    info += "[" + std::to_string(i) + "] " + direct3d->GetAdapterDescription(i) + "\n";
  return info;
}

// ---------------------------------------------------------------- textures

TTextureDX9::~TTextureDX9() { ReleaseD3D(texture); }

// The pixels are always stored as four bytes in a single level, whatever the arguments ask for.
// The minification choice sets both filters.
void TTextureDX9::Create(bool minNearest, bool, bool, bool, int32_t ch, int32_t w, int32_t h) {
  ReleaseD3D(texture);
  width = w;
  height = h;
  // Describes the data handed in, not the storage: UpdateRect steps through its source by this
  // many bytes, so any count but 3 requires four-byte pixels.
  channels = ch == 3 ? 3 : 4;
  isFloat = false;
  filter = minNearest ? FilterPoint : FilterLinear;
  if (!DX9Device || !DX9Device->device || w <= 0 || h <= 0) return;
  // The managed pool lets the texture be locked directly and has the runtime keep a copy in system
  // memory.
  if (DX9Device->device->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, 0, FormatA8R8G8B8,
                                       PoolManaged, &texture) != kOk)
    texture = nullptr;
}

// Each pixel takes 16 bytes, four floats. The float mark makes Upload copy rows unchanged and
// UpdateRect refuse the texture.
void TTextureDX9::CreateFloatTarget(int32_t w, int32_t h) {
  ReleaseD3D(texture);
  width = w;
  height = h;
  channels = 4;
  isFloat = true;
  filter = FilterLinear;
  if (!DX9Device || !DX9Device->device || w <= 0 || h <= 0) return;
  if (DX9Device->device->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, 0, FormatA32B32G32R32F,
                                       PoolManaged, &texture) != kOk)
    texture = nullptr;
}

// In Direct3D 9 filter and address mode belong to the stage, not the texture, so they are set
// again at each bind; otherwise the settings of the previous texture would remain. A texture that
// holds pixels may be bound only while the device lives.
void TTextureDX9::Bind(int32_t unit) {
  if (!texture || unit < 0) return;
  TDevice* d = DX9Device->device;
  auto stage = static_cast<uint32_t>(unit);
  d->SetTexture(stage, texture);
  d->SetSamplerState(stage, SampBorderColor, 0);
  d->SetSamplerState(stage, SampMagFilter, filter);
  d->SetSamplerState(stage, SampMinFilter, filter);
  d->SetSamplerState(stage, SampAddressU, addressMode);
  d->SetSamplerState(stage, SampAddressV, addressMode);
}

void TTextureDX9::UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) {
  if (!texture || !pixels || isFloat) return;
  // Written as a subtraction so that large positions cannot overflow the sum.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > width - w || y > height - h) {
    KES_LOG(kLogError, "UpdateRect: %d %d %d %d lies outside the %d x %d texture", x, y, w, h, width, height);
    return;
  }
  TLocked locked;
  // The lock covers the whole texture, so the pointer is at the first pixel and the loop adds x
  // and y itself.
  TRect all{0, 0, width, height};
  if (texture->LockRect(0, locked, &all, 0) != kOk) return;
  auto* bits = static_cast<uint8_t*>(locked.bits);
  for (int32_t row = 0; row < h; ++row) {
    uint8_t* to = bits + static_cast<size_t>(y + row) * static_cast<size_t>(locked.pitch) + static_cast<size_t>(x) * 4;
    // Source rows follow each other without padding: with w 5 and 3 channels, row 2 starts at byte
    // 30.
    const uint8_t* from = pixels + static_cast<size_t>(row) * static_cast<size_t>(w) * static_cast<size_t>(channels);
    for (int32_t c = 0; c < w; ++c, to += 4, from += channels) {
      // Swaps red and blue, as the texture stores blue first. Three-channel input gets full alpha.
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = channels == 4 ? from[3] : 255;
    }
  }
  texture->UnlockRect(0);
}

void TTextureDX9::Upload(const void* pixels) {
  if (!texture || !pixels) return;
  if (!isFloat) {
    // The data must cover the whole texture in the channel count given to Create.
    UpdateRect(0, 0, width, height, static_cast<const uint8_t*>(pixels));
    return;
  }
  // Red, green, blue, alpha floats in, as the format stores them.
  TLocked locked;
  TRect all{0, 0, width, height};
  if (texture->LockRect(0, locked, &all, 0) != kOk) return;
  // Copied row by row because the locked pitch may be larger than the 16 bytes per pixel of the
  // source row.
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(row) * static_cast<size_t>(locked.pitch),
                static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * static_cast<size_t>(width) * 16,
                static_cast<size_t>(width) * 16);
  texture->UnlockRect(0);
}

void TTextureDX9::SetWrap(TWrapMode mode, float, float, float, float) {
  // Only recorded here and applied at the next Bind. Modes other than repeat and border clamp; the
  // border colour passed in is not used, since Bind sets it to 0.
  addressMode = mode == WrapRepeat ? AddressWrap : mode == WrapBorder ? AddressBorder : AddressClamp;
}

// ---------------------------------------------------------------- targets

TFramebufferDX9::TFramebufferDX9() { width = height = -1; }
TFramebufferDX9::~TFramebufferDX9() { Release(); }

void TFramebufferDX9::Release() {
  // Otherwise the device would go on reading the size and depth flag of a target that is gone.
  if (DX9Device && DX9Device->currentTarget == this) DX9Device->currentTarget = nullptr;
  ReleaseD3D(surface);
  ReleaseD3D(colour);
  ReleaseD3D(depth);
  width = height = -1;
}

// Size and depth flag are stored only after all surfaces exist, so a failure at any step leaves
// the size at -1 and the framebuffer invalid. The filter choice is not used.
void TFramebufferDX9::Create(bool, bool withDepth, bool, int32_t w, int32_t h) {
  Release();
  TDevice* d = DX9Device ? DX9Device->device : nullptr;
  if (!d || w <= 0 || h <= 0) return;
  if (withDepth &&
      d->CreateDepthStencilSurface(static_cast<uint32_t>(w), static_cast<uint32_t>(h), FormatD32, &depth) != kOk) {
    Release();
    return;
  }
  // The colour image is a texture so that shaders can read it later; its level 0 surface is what
  // gets bound as the render target.
  if (d->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, kUsageRenderTarget, FormatA8R8G8B8,
                       PoolDefault, &colour) != kOk ||
      colour->GetSurfaceLevel(0, &surface) != kOk) {
    Release();
    return;
  }
  width = w;
  height = h;
  hasDepth = withDepth;
}

void TFramebufferDX9::CreateMultisampled(bool pointFilter, bool withDepth, int32_t w, int32_t h) {
  // Makes an ordinary target with one sample per pixel.
  Create(pointFilter, withDepth, false, w, h);
}

void TFramebufferDX9::BindAsTarget() {
  if (!IsValid()) return;
  TDevice* d = DX9Device->device;
  DX9Device->currentTarget = this;
  // Must come before the viewport, which Direct3D resets to the full target at this call.
  d->SetRenderTarget(0, surface);
  if (hasDepth) d->SetDepthStencilSurface(depth);
  d->SetViewport({0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 1});
}

void TFramebufferDX9::BindColour(int32_t unit) {
  if (!IsValid() || unit < 0) return;
  TDevice* d = DX9Device->device;
  auto stage = static_cast<uint32_t>(unit);
  d->SetTexture(stage, colour);
  d->SetSamplerState(stage, SampBorderColor, 0);
  // Linear filtering and clamping are fixed here, whatever filter was asked for at creation.
  d->SetSamplerState(stage, SampMagFilter, FilterLinear);
  d->SetSamplerState(stage, SampMinFilter, FilterLinear);
  d->SetSamplerState(stage, SampAddressU, AddressClamp);
  d->SetSamplerState(stage, SampAddressV, AddressClamp);
}

void TFramebufferDX9::BlitTo(TFramebuffer* other) {
  // The cast gives null for a null argument or a framebuffer of another back end, and the copy is
  // then skipped.
  auto* to = dynamic_cast<TFramebufferDX9*>(other);
  if (!IsValid() || !to || !to->IsValid()) return;
  DX9Device->device->StretchRect(surface, to->surface, FilterNone);
}

::TTexture* TFramebufferDX9::TakeColourTexture() {
  // The caller always gets an object to own; for an invalid framebuffer it is an empty texture.
  auto* t = new TTextureDX9();
  if (!IsValid()) return t;
  t->width = width;
  t->height = height;
  t->channels = 4;
  t->filter = FilterLinear;
  t->addressMode = AddressClamp;
  t->texture = colour;
  // Framebuffer and texture now share one image and each releases it once, hence the extra
  // reference. The framebuffer keeps its colour, so later drawing into it shows in the texture as
  // well.
  colour->AddRef();
  return t;
}

// ---------------------------------------------------------------- buffers

TBufferDX9::~TBufferDX9() {
  // Ready reads these pointers at the next draw, so they must not outlive the buffer.
  if (DX9Device) {
    if (DX9Device->currentVertexBuffer == this) DX9Device->currentVertexBuffer = nullptr;
    if (DX9Device->currentIndexBuffer == this) DX9Device->currentIndexBuffer = nullptr;
  }
  ReleaseD3D(buffer);
}

// Drops the old contents at once, and the capacity stays 0 unless the new buffer is made, so a
// failure leaves an empty buffer and not the earlier one.
bool TBufferDX9::Make(int32_t bytes) {
  ReleaseD3D(buffer);
  capacity = 0;
  TDevice* d = DX9Device ? DX9Device->device : nullptr;
  if (!d || bytes <= 0) return false;
  // Dynamic use permits the discarding lock in Upload, and Direct3D 9 does not allow it in the
  // managed pool, hence the default pool below. Indices are always 32 bits wide.
  uint32_t usage = kUsageDynamic | kUsageWriteOnly;
  TResult r = isIndexBuffer
                  ? d->CreateIndexBuffer(static_cast<uint32_t>(bytes), usage, FormatIndex32, PoolDefault, &buffer)
                  : d->CreateVertexBuffer(static_cast<uint32_t>(bytes), usage, PoolDefault, &buffer);
  if (r != kOk) {
    buffer = nullptr;
    return false;
  }
  capacity = bytes;
  return true;
}

void TBufferDX9::Upload(int32_t byteCount, const void* data) {
  if (byteCount <= 0 || !data) return;
  // The buffer only grows: with a capacity of 1000, an upload of 400 bytes reuses it and one of
  // 1200 makes a new buffer of exactly 1200.
  if ((!buffer || capacity < byteCount) && !Make(byteCount)) return;
  void* to = nullptr;
  // Discarding lets the driver hand out fresh memory instead of waiting for draws that still use
  // the old. The previous contents are lost, so an upload replaces everything and cannot patch a
  // part.
  if (buffer->Lock(0, static_cast<uint32_t>(byteCount), &to, kLockDiscard) == kOk) {
    std::memcpy(to, data, static_cast<size_t>(byteCount));
    buffer->Unlock();
  }
  // An upload also makes this the current buffer, replacing the one bound before.
  Bind();
}

// The cast selects the untyped overload; without it each of these two would call itself without
// end.
void TBufferDX9::Upload(int32_t byteCount, const uint32_t* data) { Upload(byteCount, static_cast<const void*>(data)); }
void TBufferDX9::Upload(int32_t byteCount, const float* data) { Upload(byteCount, static_cast<const void*>(data)); }

void TBufferDX9::Bind() {
  // Direct3D is not told here; Ready passes the recorded buffer on at the next draw.
  if (DX9Device) (isIndexBuffer ? DX9Device->currentIndexBuffer : DX9Device->currentVertexBuffer) = this;
}

// ---------------------------------------------------------------- shaders

TShaderDX9::~TShaderDX9() {
  // SetConstants reads through this pointer at each draw.
  if (DX9Device && DX9Device->currentShader == this) DX9Device->currentShader = nullptr;
  Release();
}

// The device may still name this shader as current afterwards; SetConstants therefore checks that
// it is valid before reading its images.
void TShaderDX9::Release() {
  ReleaseD3D(declaration);
  ReleaseD3D(pixelShader);
  ReleaseD3D(vertexShader);
}

bool TShaderDX9::Load(const char* name) {
  if (!name) return false;
  return CreateFromPack(ReadShaderPackByName(name), name);
}

namespace {

// The code a driver takes: the record without its closing line break.
size_t CodeLength(const TShaderSource& s) { return s.code.empty() ? 0 : s.code.size() - 1; }

// The first two tests look for a part of the name, so numbered semantics such as TEXCOORD1 match;
// the rest need the exact name. An unknown semantic counts as a position.
TDeclUsage UsageOf(const std::string& semantic) {
  TDeclUsage usage = UsagePosition;
  if (semantic.find("POSITION") != std::string::npos) usage = UsagePosition;
  if (semantic.find("TEXCOORD") != std::string::npos) usage = UsageTexcoord;
  if (semantic == "COLOR") usage = UsageColor;
  if (semantic == "NORMAL") usage = UsageNormal;
  if (semantic == "BLENDWEIGHT") usage = UsageBlendWeight;
  if (semantic == "BLENDINDICES") usage = UsageBlendIndices;
  return usage;
}

// The size of a component matters only outside counts 1 to 3: four one-byte components become
// UBYTE4, while one to three are taken as floats whatever their size.
TDeclType TypeOf(const TShaderAttribute& a) {
  switch (a.components) {
    case 1:
      return DeclFloat1;
    case 2:
      return DeclFloat2;
    case 3:
      return DeclFloat3;
    default:
      return a.componentSize == 1 ? DeclUbyte4 : DeclFloat4;
  }
}

}  // namespace

// Builds the pixel stage, then the vertex stage, then the declaration that ties vertex data to the
// shader inputs. The old objects go before the pack is parsed, so a failed reload leaves no
// shader, not the earlier one.
bool TShaderDX9::CreateFromPack(const std::string& packText, const char* packName) {
  TDevice* d = DX9Device ? DX9Device->device : nullptr;
  if (!d) return false;
  Release();
  debugName = packName ? packName : "";
  TShaderSource ps, vs;
  if (!ParseShaderPack(packText, packName, "hlsl3", "ps", ps)) return false;
  bool ok = KES_DX9(d->CreatePixelShader(ps.code.data(), CodeLength(ps), &pixelShader));
  // The layout call stands first so that it runs even if the pixel shader failed; the vertex steps
  // below stop at the first failure.
  ok = LayOutStage(StagePixel, ps, packName) && ok;
  if (!ParseShaderPack(packText, packName, "hlsl3", "vs", vs)) {
    // The pixel shader may exist by now and must not stay without its partner.
    Release();
    return false;
  }
  ok = ok && CheckVertexInputs(vs, packName);
  ok = ok && KES_DX9(d->CreateVertexShader(vs.code.data(), CodeLength(vs), &vertexShader));
  ok = ok && LayOutStage(StageVertex, vs, packName);
  // Gives the uniform an opaque white start value, once both stages have been laid out.
  SetVec4("color", 1, 1, 1, 1);
  std::vector<TDeclElement> elements;
  // Inputs are packed without gaps in the order of the pack: three floats followed by two floats
  // get offsets 0 and 12, and a third input starts at 20. The vertex data must be laid out the
  // same way.
  uint32_t offset = 0;
  for (const TShaderAttribute& a : vs.attributes) {
    if (!ok) break;  // the inputs are laid out only once checked
    TDeclElement e;
    e.offset = static_cast<uint16_t>(offset);
    e.type = TypeOf(a);
    e.usage = UsageOf(a.semantic);
    // Nine characters mean one digit after the name, so TEXCOORD1 gets index 1; a bare TEXCOORD
    // keeps the default index.
    if (a.semantic.size() == 9 && a.semantic.find("TEXCOORD") != std::string::npos)
      e.usageIndex = static_cast<uint8_t>(a.semantic[8] - '0');
    offset += static_cast<uint32_t>(a.components * a.componentSize);
    elements.push_back(e);
  }
  // Direct3D 9 finds the end of a declaration by this closing element with stream 0xFF and an
  // unused type.
  TDeclElement end;
  end.stream = 0xFF;
  end.type = DeclUnused;
  elements.push_back(end);
  ok = ok && KES_DX9(d->CreateVertexDeclaration(elements, &declaration));
  // A shader whose creations failed stays invalid.
  if (!ok) Release();
  return ok;
}

void TShaderDX9::Use() {
  // An invalid shader changes nothing, so the one used before stays active.
  if (!IsValid()) return;
  TDevice* d = DX9Device->device;
  d->SetVertexShader(vertexShader);
  d->SetPixelShader(pixelShader);
  d->SetVertexDeclaration(declaration);
  // The constants are not sent here but at each draw, so uniforms set after this call still take
  // effect.
  DX9Device->currentShader = this;
}
