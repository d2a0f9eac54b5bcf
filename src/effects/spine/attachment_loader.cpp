/*
 * Creates attachments for the skeleton reader and gives regions and meshes the atlas data they
 * need. Both look the region up by path; a miss sets error_ and returns null. The two treat
 * trimmed whitespace differently: a region attachment gets the packed rectangle and shrinks its
 * quad to match, while a mesh gets a rectangle widened to the untrimmed picture. The loader keeps
 * no pointer to what it creates, so the caller has to take ownership.
 */
#include "effects/spine/attachment_loader.h"

#include "effects/spine/atlas.h"

namespace spine {

AttachmentLoader::~AttachmentLoader() = default;

RegionAttachment* AtlasAttachmentLoader::newRegionAttachment(Skin&, const std::string& name, const std::string& path) {
  // A missing atlas is reported just like a missing region.
  AtlasRegion* region = atlas_ ? atlas_->findRegion(path) : nullptr;
  if (!region) {
    error_ = "region not found in atlas: " + path + " (region attachment " + name + ")";
    return nullptr;
  }
  auto* attachment = new RegionAttachment(name);
  // The atlas owns this region, so it must outlive any use of the pointer.
  attachment->setRendererObject(region);
  // Texture coordinates depend on the atlas alone and are final here. The corners also need the
  // placement and size, so updateOffset() has to run after those are set.
  attachment->setUVs(region->u, region->v, region->u2, region->v2, region->degrees);
  attachment->setRegionOffsetX(region->offsetX);
  attachment->setRegionOffsetY(region->offsetY);
  attachment->setRegionWidth(float(region->width));
  attachment->setRegionHeight(float(region->height));
  attachment->setRegionOriginalWidth(float(region->originalWidth));
  attachment->setRegionOriginalHeight(float(region->originalHeight));
  return attachment;
}

MeshAttachment* AtlasAttachmentLoader::newMeshAttachment(Skin&, const std::string& name, const std::string& path) {
  AtlasRegion* region = atlas_ ? atlas_->findRegion(path) : nullptr;
  if (!region) {
    error_ = "region not found in atlas: " + path + " (mesh attachment " + name + ")";
    return nullptr;
  }
  auto* attachment = new MeshAttachment(name);
  attachment->setRendererObject(region);
  // The mesh's coordinates span the whole original picture; the packer may
  // have trimmed it, so the rectangle handed on is the original one's place
  // on the page (it reaches past the packed rectangle by the trim).
  const float pageWidth = float(region->page->width), pageHeight = float(region->page->height);
  const float w = float(region->width), h = float(region->height);
  const float left = region->offsetX, bottom = region->offsetY;
  // An original of 100 by 80 with 60 by 50 kept at offset 10, 5 gives left 10, bottom 5, right 30
  // and top 25.
  const float right = float(region->originalWidth) - w - left, top = float(region->originalHeight) - h - bottom;
  // Trim of the picture's sides in page pixels, by the picture's quarter turns.
  float padL = left, padT = top, padR = right, padB = bottom;
  switch (region->degrees) {
    case 90:  // the picture's top lies along the page's left
      // With the numbers above, the stored rectangle is 50 wide and 60 high. Adding 25 and 5
      // across and 30 and 10 down gives 80 by 100, the original turned on its side.
      padL = top, padT = right, padR = bottom, padB = left;
      break;
    case 180:
      padL = right, padT = bottom, padR = left, padB = top;
      break;
    case 270:
      padL = bottom, padT = left, padR = top, padB = right;
      break;
    default:
      break;
  }
  // These may fall outside 0 to 1 when the trim reaches past the page edge. They are only stored
  // here; updateUVs() turns them into coordinates per vertex once the mesh's own are filled in.
  attachment->setRegionU(region->u - padL / pageWidth);
  attachment->setRegionV(region->v - padT / pageHeight);
  attachment->setRegionU2(region->u2 + padR / pageWidth);
  attachment->setRegionV2(region->v2 + padB / pageHeight);
  attachment->setRegionDegrees(region->degrees);
  attachment->setRegionOffsetX(region->offsetX);
  attachment->setRegionOffsetY(region->offsetY);
  attachment->setRegionWidth(w);
  attachment->setRegionHeight(h);
  attachment->setRegionOriginalWidth(float(region->originalWidth));
  attachment->setRegionOriginalHeight(float(region->originalHeight));
  return attachment;
}

BoundingBoxAttachment* AtlasAttachmentLoader::newBoundingBoxAttachment(Skin&, const std::string& name) {
  return new BoundingBoxAttachment(name);
}

PathAttachment* AtlasAttachmentLoader::newPathAttachment(Skin&, const std::string& name) {
  return new PathAttachment(name);
}

PointAttachment* AtlasAttachmentLoader::newPointAttachment(Skin&, const std::string& name) {
  return new PointAttachment(name);
}

ClippingAttachment* AtlasAttachmentLoader::newClippingAttachment(Skin&, const std::string& name) {
  return new ClippingAttachment(name);
}

// Nothing is left to do, as the atlas data was set at creation.
void AtlasAttachmentLoader::configureAttachment(Attachment*) {}

}  // namespace spine
