// Bytes as an atlas text; every region it gives is put on a region and a mesh attachment.
#include <cstddef>
#include <cstdint>

#include "effects/spine/atlas.h"
#include "effects/spine/attachment_loader.h"
#include "effects/spine/skeleton_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spine::Atlas atlas(reinterpret_cast<const char*>(data), size, "dir");
  if (!atlas.getError().empty() && (!atlas.getPages().empty() || !atlas.getRegions().empty())) __builtin_trap();
  spine::AtlasAttachmentLoader loader(&atlas);
  spine::Skin skin("default");
  for (const auto& region : atlas.getRegions()) {
    spine::RegionAttachment* attachment = loader.newRegionAttachment(skin, region->name, region->name);
    if (!attachment) __builtin_trap();  // every region of the atlas is found by its name
    attachment->setWidth(float(region->originalWidth));
    attachment->setHeight(float(region->originalHeight));
    attachment->updateOffset();
    delete attachment;
    spine::MeshAttachment* mesh = loader.newMeshAttachment(skin, region->name, region->name);
    mesh->getRegionUVs() = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh->updateUVs();
    delete mesh;
  }
  return 0;
}
