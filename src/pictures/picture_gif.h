#pragma once
// TPictureGIF: the first image of a GIF file, decoded by our own LZW reader.
// The transparency index of a graphic control extension is not used; the
// picture's colour key decides alpha.
#include <cstdint>
#include <memory>

#include "pictures/picture_format.h"

class TByteReader;

class TPictureGIF : public TPictureFormat {
 public:
  static constexpr int32_t kMaxCodeBits = 12;
  static constexpr int32_t kTableSize = 4097;

  TPictureGIF() : TPictureFormat(kGIF) {}

  // Walks extension blocks by their sub-block lengths up to the first image.
  bool ReadHeader(TFile& file, int32_t& width, int32_t& height) override;
  // Ends at the end code, the block terminator, the last row or the end of
  // the file; rows never reached stay cleared.
  bool Decode(TFile& file, TPictureMEM& picture) override;
  bool Finish() override { return true; }

  // The next code of the data sub-blocks, least significant bit first; -1
  // when the data ends.
  int32_t ReadCode(TByteReader& in);
  // Moves to the next row in the interlace order; false after the last.
  bool NextRow();

 private:
  bool NextDataByte(TByteReader& in, uint8_t& out);
  bool ReadColourTable(TByteReader& in, int32_t entries);

  int32_t height_ = 0;
  int32_t width_ = 0;
  bool interlaced_ = false;
  int64_t dataStart_ = 0;
  // LZW state.
  int32_t codeSize_ = 0;
  int32_t clearCode_ = 0;
  int32_t endCode_ = 0;
  int32_t firstFree_ = 0;
  int32_t capacity_ = 0;
  int32_t nextFree_ = 0;
  int32_t blockLeft_ = 0;
  int32_t bitsLeft_ = 0;
  uint32_t currentByte_ = 0;
  uint8_t block_[255] = {};
  int32_t blockAt_ = 0;
  bool dataEnded_ = false;
  int32_t minCodeSize_ = 0;
  uint32_t masks_[kMaxCodeBits + 1] = {};
  uint32_t palette_[256] = {};
  // Output position.
  int32_t row_ = 0;
  int32_t pass_ = 1;
};
