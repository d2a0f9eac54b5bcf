#include "effects/spine/attachments.h"

#include <cmath>

#include "effects/spine/skeleton.h"

namespace spine {

namespace {
constexpr float kDegRad = 3.14159265358979323846f / 180;
}

Attachment::~Attachment() = default;

void VertexAttachment::computeWorldVertices(const Slot& slot, size_t start, size_t count, float* out, size_t offset,
                                            size_t stride) const {
  if (start % 2 || start > worldVerticesLength_ || count > worldVerticesLength_ - start) return;
  const size_t end = start + count;
  const std::vector<float>& deform = slot.getDeform();
  const bool deformed = !deform.empty() && deform.size() == getDeformLength();
  if (bones_.empty()) {
    const Bone& bone = slot.getBone();
    const float* v = deformed ? deform.data() : vertices_.data();
    for (size_t i = start, w = offset; i < end; i += 2, w += stride) {
      float vx = v[i], vy = v[i + 1];
      out[w] = vx * bone.a + vy * bone.b + bone.worldX;
      out[w + 1] = vx * bone.c + vy * bone.d + bone.worldY;
    }
    return;
  }
  // Skip the weights of the vertices before start.
  size_t v = 0, skip = 0;
  for (size_t i = 0; i < start; i += 2) {
    int n = bones_[v];
    v += size_t(n) + 1;
    skip += size_t(n);
  }
  // Plain pointers: writes to out cannot then make the compiler reload them.
  const auto& skeletonBones = slot.getSkeleton().getBones();
  const std::unique_ptr<Bone>* boneList = skeletonBones.data();
  const int* counts = bones_.data();
  const float* weights = vertices_.data() + skip * 3;
  if (deformed) {
    const float* offsets = deform.data() + skip * 2;
    for (size_t w = offset, i = start; i < end; i += 2, w += stride) {
      float wx = 0, wy = 0;
      const int n = counts[v++];
      for (int k = 0; k < n; ++k, weights += 3, offsets += 2) {
        const Bone& bone = *boneList[size_t(counts[v++])];
        const float vx = weights[0] + offsets[0], vy = weights[1] + offsets[1], weight = weights[2];
        wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
        wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
      }
      out[w] = wx;
      out[w + 1] = wy;
    }
    return;
  }
  // Without a deform, the common case, the loop has no offsets to step.
  for (size_t w = offset, i = start; i < end; i += 2, w += stride) {
    float wx = 0, wy = 0;
    const int n = counts[v++];
    for (int k = 0; k < n; ++k, weights += 3) {
      const Bone& bone = *boneList[size_t(counts[v++])];
      const float vx = weights[0], vy = weights[1], weight = weights[2];
      wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
      wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
    }
    out[w] = wx;
    out[w + 1] = wy;
  }
}

void RegionAttachment::updateOffset() {
  // The picture's corners around its centre, shrunk to the part the packer kept.
  float regionScaleX = regionOriginalWidth_ != 0 ? width_ / regionOriginalWidth_ * scaleX_ : 0;
  float regionScaleY = regionOriginalHeight_ != 0 ? height_ / regionOriginalHeight_ * scaleY_ : 0;
  float left = -width_ / 2 * scaleX_ + regionOffsetX_ * regionScaleX;
  float bottom = -height_ / 2 * scaleY_ + regionOffsetY_ * regionScaleY;
  float right = left + regionWidth_ * regionScaleX;
  float top = bottom + regionHeight_ * regionScaleY;
  float cosine = std::cos(rotation_ * kDegRad), sine = std::sin(rotation_ * kDegRad);
  const float corners[4][2] = {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
  for (int i = 0; i < kCorners; ++i) {
    float lx = corners[i][0], ly = corners[i][1];
    offset_[2 * i] = lx * cosine - ly * sine + x_;
    offset_[2 * i + 1] = lx * sine + ly * cosine + y_;
  }
}

void RegionAttachment::setUVs(float u, float v, float u2, float v2, int degrees) {
  // Page corners clockwise from the top left; a picture turned
  // counter-clockwise by k quarter turns has its corner j at page corner j - k.
  const float page[4][2] = {{u, v}, {u2, v}, {u2, v2}, {u, v2}};
  int k = ((degrees / 90) % 4 + 4) % 4;
  auto at = [&](int pictureCorner, int slot) {
    const float* p = page[(pictureCorner - k + 4) % 4];
    uvs_[2 * slot] = p[0];
    uvs_[2 * slot + 1] = p[1];
  };
  // Picture corners clockwise from the top left: 0 upper left, 1 upper
  // right, 2 bottom right, 3 bottom left; our order is BL, UL, UR, BR.
  at(3, 0);
  at(0, 1);
  at(1, 2);
  at(2, 3);
}

void RegionAttachment::computeWorldVertices(const Bone& bone, float* out, size_t offset, size_t stride) const {
  // In locals: out may alias the bone and the offsets, so each write would
  // make the compiler read them again.
  const float a = bone.a, b = bone.b, c = bone.c, d = bone.d, x = bone.worldX, y = bone.worldY;
  float corners[2 * kCorners];
  for (int i = 0; i < 2 * kCorners; ++i) corners[i] = offset_[i];
  for (int i = 0; i < kCorners; ++i, offset += stride) {
    const float ox = corners[2 * i], oy = corners[2 * i + 1];
    out[offset] = ox * a + oy * b + x;
    out[offset + 1] = ox * c + oy * d + y;
  }
}

void MeshAttachment::updateUVs() {
  // The picture's corners on the page, then each point by its place between them.
  const float page[4][2] = {{regionU_, regionV_}, {regionU2_, regionV_}, {regionU2_, regionV2_}, {regionU_, regionV2_}};
  int k = ((regionDegrees_ / 90) % 4 + 4) % 4;
  const float* topLeft = page[(4 - k) % 4];
  const float* topRight = page[(5 - k) % 4];
  const float* bottomLeft = page[(7 - k) % 4];
  uvs_.resize(regionUVs_.size());
  for (size_t i = 0; i + 1 < regionUVs_.size(); i += 2) {
    float px = regionUVs_[i], py = regionUVs_[i + 1];
    uvs_[i] = topLeft[0] + px * (topRight[0] - topLeft[0]) + py * (bottomLeft[0] - topLeft[0]);
    uvs_[i + 1] = topLeft[1] + px * (topRight[1] - topLeft[1]) + py * (bottomLeft[1] - topLeft[1]);
  }
}

void MeshAttachment::setParentMesh(MeshAttachment* parent) {
  parentMesh_ = parent;
  if (!parent) return;
  bones_ = parent->bones_;
  vertices_ = parent->vertices_;
  worldVerticesLength_ = parent->worldVerticesLength_;
  regionUVs_ = parent->regionUVs_;
  triangles_ = parent->triangles_;
  hullLength_ = parent->hullLength_;
  width_ = parent->width_;
  height_ = parent->height_;
}

void PointAttachment::computeWorldPosition(const Bone& bone, float& worldX, float& worldY) const {
  worldX = x_ * bone.a + y_ * bone.b + bone.worldX;
  worldY = x_ * bone.c + y_ * bone.d + bone.worldY;
}

}  // namespace spine
