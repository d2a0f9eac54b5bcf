/*
 * Turns an imported scene's node hierarchy and keyframes into posed node transforms and per-mesh
 * bone matrices. Construction links each bone to its scene node, and selecting an animation builds
 * a mirror tree whose nodes remember their channel. Evaluate samples the channels at a looping
 * time, writes one local pose per channel and pushes the poses down the tree; GetBoneMatrices then
 * combines the tree's global transforms with the bones' offsets. Both write the same pose list, so
 * channel poses must be read before bone matrices are asked for, and one bone matrix result before
 * the next is requested.
 */
#include "effects/models/model_animator.h"

#include <assimp/scene.h>

#include "effects/models/assimp_library.h"

#include <cmath>
#include <cstring>

namespace {

// Trees deeper than this are cut: a malformed hierarchy must not exhaust the
// stack (a real skeleton is a few dozen levels deep).
constexpr int kMaxTreeDepth = 512;

aiMatrix4x4 ToAi(const TBoneMatrix& m) {
  aiMatrix4x4 a;
  static_assert(sizeof(a) == sizeof(m.m));
  std::memcpy(&a, m.m, sizeof(a));
  return a;
}

TBoneMatrix FromAi(const aiMatrix4x4& a) {
  TBoneMatrix m;
  std::memcpy(m.m, &a, sizeof(m.m));
  return m;
}

// Starts at the cached key when time runs forward, else at key 0, and walks
// to the last key not after t. Returns the found index; next and span are
// set for the interpolation.
template <class Key>
uint32_t FindKey(const Key* keys, uint32_t count, double t, double lastTime, uint32_t cached, double duration,
                 uint32_t& next, double& span) {
  // Time that ran backwards, as when the animation loops, restarts the search at key 0. With keys
  // at 0, 10 and 25 and a duration of 30, t = 27 finds index 2.
  uint32_t index = (t >= lastTime && cached < count) ? cached : 0;
  while (index + 1 < count && !(keys[index + 1].mTime > t)) ++index;
  // The last key leads back to the first: in that example next is 0 and the span is 0 - 25 + 30 =
  // 5, so the caller's factor is 2 / 5. A single key is its own successor, and its span of 0 tells
  // the caller not to interpolate.
  next = (index + 1) % count;
  span = keys[next].mTime - keys[index].mTime;
  if (span < 0) span += duration;
  return index;
}

}  // namespace

// Bits are compared, not values: 0 and -0 differ, and identical NaN bits match.
bool TBoneMatrix::operator==(const TBoneMatrix& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }

void TModelAnimNode::Delete(TModelAnimNode* node) {
  if (!node) return;
  for (TModelAnimNode* child : node->children) Delete(child);
  delete node;
}

TModelAnimator::TModelAnimator(const aiScene* scene, int32_t animationIndex) : scene_(scene) {
  if (scene_ && scene_->mRootNode && scene_->mMeshes) {
    for (uint32_t i = 0; i < scene_->mNumMeshes; ++i) {
      const aiMesh* mesh = scene_->mMeshes[i];
      if (!mesh || !mesh->mBones) continue;
      for (uint32_t b = 0; b < mesh->mNumBones; ++b) {
        const aiBone* bone = mesh->mBones[b];
        if (!bone) continue;
        boneNodes_[&bone->mName] = FindSceneNode(scene_->mRootNode, bone->mName);
      }
    }
  }
  SetAnimIndex(animationIndex);
}

TModelAnimator::~TModelAnimator() { TModelAnimNode::Delete(root_); }

void TModelAnimator::SetAnimIndex(int32_t index) {
  if (index == currentIndex_) return;
  TModelAnimNode::Delete(root_);
  root_ = nullptr;
  // The cached keys and the node links belong to the old tree, whose nodes have just been deleted.
  keyCache_.clear();
  nodesBySource_.clear();
  currentIndex_ = index;
  lastTime_ = 0;
  const uint32_t count = scene_ && scene_->mAnimations ? scene_->mNumAnimations : 0;
  currentAnimation_ = nullptr;
  if (count > 0) currentAnimation_ = scene_->mAnimations[index >= 0 && uint32_t(index) < count ? index : 0];
  if (scene_ && scene_->mRootNode) root_ = CreateNodeTree(scene_->mRootNode, nullptr);
  if (currentAnimation_ && currentAnimation_->mChannels)
    keyCache_.assign(currentAnimation_->mNumChannels, std::array<uint32_t, 3>{0, 0, 0});
}

TModelAnimNode* TModelAnimator::CreateNodeTree(const aiNode* source, TModelAnimNode* parent) {
  int depth = 0;
  for (TModelAnimNode* p = parent; p; p = p->parent) ++depth;
  auto* node = new TModelAnimNode();
  node->name.assign(source->mName.data, std::min<size_t>(source->mName.length, sizeof(source->mName.data) - 1));
  node->parent = parent;
  node->local = FromAi(source->mTransformation);
  nodesBySource_[source] = node;
  CalculateGlobalTransform(node);
  const uint32_t animations = scene_->mAnimations ? scene_->mNumAnimations : 0;
  if (currentIndex_ >= 0 && uint32_t(currentIndex_) < animations && currentAnimation_ && currentAnimation_->mChannels) {
    for (uint32_t c = 0; c < currentAnimation_->mNumChannels; ++c) {
      const aiNodeAnim* channel = currentAnimation_->mChannels[c];
      // The first channel with the node's name wins; a node without one keeps -1 and its imported
      // transform.
      if (channel && channel->mNodeName == source->mName) {
        node->channel = static_cast<int32_t>(c);
        break;
      }
    }
  }
  if (depth < kMaxTreeDepth && source->mChildren) {
    for (uint32_t i = 0; i < source->mNumChildren; ++i) {
      if (source->mChildren[i]) node->children.push_back(CreateNodeTree(source->mChildren[i], node));
    }
  }
  return node;
}

int32_t TModelAnimator::Evaluate(int32_t elapsedMs, double ticksPerSecond) {
  const aiAnimation* animation = currentAnimation_;
  // The negated test also turns away a NaN duration; fmod below needs one above zero.
  if (!animation || !(animation->mDuration > 0) || currentIndex_ < 0) return 0;
  const double duration = animation->mDuration;
  const double rate = ticksPerSecond == 0 ? 15.0 : ticksPerSecond;
  // 2500 ms at a rate of 15 are 37.5 ticks; with a duration of 30 the time wraps to 7.5.
  const double t = std::fmod(elapsedMs / 1000.0 * rate, duration);
  const uint32_t channels = animation->mChannels ? animation->mNumChannels : 0;
  // GetBoneMatrices leaves the list sized to a mesh's bones, so the channel count is restored
  // here.
  if (poses_.size() != channels) poses_.resize(channels);
  if (keyCache_.size() != channels) keyCache_.assign(channels, std::array<uint32_t, 3>{0, 0, 0});
  uint32_t frame = 0;
  for (uint32_t c = 0; c < channels; ++c) {
    const aiNodeAnim* channel = animation->mChannels[c];
    std::array<uint32_t, 3>& cache = keyCache_[c];
    aiVector3D position(0, 0, 0);
    aiQuaternion rotation;
    aiVector3D scaling(1, 1, 1);
    if (channel && channel->mNumPositionKeys > 0 && channel->mPositionKeys) {
      const aiVectorKey* keys = channel->mPositionKeys;
      uint32_t next = 0;
      double span = 0;
      const uint32_t k = FindKey(keys, channel->mNumPositionKeys, t, lastTime_, cache[0], duration, next, span);
      // The returned frame is the index from the last key list sampled, so later channels
      // overwrite earlier ones.
      cache[0] = frame = k;
      position = keys[k].mValue;
      if (span > 0) {
        const float f = static_cast<float>((t - keys[k].mTime) / span);
        position += (keys[next].mValue - keys[k].mValue) * f;
      }
    }
    if (channel && channel->mNumRotationKeys > 0 && channel->mRotationKeys) {
      const aiQuatKey* keys = channel->mRotationKeys;
      uint32_t next = 0;
      double span = 0;
      const uint32_t k = FindKey(keys, channel->mNumRotationKeys, t, lastTime_, cache[1], duration, next, span);
      cache[1] = frame = k;
      rotation = keys[k].mValue;
      if (span > 0) {
        const float f = static_cast<float>((t - keys[k].mTime) / span);
        aiQuaternion::Interpolate(rotation, keys[k].mValue, keys[next].mValue, f);
      }
    }
    if (channel && channel->mNumScalingKeys > 0 && channel->mScalingKeys) {
      const aiVectorKey* keys = channel->mScalingKeys;
      uint32_t next = 0;
      double span = 0;
      const uint32_t k = FindKey(keys, channel->mNumScalingKeys, t, lastTime_, cache[2], duration, next, span);
      cache[2] = frame = k;
      // Scaling steps from key to key without interpolation.
      scaling = keys[k].mValue;
    }
    aiMatrix4x4 pose(rotation.GetMatrix());
    // Scaling the rotation's columns gives rotation times scale: a point is scaled first, then
    // rotated, then moved by the fourth column.
    pose.a1 *= scaling.x;
    pose.b1 *= scaling.x;
    pose.c1 *= scaling.x;
    pose.a2 *= scaling.y;
    pose.b2 *= scaling.y;
    pose.c2 *= scaling.y;
    pose.a3 *= scaling.z;
    pose.b3 *= scaling.z;
    pose.c3 *= scaling.z;
    pose.a4 = position.x;
    pose.b4 = position.y;
    pose.c4 = position.z;
    poses_[c] = FromAi(pose);
  }
  lastTime_ = t;
  if (root_) UpdateTransforms(root_, poses_);
  return static_cast<int32_t>(frame);
}

void TModelAnimator::UpdateTransforms(TModelAnimNode* node, const std::vector<TBoneMatrix>& poses) {
  if (node->channel >= 0) {
    if (static_cast<size_t>(node->channel) >= poses.size()) return;
    node->local = poses[static_cast<size_t>(node->channel)];
  }
  // Parents come first, because the global transform is multiplied from the ancestors' local
  // matrices.
  CalculateGlobalTransform(node);
  for (TModelAnimNode* child : node->children) UpdateTransforms(child, poses);
}

void TModelAnimator::CalculateGlobalTransform(TModelAnimNode* node) {
  aiMatrix4x4 global = ToAi(node->local);
  for (const TModelAnimNode* p = node->parent; p; p = p->parent) global = ToAi(p->local) * global;
  node->global = FromAi(global);
}

const TModelAnimNode* TModelAnimator::FindNode(const aiNode* node) const {
  const auto it = nodesBySource_.find(node);
  return it == nodesBySource_.end() ? nullptr : it->second;
}

const TBoneMatrix& TModelAnimator::GetGlobalTransform(const aiNode* node) const {
  const auto it = nodesBySource_.find(node);
  return it == nodesBySource_.end() ? identity_ : it->second->global;
}

// Unusable arguments return the list untouched, so a caller has to compare its size with the
// mesh's bone count.
const std::vector<TBoneMatrix>& TModelAnimator::GetBoneMatrices(const aiNode* node, uint32_t slot) {
  if (!scene_ || !node || slot >= node->mNumMeshes || !node->mMeshes || !scene_->mMeshes) return poses_;
  const uint32_t meshIndex = node->mMeshes[slot];
  if (meshIndex >= scene_->mNumMeshes || !scene_->mMeshes[meshIndex]) return poses_;
  const aiMesh* mesh = scene_->mMeshes[meshIndex];
  // Old entries are reset and resize adds identity ones, so a null bone leaves the identity in its
  // slot.
  for (TBoneMatrix& pose : poses_) pose = identity_;
  const uint32_t bones = mesh->mBones ? mesh->mNumBones : 0;
  poses_.resize(bones);
  const aiMatrix4x4 inverse = ToAi(GetGlobalTransform(node)).Inverse();
  for (uint32_t b = 0; b < bones; ++b) {
    const aiBone* bone = mesh->mBones[b];
    if (!bone) continue;
    // A bone without a known node yields null here, and GetGlobalTransform answers that with the
    // identity.
    const aiNode* boneNode = boneNodes_[&bone->mName];
    // Read from the right: the offset takes a mesh vertex into the bone's space, the bone's global
    // transform poses it, and the inverse brings it back into the node's space.
    poses_[b] = FromAi(inverse * ToAi(GetGlobalTransform(boneNode)) * bone->mOffsetMatrix);
  }
  return poses_;
}
