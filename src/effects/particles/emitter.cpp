/*
 * Steps the clock of a particle emitter, gives new particles their start values and moves live
 * ones. Advance turns elapsed seconds into a fraction of the duration, and a spawn evaluates its
 * range curves at the fraction the latest Advance left. From then on UpdateParticle reads the
 * over-life curves at the particle's own age divided by its life. Shapes override the placement
 * step, and the line also the clock step.
 */
#include "effects/particles/emitter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "effects/particles/picture_rgba.h"
#include "foundation/io/file_name.h"
#include "foundation/values/xorshift_random.h"
#include "pictures/picture_io.h"

float Emitter::DrawRange(const RangeCurve& range) const {
  const float r = RandomFloat(1);
  return range.Evaluate(time, r);
}

void Emitter::Advance(float dt) {
  elapsed += dt;
  if (elapsed > duration) {
    // With loops at 3 the count goes 1, 2, 3: the first two ends restart the clock, the third
    // holds it, and later calls no longer count. Time beyond the end is dropped, not carried into
    // the next pass.
    bool restart = loops == 0;
    if (!restart && loopCount < loops) restart = ++loopCount < loops;
    // Held at its end the clock reads 1 (NaN for a duration of 0, where the
    // curves give their last values).
    elapsed = restart ? 0 : duration;
  }
  time = elapsed / duration;
}

void Emitter::SpawnCommon(Particle& p) {
  p.age = 0;
  // A reused record still has the hints of its last life, which point late into the curves, while
  // a new life starts at fraction 0.
  std::fill(std::begin(p.curveHints), std::end(p.curveHints), uint8_t{0});
  p.lastFrameChange = 0;
  p.life = DrawRange(life);
  p.visibility = DrawRange(visibility);
  p.size = DrawRange(size);
  p.angularVelocity = DrawRange(angularVelocity);
  p.weight = DrawRange(weight);
  p.rotation = DrawRange(rotation);
  p.sizeFactor = sizeOverLife.Evaluate(0);
  p.spin = DrawRange(spin);
  p.motionRandomness = DrawRange(motionRandomness);
}

void Emitter::SpawnParticle(Particle& p) {
  SpawnCommon(p);
  // Placement takes two draws for box, circle and square, one for line and for an image with
  // positions, none for point and basic. Moving it would change which numbers direction and
  // velocity get.
  PlaceParticle(p);
  p.direction = DrawRange(emissionDirection);
  p.velocity = DrawRange(velocity);
}

void Emitter::TBakedCurves::Bake(const Emitter& e) {
  velocity.Bake(e.velocityOverLife);
  size.Bake(e.sizeOverLife);
  weight.Bake(e.weightOverLife);
  spin.Bake(e.spinOverLife);
  angularVelocity.Bake(e.angularVelocityOverLife);
  motionRandomness.Bake(e.motionRandomnessOverLife);
  visibility.Bake(e.visibilityOverLife);
  color.Bake(e.colorOverLife);
}

void Emitter::UpdateParticle(Particle& p, float dt) const {
  TBakedCurves curves;
  curves.Bake(*this);
  UpdateParticle(p, dt, curves);
}

void Emitter::UpdateParticle(Particle& p, float dt, const TBakedCurves& curves) const {
  const float oldX = p.x, oldY = p.y;
  uint8_t* hints = p.curveHints;
  p.age += dt;
  const float lf = p.age / p.life;
  if (p.angularVelocity != 0)
    p.direction += curves.angularVelocity.Evaluate(lf, hints[Particle::kAngularVelocityCurve]) * p.angularVelocity;
  // The draw is made just for particles with randomness above 0, so the others leave the shared
  // sequence untouched.
  if (p.motionRandomness > 0) {
    const float r = RandomFloat(2) - 1;
    p.direction +=
        curves.motionRandomness.Evaluate(lf, hints[Particle::kMotionRandomnessCurve]) * (p.motionRandomness * r);
  }
  const float speed = curves.velocity.Evaluate(lf, hints[Particle::kVelocityCurve]) * p.velocity;
  // Never equal while unset or NaN, so those work them out every time.
  if (!(p.trigDirection == p.direction)) {
    const double direction = p.direction;
    p.cosDirection = static_cast<float>(std::cos(direction));
    p.sinDirection = static_cast<float>(std::sin(direction));
    p.trigDirection = p.direction;
  }
  p.x += p.cosDirection * speed;
  p.y += p.sinDirection * speed;
  if (p.weight != 0) p.y += curves.weight.Evaluate(lf, hints[Particle::kWeightCurve]) * p.weight;
  if (p.spin != 0) p.rotation += curves.spin.Evaluate(lf, hints[Particle::kSpinCurve]) * p.spin;
  // Has to follow the weight step, since the heading is taken from the whole move of this call; it
  // replaces what spin added.
  if (directionToRotation) p.rotation = directionToRotationOffset - FastAtan2(p.y - oldY, p.x - oldX);
  p.sizeFactor = curves.size.Evaluate(lf, hints[Particle::kSizeCurve]);
  p.alpha = curves.visibility.Evaluate(lf, hints[Particle::kVisibilityCurve]) * p.visibility;
  // Without colour keys the particle keeps its colour, such as the pixel colour an image emitter
  // gave it.
  if (curves.color.KeyCount() > 0) {
    const uint32_t c = curves.color.Evaluate(lf, hints[Particle::kColorCurve]);
    p.red = static_cast<uint8_t>(c);
    p.green = static_cast<uint8_t>(c >> 8);
    p.blue = static_cast<uint8_t>(c >> 16);
  }
}

void BoxEmitter::PlaceParticle(Particle& p) {
  const float rx = RandomFloat(1);
  const float ry = RandomFloat(1);
  p.x = sizeX * (rx - 0.5f) + center.x;
  p.y = sizeY * (ry - 0.5f) + center.y;
}

void CircleEmitter::PlaceParticle(Particle& p) {
  const float a = RandomFloat(1);
  // 6.28, not 2 pi: a sliver of the circle is never reached.
  const float angle = RandomFloat(6.28f);
  // With innerRadius 0 the root spreads the starts evenly over the disc: a = 0.25 gives half the
  // radius, which encloses a quarter of the area.
  const float d = std::sqrt(a) * (radius - innerRadius) + innerRadius;
  p.x = std::cos(angle) * d + center.x;
  p.y = center.y - std::sin(angle) * d;
}

void LineEmitter::Advance(float dt) {
  // Placement reads these two, so a spawn before the first Advance lands on the centre, and a new
  // angle counts from the next Advance on.
  cosAngle = std::cos(angle);
  sinAngle = std::sin(angle);
  Emitter::Advance(dt);
}

void LineEmitter::PlaceParticle(Particle& p) {
  const float a = RandomFloat(2) - 1;
  p.x = cosAngle * a * length + center.x;
  p.y = sinAngle * a * length + center.y;
}

void PointEmitter::PlaceParticle(Particle& p) {
  p.x = center.x;
  p.y = center.y;
}

namespace {
// An offset in the band innerRadius <= |offset| <= radius.
float SquareOffset(float radius, float innerRadius) {
  const float a = RandomFloat(2) - 1;
  // For radius 10 and innerRadius 4, a = 0.5 gives 3 and then 7, and a = -0.5 gives -7.
  const float e = (radius - innerRadius) * a;
  return e > 0 ? innerRadius + e : e - innerRadius;
}
}  // namespace

void SquareEmitter::PlaceParticle(Particle& p) {
  p.x = SquareOffset(radius, innerRadius) + center.x;
  p.y = SquareOffset(radius, innerRadius) + center.y;
}

void ImageEmitter::PlaceParticle(Particle& p) {
  if (positions.empty()) return;
  const size_t count = positions.size();
  // With 4 positions a draw of 0.5 gives 1.99 and so index 1. For large counts a float cannot hold
  // the 0.02, so the index is also held to the last position below.
  const float pick = std::floor(RandomFloat(1) * (static_cast<float>(count) - 0.02f));
  size_t i = pick > 0 ? static_cast<size_t>(pick) : 0;
  if (i > count - 1) i = count - 1;
  p.x = positions[i].x - static_cast<float>(imageWidth / 2) + center.x;
  p.y = positions[i].y - static_cast<float>(imageHeight / 2) + center.y;
  if (imageType == kColor && i < pixelColors.size()) {
    const uint32_t c = pixelColors[i];
    p.red = static_cast<uint8_t>(c);
    p.green = static_cast<uint8_t>(c >> 8);
    p.blue = static_cast<uint8_t>(c >> 16);
  }
}

void ImageEmitter::AddPixels(const TPictureMEM& picture) {
  std::vector<uint8_t> rgba;
  if (!CopyPictureAsRgba(picture, rgba)) return;
  imageWidth = picture.GetPixelWidth();
  imageHeight = picture.GetPixelHeight();
  const uint8_t* px = rgba.data();
  for (int32_t y = 0; y < imageHeight; ++y)
    for (int32_t x = 0; x < imageWidth; ++x, px += 4) {
      if (px[3] < 128) continue;
      positions.push_back({static_cast<float>(x), static_cast<float>(y)});
      if (imageType == kColor)
        pixelColors.push_back(uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(px[3]) << 24);
    }
}

void ImageEmitter::LoadImage(const std::string& utf8Path, int32_t type) {
  imagePath = utf8Path;
  // Set before the pixels are read, because AddPixels looks at it to decide whether colours are
  // kept.
  imageType = type;
  const TString path = TString(TFileName(TString::ConstructFromUtf8(utf8Path)));
  if (path.empty()) return;
  TPictureIO picture;
  if (picture.Load(path, 2)) AddPixels(picture);
  picture.Unload();
}
