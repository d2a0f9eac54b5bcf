#pragma once
// TCompactString: a UTF-8 string of 16 bytes for the many short texts of
// game data (names, paths, string fields, list items). Empty costs no
// allocation. Texts of up to kInlineSize bytes (terminator included) live
// inside the object, which spares the heap most names and paths of a project;
// longer ones are one exact-size block holding the text and its 0 byte.
// Inline bytes move with the object: a pointer from c_str() or Data() is
// valid only while the string itself stays where it is and unchanged.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/io/file_name.h"
#include "foundation/text/tstring.h"

class TCompactString {
 public:
  TCompactString() = default;
  TCompactString(const TCompactString& other);
  TCompactString(TCompactString&& other) noexcept;
  TCompactString(const char* utf8);  // implicit, so literals serve where a compact string is wanted
  TCompactString(const char* begin, const char* end);
  explicit TCompactString(const TString& text);
  explicit TCompactString(const char16_t* text);
  ~TCompactString();

  TCompactString& operator=(const TCompactString& other);
  TCompactString& operator=(TCompactString&& other) noexcept;
  TCompactString& operator=(const char* utf8) {
    Set(utf8);
    return *this;
  }

  void Set(const char* utf8);
  void Assign(const TString& text);
  void AssignPath(const TFileName& path) { Assign(path); }
  // [begin, end): when the last byte is 0 it is kept as the terminator,
  // otherwise one is added.
  void SetRange(const char* begin, const char* end);
  // Exactly `size` bytes, for callers that bring their own terminator.
  void SetBytes(const char* bytes, int32_t size);
  // `size` bytes, zero-filled, for a caller that fills them itself.
  void Allocate(int32_t size);
  void Clear();

  static constexpr int32_t kInlineSize = 15;

  const char* c_str() const { return IsSet() ? Bytes() : ""; }
  // The Size() bytes held; null when empty.
  char* Data() { return IsSet() ? const_cast<char*>(Bytes()) : nullptr; }
  // Bytes held, the terminator included; 0 when empty.
  int32_t Size() const { return OnHeap() ? HeapSize() : kInlineSize - Tag(); }
  bool IsSet() const { return Tag() != kInlineSize; }
  // The text's byte length without the terminator (0 when empty).
  int32_t Length() const;

  // -1, 0, 1; bytes compare as signed chars, empty sorts first.
  int Compare(const TCompactString& other) const;
  int CmpNoCase(const TCompactString& other) const;

  bool operator==(const TCompactString& other) const;
  bool operator!=(const TCompactString& other) const { return !(*this == other); }
  // An empty string equals only a null pointer, never "".
  bool operator==(const char* utf8) const;
  bool operator!=(const char* utf8) const { return !(*this == utf8); }
  // An empty string never equals a text, not even an empty one.
  bool operator==(const TString& text) const;
  bool operator!=(const TString& text) const { return !(*this == text); }
  bool operator==(const char16_t* text) const;
  bool operator!=(const char16_t* text) const { return !(*this == text); }

  TString ToWide() const;
  TString AsWide() const { return ToWide(); }
  TString GetWide() const { return ToWide(); }
  TString ToLowerWide() const;
  // Normalised to the backslash form.
  TFileName ToFileName() const { return TFileName(ToWide()); }
  // Format 1 turns every '\' into '/'.
  TString ToWidePath(int format) const;
  // All Size() bytes, the terminator included; "" when empty.
  std::string ToStdString() const;
  bool ToDouble(double& out) const;

 private:
  // The last byte is the tag: kHeapTag for a heap block, otherwise the
  // inline room left (kInlineSize - size). A full inline text thus has a 0
  // after its 15 bytes even when they carry no terminator of their own.
  // On the heap the first 8 bytes hold the block's address, the next 4 its size.
  static constexpr unsigned char kHeapTag = 0xFF;
  static constexpr size_t kTagAt = 15;
  static constexpr size_t kSizeAt = sizeof(char*);

  int Tag() const { return static_cast<unsigned char>(bytes_[kTagAt]); }
  bool OnHeap() const { return Tag() == kHeapTag; }
  char* HeapPointer() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  int32_t HeapSize() const {
    int32_t n;
    std::memcpy(&n, bytes_ + kSizeAt, sizeof n);
    return n;
  }
  // The bytes of a set string, inline or on the heap.
  const char* Bytes() const { return OnHeap() ? HeapPointer() : bytes_; }

  void Release();
  void MakeEmpty();
  // Replaces the contents with `size` bytes (plus a 0 when `terminate`);
  // `bytes` may point into this string's own contents.
  void CopyFrom(const char* bytes, int32_t size, bool terminate);

  alignas(8) char bytes_[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kInlineSize};
};

static_assert(sizeof(TCompactString) == 16);

// Byte ranges [begin, end) as the project-file readers hand attribute values
// over; none of these reads outside the range.
bool IsTrueRange(const char* begin, const char* end);
double RangeToDouble(const char* begin, const char* end);
int32_t RangeToInt(const char* begin, const char* end);
TString RangeToWide(const char* begin, const char* end);
TFileName RangeToFileName(const char* begin, const char* end);

TString IntToWide(const int32_t& value);
TString UIntToWide(const uint32_t& value);
TString LongToWide(const int32_t& value);
TString ULongToWide(const uint32_t& value);
TString Int64ToWide(const int64_t& value);
