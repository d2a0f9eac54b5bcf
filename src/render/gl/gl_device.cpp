/*
 * Carries out the renderer's drawing with OpenGL: the device issues draws and tracks the current
 * target, while textures, framebuffers, buffers and shaders own their GL names and delete them.
 * They share GLBindCache, a global record of what is bound, which lets repeated binds, pointers
 * and blend settings be skipped; GL state changed around it has to be recorded or put back.
 * FlushHeldDraws runs ahead of state changes, so held draws still meet the state they were issued
 * under. Init needs a current context and must succeed before resources are made. Framebuffers and
 * shaders can postpone their GL work until first used.
 */
#include "render/gl/gl_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "render/gl/program_cache.h"
#include "render/shader_pack.h"

// Shared by the whole back end, so it describes one GL context. If an entry disagrees with the
// driver, a needed bind is skipped and drawing uses the wrong object.
TGLBindCache GLBindCache;

namespace {

// With a buffer bound, GL reads the pointer argument of attribute and index calls as a byte offset
// into it.
void* Offset(int64_t bytes) { return reinterpret_cast<void*>(static_cast<intptr_t>(bytes)); }

// glGetError reports errors recorded earlier, so the queue is emptied before a call whose own
// result is to be checked. The limit of 32 ends the loop when the driver keeps reporting an error,
// as it may without a usable context.
void DrainErrors() {
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Clips the rectangle to a width x height image; false when nothing is left.
bool ClipToImage(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t width, int32_t height) {
  // The sums are made in 64 bits, so x + w cannot overflow. For a 100 wide image, x = -10 with w =
  // 30 becomes x = 0 with w = 20. The arguments stay unchanged when false is returned.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + w, width), y1 = std::min<int64_t>(int64_t(y) + h, height);
  if (x1 <= x0 || y1 <= y0) return false;
  x = int32_t(x0);
  y = int32_t(y0);
  w = int32_t(x1 - x0);
  h = int32_t(y1 - y0);
  return true;
}

// Copies between framebuffers are clipped by the scissor; these must not be.
struct TScissorOff {
  // Remembers whether the test was on, so leaving the scope switches back on only what was on
  // before.
  GLboolean was = glIsEnabled(GL_SCISSOR_TEST);
  TScissorOff() {
    if (was) glDisable(GL_SCISSOR_TEST);
  }
  ~TScissorOff() {
    if (was) glEnable(GL_SCISSOR_TEST);
  }
  TScissorOff(const TScissorOff&) = delete;
  TScissorOff& operator=(const TScissorOff&) = delete;
};

// Every texture bind of this back end goes through here.
void BindTextureName(int32_t unit, GLuint name) {
  if (GLBindCache.activeUnit != unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLBindCache.activeUnit = unit;
  }
  if (unit == 0 && GLBindCache.unit0Texture == name) return;
  glBindTexture(GL_TEXTURE_2D, name);
  if (unit == 0) GLBindCache.unit0Texture = name;
}

// The cache forgets the name before it is deleted: GL may hand the same name to a new texture,
// whose first bind would otherwise be skipped. Zero is ignored, and the caller's name is zeroed so
// that a second call does nothing.
void DeleteTextureName(GLuint& name) {
  if (!name) return;
  if (GLBindCache.unit0Texture == name) GLBindCache.unit0Texture = 0;
  glDeleteTextures(1, &name);
  name = 0;
}

// A factor that is not listed becomes GL_ZERO, so it removes its side of the blend instead of
// passing an invalid value to GL.
GLenum MapBlend(int32_t f) {
  switch (f) {
    case BlendZero:
      return GL_ZERO;
    case BlendOne:
      return GL_ONE;
    case BlendSrcColor:
      return GL_SRC_COLOR;
    case BlendInvSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendSrcAlpha:
      return GL_SRC_ALPHA;
    case BlendInvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDestAlpha:
      return GL_DST_ALPHA;
    case BlendInvDestAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case BlendDestColor:
      return GL_DST_COLOR;
    case BlendInvDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendSrcAlphaSat:
      return GL_SRC_ALPHA_SATURATE;
    default:
      return GL_ZERO;
  }
}

// Acts on the texture bound to the active unit, so the caller binds first. The default minifying
// filter expects mipmaps, and a texture without them would be incomplete until this has run.
void SetClampAndFilter(GLenum target, GLint filter) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Float pixels are kept as floats where the driver can: a plain RGBA
// texture would clamp them to 0..1 and cut them to 8 bits.
GLint FloatInternalFormat() { return (GLEW_VERSION_3_0 || GLEW_ARB_texture_float) ? GL_RGBA32F : GL_RGBA; }

// The length reported by GL includes the closing zero byte, so 1 means an empty log. The string is
// cut to what was really written, then loses trailing newlines and zero bytes.
std::string InfoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return std::string();
  std::string log(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  if (isProgram)
    glGetProgramInfoLog(object, length, &written, log.data());
  else
    glGetShaderInfoLog(object, length, &written, log.data());
  log.resize(static_cast<size_t>(written > 0 ? written : 0));
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
  return log;
}

// A non-empty driver log at Info level; returns the log.
std::string PrintLog(GLuint object) {
  std::string log;
  if (glIsShader(object)) {
    log = InfoLog(object, false);
  } else if (glIsProgram(object)) {
    log = InfoLog(object, true);
  } else {
    KES_LOG(kLogError, "printlog: Not a shader or a program\n");
    return log;
  }
  if (!log.empty()) KES_LOG(kLogInfo, "log: %s", log.c_str());
  return log;
}

// Program binaries can be kept when the driver offers a format for them.
bool ProgramBinariesOffered() {
  // Having the entry points is not enough: a driver may support the extension and still report
  // zero formats, and then nothing could be stored.
  if (!(GLEW_VERSION_4_1 || GLEW_ARB_get_program_binary)) return false;
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  return formats > 0;
}

// What a linked program is made of: the driver, each stage's source, the
// attribute bindings and the captured varying, each piece with its length.
std::string ProgramKey(const char* const sources[3], const std::vector<std::string>& attributes,
                       const char* const* feedbackVarying) {
  std::string key = "kesplayer GL program 1";
  // Writing the length first keeps neighbouring pieces apart: "ab" is added as 2:ab, so "ab", "c"
  // and "a", "bc" give different keys. A null piece is written as "-:" and an empty one as "0:",
  // which keeps a missing stage distinct from an empty source.
  auto piece = [&key](const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    key += '\n';
    key += text ? std::to_string(length) : std::string("-");
    key += ':';
    if (text) key.append(text, length);
  };
  // The driver's own strings are part of the key, so after a change of driver or graphics card an
  // old binary is not even looked up.
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION})
    piece(reinterpret_cast<const char*>(glGetString(name)));
  for (int i = 0; i < 3; ++i) piece(sources[i]);
  piece(std::to_string(attributes.size()).c_str());
  for (const std::string& a : attributes) piece(a.c_str());
  piece(feedbackVarying ? *feedbackVarying : nullptr);
  return key;
}

const char* StageName(GLenum type) {
  switch (type) {
    case GL_FRAGMENT_SHADER:
      return "pixel";
    case GL_VERTEX_SHADER:
      return "vertex";
    default:
      return "geometry";
  }
}

}  // namespace

// ---------------------------------------------------------------- device

TGraphicsSubSystemGL::TGraphicsSubSystemGL() : pendingAttributes(kAttributeSlots) {
  // The cache outlives a device. Starting afresh keeps entries of an earlier device from
  // suppressing the first binds of this one.
  GLBindCache = TGLBindCache();
  upsideDown = false;
  flipY = false;
  halfPixelOffset = false;
}

TGraphicsSubSystemGL::~TGraphicsSubSystemGL() = default;

TFramebuffer* TGraphicsSubSystemGL::CreateFramebuffer() { return new TFramebufferGL(this); }
TTexture* TGraphicsSubSystemGL::CreateTexture() { return new TTextureGL(); }
TShader* TGraphicsSubSystemGL::CreateShader() { return new GLShader(); }

TBuffer* TGraphicsSubSystemGL::CreateBuffer(bool isIndexBuffer, bool, int32_t) { return new TBufferGL(isIndexBuffer); }

TFramebuffer* TGraphicsSubSystemGL::GetCurrentTarget() { return currentTarget; }

int32_t TGraphicsSubSystemGL::GetMaxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

// Loads the GL entry points, so no other GL call of this back end may come before it. Returns
// false, with the reason logged, when GL is older than 2.0 or lacks framebuffer objects; those are
// tested separately since they are not part of core 2.0.
bool TGraphicsSubSystemGL::Init() {
  FlushHeldDraws();
  GLenum rc = glewInit();
  // Without GLX (an EGL context) GLEW has loaded the GL entry points and only
  // fails on the GLX extensions, which this back end does not use.
  if (rc != GLEW_OK && rc != GLEW_ERROR_NO_GLX_DISPLAY) {
    KES_LOG(kLogError, "GLEW initialization error: ");
    KES_LOG(kLogError, "%s", reinterpret_cast<const char*>(glewGetErrorString(rc)));
    return false;
  }
  if (!GLEW_VERSION_2_0) {
    KES_LOG(kLogError,
            "OpenGL 2.0 not supported. Make sure you have the latest video card driver "
            "installed and that hardware acceleration is turned on.");
    return false;
  }
  if (!glGenFramebuffers || !glBindFramebuffer || !glFramebufferTexture2D) {
    KES_LOG(kLogError, "OpenGL framebuffer objects not supported.");
    return false;
  }
  // The interval belongs to the current context, so without one made through SDL it is left alone.
  // The last call wins: a swap waits for one display refresh.
  if (SDL_GL_GetCurrentContext()) {
    SDL_GL_SetSwapInterval(0);
    SDL_GL_SetSwapInterval(1);
  }
  glEnable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  // Pixel rows are tightly packed everywhere in the renderer.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return true;
}

void TGraphicsSubSystemGL::Present() {
  FlushHeldDraws();
  if (MainWindow) SDL_GL_SwapWindow(MainWindow);
}

// Only records the attribute. DrawTriangles and DrawIndexedTriangles apply the records to the
// vertex buffer bound at that time and then drop them, so attributes must be set again for each
// such draw. Slots beyond kAttributeSlots are stored but not applied.
void TGraphicsSubSystemGL::SetVertexAttribute(int32_t location, int32_t components, int32_t stride, int32_t offset,
                                              int32_t componentSize) {
  FlushHeldDraws();
  // A location of -1 is what a missing attribute looks up as.
  if (location < 0 || location >= 4096) return;
  if (static_cast<size_t>(location) >= pendingAttributes.size())
    pendingAttributes.resize(static_cast<size_t>(location) + 1);
  TVertexAttribute& a = pendingAttributes[static_cast<size_t>(location)];
  a.location = location;
  a.offset = offset;
  a.stride = stride;
  a.components = components;
  a.componentSize = componentSize;
  a.used = true;
  attributesPending = true;
}

// enabledArrays holds one bit per slot, so GL is called only when the state changes: slot 3 is bit
// 8. The index must stay below 32 for the shift.
void TGraphicsSubSystemGL::SetArrayEnabled(int32_t i, bool on) {
  FlushHeldDraws();
  uint32_t bit = 1u << i;
  if (on && !(enabledArrays & bit)) {
    glEnableVertexAttribArray(static_cast<GLuint>(i));
    enabledArrays |= bit;
  } else if (!on && (enabledArrays & bit)) {
    glDisableVertexAttribArray(static_cast<GLuint>(i));
    enabledArrays &= ~bit;
  }
}

// Callers switch their arrays off on false instead of setting pointers. The message names what was
// attempted, passed in by the caller.
bool TGraphicsSubSystemGL::VertexBufferBound(const char* what) {
  FlushHeldDraws();
  if (GLBindCache.arrayBuffer) return true;
  // Without a buffer the offsets would be taken as client memory addresses.
  KES_LOG(kLogError, "%s without a vertex buffer bound", what);
  return false;
}

// Does nothing if no attribute was set since the last draw, which leaves a layout from
// SetVertexLayout in force. Otherwise slots without a record are switched off, so arrays of an
// earlier draw do not leak into this one.
void TGraphicsSubSystemGL::ApplyPendingAttributes() {
  FlushHeldDraws();
  if (!attributesPending) return;
  bool haveBuffer = VertexBufferBound("vertex attributes set");
  for (int i = 0; i < kAttributeSlots; ++i) {
    const TVertexAttribute& a = pendingAttributes[static_cast<size_t>(i)];
    if (a.used && haveBuffer) {
      SetArrayEnabled(i, true);
      SetPointer(i, a.components, a.componentSize == 4 ? GL_FLOAT : GL_UNSIGNED_BYTE, a.stride, a.offset);
    } else {
      SetArrayEnabled(i, false);
    }
  }
}

// GL stores the bound array buffer along with each pointer, so the buffer is part of the
// comparison: the same layout on another buffer has to be set again. Byte components are not
// normalised and reach the shader as 0 to 255.
void TGraphicsSubSystemGL::SetPointer(int32_t slot, int32_t components, GLenum type, int32_t stride, int32_t offset) {
  FlushHeldDraws();
  const TGLBindCache::TPointer wanted{GLBindCache.arrayBuffer, components, type, stride, offset};
  TGLBindCache::TPointer& set = GLBindCache.pointers[slot];
  if (set == wanted && wanted.buffer != 0) return;
  glVertexAttribPointer(static_cast<GLuint>(slot), components, type, GL_FALSE, stride, Offset(offset));
  set = wanted;
}

void TGraphicsSubSystemGL::ClearPendingAttributes() {
  FlushHeldDraws();
  // The records keep their slots and storage; the used flag alone says whether they count for the
  // next draw.
  for (auto& a : pendingAttributes) a.used = false;
  attributesPending = false;
}

// Sets the arrays at once, unlike SetVertexAttribute, and they stay in force over several draws.
// The vertex buffer must be bound first; without one the arrays are switched off. Records with a
// location outside the slots, such as -1 for a missing attribute, are skipped.
void TGraphicsSubSystemGL::ApplyLayout(const TVertexAttribute* records, int count) {
  FlushHeldDraws();
  if (!VertexBufferBound("vertex layout set")) {
    for (int i = 0; i < kAttributeSlots; ++i) SetArrayEnabled(i, false);
    return;
  }
  // Exactly the records' locations are enabled.
  uint32_t wanted = 0;
  for (int k = 0; k < count; ++k)
    if (records[k].location >= 0 && records[k].location < kAttributeSlots) wanted |= 1u << records[k].location;
  // Bit i of the mask stands for location i: records at 0 and 2 give binary 101, so slots 0 and 2
  // are enabled and the rest disabled.
  for (int i = 0; i < kAttributeSlots; ++i) SetArrayEnabled(i, (wanted >> i) & 1u);
  for (int k = 0; k < count; ++k) {
    const TVertexAttribute& a = records[k];
    if (a.location < 0 || a.location >= kAttributeSlots) continue;
    SetPointer(a.location, a.components, a.componentSize == 1 ? GL_UNSIGNED_BYTE : GL_FLOAT, a.stride, a.offset);
  }
}

void TGraphicsSubSystemGL::SetVertexLayout(TVertexAttribute a, TVertexAttribute b, TVertexAttribute c) {
  FlushHeldDraws();
  const TVertexAttribute r[3] = {a, b, c};
  ApplyLayout(r, 3);
}

void TGraphicsSubSystemGL::SetVertexLayout(TVertexAttribute a, TVertexAttribute b) {
  FlushHeldDraws();
  const TVertexAttribute r[2] = {a, b};
  ApplyLayout(r, 2);
}

void TGraphicsSubSystemGL::SetVertexLayout(TVertexAttribute a) {
  FlushHeldDraws();
  ApplyLayout(&a, 1);
}

// Attributes set through SetVertexAttribute take effect here and are cleared afterwards, so they
// serve a single draw.
void TGraphicsSubSystemGL::DrawTriangles(int32_t first, int32_t count) {
  FlushHeldDraws();
  ++drawCalls;
  ApplyPendingAttributes();
  glDrawArrays(GL_TRIANGLES, first, count);
  ClearPendingAttributes();
}

// Lines, loops and fans do not look at pending attributes. They draw with the arrays as they
// stand, so the layout has to be set beforehand.
void TGraphicsSubSystemGL::DrawLines(int32_t first, int32_t count) {
  FlushHeldDraws();
  ++drawCalls;
  glDrawArrays(GL_LINES, first, count);
}

void TGraphicsSubSystemGL::DrawLineLoop(int32_t first, int32_t count) {
  FlushHeldDraws();
  ++drawCalls;
  glDrawArrays(GL_LINE_LOOP, first, count);
}

void TGraphicsSubSystemGL::DrawTriangleFan(int32_t first, int32_t count) {
  FlushHeldDraws();
  ++drawCalls;
  glDrawArrays(GL_TRIANGLE_FAN, first, count);
}

// Indices are 32 bits wide, so firstIndex 6 starts at byte 24 of the index buffer. Without an
// index buffer the offset would be read as a memory address, so the draw is dropped; the pending
// attributes are cleared all the same.
void TGraphicsSubSystemGL::DrawIndexedTriangles(int32_t firstIndex, int32_t indexCount) {
  FlushHeldDraws();
  ++drawCalls;
  ApplyPendingAttributes();
  if (GLBindCache.elementBuffer) {
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, Offset(static_cast<int64_t>(firstIndex) * 4));
  } else {
    KES_LOG(kLogError, "indexed draw without an index buffer bound");
  }
  ClearPendingAttributes();
}

void TGraphicsSubSystemGL::DrawIndexedLines(int32_t firstIndex, int32_t indexCount) {
  FlushHeldDraws();
  ++drawCalls;
  if (!GLBindCache.elementBuffer) {
    KES_LOG(kLogError, "indexed draw without an index buffer bound");
    return;
  }
  glDrawElements(GL_LINES, indexCount, GL_UNSIGNED_INT, Offset(static_cast<int64_t>(firstIndex) * 4));
}

// A null currentTarget stands for the back buffer, which is framebuffer 0 in GL. The viewport is
// not part of a framebuffer's state, so it must follow each change of target.
void TGraphicsSubSystemGL::BindBackBuffer() {
  FlushHeldDraws();
  currentTarget = nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
}

// For code that binds other framebuffers in passing. It puts the tracked target back but leaves
// the viewport alone, as those operations do not change it.
void TGraphicsSubSystemGL::RestoreTargetBinding() {
  FlushHeldDraws();
  glBindFramebuffer(GL_FRAMEBUFFER, currentTarget ? currentTarget->framebuffer : 0);
}

// Mirrors BindTextureName for name 0, including the cache entry for unit 0.
void TGraphicsSubSystemGL::UnbindTexture(int32_t unit) {
  FlushHeldDraws();
  if (GLBindCache.activeUnit != unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLBindCache.activeUnit = unit;
  }
  if (unit == 0 && GLBindCache.unit0Texture == 0) return;
  glBindTexture(GL_TEXTURE_2D, 0);
  if (unit == 0) GLBindCache.unit0Texture = 0;
}

void TGraphicsSubSystemGL::SetClearColor(float r, float g, float b, float a) {
  FlushHeldDraws();
  glClearColor(r, g, b, a);
}

void TGraphicsSubSystemGL::Clear(bool withDepth) {
  FlushHeldDraws();
  glClear(GL_COLOR_BUFFER_BIT | (withDepth ? GL_DEPTH_BUFFER_BIT : 0));
}

void TGraphicsSubSystemGL::SetBlendFunc(TBlendFactor src, TBlendFactor dst, TBlendFactor srcAlpha,
                                        TBlendFactor dstAlpha) {
  FlushHeldDraws();
  // The GL values are compared, with the alpha factors already resolved: when srcAlpha is 0, alpha
  // takes over src and dst. A call with kNoFactor and one that spells out the same factors for
  // alpha therefore count as equal.
  const GLint wanted[4] = {static_cast<GLint>(MapBlend(src)), static_cast<GLint>(MapBlend(dst)),
                           static_cast<GLint>(MapBlend(srcAlpha == 0 ? src : srcAlpha)),
                           static_cast<GLint>(MapBlend(srcAlpha == 0 ? dst : dstAlpha))};
  if (std::equal(wanted, wanted + 4, GLBindCache.blend)) return;
  if (srcAlpha == 0)
    glBlendFunc(MapBlend(src), MapBlend(dst));
  else
    glBlendFuncSeparate(MapBlend(src), MapBlend(dst), MapBlend(srcAlpha), MapBlend(dstAlpha));
  std::copy(wanted, wanted + 4, GLBindCache.blend);
}

// Reads from the framebuffer bound for reading. The caller provides w * h * 3 bytes, as rows are
// packed without padding: 10 x 4 pixels need 120 bytes. GL delivers the bottom row first.
bool TGraphicsSubSystemGL::ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
  FlushHeldDraws();
  if (!out || w <= 0 || h <= 0) return false;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, out);
  return true;
}

// Only notes the size. The viewport follows at the next BindBackBuffer, and CopyBackBufferTo
// compares framebuffers against it.
void TGraphicsSubSystemGL::SetSize(int32_t w, int32_t h, bool) {
  FlushHeldDraws();
  width = w;
  height = h;
}

void TGraphicsSubSystemGL::EnableScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
  FlushHeldDraws();
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
}

void TGraphicsSubSystemGL::DisableScissor() {
  FlushHeldDraws();
  glDisable(GL_SCISSOR_TEST);
}

void TGraphicsSubSystemGL::SetDepthTest(bool on) {
  FlushHeldDraws();
  if (on)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}

void TGraphicsSubSystemGL::SetCulling(bool on) {
  FlushHeldDraws();
  // Clockwise triangles are the front faces, the opposite of GL's default, so with culling on the
  // anticlockwise ones disappear.
  glFrontFace(GL_CW);
  if (on)
    glEnable(GL_CULL_FACE);
  else
    glDisable(GL_CULL_FACE);
}

// Asks once and keeps the answer; a negative value means not asked yet. Without blitting a frame
// could not be moved to the framebuffer later, so that alone is a no.
bool TGraphicsSubSystemGL::BackBufferActsAsFramebuffer() {
  FlushHeldDraws();
  if (backBufferLikeFramebuffer < 0) {
    bool like = glBlitFramebuffer != nullptr;
    if (like) {
      // The bit counts describe the bound framebuffer, so the back buffer is bound for the queries
      // and the current target restored after them.
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      GLint red = 0, green = 0, blue = 0, alpha = 0, sampleBuffers = 0;
      glGetIntegerv(GL_RED_BITS, &red);
      glGetIntegerv(GL_GREEN_BITS, &green);
      glGetIntegerv(GL_BLUE_BITS, &blue);
      glGetIntegerv(GL_ALPHA_BITS, &alpha);
      glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
      RestoreTargetBinding();
      // The framebuffer's colour is RGBA8 without multisampling. A back buffer with no alpha bits
      // would lose the alpha that the background blend in EndBackBufferFrame reads.
      like = red == 8 && green == 8 && blue == 8 && alpha == 8 && sampleBuffers == 0;
    }
    backBufferLikeFramebuffer = like ? 1 : 0;
  }
  return backBufferLikeFramebuffer == 1;
}

bool TGraphicsSubSystemGL::CopyBackBufferTo(TFramebuffer* target) {
  FlushHeldDraws();
  auto* to = dynamic_cast<TFramebufferGL*>(target);
  // A framebuffer made on first use has no GL name yet, and the test below would refuse it.
  if (to) to->MakeIfPending();
  // Sizes must match since the copy is one to one, and a multisampled target cannot be resolved
  // into this way. False leaves the target's pixels untouched.
  if (!to || !to->framebuffer || to->multisampled || to->width != width || to->height != height || !glBlitFramebuffer)
    return false;
  // The scissor would clip the copy.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to->framebuffer);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  RestoreTargetBinding();
  return true;
}

// glGetString gives null on failure, for instance without a current context; the lambda turns that
// into an empty string, as building a std::string from null is undefined.
std::string TGraphicsSubSystemGL::GetInfoString() {
  auto str = [](GLenum e) {
    const GLubyte* s = glGetString(e);
    return s ? reinterpret_cast<const char*>(s) : "";
  };
  return std::string(str(GL_VENDOR)) + " " + str(GL_RENDERER) + " " + str(GL_VERSION) + " " +
         str(GL_SHADING_LANGUAGE_VERSION);
}

void TGraphicsSubSystemGL::BindBuffer(TBuffer* buffer) {
  FlushHeldDraws();
  if (buffer) buffer->Bind();
}

void TGraphicsSubSystemGL::UseShader(TShader* shader) {
  FlushHeldDraws();
  if (shader) shader->Use();
}

// ---------------------------------------------------------------- textures

TTextureGL::~TTextureGL() { Release(); }

void TTextureGL::Release() {
  FlushHeldDraws();
  DeleteTextureName(name);
}

// Allocates storage without content; pixels follow through UpdateRect or Upload. On a bad size or
// a GL error the name ends up 0, which the other methods take as a reason to do nothing. Width and
// height keep the size asked for even then.
void TTextureGL::Create(bool minNearest, bool magNearest, bool mipmaps, bool compressed, int32_t ch, int32_t w,
                        int32_t h) {
  FlushHeldDraws();
  Release();
  width = w;
  height = h;
  // Only 3 and 4 channels are supported, and any other count is treated as 4.
  channels = ch == 3 ? 3 : 4;
  isFloat = false;
  if (w <= 0 || h <= 0) {
    KES_LOG(kLogError, "OpenGL: texture of %dx%d pixels refused", w, h);
    return;
  }
  glGenTextures(1, &name);
  BindTextureName(0, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minNearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magNearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Trilinear filtering replaces the filters chosen above, so minNearest and magNearest have no
  // effect with mipmaps. The levels themselves are filled by GenerateMipmaps, which has to follow
  // the pixel upload.
  if (mipmaps) {
    if (GLEW_EXT_texture_filter_anisotropic) {
      GLfloat most = 1;
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  GLint internal = static_cast<GLint>(format);
  GLsizei aw = w, ah = h;
  if (compressed) {
    // Block compression wants whole 4x4 blocks; the stored size stays as asked.
    // A side that is already whole blocks is not padded: texture pages round
    // their sides up the same way and map their coordinates over that size.
    aw = (w + 3) / 4 * 4;
    // For example, a height of 10 is stored as 12, while 12 stays 12.
    ah = (h + 3) / 4 * 4;
    if (channels == 4 && GLEW_EXT_texture_compression_s3tc) internal = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  }
  // Clears old errors, so that the check after glTexImage2D speaks of this allocation alone, such
  // as one that ran out of memory.
  DrainErrors();
  glTexImage2D(GL_TEXTURE_2D, 0, internal, aw, ah, 0, format, GL_UNSIGNED_BYTE, nullptr);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    KES_LOG(kLogError, "OpenGL: texture of %dx%d pixels could not be created (0x%x)", aw, ah, err);
    Release();
  }
}

void TTextureGL::CreateFloatTarget(int32_t w, int32_t h) {
  FlushHeldDraws();
  Release();
  width = w;
  height = h;
  channels = 4;
  isFloat = true;
  if (w <= 0 || h <= 0) {
    KES_LOG(kLogError, "OpenGL: texture of %dx%d pixels refused", w, h);
    return;
  }
  glGenTextures(1, &name);
  // Uses whichever unit is active, where Create switches to unit 0.
  BindTextureName(GLBindCache.activeUnit, name);
  SetClampAndFilter(GL_TEXTURE_2D, GL_LINEAR);
  DrainErrors();
  glTexImage2D(GL_TEXTURE_2D, 0, FloatInternalFormat(), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    KES_LOG(kLogError, "OpenGL: float texture of %dx%d pixels could not be created (0x%x)", w, h, err);
    Release();
  }
}

void TTextureGL::Bind(int32_t unit) {
  FlushHeldDraws();
  BindTextureName(unit, name);
}

// Pixels are tightly packed rows of 3 or 4 bytes per pixel, matching the channels given at
// creation. The rectangle must lie inside the texture, or GL rejects the update.
void TTextureGL::UpdateRect(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels) {
  FlushHeldDraws();
  if (!name || !pixels) return;
  BindTextureName(0, name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, channels == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// Replaces the whole of level 0, storage included, and expects width * height pixels: four floats
// each for a float texture, otherwise one byte per channel.
void TTextureGL::Upload(const void* pixels) {
  FlushHeldDraws();
  if (!name) return;
  BindTextureName(0, name);
  if (isFloat) {
    glTexImage2D(GL_TEXTURE_2D, 0, FloatInternalFormat(), width, height, 0, GL_RGBA, GL_FLOAT, pixels);
  } else {
    GLenum format = channels == 3 ? GL_RGB : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  }
}

// Wrapping is stored in the texture object, so it lasts until the next call, whichever shader
// draws. The colour matters for WrapBorder only; modes other than WrapRepeat and WrapBorder clamp
// to the edge.
void TTextureGL::SetWrap(TWrapMode mode, float r, float g, float b, float a) {
  FlushHeldDraws();
  if (!name) return;
  BindTextureName(GLBindCache.activeUnit, name);
  GLint wrap = GL_CLAMP_TO_EDGE;
  if (mode == WrapRepeat) wrap = GL_REPEAT;
  if (mode == WrapBorder) {
    wrap = GL_CLAMP_TO_BORDER;
    const GLfloat colour[4] = {r, g, b, a};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Both choices sample between mipmap levels, so the texture needs its levels filled; without them
// it would be incomplete and not sample properly.
void TTextureGL::SetMipFilter(bool nearestMip) {
  FlushHeldDraws();
  if (!name) return;
  BindTextureName(GLBindCache.activeUnit, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  nearestMip ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
}

void TTextureGL::GenerateMipmaps() {
  FlushHeldDraws();
  if (!name) return;
  BindTextureName(0, name);
  glGenerateMipmap(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------- render targets

TFramebufferGL::~TFramebufferGL() { Release(); }

// Safe to repeat, and also used to tidy up after a failed creation. Dropping the pending request
// first means that a target never used is simply forgotten. Width and height are left as they
// were.
void TFramebufferGL::Release() {
  FlushHeldDraws();
  pending = TPending{};
  if (levelFramebuffers[0]) glDeleteFramebuffers(2, levelFramebuffers);
  levelFramebuffers[0] = levelFramebuffers[1] = 0;
  hasMipmaps = false;
  if (framebuffer) {
    // GL falls back to the back buffer when the bound framebuffer is deleted; the device's pointer
    // follows, so it does not refer to a target that is gone.
    if (device_->currentTarget == this) device_->currentTarget = nullptr;
    glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
  }
  // Zeroed here, these names are skipped by the DeleteTextureName calls below, which serve
  // ordinary textures.
  if (multisampled) {
    // Multisample textures never sit in the unit-0 cache.
    if (colourTexture) glDeleteTextures(1, &colourTexture);
    if (depthTexture) glDeleteTextures(1, &depthTexture);
    colourTexture = depthTexture = 0;
  }
  DeleteTextureName(colourTexture);
  DeleteTextureName(depthTexture);
  DeleteTextureName(depthStencilTexture);
  multisampled = false;
  linearFilter = nearestForNow = false;
}

// Checks the framebuffer that is bound, so it must run before the target is restored. For a
// multisampled target, attachment problems get the general message.
bool TFramebufferGL::CheckComplete(bool multisample) {
  FlushHeldDraws();
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  const char* message = "OpenGL init: invalid Framebuffer.";
  if (status == GL_FRAMEBUFFER_UNSUPPORTED) {
    message = "OpenGL init: Framebuffer unsupported.";
  } else if (!multisample && status == GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT) {
    message = "OpenGL init: Incomplete attachment.";
  } else if (!multisample && status == GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT) {
    message = "OpenGL init: Missing attachment.";
  }
  KES_LOG(kLogError, "%s", message);
  KES_LOG(kLogError, "OpenGL: render target of %dx%d pixels not made (status 0x%x)", width, height, status);
  return false;
}

// The driver fills a texture's storage when it is made (llvmpipe clears
// it): a target is made at its first use, so that one never drawn into, as
// the frame's own while frames go straight to the back buffer, costs no
// memory. Until then it counts as valid.
void TFramebufferGL::Create(bool pointFilter, bool withDepth, bool withDepthStencil, int32_t w, int32_t h) {
  FlushHeldDraws();
  Release();
  width = w;
  height = h;
  if (w <= 0 || h <= 0) {
    KES_LOG(kLogError, "OpenGL: render target of %dx%d pixels refused", w, h);
    return;
  }
  // Keeps the choices for MakeIfPending; together with width and height this is all it needs to
  // create the target later.
  pending = {true, pointFilter, withDepth, withDepthStencil};
  // A size past the driver's is refused now, as a target made at once is.
  const int32_t most = device_->GetMaxTextureSize();
  if (w > most || h > most) MakeIfPending();
}

// Called at the start of each operation that needs the GL objects, and returns at once when
// nothing is pending. On failure everything is released, so framebuffer and textures are 0 and
// callers have to test them.
void TFramebufferGL::MakeIfPending() {
  if (!pending.wanted) return;
  // The request is copied and cleared before any other work, so a nested call cannot make the
  // target twice, and Release on failure does not bring it back.
  const TPending p = pending;
  pending = TPending{};
  const int32_t w = width, h = height;
  FlushHeldDraws();
  // Made in the middle of other work: the active unit keeps its texture.
  GLint kept = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &kept);
  DrainErrors();
  glGenTextures(1, &colourTexture);
  BindTextureName(GLBindCache.activeUnit, colourTexture);
  SetClampAndFilter(GL_TEXTURE_2D, p.pointFilter ? GL_NEAREST : GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  linearFilter = !p.pointFilter;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, 0);
  // A combined depth and stencil texture takes precedence over plain depth, so only one of the two
  // is ever attached. Both are textures rather than renderbuffers, which lets BindDepth offer them
  // to shaders.
  if (p.withDepthStencil) {
    glGenTextures(1, &depthStencilTexture);
    BindTextureName(GLBindCache.activeUnit, depthStencilTexture);
    SetClampAndFilter(GL_TEXTURE_2D, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depthStencilTexture, 0);
  } else if (p.withDepth) {
    glGenTextures(1, &depthTexture);
    BindTextureName(GLBindCache.activeUnit, depthTexture);
    SetClampAndFilter(GL_TEXTURE_2D, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture, 0);
  }
  bool ok = CheckComplete(false);
  GLenum err = glGetError();
  // A framebuffer can be complete although an earlier step raised an error, so both are checked.
  if (ok && err != GL_NO_ERROR) {
    KES_LOG(kLogError, "OpenGL: render target of %dx%d pixels not made (0x%x)", w, h, err);
    ok = false;
  }
  // Drawing goes on into the target that was current.
  device_->RestoreTargetBinding();
  BindTextureName(GLBindCache.activeUnit, static_cast<GLuint>(kept));
  if (!ok) Release();
}

// Made at once, not on first use. Its textures belong to a separate GL target, which is why the
// ordinary bind methods return early for it and its content has to be blitted to a plain target
// before it can be sampled.
void TFramebufferGL::CreateMultisampled(bool, bool withDepth, int32_t w, int32_t h) {
  FlushHeldDraws();
  Release();
  width = w;
  height = h;
  if (!glTexImage2DMultisample || !GLEW_ARB_texture_multisample) {
    KES_LOG(kLogError, "OpenGL init: Framebuffer unsupported.");
    return;
  }
  if (w <= 0 || h <= 0) {
    KES_LOG(kLogError, "OpenGL: render target of %dx%d pixels refused", w, h);
    return;
  }
  multisampled = true;
  DrainErrors();
  GLint most = 4;
  glGetIntegerv(GL_MAX_SAMPLES, &most);
  // The wanted sample count is kept between 1 and the driver's maximum: 16 samples on a driver
  // that allows 8 give 8.
  const GLsizei count = std::clamp<GLsizei>(samples, 1, std::max<GLint>(most, 1));
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenTextures(1, &colourTexture);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, colourTexture);
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, count, GL_RGBA8, w, h, GL_FALSE);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, colourTexture, 0);
  if (withDepth) {
    glGenTextures(1, &depthTexture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, depthTexture);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, count, GL_DEPTH_COMPONENT, w, h, GL_FALSE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, depthTexture, 0);
  }
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
  bool ok = CheckComplete(true);
  GLenum err = glGetError();
  if (ok && err != GL_NO_ERROR) {
    KES_LOG(kLogError, "OpenGL: render target of %dx%d pixels not made (0x%x)", w, h, err);
    ok = false;
  }
  device_->RestoreTargetBinding();
  if (!ok) Release();
}

// If the target could not be made, nothing changes and drawing goes on into the previous one. The
// viewport is set to the full size, since GL does not keep one per framebuffer.
void TFramebufferGL::BindAsTarget() {
  FlushHeldDraws();
  MakeIfPending();
  if (!framebuffer) return;
  device_->currentTarget = this;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
}

// Changes the texture on the active unit, so the colour texture must be bound first. The filter
// lives in the texture, and nearestForNow avoids setting it again. Targets made with point
// filtering, or with mipmaps, have linearFilter false and are left alone.
void TFramebufferGL::SetNearestForNow(bool nearest) {
  FlushHeldDraws();
  if (!linearFilter || nearestForNow == nearest) return;
  const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  nearestForNow = nearest;
}

void TFramebufferGL::BindColour(int32_t unit) {
  FlushHeldDraws();
  MakeIfPending();
  if (multisampled) return;
  BindTextureName(unit, colourTexture);
  // Undoes an earlier BindColourUnfiltered, so whoever binds this way gets linear sampling again.
  SetNearestForNow(false);
}

// At texel centres both filters give the same pixels, and Mesa's llvmpipe
// composes without filtering in about half the time (an empty 1280 x 720
// frame on one rasteriser thread: 8.4-9.2 ms of processor time instead of
// 14.9-17.0 ms).
void TFramebufferGL::BindColourUnfiltered(int32_t unit) {
  FlushHeldDraws();
  MakeIfPending();
  if (multisampled) return;
  BindTextureName(unit, colourTexture);
  SetNearestForNow(true);
}

void TFramebufferGL::BindDepth(int32_t unit) {
  FlushHeldDraws();
  MakeIfPending();
  // Prefers the combined texture when there is one. A target made without depth binds 0, leaving
  // the unit without a texture.
  if (!multisampled) BindTextureName(unit, depthStencilTexture ? depthStencilTexture : depthTexture);
}

void TFramebufferGL::BlitTo(TFramebuffer* other) { BlitRegionTo(other, 0, 0, width, height); }

// Copies to the same position in the other target, without scaling. The rectangle is clipped to
// this image first, and nothing happens when it lies outside or either target could not be made.
void TFramebufferGL::BlitRegionTo(TFramebuffer* other, int32_t x, int32_t y, int32_t w, int32_t h) {
  FlushHeldDraws();
  auto* to = dynamic_cast<TFramebufferGL*>(other);
  MakeIfPending();
  if (to) to->MakeIfPending();
  if (!framebuffer || !to || !to->framebuffer) return;
  if (!ClipToImage(x, y, w, h, width, height)) return;
  TScissorOff scissorOff;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to->framebuffer);
  glBlitFramebuffer(x, y, x + w, y + h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  device_->RestoreTargetBinding();
}

void TFramebufferGL::GenerateMipmaps() {
  FlushHeldDraws();
  MakeIfPending();
  if (!colourTexture || multisampled) return;
  BindTextureName(GLBindCache.activeUnit, colourTexture);
  // Linear magnification is restored before linearFilter is given up, because afterwards
  // SetNearestForNow no longer touches this texture.
  SetNearestForNow(false);
  // Its filter is the mipmaps' from now on.
  linearFilter = false;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glGenerateMipmap(GL_TEXTURE_2D);
  hasMipmaps = true;
}

// Each level is a linear 2:1 copy of the rectangle of the level above that
// holds the changed texels, the operation the driver's own mipmap builder
// performs over the whole level. Only power-of-two images halve exactly.
void TFramebufferGL::GenerateMipmapsRegion(int32_t x, int32_t y, int32_t w, int32_t h) {
  FlushHeldDraws();
  MakeIfPending();
  if (!colourTexture || multisampled) return;
  // A power of two has a single bit set: 256 & 255 is 0, while 300 & 299 is 296.
  const bool halves = width > 0 && height > 0 && (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
  // Without a full set of levels there is nothing to update in part, so the first call, or an
  // image that does not halve exactly, rebuilds the whole chain.
  if (!hasMipmaps || !halves || !glBlitFramebuffer) {
    GenerateMipmaps();
    return;
  }
  if (!ClipToImage(x, y, w, h, width, height)) return;
  // Two small framebuffers, one to read and one to draw, are kept for later calls. The levels are
  // attached to them in the loop, which leaves the target's own framebuffer as it is.
  if (!levelFramebuffers[0]) glGenFramebuffers(2, levelFramebuffers);
  TScissorOff scissorOff;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, levelFramebuffers[0]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, levelFramebuffers[1]);
  int32_t x0 = x, y0 = y, x1 = x + w, y1 = y + h, levelWidth = width, levelHeight = height;
  for (GLint level = 1; levelWidth > 1 || levelHeight > 1; ++level) {
    // A side of one texel stays one texel; a longer one halves.
    const bool halveX = levelWidth > 1, halveY = levelHeight > 1;
    // The start rounds down and the end rounds up, so a half-covered texel is included. Texels 5
    // to 8 of a 256 wide level become 2 to 4 on the next, read from 4 to 8, and then 1 to 2, read
    // from 2 to 4.
    const int32_t nx0 = halveX ? x0 / 2 : 0, nx1 = halveX ? (x1 + 1) / 2 : 1;
    const int32_t ny0 = halveY ? y0 / 2 : 0, ny1 = halveY ? (y1 + 1) / 2 : 1;
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, level - 1);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, level);
    glBlitFramebuffer(halveX ? nx0 * 2 : 0, halveY ? ny0 * 2 : 0, halveX ? nx1 * 2 : 1, halveY ? ny1 * 2 : 1, nx0, ny0,
                      nx1, ny1, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    x0 = nx0;
    x1 = nx1;
    y0 = ny0;
    y1 = ny1;
    levelWidth = halveX ? levelWidth / 2 : 1;
    levelHeight = halveY ? levelHeight / 2 : 1;
  }
  device_->RestoreTargetBinding();
}

// Hands the colour texture to a new TTextureGL, which the caller then owns. Null means there was
// none to take, or that it is multisampled.
TTexture* TFramebufferGL::TakeColourTexture() {
  FlushHeldDraws();
  MakeIfPending();
  if (!colourTexture || multisampled) return nullptr;
  // The texture leaves with its own filter.
  BindTextureName(GLBindCache.activeUnit, colourTexture);
  SetNearestForNow(false);
  linearFilter = false;
  auto* t = new TTextureGL();
  t->width = width;
  t->height = height;
  t->channels = 4;
  t->isFloat = false;
  t->name = colourTexture;
  // Without this, Release would delete a texture that now belongs to someone else.
  colourTexture = 0;
  hasMipmaps = false;
  return t;
}

// ---------------------------------------------------------------- buffers

TBufferGL::TBufferGL(bool isIndex) : isIndexBuffer(isIndex) { glGenBuffers(1, &name); }

// Clearing the cached names matters because GL may reuse them: a new buffer with the same name
// would look bound already and never reach glBindBuffer.
TBufferGL::~TBufferGL() {
  FlushHeldDraws();
  if (GLBindCache.arrayBuffer == name) GLBindCache.arrayBuffer = 0;
  if (GLBindCache.elementBuffer == name) GLBindCache.elementBuffer = 0;
  // Deleting detaches the buffer from the attributes; a new buffer may get
  // its name.
  for (TGLBindCache::TPointer& p : GLBindCache.pointers)
    if (p.buffer == name) p = TGLBindCache::TPointer();
  glDeleteBuffers(1, &name);
}

void TBufferGL::Upload(int32_t byteCount, const void* data) {
  FlushHeldDraws();
  if (byteCount < 0) return;
  // glBufferData works on the bound buffer, so it has to be this one; the buffer also stays bound
  // for the draw that follows.
  Bind();
  GLenum target = isIndexBuffer ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  // One respecification with the data, which frees the driver from waiting
  // for draws that read the old content; the manager refills one buffer for
  // each draw (graphics_manager.h says why not a ring).
  glBufferData(target, byteCount, data, GL_STREAM_DRAW);
}

void TBufferGL::Upload(int32_t byteCount, const uint32_t* data) {
  FlushHeldDraws();
  Upload(byteCount, static_cast<const void*>(data));
}

void TBufferGL::Upload(int32_t byteCount, const float* data) {
  FlushHeldDraws();
  Upload(byteCount, static_cast<const void*>(data));
}

// Index and vertex buffers have separate bind points and separate cache entries, so binding one
// kind does not disturb the other.
void TBufferGL::Bind() {
  FlushHeldDraws();
  GLuint& cached = isIndexBuffer ? GLBindCache.elementBuffer : GLBindCache.arrayBuffer;
  if (cached == name) return;
  glBindBuffer(isIndexBuffer ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, name);
  cached = name;
}

// ---------------------------------------------------------------- shaders

GLShader::~GLShader() {
  textureInputs.clear();
  DeleteObjects();
}

// Returns the shader to its uncompiled state. The cached program is forgotten before deletion, as
// its number may come back for another program. Locations and values go too, since they describe
// the deleted program alone.
void GLShader::DeleteObjects() {
  FlushHeldDraws();
  if (program) {
    if (GLBindCache.currentProgram == program) GLBindCache.currentProgram = 0;
    glDeleteProgram(program);
    program = 0;
  }
  for (GLuint* s : {&fragmentShader, &vertexShader, &geometryShader}) {
    if (*s) glDeleteShader(*s);
    *s = 0;
  }
  attribLocations.clear();
  uniformLocations.clear();
  uniformValues.clear();
}

// Any postponed pack is loaded first. If that gives a program, this load fails, because
// CompileSource does not replace an existing one.
bool GLShader::Load(const char* name) {
  FlushHeldDraws();
  LoadPending();
  if (!name) return false;
  return CreateFromPack(ReadShaderPackByName(name), name);
}

// Reading and compiling wait until the shader is first needed, so true only means the request was
// noted. A missing pack or a compile error shows up later, through IsValid. With a program or
// another pack in place it behaves like Load.
bool GLShader::LoadWhenUsed(const char* name) {
  FlushHeldDraws();
  if (!name || program || !pendingPack.empty()) return Load(name);
  pendingPack = name;
  return true;
}

void GLShader::LoadPending() {
  if (pendingPack.empty()) return;
  // The name is moved out before Load, which calls LoadPending itself and would otherwise recurse.
  // It also makes the setters below write to the program instead of keeping their values again.
  const std::string pack = std::move(pendingPack);
  pendingPack.clear();
  const std::vector<TKeptUniform> kept = std::move(keptUniforms);
  keptUniforms.clear();
  // If loading fails, the kept values are dropped with it, and the shader stays without a program.
  if (!Load(pack.c_str())) return;
  for (const TKeptUniform& u : kept) {
    const char* name = u.name.c_str();
    if (u.kind == TUniformKind::kInt) {
      int32_t v = 0;
      std::memcpy(&v, u.bytes.data(), sizeof v);
      SetInt(name, v);
      continue;
    }
    // The bytes are copied out rather than cast, because a byte vector is not an array of floats.
    // A vec4 holds 16 bytes and gives 4 floats.
    std::vector<float> f(u.bytes.size() / sizeof(float));
    std::memcpy(f.data(), u.bytes.data(), f.size() * sizeof(float));
    switch (u.kind) {
      case TUniformKind::kFloat:
        SetFloat(name, f[0]);
        break;
      case TUniformKind::kVec2:
        SetVec2(name, f.data());
        break;
      case TUniformKind::kVec3:
        SetVec3(name, f.data());
        break;
      case TUniformKind::kVec4:
        SetVec4(name, f.data());
        break;
      case TUniformKind::kMat3:
        SetMat3(name, f.data());
        break;
      case TUniformKind::kMat4:
        SetMat4(name, f.data());
        break;
      case TUniformKind::kMat4Array:
        SetMat4Array(name, u.count, f.data());
        break;
      case TUniformKind::kInt:
        break;
    }
  }
}

// True means the setter is done: the value was kept for a postponed shader, or there was no name
// to keep it under. A repeated name overwrites its entry, so only the last value is sent after
// loading. False means there is nothing to wait for.
bool GLShader::KeepUniform(const char* name, TUniformKind kind, int32_t count, const void* data, size_t bytes) {
  if (pendingPack.empty()) return false;
  if (!name) return true;
  const auto* p = static_cast<const uint8_t*>(data);
  for (TKeptUniform& u : keptUniforms) {
    if (u.name == name) {
      u.kind = kind;
      u.count = count;
      u.bytes.assign(p, p + bytes);
      return true;
    }
  }
  keptUniforms.push_back({name, kind, count, std::vector<uint8_t>(p, p + bytes)});
  return true;
}

// Loads a postponed pack to learn the answer, so asking can compile a shader.
bool GLShader::IsValid() {
  LoadPending();
  return program != 0;
}

// Both a pixel and a vertex stage are required; if either cannot be parsed, the shader is left as
// it was.
bool GLShader::CreateFromPack(const std::string& packText, const char* packName) {
  FlushHeldDraws();
  LoadPending();
  TShaderSource ps, vs;
  if (!ParseShaderPack(packText, packName, "glsl", "ps", ps)) return false;
  if (!ParseShaderPack(packText, packName, "glsl", "vs", vs)) return false;
  // Through the wide form and back: invalid UTF-8 is dropped and the text
  // ends at its first zero byte (a last record without its newline).
  std::string pixel = Utf8FromWide(WideFromUtf8(ps.code.c_str()));
  std::string vertex = Utf8FromWide(WideFromUtf8(vs.code.c_str()));
  debugName = packName ? packName : "";
  // The order of the vertex attributes decides their locations: CompileSource binds the first to
  // 0, the second to 1 and so on. It is also part of the cache key.
  attributeOrder.clear();
  for (const auto& a : vs.attributes) attributeOrder.push_back(a.name);
  return CompileSource(pixel.c_str(), vertex.c_str(), nullptr, nullptr);
}

// Tries the stored binary first and compiles from source otherwise. On failure no GL objects are
// left, so another attempt is possible. A missing stage is passed as null, but pixel and vertex
// source may not both be missing.
bool GLShader::CompileSource(const char* pixelSource, const char* vertexSource, const char* geometrySource,
                             const char* const* feedbackVarying) {
  FlushHeldDraws();
  LoadPending();
  if (program) return false;
  if (!pixelSource && !vertexSource) {
    KES_LOG(kLogError, "shader %s: no source to compile", debugName.c_str());
    return false;
  }
  if (geometrySource && !GLEW_VERSION_3_2) {
    KES_LOG(kLogError, "shader %s: geometry shaders not supported", debugName.c_str());
    return false;
  }
  if (feedbackVarying && !glTransformFeedbackVaryings) {
    KES_LOG(kLogError, "shader %s: transform feedback not supported", debugName.c_str());
    return false;
  }
  // A program linked before from the same sources comes from the cache.
  TProgramBinaryCache& cache = TProgramBinaryCache::Shared();
  const bool keep = cache.Enabled() && ProgramBinariesOffered();
  const char* const sources[3] = {pixelSource, vertexSource, geometrySource};
  const std::string key = keep ? ProgramKey(sources, attributeOrder, feedbackVarying) : std::string();
  if (keep && LinkFromCache(cache, key)) return true;
  struct TStage {
    GLenum type;
    const char* source;
    GLuint* name;
  };
  const TStage stages[] = {{GL_FRAGMENT_SHADER, pixelSource, &fragmentShader},
                           {GL_VERTEX_SHADER, vertexSource, &vertexShader},
                           {GL_GEOMETRY_SHADER, geometrySource, &geometryShader}};
  TProgramBinary binary;
  bool compiled = true;
  // The loop goes on after a failed stage, so one run reports the errors of every stage supplied.
  for (const TStage& s : stages) {
    if (!s.source) continue;
    *s.name = glCreateShader(s.type);
    GLint length = static_cast<GLint>(std::strlen(s.source));
    glShaderSource(*s.name, 1, &s.source, &length);
    glCompileShader(*s.name);
    GLint status = GL_FALSE;
    glGetShaderiv(*s.name, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
      compiled = false;
      KES_LOG(kLogError, "shader %s: the %s stage does not compile: %s", debugName.c_str(), StageName(s.type),
              InfoLog(*s.name, false).c_str());
    } else {
      // Logs are kept with the binary, so that a later start from the cache prints the same
      // messages as a fresh compile.
      binary.logs.push_back(PrintLog(*s.name));
    }
  }
  if (!compiled) {
    DeleteObjects();
    return false;
  }
  program = glCreateProgram();
  if (vertexShader) glAttachShader(program, vertexShader);
  if (fragmentShader) glAttachShader(program, fragmentShader);
  if (geometryShader) glAttachShader(program, geometryShader);
  // Locations, captured varyings and the retrievable hint take effect at linking, so they have to
  // be set before glLinkProgram.
  for (size_t i = 0; i < attributeOrder.size(); ++i)
    glBindAttribLocation(program, static_cast<GLuint>(i), attributeOrder[i].c_str());
  if (feedbackVarying) glTransformFeedbackVaryings(program, 1, feedbackVarying, GL_INTERLEAVED_ATTRIBS);
  if (keep) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    KES_LOG(kLogError, "shader %s: the program does not link: %s", debugName.c_str(), InfoLog(program, true).c_str());
    DeleteObjects();
    return false;
  }
  binary.logs.push_back(PrintLog(program));
  if (keep) StoreInCache(cache, key, binary);
  return true;
}

// Works on a separate name and stores it in program only when the link succeeded, so a refused
// binary leaves the shader ready for compiling. No stage objects exist afterwards, which
// DeleteObjects allows for.
bool GLShader::LinkFromCache(const TProgramBinaryCache& cache, const std::string& key) {
  TProgramBinary binary;
  if (!cache.Find(key, binary)) return false;
  DrainErrors();
  const GLuint made = glCreateProgram();
  glProgramBinary(made, binary.format, binary.bytes.data(), static_cast<GLsizei>(binary.bytes.size()));
  GLint linked = GL_FALSE;
  glGetProgramiv(made, GL_LINK_STATUS, &linked);
  // A binary of another driver build, or a damaged one, is refused: the
  // sources are compiled then and the entry written again.
  if (glGetError() != GL_NO_ERROR || linked != GL_TRUE) {
    glDeleteProgram(made);
    DrainErrors();
    return false;
  }
  program = made;
  for (const std::string& log : binary.logs)
    if (!log.empty()) KES_LOG(kLogInfo, "log: %s", log.c_str());
  return true;
}

// Failure does not harm the shader, which is already linked: a driver that reports no length or
// writes nothing just leaves the cache without an entry. The logs gathered while compiling are in
// binary already.
void GLShader::StoreInCache(const TProgramBinaryCache& cache, const std::string& key, TProgramBinary& binary) {
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  binary.bytes.resize(static_cast<size_t>(length));
  GLsizei written = 0;
  GLenum format = 0;
  glGetProgramBinary(program, length, &written, &format, binary.bytes.data());
  if (written <= 0) return;
  // Trimmed to the size actually written, since glProgramBinary is later given the vector's whole
  // size as the binary's length.
  binary.bytes.resize(static_cast<size_t>(written));
  binary.format = format;
  // Only the next start misses it; say so once.
  static bool told = false;
  if (!cache.Store(key, binary) && !told) {
    told = true;
    KES_LOG(kLogInfo, "linked programs cannot be kept in %s", cache.Folder().c_str());
  }
}

// Loads a postponed shader first. Without a program the call does nothing, so the previously used
// program stays active.
void GLShader::Use() {
  FlushHeldDraws();
  LoadPending();
  if (!program || GLBindCache.currentProgram == program) return;
  glUseProgram(program);
  GLBindCache.currentProgram = program;
}

// Asks the driver once per name and keeps the answer, including -1, so a missing uniform is logged
// once and not on each frame. The map belongs to the current program and is emptied with it.
int32_t GLShader::GetUniformLocation(const char* name) {
  LoadPending();
  if (!name || !program) return -1;
  auto it = uniformLocations.find(name);
  if (it != uniformLocations.end()) return it->second;
  GLint location = glGetUniformLocation(program, name);
  // Texture inputs are described as "_t_" + the sampler's name.
  if (location == -1 && name[0] == '_' && std::strlen(name) >= 3) location = glGetUniformLocation(program, name + 3);
  if (location == -1) KES_LOG(kLogInfo, "no uniform %s in shader", name);
  uniformLocations.emplace(name, location);
  return location;
}

// Returns -1 for an unknown attribute, which SetVertexAttribute and ApplyLayout accept and skip.
int32_t GLShader::GetAttribLocation(const char* name) {
  LoadPending();
  if (!name || !program) return -1;
  auto it = attribLocations.find(name);
  if (it != attribLocations.end()) return it->second;
  GLint location = glGetAttribLocation(program, name);
  if (location == -1) KES_LOG(kLogInfo, "no attrib %s in shader", name);
  attribLocations.emplace(name, location);
  return location;
}

namespace {

// True when `location` already holds these bytes; else records them.
bool SameUniform(std::unordered_map<int32_t, std::vector<uint8_t>>& values, int32_t location, const void* data,
                 size_t bytes) {
  // A location seen for the first time starts with an empty vector, whose size differs from any
  // value, so the first set goes through even if the value is zero. The bytes are compared
  // exactly, so 0.0 and -0.0 count as different.
  std::vector<uint8_t>& held = values[location];
  const auto* p = static_cast<const uint8_t*>(data);
  if (held.size() == bytes && std::memcmp(held.data(), p, bytes) == 0) return true;
  held.assign(p, p + bytes);
  return false;
}

}  // namespace

// Shared body of the setters. Keeping comes first, as Use would load a postponed shader only to
// store a value. Use precedes the GL call because glUniform writes to the program in use. The
// macro may return from the setter, so it has to stand last, and `call` runs only when the value
// has changed.
#define KES_UNIFORM(kind, count, data, bytes, call)                                \
  if (KeepUniform(name, TUniformKind::kind, count, data, bytes)) return;           \
  Use();                                                                           \
  int32_t location = GetUniformLocation(name);                                     \
  if (location == -1 || SameUniform(uniformValues, location, data, bytes)) return; \
  call

void GLShader::SetInt(const char* name, int32_t v) {
  FlushHeldDraws();
  KES_UNIFORM(kInt, 1, &v, sizeof v, glUniform1i(location, v));
}

// For callers that already hold the location, as BindTextures does. Nothing is kept for later
// here: a postponed shader is loaded at once.
void GLShader::SetIntAt(int32_t location, int32_t v) {
  FlushHeldDraws();
  LoadPending();
  if (!program) return;
  Use();
  if (SameUniform(uniformValues, location, &v, sizeof v)) return;
  glUniform1i(location, v);
}

void GLShader::SetFloat(const char* name, float v) {
  FlushHeldDraws();
  KES_UNIFORM(kFloat, 1, &v, sizeof v, glUniform1f(location, v));
}
void GLShader::SetVec2(const char* name, const float* v) {
  FlushHeldDraws();
  if (!v) return;
  KES_UNIFORM(kVec2, 1, v, 2 * sizeof(float), glUniform2fv(location, 1, v));
}
void GLShader::SetVec2(const char* name, float x, float y) {
  FlushHeldDraws();
  const float v[2] = {x, y};
  SetVec2(name, v);
}
void GLShader::SetVec3(const char* name, const float* v) {
  FlushHeldDraws();
  if (!v) return;
  KES_UNIFORM(kVec3, 1, v, 3 * sizeof(float), glUniform3fv(location, 1, v));
}
void GLShader::SetVec3(const char* name, float x, float y, float z) {
  FlushHeldDraws();
  const float v[3] = {x, y, z};
  SetVec3(name, v);
}
void GLShader::SetVec4(const char* name, const float* v) {
  FlushHeldDraws();
  if (!v) return;
  KES_UNIFORM(kVec4, 1, v, 4 * sizeof(float), glUniform4fv(location, 1, v));
}
void GLShader::SetVec4(const char* name, float x, float y, float z, float w) {
  FlushHeldDraws();
  const float v[4] = {x, y, z, w};
  SetVec4(name, v);
}
// GL_FALSE hands the nine floats over as they lie in memory, which GL reads column by column.
void GLShader::SetMat3(const char* name, const float* m) {
  FlushHeldDraws();
  if (!m) return;
  KES_UNIFORM(kMat3, 1, m, 9 * sizeof(float), glUniformMatrix3fv(location, 1, GL_FALSE, m));
}
void GLShader::SetMat3(const char* name, const TMatrix3& m) {
  FlushHeldDraws();
  SetMat3(name, m.m);
}
void GLShader::SetMat4(const char* name, const float* m) {
  FlushHeldDraws();
  if (!m) return;
  KES_UNIFORM(kMat4, 1, m, 16 * sizeof(float), glUniformMatrix4fv(location, 1, GL_FALSE, m));
}
// The matrices lie one after another, 16 floats each, so 3 of them are 192 bytes. The comparison
// covers the whole block, and one changed matrix sends them all.
void GLShader::SetMat4Array(const char* name, int32_t count, const float* m) {
  FlushHeldDraws();
  if (!m || count <= 0) return;
  KES_UNIFORM(kMat4Array, count, m, static_cast<size_t>(count) * 16 * sizeof(float),
              glUniformMatrix4fv(location, count, GL_FALSE, m));
}
void GLShader::SetMat4(const char* name, const TMatrix4& m) {
  FlushHeldDraws();
  SetMat4(name, m.m);
}

#undef KES_UNIFORM

// Finds the picture for a sampler, or makes one on first request. An existing picture lets go of
// its old texture, since the caller is about to give it another. Null means that there is no name
// or that the shader has no such sampler, and callers skip their work then.
TShaderPicture* GLShader::InputFor(const char* name) {
  if (!name) return nullptr;
  std::string uniform = std::string("_t_") + name;
  int32_t location = GetUniformLocation(uniform.c_str());
  if (location == -1) return nullptr;
  // Inputs are told apart by location and not by name, so setting the same sampler again reuses
  // its entry and keeps its place in the unit order.
  for (auto& input : textureInputs) {
    if (input.location == location) {
      input.picture->ReleaseTexture();
      return input.picture.get();
    }
  }
  textureInputs.push_back({location, std::unique_ptr<TShaderPicture>(CreateShaderPicture())});
  return textureInputs.back().picture.get();
}

void GLShader::SetTexture(const char* name, TFramebuffer* renderTarget) {
  FlushHeldDraws();
  if (TShaderPicture* p = InputFor(name)) p->AttachTexture(renderTarget);
}

void GLShader::SetTexture(const char* name, const char* picturePath) {
  FlushHeldDraws();
  if (TShaderPicture* p = InputFor(name)) p->Load(picturePath);
}

// Only notes the setting by location. BindTextures applies it to the texture at each draw, so it
// may be set before or after the texture itself.
void GLShader::SetTextureWrap(const char* name, TWrapMode mode, float r, float g, float b, float a) {
  FlushHeldDraws();
  if (!name) return;
  std::string uniform = std::string("_t_") + name;
  int32_t location = GetUniformLocation(uniform.c_str());
  if (location == -1) return;
  wraps[location] = {r, g, b, a, NormalizeWrapMode(mode)};
}

// To be called before each draw with this shader, since other draws may have put their own
// textures on the units. It makes this program current as well.
void GLShader::BindTextures() {
  FlushHeldDraws();
  LoadPending();
  if (!program) return;
  Use();
  // Units 0 and 1 are left to the caller: EndFrame puts the frame or the two transition scenes
  // there.
  int32_t unit = 2;
  for (auto& input : textureInputs) {
    TShaderPicture* p = input.picture.get();
    bool bound = false;
    if (TFramebuffer* target = p->GetTileTarget()) {
      target->BindColour(unit);
      bound = true;
    } else if (TTexture* texture = p->GetTileTexture()) {
      texture->Bind(unit);
      auto w = wraps.find(input.location);
      // Without a setting of its own, a texture gets a transparent black border. SetWrap acts on
      // the active unit, which the Bind above has just made this one.
      TWrapSetting wrap = w != wraps.end() ? w->second : TWrapSetting{0, 0, 0, 0, WrapBorder};
      texture->SetWrap(wrap.mode, wrap.r, wrap.g, wrap.b, wrap.a);
      bound = true;
    }
    if (bound) SetIntAt(input.location, unit);
    // Counts up even when nothing was bound, so an input keeps its unit from draw to draw and the
    // cached sampler value stays right: the third input is unit 4.
    ++unit;
  }
}
