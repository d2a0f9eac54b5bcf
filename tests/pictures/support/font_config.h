#pragma once
// A fontconfig set-up of the test's own: a folder in a TempTree with copies of
// packaged fonts, and FONTCONFIG_FILE pointing at a config that lists only that
// folder (with "sans-serif" and "Arial" aliases), restored afterwards.
#include <string>
#include <vector>

#include "support/temp_tree.h"

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

class TTestFontConfig {
 public:
  // Copies `fonts` (packaged font paths) into the folder.
  explicit TTestFontConfig(const std::vector<std::string>& fonts);
  ~TTestFontConfig();
  TTestFontConfig(const TTestFontConfig&) = delete;
  TTestFontConfig& operator=(const TTestFontConfig&) = delete;

  // The copy of a packaged font in the folder.
  std::string Copy(const std::string& packaged) const;
  const TempTree& Tree() const { return tree_; }

 private:
  TempTree tree_;
  bool hadOld_ = false;
  std::string old_;
};
