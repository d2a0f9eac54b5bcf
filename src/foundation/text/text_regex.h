#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Regular expressions over UTF-8 byte strings (PCRE2, UTF mode; invalid
// UTF-8 in a subject simply does not match).
bool RegexFullMatch(const std::string& text, const std::string& pattern);
// Appends {start, end} byte offsets of every match; the result is always false.
bool RegexFindAll(const std::string& text, const std::string& pattern, std::vector<std::pair<int32_t, int32_t>>& out);
void RegexReplaceAll(std::string& out, const std::string& text, const std::string& pattern,
                     const std::string& replacement);
