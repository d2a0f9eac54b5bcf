// What the lexer makes of source text, as token dumps: symbolic name, "/1"
// for the hidden channel, text.
#include <gtest/gtest.h>

#include <string>

#include "TavroLexer.h"
#include "tavro/parser/tavro_char_stream.h"
#include "tavro/parser/tavro_tokens.h"

namespace lexer_tokens_test {

namespace {

// One source text and the full dump expected for it. The cases using this type must also lex
// without errors, as ExpectDumps checks that as well.
struct DumpCase {
  const char* source;
  const char* tokens;
};

// Lexes the cases one by one, from begin up to but not including end. The checks are EXPECTs, so a
// failing case does not hide those after it.
void ExpectDumps(const DumpCase* begin, const DumpCase* end) {
  for (const DumpCase* c = begin; c != end; ++c) {
    const TavroTokenList list = LexTavro(c->source);
    EXPECT_EQ(DumpTavroTokens(list), c->tokens) << "source: " << c->source;
    // The streamed text is evaluated only when the check fails, so errors[0] is read only if there
    // is an error.
    EXPECT_TRUE(list.errors.empty()) << "source: " << c->source << " first error: " << list.errors[0].message;
    // The dump leaves out the end token, so its presence at the back of the list is checked
    // separately.
    EXPECT_EQ(list.tokens.back().type, kTavroEofType);
  }
}

TEST(LexerTokens, KeywordsNamesAndOperators) {
  // The longest match wins, which makes "iffy" a name and not 'if' with a rest. There is no token
  // for two closing angle brackets, so "a >> 2" gives T21 twice, while ">>=", "<<" and "<<=" are
  // single tokens. Likewise "a..b" gives two dots, as only the three-character ranges have tokens.
  const DumpCase cases[] = {
      {"if", "T47 'if'"},
      {"iffy", "NAME 'iffy'"},
      {"get set ref static", "TGET 'get' TSET 'set' TREF 'ref' TSTATIC 'static'"},
      {"try catch repeat until function", "T40 'try' T41 'catch' T45 'repeat' T46 'until' T51 'function'"},
      {"_a1 A_", "NAME '_a1' NAME 'A_'"},
      {"L", "NAME 'L'"},
      {"a >> 2", "NAME 'a' T21 '>' T21 '>' INT '2'"},
      {"x >>= 1", "NAME 'x' TASR '>>=' INT '1'"},
      {"a<<b <<= c", "NAME 'a' T7 '<<' NAME 'b' TASL '<<=' NAME 'c'"},
      {"a..b", "NAME 'a' T37 '.' T37 '.' NAME 'b'"},
      {"[] [ ]", "TARR '[]' T38 '[' T39 ']'"},
      {"a?.b ?? c", "NAME 'a' TQIndex '?.' NAME 'b' T13 '?\?' NAME 'c'"},
      {"x=>y", "NAME 'x' T17 '=>' NAME 'y'"},
      {"a||b&&!c", "NAME 'a' T11 '||' NAME 'b' T12 '&&' T28 '!' NAME 'c'"},
      {"i++ --j", "NAME 'i' T26 '++' T24 '--' NAME 'j'"},
      {"#", "T29 '#'"},
  };
  ExpectDumps(std::begin(cases), std::end(cases));
}

// Each token with a literal lexes from that literal alone, and a keyword
// with one more letter is a name.
TEST(LexerTokens, EveryLiteralIsItsToken) {
  // Even empty text yields the end token, which is why a lone literal below must give two tokens.
  const TavroTokenList none = LexTavro("");
  ASSERT_EQ(none.tokens.size(), 1u);
  TavroCharStream input("", TavroInputMode::kUtf8);
  TavroLexer lexer(&input);
  const antlr4::dfa::Vocabulary& vocabulary = lexer.getVocabulary();
  int literals = 0;
  for (size_t type = 1; type <= 114; ++type) {
    std::string literal = vocabulary.getLiteralName(type);
    if (literal.empty()) continue;
    // Counted before the two exceptions are skipped, so the total of 90 includes them although
    // only 88 literals are lexed.
    ++literals;
    // Only inside strings and formats; at the top level '$' matches nothing
    // and '}}' is two braces.
    if (type == TavroLexer::DOUBLE_DOLLAR || type == TavroLexer::DOUBLE_CURLY_CLOSE_INSIDE) continue;
    // Takes off the quotes that the vocabulary puts round a literal: '%=' in quotes becomes the
    // two characters to lex.
    literal = literal.substr(1, literal.size() - 2);
    const TavroTokenList list = LexTavro(literal);
    // Stops here on a wrong count, as the next checks read tokens[0].
    ASSERT_EQ(list.tokens.size(), 2u) << literal;
    EXPECT_EQ(list.tokens[0].type, static_cast<int>(type)) << literal;
    EXPECT_EQ(list.tokens[0].text, literal);
    // Only keywords start with a letter; adding x to an operator would give two tokens, not a
    // longer name.
    if (isalpha(static_cast<unsigned char>(literal[0]))) {
      EXPECT_EQ(DumpTavroTokens(LexTavro(literal + "x")), "NAME '" + literal + "x'");
    }
  }
  EXPECT_EQ(literals, 90);
}

TEST(LexerTokens, NumberShapes) {
  // A decimal point belongs to a number only if a digit stands on both sides, so "1...5" keeps its
  // range operator, and "1." and ".5" fall into two tokens. The suffix d is accepted in lower case
  // only, hence FLOAT and NAME for "1.5D". A hexadecimal fraction needs its p exponent: without
  // one, "0x1.8" is HEX, a dot and INT. A sign in front is an operator of its own.
  const DumpCase cases[] = {
      {"1...5", "INT '1' TRANGE '...' INT '5'"},
      {"1..<5", "INT '1' TRANGEL '..<' INT '5'"},
      {"1..>5", "INT '1' TRANGER '..>' INT '5'"},
      {"1.5", "FLOAT '1.5'"},
      {"1.", "INT '1' T37 '.'"},
      {".5", "T37 '.' INT '5'"},
      {"10L 7l", "INT '10L' INT '7l'"},
      {"1.5d", "FLOAT '1.5d'"},
      {"1e5 2E-3d 3.0e+1", "FLOAT '1e5' FLOAT '2E-3d' FLOAT '3.0e+1'"},
      {"1.5D", "FLOAT '1.5' NAME 'D'"},
      {"0x1Fl 0XaB", "HEX '0x1Fl' HEX '0XaB'"},
      {"0x1.8p3", "HEX_FLOAT '0x1.8p3'"},
      {"0x.8p-2d", "HEX_FLOAT '0x.8p-2d'"},
      {"0x1P+4 0x1.p1", "HEX_FLOAT '0x1P+4' HEX_FLOAT '0x1.p1'"},
      {"0x1.8", "HEX '0x1' T37 '.' INT '8'"},
      {"-1", "T23 '-' INT '1'"},
  };
  ExpectDumps(std::begin(cases), std::end(cases));
}

// The same slash is a division or the start of a regex depending on the last token on the default
// channel, so most rows put a different token in front of it.
TEST(LexerTokens, RegularExpressionsOnlyWhereAnOperandCanStart) {
  // A regex takes at most one flag letter here, so "/ab/gi" leaves the i as a name. In "= /a\n/"
  // the '=' would allow a regex, but its body cannot cross the line break, so the first slash
  // becomes T22; the second follows a name and divides.
  const DumpCase cases[] = {
      {"x = /ab+c/i", "NAME 'x' T34 '=' REGEX '/ab+c/i'"},
      {"/ab/gi", "REGEX '/ab/g' NAME 'i'"},
      {"f(/a/, /b/)", "NAME 'f' EXP_OPEN '(' REGEX '/a/' T36 ',' REGEX '/b/' EXP_CLOSE ')'"},
      {"a / b / c", "NAME 'a' T22 '/' NAME 'b' T22 '/' NAME 'c'"},
      {"f(x) / 2 / 3", "NAME 'f' EXP_OPEN '(' NAME 'x' EXP_CLOSE ')' T22 '/' INT '2' T22 '/' INT '3'"},
      // After ']' a slash divides too.
      {"a[0] / 2 / 3", "NAME 'a' T38 '[' INT '0' T39 ']' T22 '/' INT '2' T22 '/' INT '3'"},
      {"1 / 2 / 3", "INT '1' T22 '/' INT '2' T22 '/' INT '3'"},
      {"true / x /", "T54 'true' T22 '/' NAME 'x' T22 '/'"},
      {"i++ / x /", "NAME 'i' T26 '++' T22 '/' NAME 'x' T22 '/'"},
      {"{} / x /", "BLOCK_OPEN '{' BLOCK_CLOSE '}' T22 '/' NAME 'x' T22 '/'"},
      // The slash after a string, a character or a regex opens one.
      {R"("s" /x/)",
       R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 's' DOUBLE_QUOTE_INSIDE '"' REGEX '/x/')"},
      {"'c' /x/", "ONECHAR_STRING '\\'c\\'' REGEX '/x/'"},
      {"/a/ /b/", "REGEX '/a/' REGEX '/b/'"},
      // Hidden and skipped text between two tokens changes nothing.
      {"a /* c */ / b /", "NAME 'a' COMMENT/1 '/* c */' T22 '/' NAME 'b' T22 '/'"},
      {"= // c\n /b/", "T34 '=' LINE_COMMENT/1 '// c' REGEX '/b/'"},
      // Bodies: classes hold slashes, escapes hold anything; no line break.
      {"= /[/]\\//", "T34 '=' REGEX '/[/]\\\\//'"},
      {"= /a\n/", "T34 '=' T22 '/' NAME 'a' T22 '/'"},
      {"/*c*/", "COMMENT/1 '/*c*/'"},
      {"x /= 2", "NAME 'x' T32 '/=' INT '2'"},
  };
  ExpectDumps(std::begin(cases), std::end(cases));
}

TEST(LexerTokens, HiddenTextAndCharacters) {
  // The dump escapes backslashes, single quotes and line breaks, which C++ escapes once more: a
  // token holding 'a' with its quotes is written '\\'a\\'' here. Comments do not nest, so the
  // first closing mark ends the outer one, and the rest lexes as a name, '*' and '/'. Whitespace
  // leaves no token at all, while comments and shebang lines stay in the list on channel 1. A
  // shebang is also accepted on a later line.
  const DumpCase cases[] = {
      {"#!run\na\n#!again\nb", "SHEBANG/1 '#!run' NAME 'a' SHEBANG/1 '#!again' NAME 'b'"},
      {"a/* x\n y */b", "NAME 'a' COMMENT/1 '/* x\\n y */' NAME 'b'"},
      {"/* a /* b */ c */", "COMMENT/1 '/* a /* b */' NAME 'c' T27 '*' T22 '/'"},
      {" \t\r\n\f a", "NAME 'a'"},
      {"'a' '\\n' ''' '\n'",
       "ONECHAR_STRING '\\'a\\'' ONECHAR_STRING '\\'\\\\n\\'' ONECHAR_STRING '\\'\\'\\'' "
       "ONECHAR_STRING '\\'\\n\\''"},
      {"'\\x41' '\\u{263A}' '\\65'",
       "ONECHAR_STRING '\\'\\\\x41\\'' ONECHAR_STRING '\\'\\\\u{263A}\\'' "
       "ONECHAR_STRING '\\'\\\\65\\''"},
  };
  ExpectDumps(std::begin(cases), std::end(cases));
}

TEST(LexerTokens, StringsAndEscapes) {
  // In a verbatim string a backslash is plain text, so the quote after it still ends the string,
  // and a doubled quote is a token of its own. A decimal escape takes three digits in "\123" but
  // only two in "\456", whose 6 becomes ordinary text. An unknown escape such as \z is still one
  // REGULAR_CHAR_INSIDE, and a regular string may run over a line break.
  const DumpCase cases[] = {
      {R"("ab")", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'ab' DOUBLE_QUOTE_INSIDE '"')"},
      {R"(L"w")", R"(INTERPOLATED_REGULAR_WSTRING_START 'L"' REGULAR_STRING_INSIDE 'w' DOUBLE_QUOTE_INSIDE '"')"},
      {R"(@"v\")", R"(INTERPOLATED_VERBATIM_STRING_START '@"' VERBATIM_INSIDE_STRING 'v\\' DOUBLE_QUOTE_INSIDE '"')"},
      {R"(@L"")", R"(INTERPOLATED_VERBATIM_WSTRING_START '@L"' DOUBLE_QUOTE_INSIDE '"')"},
      {R"(@"a""b")", R"(INTERPOLATED_VERBATIM_STRING_START '@"' VERBATIM_INSIDE_STRING 'a' )"
                     R"(VERBATIM_DOUBLE_QUOTE_INSIDE '""' VERBATIM_INSIDE_STRING 'b' DOUBLE_QUOTE_INSIDE '"')"},
      // In a regular string two quotes end it and start another.
      {R"("a""b")", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'a' DOUBLE_QUOTE_INSIDE '"' )"
                    R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'b' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("\123")", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_CHAR_INSIDE '\\123' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("\456")", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_CHAR_INSIDE '\\45' )"
                    R"(REGULAR_STRING_INSIDE '6' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("\u{41}\x7e\"\z")", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_CHAR_INSIDE '\\u{41}' )"
                              R"(REGULAR_CHAR_INSIDE '\\x7e' REGULAR_CHAR_INSIDE '\\"' REGULAR_CHAR_INSIDE '\\z' )"
                              R"(DOUBLE_QUOTE_INSIDE '"')"},
      {"\"a\\\nb\"", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'a' REGULAR_CHAR_INSIDE '\\\n' )"
                     R"(REGULAR_STRING_INSIDE 'b' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("$name $$ $_1")",
       R"(INTERPOLATED_REGULAR_STRING_START '"' SIMPLE_NAME '$name' REGULAR_STRING_INSIDE ' ' )"
       R"(DOUBLE_DOLLAR '$$' REGULAR_STRING_INSIDE ' ' SIMPLE_NAME '$_1' DOUBLE_QUOTE_INSIDE '"')"},
      {"\"two\nlines\"", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'two\nlines' )"
                         R"(DOUBLE_QUOTE_INSIDE '"')"},
      // Left open at the end: the tokens so far, then the end.
      {R"("open ${x)", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'open ' )"
                       R"(OPEN_BRACE_INSIDE '${' NAME 'x')"},
  };
  // The unclosed string passes the no-error check in here too: reaching the end of the input
  // inside a string or an interpolation is not a lexing error.
  ExpectDumps(std::begin(cases), std::end(cases));
}

// The brace that ends an interpolation is put on the hidden channel, shown as "/1", while braces
// opened inside the expression stay on the default one: "${ {1} }" gives BLOCK_CLOSE and then
// BLOCK_CLOSE/1.
TEST(LexerTokens, Interpolations) {
  // The same '|' is an operator or the start of a format, depending on what a look-ahead meets
  // first. In "${a|b|c}" the first bar meets another bar and stays an operator; the second meets
  // '}' and starts the format c. In "${f(a|b)}" the ')' comes first, so there is no format. Within
  // a format '}}' is text and a single '}' closes it, so "${x|}}}" holds the format text '}}'.
  const DumpCase cases[] = {
      {R"("a${x+1}b")",
       R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE 'a' OPEN_BRACE_INSIDE '${' )"
       R"(NAME 'x' T25 '+' INT '1' BLOCK_CLOSE/1 '}' REGULAR_STRING_INSIDE 'b' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${v|0.00}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'v' T5 '|' )"
                         R"(FORMAT_STRING '0.00' CLOSE_BRACE_INSIDE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      // The first '}', '|' or ')' after a '|' decides.
      {R"("${a|b|c}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'a' T5 '|' NAME 'b' )"
                        R"(T5 '|' FORMAT_STRING 'c' CLOSE_BRACE_INSIDE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${f(a|b)}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'f' EXP_OPEN '(' )"
                         R"(NAME 'a' T5 '|' NAME 'b' EXP_CLOSE ')' BLOCK_CLOSE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${x|}}}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'x' T5 '|' )"
                       R"(FORMAT_STRING '}}' CLOSE_BRACE_INSIDE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${x|a}}b}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'x' T5 '|' )"
                         R"(FORMAT_STRING 'a' FORMAT_STRING '}}' FORMAT_STRING 'b' CLOSE_BRACE_INSIDE/1 '}' )"
                         R"(DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${x|}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'x' T5 '|' )"
                     R"(CLOSE_BRACE_INSIDE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${ {1} }")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' BLOCK_OPEN '{' INT '1' )"
                        R"(BLOCK_CLOSE '}' BLOCK_CLOSE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      // A format ends at its first single '}', whatever braces were open.
      {R"("${ {a|x} y}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' BLOCK_OPEN '{' NAME 'a' )"
                           R"(T5 '|' FORMAT_STRING 'x' CLOSE_BRACE_INSIDE/1 '}' REGULAR_STRING_INSIDE ' y}' )"
                           R"(DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' BLOCK_CLOSE/1 '}' )"
                   R"(DOUBLE_QUOTE_INSIDE '"')"},
      {R"("${a}${b}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'a' BLOCK_CLOSE/1 '}' )"
                        R"(OPEN_BRACE_INSIDE '${' NAME 'b' BLOCK_CLOSE/1 '}' DOUBLE_QUOTE_INSIDE '"')"},
      // A verbatim string inside a regular one's interpolation: after it the
      // outer string's escapes are escapes again.
      {R"("${@"v\${y}"}\n")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' )"
                              R"(INTERPOLATED_VERBATIM_STRING_START '@"' VERBATIM_INSIDE_STRING 'v\\' )"
                              R"(OPEN_BRACE_INSIDE '${' NAME 'y' BLOCK_CLOSE/1 '}' DOUBLE_QUOTE_INSIDE '"' )"
                              R"(BLOCK_CLOSE/1 '}' REGULAR_CHAR_INSIDE '\\n' DOUBLE_QUOTE_INSIDE '"')"},
      // A slash may open a regex right after '${'.
      {R"("${/a/}")", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' REGEX '/a/' BLOCK_CLOSE/1 '}' )"
                      R"(DOUBLE_QUOTE_INSIDE '"')"},
      // Outside every string '|' and braces are plain tokens.
      {"a |} b", "NAME 'a' T5 '|' BLOCK_CLOSE '}' NAME 'b'"},
      {"{ a | b }", "BLOCK_OPEN '{' NAME 'a' T5 '|' NAME 'b' BLOCK_CLOSE '}'"},
      // The input ends before the look-ahead decides: no format.
      {R"("${a|b)", R"(INTERPOLATED_REGULAR_STRING_START '"' OPEN_BRACE_INSIDE '${' NAME 'a' T5 '|' NAME 'b')"},
  };
  ExpectDumps(std::begin(cases), std::end(cases));
}

// Lexing goes on after text that fits no rule, so the tokens around it are checked together with
// the message.
TEST(LexerTokens, TextNoRuleMatchesIsReportedAndDropped) {
  struct ErrorCase {
    const char* source;
    const char* tokens;
    const char* error;
  };
  // The message holds the text up to the character where matching failed;
  // that character is dropped too.
  const ErrorCase cases[] = {
      {R"("\u0041")", R"(INTERPOLATED_REGULAR_STRING_START '"' REGULAR_STRING_INSIDE '041' DOUBLE_QUOTE_INSIDE '"')",
       R"(token recognition error at: '\u0')"},
      {R"("$5")", R"(INTERPOLATED_REGULAR_STRING_START '"' DOUBLE_QUOTE_INSIDE '"')",
       "token recognition error at: '$5'"},
      {"a @ b", "NAME 'a' NAME 'b'", "token recognition error at: '@ '"},
      {"a @b", "NAME 'a'", "token recognition error at: '@b'"},
      {"a \v b", "NAME 'a' NAME 'b'", "token recognition error at: '\v'"},
      {"x = \xC3\xA9", "NAME 'x' T34 '='", "token recognition error at: '\xC3\xA9'"},
  };
  for (const ErrorCase& c : cases) {
    const TavroTokenList list = LexTavro(c.source);
    EXPECT_EQ(DumpTavroTokens(list), c.tokens) << c.source;
    // Text dropped in one go counts as one error, even if it is several characters long. The
    // ASSERT also guards errors[0] below.
    ASSERT_EQ(list.errors.size(), 1u) << c.source;
    EXPECT_EQ(list.errors[0].message, c.error);
  }
}

TEST(LexerTokens, PositionsCountCharacters) {
  const TavroTokenList list = LexTavro("a\n  \"\xC3\xA9${b}\"");
  // Seven tokens and the end; the hidden '}' counts as well.
  ASSERT_EQ(list.tokens.size(), 8u);
  const TavroTokenInfo& b = list.tokens[4];
  EXPECT_EQ(b.text, "b");
  EXPECT_EQ(b.line, 2u);
  EXPECT_EQ(b.column, 6u);
  EXPECT_EQ(b.start, 8u);
  // The stop is inclusive, so a token of one character starts and stops at the same index.
  EXPECT_EQ(b.stop, 8u);
  EXPECT_EQ(list.tokens[2].text, "\xC3\xA9");
  EXPECT_EQ(list.tokens[2].start, 5u);
  EXPECT_EQ(list.tokens[2].stop, 5u);
}

// '}}' in a format is retyped; its own type never reaches the tokens.
TEST(LexerTokens, DoubleCurlyIsAFormatString) {
  // Five closing braces follow the bar: two pairs become two format strings and the fifth closes
  // the interpolation.
  const TavroTokenList list = LexTavro(R"("${x|}}}}}")");
  int formats = 0;
  for (const TavroTokenInfo& token : list.tokens) {
    EXPECT_NE(token.type, TavroLexer::DOUBLE_CURLY_CLOSE_INSIDE);
    // Adds 1 for a match, as the comparison converts to int.
    formats += token.type == TavroLexer::FORMAT_STRING;
  }
  EXPECT_EQ(formats, 2);
}

}  // namespace

}  // namespace lexer_tokens_test
