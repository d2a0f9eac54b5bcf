#pragma once
// Element-wise equality of value lists: same length, elements equal in order.
#include <cstdint>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"

// Floats compare with == (a NaN equals nothing, so a list holding one never
// equals any list).
bool ValueListsEqual(const std::vector<int32_t>& a, const std::vector<int32_t>& b);
bool ValueListsEqual(const std::vector<float>& a, const std::vector<float>& b);
bool ValueListsEqual(const std::vector<TCompactString>& a, const std::vector<TCompactString>& b);
bool ValueListsEqual(const std::vector<TSprite>& a, const std::vector<TSprite>& b);
bool ValueListsEqual(const std::vector<TPoint>& a, const std::vector<TPoint>& b);
bool ValueListsEqual(const std::vector<TRect>& a, const std::vector<TRect>& b);
bool ValueListsEqual(const std::vector<TString>& a, const std::vector<TString>& b);
