/*
 * Declares the abstract objects and constants through which a Direct3D 9 renderer reaches the
 * driver. LoadModule yields a module, its entry gives the TDirect3D object, and that lists the
 * adapters and creates the device. The device makes surfaces, textures, buffers and shaders, and
 * holds the render states and bindings that later draws use. A frame runs BeginScene, state
 * changes and draws, EndScene, then Present. Pixels and vertices are written between a lock and
 * its unlock.
 */
#pragma once
// Our own façade over the Direct3D 9 calls the Direct3D 9 back end makes,
// with the API's numbers. A module stands for the loaded "d3d9.dll" with the
// few system calls the back end makes beside it (screen size, the window's
// monitor); on Linux the loader finds none, and tests install a recording
// module.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d/d3d_facade.h"

namespace d3d9 {

using TResult = int32_t;
constexpr TResult kOk = 0;
constexpr TResult kInvalidCall = static_cast<TResult>(0x8876086Cu);
// A lost device cannot draw or present. This interface has no reset call, so a working device
// comes from CreateDevice again.
constexpr TResult kDeviceLost = static_cast<TResult>(0x88760868u);
constexpr TResult kNotAvailable = static_cast<TResult>(0x8876086Au);

// Names list channels from the highest bits down: FormatA8R8G8B8 lies in little-endian memory as
// blue, green, red, alpha, the reverse colour order of Direct3D 11's FormatRgba8Unorm.
enum TFormat : uint32_t {
  FormatA8R8G8B8 = 21,
  FormatX8R8G8B8 = 22,
  FormatA8 = 28,
  FormatD32 = 71,
  FormatD16 = 80,
  FormatIndex32 = 102,
  FormatA32B32G32R32F = 116,
};
// The separate alpha factors and operation count only while RsSeparateAlphaBlendEnable is on;
// otherwise alpha blends with the colour factors.
enum TRenderState : uint32_t {
  RsZEnable = 7,
  RsSrcBlend = 19,
  RsDestBlend = 20,
  RsCullMode = 22,
  RsAlphaBlendEnable = 27,
  RsLighting = 137,
  RsAmbient = 139,
  RsBlendOp = 171,
  RsScissorTestEnable = 174,
  RsSeparateAlphaBlendEnable = 206,
  RsSrcBlendAlpha = 207,
  RsDestBlendAlpha = 208,
  RsBlendOpAlpha = 209,
};
enum TSamplerState : uint32_t {
  SampAddressU = 1,
  SampAddressV = 2,
  SampBorderColor = 4,
  SampMagFilter = 5,
  SampMinFilter = 6
};
enum TTextureFilter : uint32_t { FilterNone = 0, FilterPoint = 1, FilterLinear = 2 };
enum TAddress : uint32_t { AddressWrap = 1, AddressClamp = 3, AddressBorder = 4 };
enum TCull : uint32_t { CullNone = 1, CullClockwise = 2 };
enum TPrimitive : uint32_t { PrimitiveLineList = 2, PrimitiveTriangleList = 4 };
constexpr uint32_t kBlendOpAdd = 1;
constexpr uint32_t kClearTarget = 1, kClearZBuffer = 2;
// Direct3D 9 refuses kUsageDynamic together with PoolManaged, and kLockDiscard is meant for
// dynamic resources only.
constexpr uint32_t kUsageRenderTarget = 0x1, kUsageWriteOnly = 0x8, kUsageDynamic = 0x200;
// PoolDefault resources go with a lost device, while the runtime keeps a system copy of managed
// ones. PoolSystemMem cannot be drawn from but can be read by the CPU.
enum TPool : uint32_t { PoolDefault = 0, PoolManaged = 1, PoolSystemMem = 2 };
constexpr uint32_t kLockDiscard = 0x2000;
enum TDeclType : uint8_t {
  DeclFloat1 = 0,
  DeclFloat2 = 1,
  DeclFloat3 = 2,
  DeclFloat4 = 3,
  DeclUbyte4 = 5,
  DeclUnused = 17
};
enum TDeclUsage : uint8_t {
  UsagePosition = 0,
  UsageBlendWeight = 1,
  UsageBlendIndices = 2,
  UsageNormal = 3,
  UsageTexcoord = 5,
  UsageColor = 10,
};
constexpr uint32_t kSdkVersion = 32;
// Together the two bits describe a 16-byte vertex: three position floats, 12 bytes, then a 4-byte
// colour.
constexpr uint32_t kFvfXyz = 0x2, kFvfDiffuse = 0x40;
// Creation needs either software or hardware vertex processing, not both. Without
// kCreateFpuPreserve Direct3D 9 may lower the calling thread's floating-point precision, which
// affects double arithmetic elsewhere.
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20, kCreateHardwareVertexProcessing = 0x40,
                   kCreateMultithreaded = 0x4, kCreateFpuPreserve = 0x2, kCreateNoWindowChanges = 0x800;
constexpr uint32_t kPresentFlagVideo = 0x10;
constexpr uint32_t kPresentIntervalOne = 1;

// `offset` counts bytes within one vertex of the stream: after a DeclFloat3 at 0 the next element
// can start at 12.
struct TDeclElement {
  uint16_t stream = 0, offset = 0;
  TDeclType type = DeclFloat4;
  uint8_t method = 0;
  TDeclUsage usage = UsagePosition;
  uint8_t usageIndex = 0;
};

struct TViewport {
  uint32_t x, y, width, height;
  float minZ, maxZ;
};
// Edges, with right and bottom outside the area, so the width is right minus left.
struct TRect {
  int32_t left, top, right, bottom;
};
// Rows lie `pitch` bytes apart, which may exceed width times pixel size; step by it from row to
// row.
struct TLocked {
  void* bits = nullptr;
  int32_t pitch = 0;
};

// With `discard` the back buffer is undefined after Present, so each frame must be drawn in full.
// refreshRate must stay 0 in windowed mode.
struct TPresentParameters {
  uint32_t width = 0, height = 0;
  TFormat format = FormatX8R8G8B8;
  uint32_t bufferCount = 1, multisample = 0;
  bool discard = true;
  void* window = nullptr;
  bool windowed = true, autoDepth = false;
  TFormat depthFormat = FormatD16;
  uint32_t flags = kPresentFlagVideo, refreshRate = 0, interval = kPresentIntervalOne;
};

class TSurface : public TD3DObject {
 public:
  virtual void Size(uint32_t& width, uint32_t& height, TFormat& format) = 0;
  virtual TResult LockRect(TLocked& out, const TRect* rect, uint32_t flags) = 0;
  virtual TResult UnlockRect() = 0;
};

class TTexture : public TD3DObject {
 public:
  // The surface is counted for the caller, who has to release it even though the texture lives on.
  virtual TResult GetSurfaceLevel(uint32_t level, TSurface** out) = 0;
  virtual TResult LockRect(uint32_t level, TLocked& out, const TRect* rect, uint32_t flags) = 0;
  virtual TResult UnlockRect(uint32_t level) = 0;
};

// Vertex and index buffers.
class TBuffer : public TD3DObject {
 public:
  // Offset and size both 0 lock the whole buffer. Unlock must come before a draw uses it.
  virtual TResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual TResult Unlock() = 0;
};

class TShaderCode : public TD3DObject {};
class TDeclaration : public TD3DObject {};

class TDevice : public TD3DObject {
 public:
  virtual TResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, TFormat format,
                                TPool pool, TTexture** out) = 0;
  virtual TResult CreateDepthStencilSurface(uint32_t width, uint32_t height, TFormat format, TSurface** out) = 0;
  // Used with PoolSystemMem, this gives the kind of surface GetRenderTargetData can write to.
  virtual TResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, TFormat format, TPool pool,
                                              TSurface** out) = 0;
  virtual TResult CreateVertexBuffer(uint32_t length, uint32_t usage, TPool pool, TBuffer** out) = 0;
  virtual TResult CreateIndexBuffer(uint32_t length, uint32_t usage, TFormat format, TPool pool, TBuffer** out) = 0;
  virtual TResult CreateVertexShader(const void* code, size_t length, TShaderCode** out) = 0;
  virtual TResult CreatePixelShader(const void* code, size_t length, TShaderCode** out) = 0;
  virtual TResult CreateVertexDeclaration(const std::vector<TDeclElement>& elements, TDeclaration** out) = 0;
  virtual TResult GetRenderTarget(uint32_t index, TSurface** out) = 0;
  // The destination must match the target in size and format and lie in system memory. The copy
  // waits for the GPU, so it is slow within a frame.
  virtual TResult GetRenderTargetData(TSurface* target, TSurface* destination) = 0;
  virtual TResult StretchRect(TSurface* source, TSurface* destination, TTextureFilter filter) = 0;
  // Setting target 0 also resets the viewport to the whole surface, so SetViewport has to come
  // after it.
  virtual TResult SetRenderTarget(uint32_t index, TSurface* surface) = 0;
  virtual TResult SetDepthStencilSurface(TSurface* surface) = 0;
  virtual TResult SetViewport(const TViewport& viewport) = 0;
  virtual TResult SetScissorRect(const TRect& rect) = 0;
  virtual TResult SetRenderState(TRenderState state, uint32_t value) = 0;
  virtual TResult SetSamplerState(uint32_t stage, TSamplerState state, uint32_t value) = 0;
  virtual TResult SetTexture(uint32_t stage, TTexture* texture) = 0;
  virtual TResult SetStreamSource(uint32_t stream, TBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
  virtual TResult SetIndices(TBuffer* buffer) = 0;
  virtual TResult SetVertexShader(TShaderCode* shader) = 0;
  virtual TResult SetPixelShader(TShaderCode* shader) = 0;
  virtual TResult SetVertexDeclaration(TDeclaration* declaration) = 0;
  // Replaces the vertex declaration, as SetVertexDeclaration replaces this; the later call wins.
  virtual TResult SetFVF(uint32_t fvf) = 0;
  // count4 counts registers of four floats: a 4 by 4 matrix takes 4, and `data` must hold 16
  // floats.
  virtual TResult SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count4) = 0;
  virtual TResult SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count4) = 0;
  // `count` is in primitives, unlike Direct3D 11's Draw: 6 vertices as a triangle list are 2.
  virtual TResult DrawPrimitive(TPrimitive type, uint32_t start, uint32_t count) = 0;
  // `base` is added to each index. minIndex and `vertices` give the range the indices reach,
  // counted from `base`: indices 0 to 3 mean 0 and 4.
  virtual TResult DrawIndexedPrimitive(TPrimitive type, int32_t base, uint32_t minIndex, uint32_t vertices,
                                       uint32_t start, uint32_t count) = 0;
  // `colour` has alpha in the top byte, then red, green and blue. `z` is written only with
  // kClearZBuffer.
  virtual TResult Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;
  virtual TResult BeginScene() = 0;
  virtual TResult EndScene() = 0;
  virtual TResult Present(const TRect* source, const TRect* destination) = 0;
};

// The IDirect3D9 object.
class TDirect3D : public TD3DObject {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual std::string GetAdapterDescription(uint32_t adapter) = 0;
  // Comparing this with the module's MonitorFromWindow finds the adapter that shows the window.
  virtual void* GetAdapterMonitor(uint32_t adapter) = 0;
  // Whether the HAL device of the adapter transforms and lights in hardware.
  virtual TResult GetDeviceCaps(uint32_t adapter, bool& hardwareTransformAndLight) = 0;
  // The parameters are const, so values the driver chooses, such as a size left at 0, do not come
  // back through them.
  virtual TResult CreateDevice(uint32_t adapter, void* window, uint32_t flags, const TPresentParameters& parameters,
                               TDevice** out) = 0;
};

// Besides the entry it answers system questions, so a recording module can stand in for the screen
// and monitors too.
class TModule {
 public:
  virtual ~TModule() = default;
  // False when the module lacks its entry Direct3DCreate9.
  virtual bool HasDirect3DCreate9() = 0;
  // Null when the runtime cannot be made.
  virtual TDirect3D* Direct3DCreate9(uint32_t sdkVersion) = 0;
  // The system's answers beside the module: the primary screen's size and
  // the monitor nearest to a window.
  virtual void ScreenSize(int32_t& width, int32_t& height) = 0;
  virtual void* MonitorFromWindow(void* window) = 0;
};

using TModuleLoader = std::unique_ptr<TModule> (*)(const char* name);
// Takes a plain function pointer and must run before the LoadModule call it is meant to affect.
void SetModuleLoader(TModuleLoader loader);
std::unique_ptr<TModule> LoadModule(const char* name);

}  // namespace d3d9
