/*
 * Lets a test run code written for the graphics interfaces and then look at what it did, through
 * members left public for that purpose. The device makes the objects with plain new and does not
 * keep a list of them, so whoever asked for one deletes it. Each object holds a raw pointer back
 * to the device, for logging, for ids and for the current bindings. The device's binding members
 * own nothing, and the objects' destructors clear them.
 */
#pragma once
// A graphics device for tests of code above the device: it draws nothing,
// keeps textures, targets and buffers in memory and writes every call as a
// line of text into `calls` ("DrawTriangles 0 6"). Link kes_render_recording
// and include "render/recording/recording_device.h".
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/graphics_device.h"

// Declared ahead because the objects point at the device, while the device in turn has a member of
// the framebuffer type.
class TRecordingDevice;

// The device may be null here, unlike for the other objects: the texture then keeps its image but
// logs nothing and takes no id.
class TRecordingTexture : public TTexture {
 public:
  explicit TRecordingTexture(TRecordingDevice* device) : device_(device) {}
  ~TRecordingTexture() override;
  void Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t channels, int32_t width,
              int32_t height) override;
  void CreateFloatTarget(int32_t width, int32_t height) override;
  void Bind(int32_t unit) override;
  void UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) override;
  void Upload(const void* pixels) override;
  void SetWrap(TWrapMode mode, float r, float g, float b, float a) override;
  void SetMipFilter(bool nearestMip) override;
  void GenerateMipmaps() override;
  bool IsValid() override { return created; }

  // Set by both ways of creating an image and false again if one is called with a width or height
  // of zero or less.
  bool created = false;
  // width * height * channels bytes, rows top-down (floats for a float target).
  std::vector<uint8_t> pixels;
  // Filled in place of pixels by CreateFloatTarget, four per pixel; Create empties it.
  std::vector<float> floats;
  TWrapMode wrap = WrapClamp;
  // Zero means not numbered yet, and the first creation then takes the next id from the device.
  int id = 0;

 private:
  TRecordingDevice* device_;
};

// The colour image is a member, so it lives and dies with the framebuffer, and validity is simply
// whether that image exists. The constructor takes ids at once, so the device must not be null.
class TRecordingFramebuffer : public TFramebuffer {
 public:
  explicit TRecordingFramebuffer(TRecordingDevice* device);
  ~TRecordingFramebuffer() override;
  bool IsValid() override { return colour.created; }
  void CreateMultisampled(bool pointFilter, bool withDepth, int32_t width, int32_t height) override;
  void Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t width, int32_t height) override;
  void BindAsTarget() override;
  void BindColour(int32_t unit) override;
  void BindDepth(int32_t unit) override;
  void BlitTo(TFramebuffer* other) override;
  // Copies the rectangle's pixels only (y counted from the bottom row).
  void BlitRegionTo(TFramebuffer* other, int32_t x, int32_t y, int32_t w, int32_t h) override;
  void GenerateMipmaps() override;
  void GenerateMipmapsRegion(int32_t x, int32_t y, int32_t w, int32_t h) override;
  TTexture* TakeColourTexture() override;

  // The colour image (RGBA), filled by Clear while this is the target.
  TRecordingTexture colour;
  // Only a flag: no depth values are stored anywhere.
  bool hasDepth = false;
  int id = 0;

 private:
  TRecordingDevice* device_;
};

// The index flag is fixed when the buffer is made and decides which of the device's two slots Bind
// fills.
class TRecordingBuffer : public TBuffer {
 public:
  TRecordingBuffer(TRecordingDevice* device, bool isIndex) : isIndexBuffer(isIndex), device_(device) {}
  ~TRecordingBuffer() override;
  void Upload(int32_t byteCount, const void* data) override;
  void Upload(int32_t byteCount, const uint32_t* data) override;
  void Upload(int32_t byteCount, const float* data) override;
  void Bind() override;

  bool isIndexBuffer;
  // The contents after the latest upload; earlier ones survive only in uploads.
  std::vector<uint8_t> bytes;
  // With keepUploads, every upload's bytes in turn (draws refill one buffer).
  bool keepUploads = false;
  // Grows by a full copy per upload for as long as the flag is on, so a long run takes memory
  // accordingly.
  std::vector<std::vector<uint8_t>> uploads;
  int id = 0;

 private:
  TRecordingDevice* device_;
};

// Nothing is compiled. Values handed to the setters are kept by name, whether or not the shader
// declares that name, so a test can look up what the code under test sent.
class TRecordingShader : public TShader {
 public:
  explicit TRecordingShader(TRecordingDevice* device) : device_(device) {}
  ~TRecordingShader() override;
  // Valid when the pack has both "glsl" stages; their descriptions are kept.
  bool Load(const char* name) override;
  bool CreateFromPack(const std::string& packText, const char* packName) override;
  bool CompileSource(const char* pixelSource, const char* vertexSource, const char* geometrySource,
                     const char* const* feedbackVarying) override;
  void Use() override;
  void BindTextures() override;
  bool IsValid() override { return valid; }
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
  // Locations are handed out in the order names are first asked for.
  int32_t GetUniformLocation(const char* name) override;
  int32_t GetAttribLocation(const char* name) override;

  // Set by the first CompileSource that gets both stages; further compiles are refused from then
  // on.
  bool valid = false;
  std::string packName;
  std::vector<std::string> attributes;  // vertex inputs of the pack
  // The latest floats for each name: 4 for a vec4, 9 for a mat3, 16 for a mat4 and a multiple of
  // 16 for an array of matrices.
  std::map<std::string, std::vector<float>> uniforms;
  // Filled by SetInt alone, so an integer is not found among uniforms.
  std::map<std::string, int32_t> ints;
  // The targets are not owned.
  std::map<std::string, TFramebuffer*> targetInputs;
  std::map<std::string, std::string> pictureInputs;
  // Holds each name already asked for, so asking again gives the same number.
  std::map<std::string, int32_t> locations;
  int id = 0;

 private:
  void Store(const char* name, const float* v, int n);
  TRecordingDevice* device_;
};

// Tests may change the public members directly, for example to make Init fail or to report a
// smaller texture limit.
class TRecordingDevice : public TGraphicsSubSystem {
 public:
  TRecordingDevice();

  TFramebuffer* CreateFramebuffer() override;
  TTexture* CreateTexture() override;
  TShader* CreateShader() override;
  TBuffer* CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) override;
  // Null while the back buffer is the target.
  TFramebuffer* GetCurrentTarget() override { return currentTarget; }
  int32_t GetMaxTextureSize() override { return maxTextureSize; }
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
  void DrawLineLoop(int32_t first, int32_t count) override;
  void DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) override;
  void DrawIndexedLines(int32_t firstIndex, int32_t indexCount) override;
  void BindBackBuffer() override;
  void UnbindTexture(int32_t unit) override;
  void SetClearColor(float r, float g, float b, float a) override;
  void Clear(bool withDepth) override;
  void SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha, TBlendFactor dstAlpha) override;
  // From the back buffer image that Clear fills, bottom row first.
  bool ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) override;
  void SetSize(int32_t width, int32_t height, bool fullscreen) override;
  void EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void DisableScissor() override;
  void SetDepthTest(bool on) override;
  void SetCulling(bool on) override;
  std::string GetInfoString() override { return "recording device"; }

  // Public because the objects append their own lines through it, which keeps all calls in one
  // list in the order they were made.
  void Record(const std::string& line) { calls.push_back(line); }
  // Lines that start with `prefix`.
  int Count(const std::string& prefix) const;

  // Oldest line first. Nothing here empties it, so a test that wants only later calls has to clear
  // it itself.
  std::vector<std::string> calls;
  // Typed as the recording class because Clear reaches into its colour image.
  TRecordingFramebuffer* currentTarget = nullptr;
  TBuffer* vertexBuffer = nullptr;
  TBuffer* indexBuffer = nullptr;
  TShader* currentShader = nullptr;
  // Keyed by texture unit; a unit with nothing bound has no entry.
  std::map<int32_t, TTexture*> boundTextures;
  float clearColour[4] = {0, 0, 0, 0};
  // The back buffer, RGBA rows top-down, width x height.
  std::vector<uint8_t> backBuffer;
  int32_t maxTextureSize = 16384;
  bool initResult = true;
  // One counter serves every kind of object, so ids depend on the order of creation. It starts at
  // 1 to leave 0 for no object.
  int nextId = 1;
};
