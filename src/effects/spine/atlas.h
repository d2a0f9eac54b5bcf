#pragma once
// Texture atlases: the text that names the page pictures and the regions cut
// from them, in the 3.x layout (xy, size, orig, offset) and the 4.x layout
// (bounds, offsets, rotation in degrees).
#include <memory>
#include <string>
#include <vector>

#include "effects/spine/renderer_object.h"

namespace spine {

class AtlasPage : public HasRendererObject {
 public:
  std::string name;         // the picture's file name as the atlas gives it
  std::string texturePath;  // the atlas folder, "/" and the name (the name alone without a folder)
  int width = 0;
  int height = 0;
  bool pma = false;
};

class AtlasRegion {
 public:
  AtlasPage* page = nullptr;
  std::string name;
  int index = -1;
  // The packed rectangle on the page, in pixels; width and height are the
  // picture's own (unrotated) size.
  int x = 0, y = 0, width = 0, height = 0;
  // The packed rectangle as texture coordinates (v grows downward).
  float u = 0, v = 0, u2 = 0, v2 = 0;
  // Whitespace trimmed by the packer: the offset of the kept part from the
  // bottom left of the original picture, and the original size.
  float offsetX = 0, offsetY = 0;
  int originalWidth = 0, originalHeight = 0;
  // The picture is stored turned counter-clockwise by this many degrees (0, 90, 180, 270).
  int degrees = 0;
  bool rotate() const { return degrees == 90 || degrees == 270; }
};

class Atlas {
 public:
  // data is the atlas text (length bytes); dir is the folder the page
  // pictures lie in. A text that does not read leaves the atlas empty with
  // getError() saying why.
  Atlas(const char* data, size_t length, const char* dir);
  // Reads the file through the extension; the pages lie beside it.
  explicit Atlas(const std::string& path);
  ~Atlas();
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  const std::string& getError() const { return error_; }
  const std::vector<std::unique_ptr<AtlasPage>>& getPages() const { return pages_; }
  const std::vector<std::unique_ptr<AtlasRegion>>& getRegions() const { return regions_; }
  // The first region of that name, or null.
  AtlasRegion* findRegion(const std::string& name) const;

 private:
  void load(const char* data, size_t length, const std::string& dir);

  std::vector<std::unique_ptr<AtlasPage>> pages_;
  std::vector<std::unique_ptr<AtlasRegion>> regions_;
  std::string error_;
};

}  // namespace spine
