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
  CurveTimeline(size_t frameCount, int channels);
  void setFrame(size_t frame, float time, const float* values);
  void setStepped(size_t frame);
  // A cubic Bézier from (time, y0) of this key to (time, y1) of the next, with
  // control points in absolute times and values. Control times are kept
  // within the two keys' times, so the curve is a function of time.
  void setBezier(size_t frame, int channel, float cx1, float cy1, float cx2, float cy2, float y0, float y1);

  size_t getFrameCount() const { return frames_; }
  int getChannels() const { return channels_; }
  float getTime(size_t frame) const { return keys_[frame]; }
  float getValue(size_t frame, int channel) const {
    return valuesOf(keys_.data(), frames_)[frame * size_t(channels_) + size_t(channel)];
  }
  float getDuration() const override { return frames_ ? keys_[frames_ - 1] : 0; }

 protected:
  // What a look-up reads sits in one block, so that a frame of an animation
  // touches a line or two per timeline: the times (one per frame, padded
  // with NaN to a multiple of 4, so that the search counts whole runs of
  // four), the values (channels per frame), the curve from each frame to the
  // next (its Bézier steps per second, or one of the two codes below), and
  // per frame and channel the Bézier's mask of steps where the spline strays
  // from the cubic (64 bits in two floats' slots).
  static constexpr float kLinear = -1, kStepped = -2;
  static constexpr size_t paddedTimes(size_t frames) { return frames > 4 ? (frames + 3) / 4 * 4 : 4; }
  static constexpr size_t blockSize(size_t frames, int channels) {
    return paddedTimes(frames) + frames * (1 + 3 * size_t(channels));
  }
  template <class Float>
  static Float* valuesOf(Float* keys, size_t frames) {
    return keys + paddedTimes(frames);
  }
  template <class Float>
  static Float* curvesOf(Float* keys, size_t frames, int channels) {
    return valuesOf(keys, frames) + frames * size_t(channels);
  }
  template <class Float>
  static Float* masksOf(Float* keys, size_t frames, int channels) {
    return curvesOf(keys, frames, channels) + frames;
  }
  // The last frame at or before time; -1 before the first.
  static ptrdiff_t search(const float* times, size_t frames, float time);
  ptrdiff_t search(float time) const { return search(keys_.data(), frames_, time); }
  // The channel's value at time, between frame and the next (or frame's own
  // value when it is the last).
  float valueAt(size_t frame, float time, int channel) const;
  // Every channel's value at time, between frame and the next, into out: the
  // step within the keys is found once for all channels. keys is a block as
  // above, bezier the tables below.
  template <int Channels>
  static void valuesAt(const float* keys, size_t frames, const float* bezier, size_t frame, float time, float* out);
  // The curve's value at time between frame (worth y0) and the next (worth y1).
  float curveAt(size_t frame, float time, int channel, float y0, float y1) const;
  // The Bézier's value where its samples do not suffice.
  [[gnu::noinline]] static float solveAt(const float* k, int step, float share, float time, double span);

  size_t frames_;
  int channels_;
  std::vector<float> keys_;
  // Per frame and channel, read only where the curve is a Bézier: the
  // cubic's 8 coefficients (x then y); per step of kBezierSteps evenly spaced
  // in time, the power form of the Hermite spline through the curve's values
  // and slopes at the step's ends, so that a look-up reads one run of four
  // floats; and the curve parameter at each step's ends, for Newton's method.
  static constexpr int kBezierSteps = 64;
  static constexpr size_t kBezierSamples = kBezierSteps + 1;
  // Eight floats of coefficients and a stride of a multiple of 4 keep each
  // run of four 16-byte aligned, so that it never straddles two cache lines.
  static constexpr size_t kBezierSplines = 8;
  static constexpr size_t kBezierParams = kBezierSplines + 4 * size_t(kBezierSteps);
  static constexpr size_t kBezierStride = (kBezierParams + kBezierSamples + 3) / 4 * 4;
  static_assert(kBezierSteps <= 64, "the mask is 64 bits");
  std::vector<float> bezier_;
};

class Bone;

class BoneTimeline final : public CurveTimeline {
 public:
  enum class Property : uint8_t {
    Rotate,
    Translate,
    TranslateX,
    TranslateY,
    Scale,
    ScaleX,
    ScaleY,
    Shear,
    ShearX,
    ShearY
  };
  static constexpr int channelsOf(Property property) {
    return property == Property::Translate || property == Property::Scale || property == Property::Shear ? 2 : 1;
  }

  BoneTimeline(size_t frameCount, Property property, int boneIndex)
      : CurveTimeline(frameCount, channelsOf(property)), property_(property), boneIndex_(boneIndex) {}
  void apply(Skeleton& skeleton, float time) const override;
  int getBoneIndex() const { return boneIndex_; }
  Property getProperty() const { return property_; }

 private:
  friend class Animation;
  // Sets the bone's property at time from a block of keys: the timeline's
  // own, or the copy an animation keeps beside its other bone timelines'.
  template <Property P>
  static void applyKeys(Bone& bone, const float* keys, size_t frames, const float* bezier, float time);
  static void applyKeys(Bone& bone, Property property, const float* keys, size_t frames, const float* bezier,
                        float time);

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
