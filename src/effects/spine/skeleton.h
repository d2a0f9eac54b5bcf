#pragma once
// A posed skeleton over its set-up data: bones with their local pose and
// world transform, slots with colour, attachment and deform, IK constraints.
#include <memory>
#include <string>
#include <vector>

#include "effects/spine/color.h"
#include "effects/spine/skeleton_data.h"

namespace spine {

class Skeleton;

// Laid out for a frame's passes: the animation reads the first cache line
// (set-up data and local pose), the attachments the second (world
// transform), the world transform both.
class alignas(64) Bone {
  BoneData& data_;
  Bone* parent_;

 public:
  Bone(BoneData& data, Skeleton& skeleton, Bone* parent);

  // With y down the root's y axis points down the screen (world y = -local y).
  static void setYDown(bool yDown);
  static bool isYDown();

  BoneData& getData() const { return data_; }
  Skeleton& getSkeleton() const { return skeleton_; }
  Bone* getParent() const { return parent_; }
  const std::vector<Bone*>& getChildren() const { return children_; }

  void setToSetupPose();
  // The world transform from the applied pose and the parent's world transform.
  void updateWorldTransform();
  // Sets the applied pose, then updates the world transform.
  void updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);

  // The local pose (what animations set).
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  // The applied pose: the local pose after constraints.
  float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
  // World transform: [a b; c d] and the origin.
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

  float getX() const { return x; }
  void setX(float v) { x = v; }
  float getY() const { return y; }
  void setY(float v) { y = v; }
  float getRotation() const { return rotation; }
  void setRotation(float v) { rotation = v; }
  float getScaleX() const { return scaleX; }
  void setScaleX(float v) { scaleX = v; }
  float getScaleY() const { return scaleY; }
  void setScaleY(float v) { scaleY = v; }
  float getA() const { return a; }
  float getB() const { return b; }
  float getC() const { return c; }
  float getD() const { return d; }
  float getWorldX() const { return worldX; }
  float getWorldY() const { return worldY; }

  // The frame in which this bone's rotation is measured, for the IK: the
  // parent's transform as the inherit mode sees it, and the extra rotation
  // that mode takes away. Returns false when that frame is degenerate.
  bool orientationFrame(float& fa, float& fb, float& fc, float& fd, float& removedRotation) const;

 private:
  friend class Skeleton;
  Skeleton& skeleton_;
  std::vector<Bone*> children_;
};

class Slot {
 public:
  Slot(SlotData& data, Bone& bone);

  SlotData& getData() const { return data_; }
  Bone& getBone() const { return bone_; }
  Skeleton& getSkeleton() const { return bone_.getSkeleton(); }
  Color& getColor() { return color_; }
  const Color& getColor() const { return color_; }
  Attachment* getAttachment() const { return attachment_; }
  // A different attachment clears the deform, unless both follow the same deform keys.
  void setAttachment(Attachment* attachment);
  // Empty, or one float per deform entry of the attachment.
  std::vector<float>& getDeform() { return deform_; }
  const std::vector<float>& getDeform() const { return deform_; }
  void setToSetupPose();

 private:
  SlotData& data_;
  Bone& bone_;
  Color color_;
  Attachment* attachment_ = nullptr;
  std::vector<float> deform_;
};

class IkConstraint {
 public:
  IkConstraint(IkConstraintData& data, Skeleton& skeleton);
  IkConstraintData& getData() const { return data_; }
  const std::vector<Bone*>& getBones() const { return bones_; }
  Bone* getTarget() const { return target_; }
  void setToSetupPose();
  // Turns the bones toward the target; the bones' world transforms follow.
  void apply();

  float mix = 1, softness = 0;
  int bendDirection = 1;
  bool compress = false, stretch = false;

 private:
  IkConstraintData& data_;
  std::vector<Bone*> bones_;
  Bone* target_;
};

class Skeleton {
 public:
  explicit Skeleton(SkeletonData* data);
  ~Skeleton();
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  SkeletonData* getData() const { return data_; }
  const std::vector<std::unique_ptr<Bone>>& getBones() const { return bones_; }
  const std::vector<std::unique_ptr<Slot>>& getSlots() const { return slots_; }
  std::vector<Slot*>& getDrawOrder() { return drawOrder_; }
  const std::vector<Slot*>& getDrawOrder() const { return drawOrder_; }
  const std::vector<std::unique_ptr<IkConstraint>>& getIkConstraints() const { return ik_; }
  Bone* getRootBone() const { return bones_.empty() ? nullptr : bones_.front().get(); }

  Bone* findBone(const std::string& name) const;
  Slot* findSlot(const std::string& name) const;
  IkConstraint* findIkConstraint(const std::string& name) const;

  // World transforms of every bone, with the IK constraints in their order.
  void updateWorldTransform();
  void setToSetupPose();
  void setBonesToSetupPose();
  void setSlotsToSetupPose();

  Skin* getSkin() const { return skin_; }
  // Switches skins, keeping what the slots show where the new skin has it.
  // An unknown name changes nothing and returns false; an empty one removes the skin.
  bool setSkin(const std::string& skinName);
  void setSkin(Skin* skin);
  // The attachment of that name for the slot, from the skin, else the default skin.
  Attachment* getAttachment(size_t slotIndex, const std::string& attachmentName) const;
  Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
  // An empty attachment name clears the slot. False (and nothing changes)
  // when the slot or the attachment is unknown.
  bool setAttachment(const std::string& slotName, const std::string& attachmentName);

  Color& getColor() { return color_; }
  const Color& getColor() const { return color_; }
  float getX() const { return x_; }
  void setX(float v) { x_ = v; }
  float getY() const { return y_; }
  void setY(float v) { y_ = v; }
  void setPosition(float x, float y) {
    x_ = x;
    y_ = y;
  }
  float getScaleX() const { return scaleX_; }
  void setScaleX(float v) { scaleX_ = v; }
  float getScaleY() const { return scaleY_; }
  void setScaleY(float v) { scaleY_ = v; }
  float getTime() const { return time_; }
  void setTime(float time) { time_ = time; }

 private:
  SkeletonData* data_;
  std::vector<std::unique_ptr<Bone>> bones_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> drawOrder_;
  std::vector<std::unique_ptr<IkConstraint>> ik_;  // in their order
  std::vector<char> dirty_;                        // scratch of updateWorldTransform
  Skin* skin_ = nullptr;
  Color color_;
  float x_ = 0, y_ = 0, scaleX_ = 1, scaleY_ = 1, time_ = 0;
};

}  // namespace spine
