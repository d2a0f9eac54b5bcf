#pragma once
// The graphics device: the one object through which the renderer and its
// clients reach the graphics API, and the four kinds of device objects it
// makes. The interface is stateful like the APIs beneath it: the last bound
// vertex buffer, index buffer, shader and textures serve the next draw.
//
// Every object a factory returns belongs to the caller. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "render/vector_math.h"

struct SDL_Window;
struct TMemoryBlock;

// The application window, set by start-up before it makes a device; null
// until then. The OpenGL device presents into it.
extern SDL_Window* MainWindow;

// Blend factors, numbered as in Direct3D 9. Values outside 1..11 act as zero.
enum TBlendFactor : int32_t {
  BlendZero = 1,
  BlendOne = 2,
  BlendSrcColor = 3,
  BlendInvSrcColor = 4,
  BlendSrcAlpha = 5,
  BlendInvSrcAlpha = 6,
  BlendDestAlpha = 7,
  BlendInvDestAlpha = 8,
  BlendDestColor = 9,
  BlendInvDestColor = 10,
  BlendSrcAlphaSat = 11,
};

// Texture addressing outside 0..1; other values act as WrapClamp.
enum TWrapMode : int32_t {
  WrapBorder = 0,
  WrapClamp = 1,
  WrapRepeat = 2,
};

struct TVertexAttribute {
  int32_t location = 0;
  int32_t offset = 0;
  int32_t stride = 0;
  int32_t components = 0;
  // 1: unsigned bytes the shader sees as 0..255; 4: floats.
  int32_t componentSize = 4;
  bool used = false;
};

// An attribute in use: `components` values of `componentSize` bytes each at
// `offset` within vertices `stride` bytes apart.
inline TVertexAttribute VertexAttribute(int32_t location, int32_t offset, int32_t stride, int32_t components,
                                        int32_t componentSize = 4) {
  return {location, offset, stride, components, componentSize, true};
}

class TTexture {
 public:
  virtual ~TTexture() = default;
  // An empty texture of 3 (RGB) or 4 (RGBA) 8-bit channels.
  virtual void Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t channels, int32_t width,
                      int32_t height) = 0;
  // Four float channels, linear filtering.
  virtual void CreateFloatTarget(int32_t width, int32_t height) = 0;
  virtual void Bind(int32_t unit) = 0;
  // `pixels` holds w * h pixels of the texture's channel count, row y first.
  virtual void UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) = 0;
  // The whole image: bytes, or floats for a float target.
  virtual void Upload(const void* pixels) = 0;
  virtual void SetWrap(TWrapMode mode, float r, float g, float b, float a) = 0;
  virtual void SetMipFilter(bool nearestMip) = 0;
  virtual void GenerateMipmaps() = 0;
  virtual bool IsValid() = 0;

  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 4;
  bool isFloat = false;
};

class TFramebuffer {
 public:
  virtual ~TFramebuffer() = default;
  virtual bool IsValid() = 0;
  // `samples` per pixel (4 unless set) where the back end can choose;
  // anything made before is released first.
  virtual void CreateMultisampled(bool pointFilter, bool withDepth, int32_t width, int32_t height) = 0;
  // RGBA8 colour; depth-stencil 24+8 with withDepthStencil, else a float
  // depth texture with withDepth, else no depth.
  virtual void Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t width, int32_t height) = 0;
  virtual void BindAsTarget() = 0;
  virtual void BindColour(int32_t unit) = 0;
  // Binds the colour image for a draw that maps its texels one to one onto
  // pixels, where filtering changes nothing but its cost; the next BindColour
  // filters again. Back ends without the choice just bind it.
  virtual void BindColourUnfiltered(int32_t unit) { BindColour(unit); }
  virtual void BindDepth(int32_t unit) = 0;
  // Copies (resolves) the colour image into a target of the same size.
  virtual void BlitTo(TFramebuffer* other) = 0;
  // The same for the pixels of one rectangle (x, y counted from the first
  // pixel of the image as OpenGL stores it, clipped to the image); the other
  // target's pixels outside it stay as they are. Back ends without the
  // choice copy everything. The scissor does not clip either copy.
  virtual void BlitRegionTo(TFramebuffer* other, int32_t /*x*/, int32_t /*y*/, int32_t /*w*/, int32_t /*h*/) {
    BlitTo(other);
  }
  virtual void GenerateMipmaps() = 0;
  // Builds again only the texels of every level that depend on the level-0
  // rectangle (same coordinates as BlitRegionTo), giving what GenerateMipmaps
  // would when the rest of the image did not change since the mipmaps were
  // last built. Before the first GenerateMipmaps, and on back ends without
  // the choice, it builds all of them.
  virtual void GenerateMipmapsRegion(int32_t /*x*/, int32_t /*y*/, int32_t /*w*/, int32_t /*h*/) { GenerateMipmaps(); }
  // A new texture, owned by the caller, that shows the colour image.
  virtual TTexture* TakeColourTexture() = 0;

  int32_t width = 0;
  int32_t height = 0;
  // Samples per pixel of the next CreateMultisampled.
  int32_t samples = 4;
};

class TBuffer {
 public:
  virtual ~TBuffer() = default;
  // Each replaces the content; the buffer grows as needed.
  virtual void Upload(int32_t byteCount, const void* data) = 0;
  virtual void Upload(int32_t byteCount, const uint32_t* data) = 0;
  virtual void Upload(int32_t byteCount, const float* data) = 0;
  virtual void Bind() = 0;
};

class TShader {
 public:
  virtual ~TShader() = default;
  // A pack by name: the built-in table first, else the file of that name.
  virtual bool Load(const char* name) = 0;
  // As Load, or, where the device can, the name is kept and the pack loads
  // when the program is first needed (uniforms set meanwhile reach it then),
  // so that programs a game never draws with cost no start-up time. True
  // when loaded or waiting.
  virtual bool LoadWhenUsed(const char* name) { return Load(name); }
  virtual bool IsLoadPending() const { return false; }
  // From the pack records of the device's own language; the name is for messages.
  virtual bool CreateFromPack(const std::string& packText, const char* packName) = 0;
  virtual bool CompileSource(const char* pixelSource, const char* vertexSource, const char* geometrySource,
                             const char* const* feedbackVarying) = 0;
  virtual void Use() = 0;
  virtual void BindTextures() = 0;
  virtual bool IsValid() = 0;
  // Setters of uniforms the program lacks do nothing.
  virtual void SetInt(const char* name, int32_t value) = 0;
  virtual void SetIntAt(int32_t location, int32_t value) = 0;
  virtual void SetFloat(const char* name, float value) = 0;
  virtual void SetVec2(const char* name, const float* v) = 0;
  virtual void SetVec2(const char* name, float x, float y) = 0;
  virtual void SetVec3(const char* name, const float* v) = 0;
  virtual void SetVec3(const char* name, float x, float y, float z) = 0;
  virtual void SetVec4(const char* name, const float* v) = 0;
  virtual void SetVec4(const char* name, float x, float y, float z, float w) = 0;
  virtual void SetMat3(const char* name, const float* m) = 0;
  virtual void SetMat3(const char* name, const TMatrix3& m) = 0;
  virtual void SetMat4(const char* name, const float* m) = 0;
  virtual void SetMat4Array(const char* name, int32_t count, const float* m) = 0;
  virtual void SetMat4(const char* name, const TMatrix4& m) = 0;
  // Texture inputs, by their plain name ("texel"); the target must outlive
  // its use by the shader.
  virtual void SetTexture(const char* name, TFramebuffer* renderTarget) = 0;
  virtual void SetTexture(const char* name, const char* picturePath) = 0;
  virtual void SetTextureWrap(const char* name, TWrapMode mode, float r, float g, float b, float a) = 0;
  virtual int32_t GetUniformLocation(const char* name) = 0;
  virtual int32_t GetAttribLocation(const char* name) = 0;

  // Set and read by clients only.
  std::string drawCallbackName;
  std::string callbackName;
  std::function<void()> beforeDraw;
};

class TGraphicsSubSystem {
 public:
  virtual ~TGraphicsSubSystem() = default;
  virtual TFramebuffer* CreateFramebuffer() = 0;
  virtual TTexture* CreateTexture() = 0;
  virtual TShader* CreateShader() = 0;
  // An index buffer holds 32-bit unsigned indices.
  virtual TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) = 0;
  // Null while the back buffer is the target.
  virtual TFramebuffer* GetCurrentTarget() = 0;
  virtual int32_t GetMaxTextureSize() = 0;
  virtual std::string GetName() = 0;
  // False when the API cannot run here; the reason has been logged.
  virtual bool Init() = 0;
  virtual void BeginFrame() = 0;
  virtual void Present() = 0;
  // Records one attribute for the next triangle draw only.
  virtual void SetVertexAttribute(int32_t location, int32_t components, int32_t stride, int32_t offset,
                                  int32_t componentSize) = 0;
  // Makes exactly these attributes the vertex input.
  virtual void SetVertexLayout(TVertexAttribute a, TVertexAttribute b, TVertexAttribute c) = 0;
  virtual void SetVertexLayout(TVertexAttribute a, TVertexAttribute b) = 0;
  virtual void SetVertexLayout(TVertexAttribute a) = 0;
  virtual void DrawTriangles(int32_t first, int32_t count) = 0;
  virtual void DrawLines(int32_t first, int32_t count) = 0;
  virtual void DrawLineLoop(int32_t first, int32_t count) = 0;
  virtual void DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) = 0;
  virtual void DrawIndexedLines(int32_t firstIndex, int32_t indexCount) = 0;
  virtual void BindBackBuffer() = 0;
  virtual void UnbindTexture(int32_t unit) = 0;
  virtual void SetClearColor(float r, float g, float b, float a) = 0;
  virtual void Clear(bool withDepth) = 0;
  virtual void SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha, TBlendFactor dstAlpha) = 0;
  // 3 bytes per pixel (red, green, blue), rows tightly packed, bottom row first.
  virtual bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) = 0;
  virtual void SetSize(int32_t width, int32_t height, bool fullscreen) = 0;
  virtual void EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
  virtual void DisableScissor() = 0;
  virtual void SetDepthTest(bool on) = 0;
  virtual void SetCulling(bool on) = 0;
  virtual std::string GetInfoString() = 0;
  // Whether the back buffer holds what a framebuffer of its size would
  // (8-bit red, green, blue and alpha, one sample) and CopyBackBufferTo can
  // copy it into one, so that a frame may be drawn into it directly.
  virtual bool BackBufferActsAsFramebuffer() { return false; }
  // The back buffer's colour and alpha into a framebuffer of its size; the
  // current target stays bound. False when it cannot.
  virtual bool CopyBackBufferTo(TFramebuffer* /*target*/) { return false; }
  // Whether every call of this device and of its objects sends out the held
  // draws first (FlushHeldDraws), so that a client may hold draws back.
  virtual bool SendsHeldDraws() const { return false; }

  int32_t width = 0;
  int32_t height = 0;
  // Render-target images are stored the other way up than in OpenGL.
  bool upsideDown = false;
  // The orthographic projection is followed by a negation of y.
  bool flipY = false;
  // The orthographic projection is preceded by a half-pixel shift.
  bool halfPixelOffset = false;
};

// Draws a client holds back to merge them with the next ones of the same
// state. A device that SendsHeldDraws calls FlushHeldDraws before anything
// that could change what they would draw or read what they drew, so the
// held draws still go out in their order before it. One holder at a time.
using THeldDrawSender = void (*)(void* holder);
void HoldDraws(THeldDrawSender send, void* holder);
// Forgets the holder without sending (it goes away).
void DropHeldDraws(void* holder);
namespace held_draws {
extern THeldDrawSender sender;
extern void* holder;
}  // namespace held_draws
inline void FlushHeldDraws() {
  if (!held_draws::sender) return;
  THeldDrawSender send = held_draws::sender;
  held_draws::sender = nullptr;
  send(held_draws::holder);
}

// The orthographic projection with the device's flags.
TMatrix4 MakeOrthoMatrix(const TGraphicsSubSystem& device, float left, float right, float bottom, float top);

// A picture shown by a shader's texture input. The picture layer installs
// the real kind with SetShaderPictureFactory; until then inputs can show
// render targets but cannot load picture files.
class TShaderPicture {
 public:
  virtual ~TShaderPicture() = default;
  // Lets go of the texture the picture shows.
  virtual void ReleaseTexture() = 0;
  // Makes the picture show a render target.
  virtual void AttachTexture(TFramebuffer* target) = 0;
  // Loads a picture file (UTF-8 path); false when it cannot.
  virtual bool Load(const char* path) = 0;
  // What the first tile of the picture shows: a render target, or the
  // device texture of its page; both null when the picture has no tile.
  virtual TFramebuffer* GetTileTarget() = 0;
  virtual TTexture* GetTileTexture() = 0;
  // Lets go of what the picture shows (its pixels and its texture).
  virtual void Unload() { ReleaseTexture(); }
  // Makes the picture show a screen capture: width x height pixels of red,
  // green and blue, rows bottom-up, inside `block`, which the picture
  // neither frees nor advances. False when the kind cannot show captures.
  virtual bool AttachCapture(uint8_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/, TMemoryBlock* /*block*/) {
    return false;
  }
};

using TShaderPictureFactory = TShaderPicture* (*)();
void SetShaderPictureFactory(TShaderPictureFactory factory);
// A new picture of the installed kind (owned by the caller).
TShaderPicture* CreateShaderPicture();

// Maps a blend factor onto the D3D9 numbering's meaning; out-of-range is zero.
TBlendFactor NormalizeBlendFactor(int32_t factor);
// Out-of-range wrap modes act as clamp.
TWrapMode NormalizeWrapMode(int32_t mode);
