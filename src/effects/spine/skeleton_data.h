#pragma once
// The set-up of a skeleton as its file describes it: bones, slots, IK
// constraints, skins and animations. A skeleton (skeleton.h) is one posed
// instance over it; SkeletonJson (skeleton_json.h) reads it.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/spine/attachments.h"
#include "effects/spine/color.h"
#include "effects/spine/timelines.h"

namespace spine {

class Skeleton;

// How a bone takes its parent's transform.
enum class Inherit { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };

enum class BlendMode { Normal, Additive, Multiply, Screen };

// What a frame reads (the set-up pose and the inherit mode) comes first, in
// one cache line.
class alignas(64) BoneData {
 public:
  BoneData(int index, const std::string& name, BoneData* parent) : index(index), parent(parent), name(name) {}
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  Inherit inherit = Inherit::Normal;
  float length = 0;
  int index;
  BoneData* parent;
  std::string name;
};

class SlotData {
 public:
  SlotData(int index, const std::string& name, BoneData* bone) : index(index), name(name), boneData(bone) {}
  int index;
  std::string name;
  BoneData* boneData;
  Color color;
  std::string attachmentName;  // empty: no attachment at set-up
  BlendMode blendMode = BlendMode::Normal;
};

class IkConstraintData {
 public:
  explicit IkConstraintData(const std::string& name) : name(name) {}
  std::string name;
  int order = 0;
  std::vector<BoneData*> bones;  // one bone, or a parent and its child
  BoneData* target = nullptr;
  float mix = 1;
  float softness = 0;
  int bendDirection = 1;
  bool compress = false, stretch = false, uniform = false;
};

// A named set of attachments, each under a slot index and a name. The skin
// owns its attachments.
class Skin {
 public:
  explicit Skin(const std::string& name) : name_(name) {}
  const std::string& getName() const { return name_; }

  // Takes ownership; replaces (and deletes) one stored under the same key.
  void setAttachment(size_t slotIndex, const std::string& name, Attachment* attachment);
  Attachment* getAttachment(size_t slotIndex, const std::string& name) const;
  // For every slot showing an attachment of oldSkin, shows this skin's one
  // of the same name instead (when there is one).
  void attachAll(Skeleton& skeleton, const Skin& oldSkin) const;

 private:
  std::string name_;
  std::map<std::pair<size_t, std::string>, std::unique_ptr<Attachment>> attachments_;
};

class Animation {
 public:
  Animation(const std::string& name, std::vector<std::unique_ptr<Timeline>> timelines, float duration);
  ~Animation();
  const std::string& getName() const { return name_; }
  float getDuration() const { return duration_; }
  void setDuration(float duration) { duration_ = duration; }
  size_t getTimelineCount() const { return timelines_.size(); }

  // Poses what the animation keys at time (wrapped when looping) and leaves
  // everything else as it is.
  void apply(Skeleton& skeleton, float time, bool loop) const;

 private:
  std::string name_;
  std::vector<std::unique_ptr<Timeline>> timelines_;
  // The bone timelines, most of a frame, are applied from copies of their
  // keys in one block (the timelines are complete when the animation is
  // made); the others through their own apply.
  struct BoneKeys {
    const float* keys;
    const float* bezier;
    size_t frames;
    int bone;
    BoneTimeline::Property property;
  };
  std::vector<BoneKeys> boneKeys_;
  std::vector<float> boneKeyData_;
  std::vector<const Timeline*> otherTimelines_;
  float duration_;
};

class SkeletonData {
 public:
  SkeletonData();
  ~SkeletonData();
  SkeletonData(const SkeletonData&) = delete;
  SkeletonData& operator=(const SkeletonData&) = delete;

  const std::string& getName() const { return name; }
  const std::string& getVersion() const { return version; }
  const std::string& getHash() const { return hash; }
  std::vector<std::unique_ptr<BoneData>>& getBones() { return bones; }
  std::vector<std::unique_ptr<SlotData>>& getSlots() { return slots; }
  std::vector<std::unique_ptr<Skin>>& getSkins() { return skins; }
  std::vector<std::unique_ptr<IkConstraintData>>& getIkConstraints() { return ikConstraints; }
  std::vector<std::unique_ptr<Animation>>& getAnimations() { return animations; }
  Skin* getDefaultSkin() const { return defaultSkin; }

  BoneData* findBone(const std::string& boneName) const;
  SlotData* findSlot(const std::string& slotName) const;
  Skin* findSkin(const std::string& skinName) const;
  Animation* findAnimation(const std::string& animationName) const;
  IkConstraintData* findIkConstraint(const std::string& constraintName) const;

  std::string name, version, hash;
  float x = 0, y = 0, width = 0, height = 0;
  std::vector<std::unique_ptr<BoneData>> bones;  // parents before children
  std::vector<std::unique_ptr<SlotData>> slots;
  std::vector<std::unique_ptr<Skin>> skins;
  Skin* defaultSkin = nullptr;
  std::vector<std::unique_ptr<IkConstraintData>> ikConstraints;
  std::vector<std::unique_ptr<Animation>> animations;
};

}  // namespace spine
