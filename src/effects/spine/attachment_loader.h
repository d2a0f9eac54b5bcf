#pragma once
// Makes the attachments the skeleton reader finds. The program's own loader
// (pictures per attachment) derives from AttachmentLoader; AtlasAttachmentLoader
// takes the pictures' regions from an atlas.
#include <string>

#include "effects/spine/attachments.h"

namespace spine {

class Atlas;
class Skin;

class AttachmentLoader {
 public:
  virtual ~AttachmentLoader();
  // Null refuses the attachment, and with it the skeleton; the reader then
  // reports getError() when it is set.
  virtual RegionAttachment* newRegionAttachment(Skin& skin, const std::string& name, const std::string& path) = 0;
  virtual MeshAttachment* newMeshAttachment(Skin& skin, const std::string& name, const std::string& path) = 0;
  virtual BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const std::string& name) = 0;
  virtual PathAttachment* newPathAttachment(Skin& skin, const std::string& name) = 0;
  virtual PointAttachment* newPointAttachment(Skin& skin, const std::string& name) = 0;
  virtual ClippingAttachment* newClippingAttachment(Skin& skin, const std::string& name) = 0;
  // Called once the reader has filled the attachment in.
  virtual void configureAttachment(Attachment* attachment) = 0;

  const std::string& getError() const { return error_; }

 protected:
  std::string error_;
};

// Regions and meshes take their picture's region from the atlas (found by
// the attachment's path); the region becomes their renderer object.
class AtlasAttachmentLoader : public AttachmentLoader {
 public:
  explicit AtlasAttachmentLoader(Atlas* atlas) : atlas_(atlas) {}
  RegionAttachment* newRegionAttachment(Skin& skin, const std::string& name, const std::string& path) override;
  MeshAttachment* newMeshAttachment(Skin& skin, const std::string& name, const std::string& path) override;
  BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const std::string& name) override;
  PathAttachment* newPathAttachment(Skin& skin, const std::string& name) override;
  PointAttachment* newPointAttachment(Skin& skin, const std::string& name) override;
  ClippingAttachment* newClippingAttachment(Skin& skin, const std::string& name) override;
  void configureAttachment(Attachment* attachment) override;

 private:
  Atlas* atlas_;
};

}  // namespace spine
