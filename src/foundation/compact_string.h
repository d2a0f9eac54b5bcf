#pragma once
// TCompactString: a UTF-8 string of two words for the many short texts of
// game data (names, paths, string fields, list items). Empty costs no
// allocation; a set string is one exact-size block holding the text and its
// terminating 0 byte.
#include <cstdint>
#include <string>

#include "foundation/file_name.h"
#include "foundation/tstring.h"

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
  TCompactString& operator=(const char* utf8) { Set(utf8); return *this; }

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

  const char* c_str() const { return data_ ? data_ : ""; }
  char* Data() { return data_; }
  // Bytes held, the terminator included; 0 when empty.
  int32_t Size() const { return size_; }
  bool IsSet() const { return size_ != 0; }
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
  void Release();
  void CopyFrom(const char* bytes, int32_t size, bool terminate);

  char* data_ = nullptr;
  int32_t size_ = 0;
};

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
