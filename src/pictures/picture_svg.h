#pragma once
// TPictureSVG: SVG pictures through librsvg, sized in pixels at 96 dpi and
// drawn at the picture's scale. The text is parsed from memory without a
// base location, so a picture cannot pull in other files; what it includes
// or embeds is checked before librsvg sees it.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "pictures/picture_format.h"

struct _RsvgHandle;

class TPictureSVG : public TPictureFormat {
 public:
  static constexpr double kDpi = 96.0;
  // librsvg keeps a tree of every element and its style, some kilobytes each,
  // and its own caps are far above what a picture needs: files and element
  // counts above these are refused before it sees them.
  static constexpr int64_t kMaxFileBytes = int64_t(8) << 20;
  static constexpr int64_t kMaxElements = 25000;
  // What it is given is checked as it will parse it: decompressed, in any
  // encoding, entities expanded, with the pictures it embeds (raster ones
  // within the raster formats' bounds, SVG ones at most this deep). Its
  // drawing time grows with its path data, which is bounded too.
  static constexpr int64_t kMaxExpandedBytes = int64_t(16) << 20;
  static constexpr int kMaxNesting = 2;
  static constexpr int64_t kMaxPathDataBytes = int64_t(256) << 10;
  // Pixels times the filter primitives each passes through, at the drawn
  // size: about a second of librsvg's blurs.
  static constexpr int64_t kMaxFilterPixelPasses = int64_t(32) << 20;
  // Style matching tries every selector on every element, and a selector
  // that counts siblings (nth-child and the like) steps through them too:
  // about a second of librsvg's matching.
  static constexpr int64_t kMaxStyleMatches = int64_t(12) << 20;
  // Laying out text grows faster than its length within one text element:
  // bytes of text per picture and per text element, each about a second.
  static constexpr int64_t kMaxTextBytes = int64_t(32) << 10;
  static constexpr int64_t kMaxTextElementBytes = 1024;

  // The elements that parsing the text would make, entity expansions
  // included; counting stops once it passes `limit`.
  static int64_t CountElements(const char* text, size_t size, int64_t limit);

  TPictureSVG() : TPictureFormat(kSVG) {}
  ~TPictureSVG() override;

  // Width and height are the picture's size in pixels, rounded up.
  bool ReadHeader(TFile& file, int32_t& width, int32_t& height) override;
  // Draws into a buffer of the rounded-up size times the picture's scale,
  // truncated; colours come premultiplied.
  bool Decode(TFile& file, TPictureMEM& picture) override;
  bool Finish() override;

  // The target size of a picture drawn at `scale`.
  void GetScaledSize(float scale, int32_t& width, int32_t& height) const;

 private:
  _RsvgHandle* handle_ = nullptr;
  std::vector<char> text_;
  TString name_;
  int64_t filterPasses_ = 0;
  double width_ = 0;
  double height_ = 0;
};
