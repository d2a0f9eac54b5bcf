/*
 * Compares lists of several element types by sending every overload to one template, which stops
 * at the first differing pair.
 */
#include "foundation/values/value_lists.h"

namespace {

template <typename T>
bool ElementsEqual(const std::vector<T>& a, const std::vector<T>& b) {
  // This also keeps b[i] in range, since the loop runs to a.size().
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

bool ValueListsEqual(const std::vector<int32_t>& a, const std::vector<int32_t>& b) { return ElementsEqual(a, b); }
bool ValueListsEqual(const std::vector<float>& a, const std::vector<float>& b) { return ElementsEqual(a, b); }
bool ValueListsEqual(const std::vector<TCompactString>& a, const std::vector<TCompactString>& b) {
  return ElementsEqual(a, b);
}
// Elements compare through TSprite::Equals, so sprites differing only in size or hasAlpha still
// count as equal.
bool ValueListsEqual(const std::vector<TSprite>& a, const std::vector<TSprite>& b) { return ElementsEqual(a, b); }
bool ValueListsEqual(const std::vector<TPoint>& a, const std::vector<TPoint>& b) { return ElementsEqual(a, b); }
bool ValueListsEqual(const std::vector<TRect>& a, const std::vector<TRect>& b) { return ElementsEqual(a, b); }
bool ValueListsEqual(const std::vector<TString>& a, const std::vector<TString>& b) { return ElementsEqual(a, b); }
