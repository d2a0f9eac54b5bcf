// The outfit's view settings, the camera, the light and the projections.
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "effects/models/model.h"
#include "effects/models/model_math.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "schema/game_ids.h"

namespace {

namespace id = schema::id;

constexpr float kPi = 3.14159265358979f;

// The lowest byte becomes x, the next y, the third z; the top byte is ignored and w is 1. 0xFF8000
// gives (0, 0.502, 1, 1).
TVector4 ColourOf(int32_t colour) {
  const auto c = static_cast<uint32_t>(colour);
  return TVector4((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f);
}

// c = m x p; false when the point has no place on screen (w of 0, or values
// that are not finite).
bool Project(const TMatrix4& m, const float* p, float& u, float& v) {
  const TVector4 c = TMatrix4::Transform(m, TVector4(p[0], p[1], p[2], p[3]));
  if (c.w == 0 || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.w)) return false;
  // Maps the range -1..1 to 0..1 after the division by w: x = 1 with w = 2 gives u = 0.75.
  u = (c.x / c.w + 1) * 0.5f;
  v = (c.y / c.w + 1) * 0.5f;
  return std::isfinite(u) && std::isfinite(v);
}

// A xorshift generator of the occlusion noise, seeded from the clock unless
// a test seeded it; each draw is 0..32767, as the C library's rand gives.
struct TNoiseState {
  uint32_t state = 0;
  bool seeded = false;
} g_noise;

uint32_t NextNoise() {
  if (!g_noise.seeded) {
    // The lowest bit is forced on because a xorshift state of 0 would stay 0 for good.
    g_noise.state = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1u;
    g_noise.seeded = true;
  }
  uint32_t x = g_noise.state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  g_noise.state = x;
  return (x >> 8) & 0x7FFF;
}

bool UpsideDown() { return GraphicsDevice && GraphicsDevice->upsideDown; }

}  // namespace

void SeedModelNoise(uint32_t seed) {
  // A seed of 0 is replaced for the same reason; any other seed repeats its own sequence.
  g_noise.state = seed ? seed : 0x9E3779B9u;
  g_noise.seeded = true;
}

bool TModel::EnsureShader(TModelShader which) {
  // A reference to the slot, so the assignment below fills the table. The slot is filled only by a
  // valid shader; after a failure it stays empty and the next call tries again.
  TShader*& shader = shaders_[static_cast<size_t>(which)];
  if (shader) return true;
  const TModelShaderInfo& info = GetModelShaderInfo(which);
  TShader* made = GraphicsDevice ? GraphicsDevice->CreateShader() : nullptr;
  if (made) made->Load(info.file);
  if (!made || !made->IsValid()) {
    delete made;
    KES_LOG(kLogWarning, u"Error creating shader %s for model \"%s\".", info.member, name_);
    return false;
  }
  shader = made;
  ForgetPicture();
  return true;
}

void TModel::ReleaseShader(TModelShader which) {
  TShader*& shader = shaders_[static_cast<size_t>(which)];
  delete shader;
  shader = nullptr;
}

TFramebuffer* TModel::EnsureTarget(TFramebuffer*& target, bool pointFilter, bool withDepth) {
  if (!target && GraphicsDevice) {
    // A new target holds nothing drawn earlier, so the whole picture counts as dirty. The result
    // is null when there is no graphics device.
    dirtyRegion_ = TModelImageRegion::Whole();
    ForgetPicture();
    target = GraphicsDevice->CreateFramebuffer();
    if (target) target->Create(pointFilter, withDepth, false, kModelTargetSize, kModelTargetSize);
  }
  return target;
}

float TModel::GetNormalisationFactor() const {
  // Each axis combines both ends of the box, and the three results are combined in turn. A box
  // from -1 to 1 on every axis gives 1.414 per axis, an extent of 2.449 and a factor of about
  // 0.408.
  const float ex = std::sqrt(boundsMin_[0] * boundsMin_[0] + boundsMax_[0] * boundsMax_[0]);
  const float ey = std::sqrt(boundsMin_[1] * boundsMin_[1] + boundsMax_[1] * boundsMax_[1]);
  const float ez = std::sqrt(boundsMin_[2] * boundsMin_[2] + boundsMax_[2] * boundsMax_[2]);
  const float extent = std::sqrt(ex * ex + ey * ey + ez * ez);
  // A model of no size (every vertex at the origin) keeps its size.
  return extent > 0 && std::isfinite(extent) ? 1 / extent : 1;
}

// Only a negative factor falls back to 1; 0 is kept and makes the model vanish.
void TModel::SetScaleFactor(float factor) { scaleFactor_ = factor < 0 ? 1 : factor; }

int32_t TModel::SetOutlineWidth(int32_t width) {
  // Up to width 10 the threshold falls while the passes stay at 5: width 1 gives 1.807 and width
  // 10 gives 0.07, where the other branch carries on. Beyond that every second step of width adds
  // a pass: 12 gives 6 and 100 gives 50.
  const int32_t w = std::clamp(width, 1, 100);
  if (w <= 10) {
    outlinePasses_ = 5;
    outlineThreshold_ = 2 - w * 1.93f / 10;
  } else {
    outlineThreshold_ = 0.07f;
    outlinePasses_ = (w - 10) / 2 + 5;
  }
  return outlinePasses_;
}

void TModel::SetAmbientOcclusion(int32_t percent) {
  const float a = percent / 100.0f;
  ambientOcclusion_ = a > 0;
  // 50 percent gives 250, and 100 or more gives 500. At 0 or below the effect is off and the old
  // strength stays unused.
  if (ambientOcclusion_) ambientOcclusionStrength_ = a > 1 ? 500 : a * 500;
}

void TModel::BuildToonRamp(int32_t n) {
  toonRampValues_.fill(1.0f);
  // Four nuances take 16 texels each with the values 0, 1/3, 2/3 and 1. Five take 12 each, and the
  // texels from 60 on keep the 1.0 of the fill. Counts outside 1..64 leave the whole ramp at 1.0,
  // as the step is 0 or the loop never runs.
  const int32_t step = n < 0 ? 64 : (n >= 1 && n <= 64) ? 64 / n : 0;
  // One nuance has no second value to step to: its texels stay lit (1.0)
  // rather than 0 / 0.
  for (int32_t i = 0; step > 0 && i < n; ++i) {
    const float value = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
    for (int32_t t = i * step; t < i * step + step && t < kModelToonRampSize; ++t) toonRampValues_[size_t(t)] = value;
  }
  ForgetPicture();
  delete toonRamp_;
  toonRamp_ = GraphicsDevice ? GraphicsDevice->CreateTexture() : nullptr;
  if (!toonRamp_) return;
  toonRamp_->CreateFloatTarget(kModelToonRampSize, 1);
  // The upload takes four floats a texel, so each value is repeated in all four.
  float texels[kModelToonRampSize * 4];
  for (int32_t t = 0; t < kModelToonRampSize; ++t)
    for (int k = 0; k < 4; ++k) texels[t * 4 + k] = toonRampValues_[size_t(t)];
  toonRamp_->Upload(texels);
}

void TModel::SetToonNuances(int32_t nuances) {
  toonNuances_ = nuances;
  BuildToonRamp(nuances);
}

// Carries the outfit's settings into the model: matrix, shadow, camera, light, toon shading,
// outline, occlusion and finally the targets these need. Shaders are made for effects that are on
// and released for those that are off. A shader that can't be made in the shadow, toon, outline or
// occlusion steps ends the update there, so the later steps keep their former state until another
// call gets past it.
void TModel::Update(int32_t angle) {
  if (!imported_) return;
  if (!read_) {
    KES_LOG(kLogInfo, u"Update error: The model \"%s\" has not yet been read.", name_);
    return;
  }
  // The angle is turned by 90 degrees and converted to radians: -90 gives 0 and 0 gives half of
  // pi.
  rotationAngle_ = static_cast<float>((double(angle) + 90) / 180 * kPi);
  SetScaleFactor(outfit_.GetInt(id::OutfitModelScaleFactor) / 100.0f);

  const float ex = std::sqrt(boundsMin_[0] * boundsMin_[0] + boundsMax_[0] * boundsMax_[0]);
  const float ey = std::sqrt(boundsMin_[1] * boundsMin_[1] + boundsMax_[1] * boundsMax_[1]);
  const float ez = std::sqrt(boundsMin_[2] * boundsMin_[2] + boundsMax_[2] * boundsMax_[2]);
  const float k = GetNormalisationFactor();
  TMatrix4 m;
  // Read from the last step to the first, a point is shifted by half the scaled height, turned
  // about the vertical axis, scaled, then normalised with y mirrored by -k. Changing the order
  // would make the shift depend on the other steps.
  m = ScaleMatrix(m, k, -k, k);
  m = ScaleMatrix(m, scaleFactor_, scaleFactor_, scaleFactor_);
  m = RotateMatrix(m, rotationAngle_, TVector3(0, 1, 0));
  m = TranslateMatrix(m, 0, scaleFactor_ * ey * -0.5f, 0);
  modelMatrix_ = m;

  // A model of scale 0 shows nothing, so neither does its shadow.
  shadowHalfSize_ = scaleFactor_ > 0 ? std::min(ex, ez) / (2 * scaleFactor_) : 0;
  // The quad lies flat at y = 0, each corner with four position floats and two texture
  // coordinates. With ex = ez = 2 and a scale of 1, d is 1.
  const float d = shadowHalfSize_;
  const float quad[24] = {-d, 0, -d, 1, 0, 0, d, 0, -d, 1, 1, 0, d, 0, d, 1, 1, 1, -d, 0, d, 1, 0, 1};
  if (shadowQuad_) shadowQuad_->Upload(4 * kModelQuadVertexBytes, quad);

  shadowMode_ = outfit_.GetInt(id::OutfitModelShadow);
  shadowVisibility_ = std::fabs(outfit_.GetInt(id::OutfitModelShadowVisibility) / 100.0f);
  // 1 and 2 exclude each other, and any other value releases the shaders of both.
  if (shadowMode_ == 1) {
    if (!EnsureShader(TModelShader::BlobShadow)) return;
  } else {
    ReleaseShader(TModelShader::BlobShadow);
  }
  if (shadowMode_ == 2) {
    // Each program is made when missing, so one that failed before is tried
    // again even when the other exists.
    if (!EnsureShader(TModelShader::ProjectionShadow) || !EnsureShader(TModelShader::GeometryOnly)) return;
  } else {
    ReleaseShader(TModelShader::ProjectionShadow);
    ReleaseShader(TModelShader::GeometryOnly);
  }

  const int32_t cameraAngle = outfit_.GetInt(id::OutfitCameraAngle);
  const int32_t cameraHeight = outfit_.GetInt(id::OutfitCameraHeight);
  // Out-of-range values are only logged; they are still used below.
  if (cameraAngle < -90 || cameraAngle > 90)
    KES_LOG(kLogWarning,
            u"The value for KOutfitCameraAngle is out of the valid range [-90, 90]. The model might not be visible.");
  if (cameraHeight < -100 || cameraHeight > 100)
    KES_LOG(kLogWarning,
            u"The value for KOutfitCameraHeight is out of the valid range [-100, 100]. The model might not be "
            u"visible.");
  // The camera is made once and then adjusted, so its change flag can tell whether the bounds need
  // computing again.
  if (!camera_) {
    camera_ = new TModelCamera(0, static_cast<float>(cameraAngle), UpsideDown());
  } else {
    camera_->SetAngle(static_cast<float>(cameraAngle));
    camera_->UpdateView();
  }
  camera_->SetHeight(scaleFactor_ * ey * 0.5f * -(cameraHeight / 100.0f));
  // Has to follow both the model matrix and the camera settings, as the bounds are projected
  // through them.
  if (camera_->TakeChanged()) ComputeScreenBounds();

  const TVector3 lightPosition(outfit_.GetFloat(id::OutfitLightPosX), outfit_.GetFloat(id::OutfitLightPosY),
                               outfit_.GetFloat(id::OutfitLightPosZ));
  const TVector4 diffuse = ColourOf(outfit_.GetInt(id::OutfitLightColor));
  const TVector4 ambient = ColourOf(outfit_.GetInt(id::OutfitAmbientLightColor));
  if (!light_) {
    light_ = new TModelLight(lightPosition, ambient, diffuse);
  } else {
    light_->SetPosition(lightPosition);
    light_->SetDiffuseColor(diffuse);
    light_->SetAmbientColor(ambient);
  }

  toonShading_ = outfit_.GetBool(id::OutfitModelUseToonShading);
  const int32_t nuances = outfit_.GetInt(id::OutfitModelToonNuances);
  // The ramp exists from the first update on, so the toon pass always has
  // one to sample.
  if (nuances != toonNuances_ || !toonRamp_) SetToonNuances(nuances);
  if (toonShading_) {
    if (!EnsureShader(TModelShader::Toon)) return;
  } else {
    ReleaseShader(TModelShader::Toon);
  }

  showOutline_ = outfit_.GetBool(id::OutfitModelShowOutline);
  outlineColor_ = ColourOf(outfit_.GetInt(id::OutfitModelOutlineColor));
  // Set before the targets are chosen, because the pass count decides whether the second one is
  // needed.
  SetOutlineWidth(outfit_.GetInt(id::OutfitModelOutlineWidth));
  if (showOutline_) {
    if (!EnsureShader(TModelShader::EdgeDetection) || !EnsureShader(TModelShader::Blur) ||
        !EnsureShader(TModelShader::Dilation))
      return;
  } else {
    ReleaseShader(TModelShader::EdgeDetection);
    ReleaseShader(TModelShader::Blur);
    ReleaseShader(TModelShader::Dilation);
  }

  SetAmbientOcclusion(outfit_.GetInt(id::OutfitModelAmbientOcclusion));
  if (ambientOcclusion_) {
    if (!EnsureShader(TModelShader::AmbientOcclusion) || !EnsureShader(TModelShader::HorizontalBlur) ||
        !EnsureShader(TModelShader::VerticalBlur))
      return;
    // The noise is kept from one update to the next and made anew only after occlusion was off, or
    // when no texture could be made.
    if (!noiseTexture_) CreateNoiseTexture();
  } else {
    ReleaseShader(TModelShader::AmbientOcclusion);
    ReleaseShader(TModelShader::HorizontalBlur);
    ReleaseShader(TModelShader::VerticalBlur);
    delete noisePicture_;
    noisePicture_ = nullptr;
    delete noiseTexture_;
    noiseTexture_ = nullptr;
  }

  // Occlusion, outline and the projected shadow share this target, so it goes only when all three
  // are off.
  if (ambientOcclusion_ || showOutline_ || shadowMode_ == 2) {
    EnsureTarget(effectTargetA_, false, true);
  } else {
    // Nothing draws into it until one of the three passes comes back.
    delete effectTargetA_;
    effectTargetA_ = nullptr;
  }
  // An outline alone needs the second target from width 12 on, where the passes exceed 5.
  if (ambientOcclusion_ || (showOutline_ && outlinePasses_ > 5)) EnsureTarget(effectTargetB_, true, false);
  // The normals serve only occlusion and outline. With a projected shadow alone the update ends
  // here, with the first target kept.
  if (!ambientOcclusion_ && !showOutline_) {
    delete effectTargetB_;
    effectTargetB_ = nullptr;
    delete normalTarget_;
    normalTarget_ = nullptr;
    ReleaseShader(TModelShader::Normal);
    return;
  }
  EnsureTarget(normalTarget_, true, true);
  EnsureShader(TModelShader::Normal);
}

TMatrix4 TModel::ModelViewProjection() const {
  // Without a camera, points are projected by the model matrix alone.
  if (!camera_) return modelMatrix_;
  return MatrixProduct(MatrixProduct(camera_->GetProjection(), camera_->GetView()), modelMatrix_);
}

void TModel::ComputeScreenBounds() {
  const TMatrix4 mvp = ModelViewProjection();
  // The box starts inside out, least at 1 and greatest at 0, so the first points pull it into
  // shape. If no point projects it stays that way, which GetScreenRect takes as empty.
  float leastU = 1, greatestV = 0, greatestU = 0, leastV = 1;
  for (const TModelMesh* mesh : meshes_) {
    if (!mesh) continue;
    // Positions are stored as four floats a vertex; an incomplete group at the end is skipped.
    for (size_t i = 0; i + 3 < mesh->positions.size(); i += 4) {
      float u, v;
      if (!Project(mvp, &mesh->positions[i], u, v)) continue;
      leastU = std::min(leastU, u);
      greatestU = std::max(greatestU, u);
      leastV = std::min(leastV, v);
      greatestV = std::max(greatestV, v);
    }
  }
  screenBounds_[0] = leastU;
  screenBounds_[1] = greatestV;
  screenBounds_[2] = greatestU;
  screenBounds_[3] = leastV;
}

// Shrinks the rectangle to the part the model covers, with a margin of 25 pixels on each side.
// Width and height are decided separately: an axis whose result would leave the given rectangle or
// exceed the target size keeps its full extent.
TRect TModel::GetScreenRect(const TRect& rect) {
  ComputeScreenBounds();
  TRect out = rect;
  const float leastU = screenBounds_[0], greatestV = screenBounds_[1], greatestU = screenBounds_[2],
              leastV = screenBounds_[3];
  // Nothing projected: the bounds are still the empty box.
  if (greatestU < leastU || greatestV < leastV) return out;
  const TMatrix4 mvp = ModelViewProjection();
  const float origin[4] = {0, 0, 0, 1};
  float u0, v0;
  // 64-bit, so that sums of saturated values and the rectangle's own can't overflow.
  const int64_t x = rect.x, y = rect.y, width = rect.width, height = rect.height;
  if (Project(mvp, origin, u0, v0)) {
    const float du = greatestU - leastU;
    // With x = 0, width = 400, u0 = 0.5 and du = 0.25, left is 0.5 * 0.75 * 400 - 25 = 125 and the
    // width is 100 + 50 = 150.
    const int64_t left = x + SaturateToInt(double(u0) * (1 - du) * width) - 25;
    const int64_t w = int64_t(SaturateToInt(double(width) * du + 0.5)) + 50;
    if (x <= left && left <= x + width && w <= kModelTargetSize && left + w <= x + width) {
      out.x = static_cast<int32_t>(left);
      out.width = static_cast<int32_t>(w);
    }
  }
  // v grows upwards while y grows downwards, so the greatest v gives the top edge. With y = 0,
  // height = 400 and v from 0.25 to 0.75, top is 100 - 25 = 75 and the height 200 + 50 = 250.
  const int64_t top = y - SaturateToInt(double(greatestV - 1) * height) - 25;
  const int64_t h = int64_t(SaturateToInt(double(greatestV - leastV) * height + 0.5)) + 50;
  if (y <= top && top <= y + height && h <= kModelTargetSize && top + h <= y + height) {
    out.y = static_cast<int32_t>(top);
    out.height = static_cast<int32_t>(h);
  }
  return out;
}

TPoint TModel::GetOriginPoint() {
  if (!camera_) return TPoint(0, 0);
  TMatrix4 flip;
  // On an upside-down device y is mirrored between the view and the projection.
  if (UpsideDown()) flip[5] = -1;
  const TMatrix4 m =
      MatrixProduct(MatrixProduct(MatrixProduct(camera_->GetProjection(), flip), camera_->GetView()), modelMatrix_);
  const TVector4 c = TMatrix4::Transform(m, TVector4(0, 0, 0, 1));
  if (c.w == 0 || !std::isfinite(c.w)) return TPoint(0, 0);
  // The result is in pixels of the model's target, not of the screen rectangle: a projected 0
  // lands on half the target size.
  return TPoint(SaturateToInt((double(c.x) / c.w + 1) * 0.5 * kModelTargetSize),
                SaturateToInt((double(c.y) / c.w + 1) * 0.5 * kModelTargetSize));
}

void TModel::CreateNoiseTexture() {
  if (!imported_) return;
  constexpr size_t kTexels = size_t(kModelTargetSize) * kModelTargetSize;
  std::vector<uint8_t> bytes(kTexels * 4);
  for (size_t i = 0; i < kTexels; ++i) {
    float v[4];
    for (float& c : v) c = NextNoise() / 32767.0f;
    // The four draws of a texel are scaled to a vector of length 1. Four equal draws give 0.5
    // each, stored as 127; four zeros are stored as 0 instead of being divided by 0.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = length > 0 ? static_cast<uint8_t>(v[k] / length * 255) : 0;
  }
  ForgetPicture();
  delete noisePicture_;
  noisePicture_ = new TPictureIO();
  delete noiseTexture_;
  noiseTexture_ = GraphicsDevice ? GraphicsDevice->CreateTexture() : nullptr;
  // Without a texture the member stays null, which lets a later update with occlusion on try
  // again.
  if (!noiseTexture_) return;
  noiseTexture_->Create(false, false, false, false, 4, kModelTargetSize, kModelTargetSize);
  noiseTexture_->Upload(bytes.data());
  // Repeating lets texture coordinates outside 0..1 tile the noise.
  noiseTexture_->SetWrap(WrapRepeat, 0, 0, 0, 0);
}
