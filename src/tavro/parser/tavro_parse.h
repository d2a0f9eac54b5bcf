#pragma once
// Parsing Tavro source: the pipeline from text to parser, and the entry
// rules behind a nesting guard. The generated parser descends recursively,
// so deeply nested text (game data reaches it through the node graph's
// type texts) would otherwise overflow the stack.
#include <cstddef>
#include <string_view>

#include "CommonTokenStream.h"
#include "TavroLexer.h"
#include "TavroParser.h"
#include "tavro/parser/tavro_char_stream.h"

enum class TavroEntryRule { kCompileUnit, kBlock, kTypeEof, kTypeList };

// How deep rules may nest before a parse is cancelled. Operator and call
// chains are loops and do not count; each bracket, block, type argument list
// or interpolation does (one to five rules each). The default is well inside
// the main thread's stack under AddressSanitizer, in every prediction mode.
constexpr size_t kTavroDefaultMaxNesting = 1000;

// Text, lexer, token stream and parser, built in that order; the parser
// keeps the runtime's console error listener until the caller replaces it.
struct TavroParsePipeline {
  explicit TavroParsePipeline(std::string_view text, TavroInputMode mode = TavroInputMode::kUtf8)
      : input(text, mode), lexer(&input), tokens(&lexer), parser(&tokens) {}

  TavroCharStream input;
  TavroLexer lexer;
  antlr4::CommonTokenStream tokens;
  TavroParser parser;
};

// Runs the entry rule at the parser's current token. Nesting deeper than
// maxNesting cancels the parse: the parser's error listeners get one syntax
// error at the token where it stopped and the result is null; the parser is
// spent then. Otherwise the rule's context, which the parser owns.
antlr4::ParserRuleContext* ParseTavroEntry(TavroParser& parser, TavroEntryRule rule,
                                           size_t maxNesting = kTavroDefaultMaxNesting);
