/*
 * Declares the recording device and its resources, together with the settings that a test shares
 * with them. The device creates the resources and logs calls, while the tests read the public
 * fields directly or search the log through Count and Last. RecordingD3D9 links the two sides: it
 * holds what the module should report and, after CreateDevice, a pointer to the device. Locks give
 * direct access to the stored bytes, which is why the unlock methods only return kOk.
 */
#pragma once
// A recording Direct3D 9 for tests of the back end: textures, surfaces and
// buffers keep their bytes (texels blue, green, red, alpha), every call is
// written as a line into `calls` ("SetRenderState 19 2"), and creations can
// be made to fail. InstallRecordingD3D9 makes the façade's loader find it.
#include <map>
#include <string>
#include <vector>

#include "render/d3d/d3d9_api.h"

namespace d3d9 {

class TRecDevice9;

class TRecSurface9 : public TSurface {
 public:
  TRecSurface9(uint32_t w, uint32_t h, TFormat f, int surfaceId);
  void Size(uint32_t& width, uint32_t& height, TFormat& format) override;
  TResult LockRect(TLocked& out, const TRect* rect, uint32_t flags) override;
  TResult UnlockRect() override { return kOk; }
  uint32_t width, height;
  TFormat format;
  int id;
  std::vector<uint8_t> bytes;
  // Bytes per row without padding: 16 for each texel in FormatA32B32G32R32F, otherwise 4, so a
  // width of 1280 gives 5120 or 20480. The constructor sizes `bytes` with it and LockRect reports
  // it, so both have to keep using the same rule.
  int32_t Pitch() const { return static_cast<int32_t>(width) * (format == FormatA32B32G32R32F ? 16 : 4); }
};

class TRecTexture9 : public TTexture {
 public:
  TRecTexture9(uint32_t w, uint32_t h, TFormat f, int textureId);
  ~TRecTexture9() override;
  TResult GetSurfaceLevel(uint32_t level, TSurface** out) override;
  TResult LockRect(uint32_t level, TLocked& out, const TRect* rect, uint32_t flags) override;
  TResult UnlockRect(uint32_t) override { return kOk; }
  // The texture's only storage, on which it holds one reference from constructor to destructor.
  // Tests may read its bytes while the texture lives.
  TRecSurface9* level0;
  int id;
};

class TRecBuffer9 : public TBuffer {
 public:
  TResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
  TResult Unlock() override { return kOk; }
  std::vector<uint8_t> bytes;
  // Kept for tests to read; Lock does not look at it.
  uint32_t usage = 0;
  int id = 0;
};

class TRecShader9 : public TShaderCode {
 public:
  std::string code;
};
class TRecDeclaration9 : public TDeclaration {
 public:
  std::vector<TDeclElement> elements;
};

// Most setters only add a line to the log and do not change what later calls return. What it does
// remember is listed in the fields below: render states, the last constants and the back buffer.
class TRecDevice9 : public TDevice {
 public:
  TRecDevice9();
  ~TRecDevice9() override;
  TResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, TFormat format, TPool pool,
                        TTexture** out) override;
  TResult CreateDepthStencilSurface(uint32_t width, uint32_t height, TFormat format, TSurface** out) override;
  TResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, TFormat format, TPool pool,
                                      TSurface** out) override;
  TResult CreateVertexBuffer(uint32_t length, uint32_t usage, TPool pool, TBuffer** out) override;
  TResult CreateIndexBuffer(uint32_t length, uint32_t usage, TFormat format, TPool pool, TBuffer** out) override;
  TResult CreateVertexShader(const void* code, size_t length, TShaderCode** out) override;
  TResult CreatePixelShader(const void* code, size_t length, TShaderCode** out) override;
  TResult CreateVertexDeclaration(const std::vector<TDeclElement>& elements, TDeclaration** out) override;
  TResult GetRenderTarget(uint32_t index, TSurface** out) override;
  TResult GetRenderTargetData(TSurface* target, TSurface* destination) override;
  TResult StretchRect(TSurface* source, TSurface* destination, TTextureFilter filter) override;
  TResult SetRenderTarget(uint32_t index, TSurface* surface) override;
  TResult SetDepthStencilSurface(TSurface* surface) override;
  TResult SetViewport(const TViewport& viewport) override;
  TResult SetScissorRect(const TRect& rect) override;
  TResult SetRenderState(TRenderState state, uint32_t value) override;
  TResult SetSamplerState(uint32_t stage, TSamplerState state, uint32_t value) override;
  TResult SetTexture(uint32_t stage, TTexture* texture) override;
  TResult SetStreamSource(uint32_t stream, TBuffer* buffer, uint32_t offset, uint32_t stride) override;
  TResult SetIndices(TBuffer* buffer) override;
  TResult SetVertexShader(TShaderCode* shader) override;
  TResult SetPixelShader(TShaderCode* shader) override;
  TResult SetVertexDeclaration(TDeclaration* declaration) override;
  TResult SetFVF(uint32_t fvf) override;
  TResult SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count4) override;
  TResult SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count4) override;
  TResult DrawPrimitive(TPrimitive type, uint32_t start, uint32_t count) override;
  TResult DrawIndexedPrimitive(TPrimitive type, int32_t base, uint32_t minIndex, uint32_t vertices, uint32_t start,
                               uint32_t count) override;
  TResult Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
  TResult BeginScene() override;
  TResult EndScene() override;
  TResult Present(const TRect* source, const TRect* destination) override;

  // Maps a creation method's name, such as "CreateTexture", to the result its next call returns.
  // An entry works once. Names of other methods have no effect; for Present, set presentResult.
  std::map<std::string, TResult> failNext;
  std::vector<std::string> calls;
  TResult presentResult = kOk;
  // Made with the device and released with it. Tests can write texels here for GetRenderTargetData
  // to copy out.
  TRecSurface9* backBuffer;
  std::map<uint32_t, uint32_t> renderStates;
  // Just the floats of the latest upload for each shader kind, not a full register file.
  std::vector<float> lastVertexConstants, lastPixelConstants;
  int nextId = 1;

  int Count(const std::string& prefix) const;
  std::string Last(const std::string& prefix) const;

 private:
  // Creation methods return at once when this is true, before they touch their out parameter or
  // take an id.
  bool Fails(const char* call, TResult& result);
};

// The first fields, down to windowMonitor, are settings for the test to change; the rest are
// filled in as the back end loads the module and creates a device. The defaults let every step
// succeed.
struct TRecordingD3D9 {
  bool moduleExists = true;
  bool hasEntry = true;
  bool runtime = true;
  TResult capsResult = kOk;
  bool hardwareTransformAndLight = true;
  TResult createResult = kOk;
  // Reported as the screen size and also used for the device's back buffer, so a change after
  // CreateDevice reaches only the former.
  int32_t screenWidth = 1280, screenHeight = 720;
  // Adapter descriptions and their monitors; the window is on `windowMonitor`.
  std::vector<std::pair<std::string, int>> adapters = {{"Recording adapter", 1}};
  int windowMonitor = 1;
  // The last device made, without a reference of its own. It goes back to null when that device is
  // destroyed, so copy anything needed from the log before the back end lets go of it.
  TRecDevice9* device = nullptr;
  // Both start at 0, which is also a valid adapter number, so a 0 here does not prove that
  // CreateDevice was called.
  uint32_t createdOnAdapter = 0, createFlags = 0;
  TPresentParameters parameters;
  std::vector<std::string> loaded;
};
extern TRecordingD3D9 RecordingD3D9;
void InstallRecordingD3D9();
void RemoveRecordingD3D9();

}  // namespace d3d9
