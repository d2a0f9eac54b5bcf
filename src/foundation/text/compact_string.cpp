/*
 * Keeps short UTF-8 texts inside a 16-byte object and longer ones in a heap block, with the last
 * byte telling which. The setters that take text check their input and pass it to CopyFrom, which
 * chooses the place; Allocate does the same for a zeroed buffer. Refused input and failed
 * allocations leave the string empty, not with its old text. Comparisons and conversions read
 * through Bytes() with Size() or Length(). The free functions at the end parse byte ranges and
 * format integers.
 */
#include "foundation/text/compact_string.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text/text_convert.h"
#include "foundation/values/value_memory.h"

namespace {

// Calls the converter twice: with no buffer to learn the number of units, then to fill a string of
// that size. Lengths above INT_MAX are refused because the converter takes an int.
TString DecodeUtf8(const char* bytes, size_t length) {
  TString out;
  if (!bytes || length == 0 || length > INT_MAX) return out;
  const int n = Utf8ToWideBuffer(0, bytes, static_cast<int>(length), nullptr, 0);
  if (n < 1) return out;
  out.resize(static_cast<size_t>(n));
  const int written = Utf8ToWideBuffer(0, bytes, static_cast<int>(length), out.data(), n);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

// A NUL-terminated copy of a range for the C library's number parsers, which
// would otherwise read on past `end`.
std::string RangeCopy(const char* begin, const char* end) {
  if (!begin || !end || end <= begin) return std::string();
  return std::string(begin, static_cast<size_t>(end - begin));
}

TString Widen(const char* ascii) {
  TString out;
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

}  // namespace

// The member initialiser has already made bytes_ a valid empty string, so the assignment's Release
// finds no stray pointer to free.
TCompactString::TCompactString(const TCompactString& other) { *this = other; }

// Takes over the raw bytes, a heap pointer included. The source must be emptied, or both
// destructors would free the same block.
TCompactString::TCompactString(TCompactString&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.MakeEmpty();
}

TCompactString::TCompactString(const char* utf8) { Set(utf8); }

TCompactString::TCompactString(const char* begin, const char* end) { SetRange(begin, end); }

TCompactString::TCompactString(const TString& text) { Assign(text); }

TCompactString::TCompactString(const char16_t* text) {
  if (text) Assign(TString(text));
}

TCompactString::~TCompactString() { Release(); }

TCompactString& TCompactString::operator=(const TCompactString& other) {
  if (this == &other) return *this;
  // A source whose first byte is 0 holds no text and copies as empty.
  if (!other.IsSet() || other.Bytes()[0] == 0) {
    Release();
  } else if (other.OnHeap()) {
    // HeapSize() already counts a terminator if there is one, so none is added.
    CopyFrom(other.HeapPointer(), other.HeapSize(), false);
  } else {
    Release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  return *this;
}

TCompactString& TCompactString::operator=(TCompactString&& other) noexcept {
  if (this == &other) return *this;
  // Frees the old block while its address is still in bytes_; the copy below overwrites it.
  Release();
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.MakeEmpty();
  return *this;
}

// Resets the bytes without freeing anything, so it is only for an object whose block has been
// freed or handed over. The tag kInlineSize means that all 15 inline bytes are unused.
void TCompactString::MakeEmpty() {
  std::memset(bytes_, 0, sizeof bytes_);
  bytes_[kTagAt] = static_cast<char>(kInlineSize);
}

void TCompactString::Release() {
  if (OnHeap()) valuememory::Free(HeapPointer());
  MakeEmpty();
}

// The one place where text of a known size is stored. `size` must be positive, and with
// `terminate` below INT32_MAX so that the total fits.
void TCompactString::CopyFrom(const char* bytes, int32_t size, bool terminate) {
  const int32_t total = size + (terminate ? 1 : 0);
  // The new contents are complete before the old ones go, as `bytes` may
  // point into them.
  if (total <= kInlineSize) {
    char staged[sizeof bytes_] = {};
    std::memcpy(staged, bytes, static_cast<size_t>(size));
    // The tag is the room left: "abc" with its 0 makes total 4 and tag 11, from which Size() gets
    // 15 - 11 = 4. At total 15 the tag is 0.
    staged[kTagAt] = static_cast<char>(kInlineSize - total);
    Release();
    std::memcpy(bytes_, staged, sizeof bytes_);
    return;
  }
  char* block = static_cast<char*>(valuememory::TryAllocate(static_cast<size_t>(total)));
  if (block) {
    std::memcpy(block, bytes, static_cast<size_t>(size));
    if (terminate) block[size] = 0;
  }
  Release();
  // The old contents are gone by now, so a failed allocation ends as an empty string.
  if (!block) return;
  // Address and size are copied bytewise because bytes_ is a plain char array; HeapPointer() and
  // HeapSize() read them back the same way.
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + kSizeAt, &total, sizeof total);
  bytes_[kTagAt] = static_cast<char>(kHeapTag);
}

void TCompactString::Set(const char* utf8) {
  if (!utf8 || !utf8[0]) return Release();
  const size_t length = std::strlen(utf8);
  // Refusing INT32_MAX itself leaves room for the terminator in the 32-bit size.
  if (length >= static_cast<size_t>(INT32_MAX)) return Release();
  CopyFrom(utf8, static_cast<int32_t>(length), true);
}

void TCompactString::Assign(const TString& text) {
  if (text.empty()) return Release();
  const std::string utf8 = Utf8FromWide(text);
  if (utf8.empty() || utf8.size() >= static_cast<size_t>(INT32_MAX)) return Release();
  CopyFrom(utf8.data(), static_cast<int32_t>(utf8.size()), true);
}

void TCompactString::SetRange(const char* begin, const char* end) {
  if (!begin || !end || end <= begin) return Release();
  const std::ptrdiff_t length = end - begin;
  if (length >= INT32_MAX) return Release();
  CopyFrom(begin, static_cast<int32_t>(length), end[-1] != 0);
}

void TCompactString::SetBytes(const char* bytes, int32_t size) {
  if (!bytes || size <= 0 || bytes[0] == 0) return Release();
  CopyFrom(bytes, size, false);
}

// The old contents are dropped first, so nothing of them carries over. When the block cannot be
// had the string stays empty, and Data() then returns null, which a caller has to check before
// filling.
void TCompactString::Allocate(int32_t size) {
  Release();
  if (size <= 0) return;
  if (size <= kInlineSize) {
    // Release has already zeroed the inline bytes, so setting the tag is enough. Until the caller
    // writes, Size() is `size` but Length() is 0.
    bytes_[kTagAt] = static_cast<char>(kInlineSize - size);
    return;
  }
  char* block = static_cast<char*>(valuememory::TryAllocate(static_cast<size_t>(size)));
  if (!block) return;
  std::memset(block, 0, static_cast<size_t>(size));
  std::memcpy(bytes_, &block, sizeof block);
  std::memcpy(bytes_ + kSizeAt, &size, sizeof size);
  bytes_[kTagAt] = static_cast<char>(kHeapTag);
}

void TCompactString::Clear() { Release(); }

int32_t TCompactString::Length() const {
  if (!IsSet()) return 0;
  // Bytes filled through SetBytes or Allocate need not end in 0.
  const char* data = Bytes();
  const int32_t size = Size();
  const void* nul = std::memchr(data, 0, static_cast<size_t>(size));
  return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - data) : size;
}

namespace {

// Walks both ranges byte by byte, reading 0 past either end, so a block without a terminator
// compares like one that has it. `map` changes each byte before the comparison and must map 0 to
// 0, as 0 marks the end.
template <typename Map>
int CompareBytes(const char* a, int32_t an, const char* b, int32_t bn, Map map) {
  const bool aEmpty = an == 0 || !a;
  const bool bEmpty = bn == 0 || !b;
  if (aEmpty && bEmpty) return 0;
  if (aEmpty) return -1;
  if (bEmpty) return 1;
  for (int32_t i = 0;; ++i) {
    const int ca = i < an ? map(static_cast<signed char>(a[i])) : 0;
    const int cb = i < bn ? map(static_cast<signed char>(b[i])) : 0;
    // The ends need their own tests because bytes from 0x80 up are negative here. For "ab" against
    // "ab" followed by 0xC3, the third step has 0 against -61, and a plain comparison would put
    // the longer text first.
    if (ca != cb) {
      // The terminator (or the end of a block) ends a prefix, which sorts first.
      if (ca == 0) return -1;
      if (cb == 0) return 1;
      return ca < cb ? -1 : 1;
    }
    if (ca == 0) return 0;
  }
}

}  // namespace

int TCompactString::Compare(const TCompactString& other) const {
  return CompareBytes(Bytes(), Size(), other.Bytes(), other.Size(), [](signed char c) { return int(c); });
}

int TCompactString::CmpNoCase(const TCompactString& other) const {
  return CompareBytes(Bytes(), Size(), other.Bytes(), other.Size(), [](signed char c) {
    // tolower only for what it can take; bytes of UTF-8 sequences stay as they are.
    const int v = int(c);
    return v >= 0 ? std::tolower(v) : v;
  });
}

// Sizes include the terminator, so "ab" stored as 2 bytes differs from "ab" stored as 3, although
// Compare returns 0 for them. strncmp stops at the first 0, so bytes after it play no part.
bool TCompactString::operator==(const TCompactString& other) const {
  if (!IsSet() || !other.IsSet()) return IsSet() == other.IsSet();
  const int32_t size = Size();
  if (size != other.Size()) return false;
  return std::strncmp(Bytes(), other.Bytes(), static_cast<size_t>(size)) == 0;
}

bool TCompactString::operator==(const char* utf8) const {
  if (!IsSet() || !utf8) return !IsSet() && !utf8;
  const size_t n = std::strlen(utf8);
  // Length() ignores the terminator, so text stored without one can match as well.
  return static_cast<size_t>(Length()) == n && std::memcmp(Bytes(), utf8, n) == 0;
}

bool TCompactString::operator==(const TString& text) const {
  if (!IsSet()) return false;
  const std::string utf8 = Utf8FromWide(text);
  const char* data = Bytes();
  // Stricter than the comparison with a char pointer: the stored bytes must be the text plus
  // exactly one 0, so text stored without a terminator never matches.
  return static_cast<size_t>(Size()) == utf8.size() + 1 && std::memcmp(data, utf8.data(), utf8.size()) == 0 &&
         data[utf8.size()] == 0;
}

bool TCompactString::operator==(const char16_t* text) const {
  if (!text) return false;
  return *this == TString(text);
}

// Converts up to the first 0 byte; anything stored behind it is left out.
TString TCompactString::ToWide() const {
  if (!IsSet()) return TString();
  return DecodeUtf8(Bytes(), static_cast<size_t>(Length()));
}

TString TCompactString::ToLowerWide() const {
  TString text = ToWide();
  text.MakeLower();
  return text;
}

TString TCompactString::ToWidePath(int format) const {
  TString text = ToWide();
  // Any other format leaves the text as it is.
  if (format == 1)
    for (auto& unit : text)
      if (unit == u'\\') unit = u'/';
  return text;
}

std::string TCompactString::ToStdString() const {
  if (!IsSet()) return std::string();
  return std::string(Bytes(), static_cast<size_t>(Size()));
}

bool TCompactString::ToDouble(double& out) const {
  if (!IsSet()) return false;
  // Length() stops at the first 0 byte, so the copy is always terminated.
  const std::string text(Bytes(), static_cast<size_t>(Length()));
  // Text that does not start with a number gives 0 and still returns true; false means only that
  // the string is empty, and `out` is then untouched.
  out = std::strtod(text.c_str(), nullptr);
  return true;
}

// Only the single letter counts: "T" and "t" are true, while "true" is not.
bool IsTrueRange(const char* begin, const char* end) {
  return begin && end && end - begin == 1 && (*begin == 'T' || *begin == 't');
}

// An empty or null range becomes "" and gives 0.
double RangeToDouble(const char* begin, const char* end) { return std::atof(RangeCopy(begin, end).c_str()); }

int32_t RangeToInt(const char* begin, const char* end) {
  // atol's overflow is undefined; strtol saturates, and the result is then
  // clamped to 32 bits.
  const long v = std::strtol(RangeCopy(begin, end).c_str(), nullptr, 10);
  // Matters where long has 64 bits: "3000000000" fits there and is cut to 2147483647. With a
  // 32-bit long strtol has already saturated.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

TString RangeToWide(const char* begin, const char* end) {
  if (!begin || !end || end <= begin) return TString();
  return DecodeUtf8(begin, static_cast<size_t>(end - begin));
}

TFileName RangeToFileName(const char* begin, const char* end) { return TFileName(RangeToWide(begin, end)); }

TString IntToWide(const int32_t& value) {
  // The longest value, -2147483648, takes 11 characters and the 0.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  return Widen(buf);
}

TString UIntToWide(const uint32_t& value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u", value);
  return Widen(buf);
}

TString LongToWide(const int32_t& value) { return IntToWide(value); }

TString ULongToWide(const uint32_t& value) { return UIntToWide(value); }

TString Int64ToWide(const int64_t& value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  return Widen(buf);
}
