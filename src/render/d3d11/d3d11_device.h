/*
 * Declares a rendering device and the textures, framebuffers, buffers and shaders it hands out
 * through factory methods that return base-class pointers. The device records what is current,
 * namely the target, the two buffers, the shader and the vertex stride, so the state of a draw is
 * spread over these fields and not passed to the draw calls. Direct3D objects are held as raw
 * interface pointers, so each class that holds them has its own destructor to let them go. The
 * empty overrides accept a call from the common interface and change nothing.
 */
#pragma once
// The Direct3D 11 back end of the graphics device. Its shaders are the
// compiled "hlsl4" records of shader packs; uniforms live in the constant
// images of TShaderConstantBuffer and reach the device before each draw.
// One device exists; the objects reach it through DX11Device.
#include <memory>

#include "render/d3d/d3d11_api.h"
#include "render/graphics_device.h"
#include "render/shader_constant_buffer.h"

// Declared ahead because the device keeps pointers to these classes, which are defined further
// down.
class TFramebufferDX11;
class TBufferDX11;
class TShaderDX11;

class TGraphicsSubSystemDX11 : public TGraphicsSubSystem {
 public:
  TGraphicsSubSystemDX11();
  ~TGraphicsSubSystemDX11() override;

  TFramebuffer* CreateFramebuffer() override;
  TTexture* CreateTexture() override;
  TShader* CreateShader() override;
  TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) override;
  TFramebuffer* GetCurrentTarget() override;
  // A fixed answer, not a query: 16384 is the largest side of a 2D texture at feature level 11_0.
  int32_t GetMaxTextureSize() override { return 16384; }
  std::string GetName() override { return std::string(); }
  bool Init() override;
  void BeginFrame() override;
  void Present() override;
  void SetVertexAttribute(int32_t location, int32_t components, int32_t stride, int32_t offset,
                          int32_t componentSize) override;
  void SetVertexLayout(TVertexAttribute a, TVertexAttribute b, TVertexAttribute c) override;
  void SetVertexLayout(TVertexAttribute a, TVertexAttribute b) override;
  void SetVertexLayout(TVertexAttribute a) override;
  void DrawTriangles(int32_t first, int32_t count) override;
  void DrawLines(int32_t first, int32_t count) override;
  // Direct3D 11 has no line loop topology, so the call draws nothing; a closed outline has to be
  // drawn as lines with the closing segment included.
  void DrawLineLoop(int32_t, int32_t) override {}
  void DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) override;
  void DrawIndexedLines(int32_t firstIndex, int32_t indexCount) override;
  void BindBackBuffer() override;
  void UnbindTexture(int32_t unit) override;
  void SetClearColor(float r, float g, float b, float a) override;
  void Clear(bool withDepth) override;
  void SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha, TBlendFactor dstAlpha) override;
  bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) override;
  void SetSize(int32_t width, int32_t height, bool fullscreen) override;
  void EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void DisableScissor() override;
  void SetDepthTest(bool on) override;
  void SetCulling(bool on) override;
  std::string GetInfoString() override;

  // The shader's changed constant images go to its constant buffers, which
  // are then bound to slot 0 of both stages.
  void CommitConstants();

  // As a member this outlives the body of the destructor, so interfaces released there still have
  // their library loaded.
  std::unique_ptr<d3d11::TModule> module;
  d3d11::TDevice* device = nullptr;
  d3d11::TSwapChain* swapChain = nullptr;
  d3d11::TView* backBufferView = nullptr;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  TFramebufferDX11* currentTarget = nullptr;
  TBufferDX11* currentVertexBuffer = nullptr;
  TBufferDX11* currentIndexBuffer = nullptr;
  TShaderDX11* currentShader = nullptr;
  int32_t vertexStride = 0;
  float clearColour[4] = {0, 0, 0, 0};
  d3d11::TState* rasterizerState = nullptr;
  d3d11::TState* cullingState = nullptr;
  d3d11::TState* blendState = nullptr;
  TBlendFactor lastBlend[4] = {BlendZero, BlendZero, BlendZero, BlendZero};

 private:
  // Topology and the indexed flag are parameters, so one routine can serve triangles and lines,
  // with or without indices.
  bool Draw(d3d11::TTopology topology, bool indexed, int32_t first, int32_t count);
  void SetWholeWindowScissor();
  void SetDepthState(bool on);
};

// The device of the living back end; null before one is made.
extern TGraphicsSubSystemDX11* DX11Device;

// Reports a failed call: "%s %d %x" at Error level and the message box
// "DX Error %s in %d result: %x". False for a failure.
bool CheckDX11(d3d11::TResult result, const char* file, int line);
// A macro, so that the file and line are those of the call being checked. The call is evaluated
// once, and the result can be used as a condition.
#define KES_DX11(call) CheckDX11((call), __FILE__, __LINE__)

// Direct3D 11 splits a texture into the resource with the pixels, the view a shader reads it
// through and the sampler state, so the three are held side by side.
class TTextureDX11 : public TTexture {
 public:
  TTextureDX11() = default;
  ~TTextureDX11() override;
  void Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t channels, int32_t width,
              int32_t height) override;
  void CreateFloatTarget(int32_t width, int32_t height) override;
  void Bind(int32_t unit) override;
  void UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) override;
  void Upload(const void* pixels) override;
  void SetWrap(TWrapMode mode, float r, float g, float b, float a) override;
  // Changes neither the filter field nor the sampler.
  void SetMipFilter(bool) override {}
  void GenerateMipmaps() override;
  // Looks at the resource alone; a view or sampler that is null does not show here.
  bool IsValid() override { return texture != nullptr; }

  d3d11::TResource* texture = nullptr;
  d3d11::TView* view = nullptr;
  d3d11::TSampler* sampler = nullptr;
  d3d11::TFilter filter = d3d11::FilterLinear;

 private:
  void Release();
  void Make(d3d11::TFormat format, d3d11::TFilter samplerFilter);
};

class TFramebufferDX11 : public TFramebuffer {
 public:
  TFramebufferDX11();
  ~TFramebufferDX11() override;
  // A width of -1 marks a framebuffer without surfaces, so the width may be set only once creation
  // has succeeded.
  bool IsValid() override { return width != -1; }
  void CreateMultisampled(bool pointFilter, bool withDepth, int32_t width, int32_t height) override;
  void Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t width, int32_t height) override;
  void BindAsTarget() override;
  void BindColour(int32_t unit) override;
  void BindDepth(int32_t unit) override;
  void BlitTo(TFramebuffer* other) override;
  void GenerateMipmaps() override {}
  TTexture* TakeColourTexture() override;

  bool hasDepth = false;
  d3d11::TResource* colour = nullptr;
  d3d11::TView* targetView = nullptr;
  d3d11::TView* colourView = nullptr;
  // One depth resource can have two views, since Direct3D 11 uses different kinds for depth
  // testing and for reading in a shader.
  d3d11::TResource* depth = nullptr;
  d3d11::TView* depthView = nullptr;
  d3d11::TView* depthShaderView = nullptr;
  d3d11::TSampler* sampler = nullptr;

 private:
  // The sample count is the argument that neither public creation method takes.
  void Make(bool pointFilter, bool withDepth, int32_t w, int32_t h, uint32_t samples);
  void Release();
};

class TBufferDX11 : public TBuffer {
 public:
  // Only stores the two flags; the buffer stays null and the capacity 0 until memory is made.
  TBufferDX11(bool isIndex, bool dynamic) : isIndexBuffer(isIndex), isDynamic(dynamic) {}
  ~TBufferDX11() override;
  void Upload(int32_t byteCount, const void* data) override;
  void Upload(int32_t byteCount, const uint32_t* data) override;
  void Upload(int32_t byteCount, const float* data) override;
  void Bind() override;
  // A dynamic buffer of that many bytes; false after reporting a failure.
  bool MakeDynamic(int32_t bytes);

  bool isIndexBuffer;
  bool isDynamic;
  int32_t capacity = 0;
  d3d11::TResource* buffer = nullptr;
};

// The base class keeps the constants in main memory, and this class adds the Direct3D objects,
// with a separate constant buffer for each stage.
class TShaderDX11 : public TShaderConstantBuffer {
 public:
  TShaderDX11() = default;
  ~TShaderDX11() override;
  bool Load(const char* name) override;
  bool CreateFromPack(const std::string& packText, const char* packName) override;
  void Use() override;
  // Only the vertex shader is tested, so a load that fails part way must leave it null.
  bool IsValid() override { return vertexShader != nullptr; }

  d3d11::TShaderCode* vertexShader = nullptr;
  d3d11::TShaderCode* pixelShader = nullptr;
  // Kept with the shader because Direct3D 11 checks an input layout against the input signature of
  // the vertex shader's code.
  d3d11::TInputLayout* inputLayout = nullptr;
  d3d11::TResource* vertexConstants = nullptr;
  d3d11::TResource* pixelConstants = nullptr;

 private:
  void Release();
};
