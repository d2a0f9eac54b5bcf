#pragma once
// Playing one animation on a skeleton: one track, no mixing between
// animations (nothing sets mix times, so a new animation replaces the old
// one at once). A second state over the same skeleton lays its animation
// over the first one's pose, since apply sets only what its animation keys.
#include <memory>
#include <string>
#include <vector>

namespace spine {

class Animation;
class Skeleton;
class SkeletonData;

class AnimationStateData {
 public:
  explicit AnimationStateData(SkeletonData* skeletonData) : skeletonData_(skeletonData) {}
  SkeletonData* getSkeletonData() const { return skeletonData_; }
  float getDefaultMix() const { return 0; }

 private:
  SkeletonData* skeletonData_;
};

class TrackEntry {
 public:
  TrackEntry(Animation* animation, bool loop) : animation_(animation), loop_(loop) {}
  Animation* getAnimation() const { return animation_; }
  bool getLoop() const { return loop_; }
  void setLoop(bool loop) { loop_ = loop; }
  size_t getTrackIndex() const { return 0; }
  // Seconds since the animation was set; never below 0.
  float getTrackTime() const { return trackTime_; }
  void setTrackTime(float time) { trackTime_ = time > 0 ? time : 0; }
  // The time within the animation: wrapped when looping, else held at the end.
  float getAnimationTime() const;
  // A non-looping animation has reached its end.
  bool isComplete() const;

 private:
  Animation* animation_;
  bool loop_;
  float trackTime_ = 0;
};

class AnimationState {
 public:
  explicit AnimationState(AnimationStateData* data) : data_(data) {}
  ~AnimationState();
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  AnimationStateData* getData() const { return data_; }
  // Replaces the track's animation at once. Only track 0 exists; any other
  // index, or a null animation, gives null and changes nothing.
  TrackEntry* setAnimation(size_t trackIndex, Animation* animation, bool loop);
  // By name in the state data's skeleton; null when there is none of that name.
  TrackEntry* setAnimation(size_t trackIndex, const std::string& animationName, bool loop);
  TrackEntry* getCurrent(size_t trackIndex) const;
  // Empty, or the one track.
  const std::vector<TrackEntry*>& getTracks() const { return tracks_; }
  void clearTracks();

  // Advances the track by delta × time scale; a negative step seeks back,
  // and the track time stops at 0.
  void update(float delta);
  // Poses what the track's animation keys; false without a track.
  bool apply(Skeleton& skeleton) const;

  float getTimeScale() const { return timeScale_; }
  void setTimeScale(float timeScale) { timeScale_ = timeScale; }

 private:
  AnimationStateData* data_;
  std::unique_ptr<TrackEntry> track_;
  std::vector<TrackEntry*> tracks_;
  float timeScale_ = 1;
};

}  // namespace spine
