// The Direct3D 9 back end over the recording façade: what it asks of the
// API, call by call.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "render/d3d/native_window.h"
#include "render/d3d/recording_d3d9.h"
#include "render/d3d9/d3d9_device.h"
#include "support/log_capture.h"

using namespace d3d9;

namespace {

// The same arrangement as for Direct3D 11, without a message box hook: the failures tested here
// are looked for in the log. Open makes the device on the recording installed by SetUp and empties
// its call list.
class DX9 : public ::testing::Test {
 public:
  // One window for the whole program: the back end asks SDL for its native handle.
  static void SetUpTestSuite() { window = OpenNativeWindow("d3d9"); }
  static void TearDownTestSuite() {
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void SetUp() override {
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_NE(NativeWindowHandle(window), nullptr) << SDL_GetCurrentVideoDriver() << ": " << SDL_GetError();
    MainWindow = window;
    InstallRecordingD3D9();
  }
  void TearDown() override {
    // The device goes before the recording it was made from.
    dev.reset();
    RemoveRecordingD3D9();
    MainWindow = nullptr;
  }
  void Open() {
    dev = std::make_unique<TGraphicsSubSystemDX9>();
    ASSERT_TRUE(dev->Init());
    rec = RecordingD3D9.device;
    ASSERT_NE(rec, nullptr);
    rec->calls.clear();
  }
  // Gives the last value set for a render state, or 0xDEAD if it was not set. That way a state
  // which should be 0 does not pass merely because nobody touched it.
  uint32_t State(TRenderState s) { return rec->renderStates.count(s) ? rec->renderStates[s] : 0xDEADu; }

  static SDL_Window* window;
  std::unique_ptr<TGraphicsSubSystemDX9> dev;
  TRecDevice9* rec = nullptr;
};
SDL_Window* DX9::window = nullptr;

// Lengths stand before the description and the code, and the code's length counts its newline:
// Record("vs", "#x;0;#size;99999;", "VS30") gives "hlsl3;vs;17;#x;0;#size;99999;5;VS30" and a
// newline.
std::string Record(const std::string& stage, const std::string& desc, const std::string& code) {
  return "hlsl3;" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size() + 1) + ";" +
         code + "\n";
}

// The inputs take 12, 8, 4 and 16 bytes, so they start at 0, 12, 20 and 24. The "KSBIN" header is
// left to the tests, which also build packs with one of the two records missing.
const std::string kVertex = Record(
    "vs", "position;3;4;POSITION;uv;2;4;TEXCOORD2;color;4;1;COLOR;w;4;4;BLENDWEIGHT;#mvp_mat;0;depth;16;#size;17;",
    "VS30");
const std::string kPixel = Record("ps", "#color;0;useTexture;4;_t_texel;0;#size;5;", "PS30");

TEST_F(DX9, InitFailsWithTheReason) {
  // Each case stops Init one step later than the one before: module, entry, runtime, capabilities,
  // device. Missing capabilities fail without a log line, hence the null.
  struct {
    const char* what;
    bool installed, moduleExists, hasEntry, runtime;
    TResult caps, create;
    const char* line;
  } cases[] = {
      {"Linux: no module", false, true, true, true, kOk, kOk, "No D3D9 module found - aborting!\n"},
      {"no entry", true, true, false, true, kOk, kOk, "No Direct3DCreate9 function found - aborting!\n"},
      {"no runtime", true, true, true, false, kOk, kOk, "DirectX runtime library is not installed."},
      {"no caps", true, true, true, true, kNotAvailable, kOk, nullptr},
      {"no device", true, true, true, true, kOk, kNotAvailable, "Could not create Direct3D Device: -2005530518"},
  };
  for (const auto& c : cases) {
    // Puts the recording back after the first case removed it.
    InstallRecordingD3D9();
    if (!c.installed) RemoveRecordingD3D9();
    RecordingD3D9.moduleExists = c.moduleExists;
    RecordingD3D9.hasEntry = c.hasEntry;
    RecordingD3D9.runtime = c.runtime;
    RecordingD3D9.capsResult = c.caps;
    RecordingD3D9.createResult = c.create;
    TLogCapture log(kLogInfo);
    TGraphicsSubSystemDX9 d;
    EXPECT_FALSE(d.Init()) << c.what;
    if (c.line) {
      ASSERT_EQ(log.lines.size(), 1u) << c.what << log.Joined();
      EXPECT_EQ(log.lines[0], c.line) << c.what;
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.what << log.Joined();
    }
    EXPECT_EQ(d.device, nullptr) << c.what;
  }
  InstallRecordingD3D9();
}

TEST_F(DX9, InitPicksTheWindowsAdapter) {
  // Adapters are pairs of name and monitor. In the first case both b and c sit on the window's
  // monitor 2, and the later one, index 2, is taken. In the second nothing matches monitor 7, so
  // adapter 0 is used. Of the flags, 0x40 is hardware and 0x20 software vertex processing; the
  // other three are the same in both.
  struct {
    std::vector<std::pair<std::string, int>> adapters;
    int monitor;
    bool hardware;
    uint32_t adapter, flags;
  } cases[] = {
      {{{"a", 1}, {"b", 2}, {"c", 2}}, 2, true, 2, 0x40 | 0x4 | 0x2 | 0x800},
      {{{"a", 1}, {"b", 3}}, 7, false, 0, 0x20 | 0x4 | 0x2 | 0x800},
  };
  for (const auto& c : cases) {
    InstallRecordingD3D9();
    RecordingD3D9.adapters = c.adapters;
    RecordingD3D9.windowMonitor = c.monitor;
    RecordingD3D9.hardwareTransformAndLight = c.hardware;
    TGraphicsSubSystemDX9 d;
    ASSERT_TRUE(d.Init());
    EXPECT_EQ(RecordingD3D9.createdOnAdapter, c.adapter);
    EXPECT_EQ(RecordingD3D9.createFlags, c.flags);
  }
  Open();
  EXPECT_EQ(RecordingD3D9.loaded.back(), "d3d9.dll");
  EXPECT_EQ(dev->width, 1280);
  EXPECT_EQ(dev->height, 720);
  EXPECT_EQ(RecordingD3D9.parameters.width, 1280u);
  EXPECT_EQ(RecordingD3D9.parameters.format, FormatX8R8G8B8);
  EXPECT_TRUE(RecordingD3D9.parameters.windowed);
  // Direct3D 9 puts pixel centres at whole coordinates, half a pixel away from where texels are
  // centred.
  EXPECT_TRUE(dev->halfPixelOffset);
  EXPECT_TRUE(dev->upsideDown);
  EXPECT_EQ(State(RsCullMode), CullNone);
  EXPECT_EQ(State(RsZEnable), 0u);
  EXPECT_EQ(State(RsAmbient), 0xFFFFFFu);
}

TEST_F(DX9, InfoListsEveryAdapter) {
  // The adapters are set before Init. The info then names both of them, not just the one the
  // device was made on.
  RecordingD3D9.adapters = {{"First card", 1}, {"Second card", 2}};
  dev = std::make_unique<TGraphicsSubSystemDX9>();
  ASSERT_TRUE(dev->Init());
  EXPECT_EQ(dev->GetInfoString(), "[0] First card\n[1] Second card\n");
}

TEST_F(DX9, ClearTakesDepthFromTheTarget) {
  Open();
  dev->SetClearColor(1, 0.5f, 0, 1);
  // The bytes are kept as alpha, red, green, blue, and 0.5 is cut to 127. Put together they are
  // 0xFFFF7F00, the 4294934272 in the expected Clear.
  EXPECT_EQ(dev->clearColour[0], 255);
  EXPECT_EQ(dev->clearColour[1], 255);
  EXPECT_EQ(dev->clearColour[2], 127);
  EXPECT_EQ(dev->clearColour[3], 0);
  dev->Clear(true);  // the back buffer: colour only
  EXPECT_EQ(rec->Last("Clear"), "Clear 1 4294934272 1 0");
  std::unique_ptr<TFramebuffer> target(dev->CreateFramebuffer());
  target->Create(true, true, false, 64, 32);
  ASSERT_TRUE(target->IsValid());
  target->BindAsTarget();
  dev->Clear(false);  // a target with depth: depth too, whatever the argument
  // 3 is the colour flag 1 plus the depth flag 2. Whether depth is cleared depends on the bound
  // target, so true did not add it for the back buffer and false does not drop it here.
  EXPECT_EQ(rec->Last("Clear"), "Clear 3 4294934272 1 0");
}

TEST_F(DX9, BlendAndWrapStates) {
  Open();
  // Zero alpha factors repeat the colour factors, as in the Direct3D 11 back end, and an unknown
  // factor such as 12 becomes 1, Direct3D's zero.
  dev->SetBlendFunc(::BlendOne, BlendInvSrcAlpha, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  EXPECT_EQ(State(RsSrcBlend), 2u);
  EXPECT_EQ(State(RsDestBlend), 6u);
  EXPECT_EQ(State(RsSrcBlendAlpha), 2u);
  EXPECT_EQ(State(RsDestBlendAlpha), 6u);
  EXPECT_EQ(State(RsAlphaBlendEnable), 1u);
  EXPECT_EQ(State(RsSeparateAlphaBlendEnable), 1u);
  dev->SetBlendFunc(static_cast<TBlendFactor>(12), ::BlendOne, BlendSrcAlpha, ::BlendZero);
  EXPECT_EQ(State(RsSrcBlend), 1u);
  EXPECT_EQ(State(RsSrcBlendAlpha), 5u);
  EXPECT_EQ(State(RsDestBlendAlpha), 1u);
  // Every call sets every state.
  int before = rec->Count("SetRenderState");
  dev->SetBlendFunc(::BlendOne, ::BlendZero, ::BlendOne, ::BlendZero);
  // The same factors a second time are sent again in full: two calls of eight states make 16.
  // Nothing is held back as unchanged.
  dev->SetBlendFunc(::BlendOne, ::BlendZero, ::BlendOne, ::BlendZero);
  EXPECT_EQ(rec->Count("SetRenderState") - before, 16);

  std::unique_ptr<::TTexture> t(dev->CreateTexture());
  t->Create(true, true, false, false, 4, 4, 4);
  struct {
    int mode;
    uint32_t address;
  } cases[] = {{3, AddressClamp}, {WrapRepeat, AddressWrap}, {WrapBorder, AddressBorder}, {WrapClamp, AddressClamp}};
  for (const auto& c : cases) {
    t->SetWrap(static_cast<TWrapMode>(c.mode), 1, 1, 1, 1);
    t->Bind(1);
    // Sampler state 1 is the address mode for u, 4 the border colour and 5 the magnification
    // filter. The border stays 0 although SetWrap is given ones.
    EXPECT_EQ(rec->Last("SetSamplerState 1 1"), "SetSamplerState 1 1 " + std::to_string(c.address)) << c.mode;
    EXPECT_EQ(rec->Last("SetSamplerState 1 5"), "SetSamplerState 1 5 1") << c.mode;  // point stays
    EXPECT_EQ(rec->Last("SetSamplerState 1 4"), "SetSamplerState 1 4 0") << c.mode;  // transparent border
  }
}

TEST_F(DX9, TexturesStoreBgra) {
  Open();
  std::unique_ptr<::TTexture> t(dev->CreateTexture());
  t->Create(false, false, false, false, 3, 2, 2);
  auto* tex = static_cast<TRecTexture9*>(static_cast<TTextureDX9*>(t.get())->texture);
  EXPECT_EQ(tex->level0->format, FormatA8R8G8B8);
  const uint8_t rgb[4 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  t->Upload(rgb);
  // A8R8G8B8 lies in memory as blue, green, red, alpha, so 10, 20, 30 becomes 30, 20, 10 with
  // alpha 255 added.
  const uint8_t want[16] = {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 120, 110, 100, 255};
  EXPECT_EQ(std::memcmp(tex->level0->bytes.data(), want, 16), 0);
  std::unique_ptr<::TTexture> rgba(dev->CreateTexture());
  rgba->Create(false, false, false, false, 4, 2, 1);
  const uint8_t px[4] = {1, 2, 3, 4};
  rgba->UpdateRect(1, 0, 1, 1, px);
  auto* rt = static_cast<TRecTexture9*>(static_cast<TTextureDX9*>(rgba.get())->texture);
  // Only the second pixel is written. Red and blue change places, and the given alpha of 4 is
  // kept.
  const uint8_t want2[8] = {0, 0, 0, 0, 3, 2, 1, 4};
  EXPECT_EQ(std::memcmp(rt->level0->bytes.data(), want2, 8), 0);
  TLogCapture log(kLogError);
  // 1 + 2 passes the width of 2, and the next call has a negative y. Both are logged.
  rgba->UpdateRect(1, 0, 2, 1, px);
  rgba->UpdateRect(0, -1, 1, 1, px);
  EXPECT_EQ(log.Count("lies outside"), 2);
  // Float targets hold four float channels.
  std::unique_ptr<::TTexture> f(dev->CreateTexture());
  f->CreateFloatTarget(128, 1);
  auto* ft = static_cast<TRecTexture9*>(static_cast<TTextureDX9*>(f.get())->texture);
  EXPECT_EQ(ft->level0->format, FormatA32B32G32R32F);
  std::vector<float> floats(128 * 4);
  // Sevenths are mostly not whole numbers, so a conversion to bytes on the way would show in the
  // comparison.
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(i) / 7;
  f->Upload(floats.data());
  EXPECT_EQ(std::memcmp(ft->level0->bytes.data(), floats.data(), floats.size() * 4), 0);
}

TEST_F(DX9, BuffersGrowToExactlyTheUpload) {
  Open();
  std::unique_ptr<::TBuffer> b(dev->CreateBuffer(false, false, 100));
  // The id after the call name varies, so the comparison starts at the space behind it: the name
  // has 18 characters and the id begins at 19. 520 is dynamic (512) plus write-only (8), used even
  // though the buffer was not asked for as dynamic.
  EXPECT_EQ(rec->Last("CreateVertexBuffer").substr(rec->Last("CreateVertexBuffer").find(' ', 20)), " 100 520 0");
  std::vector<uint8_t> data(300, 5);
  b->Upload(300, static_cast<const void*>(data.data()));
  auto* dx = static_cast<TBufferDX9*>(b.get());
  // The buffer grows from 100 to exactly 300, with no spare bytes as in the Direct3D 11 back end.
  // Uploading also makes it the current vertex buffer.
  EXPECT_EQ(dx->capacity, 300);
  EXPECT_EQ(static_cast<TRecBuffer9*>(dx->buffer)->bytes.size(), 300u);
  EXPECT_EQ(static_cast<TRecBuffer9*>(dx->buffer)->bytes[299], 5);
  EXPECT_EQ(dev->currentVertexBuffer, dx);
  std::unique_ptr<::TBuffer> ib(dev->CreateBuffer(true, true, 12));
  // 102 is the format of 32-bit indices.
  EXPECT_NE(rec->Last("CreateIndexBuffer").find(" 12 520 102 0"), std::string::npos) << rec->Last("CreateIndexBuffer");
}

TEST_F(DX9, ShadersNeedBothRecords) {
  Open();
  std::unique_ptr<TShader> s(dev->CreateShader());
  ASSERT_TRUE(s->CreateFromPack("KSBIN\n" + kVertex + kPixel, "made-up.bin"));
  EXPECT_EQ(rec->Count("CreatePixelShader PS30"), 1);
  EXPECT_EQ(rec->Count("CreateVertexShader VS30"), 1);
  // Types by count (four bytes: UBYTE4), usage by semantic, TEXCOORD2 index 2, the end element.
  EXPECT_EQ(rec->Last("CreateVertexDeclaration"),
            "CreateVertexDeclaration 0 0 2 0 0; 0 12 1 5 2; 0 20 5 10 0; 0 24 3 1 0; 255 0 17 0 0;");
  auto* dx = static_cast<TShaderDX9*>(s.get());
  float colour[4];
  std::memcpy(colour, dx->pixelImage.data(), 16);
  // The colour starts out as ones before anything is set.
  EXPECT_EQ(colour[0], 1.0f);
  EXPECT_EQ(colour[3], 1.0f);
  // The pixel constants are float registers, so the integer is stored as 1.0. useTexture has
  // offset 4, which is byte 16.
  s->SetInt("useTexture", 1);
  float use;
  std::memcpy(&use, dx->pixelImage.data() + 16, 4);
  EXPECT_EQ(use, 1.0f);

  TLogCapture log(kLogError);
  std::unique_ptr<TShader> half(dev->CreateShader());
  rec->calls.clear();
  EXPECT_FALSE(half->CreateFromPack("KSBIN\n" + kPixel, "half.bin"));
  EXPECT_EQ(rec->Count("CreatePixelShader PS30"), 1);  // made, then let go
  EXPECT_FALSE(half->IsValid());
  EXPECT_FALSE(half->CreateFromPack("KSBIN\n" + kVertex, "other-half.bin"));
  // 99999 floats would need 25000 registers of four floats, far more than the 256 that shader
  // model 3 promises for vertices.
  EXPECT_FALSE(half->CreateFromPack("KSBIN\n" + Record("vs", "#x;0;#size;99999;", "VS30") + kPixel, "huge.bin"));
  EXPECT_FALSE(half->IsValid());
  rec->failNext["CreateVertexShader"] = kInvalidCall;
  EXPECT_FALSE(half->CreateFromPack("KSBIN\n" + kVertex + kPixel, "failing.bin"));
  EXPECT_FALSE(half->IsValid());
  EXPECT_EQ(log.Count(" 8876086c"), 1) << log.Joined();
}

// Vertex inputs that no declaration type holds refuse the pack with a line
// naming it and the input; no vertex shader or declaration is made.
TEST_F(DX9, VertexInputsNoTypeHoldsRefuseThePack) {
  Open();
  // Counts outside 1 to 4, empty components and a negative size are refused. In the first input
  // the product 307075672 * 42 does not fit an int either.
  for (const char* input : {"uv;307075672;42;TEXCOORD0;", "uv;5;4;TEXCOORD0;", "uv;0;4;TEXCOORD0;", "uv;2;0;TEXCOORD0;",
                            "uv;2;-2147483648;TEXCOORD0;"}) {
    SCOPED_TRACE(input);
    TLogCapture log(kLogError);
    // Cleared in each round, so that the zero counts below concern this pack alone.
    rec->calls.clear();
    std::unique_ptr<TShader> s(dev->CreateShader());
    EXPECT_FALSE(s->CreateFromPack(
        "KSBIN\n" + Record("vs", std::string("position;3;4;POSITION;") + input + "#size;4;", "VS30") + kPixel,
        "inputs.bin"));
    EXPECT_FALSE(s->IsValid());
    EXPECT_EQ(rec->Count("CreateVertexShader"), 0);
    EXPECT_EQ(rec->Count("CreateVertexDeclaration"), 0);
    ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
    EXPECT_NE(log.lines[0].find("shader inputs.bin: the vertex input uv has "), std::string::npos) << log.lines[0];
  }
}

TEST_F(DX9, DrawsSendBothConstantImagesInFull) {
  Open();
  std::unique_ptr<TShader> s(dev->CreateShader());
  ASSERT_TRUE(s->CreateFromPack("KSBIN\n" + kVertex + kPixel, "made-up.bin"));
  std::unique_ptr<::TBuffer> vb(dev->CreateBuffer(false, true, 256)), ib(dev->CreateBuffer(true, true, 64));
  const float v[16] = {};
  const uint32_t idx[6] = {0, 1, 2, 2, 1, 3};
  vb->Upload(64, v);
  ib->Upload(24, idx);
  s->Use();
  dev->SetVertexAttribute(0, 3, 24, 0, 4);
  struct {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and are handed the
    // device.
    void (*draw)(TGraphicsSubSystemDX9&);
    const char* want;
  } cases[] = {
      {"triangles", [](TGraphicsSubSystemDX9& d) { d.DrawTriangles(3, 6); }, "DrawPrimitive 4 3 2"},
      {"lines", [](TGraphicsSubSystemDX9& d) { d.DrawLines(0, 4); }, "DrawPrimitive 2 0 2"},
      {"indexed triangles", [](TGraphicsSubSystemDX9& d) { d.DrawIndexedTriangles(0, 6); },
       "DrawIndexedPrimitive 4 0 0 6 0 2"},
      {"indexed lines", [](TGraphicsSubSystemDX9& d) { d.DrawIndexedLines(2, 4); }, "DrawIndexedPrimitive 2 0 0 4 2 2"},
  };
  // Direct3D 9 counts primitives, not vertices: 6 vertices make 6 / 3 = 2 triangles and 4 make 4 /
  // 2 = 2 lines. Indexed calls also carry the vertex count and put the first index just before the
  // primitive count.
  for (const auto& c : cases) {
    rec->calls.clear();
    c.draw(*dev);
    EXPECT_EQ(rec->Last("Draw"), c.want) << c.what;
    EXPECT_EQ(rec->Last("SetStreamSource").substr(rec->Last("SetStreamSource").rfind(' ')), " 24") << c.what;
    // Changed or not: 80 bytes are five registers, 32 are two.
    EXPECT_EQ(rec->Last("SetVertexShaderConstantF"), "SetVertexShaderConstantF 0 5") << c.what;
    // Five pixel floats are 20 bytes, padded to 32, which is two registers. Both images go out
    // with every draw here, unlike in Direct3D 11, where unchanged ones stay.
    EXPECT_EQ(rec->Last("SetPixelShaderConstantF"), "SetPixelShaderConstantF 0 2") << c.what;
  }
  EXPECT_EQ(rec->lastPixelConstants[0], 1.0f);
  dev->DrawLineLoop(0, 4);
  // The last draw is still the one from the final round, so the line loop has drawn nothing.
  EXPECT_EQ(rec->Last("Draw"), "DrawIndexedPrimitive 2 0 0 4 2 2");
}

TEST_F(DX9, ScissorDepthCullingAndTargets) {
  Open();
  std::unique_ptr<TFramebuffer> target(dev->CreateFramebuffer());
  target->Create(true, false, false, 640, 480);
  target->BindAsTarget();
  dev->EnableScissor(10, 20, 100, 50);
  // Flipped against the target's height: 480 - 20 - 50 = 410 and 480 - 20 = 460. Disabling below
  // switches the test off instead of setting a full-size rectangle.
  EXPECT_EQ(rec->Last("SetScissorRect"), "SetScissorRect 10 410 110 460");
  EXPECT_EQ(State(RsScissorTestEnable), 1u);
  dev->DisableScissor();
  EXPECT_EQ(State(RsScissorTestEnable), 0u);
  dev->SetDepthTest(true);
  EXPECT_EQ(State(RsZEnable), 1u);
  dev->SetCulling(true);
  EXPECT_EQ(State(RsCullMode), CullClockwise);
  dev->SetCulling(false);
  EXPECT_EQ(State(RsCullMode), CullNone);
  std::unique_ptr<TFramebuffer> other(dev->CreateFramebuffer());
  other->Create(true, false, false, 640, 480);
  target->BlitTo(other.get());
  // The ids are read before the target is destroyed. The source's id is needed again afterwards to
  // recognise its texture.
  int from = static_cast<TRecSurface9*>(static_cast<TFramebufferDX9*>(target.get())->surface)->id;
  int to = static_cast<TRecSurface9*>(static_cast<TFramebufferDX9*>(other.get())->surface)->id;
  EXPECT_EQ(rec->Last("StretchRect"), "StretchRect " + std::to_string(from) + " " + std::to_string(to) + " 0");
  // The taken texture shares the target's texture and outlives it.
  std::unique_ptr<::TTexture> taken(target->TakeColourTexture());
  ASSERT_NE(taken, nullptr);
  target.reset();
  ASSERT_TRUE(taken->IsValid());
  taken->Bind(0);
  EXPECT_EQ(rec->Last("SetTexture"), "SetTexture 0 " + std::to_string(from));
  EXPECT_EQ(taken->width, 640);
}

TEST_F(DX9, ReadPixelsAndPresent) {
  Open();
  TRecSurface9* back = rec->backBuffer;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      uint8_t* p = &back->bytes[static_cast<size_t>((y * 1280 + x) * 4)];
      p[0] = static_cast<uint8_t>(x);       // blue
      p[1] = static_cast<uint8_t>(y);       // green
      p[2] = static_cast<uint8_t>(y >> 8);  // red
    }
  uint8_t out[2 * 2 * 3];
  ASSERT_TRUE(dev->ReadPixels(5, 300, 2, 2, out));
  // The lower row (301) first, as red, green, blue.
  EXPECT_EQ(out[0], 301 >> 8);
  EXPECT_EQ(out[1], static_cast<uint8_t>(301));
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[7], static_cast<uint8_t>(300));
  TLogCapture log(kLogError);
  // 1279 + 2 is 1281, one column past the edge.
  EXPECT_FALSE(dev->ReadPixels(1279, 0, 2, 1, out));
  dev->BeginFrame();
  dev->Present();
  // The scene has to be closed before Present, so EndScene is the call just before it.
  EXPECT_EQ(rec->calls[rec->calls.size() - 2], "EndScene");
  EXPECT_EQ(rec->Last("Present"), "Present 1280 720 1280 720");
  rec->presentResult = kDeviceLost;
  // A lost device is logged and the program goes on, whereas the Direct3D 11 back end ends it.
  dev->Present();
  EXPECT_EQ(log.Count("device lost"), 1);
}

}  // namespace
