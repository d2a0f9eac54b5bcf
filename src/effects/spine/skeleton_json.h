#pragma once
// Reads skeleton data from the exporter's JSON, versions 3.8 and 4.0 to 4.2
// (told apart by "skeleton"/"spine"). Bones, slots, skins, region, mesh and
// linked-mesh attachments (bounding boxes, paths, points and clipping shapes
// too), IK constraints, and the bone, slot, draw-order, deform and IK
// timelines are read; transform, path and physics constraints, events,
// sequences and dark tints are read past and named in one log line per file.
// Damaged or unknown input refuses the whole file with an error text.
#include <memory>
#include <string>

namespace spine {

class Atlas;
class AttachmentLoader;
class SkeletonData;

class SkeletonJson {
 public:
  // Attachments' pictures come from the atlas (through an AtlasAttachmentLoader).
  explicit SkeletonJson(Atlas* atlas);
  // Attachments come from the loader; the caller keeps it.
  explicit SkeletonJson(AttachmentLoader* loader);
  ~SkeletonJson();
  SkeletonJson(const SkeletonJson&) = delete;
  SkeletonJson& operator=(const SkeletonJson&) = delete;

  // Multiplies every length, position and size the file holds.
  void setScale(float scale) { scale_ = scale; }
  // The caller owns the result; null on failure, with getError() saying why.
  SkeletonData* readSkeletonData(const char* json, size_t length);
  SkeletonData* readSkeletonData(const std::string& json) { return readSkeletonData(json.data(), json.size()); }
  // Reads the file through the extension.
  SkeletonData* readSkeletonDataFile(const std::string& path);
  const std::string& getError() const { return error_; }

 private:
  std::unique_ptr<AttachmentLoader> ownLoader_;
  AttachmentLoader* loader_;
  float scale_ = 1;
  std::string error_;
};

}  // namespace spine
