/*
 * Converts text between UTF-8 and UTF-16, and selects, overwrites, replaces and trims parts of it.
 * The templates work on any string type with the standard string interface, so narrow and wide
 * text share one implementation. A range first passes through Select, which turns it into 64-bit
 * bounds; IndexRangeOf reads with these and NewindexRangeOf writes, each with its own bounds
 * checks. Nothing here keeps state, and failures leave through runtime hooks such as
 * RangeCheckFail.
 */
#pragma once
// The text algorithms the basic kinds' natives share: UTF-8 and UTF-16
// conversions, where a range selects in a text, replacing and trimming.
#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/text/text_convert.h"
#include "foundation/text/tstring.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"

namespace basic_text {


inline TString Widen(const std::string& s) {
  if (s.empty()) return TString();
  // The first call has no buffer and only measures; the second fills a string of that size. A
  // result of zero or less gives an empty text.
  const int n = Utf8ToWideBuffer(0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return TString();
  TString out(static_cast<size_t>(n), u'\0');
  Utf8ToWideBuffer(0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string Narrow(const char16_t* units, size_t count) {
  if (count == 0) return std::string();
  const int n = WideToUtf8Buffer(0, units, static_cast<int>(count), nullptr, 0);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideToUtf8Buffer(0, units, static_cast<int>(count), out.data(), n);
  return out;
}
inline std::string Narrow(const TString& s) { return Narrow(s.data(), s.size()); }

inline std::string UnitToUtf8(int32_t unit) {
  // Only the low 16 bits count: 0x10041 gives "A".
  const char16_t u = static_cast<char16_t>(unit & 0xFFFF);
  return Narrow(&u, 1);
}

[[noreturn]] inline void DivisionByZero() { ScriptFail("Division by 0"); }

template <class A>
const A& ArrayRef(const A* array) {
  if (array == nullptr) NullCheckFail();
  return *array;
}

// Where a range selects in a text of `n` units: start and end, either of
// them open (kRangeOpenBound).
struct Selection {
  int64_t start;
  int64_t end;
  bool openStart;
  bool openEnd;
};

inline Selection Select(const ScriptRange& r, int64_t n) {
  // Makes the end exclusive without clamping it. With n = 5, kind 0 turns last 2 into 3 and last
  // -1 into -1 + 6 = 5, while kind 1 turns last -1 into -2 + 6 = 4, leaving out the final unit.
  // When openEnd is set, `end` must not be used.
  Selection s{};
  int64_t end = r.last;
  if (r.kind == 0 && r.last >= 0) {
    end = int64_t(r.last) + 1;
  } else if (r.kind == 1 && r.last < 0 && r.last != kRangeOpenBound) {
    end = int64_t(r.last) - 1;
  }
  s.openEnd = r.last == kRangeOpenBound;
  if (!s.openEnd && end < 0) end += n + 1;
  s.end = end;
  s.openStart = r.first == kRangeOpenBound;
  s.start = (!s.openStart && r.first < 0) ? int64_t(r.first) + n : int64_t(r.first);
  return s;
}

// The part of `a` a range selects; a start outside the text fails.
template <class S>
S IndexRangeOf(const S& a, const ScriptRange& r) {
  const int64_t n = static_cast<int64_t>(a.size());
  const Selection s = Select(r, n);
  if (s.openStart) {
    if (s.openEnd) return a;
    return a.substr(0, size_t(std::clamp<int64_t>(s.end, 0, n)));
  }
  // A start equal to n passes and selects nothing; an end past the text is cut off by substr.
  if (s.start < 0 || s.start > n) RangeCheckFail();
  if (s.openEnd) return a.substr(size_t(s.start));
  if (s.end <= s.start) return S();
  return a.substr(size_t(s.start), size_t(s.end - s.start));
}

template <class S>
void NewindexRangeOf(S& a, const ScriptRange& r, const S& replacement) {
  const int64_t n = static_cast<int64_t>(a.size());
  const Selection s = Select(r, n);
  if (s.openStart && s.openEnd) {
    a = replacement;
    return;
  }
  if (s.openStart) {
    // Writing is stricter than reading: an end still negative here fails, where IndexRangeOf
    // returns an empty text.
    if (s.end < 0) RangeCheckFail();
    a.replace(0, size_t(std::min(s.end, n)), replacement);
    return;
  }
  if (s.start < 0 || s.start > n) RangeCheckFail();
  if (s.openEnd) {
    a.replace(size_t(s.start), S::npos, replacement);
    return;
  }
  // A closed range that selects nothing cannot be used to insert.
  if (s.start >= s.end) RangeCheckFail();
  a.replace(size_t(s.start), size_t(s.end - s.start), replacement);
}

template <class S>
S ReplaceAll(const S& s, const S& search, const S& replacement) {
  S out = s;
  // An empty search matches at every position, so the loop below would never end.
  if (search.empty()) return out;
  size_t p = out.find(search);
  while (p != S::npos) {
    out.replace(p, search.size(), replacement);
    // Continues behind the inserted text, so replacing "a" by "aa" does not match its own output.
    p = out.find(search, p + replacement.size());
  }
  return out;
}

inline bool IsTrimUnit(uint32_t u) { return u == ' ' || (u >= '\t' && u <= '\r'); }

template <class S>
S TrimmedOf(const S& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimUnit(static_cast<std::make_unsigned_t<typename S::value_type>>(s[b]))) ++b;
  while (e > b && IsTrimUnit(static_cast<std::make_unsigned_t<typename S::value_type>>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

template <class S>
void CheckPosition(const S& a, int32_t pos) {
  // The cast makes a negative position huge, so one comparison rejects both ends; a position equal
  // to the size passes.
  if (static_cast<uint32_t>(pos) > a.size()) RangeCheckFail();
}

template <class S>
int32_t Found(const S& a, size_t p) {
  (void)a;
  return p == S::npos ? -1 : static_cast<int32_t>(p);
}


}  // namespace basic_text
