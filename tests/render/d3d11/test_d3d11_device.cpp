// The Direct3D 11 back end over the recording façade: what it asks of the
// API, call by call.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "render/d3d/native_window.h"
#include "render/d3d/recording_d3d11.h"
#include "render/d3d11/d3d11_device.h"
#include "render/graphics_manager.h"
#include "support/log_capture.h"

using namespace d3d11;

namespace {

// One message box as the hook caught it, kept so that a test can compare caption and text after
// the call that raised it.
struct TBox2 {
  std::string caption, text;
};

// SetUp installs a fresh recording module, and a test that needs a device calls Open. The device's
// API calls then land as strings in rec->calls, which the tests read directly or through Count and
// Last. dev is owned here, while rec is borrowed from the recording.
class DX11 : public ::testing::Test {
 public:
  // One window for the whole program: the back end asks SDL for its native
  // handle.
  static void SetUpTestSuite() { window = OpenNativeWindow("d3d11"); }
  // The window is null when opening it failed, so it is checked first. It has to go before the
  // video subsystem that made it shuts down.
  static void TearDownTestSuite() {
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void SetUp() override {
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_NE(NativeWindowHandle(window), nullptr) << SDL_GetCurrentVideoDriver() << ": " << SDL_GetError();
    MainWindow = window;
    // gtest builds a new fixture object for every test, so the static pointer must be aimed at
    // this object's list again. The hook below captures nothing and reaches the list only through
    // this pointer.
    boxes = &shown;
    SetD3DMessageBoxHook([](const std::string& caption, const std::string& text) {
      // Also on stderr, where a death test can see it.
      std::fprintf(stderr, "box [%s] %s\n", caption.c_str(), text.c_str());
      boxes->push_back({caption, text});
    });
    InstallRecordingD3D11();
  }
  // Shaders, buffers and textures made in a test body are locals and are gone by now. The device
  // is destroyed while the recording module is still installed, and the hook is taken out after
  // it, so a box raised during destruction would still be caught.
  void TearDown() override {
    dev.reset();
    RemoveRecordingD3D11();
    SetD3DMessageBoxHook(nullptr);
    MainWindow = nullptr;
  }
  // A device made through the recording module; its calls start empty.
  void Open() {
    dev = std::make_unique<TGraphicsSubSystemDX11>();
    ASSERT_TRUE(dev->Init());
    // Init is what creates the recording device, so the pointer can be taken only afterwards.
    // Clearing the calls drops what Init recorded, so that later counts speak about the test's own
    // steps.
    rec = RecordingD3D11.device;
    ASSERT_NE(rec, nullptr);
    rec->calls.clear();
  }

  static SDL_Window* window;
  std::unique_ptr<TGraphicsSubSystemDX11> dev;
  TRecDevice* rec = nullptr;
  std::vector<TBox2> shown;
  static std::vector<TBox2>* boxes;
};
std::vector<TBox2>* DX11::boxes = nullptr;
SDL_Window* DX11::window = nullptr;

// Builds one record: format tag, stage, length of the description, description, length of the
// code, code. The code length includes the closing newline: Record("ps", "", "DXBC-ps") gives
// "hlsl4;ps;0;8;DXBC-ps" and a newline, where 8 is 7 characters plus 1.
std::string Record(const std::string& stage, const std::string& desc, const std::string& code) {
  return "hlsl4;" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size() + 1) + ";" +
         code + "\n";
}

// A vertex input is a name, a component count, the bytes per component and a semantic. A # opens
// the uniforms, given as name and offset in floats: the matrix fills floats 0 to 15 and depth is
// float 16, hence the #size of 17.
const std::string kPack =
    "KSBIN\n" +
    Record("vs", "position;2;4;POSITION;uv;2;4;TEXCOORD1;color;4;1;COLOR;#mvp_mat;0;depth;16;#size;17;", "DXBC-vs") +
    Record("ps", "#color;0;_t_texel;0;#size;4;", "DXBC-ps");

TEST_F(DX11, InitFailsWithTheReason) {
  // The fields after the name decide how far Init gets: finding the module, finding its entry,
  // creating the device, having a window. A null line stands for a failure that logs nothing.
  struct {
    const char* what;
    bool installed, moduleExists, hasEntry;
    TResult create;
    bool window;
    const char* line;
  } cases[] = {
      {"Linux: no module", false, true, true, kOk, true, "No D3D11 module found - aborting!\n"},
      {"module without its entry", true, true, false, kOk, true,
       "No D3D11CreateDeviceAndSwapChain function found - aborting!\n"},
      {"no device", true, true, true, static_cast<TResult>(0x887A0004u), true,
       "D3D_FEATURE_LEVEL_10_0 needs to be supported for DX11. HRESULT: 887a0004\nYou can start with OpenGL or DX9 by "
       "adding \"-dev gl\" or \"-dev dx9\" to the command line."},
      {"no window", true, true, true, kOk, false, nullptr},
  };
  for (const auto& c : cases) {
    // The first case takes the recording away, so every round puts it back before choosing its own
    // settings.
    InstallRecordingD3D11();
    if (!c.installed) RemoveRecordingD3D11();
    RecordingD3D11.moduleExists = c.moduleExists;
    RecordingD3D11.hasEntry = c.hasEntry;
    RecordingD3D11.createResult = c.create;
    MainWindow = c.window ? window : nullptr;
    TLogCapture log(kLogInfo);
    TGraphicsSubSystemDX11 d;
    EXPECT_FALSE(d.Init()) << c.what;
    if (c.line) {
      ASSERT_EQ(log.lines.size(), 1u) << c.what << log.Joined();
      EXPECT_EQ(log.lines[0], c.line) << c.what;
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.what << log.Joined();
    }
    // A failed Init must leave no device behind, because an Init that finds one already there
    // reports success without doing anything, as the next test shows.
    EXPECT_EQ(d.device, nullptr) << c.what;
  }
  MainWindow = window;
  InstallRecordingD3D11();
}

TEST_F(DX11, InitMakesDeviceSwapChainAndBackBufferView) {
  dev = std::make_unique<TGraphicsSubSystemDX11>();
  ASSERT_TRUE(dev->Init());
  rec = RecordingD3D11.device;
  EXPECT_EQ(RecordingD3D11.loaded, std::vector<std::string>{"d3d11.dll"});
  // The 3 is the number of feature levels offered, checked on the next line, and the 7 is the SDK
  // version of Direct3D 11.
  EXPECT_EQ(rec->calls[0], "D3D11CreateDeviceAndSwapChain 1 1 3 7");
  // Levels 11.0, 10.1 and 10.0. Direct3D takes the first one that the hardware supports, so the
  // order is the preference, and 10.0 is the least that will do.
  EXPECT_EQ(RecordingD3D11.lastLevels, (std::vector<uint32_t>{0xB000, 0xA100, 0xA000}));
  EXPECT_TRUE(RecordingD3D11.lastDesc.windowed);
  // With a width of 0, DXGI takes the size from the window's client area.
  EXPECT_EQ(RecordingD3D11.lastDesc.width, 0u);
  EXPECT_EQ(RecordingD3D11.lastDesc.format, FormatRgba8Unorm);
  // Flags 1 and 2 together keep DXGI from watching the window's messages and from switching to
  // full screen on Alt+Enter.
  EXPECT_EQ(rec->Count("MakeWindowAssociation 3"), 1);
  // 1000 is the recording's id for the back buffer. The same number turns up wherever a test
  // expects the back buffer to be bound or cleared.
  EXPECT_EQ(rec->Count("CreateRenderTargetView 1000"), 1);
  EXPECT_EQ(dev->windowWidth, 320);
  EXPECT_EQ(dev->windowHeight, 200);
  EXPECT_TRUE(dev->upsideDown);
  // Direct3D 10 and later place pixel centres at half coordinates, so no shift is needed. Direct3D
  // 9 places them at whole ones, and its test expects true.
  EXPECT_FALSE(dev->halfPixelOffset);
  // Only one device: a second Init changes nothing.
  rec->calls.clear();
  EXPECT_TRUE(dev->Init());
  EXPECT_TRUE(rec->calls.empty());
  EXPECT_EQ(dev->GetMaxTextureSize(), 16384);
  // 3 shifted left by 30 is 3221225472, more than a signed 32-bit int holds, hence the 64-bit
  // value. In megabytes that is 3 * 1024 = 3072.
  rec->adapterMemory = uint64_t{3} << 30;
  EXPECT_EQ(dev->GetInfoString(), "Recording adapter 3072MB dedicated");
}

TEST_F(DX11, BlendStatesFollowTheFactors) {
  Open();
  dev->SetBlendFunc(BlendZero, BlendZero, BlendZero, BlendZero);  // the initial factors
  EXPECT_EQ(rec->Count("CreateBlendState"), 0);
  // Two zero alpha factors take over the colour factors, so 2 (one) and 6 (inverse source alpha)
  // appear twice. The 15 at the end of the bind is the write mask for all four channels.
  dev->SetBlendFunc(::BlendOne, BlendInvSrcAlpha, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  EXPECT_EQ(rec->Last("CreateBlendState"), "CreateBlendState 2 6 2 6");
  EXPECT_EQ(rec->Last("OMSetBlendState"), "OMSetBlendState blend 1 2 6 2 6 15");
  dev->SetBlendFunc(::BlendOne, BlendInvSrcAlpha, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  EXPECT_EQ(rec->Count("CreateBlendState"), 1);
  // Factors that the mapping does not know, 12 and -3, become 1, which is Direct3D's zero. An
  // alpha factor that is given stands for itself: source alpha is 5 while the colour source is 1.
  dev->SetBlendFunc(static_cast<TBlendFactor>(12), ::BlendOne, BlendSrcAlpha, static_cast<TBlendFactor>(-3));
  EXPECT_EQ(rec->Last("CreateBlendState"), "CreateBlendState 1 2 5 1");
}

TEST_F(DX11, ScissorCountsYFromTheBottom) {
  Open();
  std::unique_ptr<TFramebuffer> target(dev->CreateFramebuffer());
  EXPECT_FALSE(target->IsValid());
  target->Create(true, false, false, 640, 480);
  ASSERT_TRUE(target->IsValid());
  target->BindAsTarget();
  EXPECT_EQ(dev->GetCurrentTarget(), target.get());
  // Direct3D counts from the top, so with a height of 480 the first case gives top 480 - 20 - 50 =
  // 410 and bottom 480 - 20 = 460. A negative origin moves to 0 without shortening the size: right
  // is 30, not 25. A negative size becomes 1, so the last box is 4 to 5 by 475 to 476.
  struct {
    int x, y, w, h;
    const char* want;
  } cases[] = {{10, 20, 100, 50, "RSSetScissorRect 10 410 110 460"},
               {-5, -8, 30, 40, "RSSetScissorRect 0 440 30 480"},
               {4, 4, -2, -9, "RSSetScissorRect 4 475 5 476"}};
  for (const auto& c : cases) {
    dev->EnableScissor(c.x, c.y, c.w, c.h);
    EXPECT_EQ(rec->Last("RSSetScissorRect"), c.want);
  }
  dev->DisableScissor();  // the whole window, even with a target bound
  EXPECT_EQ(rec->Last("RSSetScissorRect"), "RSSetScissorRect 0 0 320 200");
  dev->BindBackBuffer();
  EXPECT_EQ(dev->GetCurrentTarget(), nullptr);
  // The flip now uses the window's height of 200 in place of the target's 480: top 200 - 20 - 50 =
  // 130, bottom 200 - 20 = 180.
  dev->EnableScissor(10, 20, 100, 50);
  EXPECT_EQ(rec->Last("RSSetScissorRect"), "RSSetScissorRect 10 130 110 180");
}

TEST_F(DX11, WrapKeepsTheFilter) {
  Open();
  std::unique_ptr<TTexture> t(dev->CreateTexture());
  t->Create(true, true, false, false, 4, 8, 8);
  ASSERT_TRUE(t->IsValid());
  EXPECT_EQ(rec->Last("CreateSamplerState"), "CreateSamplerState 0 4 4 4");  // point, border
  // The first number is the filter, the other three are the address modes for u, v and w: 1 wraps,
  // 3 clamps, 4 takes the border colour. SetWrap makes a new sampler, so it has to carry over the
  // filter, 0 for point sampling.
  struct {
    int mode;
    const char* want;
  } cases[] = {{3, "CreateSamplerState 0 3 3 3"},
               {WrapRepeat, "CreateSamplerState 0 1 1 1"},
               {WrapBorder, "CreateSamplerState 0 4 4 4"},
               {WrapClamp, "CreateSamplerState 0 3 3 3"}};
  for (const auto& c : cases) {
    t->SetWrap(static_cast<TWrapMode>(c.mode), 1, 0, 0, 1);
    EXPECT_EQ(rec->Last("CreateSamplerState"), c.want) << c.mode;
  }
  // Bind sends the sampler of the last SetWrap: slot 2, filter 0, clamping.
  t->Bind(2);
  EXPECT_EQ(rec->Last("PSSetSampler"), "PSSetSampler 2 0 3 255");
  std::unique_ptr<TTexture> linear(dev->CreateTexture());
  linear->Create(false, false, false, false, 4, 8, 8);
  // 21 is linear filtering throughout, so the filter kept is the one chosen at creation and not a
  // fixed value.
  linear->SetWrap(WrapRepeat, 0, 0, 0, 0);
  EXPECT_EQ(rec->Last("CreateSamplerState"), "CreateSamplerState 21 1 1 1");
}

TEST_F(DX11, TexturesStoreRgbaAndRefuseRectanglesOutside) {
  Open();
  std::unique_ptr<TTexture> t(dev->CreateTexture());
  t->Create(false, false, false, false, 3, 4, 2);
  auto* tex = static_cast<TRecResource*>(static_cast<TTextureDX11*>(t.get())->texture);
  EXPECT_EQ(tex->texture.format, FormatRgba8Unorm);
  const uint8_t rgb[2 * 3] = {10, 20, 30, 40, 50, 60};
  // The box is left 1, top 1, right 3, bottom 2, with right and bottom exclusive. Three channels
  // are widened to four before the upload, so a row of two pixels is 8 bytes. In the 4-pixel-wide
  // texture the data starts at pixel 4 + 1, byte 20, and alpha is filled with 255.
  t->UpdateRect(1, 1, 2, 1, rgb);
  EXPECT_EQ(rec->Last("UpdateSubresource"), "UpdateSubresource " + std::to_string(tex->id) + " 1 1 3 2 8");
  const uint8_t want[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  EXPECT_EQ(std::memcmp(&tex->bytes[(4 + 1) * 4], want, 8), 0);
  TLogCapture log(kLogError);
  int before = rec->Count("UpdateSubresource");
  // In order: 3 + 2 passes the width of 4, 1 + 2 passes the height of 2, then a negative x, an
  // empty width, and the largest int as width. Each is refused with one log line and no upload.
  const int outside[][4] = {{3, 0, 2, 1}, {0, 1, 1, 2}, {-1, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0x7FFFFFFF, 1}};
  for (const auto& r : outside) t->UpdateRect(r[0], r[1], r[2], r[3], rgb);
  EXPECT_EQ(rec->Count("UpdateSubresource"), before);
  EXPECT_EQ(log.Count("lies outside"), 5);
  // Float targets take 16 bytes a pixel.
  std::unique_ptr<TTexture> f(dev->CreateTexture());
  f->CreateFloatTarget(128, 1);
  // One row of 128 pixels at 16 bytes gives the row pitch of 2048 expected below.
  std::vector<float> floats(128 * 4, 0.5f);
  f->Upload(floats.data());
  auto* ft = static_cast<TRecResource*>(static_cast<TTextureDX11*>(f.get())->texture);
  EXPECT_EQ(ft->texture.format, FormatRgba32Float);
  EXPECT_EQ(rec->Last("UpdateSubresource"), "UpdateSubresource " + std::to_string(ft->id) + " 0 0 128 1 2048");
}

TEST_F(DX11, BuffersGrowOrKeepTheirFirstContent) {
  Open();
  // With a size of 0 nothing is created until the first upload. This buffer is not dynamic, so
  // that upload fixes size and content, and the second one, though larger, is ignored.
  std::unique_ptr<TBuffer> fixed(dev->CreateBuffer(false, false, 0));
  EXPECT_EQ(rec->Count("CreateBuffer"), 0);
  const uint8_t first[4] = {1, 2, 3, 4}, second[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  fixed->Upload(4, static_cast<const void*>(first));
  fixed->Upload(8, static_cast<const void*>(second));
  EXPECT_EQ(rec->Count("CreateBuffer"), 1);
  auto* b = static_cast<TRecResource*>(static_cast<TBufferDX11*>(fixed.get())->buffer);
  EXPECT_EQ(b->bytes, std::vector<uint8_t>(first, first + 4));
  EXPECT_EQ(b->buffer.usage, UsageDefault);

  std::unique_ptr<TBuffer> dynamic(dev->CreateBuffer(true, true, 200));
  auto* d = static_cast<TBufferDX11*>(dynamic.get());
  // The reference points into the first buffer's record. Its fields are read before the 300-byte
  // upload, which puts another buffer in its place.
  const TBufferDesc& made = static_cast<TRecResource*>(d->buffer)->buffer;
  EXPECT_EQ(made.byteWidth, 200u);
  EXPECT_EQ(made.usage, UsageDynamic);
  EXPECT_EQ(made.bindFlags, BindIndexBuffer);
  EXPECT_EQ(made.cpuAccess, CpuWrite);
  std::vector<uint8_t> data(300, 7);
  dynamic->Upload(300, static_cast<const void*>(data.data()));
  // Growing leaves 16 bytes to spare: 300 + 16 = 316. The 100-byte upload further down fits and
  // creates nothing.
  EXPECT_EQ(d->capacity, 316);
  EXPECT_EQ(static_cast<TRecResource*>(d->buffer)->bytes.size(), 316u);
  EXPECT_EQ(static_cast<TRecResource*>(d->buffer)->bytes[299], 7);
  EXPECT_EQ(dev->currentIndexBuffer, d);
  // A smaller upload reuses the buffer.
  int creations = rec->Count("CreateBuffer");
  dynamic->Upload(100, static_cast<const void*>(data.data()));
  EXPECT_EQ(rec->Count("CreateBuffer"), creations);
  // A failed Map is reported and copies nothing.
  rec->failNext["Map"] = kDeviceHung;
  dynamic->Upload(10, static_cast<const void*>(second));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("result: 887a0006"), std::string::npos) << shown[0].text;
  EXPECT_EQ(static_cast<TRecResource*>(d->buffer)->bytes[0], 7);
}

TEST_F(DX11, ShadersComeFromHlsl4Records) {
  Open();
  std::unique_ptr<TShader> s(dev->CreateShader());
  ASSERT_TRUE(s->CreateFromPack(kPack, "made-up.bin"));
  EXPECT_TRUE(s->IsValid());
  // The code without the record's closing newline.
  EXPECT_EQ(rec->Count("CreatePixelShader DXBC-ps"), 1);
  EXPECT_EQ(rec->Count("CreateVertexShader DXBC-vs"), 1);
  // TEXCOORD1 is TEXCOORD index 1, a colour of bytes RGBA8 UINT; offsets add up.
  EXPECT_EQ(rec->Last("CreateInputLayout"),
            "CreateInputLayout DXBC-vs POSITION 0 16 0 0 TEXCOORD 1 16 0 8 COLOR 0 30 0 16");
  auto* dx = static_cast<TShaderDX11*>(s.get());
  // Constant buffers come in multiples of 16 bytes: 17 floats are 68 bytes, rounded up to 80,
  // while the pixel stage's 4 floats are exactly 16.
  EXPECT_EQ(dx->vertexImage.size(), 80u);
  EXPECT_EQ(dx->pixelImage.size(), 16u);
  // A texture's location is its slot. The matrix lives in the constant image and is answered with
  // -1.
  EXPECT_EQ(s->GetUniformLocation("_t_texel"), 0);
  EXPECT_EQ(s->GetUniformLocation("mvp_mat"), -1);

  TLogCapture log(kLogError);
  std::unique_ptr<TShader> none(dev->CreateShader());
  EXPECT_FALSE(none->CreateFromPack("", "empty.bin"));
  EXPECT_FALSE(none->CreateFromPack("KSBIN\n" + Record("ps", "", "DXBC-ps"), "half.bin"));
  EXPECT_FALSE(none->IsValid());
  EXPECT_EQ(log.Count("Shader Binary doesnt contain hlsl4 half.bin"), 1);
  EXPECT_FALSE(none->Load("textured.bin"));  // the built-in packs hold no Direct3D code
  // An image no constant buffer can hold refuses the pack before anything is made.
  int made = rec->Count("CreatePixelShader");
  // 2147483647 floats take four times as many bytes, which no int holds. The unchanged count shows
  // that the vertex record's size is checked before even the pixel shader is created.
  EXPECT_FALSE(none->CreateFromPack(
      "KSBIN\n" + Record("vs", "#x;0;#size;2147483647;", "DXBC-vs") + Record("ps", "#y;0;#size;4;", "DXBC-ps"),
      "huge.bin"));
  EXPECT_EQ(rec->Count("CreatePixelShader"), made);
  EXPECT_FALSE(none->CompileSource("x", "y", nullptr, nullptr));
}

// A pack's vertex inputs are outside data: sizes that no input format holds
// (whose products would pass an int) refuse the pack, with a line naming it
// and the input, before anything is made.
TEST_F(DX11, VertexInputsNoFormatHoldsRefuseThePack) {
  Open();
  // The first product, 307075672 * 42, is 12897178224. The others fail on one number alone: counts
  // of 5, 0 and -3, and component sizes of 0, 8 and the smallest int. Record works out the lengths
  // itself, so the record is well formed and the refusal comes from the input.
  const char* const inputs[] = {"uv;307075672;42;TEXCOORD0;", "uv;5;4;TEXCOORD0;", "uv;0;4;TEXCOORD0;",
                                "uv;-3;4;TEXCOORD0;",         "uv;2;0;TEXCOORD0;", "uv;2;8;TEXCOORD0;",
                                "uv;2;-2147483648;TEXCOORD0;"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    TLogCapture log(kLogError);
    const int made = rec->Count("Create");
    std::unique_ptr<TShader> s(dev->CreateShader());
    EXPECT_FALSE(s->CreateFromPack(
        "KSBIN\n" + Record("vs", std::string("position;2;4;POSITION;") + input + "#size;4;", "DXBC-vs") +
            Record("ps", "#size;4;", "DXBC-ps"),
        "inputs.bin"));
    EXPECT_FALSE(s->IsValid());
    EXPECT_EQ(rec->Count("Create"), made);
    ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
    EXPECT_NE(log.lines[0].find("shader inputs.bin: the vertex input uv has "), std::string::npos) << log.lines[0];
  }
  // The largest input of all, four floats, is taken.
  std::unique_ptr<TShader> s(dev->CreateShader());
  EXPECT_TRUE(s->CreateFromPack(
      "KSBIN\n" + Record("vs", "p;4;4;POSITION;c;4;1;COLOR;#size;4;", "DXBC-vs") + Record("ps", "#size;4;", "DXBC-ps"),
      "inputs.bin"));
}

TEST_F(DX11, FailedCreationsReportAndLeaveTheShaderInvalid) {
  Open();
  // Each creation step fails once in turn. Exactly one log line and one box show that loading
  // stops at the first failure.
  for (const char* call : {"CreatePixelShader", "CreateVertexShader", "CreateInputLayout", "CreateBuffer"}) {
    shown.clear();
    rec->failNext[call] = kInvalidArg;
    TLogCapture log(kLogError);
    std::unique_ptr<TShader> s(dev->CreateShader());
    EXPECT_FALSE(s->CreateFromPack(kPack, "made-up.bin")) << call;
    EXPECT_FALSE(s->IsValid()) << call;
    ASSERT_EQ(log.lines.size(), 1u) << call << log.Joined();
    EXPECT_NE(log.lines[0].find("d3d11_device.cpp "), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(" 80070057"), std::string::npos) << log.lines[0];
    ASSERT_EQ(shown.size(), 1u) << call;
    EXPECT_EQ(shown[0].caption, "");
    // rfind from position 0 asks whether the text starts with the prefix.
    EXPECT_EQ(shown[0].text.rfind("DX Error ", 0), 0u) << shown[0].text;
    EXPECT_NE(shown[0].text.find("result: 80070057"), std::string::npos) << shown[0].text;
  }
}

TEST_F(DX11, ConstantsAreCommittedOnlyWhenChanged) {
  Open();
  std::unique_ptr<TShader> s(dev->CreateShader());
  ASSERT_TRUE(s->CreateFromPack(kPack, "made-up.bin"));
  auto* dx = static_cast<TShaderDX11*>(s.get());
  int vcb = static_cast<TRecResource*>(dx->vertexConstants)->id,
      pcb = static_cast<TRecResource*>(dx->pixelConstants)->id;
  std::unique_ptr<TBuffer> vb(dev->CreateBuffer(false, true, 256));
  const float v[12] = {};
  vb->Upload(48, v);
  s->Use();
  dev->SetVertexAttribute(0, 2, 20, 0, 4);
  rec->calls.clear();
  dev->DrawTriangles(0, 6);
  int vbId = static_cast<TRecResource*>(static_cast<TBufferDX11*>(vb.get())->buffer)->id;
  // Everything the draw depends on is bound before Draw. A new shader's two constant images both
  // count as changed, so both are mapped; the 4 after the id is write-discard, which gives up the
  // old content. Topology 4 is a triangle list, and Draw takes the count before the start.
  std::vector<std::string> want = {"IASetVertexBuffer " + std::to_string(vbId) + " 20 0",
                                   "IASetPrimitiveTopology 4",
                                   "Map " + std::to_string(vcb) + " 4",
                                   "Unmap " + std::to_string(vcb),
                                   "Map " + std::to_string(pcb) + " 4",
                                   "Unmap " + std::to_string(pcb),
                                   "VSSetConstantBuffer 0 " + std::to_string(vcb),
                                   "PSSetConstantBuffer 0 " + std::to_string(pcb),
                                   "Draw 6 0"};
  EXPECT_EQ(rec->calls, want);
  rec->calls.clear();
  // Nothing was set since the last draw, so no constants are mapped. Start 2 and count 4 arrive as
  // "Draw 4 2", and 2 is the line list.
  dev->DrawLines(2, 4);
  EXPECT_EQ(rec->Count("Map"), 0);
  EXPECT_EQ(rec->Last("Draw"), "Draw 4 2");
  EXPECT_EQ(rec->Last("IASetPrimitiveTopology"), "IASetPrimitiveTopology 2");
  // color is a pixel uniform only.
  s->SetVec4("color", 1, 0.5f, 0.25f, 1);
  rec->calls.clear();
  dev->DrawTriangles(0, 3);
  EXPECT_EQ(rec->Count("Map"), 1);
  EXPECT_EQ(rec->Last("Map"), "Map " + std::to_string(pcb) + " 4");
  float f[4];
  std::memcpy(f, static_cast<TRecResource*>(dx->pixelConstants)->bytes.data(), 16);
  EXPECT_EQ(f[1], 0.5f);
  // Indexed draws take the index buffer with 32-bit indices.
  std::unique_ptr<TBuffer> ib(dev->CreateBuffer(true, true, 64));
  const uint32_t idx[3] = {0, 1, 2};
  ib->Upload(12, idx);
  rec->calls.clear();
  dev->DrawIndexedTriangles(3, 6);
  int ibId = static_cast<TRecResource*>(static_cast<TBufferDX11*>(ib.get())->buffer)->id;
  // 42 is the format of 32-bit unsigned indices. The draw below has count 6, first index 3 and
  // base vertex 0.
  EXPECT_EQ(rec->Last("IASetIndexBuffer"), "IASetIndexBuffer " + std::to_string(ibId) + " 42 0");
  EXPECT_EQ(rec->Last("DrawIndexed"), "DrawIndexed 6 3 0");
  // A line loop of four vertices leaves no "Draw 4" among the calls.
  dev->DrawLineLoop(0, 4);
  EXPECT_EQ(rec->Count("Draw 4"), 0);
}

TEST_F(DX11, ReadPixelsReturnsTheBottomRowFirst) {
  Open();
  TRecResource* back = RecordingD3D11.swapChain->back;
  const int w = 640, h = 480;  // the recording back buffer
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &back->bytes[static_cast<size_t>((y * w + x) * 4)];
      // Red and blue together hold the row, since rows up to 479 do not fit one byte, and green
      // holds the column. The 99 in alpha has no place in the three-channel output.
      p[0] = static_cast<uint8_t>(y);
      p[1] = static_cast<uint8_t>(x);
      p[2] = static_cast<uint8_t>(y >> 8);
      p[3] = 99;
    }
  // Open leaves the window at 320 by 200. The size is raised to the back buffer's so that the full
  // read lies inside.
  dev->windowWidth = w;
  dev->windowHeight = h;
  std::vector<uint8_t> out(static_cast<size_t>(w * h * 3));
  ASSERT_TRUE(dev->ReadPixels(0, 0, w, h, out.data()));
  for (int row : {0, 1, h - 1}) {
    int y = h - 1 - row;
    const uint8_t* p = &out[static_cast<size_t>(row * w * 3)];
    EXPECT_EQ(p[0], static_cast<uint8_t>(y)) << row;
    EXPECT_EQ(p[2], static_cast<uint8_t>(y >> 8)) << row;
    EXPECT_EQ(p[3 * 5 + 1], 5) << row;
  }
  // A part: rows 10..11 from the top, columns 3..4, lowest first.
  uint8_t part[2 * 2 * 3];
  // y counts from the top here, unlike the scissor's, and just the order of the rows is reversed.
  // Row 11 comes first, and row 10 starts at byte 2 * 3 = 6.
  ASSERT_TRUE(dev->ReadPixels(3, 10, 2, 2, part));
  EXPECT_EQ(part[0], 11);
  EXPECT_EQ(part[1], 3);
  EXPECT_EQ(part[6], 10);
  TLogCapture log(kLogError);
  // 639 + 2 is 641, one column past the edge. A negative y and an empty width are refused as well.
  EXPECT_FALSE(dev->ReadPixels(639, 0, 2, 1, part));
  EXPECT_FALSE(dev->ReadPixels(0, -1, 1, 1, part));
  EXPECT_FALSE(dev->ReadPixels(0, 0, 0, 1, part));
  EXPECT_EQ(log.Count("lies outside"), 3);
}

TEST_F(DX11, TargetsClearBindAndShareTheirColour) {
  Open();
  std::unique_ptr<TFramebuffer> target(dev->CreateFramebuffer());
  target->Create(false, true, false, 16, 8);
  auto* t = static_cast<TFramebufferDX11*>(target.get());
  ASSERT_TRUE(t->IsValid());
  int colour = static_cast<TRecResource*>(t->colour)->id, depth = static_cast<TRecResource*>(t->depth)->id;
  // A typeless format lets the same texture be viewed as depth when drawing and as a float when
  // sampling.
  EXPECT_EQ(static_cast<TRecResource*>(t->depth)->texture.format, FormatR32Typeless);
  // Reading the target's own colour on slot 0 while drawing into it: slot 0 is cleared first.
  target->BindColour(0);
  rec->calls.clear();
  target->BindAsTarget();
  EXPECT_EQ(rec->calls[0], "PSSetShaderResource 0 0");
  EXPECT_EQ(rec->Last("OMSetRenderTargets"),
            "OMSetRenderTargets " + std::to_string(colour) + " " + std::to_string(depth));
  dev->SetClearColor(1, 0, 0.5f, 1);
  dev->Clear(true);
  // Colour channels are cut, not rounded: 0.5 * 255 = 127.5 becomes 127. The depth clear below
  // uses depth 1 and stencil 0.
  EXPECT_EQ(rec->Last("ClearRenderTargetView"), "ClearRenderTargetView " + std::to_string(colour) + " 255 0 127 255");
  EXPECT_EQ(rec->Last("ClearDepthStencilView"), "ClearDepthStencilView " + std::to_string(depth) + " 1 1 0");
  dev->BindBackBuffer();
  rec->calls.clear();
  dev->Clear(true);  // the back buffer has no depth
  EXPECT_EQ(rec->Count("ClearDepthStencilView"), 0);
  EXPECT_EQ(rec->Last("ClearRenderTargetView"), "ClearRenderTargetView 1000 255 0 127 255");
  // A taken texture keeps the colour alive after the target is gone.
  std::unique_ptr<TTexture> taken(target->TakeColourTexture());
  target.reset();
  ASSERT_TRUE(taken->IsValid());
  taken->Bind(1);
  EXPECT_EQ(rec->Last("PSSetShaderResource"), "PSSetShaderResource 1 " + std::to_string(colour));
  // A failed view leaves the target invalid.
  rec->failNext["CreateDepthStencilView"] = kOutOfMemory;
  std::unique_ptr<TFramebuffer> broken(dev->CreateFramebuffer());
  broken->Create(true, true, false, 4, 4);
  EXPECT_FALSE(broken->IsValid());
}

TEST_F(DX11, FramesAndStates) {
  Open();
  dev->BeginFrame();
  EXPECT_EQ(rec->Last("OMSetRenderTargets"), "OMSetRenderTargets 1000 0");
  EXPECT_EQ(rec->Last("OMSetDepthStencilState"), "OMSetDepthStencilState depth 0 2 1");
  // The first number is the cull mode: 1 for none here, 3 for back faces once culling is on.
  EXPECT_EQ(rec->Last("CreateRasterizerState"), "CreateRasterizerState 1 0 0 1");
  EXPECT_EQ(rec->Last("RSSetViewport"), "RSSetViewport 0 0 320 200");
  dev->SetDepthTest(true);
  EXPECT_EQ(rec->Last("OMSetDepthStencilState"), "OMSetDepthStencilState depth 1 2 1");
  dev->SetCulling(true);
  EXPECT_EQ(rec->Last("CreateRasterizerState"), "CreateRasterizerState 3 1 0 1");
  dev->SetCulling(false);
  EXPECT_EQ(rec->Last("CreateRasterizerState"), "CreateRasterizerState 1 1 0 1");
  dev->UnbindTexture(3);
  EXPECT_EQ(rec->Last("PSSetShaderResource"), "PSSetShaderResource 3 0");
  EXPECT_EQ(rec->Last("PSSetSampler"), "PSSetSampler 3 none");
  dev->Present();
  // A sync interval of 1 waits for the vertical blank.
  EXPECT_EQ(rec->Last("Present"), "Present 1 0");
}

TEST_F(DX11, SetSizeResizesTheSwapChain) {
  Open();
  dev->SetSize(800, 600, true);
  // The order matters: ResizeBuffers fails while anything still refers to the old back buffer. It
  // is unbound first, and Flush carries out releases that Direct3D has put off. Then the buffer is
  // fetched again and gets a new view. 28 is the RGBA8 format and 2 the buffer count.
  std::vector<std::string> want = {
      "OMSetRenderTargets 0 0",       "SetFullscreenState 1", "Flush",
      "ResizeBuffers 2 800 600 28 0", "GetBuffer 0",          "CreateRenderTargetView 1000"};
  EXPECT_EQ(rec->calls, want);
  EXPECT_EQ(dev->windowWidth, 800);
  EXPECT_EQ(dev->windowHeight, 600);
}

// The graphics manager resizes the device when the window's surface changes;
// over Direct3D 11 that reaches the swap chain.
TEST_F(DX11, TheManagersResizeReachesTheSwapChain) {
  Open();
  // The manager owns the device it draws with.
  GraphicsDevice = dev.release();
  auto manager = std::make_unique<TGraphicsManager>(false, false, 1024, 1, 1024, false, false, false, 640, 480);
  GraphicsManager = manager.get();
  ::TPoint render{640, 480};
  ::TRect viewport;
  ASSERT_TRUE(manager->Init({640, 480}, render, viewport));
  // Calls made by the manager's Init are dropped, leaving those of SetRenderSize to be counted.
  rec->calls.clear();
  manager->SetRenderSize({800, 600}, render, viewport);
  int resizes = 0;
  for (const std::string& call : rec->calls) resizes += call == "ResizeBuffers 2 800 600 28 0";
  EXPECT_EQ(resizes, 1) << "the swap chain follows the new surface";
  EXPECT_EQ(static_cast<TGraphicsSubSystemDX11*>(GraphicsDevice)->windowWidth, 800);
  manager.reset();
  // The manager is gone, and the device with it, so both globals are cleared before another test
  // can follow them.
  GraphicsManager = nullptr;
  GraphicsDevice = nullptr;
}

using DX11Death = DX11;

TEST_F(DX11Death, LostDeviceEndsTheProgramWithAFailure) {
  // In this style the child process runs the test again from its start, window and device
  // included. The exits happen in the child, so the parent can go on with the same device for the
  // next case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Open();
  RecordingD3D11.swapChain->presentResult = kDeviceRemoved;
  EXPECT_EXIT(dev->Present(), ::testing::ExitedWithCode(1), "box \\[DXGI_ERROR_DEVICE_HUNG\\] DX11 Device lost\\.");
  // A reason without a known name appears in the caption as plain hex. Present failures other than
  // a lost device take the general report with an empty caption, as the next case shows.
  rec->removedReason = 0x1234;
  EXPECT_EXIT(dev->Present(), ::testing::ExitedWithCode(1), "box \\[1234\\] DX11 Device lost\\.");
  RecordingD3D11.swapChain->presentResult = kInvalidCall;
  EXPECT_EXIT(dev->Present(), ::testing::ExitedWithCode(1), "box \\[\\] DX Error .* result: 887a0001");
  // Present is set to succeed again, so that the last exit can come only from the resize.
  RecordingD3D11.swapChain->presentResult = kOk;
  RecordingD3D11.swapChain->resizeResult = kInvalidCall;
  EXPECT_EXIT(dev->SetSize(100, 100, false), ::testing::ExitedWithCode(1), "result: 887a0001");
}

}  // namespace
