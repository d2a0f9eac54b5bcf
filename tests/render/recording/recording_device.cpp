/*
 * Turns each graphics call into a line of text and carries out just enough of it in memory for a
 * test to check the result. Objects format their calls with Line and append them through the
 * device's Record, and most calls are logged before their arguments are checked, so refused calls
 * show up too. Clear is the one operation that paints: it fills the current target's colour image
 * or the back buffer, and ReadPixels reads the back buffer only. Draws change no pixels. Objects
 * write to the device from their destructors, so the device must be destroyed after them.
 */
#include "render/recording/recording_device.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "foundation/io/read_file.h"
#include "foundation/text/tstring.h"
#include "render/shader_pack.h"

namespace {

// The fold puts a space before each argument, so Line("BindTexture", 3, 0) gives "BindTexture 3
// 0". Flags print as 0 or 1, and floats with the stream's default of six significant digits, which
// is what tests have to compare against.
template <typename... Args>
std::string Line(const char* op, const Args&... args) {
  std::ostringstream s;
  s << op;
  ((s << ' ' << args), ...);
  return s.str();
}

// Clamping comes first because converting a float outside the byte's range is undefined. Adding
// 0.5 rounds to nearest: 0.25 gives 63.75 + 0.5 = 64.25 and so 64, while 1 gives 255.5 and stays
// 255.
uint8_t ToByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// One pixel, then copies of what is filled so far: a clear of a whole window
// per frame, pixel by pixel, was most of a frame's time under the fuzzers'
// instrumentation.
void Fill(std::vector<uint8_t>& rgba, const float c[4]) {
  // Only whole four-byte pixels are filled, and an image without pixels returns here before its
  // data pointer is used.
  const size_t size = rgba.size() / 4 * 4;
  if (size == 0) return;
  const uint8_t pixel[4] = {ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), ToByte(c[3])};
  uint8_t* out = rgba.data();
  std::memcpy(out, pixel, 4);
  // The filled part doubles each time: 24 bytes go 4, 8, 16 and then 24, where the last chunk is
  // cut to 8. A chunk is never longer than what is already filled, so source and destination do
  // not overlap, as memcpy requires.
  for (size_t filled = 4; filled < size;) {
    const size_t chunk = std::min(filled, size - filled);
    std::memcpy(out + filled, out, chunk);
    filled += chunk;
  }
}

}  // namespace

// ---------------------------------------------------------------- texture

TRecordingTexture::~TRecordingTexture() {
  if (device_) {
    // A texture may be bound to several units, so the whole map is walked. Erase returns the
    // following entry, which lets the loop go on after a removal; entries left behind would point
    // at freed memory.
    for (auto it = device_->boundTextures.begin(); it != device_->boundTextures.end();)
      it = it->second == this ? device_->boundTextures.erase(it) : std::next(it);
    // A texture that never got an image leaves no deletion line.
    if (created) device_->Record(Line("DeleteTexture", id));
  }
}

// Any channel count other than 3 is taken as 4, and the log shows the count after that choice.
// Calling it again replaces the image with zeros but keeps the id.
void TRecordingTexture::Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t ch, int32_t w,
                               int32_t h) {
  channels = ch == 3 ? 3 : 4;
  width = w;
  height = h;
  isFloat = false;
  created = w > 0 && h > 0;
  // The cast makes the whole product size_t, so large sizes do not overflow 32 bits. A 2 x 2
  // texture of 3 channels takes 12 bytes; a width or height of zero or less takes none.
  pixels.assign(created ? static_cast<size_t>(w) * h * channels : 0, 0);
  floats.clear();
  // An id given earlier, by the device or by a framebuffer for its colour image, is kept.
  if (!id && device_) id = device_->nextId++;
  if (device_) device_->Record(Line("CreateTexture", id, minNearest, magNearest, mipmaps, compressed, channels, w, h));
}

// The image goes into floats, four per pixel, and the byte image is emptied, so only one of the
// two holds data at a time.
void TRecordingTexture::CreateFloatTarget(int32_t w, int32_t h) {
  channels = 4;
  width = w;
  height = h;
  isFloat = true;
  created = w > 0 && h > 0;
  pixels.clear();
  floats.assign(created ? static_cast<size_t>(w) * h * 4 : 0, 0.0f);
  if (!id && device_) id = device_->nextId++;
  if (device_) device_->Record(Line("CreateFloatTarget", id, w, h));
}

void TRecordingTexture::Bind(int32_t unit) {
  if (device_) {
    device_->boundTextures[unit] = this;
    device_->Record(Line("BindTexture", id, unit));
  }
}

// The source is tightly packed, w pixels to a row in the texture's own channel count. Float
// targets take no partial updates.
void TRecordingTexture::UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* src) {
  if (device_) device_->Record(Line("UpdateRect", id, x, y, w, h));
  if (!created || isFloat || !src || w <= 0 || h <= 0) return;
  // The part inside the texture is kept; the rest of the source is skipped.
  for (int32_t row = 0; row < h; ++row) {
    // With y = -1 and h = 3 the first source row falls outside and is skipped, and the other two
    // land in rows 0 and 1.
    int32_t ty = y + row;
    if (ty < 0 || ty >= height) continue;
    for (int32_t col = 0; col < w; ++col) {
      int32_t tx = x + col;
      if (tx < 0 || tx >= width) continue;
      std::memcpy(&pixels[(static_cast<size_t>(ty) * width + tx) * channels],
                  src + (static_cast<size_t>(row) * w + col) * channels, static_cast<size_t>(channels));
    }
  }
}

// The byte count comes from the texture and not from the caller, so src must hold a full image: 64
// bytes for a 2 x 2 float target.
void TRecordingTexture::Upload(const void* src) {
  if (device_) device_->Record(Line("UploadTexture", id));
  if (!created || !src) return;
  if (isFloat)
    std::memcpy(floats.data(), src, floats.size() * sizeof(float));
  else
    std::memcpy(pixels.data(), src, pixels.size());
}

// The field keeps the normalized mode while the log shows the mode as it was passed, so the two
// can differ.
void TRecordingTexture::SetWrap(TWrapMode mode, float r, float g, float b, float a) {
  wrap = NormalizeWrapMode(mode);
  if (device_) device_->Record(Line("SetWrap", id, static_cast<int>(mode), r, g, b, a));
}

void TRecordingTexture::SetMipFilter(bool nearestMip) {
  if (device_) device_->Record(Line("SetMipFilter", id, nearestMip));
}

void TRecordingTexture::GenerateMipmaps() {
  if (device_) device_->Record(Line("GenerateMipmaps", id));
}

// ---------------------------------------------------------------- target

TRecordingFramebuffer::TRecordingFramebuffer(TRecordingDevice* device) : colour(device), device_(device) {
  id = device->nextId++;
  colour.id = device->nextId++;
}

// The colour member is destroyed after this body, so the log shows DeleteFramebuffer first and
// then DeleteTexture if there was an image.
TRecordingFramebuffer::~TRecordingFramebuffer() {
  if (device_->currentTarget == this) device_->currentTarget = nullptr;
  device_->Record(Line("DeleteFramebuffer", id));
}

void TRecordingFramebuffer::Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t w, int32_t h) {
  width = w;
  height = h;
  // This logs a CreateTexture line of its own, ahead of the CreateFramebuffer line below.
  colour.Create(pointFilter, pointFilter, false, false, 4, w, h);
  hasDepth = withDepth || withDepthStencil;
  device_->Record(Line("CreateFramebuffer", id, pointFilter, withDepth, withDepthStencil, w, h));
}

// No samples are kept: the image is an ordinary one with a single value per pixel, and only the
// log tells the two kinds apart.
void TRecordingFramebuffer::CreateMultisampled(bool pointFilter, bool withDepth, int32_t w, int32_t h) {
  width = w;
  height = h;
  colour.Create(pointFilter, pointFilter, false, false, 4, w, h);
  hasDepth = withDepth;
  device_->Record(Line("CreateMultisampled", id, pointFilter, withDepth, w, h));
}

void TRecordingFramebuffer::BindAsTarget() {
  device_->currentTarget = this;
  device_->Record(Line("BindAsTarget", id));
}

void TRecordingFramebuffer::BindColour(int32_t unit) { device_->Record(Line("BindColour", id, unit)); }

void TRecordingFramebuffer::BindDepth(int32_t unit) { device_->Record(Line("BindDepth", id, unit)); }

// A null or foreign destination is logged as id 0, which no object gets since ids start at 1.
// Pixels are copied only between equal sizes; nothing is scaled.
void TRecordingFramebuffer::BlitTo(TFramebuffer* other) {
  auto* to = dynamic_cast<TRecordingFramebuffer*>(other);
  device_->Record(Line("BlitTo", id, to ? to->id : 0));
  if (to && to->width == width && to->height == height) to->colour.pixels = colour.pixels;
}

void TRecordingFramebuffer::BlitRegionTo(TFramebuffer* other, int32_t x, int32_t y, int32_t w, int32_t h) {
  auto* to = dynamic_cast<TRecordingFramebuffer*>(other);
  device_->Record(Line("BlitRegionTo", id, to ? to->id : 0, x, y, w, h));
  if (!to || to->width != width || to->height != height) return;
  // Both images must have exactly the size that width and height promise, because the loop below
  // indexes them without further checks.
  const size_t bytes = size_t(std::max(width, 0)) * std::max(height, 0) * 4;
  if (colour.pixels.size() != bytes || to->colour.pixels.size() != bytes) return;
  // The sums are made in 64 bits so that x + w cannot overflow. A rectangle wholly outside leaves
  // an empty range, and nothing is copied.
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t(x) + w, width);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t(y) + h, height);
  // In a target four rows high, row 0 is the bottom one and is stored last, at index 3. The sizes
  // match, so the same offset serves both images.
  for (int64_t row = y0; row < y1; ++row) {
    // The pixels are kept top row first.
    const size_t start = (size_t(height - 1 - row) * size_t(width) + size_t(x0)) * 4;
    for (int64_t k = 0; k < (x1 - x0) * 4; ++k) to->colour.pixels[start + size_t(k)] = colour.pixels[start + size_t(k)];
  }
}

void TRecordingFramebuffer::GenerateMipmaps() { device_->Record(Line("GenerateFramebufferMipmaps", id)); }

void TRecordingFramebuffer::GenerateMipmapsRegion(int32_t x, int32_t y, int32_t w, int32_t h) {
  device_->Record(Line("GenerateFramebufferMipmapsRegion", id, x, y, w, h));
}

// The new texture gets a copy of the pixels, and the framebuffer keeps its own. Nothing here holds
// on to the pointer, so deleting it falls to the caller. Its fields are set directly, so no
// CreateTexture line is logged, though its deletion will be.
TTexture* TRecordingFramebuffer::TakeColourTexture() {
  device_->Record(Line("TakeColourTexture", id));
  if (!colour.created) return nullptr;
  auto* t = new TRecordingTexture(device_);
  t->width = width;
  t->height = height;
  t->channels = 4;
  t->created = true;
  t->pixels = colour.pixels;
  t->id = device_->nextId++;
  return t;
}

// ---------------------------------------------------------------- buffer

TRecordingBuffer::~TRecordingBuffer() {
  // The device's slots are emptied so that they never point at a deleted buffer.
  if (device_->vertexBuffer == this) device_->vertexBuffer = nullptr;
  if (device_->indexBuffer == this) device_->indexBuffer = nullptr;
  device_->Record(Line("DeleteBuffer", id));
}

// Each upload replaces the whole contents. Null data gives byteCount zero bytes, and a negative
// count is logged but changes nothing.
void TRecordingBuffer::Upload(int32_t byteCount, const void* data) {
  device_->Record(Line("UploadBuffer", id, byteCount));
  if (byteCount < 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  if (p)
    bytes.assign(p, p + byteCount);
  else
    bytes.assign(static_cast<size_t>(byteCount), 0);
  // A copy is stored, so later uploads to the same buffer leave it as it is.
  if (keepUploads) uploads.push_back(bytes);
}

// The cast selects the void overload; without it this function would call itself forever. The
// count is in bytes, not elements.
void TRecordingBuffer::Upload(int32_t byteCount, const uint32_t* data) {
  Upload(byteCount, static_cast<const void*>(data));
}

void TRecordingBuffer::Upload(int32_t byteCount, const float* data) {
  Upload(byteCount, static_cast<const void*>(data));
}

void TRecordingBuffer::Bind() {
  (isIndexBuffer ? device_->indexBuffer : device_->vertexBuffer) = this;
  device_->Record(Line("BindBuffer", id));
}

// ---------------------------------------------------------------- shader

TRecordingShader::~TRecordingShader() {
  if (device_->currentShader == this) device_->currentShader = nullptr;
  device_->Record(Line("DeleteShader", id));
}

// A built-in shader of this name wins; otherwise the name is read as a file path. It then also
// names the entry looked up in the pack.
bool TRecordingShader::Load(const char* name) {
  device_->Record(Line("LoadShader", id, name ? name : ""));
  if (!name) return false;
  std::string pack;
  if (!FindBuiltInShader(pack, name)) pack = ReadFileToString(name);
  return CreateFromPack(pack, name);
}

// Both stages are parsed before any member changes, so a pack that lacks one leaves the shader as
// it was.
bool TRecordingShader::CreateFromPack(const std::string& packText, const char* name) {
  TShaderSource ps, vs;
  if (!ParseShaderPack(packText, name, "glsl", "ps", ps)) return false;
  if (!ParseShaderPack(packText, name, "glsl", "vs", vs)) return false;
  packName = name ? name : "";
  attributes.clear();
  // The order in the vertex stage becomes the location that GetAttribLocation reports. A shader
  // made by CompileSource alone has no names here.
  for (const auto& a : vs.attributes) attributes.push_back(a.name);
  return CompileSource(ps.code.c_str(), vs.code.c_str(), nullptr, nullptr);
}

// The source text is not examined: two non-null stages are enough. It succeeds once per shader,
// and a later call returns false while the shader stays valid.
bool TRecordingShader::CompileSource(const char* pixelSource, const char* vertexSource, const char*,
                                     const char* const*) {
  device_->Record(Line("CompileSource", id));
  if (valid || !pixelSource || !vertexSource) return false;
  valid = true;
  return true;
}

void TRecordingShader::Use() {
  device_->currentShader = this;
  device_->Record(Line("UseShader", id));
}

void TRecordingShader::BindTextures() { device_->Record(Line("BindTextures", id)); }

// All the float setters end here. The log gets the name and the count but not the values, which
// are read from uniforms, where a new value replaces the old. A null name or pointer leaves no
// trace in either.
void TRecordingShader::Store(const char* name, const float* v, int n) {
  if (!name || !v) return;
  uniforms[name].assign(v, v + n);
  device_->Record(Line("SetUniform", id, name, n));
}

void TRecordingShader::SetInt(const char* name, int32_t value) {
  if (!name) return;
  ints[name] = value;
  device_->Record(Line("SetInt", id, name, value));
}
// Logged only: ints is keyed by name, so a value set by location does not reach it.
void TRecordingShader::SetIntAt(int32_t location, int32_t value) {
  device_->Record(Line("SetIntAt", id, location, value));
}
void TRecordingShader::SetFloat(const char* name, float v) { Store(name, &v, 1); }
void TRecordingShader::SetVec2(const char* name, const float* v) { Store(name, v, 2); }
void TRecordingShader::SetVec2(const char* name, float x, float y) {
  const float v[2] = {x, y};
  Store(name, v, 2);
}
void TRecordingShader::SetVec3(const char* name, const float* v) { Store(name, v, 3); }
void TRecordingShader::SetVec3(const char* name, float x, float y, float z) {
  const float v[3] = {x, y, z};
  Store(name, v, 3);
}
void TRecordingShader::SetVec4(const char* name, const float* v) { Store(name, v, 4); }
void TRecordingShader::SetVec4(const char* name, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  Store(name, v, 4);
}
void TRecordingShader::SetMat3(const char* name, const float* m) { Store(name, m, 9); }
void TRecordingShader::SetMat3(const char* name, const TMatrix3& m) { Store(name, m.m, 9); }
void TRecordingShader::SetMat4(const char* name, const float* m) { Store(name, m, 16); }
// Three matrices are stored under one name as 48 floats. A count of zero or less is not even
// logged.
void TRecordingShader::SetMat4Array(const char* name, int32_t count, const float* m) {
  if (count > 0) Store(name, m, 16 * count);
}
void TRecordingShader::SetMat4(const char* name, const TMatrix4& m) { Store(name, m.m, 16); }

// The pointer is stored as given, null included, and may be followed only while the target lives.
void TRecordingShader::SetTexture(const char* name, TFramebuffer* renderTarget) {
  if (!name) return;
  targetInputs[name] = renderTarget;
  device_->Record(Line("SetTextureTarget", id, name));
}

void TRecordingShader::SetTexture(const char* name, const char* picturePath) {
  if (!name) return;
  pictureInputs[name] = picturePath ? picturePath : "";
  device_->Record(Line("SetTexturePicture", id, name, picturePath ? picturePath : ""));
}

void TRecordingShader::SetTextureWrap(const char* name, TWrapMode mode, float r, float g, float b, float a) {
  device_->Record(Line("SetTextureWrap", id, name ? name : "", static_cast<int>(mode), r, g, b, a));
}

// Every name that is asked for gets a location, even one the shader never declares; only a null
// name gives -1.
int32_t TRecordingShader::GetUniformLocation(const char* name) {
  if (!name) return -1;
  auto it = locations.find(name);
  if (it != locations.end()) return it->second;
  // The size is read before the insertion, so the first name gets 0 and the second 1.
  int32_t next = static_cast<int32_t>(locations.size());
  locations[name] = next;
  return next;
}

int32_t TRecordingShader::GetAttribLocation(const char* name) {
  if (!name) return -1;
  auto it = std::find(attributes.begin(), attributes.end(), name);
  return it == attributes.end() ? -1 : static_cast<int32_t>(it - attributes.begin());
}

// ---------------------------------------------------------------- device

TRecordingDevice::TRecordingDevice() = default;

TFramebuffer* TRecordingDevice::CreateFramebuffer() { return new TRecordingFramebuffer(this); }

// No line is logged here; "CreateTexture" in the log comes from the texture's own Create, once it
// gets a size.
TTexture* TRecordingDevice::CreateTexture() {
  auto* t = new TRecordingTexture(this);
  t->id = nextId++;
  return t;
}

TShader* TRecordingDevice::CreateShader() {
  auto* s = new TRecordingShader(this);
  s->id = nextId++;
  return s;
}

// The capacity is only logged: the buffer's bytes stay empty until the first Upload.
TBuffer* TRecordingDevice::CreateBuffer(bool isIndexBuffer, bool allocateNow, int32_t capacityBytes) {
  auto* b = new TRecordingBuffer(this, isIndexBuffer);
  b->id = nextId++;
  Record(Line("CreateBuffer", b->id, isIndexBuffer, allocateNow, capacityBytes));
  return b;
}

bool TRecordingDevice::Init() {
  Record("Init");
  return initResult;
}

void TRecordingDevice::BeginFrame() { Record("BeginFrame"); }
void TRecordingDevice::Present() { Record("Present"); }

void TRecordingDevice::SetVertexAttribute(int32_t location, int32_t components, int32_t stride, int32_t offset,
                                          int32_t componentSize) {
  Record(Line("SetVertexAttribute", location, components, stride, offset, componentSize));
}

// Only the locations are logged, so tests that care about strides or offsets have to go through
// SetVertexAttribute.
void TRecordingDevice::SetVertexLayout(TVertexAttribute a, TVertexAttribute b, TVertexAttribute c) {
  Record(Line("SetVertexLayout", a.location, b.location, c.location));
}
void TRecordingDevice::SetVertexLayout(TVertexAttribute a, TVertexAttribute b) {
  Record(Line("SetVertexLayout", a.location, b.location));
}
void TRecordingDevice::SetVertexLayout(TVertexAttribute a) { Record(Line("SetVertexLayout", a.location)); }

void TRecordingDevice::DrawTriangles(int32_t first, int32_t count) { Record(Line("DrawTriangles", first, count)); }
void TRecordingDevice::DrawLines(int32_t first, int32_t count) { Record(Line("DrawLines", first, count)); }
void TRecordingDevice::DrawLineLoop(int32_t first, int32_t count) { Record(Line("DrawLineLoop", first, count)); }
void TRecordingDevice::DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) {
  Record(Line("DrawIndexedTriangles", firstIndex, indexCount));
}
void TRecordingDevice::DrawIndexedLines(int32_t firstIndex, int32_t indexCount) {
  Record(Line("DrawIndexedLines", firstIndex, indexCount));
}

// A null target stands for the back buffer, and Clear chooses its image by that.
void TRecordingDevice::BindBackBuffer() {
  currentTarget = nullptr;
  Record("BindBackBuffer");
}

void TRecordingDevice::UnbindTexture(int32_t unit) {
  boundTextures.erase(unit);
  Record(Line("UnbindTexture", unit));
}

// The values are kept as given and limited to 0 to 1 only when Clear turns them into bytes.
void TRecordingDevice::SetClearColor(float r, float g, float b, float a) {
  clearColour[0] = r;
  clearColour[1] = g;
  clearColour[2] = b;
  clearColour[3] = a;
  Record(Line("SetClearColor", r, g, b, a));
}

// The whole image is filled, whatever scissor was enabled, and the depth flag is only logged.
void TRecordingDevice::Clear(bool withDepth) {
  Record(Line("Clear", withDepth));
  if (currentTarget) {
    Fill(currentTarget->colour.pixels, clearColour);
    return;
  }
  // Every byte is filled: the size is all that needs setting.
  backBuffer.resize(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
  Fill(backBuffer, clearColour);
}

void TRecordingDevice::SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha, TBlendFactor dstAlpha) {
  Record(Line("SetBlendFunc", static_cast<int>(src), static_cast<int>(dst), static_cast<int>(srcAlpha),
              static_cast<int>(dstAlpha)));
}

// The output has three bytes per pixel with no padding between rows, and alpha is dropped. The
// image is the back buffer even while a framebuffer is the target.
bool TRecordingDevice::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
  Record(Line("ReadPixels", x, y, w, h));
  if (!out || w <= 0 || h <= 0) return false;
  // False until a Clear has filled an image of the current size; every pixel then reads as black
  // and the call still returns true.
  bool haveImage = backBuffer.size() == static_cast<size_t>(width) * height * 4;
  for (int32_t row = 0; row < h; ++row)
    for (int32_t col = 0; col < w; ++col) {
      // Rows count from the bottom, as in OpenGL.
      int32_t px = x + col, py = height - 1 - (y + row);
      // For a height of 4, the first row read at y = 0 comes from stored row 3, the bottom one.
      uint8_t* o = out + (static_cast<size_t>(row) * w + col) * 3;
      if (!haveImage || px < 0 || px >= width || py < 0 || py >= height) {
        o[0] = o[1] = o[2] = 0;
        continue;
      }
      const uint8_t* p = &backBuffer[(static_cast<size_t>(py) * width + px) * 4];
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
    }
  return true;
}

// The back buffer is left alone here; the next Clear gives it the new size.
void TRecordingDevice::SetSize(int32_t w, int32_t h, bool fullscreen) {
  width = w;
  height = h;
  Record(Line("SetSize", w, h, fullscreen));
}

void TRecordingDevice::EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
  Record(Line("EnableScissor", x, y, w, h));
}
void TRecordingDevice::DisableScissor() { Record("DisableScissor"); }
void TRecordingDevice::SetDepthTest(bool on) { Record(Line("SetDepthTest", on)); }
void TRecordingDevice::SetCulling(bool on) { Record(Line("SetCulling", on)); }

int TRecordingDevice::Count(const std::string& prefix) const {
  int n = 0;
  // Searching backwards from position 0 can match only at the start of the line. "DrawLine" counts
  // DrawLines and DrawLineLoop alike; "DrawLines " with its space counts just the first.
  for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
  return n;
}
