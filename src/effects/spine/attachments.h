#pragma once
// Attachments: what a slot shows or holds. Regions and meshes are drawn;
// bounding boxes, paths, points and clipping shapes are kept for their users.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/spine/color.h"
#include "effects/spine/renderer_object.h"

namespace spine {

class Bone;
class Slot;
class SlotData;

enum class AttachmentType { Region, BoundingBox, Mesh, Path, Point, Clipping };

class Attachment {
 public:
  explicit Attachment(const std::string& name) : name_(name) {}
  virtual ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  virtual AttachmentType getType() const = 0;
  const std::string& getName() const { return name_; }

 private:
  std::string name_;
};

// An attachment made of vertices, either bound to the slot's bone (bones
// empty, vertices are x, y pairs) or weighted: for each vertex bones holds
// the count n and n bone indices, vertices holds x, y, weight for each.
class VertexAttachment : public Attachment {
 public:
  explicit VertexAttachment(const std::string& name) : Attachment(name), deformAttachment_(this) {}

  std::vector<int>& getBones() { return bones_; }
  const std::vector<int>& getBones() const { return bones_; }
  std::vector<float>& getVertices() { return vertices_; }
  const std::vector<float>& getVertices() const { return vertices_; }
  // Two floats per vertex.
  size_t getWorldVerticesLength() const { return worldVerticesLength_; }
  void setWorldVerticesLength(size_t length) { worldVerticesLength_ = length; }
  // The length of a slot's deform array for this attachment.
  size_t getDeformLength() const { return bones_.empty() ? vertices_.size() : vertices_.size() / 3 * 2; }
  // The attachment whose deform keys this one follows (itself, or a linked mesh's parent).
  VertexAttachment* getDeformAttachment() const { return deformAttachment_; }
  void setDeformAttachment(VertexAttachment* attachment) { deformAttachment_ = attachment; }

  // World positions of the count floats from start (a multiple of 2) of the
  // world vertices, for the slot's pose and deform, written at out[offset]
  // with stride floats between vertices. A range beyond the attachment
  // writes nothing.
  void computeWorldVertices(const Slot& slot, size_t start, size_t count, float* out, size_t offset,
                            size_t stride) const;
  void computeWorldVertices(const Slot& slot, float* out) const {
    computeWorldVertices(slot, 0, worldVerticesLength_, out, 0, 2);
  }

 protected:
  std::vector<int> bones_;
  std::vector<float> vertices_;
  size_t worldVerticesLength_ = 0;
  VertexAttachment* deformAttachment_;
};

// A textured quad around its own centre, placed on the slot's bone.
class RegionAttachment : public Attachment, public HasRendererObject {
 public:
  // Vertex order of offsets, uvs and world vertices: bottom left, upper
  // left, upper right, bottom right.
  static constexpr int kCorners = 4;

  explicit RegionAttachment(const std::string& name) : Attachment(name) {}
  AttachmentType getType() const override { return AttachmentType::Region; }

  // The corners' positions on the bone from x, y, rotation, scale, size and
  // the region's trim (offset, size, original size).
  void updateOffset();
  // Texture coordinates of the packed rectangle; rotate means the picture
  // is stored turned 90 degrees counter-clockwise.
  void setUVs(float u, float v, float u2, float v2, bool rotate) { setUVs(u, v, u2, v2, rotate ? 90 : 0); }
  void setUVs(float u, float v, float u2, float v2, int degrees);
  // The 4 corners in world space, at out[offset] with stride floats between them.
  void computeWorldVertices(const Bone& bone, float* out, size_t offset, size_t stride) const;

  const std::string& getPath() const { return path_; }
  void setPath(const std::string& path) { path_ = path; }
  float getX() const { return x_; }
  void setX(float v) { x_ = v; }
  float getY() const { return y_; }
  void setY(float v) { y_ = v; }
  float getRotation() const { return rotation_; }
  void setRotation(float v) { rotation_ = v; }
  float getScaleX() const { return scaleX_; }
  void setScaleX(float v) { scaleX_ = v; }
  float getScaleY() const { return scaleY_; }
  void setScaleY(float v) { scaleY_ = v; }
  float getWidth() const { return width_; }
  void setWidth(float v) { width_ = v; }
  float getHeight() const { return height_; }
  void setHeight(float v) { height_ = v; }
  Color& getColor() { return color_; }
  const Color& getColor() const { return color_; }

  float getRegionOffsetX() const { return regionOffsetX_; }
  void setRegionOffsetX(float v) { regionOffsetX_ = v; }
  float getRegionOffsetY() const { return regionOffsetY_; }
  void setRegionOffsetY(float v) { regionOffsetY_ = v; }
  float getRegionWidth() const { return regionWidth_; }
  void setRegionWidth(float v) { regionWidth_ = v; }
  float getRegionHeight() const { return regionHeight_; }
  void setRegionHeight(float v) { regionHeight_ = v; }
  float getRegionOriginalWidth() const { return regionOriginalWidth_; }
  void setRegionOriginalWidth(float v) { regionOriginalWidth_ = v; }
  float getRegionOriginalHeight() const { return regionOriginalHeight_; }
  void setRegionOriginalHeight(float v) { regionOriginalHeight_ = v; }

  const float* getOffset() const { return offset_; }
  const float* getUVs() const { return uvs_; }

 private:
  std::string path_;
  float x_ = 0, y_ = 0, rotation_ = 0, scaleX_ = 1, scaleY_ = 1, width_ = 0, height_ = 0;
  float regionOffsetX_ = 0, regionOffsetY_ = 0, regionWidth_ = 0, regionHeight_ = 0;
  float regionOriginalWidth_ = 0, regionOriginalHeight_ = 0;
  float offset_[8] = {};
  float uvs_[8] = {};
  Color color_;
};

class MeshAttachment : public VertexAttachment, public HasRendererObject {
 public:
  explicit MeshAttachment(const std::string& name) : VertexAttachment(name) {}
  AttachmentType getType() const override { return AttachmentType::Mesh; }

  // uvs from the region's texture rectangle and the mesh's own 0..1
  // coordinates over the picture (v downward).
  void updateUVs();

  const std::string& getPath() const { return path_; }
  void setPath(const std::string& path) { path_ = path; }
  std::vector<float>& getRegionUVs() { return regionUVs_; }
  const std::vector<float>& getRegionUVs() const { return regionUVs_; }
  const std::vector<float>& getUVs() const { return uvs_; }
  std::vector<uint16_t>& getTriangles() { return triangles_; }
  const std::vector<uint16_t>& getTriangles() const { return triangles_; }
  // Floats of the hull's vertices (2 per vertex).
  int getHullLength() const { return hullLength_; }
  void setHullLength(int v) { hullLength_ = v; }
  Color& getColor() { return color_; }
  const Color& getColor() const { return color_; }
  float getWidth() const { return width_; }
  void setWidth(float v) { width_ = v; }
  float getHeight() const { return height_; }
  void setHeight(float v) { height_ = v; }

  float getRegionU() const { return regionU_; }
  void setRegionU(float v) { regionU_ = v; }
  float getRegionV() const { return regionV_; }
  void setRegionV(float v) { regionV_ = v; }
  float getRegionU2() const { return regionU2_; }
  void setRegionU2(float v) { regionU2_ = v; }
  float getRegionV2() const { return regionV2_; }
  void setRegionV2(float v) { regionV2_ = v; }
  bool getRegionRotate() const { return regionDegrees_ == 90 || regionDegrees_ == 270; }
  void setRegionRotate(bool rotate) { regionDegrees_ = rotate ? 90 : 0; }
  int getRegionDegrees() const { return regionDegrees_; }
  void setRegionDegrees(int degrees) { regionDegrees_ = degrees; }
  float getRegionOffsetX() const { return regionOffsetX_; }
  void setRegionOffsetX(float v) { regionOffsetX_ = v; }
  float getRegionOffsetY() const { return regionOffsetY_; }
  void setRegionOffsetY(float v) { regionOffsetY_ = v; }
  float getRegionWidth() const { return regionWidth_; }
  void setRegionWidth(float v) { regionWidth_ = v; }
  float getRegionHeight() const { return regionHeight_; }
  void setRegionHeight(float v) { regionHeight_ = v; }
  float getRegionOriginalWidth() const { return regionOriginalWidth_; }
  void setRegionOriginalWidth(float v) { regionOriginalWidth_ = v; }
  float getRegionOriginalHeight() const { return regionOriginalHeight_; }
  void setRegionOriginalHeight(float v) { regionOriginalHeight_ = v; }

  // A linked mesh shares its parent's geometry and keeps its own picture.
  MeshAttachment* getParentMesh() const { return parentMesh_; }
  void setParentMesh(MeshAttachment* parent);

 private:
  std::string path_;
  std::vector<float> regionUVs_, uvs_;
  std::vector<uint16_t> triangles_;
  int hullLength_ = 0;
  Color color_;
  float width_ = 0, height_ = 0;
  float regionU_ = 0, regionV_ = 0, regionU2_ = 1, regionV2_ = 1;
  int regionDegrees_ = 0;
  float regionOffsetX_ = 0, regionOffsetY_ = 0, regionWidth_ = 0, regionHeight_ = 0;
  float regionOriginalWidth_ = 0, regionOriginalHeight_ = 0;
  MeshAttachment* parentMesh_ = nullptr;
};

class BoundingBoxAttachment : public VertexAttachment {
 public:
  explicit BoundingBoxAttachment(const std::string& name) : VertexAttachment(name) {}
  AttachmentType getType() const override { return AttachmentType::BoundingBox; }
};

class PathAttachment : public VertexAttachment {
 public:
  explicit PathAttachment(const std::string& name) : VertexAttachment(name) {}
  AttachmentType getType() const override { return AttachmentType::Path; }
  std::vector<float>& getLengths() { return lengths_; }
  const std::vector<float>& getLengths() const { return lengths_; }
  bool isClosed() const { return closed_; }
  void setClosed(bool v) { closed_ = v; }
  bool isConstantSpeed() const { return constantSpeed_; }
  void setConstantSpeed(bool v) { constantSpeed_ = v; }

 private:
  std::vector<float> lengths_;
  bool closed_ = false, constantSpeed_ = true;
};

class PointAttachment : public Attachment {
 public:
  explicit PointAttachment(const std::string& name) : Attachment(name) {}
  AttachmentType getType() const override { return AttachmentType::Point; }
  float getX() const { return x_; }
  void setX(float v) { x_ = v; }
  float getY() const { return y_; }
  void setY(float v) { y_ = v; }
  float getRotation() const { return rotation_; }
  void setRotation(float v) { rotation_ = v; }
  void computeWorldPosition(const Bone& bone, float& worldX, float& worldY) const;

 private:
  float x_ = 0, y_ = 0, rotation_ = 0;
};

class ClippingAttachment : public VertexAttachment {
 public:
  explicit ClippingAttachment(const std::string& name) : VertexAttachment(name) {}
  AttachmentType getType() const override { return AttachmentType::Clipping; }
  SlotData* getEndSlot() const { return endSlot_; }
  void setEndSlot(SlotData* slot) { endSlot_ = slot; }

 private:
  SlotData* endSlot_ = nullptr;
};

}  // namespace spine
