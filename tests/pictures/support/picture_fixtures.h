#pragma once
// Fixtures of the picture tests: RGBA images made in the test, their netpbm
// forms for the packaged converters, and the whole decode of a file as the
// picture objects run it (header, reservation with alpha, decode, finish).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pictures/picture_format.h"
#include "pictures/picture_mem.h"

struct TRgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  TRgbaImage() = default;
  TRgbaImage(int32_t w, int32_t h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
  uint8_t* At(int32_t x, int32_t y) { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  const uint8_t* At(int32_t x, int32_t y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
  void Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};

// Smooth gradients with some detail, so lossy coders stay close; alpha
// varies over the full range when asked for, else it is 255.
TRgbaImage PatternImage(int32_t width, int32_t height, bool alpha, uint32_t seed = 1);
// Only `colours` distinct colours (from a fixed table), alpha 255.
TRgbaImage PalettedImage(int32_t width, int32_t height, int32_t colours, uint32_t seed = 1);

// P6 of the colours (maxval 255 or 65535, the 16-bit form scaled exactly)
// and P5 of the alpha.
std::string PpmBytes(const TRgbaImage& image, int32_t maxval = 255);
// P5 of the red channel (maxval 1 takes 0 and 255 as 0 and 1).
std::string PgmGreyBytes(const TRgbaImage& image, int32_t maxval = 255);
std::string PgmAlphaBytes(const TRgbaImage& image, int32_t maxval = 255);

// The PNG chunk types of a file in order ("IHDR", "PLTE", ...), and its IHDR
// bit depth and colour type.
std::vector<std::string> PngChunks(const std::string& bytes);
int32_t PngBitDepth(const std::string& bytes);
int32_t PngColourType(const std::string& bytes);

// Runs a shell command line; true when it exits with 0. Output goes to the
// test's standard error only on failure.
bool RunTool(const std::string& command);

// What one decode gave.
struct TDecoded {
  bool header = false;
  bool decoded = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA rows top-down, when decoded
};

// Opens the disk file and runs the format over it into `picture` (size set
// from the header, or by `size` when given, reserved with alpha). The
// picture's transparency and premultiply flag are the caller's.
TDecoded DecodeFile(TPictureFormat& format, const std::string& posixPath, TPictureMEM& picture,
                    const std::function<void(int32_t&, int32_t&)>& size = nullptr);
TDecoded DecodeFile(TPictureFormat& format, const std::string& posixPath);

// The largest channel difference of two RGBA buffers of one size; -1 when
// the sizes differ.
int32_t MaxChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The mean absolute channel difference; -1 when the sizes differ.
double MeanChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The image with colours multiplied by alpha (integer, as the decoders do).
std::vector<uint8_t> Premultiplied(const TRgbaImage& image);
