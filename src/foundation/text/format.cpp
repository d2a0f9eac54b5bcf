#include "foundation/text/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr char16_t kUpperDigits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char16_t kLowerDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";

// Widths and precisions come from format strings, which may be built from
// data; beyond these limits they are clamped so a stray "%999999999d" cannot
// exhaust memory.
constexpr int32_t kMaxWidth = 65536;
// Powers of ten are exact in double up to 1e22, so decimals stay exact
// digit by digit up to there.
constexpr int32_t kMaxDecimals = 22;

struct Spec {
  bool plus = false;
  bool alternate = false;
  bool zero = false;
  int32_t width = 0;
  int32_t precision = -1;
  int size = 0;  // 0 and 1: 32-bit, 2: 64-bit
};

// Appends to a TString through a local buffer, so the string grows in a few
// large appends rather than one per piece.
struct GrowSink {
  TString& out;
  static constexpr size_t kSize = 256;
  char16_t buffer[kSize];
  size_t used = 0;

  explicit GrowSink(TString& o) : out(o) {}
  ~GrowSink() { Flush(); }
  void Flush() {
    out.append(buffer, used);
    used = 0;
  }
  void Put(const char16_t* s, size_t n) {
    if (n > kSize - used) {
      Flush();
      if (n > kSize) {
        out.append(s, n);
        return;
      }
    }
    std::memcpy(buffer + used, s, n * sizeof(char16_t));
    used += n;
  }
  void Put(char16_t c) {
    if (used == kSize) Flush();
    buffer[used++] = c;
  }
  void Fill(char16_t c, size_t n) {
    while (n > 0) {
      if (used == kSize) Flush();
      size_t k = kSize - used < n ? kSize - used : n;
      for (size_t i = 0; i < k; ++i) buffer[used + i] = c;
      used += k;
      n -= k;
    }
  }
};

// Writes into a fixed buffer; what does not fit is dropped.
struct FixedSink {
  char16_t* buffer;
  size_t room;  // capacity - 1
  size_t stored = 0;
  void Put(const char16_t* s, size_t n) {
    size_t k = room - stored;
    if (n < k) k = n;
    std::memcpy(buffer + stored, s, k * sizeof(char16_t));
    stored += k;
  }
  void Put(char16_t c) {
    if (stored < room) buffer[stored++] = c;
  }
  void Fill(char16_t c, size_t n) {
    size_t k = room - stored;
    if (n < k) k = n;
    for (size_t i = 0; i < k; ++i) buffer[stored + i] = c;
    stored += k;
  }
};

// Writes the digits of v in the given radix backwards, ending at `end`;
// returns the first unit.
char16_t* UnsignedDigits(char16_t* end, uint64_t v, unsigned radix, const char16_t* digits) {
  char16_t* p = end;
  if (radix == 10) {
    while (v > 0xFFFFFFFFu) {
      *--p = digits[v % 10];
      v /= 10;
    }
    uint32_t w = static_cast<uint32_t>(v);
    do {
      *--p = digits[w % 10];
      w /= 10;
    } while (w != 0);
  } else {
    unsigned shift = radix == 16 ? 4 : 3;
    uint64_t mask = radix - 1;
    do {
      *--p = digits[v & mask];
      v >>= shift;
    } while (v != 0);
  }
  return p;
}

// Truncation to uint32 that is defined for every double: negatives, NaN and
// values beyond the range give 0 or the maximum.
uint32_t TruncToU32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

// Number of decimals printed for %f without a precision by the growing
// engine: the position of the last non-zero digit among the first six of the
// fraction, worked out in single precision; at least one.
int ShortestDecimals(double fraction) {
  float d = static_cast<float>(fraction);
  int keep = 0;
  for (int k = 1; k <= 6; ++k) {
    d = d * 10.0f;
    int ip = static_cast<int>(d);
    if (ip > 0) keep = k;
    d -= static_cast<float>(ip);
  }
  return keep > 0 ? keep : 1;
}

// Builds the text of %f / %g into buf (large enough: see kFloatBuffer);
// returns its length.
constexpr size_t kFloatBuffer = 2 + 320 + 1 + kMaxDecimals * 10;

size_t FixedPointText(char16_t* buf, double v, const Spec& spec, bool fixedEngine) {
  size_t n = 0;
  if (v == 0.0) {
    buf[n++] = u'0';
    if (spec.alternate) buf[n++] = u'.';
    return n;
  }
  if (std::isnan(v)) {
    for (char16_t c : u"nan")
      if (c) buf[n++] = c;
    return n;
  }
  if (v < 0) {
    buf[n++] = u'-';
    v = -v;
  } else if (spec.plus) {
    buf[n++] = u'+';
  }
  if (std::isinf(v)) {
    for (char16_t c : u"inf")
      if (c) buf[n++] = c;
    return n;
  }

  double fraction;
  if (v < 4294967296.0) {
    uint32_t ip = static_cast<uint32_t>(v);
    fraction = v - static_cast<double>(ip);
    char16_t tmp[12];
    char16_t* end = tmp + 12;
    char16_t* p = UnsignedDigits(end, ip, 10, kUpperDigits);
    while (p < end) buf[n++] = *p++;
  } else {
    // Beyond 32 bits: print the exact integer part (narrow digits only).
    double ip = std::trunc(v);
    fraction = v - ip;
    char tmp[330];
    int len = std::snprintf(tmp, sizeof tmp, "%.0f", ip);
    for (int i = 0; i < len && i < 320; ++i) buf[n++] = static_cast<char16_t>(tmp[i]);
  }

  int decimals;
  if (spec.precision >= 0) {
    decimals = spec.precision < kMaxDecimals ? spec.precision : kMaxDecimals;
  } else {
    decimals = fixedEngine ? 6 : ShortestDecimals(fraction);
  }
  if (decimals > 0 || spec.alternate) buf[n++] = u'.';
  double m = 1.0;
  for (int k = 0; k < decimals; ++k) {
    m *= 10.0;
    uint32_t q = TruncToU32(fraction * m);
    char16_t tmp[12];
    char16_t* end = tmp + 12;
    char16_t* p = UnsignedDigits(end, q, 10, kUpperDigits);
    while (p < end) buf[n++] = *p++;
    fraction -= static_cast<double>(q) / m;
  }
  return n;
}

template <class Sink>
void PutPadded(Sink& sink, const Spec& spec, const char16_t* text, size_t len) {
  if (static_cast<size_t>(spec.width) > len) {
    sink.Fill(spec.zero ? u'0' : u' ', static_cast<size_t>(spec.width) - len);
  }
  sink.Put(text, len);
}

// Reads a run of decimal digits, saturating at `limit`.
int32_t ReadCount(const char16_t*& f, int32_t limit) {
  int32_t v = 0;
  while (*f >= u'0' && *f <= u'9') {
    if (v < limit) v = v * 10 + (*f - u'0');
    if (v > limit) v = limit;
    ++f;
  }
  return v;
}

template <bool Fixed, class Sink>
void Run(Sink& sink, const char16_t* f, va_list args) {
  if (f == nullptr) return;
  for (;;) {
    const char16_t* run = f;
    while (*f != 0 && *f != u'%') ++f;
    if (f != run) sink.Put(run, static_cast<size_t>(f - run));
    if (*f == 0) return;
    ++f;  // '%'

    Spec spec;
    for (;; ++f) {
      if (*f == u'-') {
        // Parsed and ignored: output is always right-justified.
      } else if (*f == u'+') {
        spec.plus = true;
      } else if (*f == u'#') {
        spec.alternate = true;
      } else if (*f == u'0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    spec.width = ReadCount(f, kMaxWidth);
    if (*f == u'.') {
      ++f;
      spec.precision = ReadCount(f, kMaxWidth);
    }
    spec.size = SkipLengthModifiers(f);

    const char16_t conv = *f;
    if (conv == 0) return;  // the format ended inside a specification
    ++f;

    char16_t tmp[72];
    char16_t* end = tmp + 72;
    switch (conv) {
      case u'%':
        sink.Put(u'%');
        break;
      case u'c': {
        int v = va_arg(args, int);
        tmp[0] = static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(v & 0xFF)));
        PutPadded(sink, spec, tmp, 1);
        break;
      }
      case u'd':
      case u'i': {
        int64_t v = spec.size == 2 ? va_arg(args, int64_t) : va_arg(args, int32_t);
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        char16_t* p = UnsignedDigits(end, mag, 10, kUpperDigits);
        if (v < 0) *--p = u'-';
        PutPadded(sink, spec, p, static_cast<size_t>(end - p));
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        uint64_t v = spec.size == 2 ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        unsigned radix = conv == u'u' ? 10 : conv == u'o' ? 8 : 16;
        char16_t* p = UnsignedDigits(end, v, radix, conv == u'x' ? kLowerDigits : kUpperDigits);
        spec.zero = true;
        PutPadded(sink, spec, p, static_cast<size_t>(end - p));
        break;
      }
      case u'p':
      case u'P': {
        if (conv == u'P' && !Fixed) break;  // unknown to the growing engine
        uint64_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        char16_t* p = UnsignedDigits(end, v, 16, conv == u'p' ? kLowerDigits : kUpperDigits);
        spec.zero = true;
        PutPadded(sink, spec, p, static_cast<size_t>(end - p));
        break;
      }
      case u'f':
      case u'g': {
        double v = va_arg(args, double);
        char16_t buf[kFloatBuffer];
        size_t len = FixedPointText(buf, v, spec, Fixed);
        PutPadded(sink, spec, buf, len);
        break;
      }
      case u's': {
        const char16_t* s = va_arg(args, const char16_t*);
        if (s == nullptr) s = u"NULL";
        size_t len = std::char_traits<char16_t>::length(s);
        PutPadded(sink, spec, s, len);
        break;
      }
      default:
        break;  // unknown: nothing printed, no argument taken
    }
  }
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// Reads one integer for the scanner. `base` 0 detects "0x" and leading 0.
// Returns false when no digit was read.
bool ScanInteger(const char16_t*& t, int base, int32_t width, bool isSigned, int size, void* target) {
  // Units still allowed by the field width; at(i) is only asked for units
  // whose predecessors were not the terminator.
  int32_t left = width > 0 ? width : std::numeric_limits<int32_t>::max();
  auto at = [&](int32_t i) -> char16_t { return i < left ? t[i] : char16_t(0); };
  auto skip = [&](int32_t k) {
    t += k;
    left -= k;
  };
  bool negative = false;
  if (at(0) == u'-' || at(0) == u'+') {
    negative = at(0) == u'-';
    skip(1);
  }
  if (base == 0 || base == 16) {
    if (at(0) == u'0' && (at(1) == u'x' || at(1) == u'X') && DigitValue(at(2)) < 16) {
      skip(2);
      base = 16;
    } else if (base == 0) {
      base = at(0) == u'0' ? 8 : 10;
    }
  }
  uint64_t mag = 0;
  bool any = false;
  bool overflow = false;
  while (at(0) != 0 && DigitValue(at(0)) < base) {
    unsigned d = static_cast<unsigned>(DigitValue(at(0)));
    if (mag > (std::numeric_limits<uint64_t>::max() - d) / static_cast<unsigned>(base)) {
      overflow = true;
    } else {
      mag = mag * static_cast<unsigned>(base) + d;
    }
    any = true;
    skip(1);
  }
  if (!any) return false;
  if (target == nullptr) return true;

  if (isSigned) {
    int64_t lo = size == 2 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int32_t>::min();
    int64_t hi = size == 2 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int32_t>::max();
    int64_t v;
    if (negative) {
      v = (overflow || mag > static_cast<uint64_t>(hi) + 1) ? lo : static_cast<int64_t>(0 - mag);
    } else {
      v = (overflow || mag > static_cast<uint64_t>(hi)) ? hi : static_cast<int64_t>(mag);
    }
    if (size == 2) {
      *static_cast<int64_t*>(target) = v;
    } else {
      *static_cast<int32_t*>(target) = static_cast<int32_t>(v);
    }
  } else {
    uint64_t hi = size == 2 ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFu;
    uint64_t v = (overflow || mag > hi) ? hi : mag;
    if (negative) v = (0 - v) & hi;  // as scanf: "-1" reads as the all-ones value
    if (size == 2) {
      *static_cast<uint64_t*>(target) = v;
    } else {
      *static_cast<uint32_t*>(target) = static_cast<uint32_t>(v);
    }
  }
  return true;
}

}  // namespace

TString FormatWide(const char16_t* format, ...) {
  TString out;
  va_list args;
  va_start(args, format);
  FormatWideAppend(out, format, args);
  va_end(args);
  return out;
}

int32_t FormatWideAppend(TString& out, const char16_t* format, va_list args) {
  {
    GrowSink sink(out);
    Run<false>(sink, format, args);
  }
  return static_cast<int32_t>(out.size());
}

int32_t FormatWideFixed(char16_t* buffer, uint32_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = FormatWideFixedV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

int32_t FormatWideFixedV(char16_t* buffer, uint32_t capacity, const char16_t* format, va_list args) {
  if (buffer == nullptr || capacity == 0) return 0;
  FixedSink sink{buffer, capacity - 1};
  Run<true>(sink, format, args);
  buffer[sink.stored] = 0;
  return static_cast<int32_t>(sink.stored);
}

TString wide_format::FromUtf8(const char* utf8) { return WideFromUtf8(utf8); }

void ScanWideFormat(const char16_t* text, const char16_t* format, ...) {
  if (text == nullptr || format == nullptr) return;
  va_list args;
  va_start(args, format);
  const char16_t* t = text;
  const char16_t* f = format;
  while (*f != 0) {
    if (IsSpace(*f)) {
      while (IsSpace(*f)) ++f;
      while (IsSpace(*t)) ++t;
      continue;
    }
    if (*f != u'%') {
      if (*t != *f) break;
      ++t;
      ++f;
      continue;
    }
    ++f;
    if (*f == u'%') {
      while (IsSpace(*t)) ++t;
      if (*t != u'%') break;
      ++t;
      ++f;
      continue;
    }
    bool store = true;
    if (*f == u'*') {
      store = false;
      ++f;
    }
    int32_t width = ReadCount(f, kMaxWidth);
    int size = 0;
    for (;;) {
      if (*f == u'h') {
        ++f;
      } else if (*f == u'l') {
        if (size < 2) ++size;
        ++f;
      } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
        size = 2;
        f += 3;
      } else {
        break;
      }
    }
    const char16_t conv = *f;
    int base;
    bool isSigned = true;
    switch (conv) {
      case u'd':
        base = 10;
        break;
      case u'i':
        base = 0;
        break;
      case u'u':
        base = 10;
        isSigned = false;
        break;
      case u'o':
        base = 8;
        isSigned = false;
        break;
      case u'x':
      case u'X':
        base = 16;
        isSigned = false;
        break;
      default:
        base = -1;
        break;
    }
    if (base < 0) break;  // conversions the program never reads back
    ++f;
    while (IsSpace(*t)) ++t;
    void* target = store ? va_arg(args, void*) : nullptr;
    if (!ScanInteger(t, base, width, isSigned, size, target)) break;
  }
  va_end(args);
}
