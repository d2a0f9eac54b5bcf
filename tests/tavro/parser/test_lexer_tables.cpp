// The lexer's name tables and its ATN: the numbers that the parser, the base
// lexer and the editor tools compare against.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TavroLexer.h"
#include "atn/LexerCustomAction.h"
#include "atn/PredicateTransition.h"
#include "tavro/parser/tavro_char_stream.h"

namespace lexer_tables_test {

namespace {

// One token type as the vocabulary should report it. The literal keeps the single quotes that the
// runtime puts round it, and an empty one marks a type for which the vocabulary has no literal.
struct VocabularyRow {
  size_t type;
  const char* symbolic;
  const char* literal;
};

// Every token type with its symbolic and literal name.
const VocabularyRow kVocabulary[] = {
    {1, "REGEX", ""},
    {2, "T0", "'^'"},
    {3, "T1", "'~'"},
    {4, "T2", "'%'"},
    {5, "T3", "';'"},
    {6, "T4", "'&'"},
    {7, "T5", "'|'"},
    {8, "TAM", "'%='"},
    {9, "TASL", "'<<='"},
    {10, "TASR", "'>>='"},
    {11, "TABA", "'&='"},
    {12, "TABO", "'|='"},
    {13, "TAP", "'^='"},
    {14, "T7", "'<<'"},
    {15, "T11", "'||'"},
    {16, "T12", "'&&'"},
    {17, "T13", "'?\?'"},  // escaped: no trigraph
    {18, "T14", "'?'"},
    {19, "TQIndex", "'?.'"},
    {20, "T15", "'!='"},
    {21, "T16", "'=='"},
    {22, "T17", "'=>'"},
    {23, "T18", "'<='"},
    {24, "T19", "'>='"},
    {25, "T20", "'<'"},
    {26, "T21", "'>'"},
    {27, "T22", "'/'"},
    {28, "T23", "'-'"},
    {29, "T24", "'--'"},
    {30, "T25", "'+'"},
    {31, "T26", "'++'"},
    {32, "T27", "'*'"},
    {33, "T28", "'!'"},
    {34, "T29", "'#'"},
    {35, "T30", "'+='"},
    {36, "T31", "'-='"},
    {37, "T32", "'/='"},
    {38, "T33", "'*='"},
    {39, "T34", "'='"},
    {40, "T35", "':'"},
    {41, "T36", "','"},
    {42, "T37", "'.'"},
    {43, "T38", "'['"},
    {44, "T39", "']'"},
    {45, "T40", "'try'"},
    {46, "T41", "'catch'"},
    {47, "T42", "'is'"},
    {48, "TAS", "'as'"},
    {49, "T43", "'break'"},
    {50, "TCONT", "'continue'"},
    {51, "T44", "'while'"},
    {52, "T45", "'repeat'"},
    {53, "T46", "'until'"},
    {54, "T47", "'if'"},
    {55, "T48", "'else'"},
    {56, "T50", "'for'"},
    {57, "T51", "'function'"},
    {58, "T52", "'null'"},
    {59, "T53", "'false'"},
    {60, "T54", "'true'"},
    {61, "T55", "'in'"},
    {62, "T56", "'return'"},
    {63, "TENUM", "'enum'"},
    {64, "TCLASS", "'class'"},
    {65, "TINTERFACE", "'interface'"},
    {66, "TOVERRIDE", "'override'"},
    {67, "TUNOWNED", "'unowned'"},
    {68, "TWEAK", "'weak'"},
    {69, "TVIRTUAL", "'virtual'"},
    {70, "TEXT", "'extension'"},
    {71, "TOUTLET", "'outlet'"},
    {72, "TDO", "'do'"},
    {73, "TVAR", "'var'"},
    {74, "TRANGE", "'...'"},
    {75, "TRANGEL", "'..<'"},
    {76, "TRANGER", "'..>'"},
    {77, "TNEW", "'new'"},
    {78, "TSWITCH", "'switch'"},
    {79, "TCASE", "'case'"},
    {80, "TDEFAULT", "'default'"},
    {81, "TGET", "'get'"},
    {82, "TSET", "'set'"},
    {83, "TREF", "'ref'"},
    {84, "TSTATIC", "'static'"},
    {85, "TARR", "'[]'"},
    {86, "EXP_OPEN", "'('"},
    {87, "BLOCK_OPEN", "'{'"},
    {88, "EXP_CLOSE", "')'"},
    {89, "BLOCK_CLOSE", "'}'"},
    {90, "NAME", ""},
    {91, "INT", ""},
    {92, "HEX", ""},
    {93, "FLOAT", ""},
    {94, "HEX_FLOAT", ""},
    {95, "WS", ""},
    {96, "SHEBANG", ""},
    {97, "COMMENT", ""},
    {98, "LINE_COMMENT", ""},
    {99, "INTERPOLATED_REGULAR_WSTRING_START", ""},
    {100, "INTERPOLATED_VERBATIM_WSTRING_START", ""},
    {101, "INTERPOLATED_REGULAR_STRING_START", ""},
    {102, "INTERPOLATED_VERBATIM_STRING_START", ""},
    {103, "ONECHAR_STRING", ""},
    {104, "OPEN_BRACE_INSIDE", ""},
    {105, "SIMPLE_NAME", ""},
    {106, "DOUBLE_DOLLAR", "'$$'"},
    {107, "REGULAR_CHAR_INSIDE", ""},
    {108, "VERBATIM_DOUBLE_QUOTE_INSIDE", ""},
    {109, "DOUBLE_QUOTE_INSIDE", ""},
    {110, "REGULAR_STRING_INSIDE", ""},
    {111, "VERBATIM_INSIDE_STRING", ""},
    {112, "CLOSE_BRACE_INSIDE", ""},
    {113, "FORMAT_STRING", ""},
    {114, "DOUBLE_CURLY_CLOSE_INSIDE", "'}}'"},
};

// Gives every test its own lexer over empty input, since the tables and the ATN can be read
// without lexing anything.
class LexerTables : public testing::Test {
 protected:
  // Declared before the lexer, which takes its address: members are built in this order and
  // destroyed in reverse, so the stream outlives the lexer.
  TavroCharStream input{"", TavroInputMode::kUtf8};
  TavroLexer lexer{&input};
};

TEST_F(LexerTables, EveryTokenTypeHasItsNames) {
  const antlr4::dfa::Vocabulary& vocabulary = lexer.getVocabulary();
  // The loop below visits only the rows that exist, so a missing row would pass unnoticed without
  // this count.
  ASSERT_EQ(std::size(kVocabulary), 114u);
  EXPECT_EQ(vocabulary.getMaxTokenType(), 114u);
  for (const VocabularyRow& row : kVocabulary) {
    SCOPED_TRACE(row.symbolic);
    EXPECT_EQ(vocabulary.getSymbolicName(row.type), row.symbolic);
    EXPECT_EQ(vocabulary.getLiteralName(row.type), row.literal);
    // The display name is the literal where there is one and the symbolic name otherwise: '^=' for
    // type 13, but NAME for type 90.
    EXPECT_EQ(vocabulary.getDisplayName(row.type), *row.literal ? row.literal : row.symbolic);
  }
  // Type 0 is the runtime's invalid type. The vocabulary has empty names for it, while
  // getTokenNames gives "<INVALID>" at the same index.
  EXPECT_EQ(vocabulary.getLiteralName(0), "");
  EXPECT_EQ(vocabulary.getSymbolicName(0), "");
  EXPECT_EQ(vocabulary.getSymbolicName(antlr4::Token::EOF), "EOF");
  int literals = 0;
  for (const VocabularyRow& row : kVocabulary) literals += *row.literal != 0;
  // Types 2 to 89 make 88, and '$$' and '}}' bring the total to 90. A token that gains or loses
  // its literal changes this number, which the EveryLiteralIsItsToken test expects too.
  EXPECT_EQ(literals, 90);
}

TEST_F(LexerTables, TokenNamesPreferTheLiteral) {
  const std::vector<std::string>& names = lexer.getTokenNames();
  // Slot 0 belongs to the invalid type, so 114 types need 115 entries and a type indexes its own
  // name without an offset.
  ASSERT_EQ(names.size(), 115u);
  EXPECT_EQ(names[0], "<INVALID>");
  EXPECT_EQ(names[1], "REGEX");
  EXPECT_EQ(names[2], "'^'");
  EXPECT_EQ(names[5], "';'");
  EXPECT_EQ(names[90], "NAME");
  EXPECT_EQ(names[114], "'}}'");
  for (const VocabularyRow& row : kVocabulary) EXPECT_EQ(names[row.type], *row.literal ? row.literal : row.symbolic);
}

TEST_F(LexerTables, RuleNamesKeepTheirIndices) {
  const std::vector<std::string>& rules = lexer.getRuleNames();
  // The sum of 94 token rules, 12 fragments (94 to 105) and 20 more token rules (106 to 125).
  ASSERT_EQ(rules.size(), 126u);
  // Rules 0 to 93 are the token rules of types 1 to 94, in type order.
  for (size_t i = 0; i < 94; ++i) EXPECT_EQ(rules[i], kVocabulary[i].symbolic) << i;
  const std::vector<std::pair<size_t, std::string>> rest = {
      {94, "ExponentPart"},
      {95, "HexExponentPart"},
      {96, "EscapeSequence"},
      {97, "DecimalEscape"},
      {98, "HexEscape"},
      {99, "UtfEscape"},
      {100, "Digit"},
      {101, "HexDigit"},
      {102, "RegularExpressionFirstChar"},
      {103, "RegularExpressionChar"},
      {104, "RegularExpressionClassChar"},
      {105, "RegularExpressionBackslashSequence"},
      {106, "WS"},
      {107, "SHEBANG"},
      {108, "COMMENT"},
      {109, "LINE_COMMENT"},
      {110, "INTERPOLATED_REGULAR_WSTRING_START"},
      {111, "INTERPOLATED_VERBATIM_WSTRING_START"},
      {112, "INTERPOLATED_REGULAR_STRING_START"},
      {113, "INTERPOLATED_VERBATIM_STRING_START"},
      {114, "ONECHAR_STRING"},
      {115, "OPEN_BRACE_INSIDE"},
      {116, "SIMPLE_NAME"},
      {117, "DOUBLE_DOLLAR"},
      {118, "REGULAR_CHAR_INSIDE"},
      {119, "VERBATIM_DOUBLE_QUOTE_INSIDE"},
      {120, "DOUBLE_QUOTE_INSIDE"},
      {121, "REGULAR_STRING_INSIDE"},
      {122, "VERBATIM_INSIDE_STRING"},
      {123, "DOUBLE_CURLY_CLOSE_INSIDE"},
      {124, "CLOSE_BRACE_INSIDE"},
      {125, "FORMAT_STRING"},
  };
  for (const auto& [index, name] : rest) EXPECT_EQ(rules[index], name) << index;

  // Which type each token rule gives; fragments give none (0).
  const antlr4::atn::ATN& atn = lexer.getATN();
  ASSERT_EQ(atn.ruleToTokenType.size(), 126u);
  // Types start at 1 and rules at 0, hence the shift: rule 89 is NAME, type 90.
  for (size_t i = 0; i < 94; ++i) EXPECT_EQ(atn.ruleToTokenType[i], i + 1) << rules[i];
  for (size_t i = 94; i < 106; ++i) EXPECT_EQ(atn.ruleToTokenType[i], 0u) << rules[i];
  // The twelve fragments use up rule indices but no types, so the shift changes from +1 to -11:
  // rule 106, WS, gives type 95.
  for (size_t i = 106; i < 123; ++i) EXPECT_EQ(atn.ruleToTokenType[i], i - 11) << rules[i];
  // The last three rules leave that pattern. DOUBLE_CURLY_CLOSE_INSIDE is rule 123 but has the
  // highest type, 114, where i - 11 would give 112; the two rules after it each get one less than
  // i - 11.
  EXPECT_EQ(atn.ruleToTokenType[123], 114u);
  EXPECT_EQ(atn.ruleToTokenType[124], 112u);
  EXPECT_EQ(atn.ruleToTokenType[125], 113u);
}

TEST_F(LexerTables, ChannelsModesAndGrammar) {
  EXPECT_EQ(lexer.getChannelNames(), (std::vector<std::string>{"DEFAULT_TOKEN_CHANNEL", "HIDDEN"}));
  EXPECT_EQ(lexer.getModeNames(),
            (std::vector<std::string>{"DEFAULT_MODE", "INTERPOLATION_STRING", "INTERPOLATION_FORMAT"}));
  // The constants are positions in the list of mode names above, so reordering the modes would
  // change them.
  EXPECT_EQ(TavroLexer::INTERPOLATION_STRING, 1);
  EXPECT_EQ(TavroLexer::INTERPOLATION_FORMAT, 2);
  EXPECT_EQ(lexer.getGrammarFileName(), "TavroLexer.g4");
}

TEST_F(LexerTables, AtnIsSharedAndHasItsDecisions) {
  const antlr4::atn::ATN& atn = lexer.getATN();
  EXPECT_EQ(atn.getNumberOfDecisions(), 47u);
  // One start state for each of the three modes.
  EXPECT_EQ(atn.modeToStartState.size(), 3u);
  // Format 3 of the serialized ATN, which the 4.9 runtime reads.
  const std::vector<uint16_t> serialized = lexer.getSerializedATN();
  ASSERT_FALSE(serialized.empty());
  EXPECT_EQ(serialized[0], 3u);

  TavroCharStream other{"x", TavroInputMode::kUtf8};
  TavroLexer second(&other);
  // Addresses are compared, not contents: a second lexer has to use the very same tables, and an
  // equal copy made for each lexer would fail here.
  EXPECT_EQ(&second.getATN(), &atn);
  EXPECT_EQ(&second.getVocabulary(), &lexer.getVocabulary());
  EXPECT_EQ(&second.getRuleNames(), &lexer.getRuleNames());
}

TEST_F(LexerTables, ActionsAndPredicatesSitInTheirRules) {
  const antlr4::atn::ATN& atn = lexer.getATN();
  std::vector<std::pair<size_t, size_t>> actions;
  for (const auto& action : atn.lexerActions) {
    // The cast picks out the actions that run code from the grammar. Commands that the runtime
    // carries out itself, such as skip or a channel change, have other classes and are passed
    // over.
    if (auto custom = std::dynamic_pointer_cast<antlr4::atn::LexerCustomAction>(action)) {
      actions.emplace_back(custom->getRuleIndex(), custom->getActionIndex());
    }
  }
  // Pairs of rule and action index, in the order of the ATN's list. Rule 6 is '|', 86 and 88 are
  // the braces, 110 to 113 the string starts, 115 is OPEN_BRACE_INSIDE, 120 DOUBLE_QUOTE_INSIDE
  // and 124 CLOSE_BRACE_INSIDE. A rule inserted earlier in the grammar shifts the indices after
  // it.
  EXPECT_EQ(actions,
            (std::vector<std::pair<size_t, size_t>>{
                {6, 0}, {86, 1}, {88, 2}, {110, 3}, {111, 4}, {112, 5}, {113, 6}, {115, 7}, {120, 8}, {124, 9}}));

  // A set, because one predicate may sit on several transitions and the order of the states does
  // not matter.
  std::set<std::pair<size_t, size_t>> predicates;
  for (antlr4::atn::ATNState* state : atn.states) {
    // The state list may hold empty slots, which have no transitions to look at.
    if (state == nullptr) continue;
    for (size_t i = 0; i < state->transitions.size(); ++i) {
      if (auto* p = dynamic_cast<const antlr4::atn::PredicateTransition*>(state->transitions[i])) {
        predicates.emplace(p->ruleIndex, p->predIndex);
      }
    }
  }
  // Rule 0 is REGEX. The others come in two pairs: 118 and 121 match the inside of regular
  // strings, 119 and 122 that of verbatim ones.
  EXPECT_EQ(predicates, (std::set<std::pair<size_t, size_t>>{{0, 0}, {118, 1}, {119, 2}, {121, 3}, {122, 4}}));
}

// Calls the predicates directly, without lexing, so the answers depend only on the state of a
// fresh lexer and on the flag set by hand below.
TEST_F(LexerTables, PredicatesReadTheStringState) {
  // Rule and predicate index as the generated dispatch receives them.
  EXPECT_TRUE(lexer.sempred(nullptr, 0, 0));  // nothing lexed yet: a slash may open a regex
  EXPECT_TRUE(lexer.sempred(nullptr, 118, 1));
  EXPECT_FALSE(lexer.sempred(nullptr, 119, 2));
  EXPECT_TRUE(lexer.sempred(nullptr, 121, 3));
  EXPECT_FALSE(lexer.sempred(nullptr, 122, 4));
  // Changing this one flag turns all four answers round, so the two pairs exclude each other: a
  // doubled quote is a single token only in a verbatim string, and a backslash escape only in a
  // regular one.
  lexer.inVerbatim = true;
  EXPECT_FALSE(lexer.sempred(nullptr, 118, 1));
  EXPECT_TRUE(lexer.sempred(nullptr, 119, 2));
  EXPECT_FALSE(lexer.sempred(nullptr, 121, 3));
  EXPECT_TRUE(lexer.sempred(nullptr, 122, 4));
  // A rule without predicates answers true.
  EXPECT_TRUE(lexer.sempred(nullptr, 89, 0));
}

}  // namespace

}  // namespace lexer_tables_test
