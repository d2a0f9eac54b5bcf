#pragma once
// The name a person most likely meant when a word they typed names nothing:
// the command line's options and the project file's fields answer a typo with
// the nearest name they know.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The number of single-letter insertions, deletions and substitutions that
// turn `a` into `b`; ASCII letters compare without case when asked.
size_t EditDistance(std::string_view a, std::string_view b, bool ignoreCase = false);

// The one name of `names` at most `limit` edits (letter case ignored) from
// `word` and nearer than every other; empty when none is, when two are as
// near, or when `word` is itself one of the names.
std::string NearestName(std::string_view word, const std::vector<std::string>& names, size_t limit);
