/*
 * Turns elapsed seconds into a pose. update moves the track's clock, and apply maps it to a time
 * inside the animation and passes that to Animation::apply, so update comes first in a frame.
 */
#include "effects/spine/animation_state.h"

#include <cmath>

#include "effects/spine/skeleton.h"
#include "effects/spine/skeleton_data.h"

namespace spine {

float TrackEntry::getAnimationTime() const {
  float duration = animation_->getDuration();
  // A duration of 0 would make fmod return NaN.
  if (loop_) return duration > 0 ? std::fmod(trackTime_, duration) : 0;
  return trackTime_ < duration ? trackTime_ : duration;
}

bool TrackEntry::isComplete() const { return !loop_ && trackTime_ >= animation_->getDuration(); }

AnimationState::~AnimationState() = default;

TrackEntry* AnimationState::setAnimation(size_t trackIndex, Animation* animation, bool loop) {
  if (trackIndex != 0 || !animation) return nullptr;
  track_ = std::make_unique<TrackEntry>(animation, loop);
  // tracks_ repeats track_'s pointer, so both change together; pointers to the earlier entry are
  // now stale.
  tracks_.assign(1, track_.get());
  return track_.get();
}

TrackEntry* AnimationState::setAnimation(size_t trackIndex, const std::string& animationName, bool loop) {
  SkeletonData* data = data_ ? data_->getSkeletonData() : nullptr;
  return setAnimation(trackIndex, data ? data->findAnimation(animationName) : nullptr, loop);
}

TrackEntry* AnimationState::getCurrent(size_t trackIndex) const { return trackIndex == 0 ? track_.get() : nullptr; }

void AnimationState::clearTracks() {
  tracks_.clear();
  track_.reset();
}

void AnimationState::update(float delta) {
  if (!track_ || !std::isfinite(delta)) return;
  track_->setTrackTime(track_->getTrackTime() + delta * timeScale_);
}

bool AnimationState::apply(Skeleton& skeleton) const {
  if (!track_) return false;
  // Looping is already worked out, so false is passed; true would wrap a held end time back to 0.
  track_->getAnimation()->apply(skeleton, track_->getAnimationTime(), false);
  return true;
}

}  // namespace spine
