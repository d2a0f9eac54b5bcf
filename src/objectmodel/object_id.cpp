/*
 * Fills and compares links, rebuilds an identity from its four stored bytes, and prints identities
 * as text.
 */
#include "objectmodel/object_id.h"

TObjectId TObjectId::FromBytes(const uint8_t bytes[4]) {
  TObjectId id;
  for (int i = 0; i < 4; ++i) id.bytes_[i] = bytes[i];
  return id;
}

void TLink::MakeAny(bool any) {
  Clear();
  if (any) flags_ = kAny;
}

void TLink::Set(const TObjectId& target, int32_t fieldId, bool parentLink) {
  target_ = target;
  field_id_ = static_cast<int16_t>(fieldId);
  flags_ = parentLink ? kParentLink : 0;
}

// Unlike Set, this can store both flag bits together, and an any link keeps the target and field
// id given here.
void TLink::SetFromAttributes(int32_t objectId, int32_t tableIndex, int32_t fieldId, bool parentLink, bool any) {
  target_.Set(objectId, tableIndex);
  field_id_ = static_cast<int16_t>(fieldId);
  flags_ = static_cast<uint8_t>((parentLink ? kParentLink : 0) | (any ? kAny : 0));
}

bool TLink::Equals(const TLink& other) const {
  if (IsAny() || other.IsAny()) return IsAny() && other.IsAny();
  // Tested before the full comparison, so an empty link whose field id was set later still equals
  // a default one.
  if (target_.IsNone() && other.target_.IsNone()) return true;
  return target_ == other.target_ && field_id_ == other.field_id_ && IsParentLink() == other.IsParentLink();
}

#include <cstdio>

std::string FormatObjectId(const TObjectId& id) {
  // The longest text, (-128,-8388608), has 15 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%d,%d)", id.GetTableIndex(), id.GetObjectId());
  return buf;
}

TString FormatObjectIdWide(const TObjectId& id) {
  const std::string narrow = FormatObjectId(id);
  return TString(narrow.begin(), narrow.end());  // digits, '-', ',' and parentheses only
}
