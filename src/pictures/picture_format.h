#pragma once
// TPictureFormat: one picture file format. A format object serves one
// picture: ReadHeader, the caller reserves the picture's buffer (4-byte
// pixels), Decode, Finish. Memory loads: ReadHeaderFromMemory, reservation,
// DecodeFromMemory. Failures return false after a log line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

class TFile;
class TPictureMEM;

class TPictureFormat {
 public:
  enum TKind : int32_t { kNone = 0, kJPG = 1, kPCX = 2, kPNG = 3, kGIF = 4, kWebP = 5, kSVG = 6 };

  virtual ~TPictureFormat();

  virtual bool ReadHeader(TFile& file, int32_t& width, int32_t& height) = 0;
  virtual bool ReadHeaderFromMemory(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
  virtual bool DecodeFromMemory(TPictureMEM& picture);
  virtual bool Decode(TFile& file, TPictureMEM& picture) = 0;
  // Releases what the header read kept; harmless when called again.
  virtual bool Finish() = 0;
  virtual bool Save(const TString& path, TPictureMEM& picture, int32_t width, int32_t height, int32_t bytesPerPixel,
                    bool alpha);

  int32_t GetKind() const { return kind_; }

 protected:
  explicit TPictureFormat(int32_t kind) : kind_(kind) {}

 private:
  int32_t kind_;
};

// Header-scrambled container entries hide bytes 16 to 23 of the file (the
// IHDR size of a PNG) behind the password transform keyed by the entry's
// name without extension.
constexpr int64_t kScrambledHeaderStart = 16;
constexpr int64_t kScrambledHeaderBytes = 8;

// The key of a header-scrambled file, empty when it is not scrambled.
TString ScrambledHeaderKey(const TFile& file);
// Descrambles whatever part of bytes 16 to 23 lies in `bytes`, which hold the
// file's bytes from `fileOffset` on; any split of the reads gives the same.
void DescrambleHeaderBytes(uint8_t* bytes, size_t count, int64_t fileOffset, const TString& key);

// True when the picture's buffer holds exactly width x height 4-byte pixels;
// otherwise one error line naming the format.
bool CheckDecodeTarget(const TPictureMEM& picture, int32_t width, int32_t height, const char* format);
// Clears the picture's buffer, so rows a decoder never reaches are defined.
void ClearPixels(TPictureMEM& picture);

// Colour bytes of RGBA pixels become colour x alpha / 255 (integer division).
void PremultiplyRgba(uint8_t* pixels, size_t count);

// The rest of the file from the current position into `out`; false when it
// cannot be held or read whole.
bool ReadRestOfFile(TFile& file, std::vector<uint8_t>& out);

// Bytes of a file taken one at a time through a read-ahead block, for the
// decoders that walk a file byte by byte.
class TByteReader {
 public:
  explicit TByteReader(TFile& file) : file_(file) {}
  // False at the end of the file (or a failed read); `out` is then unchanged.
  bool Next(uint8_t& out) {
    if (at_ == end_ && !Fill()) return false;
    out = block_[at_++];
    return true;
  }
  // Reads count bytes; false when fewer arrived.
  bool Read(uint8_t* out, size_t count);
  bool Skip(size_t count);
  // The file position of the next byte handed out.
  int64_t Position() const;

 private:
  bool Fill();

  TFile& file_;
  uint8_t block_[65536];
  size_t at_ = 0;
  size_t end_ = 0;
};
