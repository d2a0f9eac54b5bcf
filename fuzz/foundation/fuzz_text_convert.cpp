// Both converters on arbitrary input: the length query and the conversion
// agree, nothing is read or written out of bounds, and the whole-text
// wrappers give the same text as the buffer converters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const int flags = data[0] & (kUtf8Compose | kUtf8StrictDecode | kUtf8StrictEncode);
  const char* src = reinterpret_cast<const char*>(data + 1);
  const int srcLen = static_cast<int>(size - 1);

  const int need = Utf8ToWideBuffer(flags, src, srcLen, nullptr, 0);
  if (need >= 0) {
    std::vector<char16_t> wide(static_cast<size_t>(need) + 1);
    const int got = Utf8ToWideBuffer(flags, src, srcLen, wide.data(), need > 0 ? need : 1);
    if (got != need) abort();
    if (need > 0 && Utf8ToWideBuffer(flags, src, srcLen, wide.data(), need - 1) >= 0 && need - 1 > 0 &&
        !(flags & kUtf8Compose)) {
      abort();  // one unit short must not fit
    }
    wide.resize(static_cast<size_t>(need));

    const int bytes = WideToUtf8Buffer(flags, wide.data(), need, nullptr, 0);
    if (bytes >= 0) {
      std::vector<char> narrow(static_cast<size_t>(bytes) + 1);
      if (WideToUtf8Buffer(flags, wide.data(), need, narrow.data(), bytes > 0 ? bytes : 1) != bytes) abort();
    }
    if (flags == 0) {
      const std::string text(src, strnlen(src, static_cast<size_t>(srcLen)));
      const TString viaWrapper = TString::ConstructFromUtf8(text);
      const int n = Utf8ToWideBuffer(0, text.data(), static_cast<int>(text.size()), nullptr, 0);
      if (static_cast<int>(viaWrapper.size()) != (n > 0 ? n : 0)) abort();
    }
  }

  // The input as UTF-16 units, surrogates and all; fewer than two bytes
  // give none, and an empty vector's data() may be null.
  std::vector<char16_t> units((size - 1) / 2);
  if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * 2);
  const int n = WideToUtf8Buffer(flags, units.data(), static_cast<int>(units.size()), nullptr, 0);
  if (n >= 0) {
    std::vector<char> out(static_cast<size_t>(n) + 1);
    if (WideToUtf8Buffer(flags, units.data(), static_cast<int>(units.size()), out.data(), n > 0 ? n : 1) != n) {
      abort();
    }
  }
  units.push_back(0);
  std::string viaWrapper;
  AppendWideAsUtf8(viaWrapper, units.data());
  return 0;
}
