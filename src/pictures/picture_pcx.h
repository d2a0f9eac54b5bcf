#pragma once
// TPicturePCX: run-length encoded PCX pictures, 256-colour (one plane and a
// palette at the end of the file) or 24-bit (three planes).
#include <cstdint>

#include "pictures/picture_format.h"

class TPicturePCX : public TPictureFormat {
 public:
  static constexpr int32_t kHeaderBytes = 128;
  // The palette block at the end: a 12, then 256 entries of red, green, blue.
  static constexpr int32_t kPaletteBlockBytes = 769;

  TPicturePCX() : TPictureFormat(kPCX) {}

  bool ReadHeader(TFile& file, int32_t& width, int32_t& height) override;
  // Rows the file does not reach stay cleared.
  bool Decode(TFile& file, TPictureMEM& picture) override;
  bool Finish() override { return true; }

 private:
  void DecodePaletted(TFile& file, TPictureMEM& picture) const;
  void DecodePlanes(TFile& file, TPictureMEM& picture) const;

  uint32_t palette_[256] = {};
  bool paletted_ = false;
  uint8_t header_[kHeaderBytes] = {};
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bytesPerLine_ = 0;
};
