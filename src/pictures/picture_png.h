#pragma once
// TPicturePNG: PNG pictures over libpng, from files (header-scrambled
// container entries included) and from memory, and PNG saving with the
// maker's texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "pictures/picture_format.h"

struct png_struct_def;
struct png_info_def;

// The texts that saved PNG files carry besides the title "Kestralune".
struct TPngSaveTexts {
  std::string author = "Kestralune";
  std::string description = "Made with the Kestralune adventure-game engine";
};
TPngSaveTexts& GetPngSaveTexts();

class TPicturePNG : public TPictureFormat {
 public:
  TPicturePNG() : TPictureFormat(kPNG) {}
  ~TPicturePNG() override;

  bool ReadHeader(TFile& file, int32_t& width, int32_t& height) override;
  bool ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height) override;
  bool Decode(TFile& file, TPictureMEM& picture) override;
  bool DecodeFromMemory(TPictureMEM& picture) override;
  bool Finish() override;
  bool Save(const TString& path, TPictureMEM& picture, int32_t width, int32_t height, int32_t bytesPerPixel,
            bool alpha) override;

  // libpng's input and output functions.
  static void ReadCallback(png_struct_def* png, unsigned char* data, size_t length);
  static void MemoryReadCallback(png_struct_def* png, unsigned char* data, size_t length);
  static void WriteCallback(png_struct_def* png, unsigned char* data, size_t length);

  // Interlace passes of the image whose header was read: 1, or 7 for Adam7.
  int32_t GetPassCount() const { return passes_; }
  // Bytes per decoded source pixel: 3 (RGB) or 4 (RGBA).
  int32_t GetSourcePixelBytes() const { return sourceBytes_; }

 private:
  bool ReadInfo(int32_t& width, int32_t& height);
  bool DecodeAll(TPictureMEM& picture, bool fromMemory);
  bool ReadRows(TPictureMEM& picture, bool fromMemory);
  void ConvertRow(TPictureMEM& picture, const uint8_t* source, int32_t row, bool fromMemory) const;

  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  // File input.
  TFile* file_ = nullptr;
  bool scrambled_ = false;
  TString key_;
  int64_t bytesRead_ = 0;
  // Memory input.
  bool fromMemory_ = false;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  // From IHDR and the transformations.
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int32_t bitDepth_ = 0;
  int32_t colorType_ = 0;
  int32_t interlace_ = 0;
  int32_t sourceBytes_ = 0;
  int32_t passes_ = 0;
  size_t rowBytes_ = 0;
  // Row buffers: the whole image when interlaced, a batch otherwise.
  std::vector<uint8_t> rows_;
  std::vector<unsigned char*> rowPointers_;
};
