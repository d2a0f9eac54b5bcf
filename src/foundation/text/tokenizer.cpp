/*
 * Cuts the text once at construction; each call then steps an index that stops at the count.
 */
#include "foundation/text/tokenizer.h"

TTokenizer::TTokenizer(const TString& text, char16_t separator) { SplitWideText(tokens_, text.c_str(), separator); }

TString TTokenizer::GetNextToken() {
  if (index_ < CountTokens()) index_++;
  return index_ < CountTokens() ? tokens_[index_] : TString();
}
