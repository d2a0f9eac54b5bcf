#pragma once
// The value of one attribute handed to the project-file writer.
#include <cstdint>

#include "foundation/text/tstring.h"

class TAttributeValue {
 public:
  enum Kind : int32_t { kNone = 0, kInteger = 1, kText = 2, kBool = 3, kFloat = 4, kPath = 5 };

  TAttributeValue() = default;
  explicit TAttributeValue(int32_t value) : integer_(value), kind_(kInteger) {}
  explicit TAttributeValue(bool value) : bool_(value), kind_(kBool) {}
  explicit TAttributeValue(float value) : float_(value), kind_(kFloat) {}
  // Overloads cannot tell a text from a path, so both are named constructors.
  static TAttributeValue Text(const TString& text);
  // An empty path leaves the value without a path.
  static TAttributeValue Path(const TString& path);
  // The path made relative to `base` when neither is empty.
  static TAttributeValue Path(const TString& path, const TString& base);

  Kind GetKind() const { return kind_; }
  int32_t GetInteger() const { return integer_; }
  const TString& GetText() const { return text_; }
  bool GetBool() const { return bool_; }
  float GetFloat() const { return float_; }
  const TString& GetPath() const { return path_; }

 private:
  int32_t integer_ = 0;
  TString text_;
  bool bool_ = false;
  float float_ = 0.0f;
  TString path_;
  Kind kind_ = kNone;
};
