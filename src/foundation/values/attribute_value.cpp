/*
 * Builds the values that hold a TString; each function fills one field, sets the matching kind and
 * leaves the rest at their defaults.
 */
#include "foundation/values/attribute_value.h"

#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"

TAttributeValue TAttributeValue::Text(const TString& text) {
  TAttributeValue v;
  v.text_ = text;
  v.kind_ = kText;
  return v;
}

TAttributeValue TAttributeValue::Path(const TString& path) {
  TAttributeValue v;
  if (!path.empty()) v.path_ = path;
  // An empty path still gets the path kind.
  v.kind_ = kPath;
  return v;
}

TAttributeValue TAttributeValue::Path(const TString& path, const TString& base) {
  TAttributeValue v;
  v.path_ = path;
  v.kind_ = kPath;
  if (!path.empty() && !base.empty()) MakeRelativeTo(v.path_, TFileName(base));
  return v;
}
