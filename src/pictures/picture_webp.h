#pragma once
// TPictureWebP: WebP pictures over libwebp, from files (header-scrambled
// container entries included) and from memory, and lossy WebP saving.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/picture_format.h"

class TMemoryBuffer;
struct WebPPicture;

class TPictureWebP : public TPictureFormat {
 public:
  // The header read takes this many bytes; shorter files are refused.
  static constexpr int32_t kHeaderBytes = 30;
  // VP8X canvas sides above this are refused.
  static constexpr int32_t kMaxCanvasSide = 19999;

  TPictureWebP() : TPictureFormat(kWebP) {}
  ~TPictureWebP() override = default;

  bool ReadHeader(TFile& file, int32_t& width, int32_t& height) override;
  bool ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height) override;
  bool Decode(TFile& file, TPictureMEM& picture) override;
  bool DecodeFromMemory(TPictureMEM& picture) override;
  bool Finish() override;
  bool Save(const TString& path, TPictureMEM& picture, int32_t width, int32_t height, int32_t bytesPerPixel,
            bool alpha) override;

  // The same encoding into memory (the buffer is emptied first); false,
  // with the buffer empty, when it fails.
  static bool EncodeToMemory(TPictureMEM& picture, int32_t width, int32_t height, TMemoryBuffer& out);

  // The encoder's output function: appends to the output file handle.
  static int WriteCallback(const uint8_t* data, size_t size, const WebPPicture* picture);

 private:
  bool ReadHeldCopy(TFile& file);
  // The wrong-format line and, at the information level, a dump of the
  // first bytes.
  void ReportFormatFailure(const TFile& file, int32_t status) const;
  // Decodes the held copy into the picture; the copy is dropped.
  bool DecodeHeld(TPictureMEM& picture, bool premultiply);

  std::vector<uint8_t> data_;
  bool held_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
