// Random bytes through the lexer and the parser: the first byte picks the
// entry rule and the prediction mode, the rest is the text. Errors are
// recovered from with the default strategy; deep nesting meets the guard.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavro/parser/tavro_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr TavroEntryRule kRules[] = {TavroEntryRule::kCompileUnit, TavroEntryRule::kBlock,
                                              TavroEntryRule::kTypeEof, TavroEntryRule::kTypeList};
  static constexpr antlr4::atn::PredictionMode kModes[] = {antlr4::atn::PredictionMode::SLL,
                                                           antlr4::atn::PredictionMode::LL,
                                                           antlr4::atn::PredictionMode::LL_EXACT_AMBIG_DETECTION};
  const TavroEntryRule rule = kRules[data[0] % 4];
  const antlr4::atn::PredictionMode mode = kModes[(data[0] / 4) % 3];
  TavroParsePipeline pipeline(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  pipeline.lexer.removeErrorListeners();
  pipeline.parser.removeErrorListeners();
  pipeline.parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(mode);
  ParseTavroEntry(pipeline.parser, rule);
  return 0;
}
