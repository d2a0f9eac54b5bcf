/*
 * Turns a skeleton's local pose into world transforms, tracks what its slots show and bends bones
 * toward IK targets. Skeleton::updateWorldTransform copies the local pose to the applied pose,
 * multiplies it down from parent to child, then runs the IK constraints. Those rewrite the applied
 * pose of their bones and leave the local pose alone, and the bones below are recomputed from
 * their own applied pose. Resetting to the set-up pose leaves the world transforms stale until
 * that update runs. The y direction is one setting shared by all skeletons.
 */
#include "effects/spine/skeleton.h"

#include <algorithm>
#include <cmath>

namespace spine {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180;
constexpr float kRadDeg = 180 / kPi;
constexpr float kEpsilon = 1e-5f;

// Read while transforms are computed rather than stored in a bone, so a change shows at the next
// update.
bool yDownSetting = false;

// Wraps an angle into -180 up to but not including 180. fmod keeps the sign of its input, so a
// negative remainder needs one more turn: -190 gives -10, then 350, then 170.
float Wrap180(float degrees) {
  degrees = std::fmod(degrees + 180, 360.0f);
  if (degrees < 0) degrees += 360;
  return degrees - 180;
}

float SkeletonScaleY(const Skeleton& skeleton) { return yDownSetting ? -skeleton.getScaleY() : skeleton.getScaleY(); }

// The parent's transform as a bone that inherits neither rotation nor
// reflection sees it: the parent's scale kept, its rotation taken out
// (returned in degrees).
void WithoutRotation(float& pa, float& pb, float& pc, float& pd, float skeletonScaleX, float skeletonScaleY,
                     float& removed) {
  float s = pa * pa + pc * pc;
  if (s > 0.0001f) {
    // The area spanned by the axes over the squared length of x: the factor that scales x, turned
    // a quarter, to the y axis's height. It must be taken before the divisions below change pa and
    // pc.
    s = std::fabs(pa * pd - pb * pc) / s;
    pa /= skeletonScaleX;
    pc /= skeletonScaleY;
    // A quarter turn of (pa, pc) is (-pc, pa), so pb is stored with its sign flipped; both callers
    // subtract or negate it.
    pb = pc * s;
    pd = pa * s;
    removed = std::atan2(pc, pa) * kRadDeg;
  } else {
    pa = 0;
    pc = 0;
    // The x axis has collapsed, so the angle comes from the y axis less a quarter turn: an upright
    // (0, 1) gives 90 - 90 = 0.
    removed = 90 - std::atan2(pd, pb) * kRadDeg;
  }
}

}  // namespace

// ---- Bone ------------------------------------------------------------------

Bone::Bone(BoneData& data, Skeleton& skeleton, Bone* parent) : data_(data), parent_(parent), skeleton_(skeleton) {
  if (parent) parent->children_.push_back(this);
  setToSetupPose();
}

void Bone::setYDown(bool yDown) { yDownSetting = yDown; }
bool Bone::isYDown() { return yDownSetting; }

void Bone::setToSetupPose() {
  x = data_.x;
  y = data_.y;
  rotation = data_.rotation;
  scaleX = data_.scaleX;
  scaleY = data_.scaleY;
  shearX = data_.shearX;
  shearY = data_.shearY;
}

// Reuses the applied pose, not the local one, so what a constraint did to this bone survives when
// its parent moves.
void Bone::updateWorldTransform() { updateWorldTransform(ax, ay, arotation, ascaleX, ascaleY, ashearX, ashearY); }

void Bone::updateWorldTransform(float px, float py, float protation, float pscaleX, float pscaleY, float pshearX,
                                float pshearY) {
  ax = px;
  ay = py;
  arotation = protation;
  ascaleX = pscaleX;
  ascaleY = pscaleY;
  ashearX = pshearX;
  ashearY = pshearY;
  const float ssx = skeleton_.getScaleX(), ssy = SkeletonScaleY(skeleton_);
  const float rx = (protation + pshearX) * kDegRad;
  const float cosX = std::cos(rx), sinX = std::sin(rx);
  // Without shear the y axis is the x axis a quarter turn on.
  float cosY = -sinX, sinY = cosX;
  // The axes stand at rotation + shearX and rotation + 90 + shearY, so equal shears also keep them
  // a quarter turn apart and need no second sine and cosine.
  if (pshearY != pshearX) {
    const float ry = (protation + 90 + pshearY) * kDegRad;
    cosY = std::cos(ry);
    sinY = std::sin(ry);
  }
  // The skeleton's position and scale enter at the root; its y scale is negative here when y
  // points down.
  if (!parent_) {
    a = cosX * pscaleX * ssx;
    b = cosY * pscaleY * ssx;
    c = sinX * pscaleX * ssy;
    d = sinY * pscaleY * ssy;
    worldX = px * ssx + skeleton_.getX();
    worldY = py * ssy + skeleton_.getY();
    return;
  }
  float pa = parent_->a, pb = parent_->b, pc = parent_->c, pd = parent_->d;
  // The origin goes through the parent's full matrix in every inherit mode; the mode affects just
  // the axes below.
  worldX = pa * px + pb * py + parent_->worldX;
  worldY = pc * px + pd * py + parent_->worldY;
  switch (data_.inherit) {
    case Inherit::Normal: {
      float la = cosX * pscaleX, lb = cosY * pscaleY;
      float lc = sinX * pscaleX, ld = sinY * pscaleY;
      a = pa * la + pb * lc;
      b = pa * lb + pb * ld;
      c = pc * la + pd * lc;
      d = pc * lb + pd * ld;
      return;  // the parent carries the skeleton's scale already
    }
    case Inherit::OnlyTranslation:
      a = cosX * pscaleX;
      b = cosY * pscaleY;
      c = sinX * pscaleX;
      d = sinY * pscaleY;
      break;
    case Inherit::NoRotationOrReflection: {
      float removed;
      WithoutRotation(pa, pb, pc, pd, ssx, ssy, removed);
      // The parent's axes are still turned, so its angle is subtracted from the bone's to cancel
      // out. At unit scale, with the parent at 30 and the bone at 10, the local angle is -20 and
      // the world angle 10.
      float rx2 = (protation + pshearX - removed) * kDegRad, ry2 = (protation + pshearY - removed + 90) * kDegRad;
      float la = std::cos(rx2) * pscaleX, lb = std::cos(ry2) * pscaleY;
      float lc = std::sin(rx2) * pscaleX, ld = std::sin(ry2) * pscaleY;
      a = pa * la - pb * lc;
      b = pa * lb - pb * ld;
      c = pc * la + pd * lc;
      d = pc * lb + pd * ld;
      break;
    }
    case Inherit::NoScale:
    case Inherit::NoScaleOrReflection: {
      // The parent's direction turned by the bone's rotation, at unit scale.
      float cr = std::cos(protation * kDegRad), sr = std::sin(protation * kDegRad);
      // The parent's matrix already holds the skeleton's scale; it is divided out because the end
      // of the method multiplies it in again.
      float za = (pa * cr + pb * sr) / ssx, zc = (pc * cr + pd * sr) / ssy;
      float s = std::sqrt(za * za + zc * zc);
      if (s > kEpsilon) s = 1 / s;
      za *= s;
      zc *= s;
      // Now 1, or close to 0 when the parent's axis was too short to normalise; it becomes the
      // length of the y axis.
      s = std::sqrt(za * za + zc * zc);
      // NoScale keeps a parent's mirroring. A negative determinant counts only if the skeleton's
      // own scale doesn't explain it: with y down and both scales positive, an unmirrored parent
      // has one too, and s stays positive.
      if (data_.inherit == Inherit::NoScale && (pa * pd - pb * pc < 0) != ((ssx < 0) != (ssy < 0))) s = -s;
      float r = kPi / 2 + std::atan2(zc, za);
      float zb = std::cos(r) * s, zd = std::sin(r) * s;
      // The bone's rotation is already in za and zc, so just shear and scale are left to apply.
      float la = std::cos(pshearX * kDegRad) * pscaleX, lb = std::cos((90 + pshearY) * kDegRad) * pscaleY;
      float lc = std::sin(pshearX * kDegRad) * pscaleX, ld = std::sin((90 + pshearY) * kDegRad) * pscaleY;
      a = za * la + zb * lc;
      b = za * lb + zb * ld;
      c = zc * la + zd * lc;
      d = zc * lb + zd * ld;
      break;
    }
  }
  // Reached by the modes other than Normal, whose axes so far lack the skeleton's scale.
  a *= ssx;
  b *= ssx;
  c *= ssy;
  d *= ssy;
}

bool Bone::orientationFrame(float& fa, float& fb, float& fc, float& fd, float& removed) const {
  const float ssx = skeleton_.getScaleX(), ssy = SkeletonScaleY(skeleton_);
  removed = 0;
  if (!parent_ || data_.inherit == Inherit::OnlyTranslation) {
    fa = ssx, fb = 0, fc = 0, fd = ssy;
  } else {
    float pa = parent_->a, pb = parent_->b, pc = parent_->c, pd = parent_->d;
    switch (data_.inherit) {
      case Inherit::NoRotationOrReflection:
        WithoutRotation(pa, pb, pc, pd, ssx, ssy, removed);
        // Undoes the flipped sign of pb and puts back the skeleton's scale that WithoutRotation
        // divided out.
        fa = pa * ssx, fb = -pb * ssx, fc = pc * ssy, fd = pd * ssy;
        break;
      case Inherit::NoScale:
      case Inherit::NoScaleOrReflection: {
        // Near enough for aiming: the parent's axes at unit length.
        float la = std::sqrt(pa * pa + pc * pc), lb = std::sqrt(pb * pb + pd * pd);
        if (la < kEpsilon || lb < kEpsilon) return false;
        fa = pa / la, fb = pb / lb, fc = pc / la, fd = pd / lb;
        break;
      }
      default:
        fa = pa, fb = pb, fc = pc, fd = pd;
        break;
    }
  }
  // TargetInFrame divides by this determinant, so a flattened frame is refused here.
  return std::fabs(fa * fd - fb * fc) > 1e-12f;
}

// ---- Slot ------------------------------------------------------------------

Slot::Slot(SlotData& data, Bone& bone) : data_(data), bone_(bone), color_(data.color) {}

void Slot::setAttachment(Attachment* attachment) {
  if (attachment == attachment_) return;
  // The cast holds only for the types listed, hence the switch; other types, and no attachment,
  // yield null.
  auto deformOf = [](Attachment* a) -> VertexAttachment* {
    if (!a) return nullptr;
    switch (a->getType()) {
      case AttachmentType::Mesh:
      case AttachmentType::BoundingBox:
      case AttachmentType::Path:
      case AttachmentType::Clipping:
        return static_cast<VertexAttachment*>(a)->getDeformAttachment();
      default:
        return nullptr;
    }
  };
  VertexAttachment* before = deformOf(attachment_);
  // Null must not count as a match: two attachments without a deform source would otherwise look
  // alike and keep stale offsets.
  if (!before || before != deformOf(attachment)) deform_.clear();
  attachment_ = attachment;
}

void Slot::setToSetupPose() {
  color_ = data_.color;
  attachment_ = nullptr;
  // Cleared directly, since setAttachment would return early for an unchanged attachment and keep
  // its deform.
  deform_.clear();
  if (!data_.attachmentName.empty()) {
    attachment_ = getSkeleton().getAttachment(size_t(data_.index), data_.attachmentName);
  }
}

// ---- IK --------------------------------------------------------------------

IkConstraint::IkConstraint(IkConstraintData& data, Skeleton& skeleton)
    : data_(data), target_(skeleton.getBones()[data.target->index].get()) {
  // Keeps the order of the set-up data, which apply relies on: the parent at 0, its child at 1.
  for (BoneData* bone : data.bones) bones_.push_back(skeleton.getBones()[bone->index].get());
  setToSetupPose();
}

void IkConstraint::setToSetupPose() {
  mix = data_.mix;
  softness = data_.softness;
  bendDirection = data_.bendDirection;
  compress = data_.compress;
  stretch = data_.stretch;
}

namespace {

// Target relative to the bone's origin, in the bone's orientation frame.
bool TargetInFrame(const Bone& bone, float targetX, float targetY, float& lx, float& ly, float& removed) {
  float fa, fb, fc, fd;
  if (!bone.orientationFrame(fa, fb, fc, fd, removed)) return false;
  float det = fa * fd - fb * fc;
  float dx = targetX - bone.worldX, dy = targetY - bone.worldY;
  // Solves the 2x2 system by its inverse. With a frame scaled by 2 and an offset of (10, 4), det
  // is 4 and the result (5, 2).
  lx = (fd * dx - fb * dy) / det;
  ly = (fa * dy - fc * dx) / det;
  return std::isfinite(lx) && std::isfinite(ly);
}

void AimOne(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float mix) {
  float lx, ly, removed;
  if (!TargetInFrame(bone, targetX, targetY, lx, ly, removed)) return;
  // The bone's x axis points at atan2(ly, lx); its shear turns that axis.
  float r = std::atan2(ly, lx) * kRadDeg - bone.ashearX + removed;
  // A negative x scale makes the bone point backwards along its axis, so it needs half a turn
  // more.
  if (bone.ascaleX < 0) r += 180;
  // Blends along the shorter way round: from 170 to -170 at mix 0.5 the difference wraps to 20,
  // giving 180 rather than 0.
  float rotation = bone.arotation + Wrap180(r - bone.arotation) * mix;
  float sx = bone.ascaleX, sy = bone.ascaleY;
  float length = bone.getData().length * std::fabs(sx);
  if ((compress || stretch) && length > kEpsilon) {
    float ratio = std::sqrt(lx * lx + ly * ly) / length;
    if ((compress && ratio < 1) || (stretch && ratio > 1)) {
      // Mix also weighs the length change: a target at 150 for a bone of length 100 has ratio 1.5,
      // so mix 0.5 scales by 1.25.
      float f = 1 + (ratio - 1) * mix;
      sx *= f;
      if (uniform) sy *= f;
    }
  }
  // Passes the applied position, so the result of an earlier constraint is kept and the local pose
  // stays untouched.
  bone.updateWorldTransform(bone.ax, bone.ay, rotation, sx, sy, bone.ashearX, bone.ashearY);
}

// The parent and its child bend so that the child's tip reaches the target
// (law of cosines), in the parent's orientation frame with the parent's
// reflection taken out. Exact for a uniformly scaled parent; a parent scaled
// unevenly is treated as scaled by its x scale.
void AimTwo(Bone& parent, Bone& child, float targetX, float targetY, int bendDirection, bool stretch, float mix) {
  float qx, qy, removed;
  if (!TargetInFrame(parent, targetX, targetY, qx, qy, removed)) return;
  const float psx = parent.ascaleX, psy = parent.ascaleY;
  const float s = std::fabs(psx);
  if (s < kEpsilon || std::fabs(psy) < kEpsilon) return;
  const float sgx = psx < 0 ? -1.0f : 1.0f, sgy = psy < 0 ? -1.0f : 1.0f;
  const bool reflected = sgx * sgy < 0;
  // From here lengths are in units where the parent's x scale is 1, so the target compares
  // directly with the child's offset and length.
  qx /= s;
  qy /= s;
  // The parent's signs and uneven y scale are folded into the child's origin, leaving a plain
  // two-segment problem.
  const float cx = sgx * child.ax, cy = sgy * child.ay * std::fabs(psy) / s;
  const float l1 = std::sqrt(cx * cx + cy * cy);
  // Keeps its sign, as a negative child scale puts the tip behind the child's origin; phi below
  // corrects for that by half a turn.
  const float tip = sgx * child.getData().length * child.ascaleX;
  const float l2 = std::fabs(tip);
  if (l1 < kEpsilon) {  // the child turns on the parent's origin alone
    AimOne(child, targetX, targetY, false, false, false, mix);
    return;
  }
  const float alpha = std::atan2(cy, cx);
  const float toTarget = std::atan2(qy, qx);
  float thetaP, phiC;
  float scaleX = psx, scaleY = psy;
  if (l2 < kEpsilon) {  // only the child's origin can be aimed
    thetaP = toTarget - alpha;
    phiC = (child.arotation + child.ashearX) * kDegRad;
  } else {
    float dd = qx * qx + qy * qy;
    float dist = std::sqrt(dd);
    // Out of reach, the parent's x scale grows: two segments of 50 and a target at 150 give f =
    // 1.5 at full mix. The cosine below then clamps to 1, which straightens the pair.
    if (stretch && dist > l1 + l2) {
      float f = 1 + (dist / (l1 + l2) - 1) * mix;
      scaleX *= f;
    }
    // g is the bend at the child's origin, 0 when straight. Segments of 50 and a squared distance
    // of 5000 give cosine 0, a bend of 90 degrees. Without the clamp an unreachable target would
    // make acos return NaN.
    float cosG = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    cosG = std::clamp(cosG, -1.0f, 1.0f);
    float g = std::acos(cosG) * float(bendDirection >= 0 ? 1 : -1);
    // Turns the first segment off the target line by the angle the bent second one adds: 45
    // degrees in the example above.
    float psi = toTarget - std::atan2(l2 * std::sin(g), l1 + l2 * std::cos(g));
    // The child's origin may lie off the parent's x axis; alpha is that offset, taken from the
    // parent's angle here and given back to the child's below.
    thetaP = psi - alpha;
    float phi = g + alpha - (tip < 0 ? kPi : 0);
    phiC = reflected ? -phi : phi;
  }
  float rotP = thetaP * kRadDeg + removed;
  float rotC = phiC * kRadDeg - child.ashearX;
  rotP = parent.arotation + Wrap180(rotP - parent.arotation) * mix;
  rotC = child.arotation + Wrap180(rotC - child.arotation) * mix;
  // The shear is set to 0 because the solution assumes an unsheared parent. The parent goes first,
  // as the child's update reads its new matrix.
  parent.updateWorldTransform(parent.ax, parent.ay, rotP, scaleX, scaleY, 0, 0);
  child.updateWorldTransform(child.ax, child.ay, rotC, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
}

}  // namespace

void IkConstraint::apply() {
  // A constraint without weight leaves the bones as they are. The target's world transform must be
  // current by now.
  if (mix <= 0 || bones_.empty()) return;
  if (bones_.size() == 1) {
    AimOne(*bones_[0], target_->worldX, target_->worldY, compress, stretch, data_.uniform, mix);
  } else {
    AimTwo(*bones_[0], *bones_[1], target_->worldX, target_->worldY, bendDirection, stretch, mix);
  }
}

// ---- Skeleton ----------------------------------------------------------------

Skeleton::Skeleton(SkeletonData* data) : data_(data) {
  for (const auto& boneData : data->bones) {
    // Works because the data lists parents before children, so the parent's bone exists already;
    // an index is also the position in bones_.
    Bone* parent = boneData->parent ? bones_[boneData->parent->index].get() : nullptr;
    bones_.push_back(std::make_unique<Bone>(*boneData, *this, parent));
  }
  for (const auto& slotData : data->slots) {
    slots_.push_back(std::make_unique<Slot>(*slotData, *bones_[slotData->boneData->index]));
    drawOrder_.push_back(slots_.back().get());
  }
  // Needs the finished bones_, from which a constraint takes its pointers.
  for (const auto& ikData : data->ikConstraints) ik_.push_back(std::make_unique<IkConstraint>(*ikData, *this));
  // Constraints of equal order stay in the order of the data.
  std::stable_sort(ik_.begin(), ik_.end(),
                   [](const auto& l, const auto& r) { return l->getData().order < r->getData().order; });
  dirty_.resize(bones_.size());
  setToSetupPose();
}

Skeleton::~Skeleton() = default;

Bone* Skeleton::findBone(const std::string& name) const {
  for (const auto& bone : bones_) {
    if (bone->getData().name == name) return bone.get();
  }
  return nullptr;
}

Slot* Skeleton::findSlot(const std::string& name) const {
  for (const auto& slot : slots_) {
    if (slot->getData().name == name) return slot.get();
  }
  return nullptr;
}

IkConstraint* Skeleton::findIkConstraint(const std::string& name) const {
  for (const auto& ik : ik_) {
    if (ik->getData().name == name) return ik.get();
  }
  return nullptr;
}

void Skeleton::updateWorldTransform() {
  for (const auto& bonePtr : bones_) {
    Bone& bone = *bonePtr;
    const Bone* parent = bone.parent_;
    // Restarts from the local pose, so the last frame's constraint results don't pile up. Roots,
    // other inherit modes and unequal shears need the general call.
    if (!parent || bone.data_.inherit != Inherit::Normal || bone.shearX != bone.shearY) {
      bone.updateWorldTransform(bone.x, bone.y, bone.rotation, bone.scaleX, bone.scaleY, bone.shearX, bone.shearY);
      continue;
    }
    // The common bone (inherits all, no shear) inline: the general call
    // spilled its seven arguments around the sine and cosine. The same
    // operations in the same order, so the result is the general one's.
    bone.ax = bone.x;
    bone.ay = bone.y;
    bone.arotation = bone.rotation;
    bone.ascaleX = bone.scaleX;
    bone.ascaleY = bone.scaleY;
    bone.ashearX = bone.shearX;
    bone.ashearY = bone.shearY;
    const float rx = (bone.rotation + bone.shearX) * kDegRad;
    const float cosX = std::cos(rx), sinX = std::sin(rx);
    // Must stay in step with the Normal case of Bone::updateWorldTransform, which recomputes these
    // same bones after IK.
    const float la = cosX * bone.scaleX, lb = -sinX * bone.scaleY;
    const float lc = sinX * bone.scaleX, ld = cosX * bone.scaleY;
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    bone.worldX = pa * bone.x + pb * bone.y + parent->worldX;
    bone.worldY = pc * bone.x + pd * bone.y + parent->worldY;
    bone.a = pa * la + pb * lc;
    bone.b = pa * lb + pb * ld;
    bone.c = pc * la + pd * lc;
    bone.d = pc * lb + pd * ld;
  }
  for (const auto& ik : ik_) {
    if (ik->mix <= 0) continue;
    ik->apply();
    // Everything below the constrained bones follows them.
    std::fill(dirty_.begin(), dirty_.end(), 0);
    // Marked first, since apply has already updated these bones and the loop must not redo them.
    for (Bone* bone : ik->getBones()) dirty_[bone->getData().index] = 1;
    for (size_t i = 0; i < bones_.size(); ++i) {
      Bone& bone = *bones_[i];
      // One pass reaches all descendants because parents precede children. Doing this after each
      // constraint lets the next one see targets and bones already moved.
      if (!dirty_[i] && bone.getParent() && dirty_[bone.getParent()->getData().index]) {
        bone.updateWorldTransform();
        dirty_[i] = 1;
      }
    }
  }
}

void Skeleton::setToSetupPose() {
  setBonesToSetupPose();
  setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose() {
  for (const auto& bone : bones_) bone->setToSetupPose();
  for (const auto& ik : ik_) ik->setToSetupPose();
}

void Skeleton::setSlotsToSetupPose() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    // Undoes any reordering: the draw order returns to the order of the slots.
    drawOrder_[i] = slots_[i].get();
    slots_[i]->setToSetupPose();
  }
}

bool Skeleton::setSkin(const std::string& skinName) {
  if (skinName.empty()) {
    setSkin(static_cast<Skin*>(nullptr));
    return true;
  }
  Skin* skin = data_->findSkin(skinName);
  if (!skin) return false;
  setSkin(skin);
  return true;
}

void Skeleton::setSkin(Skin* skin) {
  if (skin == skin_) return;
  if (skin) {
    if (skin_) {
      // Runs while skin_ still names the old skin, whose attachments decide what gets replaced.
      skin->attachAll(*this, *skin_);
    } else {
      // With no skin before, slots take their set-up attachment from the new one; a slot whose
      // name the skin lacks keeps what it shows.
      for (size_t i = 0; i < slots_.size(); ++i) {
        const std::string& name = slots_[i]->getData().attachmentName;
        if (name.empty()) continue;
        if (Attachment* attachment = skin->getAttachment(i, name)) slots_[i]->setAttachment(attachment);
      }
    }
  }
  // Removing the skin comes straight here, so the slots go on showing its attachments until they
  // are set again.
  skin_ = skin;
}

Attachment* Skeleton::getAttachment(size_t slotIndex, const std::string& attachmentName) const {
  if (attachmentName.empty()) return nullptr;
  // The skin overrides the default skin name by name, so a partial skin falls back for the rest.
  if (skin_) {
    if (Attachment* attachment = skin_->getAttachment(slotIndex, attachmentName)) return attachment;
  }
  return data_->defaultSkin ? data_->defaultSkin->getAttachment(slotIndex, attachmentName) : nullptr;
}

Attachment* Skeleton::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
  SlotData* slot = data_->findSlot(slotName);
  return slot ? getAttachment(size_t(slot->index), attachmentName) : nullptr;
}

bool Skeleton::setAttachment(const std::string& slotName, const std::string& attachmentName) {
  Slot* slot = findSlot(slotName);
  if (!slot) return false;
  if (attachmentName.empty()) {
    slot->setAttachment(nullptr);
    return true;
  }
  // Looked up before the slot is touched, so an unknown name leaves the old attachment showing.
  Attachment* attachment = getAttachment(size_t(slot->getData().index), attachmentName);
  if (!attachment) return false;
  slot->setAttachment(attachment);
  return true;
}

}  // namespace spine
