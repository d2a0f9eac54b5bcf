// Bytes are read as the text of a ".tsv" cue file, and again as the data of
// a composed speech entry whose cues follow its last zero byte. Each cue
// must come from its own line and hold a shape from the line's first
// character after the tab.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "runtime/texts/displayed_text.h"

namespace {

void Check(const std::string& bytes) {
  const TString text = TString::ConstructFromUtf8(bytes);
  const std::vector<TLipSyncCue> cues = ParseLipSyncCues(text);
  size_t lines = 1;
  for (char16_t c : text)
    if (c == u'\n') ++lines;
  if (cues.size() > lines) std::abort();
  for (const TLipSyncCue& cue : cues) {
    // The shape is one UTF-16 unit moved down, never below 0.
    if (cue.shape < 0 || cue.shape > 0xFFFF) std::abort();
    // Any number of digits gives a finite time.
    if (!std::isfinite(cue.time)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool setup = false;
  if (!setup) {
    setup = true;
    SetLogLevel(-1);
  }
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  const size_t zero = bytes.rfind('\0');
  if (zero != std::string::npos) Check(bytes.substr(zero + 1));
  return 0;
}
