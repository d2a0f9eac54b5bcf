/*
 * Generates test images, writes them as Netpbm text headers with binary samples, inspects PNG
 * bytes, and runs a format's decoder so that its pixels can be compared. The generators depend
 * only on their arguments, so a failing case can be repeated exactly. The comparison helpers work
 * on plain byte vectors, whether these come from a decoder or from an image.
 */
#include "pictures/support/picture_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "foundation/io/file.h"
#include "support/temp_tree.h"

void TRgbaImage::Set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = At(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

TRgbaImage PatternImage(int32_t width, int32_t height, bool alpha, uint32_t seed) {
  TRgbaImage image(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The ramp reaches 255 at the last column: a width of 5 gives 0, 63, 127, 191, 255. The max
      // avoids a division by zero for a single column.
      const uint32_t r = uint32_t(x * 255 / std::max(width - 1, 1));
      const uint32_t g = uint32_t(y * 255 / std::max(height - 1, 1));
      const uint32_t b = (uint32_t(x + y) * 4 + seed * 37) & 255;
      const uint32_t a = alpha ? uint32_t((x * 7 + y * 3 + seed) & 255) : 255;
      image.Set(x, y, uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
    }
  return image;
}

// Needs at least one colour, and at least as many pixels as colours if all are to appear.
TRgbaImage PalettedImage(int32_t width, int32_t height, int32_t colours, uint32_t seed) {
  TRgbaImage image(width, height);
  // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on every platform.
  // The index is taken from the upper bits because the low bits of such a generator repeat
  // quickly.
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      // Every colour appears, in order, before the random ones.
      const uint32_t i =
          uint32_t(y * width + x) < uint32_t(colours) ? uint32_t(y * width + x) : (state >> 16) % uint32_t(colours);
      // The multipliers are odd, so up to 256 indices give distinct values in each channel even
      // after the cut to 8 bits. Index 1 becomes 60, 108, 196.
      image.Set(x, y, uint8_t(i * 53 + 7), uint8_t(i * 97 + 11), uint8_t(i * 193 + 3));
    }
  return image;
}

// Alpha is dropped. A maxval other than 255 selects two bytes per sample, high byte first, scaled
// for 65535.
std::string PpmBytes(const TRgbaImage& image, int32_t maxval) {
  std::string out =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n" + std::to_string(maxval) + "\n";
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const uint8_t v = image.At(x, y)[c];
        if (maxval == 255) {
          out.push_back(char(v));
        } else {
          const uint32_t wide = uint32_t(v) * 257;  // exact: wide * 255 / 65535 == v
          out.push_back(char(wide >> 8));
          out.push_back(char(wide & 255));
        }
      }
  return out;
}

std::string PgmAlphaBytes(const TRgbaImage& image, int32_t maxval) {
  std::string out =
      "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n" + std::to_string(maxval) + "\n";
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t v = image.At(x, y)[3];
      if (maxval == 255) {
        out.push_back(char(v));
      } else {
        // Writing the byte twice equals v * 257, the same widening as in PpmBytes: 128 becomes
        // 32896.
        out.push_back(char(v));
        out.push_back(char(v));
      }
    }
  return out;
}

// Takes the red channel as grey and writes one byte per sample, so maxval must not exceed 255. The
// division rounds down: 128 at maxval 15 gives 7.
std::string PgmGreyBytes(const TRgbaImage& image, int32_t maxval) {
  std::string out =
      "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n" + std::to_string(maxval) + "\n";
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) out.push_back(char(uint32_t(image.At(x, y)[0]) * uint32_t(maxval) / 255));
  return out;
}

std::vector<std::string> PngChunks(const std::string& bytes) {
  std::vector<std::string> chunks;
  // Skips the 8-byte PNG signature without checking it.
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const uint32_t length = (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                            (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    chunks.push_back(bytes.substr(at + 4, 4));
    // Length, type and checksum take 12 bytes around the data, so a 13-byte IHDR at 8 puts the
    // next chunk at 33. The step is never zero, so the loop ends even on damaged input.
    at += 12 + size_t(length);
  }
  return chunks;
}

// IHDR data starts at byte 16 with two 4-byte sizes, which puts the depth at 24 and the colour
// type at 25. Shorter input gives -1.
int32_t PngBitDepth(const std::string& bytes) { return bytes.size() > 25 ? uint8_t(bytes[24]) : -1; }
int32_t PngColourType(const std::string& bytes) { return bytes.size() > 25 ? uint8_t(bytes[25]) : -1; }

bool RunTool(const std::string& command) {
  // The command's own redirections apply inside; its messages come here.
  std::string line = "( " + command + " ) 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return false;
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The pipe has been read to its end by now, so the command cannot block on a full pipe while
  // pclose waits for it.
  const int status = pclose(pipe);
  if (status != 0) std::cerr << "`" << command << "` failed:\n" << output;
  return status == 0;
}

// Runs a format in its required order: header, size, buffer, Decode, Finish. The header and
// decoded flags show how far it came.
TDecoded DecodeFile(TPictureFormat& format, const std::string& posixPath, TPictureMEM& picture,
                    const std::function<void(int32_t&, int32_t&)>& size) {
  TDecoded result;
  TFile file;
  if (!file.OpenForRead(W(posixPath))) return result;
  int32_t w = 0, h = 0;
  result.header = format.ReadHeader(file, w, h);
  if (!result.header) return result;
  result.width = w;
  result.height = h;
  // The callback may change the size the picture gets; the result keeps the size read from the
  // header.
  if (size) size(w, h);
  picture.SetSize(w, h);
  if (!picture.Reserve(true)) {
    // Once the header has been read, each way out calls Finish.
    format.Finish();
    return result;
  }
  result.decoded = format.Decode(file, picture);
  format.Finish();
  if (result.decoded) {
    // Rows are fetched one by one and packed at multiples of the stride, so the result follows
    // GetRow's order.
    result.pixels.resize(size_t(picture.GetPixelBufferSize()));
    for (int32_t y = 0; y < picture.GetPixelHeight(); ++y)
      std::copy_n(picture.GetRow(y), size_t(picture.GetStride()),
                  result.pixels.begin() + ptrdiff_t(y) * picture.GetStride());
  }
  return result;
}

// The local picture can go because the pixels are copied into the result.
TDecoded DecodeFile(TPictureFormat& format, const std::string& posixPath) {
  TPictureMEM picture;
  return DecodeFile(format, posixPath, picture);
}

// Different lengths give -1, which a check for "at most n" alone would accept; two empty inputs
// give 0.
int32_t MaxChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int32_t worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int32_t(a[i]) - int32_t(b[i])));
  return worst;
}

double MeanChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Empty input is refused too, since the mean would divide by zero.
  if (a.size() != b.size() || a.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int32_t(a[i]) - int32_t(b[i]));
  return sum / double(a.size());
}

std::vector<uint8_t> Premultiplied(const TRgbaImage& image) {
  std::vector<uint8_t> out = image.rgba;
  // Alpha itself is left unchanged, and the division rounds down: 200 at alpha 128 becomes 100.
  for (size_t i = 0; i < out.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) out[i + c] = uint8_t(uint32_t(out[i + c]) * out[i + 3] / 255);
  return out;
}
