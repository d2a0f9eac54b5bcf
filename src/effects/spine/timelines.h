#pragma once
// The keyed values of an animation, one timeline per keyed property. Each
// timeline sets its property at a time (the set-up value before its first
// key) and touches nothing else. Only the skeleton reader builds them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spine {

class Skeleton;
class VertexAttachment;

class Timeline {
 public:
  virtual ~Timeline();
  virtual void apply(Skeleton& skeleton, float time) const = 0;
  // The time of the last key.
  virtual float getDuration() const = 0;
};

// Keys of one or more float channels, and the curve from each key to the next.
class CurveTimeline : public Timeline {
 public:
  enum class Curve : uint8_t { Linear, Stepped, Bezier };

  CurveTimeline(size_t frameCount, int channels);
  void setFrame(size_t frame, float time, const float* values);
  void setStepped(size_t frame) { curves_[frame] = Curve::Stepped; }
  // A cubic Bézier from (time, y0) of this key to (time, y1) of the next, with
  // control points in absolute times and values. Control times are kept
  // within the two keys' times, so the curve is a function of time.
  void setBezier(size_t frame, int channel, float cx1, float cy1, float cx2, float cy2, float y0, float y1);

  size_t getFrameCount() const { return times_.size(); }
  int getChannels() const { return channels_; }
  float getTime(size_t frame) const { return times_[frame]; }
  float getValue(size_t frame, int channel) const { return values_[frame * channels_ + channel]; }
  float getDuration() const override { return times_.empty() ? 0 : times_.back(); }

 protected:
  // The last frame at or before time; -1 before the first.
  ptrdiff_t search(float time) const;
  // The channel's value at time, between frame and the next (or frame's own
  // value when it is the last).
  float valueAt(size_t frame, float time, int channel) const;
  // Every channel's value at time, between frame and the next, into out: the
  // step within the keys is found once for all channels.
  void valuesAt(size_t frame, float time, float* out) const;
  // The curve's value at time between frame (worth y0) and the next (worth y1).
  float curveAt(size_t frame, float time, int channel, float y0, float y1) const;
  // The Bézier's value where its samples do not suffice.
  [[gnu::noinline]] static float solveAt(const float* k, int step, float share, float time, double span);

  int channels_;
  std::vector<float> times_;
  std::vector<float> values_;
  std::vector<Curve> curves_;
  // Per frame and channel: the cubic's 8 coefficients (x then y); a mask of
  // the steps where the spline below strays from the cubic (there the cubic
  // is solved by Newton's method), in two float slots; steps per second; per
  // step of kBezierSteps evenly spaced in time, the power form of the Hermite
  // spline through the curve's values and slopes at the step's ends, so that
  // a look-up reads one run of four floats; and the curve parameter at each
  // step's ends, for Newton's method.
  static constexpr int kBezierSteps = 64;
  static constexpr size_t kBezierSamples = kBezierSteps + 1;
  // The header is padded to 12 floats and the stride to a multiple of 4, so
  // that each run of four starts 16-byte aligned and never straddles two
  // cache lines.
  static constexpr size_t kBezierSplines = 12;
  static constexpr size_t kBezierParams = kBezierSplines + 4 * size_t(kBezierSteps);
  static constexpr size_t kBezierStride = (kBezierParams + kBezierSamples + 3) / 4 * 4;
  static_assert(kBezierSteps <= 64, "the mask is 64 bits");
  std::vector<float> bezier_;
};

class BoneTimeline final : public CurveTimeline {
 public:
  enum class Property { Rotate, Translate, TranslateX, TranslateY, Scale, ScaleX, ScaleY, Shear, ShearX, ShearY };
  static int channelsOf(Property property);

  BoneTimeline(size_t frameCount, Property property, int boneIndex)
      : CurveTimeline(frameCount, channelsOf(property)), property_(property), boneIndex_(boneIndex) {}
  void apply(Skeleton& skeleton, float time) const override;

 private:
  Property property_;
  int boneIndex_;
};

class ColorTimeline : public CurveTimeline {
 public:
  enum class Channels { RGBA, RGB, Alpha };
  static int channelsOf(Channels channels) {
    return channels == Channels::RGBA ? 4 : channels == Channels::RGB ? 3 : 1;
  }

  ColorTimeline(size_t frameCount, Channels channels, int slotIndex)
      : CurveTimeline(frameCount, channelsOf(channels)), kind_(channels), slotIndex_(slotIndex) {}
  void apply(Skeleton& skeleton, float time) const override;

 private:
  Channels kind_;
  int slotIndex_;
};

class IkTimeline : public CurveTimeline {
 public:
  // Channels: mix, softness.
  IkTimeline(size_t frameCount, int constraintIndex)
      : CurveTimeline(frameCount, 2), constraintIndex_(constraintIndex), flags_(frameCount) {}
  void setFlags(size_t frame, int bendDirection, bool compress, bool stretch) {
    flags_[frame] = {bendDirection, compress, stretch};
  }
  void apply(Skeleton& skeleton, float time) const override;

 private:
  struct Flags {
    int bendDirection = 1;
    bool compress = false, stretch = false;
  };
  int constraintIndex_;
  std::vector<Flags> flags_;
};

// Vertex offsets of one attachment; each frame holds a full deform array.
// The curve's one channel is the share of the next frame (0 to 1).
class DeformTimeline : public CurveTimeline {
 public:
  DeformTimeline(size_t frameCount, int slotIndex, VertexAttachment* attachment, size_t deformLength)
      : CurveTimeline(frameCount, 1),
        slotIndex_(slotIndex),
        attachment_(attachment),
        deformLength_(deformLength),
        offsets_(frameCount * deformLength) {}
  float* frameOffsets(size_t frame) { return offsets_.data() + frame * deformLength_; }
  void setFrameTime(size_t frame, float time) {
    float zero = 0;
    setFrame(frame, time, &zero);
  }
  void apply(Skeleton& skeleton, float time) const override;

 private:
  int slotIndex_;
  VertexAttachment* attachment_;
  size_t deformLength_;
  std::vector<float> offsets_;
};

class AttachmentTimeline : public Timeline {
 public:
  explicit AttachmentTimeline(int slotIndex) : slotIndex_(slotIndex) {}
  // An empty name clears the slot.
  void addFrame(float time, const std::string& name) {
    times_.push_back(time);
    names_.push_back(name);
  }
  void apply(Skeleton& skeleton, float time) const override;
  float getDuration() const override { return times_.empty() ? 0 : times_.back(); }

 private:
  int slotIndex_;
  std::vector<float> times_;
  std::vector<std::string> names_;
};

class DrawOrderTimeline : public Timeline {
 public:
  // order lists slot indices in drawing order; empty means the set-up order.
  void addFrame(float time, std::vector<int> order) {
    times_.push_back(time);
    orders_.push_back(std::move(order));
  }
  void apply(Skeleton& skeleton, float time) const override;
  float getDuration() const override { return times_.empty() ? 0 : times_.back(); }

 private:
  std::vector<float> times_;
  std::vector<std::vector<int>> orders_;
};

}  // namespace spine
