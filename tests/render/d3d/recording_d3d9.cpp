/*
 * Answers Direct3D 9 calls from memory and logs them for tests. Control runs from the installed
 * loader to a TRecModule9, from there to a TRecDirect3D and then to a TRecDevice9, which makes the
 * textures, surfaces, buffers and shaders. The module, the Direct3D object and the device's
 * constructor read their settings from the global RecordingD3D9, and CreateDevice writes its
 * arguments and the new device back there. Creation methods ask Fails first; the state and draw
 * methods mostly just log and return kOk. Settings belong after InstallRecordingD3D9, which resets
 * them.
 */
#include "render/d3d/recording_d3d9.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

TRecordingD3D9 RecordingD3D9;

namespace {

// Puts a space before each value, so a call name can be joined on directly: "SetRenderState" with
// {19, 2} gives "SetRenderState 19 2". With long long, a uint32_t such as 4294967295 keeps its
// value in the log and a negative int keeps its sign.
std::string Join(std::initializer_list<long long> values) {
  std::string s;
  for (long long v : values) s += " " + std::to_string(v);
  return s;
}

// Finds the number under which an object appears in the log. A null pointer fails all three casts
// and gives 0, which nextId never hands out first as it starts at 1; an object of some other class
// gives -1.
int IdOf(TD3DObject* o) {
  if (auto* s = dynamic_cast<TRecSurface9*>(o)) return s->id;
  if (auto* t = dynamic_cast<TRecTexture9*>(o)) return t->id;
  if (auto* b = dynamic_cast<TRecBuffer9*>(o)) return b->id;
  return o ? -1 : 0;
}

}  // namespace

TRecSurface9::TRecSurface9(uint32_t w, uint32_t h, TFormat f, int surfaceId)
    : width(w), height(h), format(f), id(surfaceId) {
  // Pitch() reads width and format, which the initialiser list has already set. The cast makes the
  // product size_t, and a 1280 by 720 surface with 4-byte texels gets 5120 * 720 = 3686400 zero
  // bytes.
  bytes.assign(static_cast<size_t>(Pitch()) * h, 0);
}

void TRecSurface9::Size(uint32_t& w, uint32_t& h, TFormat& f) {
  w = width;
  h = height;
  f = format;
}

// Locks the whole surface or nothing: on a 64 by 32 surface, a null rect or 0, 0, 64, 32 passes,
// while 0, 0, 32, 32 gives kInvalidCall and leaves `out` untouched. The caller gets a pointer
// straight into `bytes`, so writes take effect at once and UnlockRect has nothing to do.
TResult TRecSurface9::LockRect(TLocked& out, const TRect* rect, uint32_t) {
  if (rect && (rect->left != 0 || rect->top != 0 || rect->right != static_cast<int32_t>(width) ||
               rect->bottom != static_cast<int32_t>(height)))
    return kInvalidCall;
  out.bits = bytes.data();
  out.pitch = Pitch();
  return kOk;
}

TRecTexture9::TRecTexture9(uint32_t w, uint32_t h, TFormat f, int textureId) : id(textureId) {
  // Only level 0 has storage, whatever number of levels was asked for. It shares the texture's id,
  // so a log line shows the same number for the texture and for its surface.
  level0 = new TRecSurface9(w, h, f, textureId);
}
// Releases rather than deletes, because a caller of GetSurfaceLevel may still hold the surface.
TRecTexture9::~TRecTexture9() { level0->Release(); }

TResult TRecTexture9::GetSurfaceLevel(uint32_t level, TSurface** out) {
  if (level != 0) return kInvalidCall;
  // This reference belongs to the caller. Without it, the caller's Release would use up the one
  // the texture gives back in its destructor.
  level0->AddRef();
  *out = level0;
  return kOk;
}

TResult TRecTexture9::LockRect(uint32_t level, TLocked& out, const TRect* rect, uint32_t flags) {
  if (level != 0) return kInvalidCall;
  return level0->LockRect(out, rect, flags);
}

TResult TRecBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t) {
  // Widening before the addition keeps the sum from wrapping at 32 bits where size_t is larger. In
  // a 64-byte buffer, offset 48 with size 16 passes and size 17 is refused. A size of 0 passes for
  // any offset up to the end and still yields the pointer at that offset.
  if (static_cast<size_t>(offset) + size > bytes.size()) return kInvalidCall;
  *data = bytes.data() + offset;
  return kOk;
}

TRecDevice9::TRecDevice9() {
  // The size comes from the screen settings at this moment, not from the present parameters, so a
  // test must set them before the device is made. The back buffer shows up in the log as 1000,
  // while created objects count up from 1.
  backBuffer = new TRecSurface9(static_cast<uint32_t>(RecordingD3D9.screenWidth),
                                static_cast<uint32_t>(RecordingD3D9.screenHeight), FormatX8R8G8B8, 1000);
}

TRecDevice9::~TRecDevice9() {
  backBuffer->Release();
  // A later device may have taken this place already, and then its pointer must stay. Clearing it
  // otherwise keeps tests from reading a destroyed device.
  if (RecordingD3D9.device == this) RecordingD3D9.device = nullptr;
}

// Takes a planned failure for this call, if there is one, and uses it up, so the next call of that
// name succeeds. The presence of the entry decides, not its value. The failure is logged as
// "CreateTexture failed", which Count("CreateTexture") also counts. Without an entry, `result`
// stays unset. Only the Create methods of the device ask here.
bool TRecDevice9::Fails(const char* call, TResult& result) {
  auto it = failNext.find(call);
  if (it == failNext.end()) return false;
  // The value has to be copied before the erase, which makes the iterator invalid.
  result = it->second;
  failNext.erase(it);
  calls.push_back(std::string(call) + " failed");
  return true;
}

TResult TRecDevice9::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, TFormat format, TPool pool,
                                   TTexture** out) {
  TResult r;
  if (Fails("CreateTexture", r)) return r;
  // The id is taken only after the failure check, so a failed creation uses up no number.
  // Textures, surfaces and buffers share one counter: a texture made first is 1 and a depth
  // surface made next is 2.
  auto* t = new TRecTexture9(w, h, format, nextId++);
  calls.push_back("CreateTexture" + Join({t->id, w, h, levels, usage, format, pool}));
  *out = t;
  return kOk;
}

TResult TRecDevice9::CreateDepthStencilSurface(uint32_t w, uint32_t h, TFormat format, TSurface** out) {
  TResult r;
  if (Fails("CreateDepthStencilSurface", r)) return r;
  auto* s = new TRecSurface9(w, h, format, nextId++);
  calls.push_back("CreateDepthStencilSurface" + Join({s->id, w, h, format}));
  *out = s;
  return kOk;
}

TResult TRecDevice9::CreateOffscreenPlainSurface(uint32_t w, uint32_t h, TFormat format, TPool pool, TSurface** out) {
  TResult r;
  if (Fails("CreateOffscreenPlainSurface", r)) return r;
  auto* s = new TRecSurface9(w, h, format, nextId++);
  calls.push_back("CreateOffscreenPlainSurface" + Join({s->id, w, h, format, pool}));
  *out = s;
  return kOk;
}

TResult TRecDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, TPool pool, TBuffer** out) {
  TResult r;
  if (Fails("CreateVertexBuffer", r)) return r;
  auto* b = new TRecBuffer9();
  // Zero-filled, so bytes the back end never writes read as 0 in a test.
  b->bytes.assign(length, 0);
  b->usage = usage;
  b->id = nextId++;
  calls.push_back("CreateVertexBuffer" + Join({b->id, length, usage, pool}));
  *out = b;
  return kOk;
}

TResult TRecDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, TFormat format, TPool pool, TBuffer** out) {
  TResult r;
  if (Fails("CreateIndexBuffer", r)) return r;
  auto* b = new TRecBuffer9();
  b->bytes.assign(length, 0);
  b->usage = usage;
  b->id = nextId++;
  // The index format is kept in this line only; the buffer object has no field for it.
  calls.push_back("CreateIndexBuffer" + Join({b->id, length, usage, format, pool}));
  *out = b;
  return kOk;
}

TResult TRecDevice9::CreateVertexShader(const void* code, size_t length, TShaderCode** out) {
  TResult r;
  if (Fails("CreateVertexShader", r)) return r;
  auto* s = new TRecShader9();
  // Copied by length and not as a C string, so zero bytes inside the code survive. The text then
  // serves as the shader's name in the log, since shaders have no id.
  s->code.assign(static_cast<const char*>(code), length);
  calls.push_back("CreateVertexShader " + s->code);
  *out = s;
  return kOk;
}

TResult TRecDevice9::CreatePixelShader(const void* code, size_t length, TShaderCode** out) {
  TResult r;
  if (Fails("CreatePixelShader", r)) return r;
  auto* s = new TRecShader9();
  s->code.assign(static_cast<const char*>(code), length);
  calls.push_back("CreatePixelShader " + s->code);
  *out = s;
  return kOk;
}

TResult TRecDevice9::CreateVertexDeclaration(const std::vector<TDeclElement>& elements, TDeclaration** out) {
  TResult r;
  if (Fails("CreateVertexDeclaration", r)) return r;
  auto* d = new TRecDeclaration9();
  d->elements = elements;
  std::string line = "CreateVertexDeclaration";
  // Each element adds its five numbers and a semicolon, so two elements on stream 0 at offsets 0
  // and 12 give " 0 0 ...; 0 12 ...;" after the call name.
  for (const auto& e : elements) line += Join({e.stream, e.offset, e.type, e.usage, e.usageIndex}) + ";";
  calls.push_back(line);
  *out = d;
  return kOk;
}

// Returns the back buffer for any index, even after SetRenderTarget, which only logs. The added
// reference is the caller's to release.
TResult TRecDevice9::GetRenderTarget(uint32_t index, TSurface** out) {
  calls.push_back("GetRenderTarget" + Join({index}));
  backBuffer->AddRef();
  *out = backBuffer;
  return kOk;
}

// Both arguments must be non-null recording surfaces, as the casts are unchecked. The line is
// logged before the size test, so a refused copy also appears in `calls`. Byte counts are
// compared, not dimensions: 64 by 32 matches 32 by 64 at the same texel size.
TResult TRecDevice9::GetRenderTargetData(TSurface* target, TSurface* destination) {
  auto* s = static_cast<TRecSurface9*>(target);
  auto* d = static_cast<TRecSurface9*>(destination);
  calls.push_back("GetRenderTargetData" + Join({s->id, d->id}));
  if (s->bytes.size() != d->bytes.size()) return kInvalidCall;
  d->bytes = s->bytes;
  return kOk;
}

// Logs the ids and the filter but moves no texels; the destination keeps its old bytes.
TResult TRecDevice9::StretchRect(TSurface* source, TSurface* destination, TTextureFilter filter) {
  calls.push_back("StretchRect" + Join({IdOf(source), IdOf(destination), filter}));
  return kOk;
}

TResult TRecDevice9::SetRenderTarget(uint32_t index, TSurface* surface) {
  calls.push_back("SetRenderTarget" + Join({index, IdOf(surface)}));
  return kOk;
}
TResult TRecDevice9::SetDepthStencilSurface(TSurface* surface) {
  calls.push_back("SetDepthStencilSurface" + Join({IdOf(surface)}));
  return kOk;
}
TResult TRecDevice9::SetViewport(const TViewport& v) {
  calls.push_back("SetViewport" + Join({v.x, v.y, v.width, v.height}));
  return kOk;
}
TResult TRecDevice9::SetScissorRect(const TRect& r) {
  // Logs edges, not a size: a 100 by 50 rectangle at 10, 410 reads "10 410 110 460". SetViewport
  // above logs width and height instead.
  calls.push_back("SetScissorRect" + Join({r.left, r.top, r.right, r.bottom}));
  return kOk;
}
TResult TRecDevice9::SetRenderState(TRenderState state, uint32_t value) {
  calls.push_back("SetRenderState" + Join({state, value}));
  // Keeps the latest value for each state, so a test can check the final setting without searching
  // the log. A state that was never set has no entry.
  renderStates[state] = value;
  return kOk;
}
TResult TRecDevice9::SetSamplerState(uint32_t stage, TSamplerState state, uint32_t value) {
  calls.push_back("SetSamplerState" + Join({stage, state, value}));
  return kOk;
}
TResult TRecDevice9::SetTexture(uint32_t stage, TTexture* texture) {
  calls.push_back("SetTexture" + Join({stage, IdOf(texture)}));
  return kOk;
}
TResult TRecDevice9::SetStreamSource(uint32_t stream, TBuffer* buffer, uint32_t offset, uint32_t stride) {
  calls.push_back("SetStreamSource" + Join({stream, IdOf(buffer), offset, stride}));
  return kOk;
}
TResult TRecDevice9::SetIndices(TBuffer* buffer) {
  calls.push_back("SetIndices" + Join({IdOf(buffer)}));
  return kOk;
}
TResult TRecDevice9::SetVertexShader(TShaderCode* s) {
  // Repeats the code that CreateVertexShader logged, so the two lines can be matched by text; a
  // null shader reads "none".
  calls.push_back("SetVertexShader " + (s ? static_cast<TRecShader9*>(s)->code : std::string("none")));
  return kOk;
}
TResult TRecDevice9::SetPixelShader(TShaderCode* s) {
  calls.push_back("SetPixelShader " + (s ? static_cast<TRecShader9*>(s)->code : std::string("none")));
  return kOk;
}
TResult TRecDevice9::SetVertexDeclaration(TDeclaration* d) {
  // Declarations carry no id, so the line says only whether one was set (1) or cleared (0).
  calls.push_back("SetVertexDeclaration" + Join({d ? 1 : 0}));
  return kOk;
}
TResult TRecDevice9::SetFVF(uint32_t fvf) {
  calls.push_back("SetFVF" + Join({fvf}));
  return kOk;
}
TResult TRecDevice9::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count4) {
  calls.push_back("SetVertexShaderConstantF" + Join({first, count4}));
  // `count4` counts registers of four floats, so 4 means 16 floats are read from `data`. Each call
  // replaces the whole vector; the first register is found only in the log line.
  lastVertexConstants.assign(data, data + count4 * 4);
  return kOk;
}
TResult TRecDevice9::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count4) {
  calls.push_back("SetPixelShaderConstantF" + Join({first, count4}));
  lastPixelConstants.assign(data, data + count4 * 4);
  return kOk;
}
TResult TRecDevice9::DrawPrimitive(TPrimitive type, uint32_t start, uint32_t count) {
  calls.push_back("DrawPrimitive" + Join({type, start, count}));
  return kOk;
}
TResult TRecDevice9::DrawIndexedPrimitive(TPrimitive type, int32_t base, uint32_t minIndex, uint32_t vertices,
                                          uint32_t start, uint32_t count) {
  calls.push_back("DrawIndexedPrimitive" + Join({type, base, minIndex, vertices, start, count}));
  return kOk;
}
TResult TRecDevice9::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  // The cast drops the fraction of the depth: 1.0 is logged as 1, but 0.5 as 0.
  calls.push_back("Clear" + Join({flags, colour, static_cast<long long>(z), stencil}));
  return kOk;
}
TResult TRecDevice9::BeginScene() {
  calls.push_back("BeginScene");
  return kOk;
}
TResult TRecDevice9::EndScene() {
  calls.push_back("EndScene");
  return kOk;
}
TResult TRecDevice9::Present(const TRect* s, const TRect* d) {
  // Logs only the right and bottom edges of each rectangle, with -1 for a null one, so a plain
  // present reads "Present -1 -1 -1 -1". Unlike an entry in failNext, presentResult stays in force
  // until the test changes it.
  calls.push_back("Present" + Join({s ? s->right : -1, s ? s->bottom : -1, d ? d->right : -1, d ? d->bottom : -1}));
  return presentResult;
}

// Searching backwards from position 0 can match only at the start of the line. The prefix is plain
// text: "SetRenderState 1" also counts "SetRenderState 19 2", and "SetVertexShader" also counts
// SetVertexShaderConstantF, so end the prefix with a space to match a whole word.
int TRecDevice9::Count(const std::string& prefix) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Walks from the newest line back and gives an empty string when nothing matches.
std::string TRecDevice9::Last(const std::string& prefix) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return *it;
  return std::string();
}

namespace {

// Has no state of its own and reads RecordingD3D9 at each call, so a setting changed between two
// calls counts for the second. An adapter number past the list makes at() throw std::out_of_range.
class TRecDirect3D : public TDirect3D {
 public:
  uint32_t GetAdapterCount() override { return static_cast<uint32_t>(RecordingD3D9.adapters.size()); }
  std::string GetAdapterDescription(uint32_t adapter) override { return RecordingD3D9.adapters.at(adapter).first; }
  void* GetAdapterMonitor(uint32_t adapter) override {
    // The number becomes a pointer only to serve as a handle to compare; it must not be
    // dereferenced. It equals the result of MonitorFromWindow when the adapter's number is the
    // same as windowMonitor.
    return reinterpret_cast<void*>(static_cast<intptr_t>(RecordingD3D9.adapters.at(adapter).second));
  }
  TResult GetDeviceCaps(uint32_t, bool& hardware) override {
    // Filled in even when capsResult is a failure.
    hardware = RecordingD3D9.hardwareTransformAndLight;
    return RecordingD3D9.capsResult;
  }
  TResult CreateDevice(uint32_t adapter, void*, uint32_t flags, const TPresentParameters& p, TDevice** out) override {
    // The arguments are stored before the result is checked, so a test can also see what a failed
    // attempt asked for. createResult is not used up: each retry fails until the test changes it.
    RecordingD3D9.createdOnAdapter = adapter;
    RecordingD3D9.createFlags = flags;
    RecordingD3D9.parameters = p;
    if (RecordingD3D9.createResult != kOk) return RecordingD3D9.createResult;
    auto* d = new TRecDevice9();
    RecordingD3D9.device = d;
    *out = d;
    return kOk;
  }
};

class TRecModule9 : public TModule {
 public:
  bool HasDirect3DCreate9() override { return RecordingD3D9.hasEntry; }
  TDirect3D* Direct3DCreate9(uint32_t sdk) override {
    // Gives null when the runtime is switched off or the caller passes a version other than
    // kSdkVersion.
    return RecordingD3D9.runtime && sdk == kSdkVersion ? new TRecDirect3D() : nullptr;
  }
  void ScreenSize(int32_t& w, int32_t& h) override {
    w = RecordingD3D9.screenWidth;
    h = RecordingD3D9.screenHeight;
  }
  void* MonitorFromWindow(void*) override {
    return reinterpret_cast<void*>(static_cast<intptr_t>(RecordingD3D9.windowMonitor));
  }
};

std::unique_ptr<TModule> LoadRecording9(const char* name) {
  // Logged before the check, so names that failed to load are recorded too.
  RecordingD3D9.loaded.push_back(name);
  if (!RecordingD3D9.moduleExists) return nullptr;
  return std::make_unique<TRecModule9>();
}

}  // namespace

void InstallRecordingD3D9() {
  // Resets before the loader goes in, which drops earlier settings, loaded names and the device
  // pointer. The pointer is only forgotten, not released.
  RecordingD3D9 = TRecordingD3D9();
  SetModuleLoader(LoadRecording9);
}

// Leaves RecordingD3D9 as it is, so its results can still be read afterwards.
void RemoveRecordingD3D9() { SetModuleLoader(nullptr); }

}  // namespace d3d9
