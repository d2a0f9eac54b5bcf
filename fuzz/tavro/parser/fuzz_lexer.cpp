// Random bytes lexed to the end, as UTF-8 and one character per byte: the
// lexer must neither throw nor crash, whatever the modes and strings do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TavroLexer.h"
#include "tavro/parser/tavro_char_stream.h"

namespace {

void LexToTheEnd(std::string_view text, TavroInputMode mode) {
  TavroCharStream input(text, mode);
  TavroLexer lexer(&input);
  lexer.removeErrorListeners();
  while (lexer.nextToken()->getType() != antlr4::Token::EOF) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LexToTheEnd(text, TavroInputMode::kUtf8);
  LexToTheEnd(text, TavroInputMode::kBytes);
  return 0;
}
