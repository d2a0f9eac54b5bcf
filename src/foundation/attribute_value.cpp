/*
 * Builds text and path attribute values; an empty path leaves path_ at its default.
 */
#include "foundation/attribute_value.h"

TAttributeValue TAttributeValue::Text(const TString& text) {
  TAttributeValue v;
  v.text_ = text;
  v.kind_ = kText;
  return v;
}

TAttributeValue TAttributeValue::Path(const TString& path) {
  TAttributeValue v;
  if (!path.empty()) v.path_ = path;
  v.kind_ = kPath;
  return v;
}
