/*
 * Test doubles that answer the Direct3D 11 façade from memory, so that back-end code can run and
 * be inspected without a real device. Resources, views, samplers, shaders and states hold their
 * descriptions in public fields, and the device keeps the log and the planned failures. One
 * global, RecordingD3D11, carries settings from the test to the recording module and pointers to
 * the device and swap chain back to the test. A test has to install first, then change settings,
 * then run the back end, because installing resets that global.
 */
#pragma once
// A recording Direct3D 11 for tests of the back end: textures and buffers
// keep their bytes in memory, every call is written as a line into `calls`
// ("RSSetScissorRect 10 410 110 460"), and any creation or Map can be made
// to fail. InstallRecordingD3D11 makes the façade's loader find it.
#include <map>
#include <string>
#include <vector>

#include "render/d3d/d3d11_api.h"

namespace d3d11 {

// One class serves both textures and buffers, so it carries both descriptions, and isBuffer stays
// false unless it is set. An id of 0 is the value before one is given, since the device's nextId
// starts at 1.
class TRecResource : public TResource {
 public:
  bool isBuffer = false;
  TTextureDesc texture;
  TBufferDesc buffer;
  std::vector<uint8_t> bytes;
  int id = 0;
  // The format alone picks the texel size: 16 bytes for FormatRgba32Float and 4 for anything else.
  // A new format with another texel size needs its own case here, because RowPitch builds on this
  // number.
  uint32_t BytesPerPixel() const { return texture.format == FormatRgba32Float ? 16 : 4; }
  // Rows are packed with no padding: a width of 640 gives 2560 bytes, or 10240 in
  // FormatRgba32Float. It reads `texture`, so the result says nothing about a buffer.
  uint32_t RowPitch() const { return texture.width * BytesPerPixel(); }
};

class TRecView : public TView {
 public:
  // The view takes its own reference, so the resource lives on after its creator releases it. The
  // pointer is used at once and must not be null.
  explicit TRecView(TRecResource* r) : resource(r) { r->AddRef(); }
  ~TRecView() override { resource->Release(); }
  // Holds the reference taken in the constructor and given back in the destructor. Pointing it at
  // another resource by hand would leave both reference counts wrong.
  TRecResource* resource;
  TFormat format = FormatUnknown;
  std::string kind;
};

class TRecSampler : public TSampler {
 public:
  TSamplerDesc desc;
};
class TRecShaderCode : public TShaderCode {
 public:
  std::string code;
};
class TRecInputLayout : public TInputLayout {
 public:
  std::vector<TInputElement> elements;
};
class TRecState : public TState {
 public:
  std::string what;
};

class TRecDevice : public TDevice {
 public:
  ~TRecDevice() override;
  TResult CreateTexture2D(const TTextureDesc& desc, TResource** out) override;
  TResult CreateShaderResourceView(TResource* resource, TFormat format, TViewDimension dimension, TView** out) override;
  TResult CreateRenderTargetView(TResource* resource, TView** out) override;
  TResult CreateDepthStencilView(TResource* resource, TFormat format, TViewDimension dimension, TView** out) override;
  TResult CreateSamplerState(const TSamplerDesc& desc, TSampler** out) override;
  TResult CreateBuffer(const TBufferDesc& desc, const void* initial, TResource** out) override;
  TResult CreateVertexShader(const void* code, size_t length, TShaderCode** out) override;
  TResult CreatePixelShader(const void* code, size_t length, TShaderCode** out) override;
  TResult CreateInputLayout(const TInputElement* elements, uint32_t count, const void* code, size_t length,
                            TInputLayout** out) override;
  TResult CreateBlendState(const TBlendDesc& desc, TState** out) override;
  TResult CreateRasterizerState(const TRasterizerDesc& desc, TState** out) override;
  TResult CreateDepthStencilState(const TDepthStencilDesc& desc, TState** out) override;
  TTextureDesc GetTextureDesc(TResource* texture) override;
  TResult GetAdapterDesc(std::string& description, uint64_t& dedicatedVideoMemory) override;
  TResult MakeWindowAssociation(void* window, uint32_t flags) override;
  // Hands back the field as it stands and writes no line into `calls`. The field starts as
  // kDeviceHung, so a test that wants another reason must set it before the back end asks.
  TResult GetDeviceRemovedReason() override { return removedReason; }
  void OMSetRenderTargets(TView* target, TView* depth) override;
  void OMSetBlendState(TState* state) override;
  void OMSetDepthStencilState(TState* state, uint32_t reference) override;
  void RSSetState(TState* state) override;
  void RSSetViewport(const TViewport& v) override;
  void RSSetScissorRect(const TRect& r) override;
  void PSSetShaderResource(uint32_t slot, TView* view) override;
  TView* PSGetShaderResource(uint32_t slot) override;
  void PSSetSampler(uint32_t slot, TSampler* sampler) override;
  void VSSetShader(TShaderCode* shader) override;
  void PSSetShader(TShaderCode* shader) override;
  void VSSetConstantBuffer(uint32_t slot, TResource* buffer) override;
  void PSSetConstantBuffer(uint32_t slot, TResource* buffer) override;
  void IASetInputLayout(TInputLayout* layout) override;
  void IASetVertexBuffer(TResource* buffer, uint32_t stride, uint32_t offset) override;
  void IASetIndexBuffer(TResource* buffer, TFormat format, uint32_t offset) override;
  void IASetPrimitiveTopology(TTopology topology) override;
  void Draw(uint32_t count, uint32_t first) override;
  void DrawIndexed(uint32_t count, uint32_t first, int32_t baseVertex) override;
  void ClearRenderTargetView(TView* view, const float colour[4]) override;
  void ClearDepthStencilView(TView* view, uint32_t flags, float depth, uint8_t stencil) override;
  TResult Map(TResource* resource, TMapKind kind, TMapped& out) override;
  void Unmap(TResource* resource) override;
  void UpdateSubresource(TResource* resource, const TBox* box, const void* data, uint32_t rowPitch) override;
  void CopyResource(TResource* destination, TResource* source) override;
  void ResolveSubresource(TResource* destination, TResource* source, TFormat format) override;
  void GenerateMips(TView* view) override;
  void Flush() override;

  // The result a call of that name ("CreateBlendState", "Map") gives next;
  // taken by the first such call.
  std::map<std::string, TResult> failNext;
  std::vector<std::string> calls;
  TResult removedReason = kDeviceHung;
  std::string adapter = "Recording adapter";
  uint64_t adapterMemory = 0;
  // Slots 0 to 15, all null at the start; a slot number of 16 or more lies outside the array.
  TView* shaderResources[16] = {};
  int nextId = 1;
  int liveObjects = 0;

  // Lines of `calls` that start with `prefix`.
  int Count(const std::string& prefix) const;
  std::string Last(const std::string& prefix) const;

 private:
  bool Fails(const char* call, TResult& result);
  // Only declared here, so it can be instantiated only where its definition is visible; being
  // private, it serves the device's own methods.
  template <class T>
  T* Make();
};

class TRecSwapChain : public TSwapChain {
 public:
  TRecSwapChain(TRecDevice* device, uint32_t width, uint32_t height);
  ~TRecSwapChain() override;
  TResult Present(uint32_t syncInterval, uint32_t flags) override;
  TResult GetBuffer(uint32_t index, TResource** out) override;
  TResult SetFullscreenState(bool fullscreen) override;
  TResult ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, TFormat format, uint32_t flags) override;

  TRecDevice* device;
  TRecResource* back = nullptr;
  TResult presentResult = kOk;
  TResult resizeResult = kOk;
};

// What the recording module makes and how it behaves.
struct TRecordingD3D11 {
  // The defaults describe a machine where everything works: the module is there, it has its entry
  // point and creation gives kOk. A test changes one field to send the back end down one failure
  // path.
  bool moduleExists = true;
  bool hasEntry = true;
  TResult createResult = kOk;
  uint32_t backBufferWidth = 640, backBufferHeight = 480;
  TRecDevice* device = nullptr;  // the last made
  TRecSwapChain* swapChain = nullptr;
  std::vector<std::string> loaded;  // module names asked for
  TSwapChainDesc lastDesc;
  std::vector<uint32_t> lastLevels;
};
// A single object shared by the whole test program, so settings and results of one test stay
// visible to the next until the recording is installed again.
extern TRecordingD3D11 RecordingD3D11;
// Installs the loader (and resets RecordingD3D11); RemoveRecordingD3D11
// puts the façade's own loader back.
void InstallRecordingD3D11();
void RemoveRecordingD3D11();

}  // namespace d3d11
