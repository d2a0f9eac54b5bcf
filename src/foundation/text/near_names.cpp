/*
 * Finds the one name closest to a mistyped word by scoring candidates of similar length with a
 * case-blind edit distance; an exact match or a draw gives an empty string.
 */
#include "foundation/text/near_names.h"

#include <algorithm>

namespace {

char Folded(char c, bool ignoreCase) { return ignoreCase && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b, bool ignoreCase) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row stands in for the whole table: diagonal keeps the previous row's value at j - 1,
    // which the write to row[j - 1] has already replaced.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = Folded(a[i - 1], ignoreCase) == Folded(b[j - 1], ignoreCase);
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string NearestName(std::string_view word, const std::vector<std::string>& names, size_t limit) {
  const std::string* best = nullptr;
  size_t bestDistance = limit + 1;
  bool tie = false;
  for (const std::string& name : names) {
    if (name == word) return std::string();
    // Names whose lengths differ by more than the limit are that far at least.
    const size_t longer = std::max(name.size(), word.size()), shorter = std::min(name.size(), word.size());
    if (longer - shorter > limit) continue;
    const size_t distance = EditDistance(word, name, true);
    if (distance < bestDistance) {
      best = &name;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && best && *best != name) {
      // Two different names at the same distance cancel out until a nearer one clears the tie; a
      // repeated name does not count as one.
      tie = true;
    }
  }
  return best && !tie ? *best : std::string();
}
