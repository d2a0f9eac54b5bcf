/*
 * Declares abstract classes, plain descriptions and constants through which a Direct3D 11 renderer
 * reaches the driver. LoadModule yields a module, whose entry creates the swap chain and the
 * device together. The device then makes textures, buffers, shaders and states from descriptions,
 * and views from textures. A frame binds views, states and buffers, draws, and ends with the swap
 * chain's Present. Bindings stay in the device until replaced, so a draw depends on the calls
 * before it.
 */
#pragma once
// Our own façade over the Direct3D 11 and DXGI calls the Direct3D 11 back
// end makes, with the APIs' numbers. The device and its immediate context
// are one object here. A module stands for the loaded "d3d11.dll"; on Linux
// the loader finds none, and tests install a recording module.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "render/d3d/d3d_facade.h"

namespace d3d11 {

using TResult = int32_t;
constexpr TResult kOk = 0;
// Failure codes have the top bit set, so the cast makes them negative: 0x80070057 becomes
// -2147024809. Any result below zero is a failure.
constexpr TResult kInvalidArg = static_cast<TResult>(0x80070057u);
constexpr TResult kOutOfMemory = static_cast<TResult>(0x8007000Eu);
constexpr TResult kInvalidCall = static_cast<TResult>(0x887A0001u);
// After a removed, hung or reset device, every object made from it is useless, and device and
// resources must be made anew. GetDeviceRemovedReason tells which case it was.
constexpr TResult kDeviceRemoved = static_cast<TResult>(0x887A0005u);
constexpr TResult kDeviceHung = static_cast<TResult>(0x887A0006u);
constexpr TResult kDeviceReset = static_cast<TResult>(0x887A0007u);
constexpr TResult kDriverInternalError = static_cast<TResult>(0x887A0020u);

enum TFormat : uint32_t {
  FormatUnknown = 0,
  FormatRgba32Float = 2,
  FormatRgb32Float = 6,
  FormatRg32Float = 16,
  FormatRgba8Unorm = 28,
  FormatRgba8Uint = 30,
  // A typeless depth texture can be written through a FormatD32Float view and read in a shader
  // through a FormatR32Float view.
  FormatR32Typeless = 39,
  FormatD32Float = 40,
  FormatR32Float = 41,
  FormatR32Uint = 42,
};

// The CPU can map dynamic resources for writing and staging ones for reading; default ones are
// filled through UpdateSubresource or a copy.
enum TUsage : uint32_t { UsageDefault = 0, UsageDynamic = 2, UsageStaging = 3 };
enum TBindFlags : uint32_t {
  BindVertexBuffer = 0x1,
  BindIndexBuffer = 0x2,
  BindConstantBuffer = 0x4,
  BindShaderResource = 0x8,
  BindRenderTarget = 0x20,
  BindDepthStencil = 0x40,
};
enum TCpuAccess : uint32_t { CpuWrite = 0x10000, CpuRead = 0x20000 };
// MapWriteDiscard leaves the old contents undefined, so the caller must write everything it will
// use. It needs UsageDynamic with CpuWrite; MapRead needs CpuRead.
enum TMapKind : uint32_t { MapRead = 1, MapWriteDiscard = 4 };
// 0x15 joins the linear bits for minification (0x10), magnification (0x4) and mip levels (0x1).
enum TFilter : uint32_t { FilterPoint = 0, FilterLinear = 0x15 };
enum TAddress : uint32_t { AddressWrap = 1, AddressClamp = 3, AddressBorder = 4 };
enum TComparison : uint32_t { ComparisonNever = 1, ComparisonLess = 2 };
enum TCullMode : uint32_t { CullNone = 1, CullBack = 3 };
enum TTopology : uint32_t { TopologyLineList = 2, TopologyTriangleList = 4 };
// Blend values 1..11 equal the device interface's TBlendFactor numbers.
enum TBlend : uint32_t { D3DBlendZero = 1, D3DBlendOne = 2, D3DBlendInvSrcAlpha = 6, D3DBlendSrcAlphaSat = 11 };
// These values are 0 and 1, not API numbers: Direct3D numbers the dimensions differently for each
// kind of view, so an implementation must translate them.
enum TViewDimension : uint32_t { ViewTexture2D, ViewTexture2DMultisampled };
constexpr uint32_t kClearDepth = 1;
// A device created with this flag does no locking of its own, so its calls must not overlap
// between threads.
constexpr uint32_t kCreateSingleThreaded = 1;
constexpr uint32_t kDriverHardware = 1;
constexpr uint32_t kSdkVersion = 7;
// The top digit is the major version and the next the minor: 0xA100 is 10.1. Creation tries a list
// in its order, so the highest level belongs first.
constexpr uint32_t kFeatureLevel11_0 = 0xB000, kFeatureLevel10_1 = 0xA100, kFeatureLevel10_0 = 0xA000;
constexpr uint32_t kWindowNoWindowChanges = 1, kWindowNoAltEnter = 2;
// A DXGI usage flag; it equals BindRenderTarget in value but belongs to another field.
constexpr uint32_t kUsageRenderTargetOutput = 0x20;

// The defaults give one mip level and one sample, but the size and format must be filled in. With
// mipLevels 0 Direct3D makes the full chain, 9 levels for 256 by 256.
struct TTextureDesc {
  uint32_t width = 0, height = 0, mipLevels = 1, arraySize = 1;
  TFormat format = FormatUnknown;
  uint32_t samples = 1, quality = 0;
  TUsage usage = UsageDefault;
  uint32_t bindFlags = 0, cpuAccess = 0;
};

// A constant buffer's byteWidth must be a multiple of 16: 20 bytes of data need 32.
struct TBufferDesc {
  uint32_t byteWidth = 0;
  TUsage usage = UsageDefault;
  uint32_t bindFlags = 0, cpuAccess = 0;
};

// `border` matters only with AddressBorder, and the huge maxLod leaves all mip levels open.
struct TSamplerDesc {
  TFilter filter = FilterPoint;
  TAddress addressU = AddressClamp, addressV = AddressClamp, addressW = AddressClamp;
  float border[4] = {0, 0, 0, 0};
  TComparison comparison = ComparisonNever;
  float minLod = 0, maxLod = 3.402823466e+38f;
};

// One and zero write the source unchanged although blending is on. The factors are plain integers,
// so the device interface's numbers 1 to 11 fit without conversion. The mask 0xF enables red,
// green, blue and alpha.
struct TBlendDesc {
  bool alphaToCoverage = false, independent = false, enable = true;
  uint32_t src = D3DBlendOne, dst = D3DBlendZero, srcAlpha = D3DBlendOne, dstAlpha = D3DBlendZero;
  uint32_t writeMask = 0xF;
};

// Scissoring is on by default, and Direct3D 11 starts with an empty scissor rectangle, so nothing
// appears until RSSetScissorRect is called.
struct TRasterizerDesc {
  TCullMode cull = CullNone;
  bool frontCounterClockwise = false, depthClip = false, scissor = true, multisample = false, lineAntialias = false;
};

// With depthEnable false depth is neither tested nor written, whatever writeAll says.
struct TDepthStencilDesc {
  bool depthEnable = false, writeAll = true, stencilEnable = false;
  TComparison function = ComparisonLess;
};

// Semantic and index must match an input of the vertex shader. `offset` counts bytes within the
// vertex: after a FormatRgb32Float at 0 the next element starts at 12.
struct TInputElement {
  std::string semantic;
  uint32_t semanticIndex = 0;
  TFormat format = FormatUnknown;
  uint32_t slot = 0, offset = 0;
};

struct TViewport {
  float x, y, width, height, minDepth, maxDepth;
};
// Right and bottom are edges outside the area, not sizes: left 10 and right 30 cover 20 pixels.
struct TRect {
  int32_t left, top, right, bottom;
};
// For a 2D texture front is 0 and back is 1; equal edges make the box empty.
struct TBox {
  uint32_t left, top, front, right, bottom, back;
};
// Rows lie rowPitch bytes apart, which can be more than the pixels take, so copy row by row.
struct TMapped {
  void* data = nullptr;
  uint32_t rowPitch = 0;
};

// Textures and buffers.
class TResource : public TD3DObject {};
// Shader-resource, render-target and depth-stencil views.
class TView : public TD3DObject {};
class TSampler : public TD3DObject {};
class TShaderCode : public TD3DObject {};
class TInputLayout : public TD3DObject {};
// Blend, rasterizer and depth-stencil states.
class TState : public TD3DObject {};

// The device with its immediate context.
class TDevice : public TD3DObject {
 public:
  // Takes no initial pixels; they follow through UpdateSubresource, Map or a copy.
  virtual TResult CreateTexture2D(const TTextureDesc& desc, TResource** out) = 0;
  virtual TResult CreateShaderResourceView(TResource* resource, TFormat format, TViewDimension dimension,
                                           TView** out) = 0;
  virtual TResult CreateRenderTargetView(TResource* resource, TView** out) = 0;
  virtual TResult CreateDepthStencilView(TResource* resource, TFormat format, TViewDimension dimension,
                                         TView** out) = 0;
  virtual TResult CreateSamplerState(const TSamplerDesc& desc, TSampler** out) = 0;
  // `initial` (may be null) holds desc.byteWidth bytes.
  virtual TResult CreateBuffer(const TBufferDesc& desc, const void* initial, TResource** out) = 0;
  virtual TResult CreateVertexShader(const void* code, size_t length, TShaderCode** out) = 0;
  virtual TResult CreatePixelShader(const void* code, size_t length, TShaderCode** out) = 0;
  // `code` is the bytecode of a vertex shader, against whose inputs Direct3D checks the elements.
  virtual TResult CreateInputLayout(const TInputElement* elements, uint32_t count, const void* code, size_t length,
                                    TInputLayout** out) = 0;
  virtual TResult CreateBlendState(const TBlendDesc& desc, TState** out) = 0;
  virtual TResult CreateRasterizerState(const TRasterizerDesc& desc, TState** out) = 0;
  virtual TResult CreateDepthStencilState(const TDepthStencilDesc& desc, TState** out) = 0;
  virtual TTextureDesc GetTextureDesc(TResource* texture) = 0;
  // The adapter through the DXGI device: description and dedicated memory.
  virtual TResult GetAdapterDesc(std::string& description, uint64_t& dedicatedVideoMemory) = 0;
  virtual TResult MakeWindowAssociation(void* window, uint32_t flags) = 0;
  virtual TResult GetDeviceRemovedReason() = 0;

  // The immediate context.
  virtual void OMSetRenderTargets(TView* target, TView* depth) = 0;
  virtual void OMSetBlendState(TState* state) = 0;
  virtual void OMSetDepthStencilState(TState* state, uint32_t reference) = 0;
  virtual void RSSetState(TState* state) = 0;
  virtual void RSSetViewport(const TViewport& viewport) = 0;
  virtual void RSSetScissorRect(const TRect& rect) = 0;
  // Direct3D will not keep a texture bound for reading while it is the render target, so unbind
  // one use before the other.
  virtual void PSSetShaderResource(uint32_t slot, TView* view) = 0;
  // The view bound on a slot (not counted), null when none.
  virtual TView* PSGetShaderResource(uint32_t slot) = 0;
  virtual void PSSetSampler(uint32_t slot, TSampler* sampler) = 0;
  virtual void VSSetShader(TShaderCode* shader) = 0;
  virtual void PSSetShader(TShaderCode* shader) = 0;
  virtual void VSSetConstantBuffer(uint32_t slot, TResource* buffer) = 0;
  virtual void PSSetConstantBuffer(uint32_t slot, TResource* buffer) = 0;
  virtual void IASetInputLayout(TInputLayout* layout) = 0;
  virtual void IASetVertexBuffer(TResource* buffer, uint32_t stride, uint32_t offset) = 0;
  virtual void IASetIndexBuffer(TResource* buffer, TFormat format, uint32_t offset) = 0;
  virtual void IASetPrimitiveTopology(TTopology topology) = 0;
  // `count` is in vertices, so two separate triangles take 6.
  virtual void Draw(uint32_t count, uint32_t first) = 0;
  // baseVertex is added to each index: index 2 with base 100 reads vertex 102.
  virtual void DrawIndexed(uint32_t count, uint32_t first, int32_t baseVertex) = 0;
  virtual void ClearRenderTargetView(TView* view, const float colour[4]) = 0;
  virtual void ClearDepthStencilView(TView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
  // Each successful Map needs an Unmap before the GPU uses the resource; out.data is invalid
  // afterwards.
  virtual TResult Map(TResource* resource, TMapKind kind, TMapped& out) = 0;
  virtual void Unmap(TResource* resource) = 0;
  // `box` null: the whole resource.
  virtual void UpdateSubresource(TResource* resource, const TBox* box, const void* data, uint32_t rowPitch) = 0;
  virtual void CopyResource(TResource* destination, TResource* source) = 0;
  // Turns a multisampled texture into a single-sample one, which can then be copied to a staging
  // texture and read.
  virtual void ResolveSubresource(TResource* destination, TResource* source, TFormat format) = 0;
  virtual void GenerateMips(TView* view) = 0;
  virtual void Flush() = 0;
};

struct TSwapChainDesc {
  uint32_t width = 0, height = 0;
  TFormat format = FormatRgba8Unorm;
  uint32_t samples = 1, quality = 0, usage = kUsageRenderTargetOutput, bufferCount = 1;
  void* window = nullptr;
  bool windowed = true;
};

class TSwapChain : public TD3DObject {
 public:
  virtual TResult Present(uint32_t syncInterval, uint32_t flags) = 0;
  // Buffer `index` as a texture, counted for the caller.
  virtual TResult GetBuffer(uint32_t index, TResource** out) = 0;
  // Direct3D wants the chain back in windowed mode before it is released.
  virtual TResult SetFullscreenState(bool fullscreen) = 0;
  // All references to the buffers, views included, must be released first or the call fails.
  // Afterwards fetch the buffer and make its view again.
  virtual TResult ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, TFormat format, uint32_t flags) = 0;
};

// The loaded module and its one entry.
class TModule {
 public:
  // Modules are deleted through a unique_ptr to this base, so the destructor must be virtual.
  virtual ~TModule() = default;
  // False when the module lacks its entry D3D11CreateDeviceAndSwapChain.
  virtual bool HasCreateDeviceAndSwapChain() = 0;
  virtual TResult CreateDeviceAndSwapChain(uint32_t driverType, uint32_t flags, const uint32_t* featureLevels,
                                           uint32_t levelCount, uint32_t sdkVersion, const TSwapChainDesc& desc,
                                           TSwapChain** swapChain, TDevice** device) = 0;
};

// Loads the module of that name ("d3d11.dll"); null when there is none, as
// always on Linux unless a test installed a loader.
using TModuleLoader = std::unique_ptr<TModule> (*)(const char* name);
// The loader is a plain function pointer, so a lambda with captures does not fit. Set it before
// LoadModule is called.
void SetModuleLoader(TModuleLoader loader);
std::unique_ptr<TModule> LoadModule(const char* name);

}  // namespace d3d11
