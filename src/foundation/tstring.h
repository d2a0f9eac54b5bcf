#pragma once
// TString: the engine's string, UTF-16 code units on every platform.
#include <string>

class TString : public std::u16string {
 public:
  using std::u16string::basic_string;
  TString() = default;
  TString(const std::u16string& s) : std::u16string(s) {}
  TString(std::u16string&& s) : std::u16string(std::move(s)) {}
};
