#include "foundation/text/text_convert.h"

#include <climits>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct CompositionSecond {
  uint16_t second;
  uint16_t runStart;
};
struct CompositionPair {
  uint16_t first;
  uint16_t composed;
};

#include "foundation/text/composition_table.inc"

constexpr uint32_t kInvalidChar = 0xFFFFFFFFu;

// Trailing bytes after a lead byte; 0 for bytes that cannot lead (including
// the overlong-only leads 0xC0/0xC1 and everything past 0xF4).
constexpr uint8_t TrailCount(unsigned b) { return b < 0xC2 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF5 ? 3 : 0; }
struct TrailTable {
  uint8_t v[256];
  constexpr TrailTable() : v() {
    for (unsigned i = 0; i < 256; ++i) v[i] = TrailCount(i);
  }
};
constexpr TrailTable kTrail;
constexpr uint8_t kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
constexpr uint32_t kMinValue[4] = {0, 0x80, 0x800, 0x10000};

inline uint32_t Decode(uint8_t lead, const uint8_t*& cursor, const uint8_t* end) {
  const unsigned n = kTrail.v[lead];
  if (n == 0 || end - cursor < static_cast<std::ptrdiff_t>(n)) return kInvalidChar;
  uint32_t value = lead & kLeadMask[n];
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t b = *cursor;
    if ((b & 0xC0) != 0x80) return kInvalidChar;  // the offending byte is not consumed
    value = (value << 6) | (b & 0x3F);
    ++cursor;
  }
  return value < kMinValue[n] ? kInvalidChar : value;
}

// Decode with the common 2- and 3-byte forms inlined; anything unusual goes
// through the general routine, so the consumption rules stay in one place.
inline uint32_t DecodeFast(uint8_t lead, const uint8_t*& cursor, const uint8_t* end) {
  if (lead >= 0xC2 && lead < 0xE0) {
    if (cursor < end && (*cursor & 0xC0) == 0x80) {
      return (static_cast<uint32_t>(lead & 0x1F) << 6) | (*cursor++ & 0x3F);
    }
    return kInvalidChar;
  }
  if ((lead & 0xF0) == 0xE0 && end - cursor >= 2) {
    const uint8_t c1 = cursor[0], c2 = cursor[1];
    if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
      const uint32_t v =
          (static_cast<uint32_t>(lead & 0x0F) << 12) | (static_cast<uint32_t>(c1 & 0x3F) << 6) | (c2 & 0x3F);
      cursor += 2;
      return v < 0x800 ? kInvalidChar : v;
    }
  }
  return Decode(lead, cursor, end);
}

// Composed character of (first, second), 0 when there is none.
char16_t Compose(char16_t first, char16_t second) {
  int lo = 0, hi = KES_COMPOSITION_SECONDS - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const uint16_t s = kCompositionSeconds[mid].second;
    if (s < second) {
      lo = mid + 1;
    } else if (s > second) {
      hi = mid - 1;
    } else {
      int a = kCompositionSeconds[mid].runStart, b = kCompositionSeconds[mid + 1].runStart - 1;
      while (a <= b) {
        const int m = (a + b) / 2;
        const uint16_t f = kCompositionRuns[m].first;
        if (f < first) {
          a = m + 1;
        } else if (f > first) {
          b = m - 1;
        } else {
          return kCompositionRuns[m].composed;
        }
      }
      return 0;
    }
  }
  return 0;
}

constexpr uint64_t kHighBits8 = 0x8080808080808080ull;

inline bool AllAscii8(const uint8_t* s) {
  uint64_t w;
  std::memcpy(&w, s, 8);
  return (w & kHighBits8) == 0;
}

// Decoding without composition. Query counts; otherwise writes into dst.
// A full destination is an error only when something still has to be
// stored, so a buffer of the queried size always suffices even when the
// input ends with bytes that are dropped.
template <bool kQuery>
int DecodePlain(bool strict, const uint8_t* s, const uint8_t* e, char16_t* dst, int dstLen) {
  int o = 0;
  while (s < e) {
    if (e - s >= 8 && (kQuery || dstLen - o >= 8) && AllAscii8(s)) {
      if (!kQuery) {
        for (int i = 0; i < 8; ++i) dst[o + i] = s[i];
      }
      s += 8;
      o += 8;
      continue;
    }
    const uint8_t b = *s++;
    if (b < 0x80) {
      if (!kQuery) {
        if (o >= dstLen) return kConvertNoRoom;
        dst[o] = b;
      }
      ++o;
      continue;
    }
    const uint32_t v = DecodeFast(b, s, e);
    if (v <= 0xFFFF) {
      if (!kQuery) {
        if (o >= dstLen) return kConvertNoRoom;
        dst[o] = static_cast<char16_t>(v);
      }
      ++o;
    } else if (v <= 0x10FFFF) {
      if (!kQuery) {
        if (dstLen - o < 2) return kConvertNoRoom;
        dst[o] = static_cast<char16_t>(0xD800 | ((v - 0x10000) >> 10));
        dst[o + 1] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
      }
      o += 2;
    } else if (strict) {
      return kConvertInvalid;
    }
  }
  return o;
}

// Decoding with composition: a full destination is an error only when
// something still has to be stored.
template <bool kQuery>
int DecodeComposing(bool strict, const uint8_t* s, const uint8_t* e, char16_t* dst, int dstLen) {
  int o = 0;
  char16_t prev = 0;
  while (s < e) {
    const uint8_t b = *s++;
    if (b < 0x80) {
      if (!kQuery) {
        if (o >= dstLen) return kConvertNoRoom;
        dst[o] = b;
      }
      ++o;
      prev = b;
      continue;
    }
    const uint32_t v = DecodeFast(b, s, e);
    if (v <= 0xFFFF) {
      if (prev != 0) {
        const char16_t c = Compose(prev, static_cast<char16_t>(v));
        if (c != 0) {
          if (!kQuery) dst[o - 1] = c;
          prev = c;
          continue;
        }
      }
      if (!kQuery) {
        if (o >= dstLen) return kConvertNoRoom;
        dst[o] = static_cast<char16_t>(v);
      }
      ++o;
      prev = static_cast<char16_t>(v);
    } else if (v <= 0x10FFFF) {
      if (!kQuery) {
        if (dstLen - o < 2) return kConvertNoRoom;
        dst[o] = static_cast<char16_t>(0xD800 | ((v - 0x10000) >> 10));
        dst[o + 1] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
      }
      o += 2;
      prev = 0;
    } else if (strict) {
      return kConvertInvalid;
    }
  }
  return o;
}

// The length of the UTF-8 form, with the same dropping rules as Encode.
int64_t EncodedLength(bool strict, const char16_t* src, int n) {
  int64_t o = 0;
  int i = 0;
  while (i < n) {
    const char16_t u = src[i++];
    if ((u & 0xF800) != 0xD800) {
      o += 1 + (u >= 0x80) + (u >= 0x800);
    } else if (u <= 0xDBFF && i < n && (src[i] & 0xFC00) == 0xDC00) {
      o += 4;
      ++i;
    } else if (strict) {
      return kConvertInvalid;
    }
  }
  return o;
}

int EncodeInto(bool strict, const char16_t* src, int n, uint8_t* dst, int dstLen) {
  int o = 0;
  int i = 0;
  while (i < n) {
    if (n - i >= 4 && dstLen - o >= 4) {
      uint64_t w;
      std::memcpy(&w, src + i, 8);
      if ((w & 0xFF80FF80FF80FF80ull) == 0) {
        for (int k = 0; k < 4; ++k) dst[o + k] = static_cast<uint8_t>(src[i + k]);
        o += 4;
        i += 4;
        continue;
      }
    }
    const char16_t u = src[i++];
    if (u < 0x80) {
      if (dstLen - o < 1) return kConvertNoRoom;
      dst[o++] = static_cast<uint8_t>(u);
    } else if (u < 0x800) {
      if (dstLen - o < 2) return kConvertNoRoom;
      dst[o] = static_cast<uint8_t>(0xC0 | (u >> 6));
      dst[o + 1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      o += 2;
    } else if ((u & 0xF800) != 0xD800) {
      if (dstLen - o < 3) return kConvertNoRoom;
      dst[o] = static_cast<uint8_t>(0xE0 | (u >> 12));
      dst[o + 1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      dst[o + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      o += 3;
    } else if (u <= 0xDBFF && i < n && (src[i] & 0xFC00) == 0xDC00) {
      const uint32_t v = 0x10000 + ((static_cast<uint32_t>(u & 0x3FF) << 10) | (src[i] & 0x3FF));
      ++i;
      if (dstLen - o < 4) return kConvertNoRoom;
      dst[o] = static_cast<uint8_t>(0xF0 | (v >> 18));
      dst[o + 1] = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
      dst[o + 2] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
      dst[o + 3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
      o += 4;
    } else if (strict) {
      return kConvertInvalid;
    }
  }
  return o;
}

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

uint32_t DecodeUtf8Char(uint8_t lead, const uint8_t*& cursor, const uint8_t* end) { return Decode(lead, cursor, end); }

int GetUtf8SequenceLength(uint8_t lead) { return lead < 0x80 ? 1 : 1 + kTrail.v[lead]; }

int Utf8ToWideBuffer(int flags, const char* src, int srcLen, char16_t* dst, int dstLen) {
  if (src == nullptr || srcLen <= 0) return 0;
  if (dstLen < 0 || (dstLen > 0 && dst == nullptr)) return kConvertNoRoom;
  const bool strict = (flags & kUtf8StrictDecode) != 0;
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  const uint8_t* e = s + srcLen;
  if (flags & kUtf8Compose) {
    return dstLen == 0 ? DecodeComposing<true>(strict, s, e, nullptr, 0)
                       : DecodeComposing<false>(strict, s, e, dst, dstLen);
  }
  return dstLen == 0 ? DecodePlain<true>(strict, s, e, nullptr, 0) : DecodePlain<false>(strict, s, e, dst, dstLen);
}

int WideToUtf8Buffer(int flags, const char16_t* src, int srcLen, char* dst, int dstLen) {
  if (src == nullptr || srcLen <= 0) return 0;
  if (dstLen < 0 || (dstLen > 0 && dst == nullptr)) return kConvertNoRoom;
  const bool strict = (flags & kUtf8StrictEncode) != 0;
  if (dstLen == 0) {
    const int64_t n = EncodedLength(strict, src, srcLen);
    // Up to 3 bytes per unit can outgrow an int; no buffer that size exists.
    return n > INT_MAX ? kConvertNoRoom : static_cast<int>(n);
  }
  return EncodeInto(strict, src, srcLen, reinterpret_cast<uint8_t*>(dst), dstLen);
}

// The whole-text wrappers size their buffer with a cheap bound instead of the
// exact length query: malformed input only ever drops sequences, so the
// bound is never too small, and for well-formed text it is exact. The
// branch-free bound loops vectorise, which makes the sizing pass nearly free
// next to the conversion.
namespace {

int DecodeWholeText(TString& out, const uint8_t* s, size_t len) {
  size_t bound = 0;
  for (size_t i = 0; i < len; ++i) {
    // Every byte that is not a continuation byte, plus one for a 4-byte lead.
    bound += (static_cast<int8_t>(s[i]) > -65) + (s[i] >= 0xF0);
  }
  if (bound == 0) return 0;
  if (bound > static_cast<size_t>(INT_MAX)) return kConvertNoRoom;
  TString converted;
  converted.resize(bound);
  const int n = DecodePlain<false>(false, s, s + len, converted.data(), static_cast<int>(bound));
  if (n < 1) return n;  // nothing decodable: out stays as it was
  converted.resize(static_cast<size_t>(n));
  out.swap(converted);
  return n;
}

void EncodeWholeText(std::string& out, const char16_t* text, size_t len) {
  size_t bound = 0;
  for (size_t i = 0; i < len; ++i) {
    const char16_t u = text[i];
    // A surrogate counts 2, so a pair counts its 4 bytes.
    bound += 1 + (u >= 0x80) + (u >= 0x800) - ((u & 0xF800) == 0xD800);
  }
  if (bound == 0 || bound > static_cast<size_t>(INT_MAX)) return;
  std::string converted;
  converted.resize(bound);
  const int n = EncodeInto(false, text, static_cast<int>(len), reinterpret_cast<uint8_t*>(converted.data()),
                           static_cast<int>(bound));
  if (n < 1) return;
  converted.resize(static_cast<size_t>(n));
  out.swap(converted);
}

// Index of the first 0 unit within size units (size when there is none).
size_t FindTerminator(const char16_t* text, size_t size) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; size - i >= 8; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(x, zero)) != 0) break;
  }
#endif
  while (i < size && text[i] != 0) ++i;
  return i;
}

}  // namespace

int Utf8ToWide(TString& out, const char* utf8) {
  if (utf8 == nullptr) return 0;
  const size_t len = std::strlen(utf8);
  if (len > static_cast<size_t>(INT_MAX)) return 0;
  return DecodeWholeText(out, reinterpret_cast<const uint8_t*>(utf8), len);
}

void AppendWideAsUtf8(std::string& out, const char16_t* text) {
  if (text == nullptr) return;
  const size_t len = WideLength(text);
  if (len > static_cast<size_t>(INT_MAX)) return;
  EncodeWholeText(out, text, len);
}

std::string WideToUtf8(const TString& text) {
  std::string out;
  EncodeWholeText(out, text.data(), FindTerminator(text.data(), text.size()));
  return out;
}

std::string WideToStdString(const TString& text) { return WideToUtf8(text); }
std::string Utf8FromWide(const TString& text) { return WideToUtf8(text); }
std::string TString::ToStdString() const { return WideToUtf8(*this); }

TString WideFromUtf8(const char* utf8) {
  TString out;
  Utf8ToWide(out, utf8);
  return out;
}

TString TString::ConstructFromUtf8(const std::string& utf8) { return WideFromUtf8(utf8.c_str()); }
