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
// One match: its groups from 0 (the whole match) up, each {start, end};
// {-1, -1} for a group that took no part.
using RegexGroups = std::vector<std::pair<int32_t, int32_t>>;
// Appends the groups of every match, each search resuming at the end of the
// previous match; false when the pattern does not compile.
bool RegexFindAllGroups(const std::string& text, const std::string& pattern, std::vector<RegexGroups>& out);
