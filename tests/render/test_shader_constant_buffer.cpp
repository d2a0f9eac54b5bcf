/*
 * Checks how constant images are laid out from pack descriptions and how uniform and texture
 * writes reach them. The tests build a two-stage pack as text, load it through a small shader
 * class that parses and lays out both stages, then read the raw image bytes back. Offsets and
 * sizes in a description count floats, so a place is multiplied by 4 to give a byte. Dirty flags
 * are cleared by hand before a write, so that a flag found set afterwards comes from that write.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/recording/recording_device.h"
#include "render/shader_constant_buffer.h"
#include "support/log_capture.h"

namespace shader_constant_buffer_test {

namespace {

// The constant images laid out from "hlsl4" records, as a Direct3D back end
// lays them out; nothing is drawn.
class TPackShader : public TShaderConstantBuffer {
 public:
  bool Load(const char* name) override { return CreateFromPack(ReadShaderPackByName(name), name); }
  // Both stages are parsed before either is laid out, so a pack that lacks one stage changes
  // neither image. The pixel stage is laid out first; when the vertex stage is then refused, the
  // pixel image may already be filled.
  bool CreateFromPack(const std::string& packText, const char* packName) override {
    TShaderSource vs, ps;
    if (!ParseShaderPack(packText, packName, "hlsl4", "ps", ps)) return false;
    if (!ParseShaderPack(packText, packName, "hlsl4", "vs", vs)) return false;
    debugName = packName;
    return LayOutStage(StagePixel, ps, packName) && LayOutStage(StageVertex, vs, packName);
  }
  void Use() override {}
  bool IsValid() override { return true; }
};

// The description is prefixed with its length in bytes, and the code is a fixed five bytes,
// newline included. "#y;0;#size;4;" for "ps" becomes "hlsl4;ps;13;#y;0;#size;4;5;DXBC\n".
std::string Record(const std::string& stage, const std::string& desc) {
  return "hlsl4;" + stage + ";" + std::to_string(desc.size()) + ";" + desc + "5;DXBC\n";
}

std::unique_ptr<TPackShader> Shader(const std::string& vsDesc, const std::string& psDesc) {
  auto s = std::make_unique<TPackShader>();
  // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that returns
  // void. After a failed load the caller still gets the object.
  EXPECT_TRUE(s->CreateFromPack("KSBIN\n" + Record("vs", vsDesc) + Record("ps", psDesc), "test.bin"));
  return s;
}

// The index counts floats, so 16 reads bytes 64 to 67. Copying the bytes avoids reading a float
// through a byte pointer. The index is not checked against the image size.
float FloatAt(const std::vector<uint8_t>& image, int32_t index) {
  float f;
  std::memcpy(&f, image.data() + index * 4, 4);
  return f;
}

TEST(ShaderConstantBuffer, ImageSizesRoundUpToSixteenBytes) {
  // The size is in floats: 5 is 20 bytes and rounds up to 32, 17 is 68 and becomes 80, 26 is 104
  // and becomes 112. Zero and negative sizes still give one group of 16 bytes.
  struct {
    const char* size;
    size_t bytes;
  } cases[] = {{"0", 16}, {"1", 16}, {"4", 16}, {"5", 32}, {"17", 80}, {"26", 112}, {"-3", 16}};
  for (const auto& c : cases) {
    auto s =
        Shader("pos;2;4;POSITION;#x;0;#size;" + std::string(c.size) + ";", "#y;0;#size;" + std::string(c.size) + ";");
    EXPECT_EQ(s->vertexImage.size(), c.bytes) << c.size;
    EXPECT_EQ(s->pixelImage.size(), c.bytes) << c.size;
    for (uint8_t b : s->vertexImage) EXPECT_EQ(b, 0);
  }
  // Packs are outside data: an image larger than any constant buffer is
  // refused before anything is allocated.
  TLogCapture log(kLogError);
  TPackShader big;
  // 16385 is one float over the limit. The other two overflow a 32-bit byte count: 536870912 * 4
  // is 2147483648, one more than int32_t holds.
  for (const char* floats : {"16385", "2147483647", "536870912"}) {
    std::string pack =
        "KSBIN\n" + Record("vs", "#x;0;#size;" + std::string(floats) + ";") + Record("ps", "#y;0;#size;4;");
    EXPECT_FALSE(big.CreateFromPack(pack, "big.bin")) << floats;
    EXPECT_TRUE(big.vertexImage.empty()) << floats;
  }
  EXPECT_EQ(log.Count("is larger than Direct3D takes"), 3) << log.Joined();
  // The largest size accepted: 16384 floats * 4 = 65536 bytes.
  EXPECT_EQ(Shader("#x;0;#size;16384;", "#y;0;#size;4;")->vertexImage.size(), 65536u);
  // No "#size" (and "#size;0;" read as a uniform named "size"): one group of four floats.
  for (const char* desc : {"", "#size;0;"}) EXPECT_EQ(Shader("", desc)->pixelImage.size(), 16u) << desc;
}

TEST(ShaderConstantBuffer, WritesGoToEveryStageThatHasTheName) {
  // "color" stands at float 16 in the vertex image and at float 4 in the pixel image, so one call
  // by name has to find a separate place for each stage.
  auto s = Shader("#mvp_mat;0;color;16;#size;20;", "#color;4;depth;0;#size;8;");
  s->vertexDirty = s->pixelDirty = false;
  s->SetVec4("color", 0.25f, 0.5f, 0.75f, 1);
  EXPECT_TRUE(s->vertexDirty);
  EXPECT_TRUE(s->pixelDirty);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(FloatAt(s->vertexImage, 16 + i), 0.25f * (i + 1));
    EXPECT_EQ(FloatAt(s->pixelImage, 4 + i), 0.25f * (i + 1));
  }
  // The same value again changes nothing.
  s->vertexDirty = s->pixelDirty = false;
  s->SetVec4("color", 0.25f, 0.5f, 0.75f, 1);
  const float same[4] = {0.25f, 0.5f, 0.75f, 1};
  // The overload taking a pointer must compare with the stored value just as the one taking four
  // floats does.
  s->SetVec4("color", same);
  EXPECT_FALSE(s->vertexDirty);
  EXPECT_FALSE(s->pixelDirty);
  // One stage only: only its flag.
  s->SetFloat("depth", 0.5f);
  EXPECT_FALSE(s->vertexDirty);
  EXPECT_TRUE(s->pixelDirty);
  EXPECT_EQ(FloatAt(s->pixelImage, 0), 0.5f);
  // A name neither stage has.
  s->pixelDirty = false;
  s->SetVec2("nothing", 1, 2);
  EXPECT_FALSE(s->pixelDirty);
}

TEST(ShaderConstantBuffer, IntegersKeepTheirBitsAndLocationsArePixelOffsets) {
  auto s = Shader("#mvp_mat;0;useTexture;16;#size;17;", "#useTexture;2;_t_texel;3;#size;4;");
  // The integer is stored as its own 32 bits, not converted to a float. Float 16 of the vertex
  // image is byte 64, float 2 of the pixel image is byte 8.
  s->SetInt("useTexture", -7);
  int32_t v, p;
  std::memcpy(&v, s->vertexImage.data() + 64, 4);
  std::memcpy(&p, s->pixelImage.data() + 8, 4);
  EXPECT_EQ(v, -7);
  EXPECT_EQ(p, -7);
  // A location is the pixel stage's number times 4: 2 gives 8, and the sampler slot 3 gives 12.
  EXPECT_EQ(s->GetUniformLocation("useTexture"), 8);
  EXPECT_EQ(s->GetUniformLocation("_t_texel"), 12);
  // mvp_mat lives in the vertex stage only: reported absent, still written.
  EXPECT_EQ(s->GetUniformLocation("mvp_mat"), -1);
  TMatrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i + 1);
  s->SetMat4("mvp_mat", m);
  // The matrix is transposed on its way into the image: m.m[1], which holds 2, lands at float 4,
  // the start of the second row.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(FloatAt(s->vertexImage, r * 4 + c), m.m[c * 4 + r]) << r << " " << c;
  // Neither description lists any vertex input, and the answer is still 0 rather than -1.
  EXPECT_EQ(s->GetAttribLocation("position"), 0);
  s->SetIntAt(8, 99);  // does nothing
  std::memcpy(&p, s->pixelImage.data() + 8, 4);
  EXPECT_EQ(p, -7);
}

TEST(ShaderConstantBuffer, Mat3RowsFollowOneAnother) {
  auto s = Shader("", "#rot;1;#size;12;");
  TMatrix3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = static_cast<float>(i + 1);
  // Rows are not padded to four floats: the nine values fill floats 1 to 9, transposed, so m.m[3]
  // lands at float 2.
  s->SetMat3("rot", m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(FloatAt(s->pixelImage, 1 + r * 3 + c), m.m[c * 3 + r]);
}

TEST(ShaderConstantBuffer, BoneMatricesGoToTheVertexImageOnly) {
  std::string vs = "#modelMatrix;0;modelViewProjectionMatrix;16;";
  // Elements are described one by one, 16 floats apart after the two leading matrices. The last
  // starts at 32 + 16 * 59 = 976 and ends at 992, the declared size.
  for (int i = 0; i < 60; ++i) vs += "boneMatrices[" + std::to_string(i) + "];" + std::to_string(32 + 16 * i) + ";";
  vs += "#size;992;";
  auto s = Shader(vs, "#boneMatrices[0];0;#size;16;");
  std::vector<float> bones(60 * 16);
  for (size_t i = 0; i < bones.size(); ++i) bones[i] = static_cast<float>(i);
  s->vertexDirty = s->pixelDirty = false;
  // The array is named without an index; the write starts where element [0] was described.
  s->SetMat4Array("boneMatrices", 60, bones.data());
  EXPECT_TRUE(s->vertexDirty);
  EXPECT_FALSE(s->pixelDirty);
  // The step of 59 visits just the first and the last bone.
  for (int b = 0; b < 60; b += 59)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(FloatAt(s->vertexImage, 32 + b * 16 + r * 4 + c), bones[static_cast<size_t>(b * 16 + c * 4 + r)]);
  for (uint8_t byte : s->pixelImage) EXPECT_EQ(byte, 0);
  EXPECT_EQ(FloatAt(s->vertexImage, 0), 0);  // modelMatrix untouched
}

TEST(ShaderConstantBuffer, OutOfRangeEntriesAndWritesAreRefused) {
  TLogCapture log(kLogWarning);
  // Offsets at or past the image's end, negative ones and sampler slots past
  // the last are dropped at load.
  auto s =
      Shader("#bones[0];4;#size;40;", "#inside;7;edge;8;far;2000000000;neg;-4;_t_ok;15;_t_far;16;_t_neg;-1;#size;8;");
  EXPECT_EQ(log.Count("outside its constant image"), 3) << log.Joined();
  EXPECT_EQ(log.Count("outside its sampler slots"), 2) << log.Joined();
  EXPECT_EQ(s->GetUniformLocation("inside"), 28);
  for (const char* dropped : {"edge", "far", "neg", "_t_far", "_t_neg"}) EXPECT_EQ(s->GetUniformLocation(dropped), -1);
  EXPECT_EQ(s->GetUniformLocation("_t_ok"), 60);
  // A write must fit: one float at the last place does, two do not.
  std::vector<uint8_t> before = s->pixelImage;
  s->pixelDirty = false;
  // "inside" is the last of 8 floats, at byte 28. Two floats would end at byte 36 of a 32-byte
  // image, so the whole write is dropped, not only its second half.
  s->SetVec2("inside", 1, 2);
  EXPECT_EQ(s->pixelImage, before);
  EXPECT_FALSE(s->pixelDirty);
  s->SetFloat("inside", 3);
  EXPECT_EQ(FloatAt(s->pixelImage, 7), 3.0f);
  // Two matrices from float 4 fit 40 floats (160 bytes) but three do not.
  std::vector<float> m(3 * 16, 1.0f);
  s->vertexDirty = false;
  s->SetMat4Array("bones", 3, m.data());
  EXPECT_FALSE(s->vertexDirty);
  s->SetMat4Array("bones", 2, m.data());
  EXPECT_TRUE(s->vertexDirty);
  EXPECT_EQ(FloatAt(s->vertexImage, 4 + 31), 1.0f);
  s->SetMat4Array("bones", -1, m.data());
  s->SetMat4Array("bones", 0x7FFFFFFF, m.data());
  EXPECT_EQ(log.Count("do not fit"), 3) << log.Joined();
}

// A picture that counts what the shader asks of it.
struct TCountingPicture : TShaderPicture {
  // Shared by the pictures because the shader makes them through the factory; a test must reset it
  // before counting.
  static int releases;
  TFramebuffer* target = nullptr;
  TTexture* texture = nullptr;
  void ReleaseTexture() override {
    ++releases;
    target = nullptr;
  }
  void AttachTexture(TFramebuffer* t) override { target = t; }
  bool Load(const char*) override { return false; }
  TFramebuffer* GetTileTarget() override { return target; }
  TTexture* GetTileTexture() override { return texture; }
};
int TCountingPicture::releases = 0;

TEST(ShaderConstantBuffer, TextureInputsTakeTheirSlotsFromThePack) {
  // The factory is global and has to be set before the first SetTexture, which needs it to make a
  // picture. It is cleared at the end so that later tests don't get counting pictures.
  SetShaderPictureFactory([]() -> TShaderPicture* { return new TCountingPicture(); });
  TRecordingDevice device;
  std::unique_ptr<TFramebuffer> a(device.CreateFramebuffer()), b(device.CreateFramebuffer());
  a->Create(true, false, false, 4, 4);
  b->Create(true, false, false, 4, 4);
  auto s = Shader("", "#_t_texel;0;_t_mask;5;#size;4;");
  TCountingPicture::releases = 0;
  // Samplers are described with the prefix "_t_" but set without it.
  s->SetTexture("texel", a.get());
  s->SetTexture("mask", b.get());
  ASSERT_EQ(s->textureInputs.size(), 2u);
  EXPECT_EQ(s->textureInputs[0].slot, 0);
  EXPECT_EQ(s->textureInputs[1].slot, 5);
  // A second call reuses the input, releasing what it showed.
  s->SetTexture("texel", b.get());
  EXPECT_EQ(s->textureInputs.size(), 2u);
  EXPECT_EQ(TCountingPicture::releases, 1);
  s->SetTexture("absent", a.get());
  EXPECT_EQ(s->textureInputs.size(), 2u);
  // Forgets the calls recorded so far, so that the two counted next come from binding alone.
  device.calls.clear();
  s->BindTextures();
  ASSERT_EQ(device.calls.size(), 2u);
  EXPECT_NE(device.calls[0].find(" 0"), std::string::npos) << device.calls[0];
  EXPECT_NE(device.calls[1].find(" 5"), std::string::npos) << device.calls[1];
  // Textures of pictures get the wrap stored for their slot, border otherwise.
  std::unique_ptr<TTexture> t(device.CreateTexture());
  t->Create(true, true, false, false, 4, 2, 2);
  auto* first = static_cast<TCountingPicture*>(s->textureInputs[0].picture.get());
  auto* second = static_cast<TCountingPicture*>(s->textureInputs[1].picture.get());
  // Without a framebuffer the pictures offer their texture instead, which is the case where a wrap
  // applies.
  first->target = second->target = nullptr;
  first->texture = second->texture = t.get();
  s->SetTextureWrap("mask", WrapRepeat, 0, 0, 0, 0);
  device.calls.clear();
  s->BindTextures();
  // Both inputs show the same texture. Slot 5 is bound after slot 0, so the wrap stored for "mask"
  // is the one that remains.
  EXPECT_EQ(static_cast<TRecordingTexture*>(t.get())->wrap, WrapRepeat);
  // A mode of 7 is not kept as given; WrapClamp is stored in its place.
  s->SetTextureWrap("mask", static_cast<TWrapMode>(7), 0, 0, 0, 0);
  EXPECT_EQ(s->textureWraps[5].mode, WrapClamp);
  SetShaderPictureFactory(nullptr);
}

TEST(ShaderConstantBuffer, CannotCompileSource) {
  TLogCapture log(kLogError);
  TPackShader s;
  EXPECT_FALSE(s.CompileSource("void main(){}", "void main(){}", nullptr, nullptr));
  EXPECT_EQ(log.Count("SubSystem doesn't support runtime shaders"), 1);
}

}  // namespace

}  // namespace shader_constant_buffer_test
