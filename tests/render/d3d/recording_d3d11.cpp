/*
 * Stands in for Direct3D 11 in tests: calls made through the facade become text lines in the
 * device's call list, and textures and buffers are plain byte arrays. InstallRecordingD3D11 comes
 * first; it resets the shared settings and puts in a loader whose module builds the recording
 * device and swap chain. Both are then reachable through the global RecordingD3D11, where a test
 * sets results beforehand and reads the lines afterwards with Count and Last. The swap chain
 * writes into its device's list, so one list shows the order across both.
 */
#include "render/d3d/recording_d3d11.h"

#include <algorithm>
#include <cstring>

namespace d3d11 {

// The meeting point of a test and the code it runs. Its device and swapChain pointers hold no
// reference; the destructors of those objects set them back to null.
TRecordingD3D11 RecordingD3D11;

namespace {

// Puts a space before each value, so a name and its numbers join directly: "Draw" with 3 and 0
// gives "Draw 3 0". Flags come out as 1 or 0, and an empty list adds nothing.
std::string Join(std::initializer_list<long long> values) {
  std::string s;
  for (long long v : values) s += " " + std::to_string(v);
  return s;
}

// A view answers with the id of the resource under it, so a line tells which texture was bound,
// whichever view was used. Null gives 0, and an object that is neither resource nor view gives -1.
int IdOf(TD3DObject* o) {
  if (auto* r = dynamic_cast<TRecResource*>(o)) return r->id;
  if (auto* v = dynamic_cast<TRecView*>(o)) return v->resource->id;
  return o ? -1 : 0;
}

}  // namespace

TRecDevice::~TRecDevice() {
  // Bound views hold a reference taken in PSSetShaderResource, which has to be given back here.
  for (TView*& v : shaderResources) ReleaseD3D(v);
  // The comparison matters when a second device was made before this one went: the global then
  // points to the newer one and must keep doing so.
  if (RecordingD3D11.device == this) RecordingD3D11.device = nullptr;
}

// Looks the call up in failNext, where a test has put the result it wants. The entry is erased
// when used, so the failure happens once and the next call of that name succeeds. The line it
// leaves, such as "CreateBuffer failed", also starts with the call's name and is therefore counted
// by Count("CreateBuffer").
bool TRecDevice::Fails(const char* call, TResult& result) {
  auto it = failNext.find(call);
  if (it == failNext.end()) return false;
  result = it->second;
  failNext.erase(it);
  calls.push_back(std::string(call) + " failed");
  return true;
}

template <class T>
T* TRecDevice::Make() {
  return new T();
}

TResult TRecDevice::CreateTexture2D(const TTextureDesc& desc, TResource** out) {
  TResult r;
  // The check comes before anything is made, so a failed call uses up no id and leaves the out
  // pointer as it was. The other Create methods follow the same order.
  if (Fails("CreateTexture2D", r)) return r;
  auto* t = new TRecResource();
  t->texture = desc;
  // Textures and buffers draw from the same counter, so an id in a line names one resource,
  // whatever its kind.
  t->id = nextId++;
  t->bytes.assign(static_cast<size_t>(t->RowPitch()) * desc.height, 0);
  calls.push_back("CreateTexture2D" + Join({t->id, desc.width, desc.height, desc.format, desc.samples, desc.usage,
                                            desc.bindFlags, desc.cpuAccess}));
  *out = t;
  return kOk;
}

TResult TRecDevice::CreateShaderResourceView(TResource* resource, TFormat format, TViewDimension dimension,
                                             TView** out) {
  TResult r;
  if (Fails("CreateShaderResourceView", r)) return r;
  // The cast is unchecked: the resource has to be one this recording made. The same holds for the
  // casts in the other methods.
  auto* v = new TRecView(static_cast<TRecResource*>(resource));
  v->format = format;
  v->kind = "srv";
  calls.push_back("CreateShaderResourceView" + Join({IdOf(resource), format, dimension}));
  *out = v;
  return kOk;
}

TResult TRecDevice::CreateRenderTargetView(TResource* resource, TView** out) {
  TResult r;
  if (Fails("CreateRenderTargetView", r)) return r;
  auto* v = new TRecView(static_cast<TRecResource*>(resource));
  v->kind = "rtv";
  calls.push_back("CreateRenderTargetView" + Join({IdOf(resource)}));
  *out = v;
  return kOk;
}

TResult TRecDevice::CreateDepthStencilView(TResource* resource, TFormat format, TViewDimension dimension, TView** out) {
  TResult r;
  if (Fails("CreateDepthStencilView", r)) return r;
  auto* v = new TRecView(static_cast<TRecResource*>(resource));
  v->format = format;
  v->kind = "dsv";
  calls.push_back("CreateDepthStencilView" + Join({IdOf(resource), format, dimension}));
  *out = v;
  return kOk;
}

TResult TRecDevice::CreateSamplerState(const TSamplerDesc& desc, TSampler** out) {
  TResult r;
  if (Fails("CreateSamplerState", r)) return r;
  auto* s = new TRecSampler();
  s->desc = desc;
  calls.push_back("CreateSamplerState" + Join({desc.filter, desc.addressU, desc.addressV, desc.addressW}));
  *out = s;
  return kOk;
}

TResult TRecDevice::CreateBuffer(const TBufferDesc& desc, const void* initial, TResource** out) {
  TResult r;
  if (Fails("CreateBuffer", r)) return r;
  auto* b = new TRecResource();
  b->isBuffer = true;
  b->buffer = desc;
  b->id = nextId++;
  b->bytes.assign(desc.byteWidth, 0);
  // Exactly byteWidth bytes are read from the initial data. Without any, the buffer keeps its
  // zeros.
  if (initial) std::memcpy(b->bytes.data(), initial, desc.byteWidth);
  calls.push_back("CreateBuffer" + Join({b->id, desc.byteWidth, desc.usage, desc.bindFlags, desc.cpuAccess}));
  *out = b;
  return kOk;
}

TResult TRecDevice::CreateVertexShader(const void* code, size_t length, TShaderCode** out) {
  TResult r;
  if (Fails("CreateVertexShader", r)) return r;
  auto* s = new TRecShaderCode();
  // The code is taken as text of the given length, without needing a terminator, and serves as the
  // shader's name: the same text reappears in the line of VSSetShader.
  s->code.assign(static_cast<const char*>(code), length);
  calls.push_back("CreateVertexShader " + s->code);
  *out = s;
  return kOk;
}

TResult TRecDevice::CreatePixelShader(const void* code, size_t length, TShaderCode** out) {
  TResult r;
  if (Fails("CreatePixelShader", r)) return r;
  auto* s = new TRecShaderCode();
  s->code.assign(static_cast<const char*>(code), length);
  calls.push_back("CreatePixelShader " + s->code);
  *out = s;
  return kOk;
}

TResult TRecDevice::CreateInputLayout(const TInputElement* elements, uint32_t count, const void* code, size_t length,
                                      TInputLayout** out) {
  TResult r;
  if (Fails("CreateInputLayout", r)) return r;
  auto* l = new TRecInputLayout();
  l->elements.assign(elements, elements + count);
  std::string line = "CreateInputLayout " + std::string(static_cast<const char*>(code), length);
  // Each element adds its semantic and four numbers, for example " POSITION 0 6 0 12" for semantic
  // index 0, format 6, slot 0 and offset 12.
  for (const auto& e : l->elements) line += " " + e.semantic + Join({e.semanticIndex, e.format, e.slot, e.offset});
  calls.push_back(line);
  *out = l;
  return kOk;
}

TResult TRecDevice::CreateBlendState(const TBlendDesc& d, TState** out) {
  TResult r;
  if (Fails("CreateBlendState", r)) return r;
  auto* s = new TRecState();
  // This text is what OMSetBlendState writes later. It includes enable and the write mask, which
  // the creation line below leaves out, so a test of those two has to look at the line of the
  // binding.
  s->what = "blend" + Join({d.enable, d.src, d.dst, d.srcAlpha, d.dstAlpha, d.writeMask});
  calls.push_back("CreateBlendState" + Join({d.src, d.dst, d.srcAlpha, d.dstAlpha}));
  *out = s;
  return kOk;
}

TResult TRecDevice::CreateRasterizerState(const TRasterizerDesc& d, TState** out) {
  TResult r;
  if (Fails("CreateRasterizerState", r)) return r;
  auto* s = new TRecState();
  s->what = "raster" + Join({d.cull, d.frontCounterClockwise, d.depthClip, d.scissor});
  calls.push_back("CreateRasterizerState" + Join({d.cull, d.frontCounterClockwise, d.depthClip, d.scissor}));
  *out = s;
  return kOk;
}

TResult TRecDevice::CreateDepthStencilState(const TDepthStencilDesc& d, TState** out) {
  TResult r;
  if (Fails("CreateDepthStencilState", r)) return r;
  auto* s = new TRecState();
  // Here it is the other way round from the blend state: writeAll and stencilEnable appear in the
  // creation line but not in the text repeated at each binding.
  s->what = "depth" + Join({d.depthEnable, d.function});
  calls.push_back("CreateDepthStencilState" + Join({d.depthEnable, d.writeAll, d.function, d.stencilEnable}));
  *out = s;
  return kOk;
}

TTextureDesc TRecDevice::GetTextureDesc(TResource* texture) { return static_cast<TRecResource*>(texture)->texture; }

// Answers from the fields a test may set, and leaves no line in the call list.
TResult TRecDevice::GetAdapterDesc(std::string& description, uint64_t& memory) {
  description = adapter;
  memory = adapterMemory;
  return kOk;
}

TResult TRecDevice::MakeWindowAssociation(void*, uint32_t flags) {
  calls.push_back("MakeWindowAssociation" + Join({flags}));
  return kOk;
}

void TRecDevice::OMSetRenderTargets(TView* target, TView* depth) {
  calls.push_back("OMSetRenderTargets" + Join({IdOf(target), IdOf(depth)}));
}
// The state's text is read without a null check, so a state must be given, here as in the depth
// and rasterizer setters. The shader setters do accept null and write "none".
void TRecDevice::OMSetBlendState(TState* state) {
  calls.push_back("OMSetBlendState " + static_cast<TRecState*>(state)->what);
}
void TRecDevice::OMSetDepthStencilState(TState* state, uint32_t reference) {
  calls.push_back("OMSetDepthStencilState " + static_cast<TRecState*>(state)->what + Join({reference}));
}
void TRecDevice::RSSetState(TState* state) { calls.push_back("RSSetState " + static_cast<TRecState*>(state)->what); }
// Fractions are cut off, not rounded: a width of 99.9 is written as 99.
void TRecDevice::RSSetViewport(const TViewport& v) {
  calls.push_back("RSSetViewport" + Join({static_cast<long long>(v.x), static_cast<long long>(v.y),
                                          static_cast<long long>(v.width), static_cast<long long>(v.height)}));
}
void TRecDevice::RSSetScissorRect(const TRect& r) {
  calls.push_back("RSSetScissorRect" + Join({r.left, r.top, r.right, r.bottom}));
}

void TRecDevice::PSSetShaderResource(uint32_t slot, TView* view) {
  calls.push_back("PSSetShaderResource" + Join({slot, IdOf(view)}));
  // A slot from 16 up is still recorded, but there is no place to keep its view.
  if (slot >= 16) return;
  // The new reference is taken before the old one is released. If the same view is bound again and
  // the slot held its last reference, the other order would delete it before it is stored.
  if (view) view->AddRef();
  ReleaseD3D(shaderResources[slot]);
  shaderResources[slot] = view;
}
// The view comes back without an added reference; it still belongs to the slot, and binding
// another view there may delete it.
TView* TRecDevice::PSGetShaderResource(uint32_t slot) { return slot < 16 ? shaderResources[slot] : nullptr; }
void TRecDevice::PSSetSampler(uint32_t slot, TSampler* sampler) {
  auto* s = static_cast<TRecSampler*>(sampler);
  // Of the border colour just the first component is written, scaled to 255 and cut to a whole
  // number, so 1.0 gives 255 and 0.5 gives 127. A null sampler gives a line such as "PSSetSampler
  // 0 none".
  calls.push_back("PSSetSampler" + Join({slot}) +
                  (s ? Join({s->desc.filter, s->desc.addressU, static_cast<long long>(s->desc.border[0] * 255)})
                     : std::string(" none")));
}
void TRecDevice::VSSetShader(TShaderCode* s) {
  calls.push_back("VSSetShader " + (s ? static_cast<TRecShaderCode*>(s)->code : std::string("none")));
}
void TRecDevice::PSSetShader(TShaderCode* s) {
  calls.push_back("PSSetShader " + (s ? static_cast<TRecShaderCode*>(s)->code : std::string("none")));
}
void TRecDevice::VSSetConstantBuffer(uint32_t slot, TResource* b) {
  calls.push_back("VSSetConstantBuffer" + Join({slot, IdOf(b)}));
}
void TRecDevice::PSSetConstantBuffer(uint32_t slot, TResource* b) {
  calls.push_back("PSSetConstantBuffer" + Join({slot, IdOf(b)}));
}
void TRecDevice::IASetInputLayout(TInputLayout* layout) {
  // Layouts have no id, so the line tells merely whether one was set (1) or removed (0).
  calls.push_back("IASetInputLayout" + Join({layout ? 1 : 0}));
}
void TRecDevice::IASetVertexBuffer(TResource* b, uint32_t stride, uint32_t offset) {
  calls.push_back("IASetVertexBuffer" + Join({IdOf(b), stride, offset}));
}
void TRecDevice::IASetIndexBuffer(TResource* b, TFormat format, uint32_t offset) {
  calls.push_back("IASetIndexBuffer" + Join({IdOf(b), format, offset}));
}
void TRecDevice::IASetPrimitiveTopology(TTopology t) { calls.push_back("IASetPrimitiveTopology" + Join({t})); }
void TRecDevice::Draw(uint32_t count, uint32_t first) { calls.push_back("Draw" + Join({count, first})); }
void TRecDevice::DrawIndexed(uint32_t count, uint32_t first, int32_t base) {
  calls.push_back("DrawIndexed" + Join({count, first, base}));
}
void TRecDevice::ClearRenderTargetView(TView* view, const float c[4]) {
  calls.push_back("ClearRenderTargetView" +
                  Join({IdOf(view), static_cast<long long>(c[0] * 255), static_cast<long long>(c[1] * 255),
                        static_cast<long long>(c[2] * 255), static_cast<long long>(c[3] * 255)}));
}
// Unlike the colours above, the depth is not scaled before its fraction is cut off: 1.0 is written
// as 1, but 0.5 as 0.
void TRecDevice::ClearDepthStencilView(TView* view, uint32_t flags, float depth, uint8_t stencil) {
  calls.push_back("ClearDepthStencilView" + Join({IdOf(view), flags, static_cast<long long>(depth), stencil}));
}

TResult TRecDevice::Map(TResource* resource, TMapKind kind, TMapped& out) {
  auto* r = static_cast<TRecResource*>(resource);
  // Recorded before the failure check, so a Map made to fail leaves two lines: the call with its
  // id and kind, then "Map failed".
  calls.push_back("Map" + Join({IdOf(resource), kind}));
  TResult result;
  if (Fails("Map", result)) return result;
  TUsage usage = r->isBuffer ? r->buffer.usage : r->texture.usage;
  // As in Direct3D, discarding needs a dynamic resource and reading a staging one. A wrong pairing
  // returns an error without a further line, and out is not filled in.
  if ((kind == MapWriteDiscard && usage != UsageDynamic) || (kind == MapRead && usage != UsageStaging))
    return kInvalidArg;
  // The caller gets the stored bytes themselves, not a copy, so what it writes is there at once
  // and Unmap has nothing to transfer.
  out.data = r->bytes.data();
  out.rowPitch = r->isBuffer ? 0 : r->RowPitch();
  return kOk;
}
void TRecDevice::Unmap(TResource* resource) { calls.push_back("Unmap" + Join({IdOf(resource)})); }

void TRecDevice::UpdateSubresource(TResource* resource, const TBox* box, const void* data, uint32_t rowPitch) {
  auto* r = static_cast<TRecResource*>(resource);
  if (r->isBuffer) {
    calls.push_back("UpdateSubresource" + Join({r->id}));
    // For a buffer the box is ignored: the whole content is replaced, and the data must be as long
    // as the buffer.
    std::memcpy(r->bytes.data(), data, r->bytes.size());
    return;
  }
  TBox whole{0, 0, 0, r->texture.width, r->texture.height, 1};
  const TBox& b = box ? *box : whole;
  calls.push_back("UpdateSubresource" + Join({r->id, b.left, b.top, b.right, b.bottom, rowPitch}));
  // A box that leaves the texture or is turned inside out copies nothing and adds a second line,
  // which a test can search for.
  if (b.right > r->texture.width || b.bottom > r->texture.height || b.left > b.right || b.top > b.bottom) {
    calls.push_back("UpdateSubresource outside the texture");
    return;
  }
  const auto* src = static_cast<const uint8_t*>(data);
  size_t rowBytes = static_cast<size_t>(b.right - b.left) * r->BytesPerPixel();
  // The source starts at the box's corner, not the texture's. With a row pitch of 32, 4 bytes a
  // pixel and a box from (2, 1) to (4, 3), source row 0 goes to byte 1 * 32 + 2 * 4 = 40, and each
  // row copies 8 bytes.
  for (uint32_t y = b.top; y < b.bottom; ++y)
    std::memcpy(&r->bytes[y * r->RowPitch() + b.left * r->BytesPerPixel()], src + (y - b.top) * rowPitch, rowBytes);
}

void TRecDevice::CopyResource(TResource* destination, TResource* source) {
  auto* d = static_cast<TRecResource*>(destination);
  auto* s = static_cast<TRecResource*>(source);
  calls.push_back("CopyResource" + Join({d->id, s->id}));
  // Contents move only between resources of equal byte size; otherwise the line is written and the
  // destination stays unchanged.
  if (d->bytes.size() == s->bytes.size()) d->bytes = s->bytes;
}

// Records the request but moves no pixels, so the destination keeps its bytes. GenerateMips works
// the same way.
void TRecDevice::ResolveSubresource(TResource* destination, TResource* source, TFormat format) {
  calls.push_back("ResolveSubresource" + Join({IdOf(destination), IdOf(source), format}));
}
void TRecDevice::GenerateMips(TView* view) { calls.push_back("GenerateMips" + Join({IdOf(view)})); }
void TRecDevice::Flush() { calls.push_back("Flush"); }

// Searching backwards from position 0 can match only at the start of a line. "Draw" therefore
// counts the DrawIndexed lines too, while "Draw " with a space counts plain draws alone.
int TRecDevice::Count(const std::string& prefix) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Walks from the newest line back; an empty string means that no line starts with the prefix.
std::string TRecDevice::Last(const std::string& prefix) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return *it;
  return std::string();
}

TRecSwapChain::TRecSwapChain(TRecDevice* d, uint32_t width, uint32_t height) : device(d) {
  back = new TRecResource();
  back->texture.width = width;
  back->texture.height = height;
  back->texture.format = FormatRgba8Unorm;
  back->texture.bindFlags = BindRenderTarget;
  // A fixed id outside the device's counter, so a test can tell the back buffer in a line: setting
  // it as target without depth gives "OMSetRenderTargets 1000 0".
  back->id = 1000;
  back->bytes.assign(static_cast<size_t>(back->RowPitch()) * height, 0);
}

TRecSwapChain::~TRecSwapChain() {
  ReleaseD3D(back);
  if (RecordingD3D11.swapChain == this) RecordingD3D11.swapChain = nullptr;
}

// The result stays in force for each later Present until the test changes it, unlike the failures
// in failNext, which are used up.
TResult TRecSwapChain::Present(uint32_t syncInterval, uint32_t flags) {
  device->calls.push_back("Present" + Join({syncInterval, flags}));
  return presentResult;
}

TResult TRecSwapChain::GetBuffer(uint32_t index, TResource** out) {
  device->calls.push_back("GetBuffer" + Join({index}));
  // The caller receives a reference of its own and has to release it. The same back buffer is
  // returned for any index.
  back->AddRef();
  *out = back;
  return kOk;
}

TResult TRecSwapChain::SetFullscreenState(bool fullscreen) {
  device->calls.push_back("SetFullscreenState" + Join({fullscreen}));
  return kOk;
}

TResult TRecSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, TFormat format, uint32_t flags) {
  device->calls.push_back("ResizeBuffers" + Join({count, width, height, format, flags}));
  // A refused resize is still in the call list, but the back buffer keeps its old size and bytes.
  if (resizeResult != kOk) return resizeResult;
  back->texture.width = width;
  back->texture.height = height;
  // The one back buffer is resized in place and cleared to zeros, so references taken earlier see
  // the new size. The new format is recorded but not applied.
  back->bytes.assign(static_cast<size_t>(back->RowPitch()) * height, 0);
  return kOk;
}

namespace {

class TRecModule : public TModule {
 public:
  bool HasCreateDeviceAndSwapChain() override { return RecordingD3D11.hasEntry; }
  TResult CreateDeviceAndSwapChain(uint32_t driverType, uint32_t flags, const uint32_t* levels, uint32_t count,
                                   uint32_t sdk, const TSwapChainDesc& desc, TSwapChain** swapChain,
                                   TDevice** device) override {
    // Description and feature levels are saved before the result is looked at, so a test can check
    // what was asked for even when creation is set to fail.
    RecordingD3D11.lastDesc = desc;
    RecordingD3D11.lastLevels.assign(levels, levels + count);
    if (RecordingD3D11.createResult != kOk) return RecordingD3D11.createResult;
    auto* d = new TRecDevice();
    d->calls.push_back("D3D11CreateDeviceAndSwapChain" + Join({driverType, flags, count, sdk}));
    // The back buffer's size comes from the test's settings, not from the description, so the two
    // can differ.
    auto* s = new TRecSwapChain(d, RecordingD3D11.backBufferWidth, RecordingD3D11.backBufferHeight);
    RecordingD3D11.device = d;
    RecordingD3D11.swapChain = s;
    *device = d;
    *swapChain = s;
    return kOk;
  }
};

std::unique_ptr<TModule> LoadRecording(const char* name) {
  // The name is noted even when the module is then reported as not there, so a test sees which
  // names were tried and in what order.
  RecordingD3D11.loaded.push_back(name);
  if (!RecordingD3D11.moduleExists) return nullptr;
  return std::make_unique<TRecModule>();
}

}  // namespace

void InstallRecordingD3D11() {
  // Resets the settings as well as the records, so a test has to set its failures and sizes after
  // this call and before the code it tests loads the module.
  RecordingD3D11 = TRecordingD3D11();
  SetModuleLoader(LoadRecording);
}

// Takes out just the loader; what was recorded can still be read until the next install.
void RemoveRecordingD3D11() { SetModuleLoader(nullptr); }

}  // namespace d3d11
