#pragma once
// The OpenGL back end: a GL 2.0 compatibility context with framebuffer
// objects, reached through GLEW; shaders are GLSL compiled at run time from
// the "glsl" records of shader packs.
#include <GL/glew.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/gl/program_cache.h"
#include "render/graphics_device.h"

// What the context has bound, so that binding what is bound already costs no
// call. One set for the process; every object of this back end keeps it.
struct TGLBindCache {
  int32_t activeUnit = 0;
  GLuint unit0Texture = 0;
  GLuint arrayBuffer = 0;
  GLuint elementBuffer = 0;
  GLuint currentProgram = 0;  // 0: none known to be in use
  // Each attribute slot's pointer as last set (buffer 0: not known), so that
  // a draw that sets the same again is spared the call.
  struct TPointer {
    GLuint buffer = 0;
    GLint components = 0;
    GLenum type = 0;
    GLsizei stride = 0;
    intptr_t offset = 0;
    bool operator==(const TPointer&) const = default;
  };
  TPointer pointers[8];
  // The blend factors as last set (colour, then alpha); -1: not known.
  GLint blend[4] = {-1, -1, -1, -1};
};
extern TGLBindCache GLBindCache;

class TFramebufferGL;

class TGraphicsSubSystemGL : public TGraphicsSubSystem {
 public:
  static constexpr int kAttributeSlots = 7;

  TGraphicsSubSystemGL();
  ~TGraphicsSubSystemGL() override;

  TFramebuffer* CreateFramebuffer() override;
  TTexture* CreateTexture() override;
  TShader* CreateShader() override;
  TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) override;
  TFramebuffer* GetCurrentTarget() override;
  int32_t GetMaxTextureSize() override;
  std::string GetName() override { return std::string(); }
  bool Init() override;
  void BeginFrame() override {}
  void Present() override;
  void SetVertexAttribute(int32_t location, int32_t components, int32_t stride, int32_t offset,
                          int32_t componentSize) override;
  void SetVertexLayout(TVertexAttribute a, TVertexAttribute b, TVertexAttribute c) override;
  void SetVertexLayout(TVertexAttribute a, TVertexAttribute b) override;
  void SetVertexLayout(TVertexAttribute a) override;
  void DrawTriangles(int32_t first, int32_t count) override;
  void DrawLines(int32_t first, int32_t count) override;
  void DrawLineLoop(int32_t first, int32_t count) override;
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
  bool BackBufferActsAsFramebuffer() override;
  bool CopyBackBufferTo(TFramebuffer* target) override;
  bool SendsHeldDraws() const override { return true; }

  // OpenGL only.
  void BindBuffer(TBuffer* buffer);
  void UseShader(TShader* shader);
  void DrawTriangleFan(int32_t first, int32_t count);

  // Binds the framebuffer of the current target (0 for the back buffer)
  // again after an operation that had to bind another one.
  void RestoreTargetBinding();

  TFramebufferGL* currentTarget = nullptr;
  std::vector<TVertexAttribute> pendingAttributes;
  bool attributesPending = false;
  uint32_t enabledArrays = 0;
  // Draw calls issued so far, so that tests and benchmarks see merged draws.
  int64_t drawCalls = 0;
  // BackBufferActsAsFramebuffer's answer: -1 not yet asked, else 0 or 1.
  int32_t backBufferLikeFramebuffer = -1;

 private:
  void ApplyPendingAttributes();
  void ClearPendingAttributes();
  void SetArrayEnabled(int32_t index, bool on);
  void SetPointer(int32_t slot, int32_t components, GLenum type, int32_t stride, int32_t offset);
  void ApplyLayout(const TVertexAttribute* records, int count);
  bool VertexBufferBound(const char* what);
};

class TTextureGL : public TTexture {
 public:
  TTextureGL() = default;
  ~TTextureGL() override;

  void Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t channels, int32_t width,
              int32_t height) override;
  void CreateFloatTarget(int32_t width, int32_t height) override;
  void Bind(int32_t unit) override;
  void UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) override;
  void Upload(const void* pixels) override;
  void SetWrap(TWrapMode mode, float r, float g, float b, float a) override;
  void SetMipFilter(bool nearestMip) override;
  void GenerateMipmaps() override;
  bool IsValid() override { return name != 0; }

  GLuint name = 0;

 private:
  void Release();
};

class TFramebufferGL : public TFramebuffer {
 public:
  explicit TFramebufferGL(TGraphicsSubSystemGL* device) : device_(device) {}
  ~TFramebufferGL() override;

  // Made, or to be made at its first use.
  bool IsValid() override { return framebuffer != 0 || pending.wanted; }
  // Makes the GL objects of a target that Create left for its first use.
  void MakeIfPending();
  void CreateMultisampled(bool pointFilter, bool withDepth, int32_t width, int32_t height) override;
  void Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t width, int32_t height) override;
  void BindAsTarget() override;
  void BindColour(int32_t unit) override;
  void BindColourUnfiltered(int32_t unit) override;
  void BindDepth(int32_t unit) override;
  void BlitTo(TFramebuffer* other) override;
  void BlitRegionTo(TFramebuffer* other, int32_t x, int32_t y, int32_t w, int32_t h) override;
  void GenerateMipmaps() override;
  void GenerateMipmapsRegion(int32_t x, int32_t y, int32_t w, int32_t h) override;
  TTexture* TakeColourTexture() override;

  GLuint framebuffer = 0;
  GLuint colourTexture = 0;
  GLuint depthTexture = 0;
  GLuint depthStencilTexture = 0;
  bool multisampled = false;
  // The colour texture filters linearly (made without point filtering and
  // not mipmapped), and whether it is switched to nearest for now.
  bool linearFilter = false;
  bool nearestForNow = false;
  // Levels beyond the first exist (GenerateMipmaps ran since the image was made).
  bool hasMipmaps = false;
  // Read and draw framebuffers of the level-to-level copies, made when first needed.
  GLuint levelFramebuffers[2] = {0, 0};
  // What Create asked for, until the target is made.
  struct TPending {
    bool wanted = false;
    bool pointFilter = false, withDepth = false, withDepthStencil = false;
  } pending;

 private:
  void Release();
  bool CheckComplete(bool multisample);
  // Sets the bound colour texture's filter: nearest or its own.
  void SetNearestForNow(bool nearest);
  TGraphicsSubSystemGL* device_;
};

class TBufferGL : public TBuffer {
 public:
  explicit TBufferGL(bool isIndex);
  ~TBufferGL() override;

  void Upload(int32_t byteCount, const void* data) override;
  void Upload(int32_t byteCount, const uint32_t* data) override;
  void Upload(int32_t byteCount, const float* data) override;
  void Bind() override;

  bool isIndexBuffer;
  GLuint name = 0;
};

class GLShader : public TShader {
 public:
  GLShader() = default;
  ~GLShader() override;

  bool Load(const char* name) override;
  bool LoadWhenUsed(const char* name) override;
  bool IsLoadPending() const override { return !pendingPack.empty(); }
  bool CreateFromPack(const std::string& packText, const char* packName) override;
  bool CompileSource(const char* pixelSource, const char* vertexSource, const char* geometrySource,
                     const char* const* feedbackVarying) override;
  void Use() override;
  void BindTextures() override;
  bool IsValid() override;
  void SetInt(const char* name, int32_t value) override;
  void SetIntAt(int32_t location, int32_t value) override;
  void SetFloat(const char* name, float value) override;
  void SetVec2(const char* name, const float* v) override;
  void SetVec2(const char* name, float x, float y) override;
  void SetVec3(const char* name, const float* v) override;
  void SetVec3(const char* name, float x, float y, float z) override;
  void SetVec4(const char* name, const float* v) override;
  void SetVec4(const char* name, float x, float y, float z, float w) override;
  void SetMat3(const char* name, const float* m) override;
  void SetMat3(const char* name, const TMatrix3& m) override;
  void SetMat4(const char* name, const float* m) override;
  void SetMat4Array(const char* name, int32_t count, const float* m) override;
  void SetMat4(const char* name, const TMatrix4& m) override;
  void SetTexture(const char* name, TFramebuffer* renderTarget) override;
  void SetTexture(const char* name, const char* picturePath) override;
  void SetTextureWrap(const char* name, TWrapMode mode, float r, float g, float b, float a) override;
  int32_t GetUniformLocation(const char* name) override;
  int32_t GetAttribLocation(const char* name) override;

  struct TTextureInput {
    int32_t location;
    std::unique_ptr<TShaderPicture> picture;
  };
  struct TWrapSetting {
    float r, g, b, a;
    TWrapMode mode;
  };

  GLuint program = 0;
  GLuint fragmentShader = 0;
  GLuint vertexShader = 0;
  GLuint geometryShader = 0;
  std::unordered_map<std::string, int32_t> attribLocations;
  std::unordered_map<std::string, int32_t> uniformLocations;
  // Each uniform's bytes as last set, so that setting the same again is
  // spared the call (a program keeps its uniforms while others are in use).
  std::unordered_map<int32_t, std::vector<uint8_t>> uniformValues;
  std::vector<TTextureInput> textureInputs;
  std::map<int32_t, TWrapSetting> wraps;
  // Used in messages: the pack name, or "source" for run-time code.
  std::string debugName = "source";
  // Vertex inputs of the pack description, bound to locations 0, 1, ... in
  // this order before linking.
  std::vector<std::string> attributeOrder;

  // The pack LoadWhenUsed keeps until the program is first needed, and the
  // uniforms set by name meanwhile (the last value of each).
  enum class TUniformKind { kInt, kFloat, kVec2, kVec3, kVec4, kMat3, kMat4, kMat4Array };
  struct TKeptUniform {
    std::string name;
    TUniformKind kind;
    int32_t count;
    std::vector<uint8_t> bytes;
  };
  std::string pendingPack;
  std::vector<TKeptUniform> keptUniforms;

 private:
  // Links the program from a kept binary of the same sources; false when
  // there is none or the driver refuses it.
  bool LinkFromCache(const TProgramBinaryCache& cache, const std::string& key);
  void StoreInCache(const TProgramBinaryCache& cache, const std::string& key, TProgramBinary& binary);
  TShaderPicture* InputFor(const char* name);
  void DeleteObjects();
  void LoadPending();
  bool KeepUniform(const char* name, TUniformKind kind, int32_t count, const void* data, size_t bytes);
};
