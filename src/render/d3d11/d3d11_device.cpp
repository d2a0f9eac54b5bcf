/*
 * Draws through Direct3D 11 behind a general graphics interface. The device object registers
 * itself in DX11Device, and textures, framebuffers, buffers and shaders reach the API through that
 * pointer, so Init has to succeed before they can make anything. Binding a buffer, shader or
 * target records it as current on the device; Draw later hands the recorded buffers and the vertex
 * stride to the API, after uploading the shader's changed constants. Buffers, shaders and
 * framebuffers take themselves out of these records when destroyed. A half-made framebuffer or
 * shader is released again, while a failed Present or resize ends the program.
 */
#include "render/d3d11/d3d11_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/log.h"

using namespace d3d11;

// Set by the constructor and cleared by the destructor of the same object. It does not own the
// device, and it is non-null before Init has run, so creating code checks the inner device pointer
// as well.
TGraphicsSubSystemDX11* DX11Device = nullptr;

// Reports a failed result in the log and in a message box, then returns false and lets the program
// go on. Undoing what was already made is left to the caller.
bool CheckDX11(TResult result, const char* file, int line) {
  if (result == kOk) return true;
  KES_LOG(kLogError, "%s %d %x", file, line, static_cast<uint32_t>(result));
  char text[512];
  std::snprintf(text, sizeof text, "DX Error %s in %d result: %x", file, line, static_cast<uint32_t>(result));
  ShowD3DMessageBox("", text);
  return false;
}

namespace {

// Ends the program after a failure it cannot go on from (a lost device, a
// failed Present or ResizeBuffers): what was logged and shown explains it.
[[noreturn]] void EndAfterDeviceFailure() { std::exit(1); }

// SetBlendFunc replaces a zero alpha factor by the colour factor before calling this, so an alpha
// factor of 0 ends as zero only when its colour factor does too. For example 11 passes through,
// while 1 and 12 both become D3DBlendZero.
uint32_t MapBlend(int32_t factor) {
  // 2..11 are the API's own numbers; anything else acts as zero.
  return factor >= 2 && factor <= 11 ? static_cast<uint32_t>(factor) : static_cast<uint32_t>(d3d11::D3DBlendZero);
}

// Returns either a literal or the caller's buffer, so the buffer has to live as long as the
// returned name is used. A code outside the table comes back as bare hexadecimal digits:
// 0x80004005 gives "80004005".
const char* RemovedReasonName(TResult reason, char* buffer, size_t size) {
  struct {
    TResult code;
    const char* name;
  } names[] = {{kInvalidCall, "DXGI_ERROR_INVALID_CALL"},
               {kDeviceRemoved, "DXGI_ERROR_DEVICE_REMOVED"},
               {kDeviceHung, "DXGI_ERROR_DEVICE_HUNG"},
               {kDeviceReset, "DXGI_ERROR_DEVICE_RESET"},
               {kDriverInternalError, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"}};
  for (const auto& n : names)
    if (n.code == reason) return n.name;
  std::snprintf(buffer, size, "%x", static_cast<uint32_t>(reason));
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------- device

TGraphicsSubSystemDX11::TGraphicsSubSystemDX11() {
  upsideDown = true;
  flipY = false;
  halfPixelOffset = false;
  // Registered before Init, so an object created too early finds a null device and stays empty
  // instead of failing on the pointer.
  DX11Device = this;
}

// What was made from the device goes first and the device last. The pointer is cleared only if it
// still names this object, so a subsystem constructed later stays registered.
TGraphicsSubSystemDX11::~TGraphicsSubSystemDX11() {
  ReleaseD3D(rasterizerState);
  ReleaseD3D(cullingState);
  ReleaseD3D(blendState);
  ReleaseD3D(backBufferView);
  ReleaseD3D(swapChain);
  ReleaseD3D(device);
  if (DX11Device == this) DX11Device = nullptr;
}

TFramebuffer* TGraphicsSubSystemDX11::CreateFramebuffer() { return new TFramebufferDX11(); }
TTexture* TGraphicsSubSystemDX11::CreateTexture() { return new TTextureDX11(); }
TShader* TGraphicsSubSystemDX11::CreateShader() { return new TShaderDX11(); }

// The caller gets the object even when reserving the room fails; MakeDynamic then leaves its
// capacity at 0.
TBuffer* TGraphicsSubSystemDX11::CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) {
  auto* buffer = new TBufferDX11(isIndexBuffer, allocateNow);
  if (allocateNow) buffer->MakeDynamic(capacityBytes);
  return buffer;
}

// Null stands for the back buffer, as BindBackBuffer sets it.
TFramebuffer* TGraphicsSubSystemDX11::GetCurrentTarget() { return currentTarget; }

// Goes from the module to the device and swap chain, then to the back buffer's view. A second call
// after success returns at once. Each failure leaves device null, so Init can be called again.
bool TGraphicsSubSystemDX11::Init() {
  if (device) return true;
  module = LoadModule("d3d11.dll");
  if (!module) {
    KES_LOG(kLogError, "No D3D11 module found - aborting!\n");
    return false;
  }
  if (!module->HasCreateDeviceAndSwapChain()) {
    KES_LOG(kLogError, "No D3D11CreateDeviceAndSwapChain function found - aborting!\n");
    return false;
  }
  void* window = NativeWindowHandle(MainWindow);
  if (!window) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(MainWindow, &w, &h);
  windowWidth = w;
  windowHeight = h;
  TSwapChainDesc desc;
  desc.window = window;
  desc.windowed = (SDL_GetWindowFlags(MainWindow) & SDL_WINDOW_FULLSCREEN) == 0;
  // Direct3D tries the levels in the order given, so the highest one the hardware supports is
  // chosen and 10.0 is the minimum.
  const uint32_t levels[3] = {kFeatureLevel11_0, kFeatureLevel10_1, kFeatureLevel10_0};
  TResult r = module->CreateDeviceAndSwapChain(kDriverHardware, kCreateSingleThreaded, levels, 3, kSdkVersion, desc,
                                               &swapChain, &device);
  if (r != kOk) {
    KES_LOG(kLogError,
            "D3D_FEATURE_LEVEL_10_0 needs to be supported for DX11. HRESULT: %x\nYou can start with OpenGL or DX9 by "
            "adding \"-dev gl\" or \"-dev dx9\" to the command line.",
            static_cast<uint32_t>(r));
    ReleaseD3D(swapChain);
    ReleaseD3D(device);
    return false;
  }
  // Keeps DXGI from watching the window and switching to full screen by itself on Alt+Enter; mode
  // changes go through SetSize, which also renews the back buffer view.
  device->MakeWindowAssociation(window, kWindowNoWindowChanges | kWindowNoAltEnter);
  // GetBuffer hands out a counted reference that is needed just to make the view. It is released
  // on both paths, because ResizeBuffers refuses to work while references to the back buffer are
  // left.
  TResource* buffer = nullptr;
  if (!KES_DX11(swapChain->GetBuffer(0, &buffer)) ||
      !KES_DX11(device->CreateRenderTargetView(buffer, &backBufferView))) {
    ReleaseD3D(buffer);
    ReleaseD3D(swapChain);
    ReleaseD3D(device);
    return false;
  }
  ReleaseD3D(buffer);
  return true;
}

void TGraphicsSubSystemDX11::SetWholeWindowScissor() {
  if (device) device->RSSetScissorRect({0, 0, windowWidth, windowHeight});
}

// Makes a state object for each call and drops its own reference after binding, as the Direct3D
// context keeps one on what is bound. Needs a device; the callers check for it.
void TGraphicsSubSystemDX11::SetDepthState(bool on) {
  TDepthStencilDesc desc;
  desc.depthEnable = on;
  TState* state = nullptr;
  if (KES_DX11(device->CreateDepthStencilState(desc, &state))) device->OMSetDepthStencilState(state, 1);
  ReleaseD3D(state);
}

// Puts the frame into a known state: back buffer bound, depth test off, no culling and the scissor
// over the whole window. Culling switched on in the previous frame does not carry over, because
// binding rasterizerState replaces the state SetCulling bound.
void TGraphicsSubSystemDX11::BeginFrame() {
  if (!device) return;
  BindBackBuffer();
  SetDepthState(false);
  ReleaseD3D(rasterizerState);
  TRasterizerDesc desc;
  desc.cull = CullNone;
  desc.frontCounterClockwise = false;
  if (KES_DX11(device->CreateRasterizerState(desc, &rasterizerState))) device->RSSetState(rasterizerState);
  SetWholeWindowScissor();
}

void TGraphicsSubSystemDX11::Present() {
  if (!swapChain) return;
  // A sync interval of 1 waits for the next vertical blank, which holds the frame rate to the
  // display's.
  TResult r = swapChain->Present(1, 0);
  if (r == kOk) return;
  if (r == kDeviceRemoved || r == kDeviceReset) {
    // Present tells just that the device is gone; the cause has to be asked for separately. The
    // buffer is declared here since name may point into it until the message box closes.
    char code[16];
    const char* name = RemovedReasonName(device->GetDeviceRemovedReason(), code, sizeof code);
    KES_LOG(kLogError, "device lost: %s", name);
    ShowD3DMessageBox(name, "DX11 Device lost.");
  } else {
    KES_DX11(r);
  }
  EndAfterDeviceFailure();
}

// Keeps the stride alone, because offsets and formats come from the input layout that
// CreateFromPack builds out of the shader's attributes. The vertex data has to be packed in the
// order of those attributes.
void TGraphicsSubSystemDX11::SetVertexAttribute(int32_t, int32_t, int32_t stride, int32_t, int32_t) {
  vertexStride = stride;
}
// The attributes are taken to lie interleaved in one buffer, so the stride of the first serves for
// the whole vertex.
void TGraphicsSubSystemDX11::SetVertexLayout(TVertexAttribute a, TVertexAttribute, TVertexAttribute) {
  vertexStride = a.stride;
}
void TGraphicsSubSystemDX11::SetVertexLayout(TVertexAttribute a, TVertexAttribute) { vertexStride = a.stride; }
void TGraphicsSubSystemDX11::SetVertexLayout(TVertexAttribute a) { vertexStride = a.stride; }

// Copies the constant images of the current shader into its buffers before a draw. Does nothing
// without a valid shader.
void TGraphicsSubSystemDX11::CommitConstants() {
  TShaderDX11* s = currentShader;
  if (!s || !s->IsValid()) return;
  struct {
    bool& dirty;
    std::vector<uint8_t>& image;
    TResource* buffer;
  } stages[] = {{s->vertexDirty, s->vertexImage, s->vertexConstants},
                {s->pixelDirty, s->pixelImage, s->pixelConstants}};
  for (auto& st : stages) {
    if (!st.dirty) continue;
    TMapped mapped;
    // Discarding hands back memory with undefined content, so the whole image is copied and not
    // just the changed part. If Map fails, the flag stays set and the next draw tries again.
    if (device->Map(st.buffer, MapWriteDiscard, mapped) == kOk) {
      std::memcpy(mapped.data, st.image.data(), st.image.size());
      device->Unmap(st.buffer);
      st.dirty = false;
    }
  }
  // Bound even when nothing was dirty, since another shader's buffers may have been in these slots
  // since the last draw.
  device->VSSetConstantBuffer(0, s->vertexConstants);
  device->PSSetConstantBuffer(0, s->pixelConstants);
}

// Issues one draw call from the recorded state. Returns false, with nothing sent to the API, when
// the device, a needed buffer or a usable range is lacking. For an indexed draw, first and count
// are in indices; otherwise they are in vertices.
bool TGraphicsSubSystemDX11::Draw(TTopology topology, bool indexed, int32_t first, int32_t count) {
  if (!device || !currentVertexBuffer || !currentVertexBuffer->buffer || first < 0 || count <= 0) return false;
  if (indexed && (!currentIndexBuffer || !currentIndexBuffer->buffer)) return false;
  device->IASetVertexBuffer(currentVertexBuffer->buffer, static_cast<uint32_t>(vertexStride), 0);
  // Indices are 32 bits wide, matching the uint32_t overload of TBufferDX11::Upload.
  if (indexed) device->IASetIndexBuffer(currentIndexBuffer->buffer, FormatR32Uint, 0);
  device->IASetPrimitiveTopology(topology);
  CommitConstants();
  if (indexed)
    device->DrawIndexed(static_cast<uint32_t>(count), static_cast<uint32_t>(first), 0);
  else
    device->Draw(static_cast<uint32_t>(count), static_cast<uint32_t>(first));
  return true;
}

void TGraphicsSubSystemDX11::DrawTriangles(int32_t first, int32_t count) {
  Draw(TopologyTriangleList, false, first, count);
}
void TGraphicsSubSystemDX11::DrawLines(int32_t first, int32_t count) { Draw(TopologyLineList, false, first, count); }
void TGraphicsSubSystemDX11::DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) {
  Draw(TopologyTriangleList, true, firstIndex, indexCount);
}
void TGraphicsSubSystemDX11::DrawIndexedLines(int32_t firstIndex, int32_t indexCount) {
  Draw(TopologyLineList, true, firstIndex, indexCount);
}

// The record is cleared even without a device. Viewport and scissor have to follow, as a
// framebuffer bound before has set them to its own size.
void TGraphicsSubSystemDX11::BindBackBuffer() {
  currentTarget = nullptr;
  if (!device) return;
  device->OMSetRenderTargets(backBufferView, nullptr);
  device->RSSetViewport({0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight), 0, 1});
  SetWholeWindowScissor();
}

// Clears texture and sampler together, the pair that the Bind methods set.
void TGraphicsSubSystemDX11::UnbindTexture(int32_t unit) {
  if (!device || unit < 0) return;
  device->PSSetShaderResource(static_cast<uint32_t>(unit), nullptr);
  device->PSSetSampler(static_cast<uint32_t>(unit), nullptr);
}

void TGraphicsSubSystemDX11::SetClearColor(float r, float g, float b, float a) {
  clearColour[0] = r;
  clearColour[1] = g;
  clearColour[2] = b;
  clearColour[3] = a;
}

void TGraphicsSubSystemDX11::Clear(bool withDepth) {
  if (!device) return;
  device->ClearRenderTargetView(currentTarget ? currentTarget->targetView : backBufferView, clearColour);
  if (withDepth && currentTarget && currentTarget->hasDepth && currentTarget->depthView)
    device->ClearDepthStencilView(currentTarget->depthView, kClearDepth, 1.0f, 0);
}

// Builds a new blend state when one of the four factors differs from the last call and returns
// early otherwise, which saves an object per repeated call. The comparison uses the factors as
// passed, before any replacement.
void TGraphicsSubSystemDX11::SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha,
                                          TBlendFactor dstAlpha) {
  if (!device) return;
  if (src == lastBlend[0] && dst == lastBlend[1] && srcAlpha == lastBlend[2] && dstAlpha == lastBlend[3]) return;
  lastBlend[0] = src;
  lastBlend[1] = dst;
  lastBlend[2] = srcAlpha;
  lastBlend[3] = dstAlpha;
  ReleaseD3D(blendState);
  TBlendDesc desc;
  desc.src = MapBlend(src);
  desc.dst = MapBlend(dst);
  // An alpha factor of 0 means "same as colour": the factors 5, 6, 0, 0 become 5, 6, 5, 6.
  desc.srcAlpha = MapBlend(srcAlpha != 0 ? srcAlpha : src);
  desc.dstAlpha = MapBlend(dstAlpha != 0 ? dstAlpha : dst);
  if (KES_DX11(device->CreateBlendState(desc, &blendState))) device->OMSetBlendState(blendState);
}

// Copies a rectangle of the back buffer to out as three bytes per pixel without row padding, so
// out needs w * h * 3 bytes. y counts from the top of the window, but the rows are written bottom
// up. The bounds test subtracts the size from the window's instead of adding it to x or y, which
// could overflow.
bool TGraphicsSubSystemDX11::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
  if (!device || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x > windowWidth - w || y > windowHeight - h) {
    KES_LOG(kLogError, "ReadPixels: %d %d %d %d lies outside the %d x %d window", x, y, w, h, windowWidth,
            windowHeight);
    return false;
  }
  TResource* back = nullptr;
  if (swapChain->GetBuffer(0, &back) != kOk) return false;
  TTextureDesc desc = device->GetTextureDesc(back);
  // The CPU cannot map the back buffer itself. A staging texture with the same size and format can
  // be the target of CopyResource and be mapped; staging resources may not have bind flags.
  desc.usage = UsageStaging;
  desc.bindFlags = 0;
  desc.cpuAccess = CpuRead | CpuWrite;
  TResource* copy = nullptr;
  bool ok = false;
  if (device->CreateTexture2D(desc, &copy) == kOk) {
    device->CopyResource(copy, back);
    TMapped mapped;
    if (device->Map(copy, MapRead, mapped) == kOk) {
      const auto* bytes = static_cast<const uint8_t*>(mapped.data);
      for (int32_t i = 0; i < h; ++i) {
        // With y = 10 and h = 3 the rows read are 12, 11 and 10. rowPitch is used as the step
        // because the driver may pad rows beyond four bytes per pixel.
        const uint8_t* row = bytes + static_cast<size_t>(y + h - 1 - i) * mapped.rowPitch + static_cast<size_t>(x) * 4;
        // Four bytes are stepped over in the source and three in the output, which drops alpha.
        for (int32_t p = 0; p < w; ++p, row += 4, out += 3) std::memcpy(out, row, 3);
      }
      device->Unmap(copy);
      ok = true;
    }
  }
  ReleaseD3D(copy);
  ReleaseD3D(back);
  return ok;
}

// Switches mode and resizes the back buffer. Afterwards no target is bound to the API, so
// BeginFrame or a bind call has to come before the next drawing.
void TGraphicsSubSystemDX11::SetSize(int32_t width, int32_t height, bool fullscreen) {
  if (!device || width <= 0 || height <= 0) return;
  // ResizeBuffers fails while anything still refers to the old back buffer. So the target is
  // unbound and the view released first, and Flush makes the context carry out releases it has put
  // off.
  device->OMSetRenderTargets(nullptr, nullptr);
  ReleaseD3D(backBufferView);
  swapChain->SetFullscreenState(fullscreen);
  device->Flush();
  if (!KES_DX11(swapChain->ResizeBuffers(2, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                         FormatRgba8Unorm, 0)))
    EndAfterDeviceFailure();
  TResource* buffer = nullptr;
  if (KES_DX11(swapChain->GetBuffer(0, &buffer))) KES_DX11(device->CreateRenderTargetView(buffer, &backBufferView));
  ReleaseD3D(buffer);
  windowWidth = width;
  windowHeight = height;
}

// Takes a rectangle measured from the bottom left corner and turns it into the API's, measured
// from the top. In a target 600 high, y = 100 and h = 50 give bottom 500 and top 450. A negative x
// or y moves the rectangle to the edge without shrinking it; a negative size becomes 1, while 0
// stays an empty rectangle.
void TGraphicsSubSystemDX11::EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!device) return;
  int32_t height = currentTarget ? currentTarget->height : windowHeight;
  if (w < 0) w = 1;
  if (h < 0) h = 1;
  int32_t left = std::max(x, 0), bottom = height - std::max(y, 0);
  device->RSSetScissorRect({left, bottom - h, left + w, bottom});
}

void TGraphicsSubSystemDX11::DisableScissor() { SetWholeWindowScissor(); }

void TGraphicsSubSystemDX11::SetDepthTest(bool on) {
  if (device) SetDepthState(on);
}

// Holds until the next call or the next BeginFrame. Counter-clockwise triangles count as front
// faces here, so with culling on the clockwise ones vanish.
void TGraphicsSubSystemDX11::SetCulling(bool on) {
  if (!device) return;
  ReleaseD3D(cullingState);
  TRasterizerDesc desc;
  desc.cull = on ? CullBack : CullNone;
  desc.frontCounterClockwise = true;
  if (KES_DX11(device->CreateRasterizerState(desc, &cullingState))) device->RSSetState(cullingState);
}

std::string TGraphicsSubSystemDX11::GetInfoString() {
  std::string description;
  uint64_t memory = 0;
  if (!device || device->GetAdapterDesc(description, memory) != kOk) return std::string();
  char text[400];
  // The shift turns bytes into megabytes: 2147483648 >> 20 is 2048. snprintf cuts an overlong
  // adapter name to fit the buffer.
  std::snprintf(text, sizeof text, "%s %dMB dedicated", description.c_str(), static_cast<int>(memory >> 20));
  return text;
}

// ---------------------------------------------------------------- textures

TTextureDX11::~TTextureDX11() { Release(); }

void TTextureDX11::Release() {
  ReleaseD3D(view);
  ReleaseD3D(sampler);
  ReleaseD3D(texture);
}

// Makes texture, view and sampler from the width and height already stored, so callers set these
// and call Release first. Without a device or with an empty size the texture stays null, which the
// other methods take as the sign to do nothing.
void TTextureDX11::Make(TFormat format, TFilter samplerFilter) {
  TDevice* device = DX11Device ? DX11Device->device : nullptr;
  if (!device || width <= 0 || height <= 0) return;
  TTextureDesc desc;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.format = format;
  desc.bindFlags = BindShaderResource;
  if (device->CreateTexture2D(desc, &texture) != kOk) return;
  if (device->CreateShaderResourceView(texture, format, ViewTexture2D, &view) != kOk) {
    Release();
    return;
  }
  // Remembered because SetWrap has to build a new sampler with the same filter.
  filter = samplerFilter;
  TSamplerDesc s;
  s.filter = samplerFilter;
  s.addressU = s.addressV = s.addressW = AddressBorder;
  device->CreateSamplerState(s, &sampler);
}

void TTextureDX11::Create(bool minNearest, bool, bool, bool, int32_t ch, int32_t w, int32_t h) {
  Release();
  width = w;
  height = h;
  // The storage has four channels either way. 3 is kept so that UpdateRect knows to expand the
  // pixels; any other count is treated as 4, and the pixel data then needs four bytes per pixel.
  channels = ch == 3 ? 3 : 4;
  isFloat = false;
  Make(FormatRgba8Unorm, minNearest ? FilterPoint : FilterLinear);
}

void TTextureDX11::CreateFloatTarget(int32_t w, int32_t h) {
  Release();
  width = w;
  height = h;
  channels = 4;
  isFloat = true;
  Make(FormatRgba32Float, FilterLinear);
}

void TTextureDX11::Bind(int32_t unit) {
  if (!texture || unit < 0) return;
  DX11Device->device->PSSetShaderResource(static_cast<uint32_t>(unit), view);
  DX11Device->device->PSSetSampler(static_cast<uint32_t>(unit), sampler);
}

// Writes a rectangle of byte pixels whose rows follow each other without padding. A rectangle that
// does not fit is logged and dropped whole, not clipped.
void TTextureDX11::UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) {
  if (!texture || !pixels) return;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x > width - w || y > height - h) {
    KES_LOG(kLogError, "UpdateRect: %d %d %d %d lies outside the %d x %d texture", x, y, w, h, width, height);
    return;
  }
  // Right and bottom are exclusive: x = 10 and w = 5 cover columns 10 to 14 and give a right edge
  // of 15.
  TBox box{static_cast<uint32_t>(x),     static_cast<uint32_t>(y),     0,
           static_cast<uint32_t>(x + w), static_cast<uint32_t>(y + h), 1};
  if (channels == 3) {
    // The texture has four bytes per pixel, so three-byte pixels are copied out with an opaque
    // alpha: a 2 x 1 rectangle grows from 6 to 8 bytes.
    std::vector<uint8_t> expanded(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0, n = static_cast<size_t>(w) * static_cast<size_t>(h); i < n; ++i) {
      std::memcpy(&expanded[i * 4], pixels + i * 3, 3);
      expanded[i * 4 + 3] = 255;
    }
    DX11Device->device->UpdateSubresource(texture, &box, expanded.data(), static_cast<uint32_t>(w) * 4);
  } else {
    DX11Device->device->UpdateSubresource(texture, &box, pixels, static_cast<uint32_t>(w) * 4);
  }
}

// A float texture is replaced whole, with 16 bytes per pixel from four 32-bit channels. Byte
// textures go through UpdateRect, which expands three channels where needed.
void TTextureDX11::Upload(const void* pixels) {
  if (!texture || !pixels) return;
  if (isFloat)
    DX11Device->device->UpdateSubresource(texture, nullptr, pixels, static_cast<uint32_t>(width) * 16);
  else
    UpdateRect(0, 0, width, height, static_cast<const uint8_t*>(pixels));
}

// Sampler states cannot be changed once made, so a new one replaces the old. It takes effect in
// drawing with the next Bind. The colour matters for WrapBorder alone, and modes other than repeat
// and border clamp.
void TTextureDX11::SetWrap(TWrapMode mode, float r, float g, float b, float a) {
  if (!texture) return;
  ReleaseD3D(sampler);
  TSamplerDesc s;
  // The filter stays as the texture was made (point for pixel art).
  s.filter = filter;
  TAddress address = mode == WrapRepeat ? AddressWrap : mode == WrapBorder ? AddressBorder : AddressClamp;
  s.addressU = s.addressV = s.addressW = address;
  s.border[0] = r;
  s.border[1] = g;
  s.border[2] = b;
  s.border[3] = a;
  DX11Device->device->CreateSamplerState(s, &sampler);
}

void TTextureDX11::GenerateMipmaps() {
  if (view) DX11Device->device->GenerateMips(view);
}

// ---------------------------------------------------------------- targets

TFramebufferDX11::TFramebufferDX11() { width = height = -1; }
TFramebufferDX11::~TFramebufferDX11() { Release(); }

// Also runs at the start of Make. The device's record is cleared first so that Clear and
// EnableScissor do not follow a pointer to a framebuffer without resources. A texture handed out
// by TakeColourTexture keeps its own references and stays usable.
void TFramebufferDX11::Release() {
  if (DX11Device && DX11Device->currentTarget == this) DX11Device->currentTarget = nullptr;
  ReleaseD3D(sampler);
  ReleaseD3D(depthShaderView);
  ReleaseD3D(depthView);
  ReleaseD3D(depth);
  ReleaseD3D(colourView);
  ReleaseD3D(targetView);
  ReleaseD3D(colour);
  width = height = -1;
}

// Builds colour, sampler and, if asked, depth; a failure at any step releases what was made
// before. Multisampled textures need their own view dimension, hence the choice by sample count.
void TFramebufferDX11::Make(bool pointFilter, bool withDepth, int32_t w, int32_t h, uint32_t samples) {
  Release();
  TDevice* device = DX11Device ? DX11Device->device : nullptr;
  if (!device || w <= 0 || h <= 0) return;
  TViewDimension dimension = samples > 1 ? ViewTexture2DMultisampled : ViewTexture2D;
  TTextureDesc desc;
  desc.width = static_cast<uint32_t>(w);
  desc.height = static_cast<uint32_t>(h);
  desc.format = FormatRgba8Unorm;
  desc.samples = samples;
  desc.bindFlags = BindRenderTarget | BindShaderResource;
  if (device->CreateTexture2D(desc, &colour) != kOk || device->CreateRenderTargetView(colour, &targetView) != kOk ||
      device->CreateShaderResourceView(colour, FormatRgba8Unorm, dimension, &colourView) != kOk) {
    Release();
    return;
  }
  TSamplerDesc s;
  s.filter = pointFilter ? FilterPoint : FilterLinear;
  s.addressU = s.addressV = s.addressW = AddressClamp;
  if (device->CreateSamplerState(s, &sampler) != kOk) {
    Release();
    return;
  }
  if (withDepth) {
    // One depth texture gets two views, D32Float for the depth test and R32Float for shaders,
    // which requires a typeless format underneath. Size and sample count are carried over from the
    // colour texture, because Direct3D wants both to match when bound together.
    desc.format = FormatR32Typeless;
    desc.bindFlags = BindDepthStencil | BindShaderResource;
    if (device->CreateTexture2D(desc, &depth) != kOk ||
        device->CreateDepthStencilView(depth, FormatD32Float, dimension, &depthView) != kOk ||
        device->CreateShaderResourceView(depth, FormatR32Float, dimension, &depthShaderView) != kOk) {
      Release();
      return;
    }
  }
  // Valid only once everything exists.
  width = w;
  height = h;
  hasDepth = withDepth;
}

void TFramebufferDX11::Create(bool pointFilter, bool withDepth, bool, int32_t w, int32_t h) {
  Make(pointFilter, withDepth, w, h, 1);
}

void TFramebufferDX11::CreateMultisampled(bool pointFilter, bool withDepth, int32_t w, int32_t h) {
  // A sample count below 1 falls back to 1, which gives an ordinary texture as Create does.
  Make(pointFilter, withDepth, w, h, std::max(samples, 1));
}

// Makes this the target of drawing and clearing, with viewport and scissor over its full size. An
// invalid framebuffer leaves the previous target in place.
void TFramebufferDX11::BindAsTarget() {
  if (!IsValid()) return;
  TDevice* device = DX11Device->device;
  DX11Device->currentTarget = this;
  // A texture cannot be read by a shader and written as a target at the same time, so unit 0 is
  // emptied if it shows this framebuffer's colour or depth. Other units are not looked at.
  TView* bound = device->PSGetShaderResource(0);
  if (bound && (bound == colourView || (hasDepth && bound == depthShaderView))) device->PSSetShaderResource(0, nullptr);
  device->OMSetRenderTargets(targetView, hasDepth ? depthView : nullptr);
  device->RSSetViewport({0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1});
  device->RSSetScissorRect({0, 0, width, height});
}

void TFramebufferDX11::BindColour(int32_t unit) {
  if (!IsValid() || unit < 0) return;
  DX11Device->device->PSSetShaderResource(static_cast<uint32_t>(unit), colourView);
  DX11Device->device->PSSetSampler(static_cast<uint32_t>(unit), sampler);
}

void TFramebufferDX11::BindDepth(int32_t unit) {
  if (!IsValid() || !hasDepth || unit < 0) return;
  DX11Device->device->PSSetShaderResource(static_cast<uint32_t>(unit), depthShaderView);
  DX11Device->device->PSSetSampler(static_cast<uint32_t>(unit), sampler);
}

// Resolves the multisampled colour into the other framebuffer's colour texture; depth is not
// carried over. ResolveSubresource needs a single-sampled destination of the same size. Null or a
// framebuffer of another back end is ignored.
void TFramebufferDX11::BlitTo(TFramebuffer* other) {
  auto* to = dynamic_cast<TFramebufferDX11*>(other);
  if (!IsValid() || !to || !to->IsValid()) return;
  DX11Device->device->ResolveSubresource(to->colour, colour, FormatRgba8Unorm);
}

// Returns a new texture object that the caller owns, never null, even if this framebuffer is
// invalid. It shares the resources instead of copying them, so later drawing into the framebuffer
// shows in the texture.
TTexture* TFramebufferDX11::TakeColourTexture() {
  auto* t = new TTextureDX11();
  if (!IsValid()) return t;
  t->width = width;
  t->height = height;
  t->channels = 4;
  t->isFloat = false;
  t->texture = colour;
  t->view = colourView;
  t->sampler = sampler;
  // Each of the three goes from one reference to two, so the framebuffer and the texture can be
  // released in either order and the last one deletes them.
  colour->AddRef();
  colourView->AddRef();
  sampler->AddRef();
  return t;
}

// ---------------------------------------------------------------- buffers

TBufferDX11::~TBufferDX11() {
  // Without this, Draw would follow a pointer to a deleted buffer; with the record empty it
  // returns false.
  if (DX11Device) {
    if (DX11Device->currentVertexBuffer == this) DX11Device->currentVertexBuffer = nullptr;
    if (DX11Device->currentIndexBuffer == this) DX11Device->currentIndexBuffer = nullptr;
  }
  ReleaseD3D(buffer);
}

// Replaces the buffer by an empty one of the given size, and the old content is lost. Capacity is
// 0 until creation succeeds, so it does not claim room that is not there.
bool TBufferDX11::MakeDynamic(int32_t bytes) {
  ReleaseD3D(buffer);
  capacity = 0;
  if (!DX11Device || !DX11Device->device || bytes <= 0) return false;
  TBufferDesc desc;
  desc.byteWidth = static_cast<uint32_t>(bytes);
  desc.usage = UsageDynamic;
  desc.bindFlags = isIndexBuffer ? BindIndexBuffer : BindVertexBuffer;
  desc.cpuAccess = CpuWrite;
  if (!KES_DX11(DX11Device->device->CreateBuffer(desc, nullptr, &buffer))) return false;
  capacity = bytes;
  return true;
}

void TBufferDX11::Upload(int32_t byteCount, const void* data) {
  if (!DX11Device || !DX11Device->device || byteCount <= 0 || !data) return;
  TDevice* device = DX11Device->device;
  if (isDynamic) {
    // The 16 spare bytes let slightly larger uploads reuse the buffer: 100 bytes reserve 116, a
    // following 110 fits, and 120 makes a new buffer of 136.
    if ((!buffer || capacity < byteCount) && !MakeDynamic(byteCount + 16)) return;
    TMapped mapped;
    // The old content is discarded, so the GPU may go on reading the previous data while new
    // memory is filled. Each upload therefore has to bring everything the next draw uses.
    TResult r = device->Map(buffer, MapWriteDiscard, mapped);
    if (r == kOk) {
      std::memcpy(mapped.data, data, static_cast<size_t>(byteCount));
      device->Unmap(buffer);
    } else {
      KES_DX11(r);
    }
    // A dynamic upload also makes the buffer current; a static one leaves that to the caller.
    Bind();
    return;
  }
  // A static buffer keeps its first content.
  if (buffer) return;
  TBufferDesc desc;
  desc.byteWidth = static_cast<uint32_t>(byteCount);
  desc.bindFlags = isIndexBuffer ? BindIndexBuffer : BindVertexBuffer;
  if (KES_DX11(device->CreateBuffer(desc, data, &buffer))) capacity = byteCount;
}

void TBufferDX11::Upload(int32_t byteCount, const uint32_t* data) { Upload(byteCount, static_cast<const void*>(data)); }
void TBufferDX11::Upload(int32_t byteCount, const float* data) { Upload(byteCount, static_cast<const void*>(data)); }

// Records the buffer without calling the API. Draw binds it later, when the vertex stride is known
// as well.
void TBufferDX11::Bind() {
  if (!DX11Device) return;
  (isIndexBuffer ? DX11Device->currentIndexBuffer : DX11Device->currentVertexBuffer) = this;
}

// ---------------------------------------------------------------- shaders

TShaderDX11::~TShaderDX11() {
  // Lets CommitConstants return early instead of reading a deleted shader's images.
  if (DX11Device && DX11Device->currentShader == this) DX11Device->currentShader = nullptr;
  Release();
}

void TShaderDX11::Release() {
  ReleaseD3D(vertexConstants);
  ReleaseD3D(pixelConstants);
  ReleaseD3D(inputLayout);
  ReleaseD3D(vertexShader);
  ReleaseD3D(pixelShader);
}

bool TShaderDX11::Load(const char* name) {
  if (!name) return false;
  return CreateFromPack(ReadShaderPackByName(name), name);
}

namespace {

// One-byte components reach the shader as whole numbers from 0 to 255, not scaled to 0..1.
TFormat AttributeFormat(const TShaderAttribute& a) {
  if (a.componentSize == 1) return FormatRgba8Uint;
  switch (a.components) {
    case 1:
      return FormatR32Float;
    case 2:
      return FormatRg32Float;
    case 3:
      return FormatRgb32Float;
    default:
      return FormatRgba32Float;
  }
}

// The code a driver takes: the record without its closing line break.
size_t CodeLength(const TShaderSource& s) { return s.code.empty() ? 0 : s.code.size() - 1; }

}  // namespace

// Parses both stages, lays out their constants and then makes shaders, input layout and constant
// buffers. The old objects are released before parsing, so a pack that is refused leaves the
// shader empty, not with its former content.
bool TShaderDX11::CreateFromPack(const std::string& packText, const char* packName) {
  TDevice* device = DX11Device ? DX11Device->device : nullptr;
  if (packText.empty() || !device) return false;
  Release();
  debugName = packName ? packName : "";
  TShaderSource ps, vs;
  // Both stages are needed: a shader without one is not a shader.
  if (!ParseShaderPack(packText, packName, "hlsl4", "ps", ps) ||
      !ParseShaderPack(packText, packName, "hlsl4", "vs", vs))
    return false;
  // Images too large for any constant buffer refuse the pack before anything is made.
  if (!CheckVertexInputs(vs, packName) || !LayOutStage(StagePixel, ps, packName) ||
      !LayOutStage(StageVertex, vs, packName))
    return false;
  bool ok = KES_DX11(device->CreatePixelShader(ps.code.data(), CodeLength(ps), &pixelShader));
  if (ok) ok = KES_DX11(device->CreateVertexShader(vs.code.data(), CodeLength(vs), &vertexShader));
  if (ok) {
    std::vector<TInputElement> elements;
    // Attributes are packed without gaps in the order listed: three floats, two floats and four
    // bytes lie at 0, 12 and 20, with 24 bytes for the whole.
    uint32_t offset = 0;
    for (const TShaderAttribute& a : vs.attributes) {
      TInputElement e;
      e.semantic = a.semantic;
      // Direct3D takes a semantic's name and index apart. "TEXCOORD3" has nine characters and
      // becomes "TEXCOORD" with index 3; names of another length are passed on as they are.
      if (a.semantic.size() == 9 && a.semantic.find("TEXCOORD") != std::string::npos) {
        e.semantic = "TEXCOORD";
        e.semanticIndex = static_cast<uint32_t>(a.semantic[8] - '0');
      }
      e.format = AttributeFormat(a);
      e.offset = offset;
      offset += static_cast<uint32_t>(a.components * a.componentSize);
      elements.push_back(e);
    }
    // The vertex shader's code is passed too, because Direct3D checks the elements against its
    // input signature.
    ok = KES_DX11(device->CreateInputLayout(elements.data(), static_cast<uint32_t>(elements.size()), vs.code.data(),
                                            CodeLength(vs), &inputLayout));
  }
  for (auto stage : {StageVertex, StagePixel}) {
    if (!ok) break;
    auto& image = stage == StageVertex ? vertexImage : pixelImage;
    TBufferDesc desc;
    // The buffer has exactly the size of the image, which CommitConstants relies on when it copies
    // the image whole.
    desc.byteWidth = static_cast<uint32_t>(image.size());
    desc.usage = UsageDynamic;
    desc.bindFlags = BindConstantBuffer;
    desc.cpuAccess = CpuWrite;
    ok = KES_DX11(device->CreateBuffer(desc, image.data(), stage == StageVertex ? &vertexConstants : &pixelConstants));
  }
  if (!ok) Release();
  // Makes the first draw upload both images, including values set after the buffers were made.
  vertexDirty = pixelDirty = true;
  return ok;
}

// Binds both stages and the input layout at once, but leaves the constant buffers to
// CommitConstants, so constants may still change between this call and the draw.
void TShaderDX11::Use() {
  if (!IsValid()) return;
  TDevice* device = DX11Device->device;
  device->VSSetShader(vertexShader);
  device->PSSetShader(pixelShader);
  device->IASetInputLayout(inputLayout);
  DX11Device->currentShader = this;
}
