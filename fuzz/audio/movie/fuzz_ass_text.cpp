// Subtitle event texts, in both forms, reduced to the lines that are drawn.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/movie/movie_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ExtractAssText(text.c_str());
  ExtractAssEventText(text.c_str());
  return 0;
}
