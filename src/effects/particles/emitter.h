#pragma once
// Emitters: where a particle system's particles start and with which start
// values, the emitter clock, and the per-update step that ages, moves and
// fades a particle by the emitter's curves. The base class is the "basic"
// emitter (particles keep the position they have); the six shapes differ
// only in where a new particle starts.
//
// Every start value is one draw of the shared generator (RandomFloat), in a
// fixed order: the sound engine draws from the same sequence, so the order
// is part of what a game sees. Main thread only.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "effects/curves/effect_curves.h"
#include "foundation/values/float_curve.h"

class TPictureMEM;

struct Particle {
  float x = 0, y = 0;
  float sizeFactor = 0;
  float rotation = 0;  // radians
  float alpha = 0;
  uint8_t red = 0, green = 0, blue = 0;
  // Seconds; -1 marks a dead record.
  float age = 0;
  float life = 0;
  float lastFrameChange = 0;
  // Start values drawn by the emitter.
  float spin = 0, weight = 0, velocity = 0;
  float direction = 0;  // radians
  float angularVelocity = 0, motionRandomness = 0, size = 0, visibility = 0;
  int32_t frame = 0;
  // The cosine and sine of `trigDirection`: a particle that does not turn
  // moves by the same step every update, and the update is dominated by
  // working them out again.
  float trigDirection = std::numeric_limits<float>::quiet_NaN();
  float cosDirection = 1, sinDirection = 0;
  // Where each over-life curve's search starts (FindCurveKey): the life
  // fraction only grows, so a particle's curves are not searched from their
  // first key every update.
  enum TCurve : uint8_t {
    kVelocityCurve,
    kSizeCurve,
    kWeightCurve,
    kSpinCurve,
    kAngularVelocityCurve,
    kMotionRandomnessCurve,
    kVisibilityCurve,
    kColorCurve,
    kCurveCount
  };
  uint8_t curveHints[kCurveCount] = {};
};

// A frame's rectangle in texture coordinates (origin top left), its pivot as
// fractions of its size and its height over its width in pixels.
struct ImageFrame {
  float u = 0, v = 0, du = 0, dv = 0;
  float centerX = 0.5f, centerY = 0.5f;
  float aspect = 1;
};

enum class TEmitterShape : int32_t { Basic, Box, Circle, Image, Line, Point, Square };

// Appends `text` as a Lua string literal: backslash, quote and control bytes
// escaped, everything else as it is.
void AppendLuaQuoted(std::string& out, const std::string& text);

class Emitter {
 public:
  Emitter() = default;
  virtual ~Emitter() = default;

  TEmitterShape Shape() const { return shape_; }

  // The over-life curves laid out for an update pass; baked again before
  // each pass, since scripts may change the curves between two.
  struct TBakedCurves {
    TBakedFloatCurve velocity, size, weight, spin, angularVelocity, motionRandomness, visibility;
    TBakedColorCurve color;
    void Bake(const Emitter& e);
  };

  // One update of a live particle: age by dt; motion, turning, drift and
  // spin are per call, so an effect's speed follows the frame rate. The
  // second form takes this emitter's curves baked.
  void UpdateParticle(Particle& p, float dt) const;
  void UpdateParticle(Particle& p, float dt, const TBakedCurves& curves) const;
  // Start values and position of a new or reused record.
  void SpawnParticle(Particle& p);
  // One step of the clock: `time` becomes the fraction of the duration
  // passed; `loops` passes (0 endless), after the last it holds at its end.
  virtual void Advance(float dt);

  // The emitter's table of a description: its type, then every field.
  // particle_text.cpp writes it.
  void WriteText(std::string& out) const;

  // Age, life, visibility, size, turning, drift, rotation, sizeFactor, spin
  // and randomness: the start values every shape shares.
  void SpawnCommon(Particle& p);

  struct {
    float x = 0, y = 0;
  } center;
  int32_t loopCount = 0;
  int32_t loops = 0;
  float length = 0, angle = 0;
  float radius = 0, innerRadius = 0;
  float sizeX = 0, sizeY = 0;
  bool directionToRotation = false;
  float directionToRotationOffset = 0;
  float elapsed = 0;
  float duration = 1.0f;
  float time = 0;
  float emissionAccumulator = 0;

  RangeCurve emissionDirection, life, velocity, size, weight, spin, angularVelocity, motionRandomness, visibility,
      rotation;
  FloatCurve velocityOverLife, sizeOverLife, weightOverLife, spinOverLife, angularVelocityOverLife,
      motionRandomnessOverLife, visibilityOverLife, numberOfEmitted;
  ColorCurve colorOverLife;

 protected:
  explicit Emitter(TEmitterShape shape) : shape_(shape) {}
  // The shape's part of a spawn; the basic emitter leaves the position.
  virtual void PlaceParticle(Particle&) {}
  // One range at the emitter time, drawing its r first.
  float DrawRange(const RangeCurve& range) const;

 private:
  TEmitterShape shape_ = TEmitterShape::Basic;
};

class BoxEmitter : public Emitter {
 public:
  BoxEmitter() : Emitter(TEmitterShape::Box) {}

 protected:
  void PlaceParticle(Particle& p) override;
};

class CircleEmitter : public Emitter {
 public:
  CircleEmitter() : Emitter(TEmitterShape::Circle) {}

 protected:
  void PlaceParticle(Particle& p) override;
};

class LineEmitter : public Emitter {
 public:
  LineEmitter() : Emitter(TEmitterShape::Line) {}
  void Advance(float dt) override;

  float cosAngle = 0, sinAngle = 0;

 protected:
  void PlaceParticle(Particle& p) override;
};

class PointEmitter : public Emitter {
 public:
  PointEmitter() : Emitter(TEmitterShape::Point) {}

 protected:
  void PlaceParticle(Particle& p) override;
};

class SquareEmitter : public Emitter {
 public:
  SquareEmitter() : Emitter(TEmitterShape::Square) {}

 protected:
  void PlaceParticle(Particle& p) override;
};

// Particles start on the pixels of a picture whose alpha is 128 or more.
class ImageEmitter : public Emitter {
 public:
  enum TImageType : int32_t { kAlpha = 0, kColor = 1 };

  ImageEmitter() : Emitter(TEmitterShape::Image) {}
  // Reads the picture's pixels only (no texture); `positions` gains the
  // pixels of alpha >= 128 row by row from the top, and with kColor their
  // colours. A picture that does not load adds nothing.
  void LoadImage(const std::string& utf8Path, int32_t type);
  // The positions (and with kColor the colours) of a picture's pixels, in
  // the picture's own layout; the size becomes the picture's.
  void AddPixels(const TPictureMEM& picture);

  struct TPosition {
    float x = 0, y = 0;
  };
  std::vector<TPosition> positions;
  // 0xAABBGGRR, in the order of `positions`; kColor only.
  std::vector<uint32_t> pixelColors;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t imageType = kAlpha;
  std::string imagePath;

 protected:
  void PlaceParticle(Particle& p) override;
};
