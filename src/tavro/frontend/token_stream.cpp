/*
 * Serves a parser from a borrowed list of tokens: the cursor p rests on a token of the default
 * channel, or on the last one, and consume, seek and LT step over hidden tokens. The list must be
 * complete, with EOF last, before the stream is built, and must outlive it; CollectTokenList fills
 * it. EOF ends the channel walks in either direction. The text and range readers go by list
 * position instead, so they take in hidden tokens too, and they leave the cursor alone.
 */
#include "tavro/frontend/token_stream.h"

#include <stdexcept>

#include "Exceptions.h"
#include "RuleContext.h"
#include "WritableToken.h"
#include "misc/Interval.h"

TTokenStream::TTokenStream(const std::vector<std::unique_ptr<antlr4::Token>>& tokenList,
                           antlr4::TokenSource* tokenSource)
    : source(tokenSource), tokens(tokenList) {
  while (p + 1 < tokens.size() && tokens[p]->getChannel() != 0 && !IsEof(p)) ++p;
}

// A token already on the channel is returned as it is, so callers that want the next one pass i +
// 1. EOF counts as a hit on any channel.
size_t TTokenStream::NextTokenOnChannel(size_t i, size_t channel) const {
  if (i >= tokens.size()) return tokens.size() - 1;
  while (i + 1 < tokens.size() && tokens[i]->getChannel() != channel && !IsEof(i)) ++i;
  return i;
}

ssize_t TTokenStream::PreviousTokenOnChannel(ssize_t i, size_t channel) const {
  if (i >= static_cast<ssize_t>(tokens.size())) return static_cast<ssize_t>(tokens.size()) - 1;
  while (i >= 0) {
    if (IsEof(static_cast<size_t>(i)) || tokens[static_cast<size_t>(i)]->getChannel() == channel) return i;
    --i;
  }
  return -1;
}

// Both ends are included. With channel -1 the default channel's tokens are left out, which is why
// GetHiddenTokensToRight may pass a range that ends on a visible token.
std::vector<antlr4::Token*> TTokenStream::FilterForChannel(size_t from, size_t to, ssize_t channel) const {
  std::vector<antlr4::Token*> out;
  for (size_t i = from; i <= to && i < tokens.size(); ++i) {
    const size_t c = tokens[i]->getChannel();
    if (channel == -1 ? c != 0 : c == static_cast<size_t>(channel)) out.push_back(tokens[i].get());
  }
  return out;
}

void TTokenStream::consume() {
  // Throws only when the cursor is already on a closing EOF; on a last token of another type it
  // stays put.
  if (p + 1 >= tokens.size() && LA(1) == antlr4::Token::EOF) throw antlr4::IllegalStateException("cannot consume EOF");
  if (p + 1 >= tokens.size()) return;
  p = NextTokenOnChannel(p + 1, 0);
}

size_t TTokenStream::LA(ssize_t i) {
  antlr4::Token* t = LT(i);
  return t != nullptr ? t->getType() : antlr4::Token::INVALID_TYPE;
}

antlr4::Token* TTokenStream::LT(ssize_t k) {
  if (k == 0) return nullptr;
  if (k < 0) return LB(static_cast<size_t>(-k));
  // For a, space, b, EOF with p at a, LT(2) gives b, LT(3) gives EOF, and LT(9) is held at EOF
  // too.
  size_t i = p;
  for (ssize_t n = 1; n < k; ++n) {
    ++i;
    if (i >= tokens.size()) {
      i = tokens.size() - 1;
      break;
    }
    while (i + 1 < tokens.size() && tokens[i]->getChannel() != 0 && !IsEof(i)) ++i;
  }
  return tokens[i].get();
}

// As the runtime's common stream: null when no default-channel token lies
// k steps back, never a hidden one.
antlr4::Token* TTokenStream::LB(size_t k) const {
  // At most p tokens lie before the cursor, so a larger k cannot be met.
  if (k == 0 || k > p) return nullptr;
  ssize_t i = static_cast<ssize_t>(p);
  for (size_t n = 0; n < k; ++n) {
    i = PreviousTokenOnChannel(i - 1, 0);
    if (i < 0) return nullptr;
  }
  return tokens[static_cast<size_t>(i)].get();
}

antlr4::Token* TTokenStream::get(size_t index) const {
  if (index >= tokens.size()) throw std::out_of_range("token index " + std::to_string(index) + " out of range");
  return tokens[index].get();
}

std::string TTokenStream::getText(const antlr4::misc::Interval& interval) {
  if (interval.a < 0 || interval.b < 0) return std::string();
  size_t stop = static_cast<size_t>(interval.b);
  if (stop >= tokens.size()) stop = tokens.size() - 1;
  std::string out;
  for (size_t i = static_cast<size_t>(interval.a); i <= stop; ++i) {
    // EOF has a printed name as its text, which must not end up in the source text.
    if (IsEof(i)) break;
    out += tokens[i]->getText();
  }
  return out;
}

std::string TTokenStream::getText() {
  return getText(antlr4::misc::Interval(static_cast<size_t>(0), tokens.size() - 1));
}

std::string TTokenStream::getText(antlr4::RuleContext* ctx) { return getText(ctx->getSourceInterval()); }

std::string TTokenStream::getText(antlr4::Token* start, antlr4::Token* stop) {
  if (start == nullptr || stop == nullptr) return std::string();
  return getText(antlr4::misc::Interval(start->getTokenIndex(), stop->getTokenIndex()));
}

std::vector<antlr4::Token*> TTokenStream::Get(size_t start, size_t stop) const {
  std::vector<antlr4::Token*> out;
  if (tokens.empty()) return out;
  if (stop >= tokens.size()) stop = tokens.size() - 1;
  for (size_t i = start; i <= stop; ++i) {
    if (IsEof(i)) break;
    out.push_back(tokens[i].get());
  }
  return out;
}

std::vector<antlr4::Token*> TTokenStream::GetTokens(size_t start, size_t stop, const std::vector<size_t>& types) const {
  std::vector<antlr4::Token*> out;
  if (start > stop) return out;
  if (stop >= tokens.size()) stop = tokens.size() - 1;
  for (size_t i = start; i <= stop; ++i) {
    const size_t type = tokens[i]->getType();
    // An empty list of types asks for all of them, hidden tokens included.
    bool wanted = types.empty();
    for (size_t t : types) wanted = wanted || t == type;
    if (wanted) out.push_back(tokens[i].get());
  }
  return out;
}

std::vector<antlr4::Token*> TTokenStream::GetTokens() const {
  std::vector<antlr4::Token*> out;
  for (const auto& t : tokens) out.push_back(t.get());
  return out;
}

std::vector<antlr4::Token*> TTokenStream::GetHiddenTokensToRight(size_t index, ssize_t channel) const {
  const size_t n = NextTokenOnChannel(index + 1, 0);
  return FilterForChannel(index + 1, n, channel);
}

// The whole run of hidden tokens before `index`, the one at position 0
// included (the runtime's common stream does the same).
std::vector<antlr4::Token*> TTokenStream::GetHiddenTokensToLeft(size_t index, ssize_t channel) const {
  if (index == 0 || index >= tokens.size()) return {};
  const ssize_t q = PreviousTokenOnChannel(static_cast<ssize_t>(index) - 1, 0);
  // The nearest visible token is the direct neighbour, so nothing hidden lies between.
  if (q == static_cast<ssize_t>(index) - 1) return {};
  return FilterForChannel(static_cast<size_t>(q + 1), index - 1, channel);
}

void CollectTokenList(antlr4::TokenSource& lexer, std::vector<std::unique_ptr<antlr4::Token>>& tokens) {
  for (;;) {
    std::unique_ptr<antlr4::Token> t = lexer.nextToken();
    // Without a buffering stream nothing else numbers the tokens; the size before the push is the
    // position the token gets.
    if (auto* w = dynamic_cast<antlr4::WritableToken*>(t.get())) w->setTokenIndex(tokens.size());
    const bool end = t->getType() == antlr4::Token::EOF;
    tokens.push_back(std::move(t));
    if (end) break;
  }
}
