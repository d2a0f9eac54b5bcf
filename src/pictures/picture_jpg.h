#pragma once
// TPictureJPG: JPEG pictures over libjpeg-turbo. Grey, YCbCr, RGB and CMYK
// (Adobe's inverted form too) files give red, green, blue and alpha 255.
#include <cstddef>
#include <cstdint>

#include "pictures/picture_format.h"

class TPictureMEM;

// The input of the JPEG decoder: reads a file with an end flag and an
// error flag. It never closes the file, which belongs to the caller.
class TJpegFileStream {
 public:
  explicit TJpegFileStream(TFile* file) : file_(file) {}

  // Up to `count` bytes: `count` when they all came; fewer with `atEnd` set
  // at the end of the file; 0 with `atEnd` once the end was reported; -1
  // without a file, on a failed read and after one.
  int32_t Read(uint8_t* buffer, int32_t count, bool& atEnd);

 private:
  TFile* file_;
  bool atEnd_ = false;
  bool failed_ = false;
};

class TPictureJPG : public TPictureFormat {
 public:
  // A progressive file with more scans than this is refused: each scan
  // costs a pass over the whole image.
  static constexpr int32_t kMaxScans = 500;

  TPictureJPG() : TPictureFormat(kJPG) {}

  bool ReadHeader(TFile& file, int32_t& width, int32_t& height) override;
  bool Decode(TFile& file, TPictureMEM& picture) override;
  // The data must stay alive until DecodeFromMemory has run.
  bool ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height) override;
  bool DecodeFromMemory(TPictureMEM& picture) override;
  bool Finish() override {
    memory_ = nullptr;
    memorySize_ = 0;
    return true;
  }

 private:
  const uint8_t* memory_ = nullptr;
  size_t memorySize_ = 0;
};
