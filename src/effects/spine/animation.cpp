// Timelines, animations, skins and the skeleton data's look-ups.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "effects/spine/skeleton.h"
#include "effects/spine/skeleton_data.h"
#include "effects/spine/timelines.h"

namespace spine {

// ---- Curves ------------------------------------------------------------------

Timeline::~Timeline() = default;

// One block, keys_, holds the times, a padding, the values, a curve mark per frame and a mask per
// channel, so a look-up needs one pointer and the frame count. The Bézier coefficients live apart
// in bezier_.
CurveTimeline::CurveTimeline(size_t frameCount, int channels)
    : frames_(frameCount), channels_(channels), keys_(blockSize(frameCount, channels)), bezier_() {
  // NaN compares false with everything, so search can test whole runs of four times without
  // counting the slots past the last key.
  std::fill(keys_.data() + frames_, valuesOf(keys_.data(), frames_), std::nanf(""));
  float* curves = curvesOf(keys_.data(), frames_, channels_);
  std::fill(curves, curves + frames_, kLinear);
}

// Nothing is checked: frame must be below frames_, values must hold channels_ floats, and times
// must not fall from one frame to the next, since search relies on their order. Set both keys of a
// gap before setBezier, which reads their times from here.
void CurveTimeline::setFrame(size_t frame, float time, const float* values) {
  keys_[frame] = time;
  std::copy(values, values + channels_, valuesOf(keys_.data(), frames_) + frame * size_t(channels_));
}

// The mark covers all channels of the frame and replaces a Bézier's rate, whose coefficients then
// stay stored but unread.
void CurveTimeline::setStepped(size_t frame) { curvesOf(keys_.data(), frames_, channels_)[frame] = kStepped; }

namespace {

// Keys may hold values near the float's limits; sums of them are kept in range.
float ToFloat(double v) { return v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : float(v); }

// The cubic's parameter at time, by halving (x only rises).
double SolveByHalving(const float* k, double time) {
  const double a = k[0], b = k[1], c = k[2], d = k[3];
  double lo = 0, hi = 1;
  // Each pass halves the bracket, so 48 leave it about 4e-15 wide, far finer than the float the
  // result is stored in.
  for (int i = 0; i < 48; ++i) {
    double s = (lo + hi) / 2;
    if (((a * s + b) * s + c) * s + d < time) {
      lo = s;
    } else {
      hi = s;
    }
  }
  return (lo + hi) / 2;
}

double CubicAt(const float* k, double s) { return ((double(k[0]) * s + k[1]) * s + k[2]) * s + k[3]; }
// This is the slope by s, not by time; dividing the value's slope by the time's slope gives the
// change per second.
double SlopeAt(const float* k, double s) { return (3 * double(k[0]) * s + 2 * double(k[1])) * s + k[2]; }

// A step's spline at share f of it: what a look-up computes.
// Paired rather than nested, the products do not wait on each other.
float SplineAt(const float* c, float f) { return (c[0] + f * c[1]) + (f * f) * (c[2] + f * c[3]); }

}  // namespace

// Control points are absolute times and values, not shares of the gap. Call it for each channel of
// the frame: the rate written at the end marks the whole frame as Bézier, and a channel left out
// would read coefficients never filled in.
void CurveTimeline::setBezier(size_t frame, int channel, float cx1, float cy1, float cx2, float cy2, float y0,
                              float y1) {
  // The last frame has no next key to curve towards. Adding to frame, rather than subtracting from
  // frames_, also avoids wrapping when there are no frames.
  if (frame + 1 >= frames_) return;
  // Room for all frames is made at the first curve, so timelines without one carry no
  // coefficients.
  if (bezier_.empty()) bezier_.resize(frames_ * size_t(channels_) * kBezierStride);
  const double x0 = keys_[frame], x1 = keys_[frame + 1];
  // Control times held between the keys keep x from turning back, so each time has one value. With
  // keys at 1 and 2, a control time of 0.5 becomes 1.
  const double c1 = std::clamp<double>(cx1, x0, x1), c2 = std::clamp<double>(cx2, x0, x1);
  // Power form of the cubic: ((A s + B) s + C) s + D.
  float* k = &bezier_[(frame * size_t(channels_) + size_t(channel)) * kBezierStride];
  // With x0 = 0, x1 = 1, c1 = 0.25 and c2 = 0.75 this gives A = -0.5, B = 0.75, C = 0.75, D = 0; s
  // = 1 then yields -0.5 + 0.75 + 0.75 = 1, the next key's time.
  k[0] = ToFloat(x1 - x0 + 3 * (c1 - c2));
  k[1] = ToFloat(3 * (c2 - 2 * c1 + x0));
  k[2] = ToFloat(3 * (c1 - x0));
  k[3] = float(x0);
  // The value's cubic has the same form, but its control values are not clamped, so a curve may
  // overshoot both keys.
  k[4] = ToFloat(double(y1) - y0 + 3 * (double(cy1) - cy2));
  k[5] = ToFloat(3 * (double(cy2) - 2 * double(cy1) + y0));
  k[6] = ToFloat(3 * (double(cy1) - y0));
  k[7] = y0;
  float* params = k + kBezierParams;
  float* splines = k + kBezierSplines;
  const double span = x1 - x0, step = span / kBezierSteps;
  double values[kBezierSamples], slopes[kBezierSamples];
  // One bit per step, set where look-ups must solve the cubic; kBezierSteps can therefore not
  // exceed 64.
  uint64_t exact = 0;
  for (size_t j = 0; j < kBezierSamples; ++j) {
    // Samples are evenly spaced in time, not in s, so that a look-up finds its step with one
    // multiplication.
    double s = SolveByHalving(k, x0 + span * double(j) / kBezierSteps);
    params[j] = float(s);
    values[j] = ToFloat(CubicAt(k + 4, s));
    double dx = SlopeAt(k, s);
    // The limit scales with the gap. For two keys at the same time it is 0 and dx is too, so the
    // test fails and no division by zero happens.
    if (dx > 1e-9 * span) {
      // Multiplying by step turns change per second into change per step, the unit the Hermite
      // form below expects.
      slopes[j] = ToFloat(SlopeAt(k + 4, s) / dx * step);
    } else {  // the curve stands still in time here: no slope to interpolate with
      slopes[j] = 0;
      // Sample j ends step j - 1 and starts step j, so both lose their spline; the first and last
      // samples touch one step each.
      if (j > 0) exact |= uint64_t(1) << (j - 1);
      if (j < kBezierSteps) exact |= uint64_t(1) << j;
    }
  }
  // Hermite through (0, y0) and (1, y1) with slopes m0, m1, in powers of the
  // share of the step.
  for (int j = 0; j < kBezierSteps; ++j) {
    // These y0 and y1 are the step's ends and hide the parameters of the same names, which are the
    // frame's ends and are used again after the loop.
    const double y0 = values[j], m0 = slopes[j], y1 = values[j + 1], m1 = slopes[j + 1];
    float* c = splines + 4 * j;
    c[0] = ToFloat(y0);
    c[1] = ToFloat(m0);
    // With y0 = 0, y1 = 1 and both slopes 1, c[2] and c[3] come to 0 and c[1] to 1, which is a
    // straight line, as it should be.
    c[2] = ToFloat(3 * (y1 - y0) - 2 * m0 - m1);
    c[3] = ToFloat(2 * (y0 - y1) + m0 + m1);
  }
  // Where the spline strays from the cubic by more than a few millionths of the
  // values involved, solve the cubic instead.
  const double tolerance = 4e-6 * (std::fabs(y0) + std::fabs(y1) + std::fabs(double(cy1)) + std::fabs(double(cy2)) + 1);
  for (int j = 0; j < kBezierSteps; ++j) {
    if (exact & (uint64_t(1) << j)) continue;
    // The spline meets the cubic at both ends of a step by construction, so only points inside can
    // show a difference.
    for (float f : {0.25f, 0.5f, 0.75f}) {
      double want = CubicAt(k + 4, SolveByHalving(k, x0 + step * (j + double(f))));
      double got = SplineAt(splines + 4 * j, f);
      // Written as a negated test so that a NaN difference also selects the exact solution.
      if (!(std::fabs(got - want) <= tolerance)) exact |= uint64_t(1) << j;
    }
  }
  float* masks = masksOf(keys_.data(), frames_, channels_);
  // The 64 bits fill two float slots and are moved only by memcpy; reading them as floats would be
  // meaningless.
  std::memcpy(&masks[2 * (frame * size_t(channels_) + size_t(channel))], &exact, sizeof exact);
  // Steps per second, the same for every channel of the frame; never below 0.
  curvesOf(keys_.data(), frames_, channels_)[frame] = span > 0 ? ToFloat(kBezierSteps / span) : 0;
}

// Inlined where the keys are applied.
[[gnu::always_inline]] inline ptrdiff_t CurveTimeline::search(const float* times, size_t n, float time) {
  // The keys at or before time, counted without branches in runs of four
  // (the padding never counts) for the few keys most timelines have;
  // upper_bound for the rest.
  if (n <= 8) {
    int at = 0;
    // Four slots are read even when n is smaller, which is why the times are padded. For times 0,
    // 1, 3 and time 1.5 the count is 2 and the result frame 1.
    for (size_t i = 0; i < 4; ++i) at += times[i] <= time;
    if (n > 4) {
      for (size_t i = 4; i < 8; ++i) at += times[i] <= time;
    }
    // The result is -1 before the first key, and callers must test for it before using it as an
    // index. Where keys share a time, the last of them is chosen.
    return at - 1;
  }
  return ptrdiff_t(std::upper_bound(times, times + n, time) - times) - 1;
}

// Newton's method from between the two samples around time, kept inside them.
float CurveTimeline::solveAt(const float* k, int j, float f, float time, double span) {
  const float* params = k + kBezierParams;
  const double lo = params[j], hi = params[j + 1];
  // The guess is linear between the two samples, which bracket the answer because x only rises.
  double s = lo + (hi - lo) * f;
  for (int i = 0; i < 32; ++i) {
    double x = CubicAt(k, s) - time;
    if (std::fabs(x) <= 1e-7 * span) break;
    double slope = SlopeAt(k, s);
    // Without a rising slope Newton's step is undefined; -1 is below any lo, so the next line
    // halves instead.
    double next = slope > 0 ? s - x / slope : -1;
    // A negative x means s is still too early, so it moves towards hi, otherwise towards lo. The
    // bracket itself stays fixed.
    s = next > lo && next < hi ? next : (x < 0 ? (s + hi) / 2 : (lo + s) / 2);
  }
  return ToFloat(CubicAt(k + 4, s));
}

// Needs a next frame. y0 and y1 shape only linear and stepped frames; a Bézier returns the values
// it was built with, so its ends must match what the caller passes.
float CurveTimeline::curveAt(size_t frame, float time, int channel, float y0, float y1) const {
  const float t0 = keys_[frame], t1 = keys_[frame + 1];
  const float curve = curvesOf(keys_.data(), frames_, channels_)[frame];
  if (curve == kStepped) return y0;
  if (curve == kLinear) return t1 > t0 ? y0 + (y1 - y0) * (time - t0) / (t1 - t0) : y0;
  const float* k = &bezier_[(frame * size_t(channels_) + size_t(channel)) * kBezierStride];
  const double span = double(t1) - t0;
  if (span <= 0) return y0;
  float u = std::clamp((time - t0) * curve, 0.0f, float(kBezierSteps));
  // At the very end of the gap u equals kBezierSteps; the cap keeps j on the last step, with f =
  // 1.
  int j = std::min(int(u), kBezierSteps - 1);
  float f = u - float(j);
  uint64_t exact;
  std::memcpy(&exact, masksOf(keys_.data(), frames_, channels_) + 2 * (frame * size_t(channels_) + size_t(channel)),
              sizeof exact);
  if (!(exact & (uint64_t(1) << j))) return SplineAt(k + kBezierSplines + 4 * j, f);
  return solveAt(k, j, f, time, span);
}

float CurveTimeline::valueAt(size_t frame, float time, int channel) const {
  float y0 = getValue(frame, channel);
  // The last frame has nothing to blend towards, so its value is held from then on.
  if (frame + 1 >= frames_) return y0;
  return curveAt(frame, time, channel, y0, getValue(frame + 1, channel));
}

// Inlined into the bone timelines, where most of a frame goes.
template <int Channels>
[[gnu::always_inline]] inline void CurveTimeline::valuesAt(const float* keys, size_t frames, const float* bezier,
                                                           size_t frame, float time, float* out) {
  // Works on bare pointers rather than members, so it can read either a timeline's own keys or the
  // copies an Animation packs together.
  const float* from = valuesOf(keys, frames) + frame * Channels;
  const float curve = curvesOf(keys, frames, Channels)[frame];
  const float t0 = keys[frame];
  // Only a frame with a next one has a Bézier, so one test finds the common case.
  if (!(curve >= 0)) {
    if (frame + 1 >= frames || curve == kStepped) {
      for (int c = 0; c < Channels; ++c) out[c] = from[c];
      return;
    }
    const float* to = from + Channels;
    const float t1 = keys[frame + 1];
    for (int c = 0; c < Channels; ++c) out[c] = t1 > t0 ? from[c] + (to[c] - from[c]) * (time - t0) / (t1 - t0) : from[c];
    return;
  }
  // All channels of a frame share its keys' times, so their steps match.
  // Keys at one time have no steps per second: u is 0 and the spline y0.
  // max then min make std::clamp's tests (NaN included) without its branches.
  const float scaled = (time - t0) * curve;
  const float u = std::min(std::max(scaled, 0.0f), float(kBezierSteps));
  const int j = std::min(int(u), kBezierSteps - 1);
  const float f = u - float(j);
  const float* first = bezier + frame * Channels * kBezierStride;
  const float* masks = masksOf(keys, frames, Channels) + 2 * frame * Channels;
  for (int c = 0; c < Channels; ++c) {
    const float* k = first + size_t(c) * kBezierStride;
    uint64_t exact;
    std::memcpy(&exact, masks + 2 * c, sizeof exact);
    out[c] = !(exact & (uint64_t(1) << j)) ? SplineAt(k + kBezierSplines + 4 * j, f)
                                            : solveAt(k, j, f, time, double(keys[frame + 1]) - t0);
  }
}

// ---- Bones -------------------------------------------------------------------

void BoneTimeline::apply(Skeleton& skeleton, float time) const {
  const auto& bones = skeleton.getBones();
  // The cast turns a negative index into a huge one, so this one test rejects both ends of the
  // range.
  if (size_t(boneIndex_) >= bones.size()) return;
  applyKeys(*bones[size_t(boneIndex_)], property_, keys_.data(), frames_, bezier_.data(), time);
}

// One instance per property, so that the channels and the fields set are
// known where the keys are read.
template <BoneTimeline::Property P>
[[gnu::always_inline]] inline void BoneTimeline::applyKeys(Bone& bone, const float* keys, size_t frames,
                                                           const float* bezier, float time) {
  constexpr int channels = channelsOf(P);
  const BoneData& setup = bone.getData();
  const ptrdiff_t frame = search(keys, frames, time);
  float values[channels];
  // values stays unset before the first key; v then gives the neutral value, 0 for sums and 1 for
  // products, which leaves the set-up pose.
  if (frame >= 0) valuesAt<channels>(keys, frames, bezier, size_t(frame), time, values);
  auto v = [&](int channel, float before) { return frame < 0 ? before : values[channel]; };
  if constexpr (P == Property::Rotate) {
    // Keys are offsets from the set-up pose, and the result is assigned afresh, so repeated calls
    // don't add up: set-up 30 with key 15 is 45 every time.
    bone.rotation = setup.rotation + v(0, 0);
  } else if constexpr (P == Property::Translate) {
    bone.x = setup.x + v(0, 0);
    bone.y = setup.y + v(1, 0);
  } else if constexpr (P == Property::TranslateX) {
    bone.x = setup.x + v(0, 0);
  } else if constexpr (P == Property::TranslateY) {
    bone.y = setup.y + v(0, 0);
  } else if constexpr (P == Property::Scale) {
    // Scale keys are factors: a set-up scale of 2 with a key of 1.5 gives 3.
    bone.scaleX = setup.scaleX * v(0, 1);
    bone.scaleY = setup.scaleY * v(1, 1);
  } else if constexpr (P == Property::ScaleX) {
    bone.scaleX = setup.scaleX * v(0, 1);
  } else if constexpr (P == Property::ScaleY) {
    bone.scaleY = setup.scaleY * v(0, 1);
  } else if constexpr (P == Property::Shear) {
    bone.shearX = setup.shearX + v(0, 0);
    bone.shearY = setup.shearY + v(1, 0);
  } else if constexpr (P == Property::ShearX) {
    bone.shearX = setup.shearX + v(0, 0);
  } else {
    // Stops the build if a property without a branch of its own falls through to here.
    static_assert(P == Property::ShearY);
    bone.shearY = setup.shearY + v(0, 0);
  }
}

[[gnu::always_inline]] inline void BoneTimeline::applyKeys(Bone& bone, Property property, const float* keys,
                                                           size_t frames, const float* bezier, float time) {
  // Turns the run-time property into a template argument. A new property needs a line here as well
  // as a branch above; without one its keys would have no effect.
  switch (property) {
#define KES_BONE_PROPERTY(name)                                 \
  case Property::name:                                          \
    applyKeys<Property::name>(bone, keys, frames, bezier, time); \
    break;
    KES_BONE_PROPERTY(Rotate)
    KES_BONE_PROPERTY(Translate)
    KES_BONE_PROPERTY(TranslateX)
    KES_BONE_PROPERTY(TranslateY)
    KES_BONE_PROPERTY(Scale)
    KES_BONE_PROPERTY(ScaleX)
    KES_BONE_PROPERTY(ScaleY)
    KES_BONE_PROPERTY(Shear)
    KES_BONE_PROPERTY(ShearX)
    KES_BONE_PROPERTY(ShearY)
#undef KES_BONE_PROPERTY
  }
}

// ---- Slots -------------------------------------------------------------------

void ColorTimeline::apply(Skeleton& skeleton, float time) const {
  Slot& slot = *skeleton.getSlots()[size_t(slotIndex_)];
  Color& color = slot.getColor();
  const Color& setup = slot.getData().color;
  const ptrdiff_t frame = search(time);
  auto v = [&](int channel, float before) {
    // A Bézier may overshoot its keys, so 1.2 is cut to 1; the set-up colour is passed on as it
    // is.
    return frame < 0 ? before : std::clamp(valueAt(size_t(frame), time, channel), 0.0f, 1.0f);
  };
  switch (kind_) {
    case Channels::RGBA:
      color.set(v(0, setup.r), v(1, setup.g), v(2, setup.b), v(3, setup.a));
      break;
    case Channels::RGB:
      // Alpha is left alone here, as red, green and blue are below, so separate timelines can
      // drive the two parts of one slot.
      color.r = v(0, setup.r);
      color.g = v(1, setup.g);
      color.b = v(2, setup.b);
      break;
    case Channels::Alpha:
      color.a = v(0, setup.a);
      break;
  }
}

void AttachmentTimeline::apply(Skeleton& skeleton, float time) const {
  Slot& slot = *skeleton.getSlots()[size_t(slotIndex_)];
  ptrdiff_t frame = ptrdiff_t(std::upper_bound(times_.begin(), times_.end(), time) - times_.begin()) - 1;
  // Names can't be blended: each holds until the next key, and the set-up attachment shows before
  // the first.
  const std::string& name = frame < 0 ? slot.getData().attachmentName : names_[size_t(frame)];
  slot.setAttachment(skeleton.getAttachment(size_t(slotIndex_), name));
}

void DrawOrderTimeline::apply(Skeleton& skeleton, float time) const {
  ptrdiff_t frame = ptrdiff_t(std::upper_bound(times_.begin(), times_.end(), time) - times_.begin()) - 1;
  std::vector<Slot*>& drawOrder = skeleton.getDrawOrder();
  const auto& slots = skeleton.getSlots();
  // An empty order at a key stands for the set-up order, the same as before the first key.
  if (frame < 0 || orders_[size_t(frame)].empty()) {
    for (size_t i = 0; i < slots.size(); ++i) drawOrder[i] = slots[i].get();
    return;
  }
  const std::vector<int>& order = orders_[size_t(frame)];
  // Entry i is the index of the slot drawn at place i: an order of 2, 0, 1 puts slot 2 first.
  for (size_t i = 0; i < order.size(); ++i) drawOrder[i] = slots[size_t(order[i])].get();
}

void DeformTimeline::apply(Skeleton& skeleton, float time) const {
  Slot& slot = *skeleton.getSlots()[size_t(slotIndex_)];
  Attachment* shown = slot.getAttachment();
  if (!shown) return;
  // Only these types may be cast to VertexAttachment below.
  switch (shown->getType()) {
    case AttachmentType::Mesh:
    case AttachmentType::BoundingBox:
    case AttachmentType::Path:
    case AttachmentType::Clipping:
      break;
    default:
      return;
  }
  auto* vertexAttachment = static_cast<VertexAttachment*>(shown);
  // The offsets fit one attachment's vertices, so they apply only when it is shown, or another
  // that names it as its deform source.
  if (vertexAttachment != attachment_ && vertexAttachment->getDeformAttachment() != attachment_) return;
  std::vector<float>& deform = slot.getDeform();
  const ptrdiff_t frame = search(time);
  if (frame < 0) {
    deform.clear();
    return;
  }
  deform.resize(deformLength_);
  const float* from = offsets_.data() + size_t(frame) * deformLength_;
  const bool last = size_t(frame) + 1 >= frames_;
  // The curve runs from 0 to 1 and gives one share for all vertices, instead of a channel per
  // coordinate. Offsets 2 and 6 at share 0.25 give 3.
  const float share = last ? 0 : curveAt(size_t(frame), time, 0, 0, 1);
  const float* to = last ? from : from + deformLength_;
  // Unweighted offsets move the set-up positions; weighted ones are the deform itself.
  const bool weighted = !attachment_->getBones().empty();
  const std::vector<float>& setup = attachment_->getVertices();
  for (size_t i = 0; i < deformLength_; ++i) {
    float offset = from[i] + (to[i] - from[i]) * share;
    deform[i] = weighted ? offset : setup[i] + offset;
  }
}

// ---- IK ----------------------------------------------------------------------

void IkTimeline::apply(Skeleton& skeleton, float time) const {
  IkConstraint* ik = nullptr;
  IkConstraintData* data = skeleton.getData()->ikConstraints[size_t(constraintIndex_)].get();
  for (const auto& c : skeleton.getIkConstraints()) {
    // The constraint is matched by its data object, so the skeleton's list need not follow the
    // data's order.
    if (&c->getData() == data) ik = c.get();
  }
  if (!ik) return;
  const ptrdiff_t frame = search(time);
  if (frame < 0) {
    ik->setToSetupPose();
    return;
  }
  ik->mix = valueAt(size_t(frame), time, 0);
  ik->softness = valueAt(size_t(frame), time, 1);
  // Flags can't be interpolated, so they hold from their key to the next while mix and softness
  // move.
  const Flags& flags = flags_[size_t(frame)];
  ik->bendDirection = flags.bendDirection;
  ik->compress = flags.compress;
  ik->stretch = flags.stretch;
}

// ---- Animations ----------------------------------------------------------------

Animation::Animation(const std::string& name, std::vector<std::unique_ptr<Timeline>> timelines, float duration)
    : name_(name), timelines_(std::move(timelines)), duration_(duration) {
  // The bone timelines' blocks of keys, copied one after another, so that a
  // frame reads them as one stream; the other timelines stay where they are.
  size_t size = 0;
  for (const auto& timeline : timelines_) {
    if (const auto* bone = dynamic_cast<const BoneTimeline*>(timeline.get())) {
      size += bone->keys_.size();
    } else {
      otherTimelines_.push_back(timeline.get());
    }
  }
  // boneKeys_ keeps pointers into this block, so it must never grow while being filled; the first
  // pass sums the exact size for that reason.
  boneKeyData_.reserve(size);
  for (const auto& timeline : timelines_) {
    const auto* bone = dynamic_cast<const BoneTimeline*>(timeline.get());
    if (!bone) continue;
    // The address is taken before the copy, at the place where it will land: blocks of 20 and 36
    // floats start at 0 and 20. Coefficients are not copied, so the timelines must outlive these
    // entries, and later changes to their keys don't reach the copy.
    boneKeys_.push_back(
        {boneKeyData_.data() + boneKeyData_.size(), bone->bezier_.data(), bone->frames_, bone->boneIndex_, bone->property_});
    boneKeyData_.insert(boneKeyData_.end(), bone->keys_.begin(), bone->keys_.end());
  }
}

Animation::~Animation() = default;

void Animation::apply(Skeleton& skeleton, float time, bool loop) const {
  // NaN or infinity would have no place among the keys, so the pose is left untouched.
  if (!std::isfinite(time)) return;
  if (loop && duration_ > 0) {
    time = std::fmod(time, duration_);
    // fmod keeps the sign of its input: -0.5 in a 2-second loop stays -0.5 and becomes 1.5 here.
    if (time < 0) time += duration_;
  }
  // Bone timelines set only bones' local poses, which no other timeline
  // reads or sets, so applying them first, in their order, gives the pose
  // applying every timeline in turn would.
  const std::unique_ptr<Bone>* bones = skeleton.getBones().data();
  const size_t boneCount = skeleton.getBones().size();
  for (const BoneKeys& keys : boneKeys_) {
    if (size_t(keys.bone) >= boneCount) continue;
    BoneTimeline::applyKeys(*bones[size_t(keys.bone)], keys.property, keys.keys, keys.frames, keys.bezier, time);
  }
  for (const Timeline* timeline : otherTimelines_) timeline->apply(skeleton, time);
}

// ---- Skins ---------------------------------------------------------------------

void Skin::setAttachment(size_t slotIndex, const std::string& name, Attachment* attachment) {
  // The skin takes ownership, and an attachment already stored under the same slot and name is
  // released.
  attachments_[{slotIndex, name}].reset(attachment);
}

Attachment* Skin::getAttachment(size_t slotIndex, const std::string& name) const {
  auto it = attachments_.find({slotIndex, name});
  return it == attachments_.end() ? nullptr : it->second.get();
}

void Skin::attachAll(Skeleton& skeleton, const Skin& oldSkin) const {
  const auto& slots = skeleton.getSlots();
  for (const auto& [key, attachment] : oldSkin.attachments_) {
    if (key.first >= slots.size()) continue;
    Slot& slot = *slots[key.first];
    // Only slots still showing the old skin's attachment are switched; those changed by other
    // means keep theirs, as do those this skin has no counterpart for.
    if (slot.getAttachment() != attachment.get()) continue;
    if (Attachment* replacement = getAttachment(key.first, key.second)) slot.setAttachment(replacement);
  }
}

// ---- Skeleton data -------------------------------------------------------------

SkeletonData::SkeletonData() = default;
SkeletonData::~SkeletonData() = default;

namespace {
template <class List>
auto FindNamed(const List& list, const std::string& name) -> decltype(list.front().get()) {
  // A linear search: the first of several equal names wins, and the list keeps ownership of what
  // is returned.
  for (const auto& item : list) {
    if (item->name == name) return item.get();
  }
  return nullptr;
}
}  // namespace

BoneData* SkeletonData::findBone(const std::string& boneName) const { return FindNamed(bones, boneName); }
SlotData* SkeletonData::findSlot(const std::string& slotName) const { return FindNamed(slots, slotName); }
IkConstraintData* SkeletonData::findIkConstraint(const std::string& constraintName) const {
  return FindNamed(ikConstraints, constraintName);
}

Skin* SkeletonData::findSkin(const std::string& skinName) const {
  // Skins and animations give their name through getName, so FindNamed, which reads a name field,
  // can't serve them.
  for (const auto& skin : skins) {
    if (skin->getName() == skinName) return skin.get();
  }
  return nullptr;
}

Animation* SkeletonData::findAnimation(const std::string& animationName) const {
  for (const auto& animation : animations) {
    if (animation->getName() == animationName) return animation.get();
  }
  return nullptr;
}

}  // namespace spine
