/*
 * Puts the renderer's abstract device, texture, framebuffer, buffer and shader classes onto
 * Direct3D 9 interface pointers. The device makes the other objects and returns them as base-class
 * pointers, while it records the current target, buffers, shader and vertex stride as plain
 * pointers and values. A draw therefore takes little but a range as argument and depends on what
 * was bound before it. Interface pointers start out null, so an object that has been constructed
 * holds no Direct3D storage until a later call creates it.
 */
#pragma once
// The Direct3D 9 back end of the graphics device. Its shaders are the
// compiled shader-model-3 "hlsl3" records of shader packs; both constant
// images of TShaderConstantBuffer go to the device before every draw. One
// device exists; the objects reach it through DX9Device.
#include <memory>

#include "render/d3d/d3d9_api.h"
#include "render/graphics_device.h"
#include "render/shader_constant_buffer.h"

// Declared ahead because the device class stores pointers to these types before their definitions
// further down.
class TFramebufferDX9;
class TBufferDX9;
class TShaderDX9;

class TGraphicsSubSystemDX9 : public TGraphicsSubSystem {
 public:
  TGraphicsSubSystemDX9();
  ~TGraphicsSubSystemDX9() override;

  TFramebuffer* CreateFramebuffer() override;
  TTexture* CreateTexture() override;
  TShader* CreateShader() override;
  TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) override;
  // Callers take null to mean the back buffer: ConvertVideoPlanes saves this result, draws
  // elsewhere, and goes back with BindBackBuffer when it was null.
  TFramebuffer* GetCurrentTarget() override;
  // A constant that does not ask the hardware, so the answer is the same before and after Init.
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
  // The counts of these draw calls are vertices or indices, not primitives: FillTriangle passes 3
  // for one triangle, DrawLine 2 for one line. Direct3D 9 itself counts primitives.
  void DrawTriangles(int32_t first, int32_t count) override;
  void DrawLines(int32_t first, int32_t count) override;
  // Direct3D 9 has no line-loop primitive and this override draws nothing. A closed outline has to
  // come as separate segments, as DrawRect sends its 8 vertices.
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

  // Both constant images of the current shader, in full.
  void SetConstants();

  // Destroyed after the destructor's body has run, whereas the raw interface pointers below have
  // no release of their own on destruction.
  std::unique_ptr<d3d9::TModule> module;
  d3d9::TDirect3D* direct3d = nullptr;
  d3d9::TDevice* device = nullptr;
  d3d9::TSurface* backBuffer = nullptr;
  TFramebufferDX9* currentTarget = nullptr;
  TBufferDX9* currentVertexBuffer = nullptr;
  TBufferDX9* currentIndexBuffer = nullptr;
  TShaderDX9* currentShader = nullptr;
  int32_t vertexStride = 0;
  // Alpha, red, green, blue.
  uint8_t clearColour[4] = {0, 0, 0, 0};

 private:
  bool Ready(bool indexed);
};

extern TGraphicsSubSystemDX9* DX9Device;

class TTextureDX9 : public TTexture {
 public:
  TTextureDX9() = default;
  ~TTextureDX9() override;
  void Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t channels, int32_t width,
              int32_t height) override;
  // Four 32-bit float channels (A32B32G32R32F); Upload takes floats.
  void CreateFloatTarget(int32_t width, int32_t height) override;
  void Bind(int32_t unit) override;
  // There is no row pitch argument, so rows must follow each other without gaps. UploadVideoPlanes
  // pads its rows to whole texels for this.
  void UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) override;
  void Upload(const void* pixels) override;
  void SetWrap(TWrapMode mode, float r, float g, float b, float a) override;
  void SetMipFilter(bool) override {}
  void GenerateMipmaps() override {}
  bool IsValid() override { return texture != nullptr; }

  // In Direct3D 9 filter and addressing are state of the sampler and not of the texture, so each
  // texture object keeps its own pair.
  d3d9::TTextureFilter filter = d3d9::FilterLinear;
  d3d9::TAddress addressMode = d3d9::AddressBorder;
  d3d9::TTexture* texture = nullptr;
};

class TFramebufferDX9 : public TFramebuffer {
 public:
  TFramebufferDX9();
  ~TFramebufferDX9() override;
  // A width of -1 marks a target without storage; any other value, even 0, counts as valid.
  bool IsValid() override { return width != -1; }
  void CreateMultisampled(bool pointFilter, bool withDepth, int32_t width, int32_t height) override;
  void Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t width, int32_t height) override;
  void BindAsTarget() override;
  void BindColour(int32_t unit) override;
  // The depth buffer is held as a surface, and Direct3D 9 shaders sample textures, so there is
  // nothing here to bind to a unit.
  void BindDepth(int32_t) override {}
  // Through StretchRect into the other target.
  void BlitTo(TFramebuffer* other) override;
  void GenerateMipmaps() override {}
  // A texture that shares this target's colour texture.
  TTexture* TakeColourTexture() override;

  bool hasDepth = false;
  // Sampling needs a texture and drawing needs a surface, so a target keeps both kinds of pointer.
  d3d9::TTexture* colour = nullptr;
  d3d9::TSurface* surface = nullptr;
  d3d9::TSurface* depth = nullptr;

 private:
  void Release();
};

class TBufferDX9 : public TBuffer {
 public:
  // The kind is fixed for the buffer's life, since Direct3D 9 has separate vertex and index
  // buffers. No storage exists yet: capacity is 0 and the pointer null.
  explicit TBufferDX9(bool isIndex) : isIndexBuffer(isIndex) {}
  ~TBufferDX9() override;
  // The size is in bytes in each overload, whatever the element type: 16 floats are passed as 64.
  void Upload(int32_t byteCount, const void* data) override;
  void Upload(int32_t byteCount, const uint32_t* data) override;
  void Upload(int32_t byteCount, const float* data) override;
  void Bind() override;
  bool Make(int32_t bytes);

  bool isIndexBuffer;
  int32_t capacity = 0;
  d3d9::TBuffer* buffer = nullptr;
};

class TShaderDX9 : public TShaderConstantBuffer {
 public:
  TShaderDX9() = default;
  ~TShaderDX9() override;
  bool Load(const char* name) override;
  bool CreateFromPack(const std::string& packText, const char* packName) override;
  void Use() override;
  // Looks at the vertex shader alone, so a load that fails must leave that pointer null for
  // callers to fall back to another shader.
  bool IsValid() override { return vertexShader != nullptr; }
  // Shader-model-3 constants are floats.
  void SetInt(const char* name, int32_t value) override { SetFloat(name, static_cast<float>(value)); }

  d3d9::TShaderCode* vertexShader = nullptr;
  d3d9::TShaderCode* pixelShader = nullptr;
  d3d9::TDeclaration* declaration = nullptr;

 private:
  void Release();
};
