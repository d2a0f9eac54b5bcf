// Bytes as a skeleton file over a fixed atlas; whatever reads is posed at a
// few times of every animation and every skin, with every world vertex.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/spine/animation_state.h"
#include "effects/spine/atlas.h"
#include "effects/spine/skeleton.h"
#include "effects/spine/skeleton_json.h"
#include "foundation/log.h"

namespace {

// The regions differ on purpose: arm is trimmed (8 by 12 within 10 by 16) and rotated, cloth is
// trimmed only, a and b are plain.
const char kAtlas[] =
    "rig.png\nsize: 64, 32\narm\n  bounds: 10, 4, 8, 12\n  offsets: 1, 2, 10, 16\n  rotate: 90\n"
    "cloth\n  bounds: 30, 2, 20, 10\n  offsets: 2, 1, 24, 12\na\n  bounds: 0, 0, 4, 4\nb\n  bounds: 4, 4, 4, 4\n";

// Computes the vertices of every attachment in the current pose. The world transforms come first
// because the vertices are derived from the bones; world is a scratch buffer shared between calls
// to save allocations.
void Touch(spine::Skeleton& skeleton, std::vector<float>& world) {
  skeleton.updateWorldTransform();
  for (spine::Slot* slot : skeleton.getDrawOrder()) {
    spine::Attachment* attachment = slot->getAttachment();
    if (!attachment) continue;
    if (attachment->getType() == spine::AttachmentType::Region) {
      // Four corners of x and y, written from offset 0 with a stride of 2.
      world.resize(8);
      static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), world.data(), 0, 2);
    } else if (attachment->getType() != spine::AttachmentType::Point) {
      // Every type other than Region and Point is cast here, so a new type that does not derive
      // from VertexAttachment needs its own branch.
      auto* vertices = static_cast<spine::VertexAttachment*>(attachment);
      world.resize(vertices->getWorldVerticesLength());
      vertices->computeWorldVertices(*slot, world.data());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  // The atlas is shared by all inputs; the - 1 leaves out the literal's closing zero.
  static spine::Atlas atlas(kAtlas, sizeof kAtlas - 1, "");
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> skeletonData(json.readSkeletonData(reinterpret_cast<const char*>(data), size));
  if (!skeletonData) return 0;
  std::vector<float> world;
  for (bool yDown : {false, true}) {
    // The direction is a static setting of Bone, not of one skeleton, so it is set before the
    // skeleton is built and put back to false at the end.
    spine::Bone::setYDown(yDown);
    spine::Skeleton skeleton(skeletonData.get());
    Touch(skeleton, world);
    for (const auto& skin : skeletonData->getSkins()) {
      skeleton.setSkin(skin.get());
      Touch(skeleton, world);
    }
    spine::AnimationStateData stateData(skeletonData.get());
    spine::AnimationState state(&stateData);
    for (const auto& animation : skeletonData->getAnimations()) {
      state.setAnimation(0, animation.get(), true);
      // The steps add up to 0, 0.3, 1.2, 0.7 and 3.2, so time also runs backwards once.
      for (float step : {0.0f, 0.3f, 0.9f, -0.5f, 2.5f}) {
        state.update(step);
        // Without the reset, values from the previous step or animation would stay wherever this
        // animation has no keys.
        skeleton.setToSetupPose();
        state.apply(skeleton);
        Touch(skeleton, world);
      }
    }
  }
  spine::Bone::setYDown(false);
  return 0;
}
