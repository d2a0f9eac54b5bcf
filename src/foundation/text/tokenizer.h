#pragma once
// Hands out the pieces of a text cut at one separator, in order, once.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

class TTokenizer {
 public:
  // Two separators in a row give an empty token, one at the start an empty
  // first token; one at the very end adds nothing; "" gives no tokens.
  TTokenizer(const TString& text, char16_t separator);
  // The next token; "" once all were handed out.
  TString GetNextToken();
  bool HasMoreTokens() const { return index_ < CountTokens() - 1; }
  int32_t CountTokens() const { return static_cast<int32_t>(tokens_.size()); }

 private:
  int32_t index_ = -1;
  std::vector<TString> tokens_;
};
