// The outfit's view settings on the game fixture's outfit "Coat", on the
// recording device: scale, outline, occlusion, toon ramp, camera, light, the
// programs and targets each pass needs, and the screen projections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effects/models/model.h"
#include "effects/models/model_math.h"
#include "pictures/picture_io.h"
#include "render/texture_pages.h"
#include "model_fixture.h"
#include "model_scenes.h"

namespace {

using namespace modeltest;
namespace id = schema::id;

// A box from (-1, -2, -0.5) to (1, 2, 0.5) as two triangles over its corners.
aiMesh* BoxMesh() {
  aiMesh* mesh = MakeMesh(8);
  int i = 0;
  for (float x : {-1.0f, 1.0f})
    for (float y : {-2.0f, 2.0f})
      for (float z : {-0.5f, 0.5f}) mesh->mVertices[i++] = aiVector3D(x, y, z);
  return mesh;
}

class ModelViewTest : public ModelTest {
 public:
  void SetUp() override {
    ModelTest::SetUp();
    LoadCoat();
  }
  void Set(int32_t field, int32_t value) { ASSERT_TRUE(coat.SetInt(field, value, kSetSilent)) << field; }
  void SetFlag(int32_t field, bool value) { ASSERT_TRUE(coat.SetBool(field, value, kSetSilent)) << field; }
  std::unique_ptr<TModel> ReadBox() {
    auto model = std::make_unique<TModel>();
    EXPECT_TRUE(model->ImportScene(u"models\\box.fbx", coat, MakeScene({BoxMesh()})));
    EXPECT_TRUE(model->Read());
    return model;
  }
};

TEST_F(ModelViewTest, TheCoatAsTheFixtureHasIt) {
  auto model = ReadBox();
  EXPECT_EQ(model->GetScaleFactor(), 1);
  EXPECT_EQ(model->GetShadowMode(), 2);
  EXPECT_FLOAT_EQ(model->GetShadowVisibility(), 0.5f);
  EXPECT_FALSE(model->GetToonShading());
  EXPECT_EQ(model->GetToonNuances(), 3);
  EXPECT_TRUE(model->GetAmbientOcclusionOn());
  EXPECT_FLOAT_EQ(model->GetAmbientOcclusionStrength(), 250);
  // Light colour 9345433 = 0x8E9999, ambient 6717311 = 0x667F7F; y negated.
  const TModelLight* light = model->GetLight();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetPosition(), TVector3(1, -1, 1));
  EXPECT_EQ(light->GetDiffuseColor(), TVector4(0x99 / 255.0f, 0x99 / 255.0f, 0x8E / 255.0f, 1));
  EXPECT_EQ(light->GetAmbientColor(), TVector4(0x7F / 255.0f, 0x7F / 255.0f, 0x66 / 255.0f, 1));
  // Projected shadow and occlusion: their programs, targets A, B and the
  // normal target.
  for (TModelShader s :
       {TModelShader::Diffuse, TModelShader::ProjectionShadow, TModelShader::GeometryOnly,
        TModelShader::AmbientOcclusion, TModelShader::HorizontalBlur, TModelShader::VerticalBlur, TModelShader::Normal})
    EXPECT_NE(model->GetShader(s), nullptr) << GetModelShaderInfo(s).member;
  for (TModelShader s : {TModelShader::Toon, TModelShader::BlobShadow, TModelShader::EdgeDetection, TModelShader::Blur,
                         TModelShader::Dilation})
    EXPECT_EQ(model->GetShader(s), nullptr) << GetModelShaderInfo(s).member;
  EXPECT_NE(model->GetEffectTargetA(), nullptr);
  EXPECT_NE(model->GetEffectTargetB(), nullptr);
  EXPECT_NE(model->GetNormalTarget(), nullptr);
  EXPECT_NE(model->GetMultisampleTarget(), nullptr);
  ASSERT_NE(model->GetMainTarget(), nullptr);
  // The picture is the whole image; until a draw sizes them to the model the
  // targets hold one step of it.
  ASSERT_NE(model->GetPicture(), nullptr);
  EXPECT_EQ(model->GetPicture()->GetPixelWidth(), 1024);
  EXPECT_EQ(model->GetPicture()->GetTextureEntry()->width, 1024);
  EXPECT_EQ(model->GetMainTarget()->width, kModelTargetStep);
  EXPECT_EQ(model->GetMultisampleTarget()->width, kModelTargetStep);
}

TEST_F(ModelViewTest, ScaleFactors) {
  struct TCase {
    int32_t percent;
    float want;
  } cases[] = {{-5, 1}, {250, 2.5f}, {100, 1}, {0, 0}};
  for (const TCase& c : cases) {
    Set(id::OutfitModelScaleFactor, c.percent);
    auto model = ReadBox();
    EXPECT_FLOAT_EQ(model->GetScaleFactor(), c.want) << c.percent;
    // The shadow's half size: min(ex, ez) / (2 x scale), with ez = sqrt(0.5).
    const float want = c.want > 0 ? std::sqrt(0.5f) / (2 * c.want) : 0;
    EXPECT_FLOAT_EQ(model->GetShadowHalfSize(), want) << c.percent;
    const auto* quad = static_cast<const TRecordingBuffer*>(model->GetShadowQuad());
    ASSERT_EQ(quad->bytes.size(), 96u);
    float corner[6];
    std::memcpy(corner, quad->bytes.data() + 2 * 24, sizeof corner);  // (d, 0, d, 1, 1, 1)
    EXPECT_FLOAT_EQ(corner[0], want);
    EXPECT_FLOAT_EQ(corner[2], want);
    EXPECT_EQ(corner[4], 1);
    // Nothing of the view becomes NaN, a model of scale 0 included.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(model->GetModelMatrix()[i])) << c.percent;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(model->GetScreenBounds()[i])) << c.percent;
    EXPECT_TRUE(std::isfinite(model->GetShadowScale())) << c.percent;
    const TRect rect = model->GetScreenRect(TRect(0, 0, 800, 600));
    EXPECT_GE(rect.width, 0);
    model->GetOriginPoint();
  }
  Set(id::OutfitModelScaleFactor, 0);
  EXPECT_EQ(ReadBox()->GetShadowScale(), 0);
}

TEST_F(ModelViewTest, AModelOfNoExtentKeepsItsSize) {
  aiMesh* mesh = MakeMesh(3);
  for (uint32_t i = 0; i < 3; ++i) mesh->mVertices[i] = aiVector3D(0, 0, 0);
  TModel model;
  ASSERT_TRUE(model.ImportScene(u"point.fbx", coat, MakeScene({mesh})));
  ASSERT_TRUE(model.Read());
  EXPECT_EQ(model.GetNormalisationFactor(), 1);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(model.GetModelMatrix()[i])) << i;
  EXPECT_EQ(model.GetShadowHalfSize(), 0);
  // The box: k = 1 / sqrt(ex^2 + ey^2 + ez^2) with ex = sqrt(1 + 1) and so on.
  EXPECT_FLOAT_EQ(ReadBox()->GetNormalisationFactor(), 1 / std::sqrt(2.0f + 8.0f + 0.5f));
}

TEST_F(ModelViewTest, OutlineWidths) {
  Set(id::OutfitModelAmbientOcclusion, 0);
  SetFlag(id::OutfitModelShowOutline, true);
  struct TCase {
    int32_t width, passes;
    float threshold;
  } cases[] = {{0, 5, 1.807f}, {10, 5, 0.07f}, {11, 5, 0.07f}, {14, 7, 0.07f}, {500, 50, 0.07f}};
  auto model = ReadBox();
  for (const TCase& c : cases) {
    Set(id::OutfitModelOutlineWidth, c.width);
    model->Update(0);
    EXPECT_EQ(model->GetOutlinePasses(), c.passes) << c.width;
    EXPECT_NEAR(model->GetOutlineThreshold(), c.threshold, 1e-6) << c.width;
    EXPECT_NE(model->GetShader(TModelShader::EdgeDetection), nullptr);
    EXPECT_NE(model->GetShader(TModelShader::Dilation), nullptr);
    EXPECT_NE(model->GetNormalTarget(), nullptr);
    // The second effect buffer only for dilation passes (more than 5).
    if (c.passes > 5) {
      EXPECT_NE(model->GetEffectTargetB(), nullptr) << c.width;
    }
  }
  TModel fresh;
  EXPECT_EQ(fresh.SetOutlineWidth(11), 5);
  EXPECT_EQ(fresh.GetEffectTargetB(), nullptr);
  // Outline, occlusion and projected shadow off: their programs and targets go.
  SetFlag(id::OutfitModelShowOutline, false);
  Set(id::OutfitModelShadow, 0);
  model->Update(0);
  EXPECT_EQ(model->GetShader(TModelShader::EdgeDetection), nullptr);
  EXPECT_EQ(model->GetShader(TModelShader::Blur), nullptr);
  EXPECT_EQ(model->GetShader(TModelShader::Normal), nullptr);
  EXPECT_EQ(model->GetShader(TModelShader::GeometryOnly), nullptr);
  EXPECT_EQ(model->GetEffectTargetA(), nullptr);
  EXPECT_EQ(model->GetEffectTargetB(), nullptr);
  EXPECT_EQ(model->GetNormalTarget(), nullptr);
}

TEST_F(ModelViewTest, OcclusionStrengths) {
  SeedModelNoise(1);
  struct TCase {
    int32_t percent;
    bool on;
    float strength;
  } cases[] = {{150, true, 500}, {50, true, 250}, {0, false, 0}};
  auto model = ReadBox();
  for (const TCase& c : cases) {
    Set(id::OutfitModelAmbientOcclusion, c.percent);
    model->Update(0);
    EXPECT_EQ(model->GetAmbientOcclusionOn(), c.on) << c.percent;
    if (c.on) {
      EXPECT_FLOAT_EQ(model->GetAmbientOcclusionStrength(), c.strength) << c.percent;
    }
    for (TModelShader s : {TModelShader::AmbientOcclusion, TModelShader::HorizontalBlur, TModelShader::VerticalBlur})
      EXPECT_EQ(model->GetShader(s) != nullptr, c.on) << c.percent << " " << GetModelShaderInfo(s).member;
    EXPECT_EQ(model->GetNoiseTexture() != nullptr, c.on) << c.percent;
  }
}

TEST_F(ModelViewTest, NoiseTexture) {
  auto model = ReadBox();
  auto bytesOf = [&] {
    model->CreateNoiseTexture();
    auto* texture = static_cast<TRecordingTexture*>(model->GetNoiseTexture());
    EXPECT_EQ(texture->width, 1024);
    EXPECT_EQ(texture->wrap, WrapRepeat);
    return texture->pixels;
  };
  SeedModelNoise(42);
  const std::vector<uint8_t> first = bytesOf();
  SeedModelNoise(42);
  EXPECT_EQ(bytesOf(), first);
  SeedModelNoise(43);
  EXPECT_NE(bytesOf(), first);
  // Unit vectors stored as bytes: lengths a little under 255.
  for (size_t i = 0; i < first.size(); i += 4 * 4099) {
    const double length = std::sqrt(double(first[i]) * first[i] + double(first[i + 1]) * first[i + 1] +
                                    double(first[i + 2]) * first[i + 2] + double(first[i + 3]) * first[i + 3]);
    EXPECT_LE(length, 255.0);
    EXPECT_GT(length, 250.0);
  }
}

TEST_F(ModelViewTest, ToonRamps) {
  struct TCase {
    int32_t nuances;
    std::vector<std::pair<int, float>> texels;  // (first texel, value) runs up to the next
  } cases[] = {
      {4, {{0, 0}, {16, 1 / 3.0f}, {32, 2 / 3.0f}, {48, 1}, {64, 1}}},
      {100, {{0, 1}}},
      {1, {{0, 1}}},  // 0 / 0 for its texels: they stay lit
      {0, {{0, 1}}},
      {-3, {{0, 1}}},
  };
  for (const TCase& c : cases) {
    Set(id::OutfitModelToonNuances, c.nuances);
    SetFlag(id::OutfitModelUseToonShading, true);
    // The ramp exists from the first update, whatever the nuances.
    auto model = ReadBox();
    ASSERT_NE(model->GetToonRamp(), nullptr) << c.nuances;
    EXPECT_NE(model->GetShader(TModelShader::Toon), nullptr);
    const auto* ramp = static_cast<const TRecordingTexture*>(model->GetToonRamp());
    EXPECT_TRUE(ramp->isFloat);
    ASSERT_EQ(ramp->floats.size(), 128u * 4);
    for (size_t r = 0; r < c.texels.size(); ++r) {
      const int end = r + 1 < c.texels.size() ? c.texels[r + 1].first : 128;
      for (int t = c.texels[r].first; t < end; ++t) {
        EXPECT_FLOAT_EQ(model->GetToonRampValues()[size_t(t)], c.texels[r].second) << c.nuances << " texel " << t;
        EXPECT_FLOAT_EQ(ramp->floats[size_t(t) * 4], c.texels[r].second) << c.nuances << " texel " << t;
      }
    }
  }
  // The ramp is rebuilt only when the nuances change.
  Set(id::OutfitModelToonNuances, 4);
  auto model = ReadBox();
  const int uploads = device->Count("UploadTexture");
  model->Update(0);
  EXPECT_EQ(device->Count("UploadTexture"), uploads);
  Set(id::OutfitModelToonNuances, 2);
  model->Update(0);
  EXPECT_EQ(device->Count("UploadTexture"), uploads + 1);
  EXPECT_FLOAT_EQ(model->GetToonRampValues()[40], 1);
  EXPECT_FLOAT_EQ(model->GetToonRampValues()[20], 0);
}

TEST_F(ModelViewTest, CameraAnglesAndHeights) {
  const TModelCamera at89(0, 89, false);
  struct TCase {
    int32_t angle, height;
    bool angleLogged, heightLogged;
    float drawnAs;
  } cases[] = {
      {90, 0, false, false, 89},   {95, 0, true, false, 89}, {-95, 0, true, false, -89},
      {30, 100, false, false, 30}, {0, 150, false, true, 0},
  };
  for (const TCase& c : cases) {
    Set(id::OutfitCameraAngle, c.angle);
    Set(id::OutfitCameraHeight, c.height);
    TLogCapture log;
    auto model = ReadBox();
    EXPECT_EQ(log.Has("The value for KOutfitCameraAngle is out of the valid range [-90, 90]. The model might not be "
                      "visible."),
              c.angleLogged)
        << c.angle;
    EXPECT_EQ(log.Has("The value for KOutfitCameraHeight is out of the valid range [-100, 100]. The model might not "
                      "be visible."),
              c.heightLogged)
        << c.height;
    // The height set by an update shows in the view from the next one on.
    model->Update(0);
    const TModelCamera* camera = model->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetAngle(), float(c.angle));
    // ey = sqrt(8): the height is scale x ey x 0.5 x -(height / 100).
    const float height = std::sqrt(8.0f) * 0.5f * -(c.height / 100.0f);
    EXPECT_FLOAT_EQ(camera->GetHeight(), height);
    TModelCamera want(height, c.drawnAs, false);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->GetView()[i], want.GetView()[i], 1e-6) << c.angle << " " << i;
    if (c.angle == 90) {
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->GetView()[i], at89.GetView()[i], 1e-6);
    }
  }
}

TEST_F(ModelViewTest, FocalFactorAndUpsideDownDevices) {
  EXPECT_NEAR(1 / std::tan(22.5), kModelFocalFactor, 1e-6);
  for (bool upsideDown : {false, true}) {
    device->upsideDown = upsideDown;
    auto model = ReadBox();
    const TMatrix4 p = model->GetCamera()->GetProjection();
    EXPECT_FLOAT_EQ(p[0], 1.7925910f);
    EXPECT_FLOAT_EQ(p[5], upsideDown ? -1.7925910f : 1.7925910f);
    EXPECT_EQ(p[10], -2);
    EXPECT_EQ(p[11], -1);
    EXPECT_EQ(p[14], -3);
    EXPECT_EQ(p[15], 0);
    // The screen quad samples upside-down targets with v turned over.
    const auto* quad = static_cast<const TRecordingBuffer*>(model->GetScreenQuad());
    float v[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&v[i], quad->bytes.data() + i * 24 + 20, 4);
    EXPECT_EQ(std::vector<float>(v, v + 4),
              upsideDown ? (std::vector<float>{1, 1, 0, 0}) : (std::vector<float>{0, 0, 1, 1}));
  }
  device->upsideDown = false;
}

// A program that does not build ends the update at once, except the normal
// program; the next update tries again.
TEST_F(ModelViewTest, AProgramThatFailsStopsTheUpdate) {
  SetFlag(id::OutfitModelUseToonShading, true);
  SetFlag(id::OutfitModelShowOutline, true);
  Set(id::OutfitModelOutlineWidth, 14);
  struct TCase {
    TModelShader shader;
    int32_t shadowMode;
  } cases[] = {
      {TModelShader::BlobShadow, 1},   {TModelShader::ProjectionShadow, 2}, {TModelShader::GeometryOnly, 2},
      {TModelShader::Toon, 2},         {TModelShader::EdgeDetection, 2},    {TModelShader::Blur, 2},
      {TModelShader::Dilation, 2},     {TModelShader::AmbientOcclusion, 2}, {TModelShader::HorizontalBlur, 2},
      {TModelShader::VerticalBlur, 2}, {TModelShader::Normal, 2},
  };
  for (const TCase& c : cases) {
    const TModelShaderInfo& info = GetModelShaderInfo(c.shader);
    Set(id::OutfitModelShadow, c.shadowMode);
    device->refusedPacks = {info.file};
    TLogCapture log;
    auto model = ReadBox();
    ASSERT_TRUE(model->IsRead());
    EXPECT_TRUE(log.Has(std::string("Error creating shader ") + info.member + " for model \"models\\box.fbx\"."))
        << info.member << "\n"
        << log.Joined();
    EXPECT_EQ(model->GetShader(c.shader), nullptr) << info.member;
    // The normal target is made last: only a failing normal program lets the
    // update get there.
    EXPECT_EQ(model->GetNormalTarget() != nullptr, c.shader == TModelShader::Normal) << info.member;
    device->refusedPacks.clear();
    model->Update(0);
    EXPECT_NE(model->GetShader(c.shader), nullptr) << info.member;
    EXPECT_NE(model->GetNormalTarget(), nullptr) << info.member;
    EXPECT_NE(model->GetShader(TModelShader::Normal), nullptr) << info.member;
  }
}

TEST_F(ModelViewTest, ScreenRectangles) {
  // The camera raised to the box's middle, so that the whole box shows (the
  // height takes effect with the second update).
  Set(id::OutfitCameraHeight, -31);
  auto model = ReadBox();
  model->Update(0);
  const float* b = model->GetScreenBounds();
  ASSERT_LT(b[0], b[2]);  // least u below greatest u
  ASSERT_LT(b[3], b[1]);
  // A large area: the model's box with 25 pixels to spare on each side.
  const TRect area(100, 50, 1000, 900);
  const TRect fit = model->GetScreenRect(area);
  EXPECT_EQ(fit.width, int32_t(1000 * (b[2] - b[0]) + 0.5f) + 50);
  EXPECT_EQ(fit.height, int32_t(900 * (b[1] - b[3]) + 0.5f) + 50);
  EXPECT_GE(fit.x, area.x);
  EXPECT_LE(fit.x + fit.width, area.x + area.width);
  EXPECT_GE(fit.y, area.y);
  EXPECT_LE(fit.y + fit.height, area.y + area.height);
  // Wider than the 1024-pixel image, or leaving the rectangle: kept as given.
  const TRect wide(0, 0, 10000, 3000);
  EXPECT_EQ(model->GetScreenRect(wide).width, 10000);
  EXPECT_EQ(model->GetScreenRect(wide).height, 3000);
  const TRect tiny(10, 10, 20, 20);
  const TRect kept = model->GetScreenRect(tiny);
  EXPECT_EQ(kept.x, 10);
  EXPECT_EQ(kept.width, 20);
  EXPECT_EQ(kept.height, 20);
  // Nothing projected (no mesh converted): the rectangle stays.
  TModel empty;
  ASSERT_TRUE(empty.ImportScene(u"none.fbx", coat, MakeScene({MakeMesh(3, false)})));
  ASSERT_TRUE(empty.Read());
  const TRect same = empty.GetScreenRect(area);
  EXPECT_EQ(same.x, area.x);
  EXPECT_EQ(same.width, area.width);
  EXPECT_EQ(same.y, area.y);
  EXPECT_EQ(same.height, area.height);
  // The origin: the box's centre shifted down by half its height in model
  // space lands inside the image.
  const TPoint origin = model->GetOriginPoint();
  EXPECT_GT(origin.x, 0);
  EXPECT_LT(origin.x, 1024);
  EXPECT_GT(origin.y, 0);
  EXPECT_LT(origin.y, 1024);
  EXPECT_EQ(origin.x, 512);  // on the view axis
}

TEST_F(ModelViewTest, UpdateBeforeTheRead) {
  TModel never;
  never.Update(0);  // not imported: nothing
  TLogCapture log;
  TModel model;
  ASSERT_TRUE(model.ImportScene(u"early.fbx", coat, MakeScene({BoxMesh()})));
  model.Update(0);
  EXPECT_TRUE(log.Has("Update error: The model \"early.fbx\" has not yet been read.")) << log.Joined();
  EXPECT_EQ(model.GetCamera(), nullptr);
}

TEST(ModelMatrices, RotateScaleAndSaturate) {
  const TMatrix4 r = RotateMatrix(TMatrix4(), 3.14159265f / 2, TVector3(0, 2, 0));
  const TVector4 x = TMatrix4::Transform(r, TVector4(1, 0, 0, 1));
  EXPECT_NEAR(x.x, 0, 1e-6);
  EXPECT_NEAR(x.z, -1, 1e-6);  // +x turns to -z about +y
  const TMatrix4 s = ScaleMatrix(r, 2, 3, 4);
  const TVector4 y = TMatrix4::Transform(s, TVector4(1, 1, 1, 1));  // scaled first, then turned
  EXPECT_NEAR(y.x, 4, 1e-6);
  EXPECT_NEAR(y.y, 3, 1e-6);
  EXPECT_NEAR(y.z, -2, 1e-6);
  EXPECT_TRUE(RotateMatrix(s, 1, TVector3()) == s);
  EXPECT_EQ(SaturateToInt(std::nan("")), 0);
  EXPECT_EQ(SaturateToInt(1e300), INT32_MAX);
  EXPECT_EQ(SaturateToInt(-1e300), INT32_MIN);
  EXPECT_EQ(SaturateToInt(-2.9), -2);
}

}  // namespace
