// The syntax-error listener: the logged line with its caret, the records in
// the check context, lexer errors, and what each entry does after errors.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/log.h"
#include "support/log_capture.h"
#include "tavro/frontend/error_listener.h"
#include "tavro/frontend/frontend_fixture.h"
#include "tavro/parser/tavro_tokens.h"

namespace {

// Drives the syntax-error listener by hand with chosen positions, then through the build entries
// with broken text, and checks the log lines and the records left in a CheckContext. The fixture
// saves the global LogLevel before a test and restores it afterwards, so a test may change the
// level freely. It starts at info because the listener logs nothing at kLogWarning. BadInput
// builds on the same fixture and sends damaged text through the build entries in turn. Trees from
// a successful build stay in its CompileResult until DeleteCompileResult releases them.
class SyntaxErrors : public FrontendTest {
 protected:
  int32_t savedLevel = 0;
  void SetUp() override {
    savedLevel = LogLevel;
    SetLogLevel(kLogInfo);
  }
  void TearDown() override { SetLogLevel(savedLevel); }
};

TEST_F(SyntaxErrors, TheLoggedLineAndCaret) {
  // The caret line is padded to the column, plus three spaces for a tab before it. In the tab row
  // two tabs stand before column 3, so 3 + 2 * 3 = 9 spaces precede the '#'.
  const struct {
    const char* name;
    const char* text;
    // The line counts from 1 and the column from 0, as the ANTLR runtime reports them.
    size_t line, column;
    const char* logged;  // empty: no line
  } cases[] = {
      {"line 1 from its first character", "abc\ndef", 1, 0, "line 1: oops:\nabc\n#"},
      {"a last line without a line end", "abc\ndef", 2, 1, "line 2: oops:\ndef\n #"},
      {"an empty first line", "\nxyz", 1, 0, "line 1: oops:\n\n#"},
      {"after a leading line end", "\nxyz", 2, 2, "line 2: oops:\nxyz\n  #"},
      {"each tab moves the caret three further", "\t\tx = ;", 1, 3, "line 1: oops:\n\t\tx = ;\n         #"},
      {"at the line's end", "abc\n", 1, 3, "line 1: oops:\nabc\n   #"},
      {"one past the line's end: the empty marker", "abc\n", 1, 4, "line 1: oops:\nabc\n    "},
      {"further past: one marker again", "abc\n", 1, 6, "line 1: oops:\nabc\n      #"},
      {"a carriage return stays in the line", "ab\r\ncd", 1, 0, "line 1: oops:\nab\r\n#"},
      {"a line the table does not have", "abc", 2, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckContext sink;
    // A new listener per row, so neither hasError nor the line table carries over.
    ErrorListener listener(c.text, &sink);
    TLogCapture log(kLogInfo);
    // The recognizer, the token and the exception are null: the logged text needs only the source,
    // the position and the message.
    listener.syntaxError(nullptr, nullptr, c.line, c.column, "oops", nullptr);
    if (*c.logged == '\0') {
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], c.logged);
    }
    // The flag and the record are checked for the row without a logged line too: they do not
    // depend on the log.
    EXPECT_TRUE(listener.hasError);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].severity, kCompileWarning);
  }
}

TEST_F(SyntaxErrors, BelowLevelTwoOnlyTheRecordAndTwoErrorsShareOneLineTable) {
  CheckContext sink;
  ErrorListener listener("a\nb\nc", &sink);
  SetLogLevel(kLogWarning);
  {
    // The capture is opened at kLogMax while the global level stays at kLogWarning, so it is the
    // level that keeps the line out.
    TLogCapture log(kLogMax);
    listener.syntaxError(nullptr, nullptr, 2, 0, "first", nullptr);
    EXPECT_TRUE(log.lines.empty());
  }
  const std::vector<int64_t> table = listener.lineEnds;
  EXPECT_EQ(table, (std::vector<int64_t>{-1, 1, 3, 5}));
  SetLogLevel(kLogInfo);
  TLogCapture log(kLogInfo);
  listener.syntaxError(nullptr, nullptr, 3, 0, "second", nullptr);
  // The second error must find the table as the first left it; entries added twice would shift the
  // line lookup.
  EXPECT_EQ(listener.lineEnds, table);
  ASSERT_EQ(sink.errors.size(), 2u);
  EXPECT_EQ(sink.errors[0].message, "first");
  EXPECT_EQ(sink.errors[1].message, "second");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "line 3: second:\nc\n#");
}

TEST_F(SyntaxErrors, RecordsSitAtTheOffendingToken) {
  // class C { int ; }: tokens class C { int ; } EOF; the error is at ';' (4).
  CompileResult result;
  // A project build is all or nothing: one syntax error makes it return false and leave no
  // classes, although the record itself is only a warning.
  EXPECT_FALSE(BuildProjectTrees("class C { int ; }", ctx, result));
  EXPECT_TRUE(result.classes.empty());
  ASSERT_FALSE(ctx.errors.empty());
  EXPECT_EQ(ctx.errors[0].severity, kCompileWarning);
  EXPECT_EQ(ctx.errors[0].span, TokenSpan(4, 4));
  // Colouring builds what recovery leaves.
  ctx.errors.clear();
  // The same kind of damage does not fail a colouring build, so success here says nothing about
  // the text being free of errors.
  EXPECT_TRUE(BuildColouringTrees("class C { int ; void f() { } }", ctx, result));
  EXPECT_FALSE(ctx.errors.empty());
  ASSERT_EQ(result.classes.size(), 1u);
  EXPECT_EQ(result.classes[0]->name, "C");
  DeleteCompileResult(result);
}

TEST_F(SyntaxErrors, MessagesNameTokensInTheSourcesWords) {
  // INT and HEX both turn into "a number" and the two string-text tokens into "string text", and a
  // repeated word is listed once. Quoted source text stays as it is, so 'NAME' in quotes is not
  // translated, but '<EOF>' is replaced together with its quotes.
  const struct {
    const char* parser;
    const char* words;
  } rows[] = {
      {"mismatched input 'x' expecting {NAME, INT, HEX, '}'}",
       "mismatched input 'x' expecting {a name, a number, '}'}"},
      {"expecting {OPEN_BRACE_INSIDE, SIMPLE_NAME, '$$', REGULAR_CHAR_INSIDE, REGULAR_STRING_INSIDE}",
       "expecting {'${', '$name', '$$', string text}"},
      {"missing NAME at '('", "missing a name at '('"},
      {"mismatched input '<EOF>' expecting {',', '}'}", "mismatched input the end of the text expecting {',', '}'}"},
      {"extraneous input 'NAME' expecting <EOF>", "extraneous input 'NAME' expecting the end of the text"},
      {"token recognition error at: '\x01'", "token recognition error at: '\x01'"},
  };
  for (const auto& row : rows) EXPECT_EQ(InSourceWords(row.parser), row.words) << row.parser;
  // Broken sources: no record names a grammar token.
  const char* sources[] = {"class P { static void F() { int x = 1 } }", "class P { static void F() { x = ; } }",
                           "class P { static void F() { string s = \"${\"; } }", "class P { int f( }",
                           "class P { static void F() { if { } } }"};
  for (const char* source : sources) {
    ctx.errors.clear();
    CompileResult result;
    EXPECT_FALSE(BuildProjectTrees(source, ctx, result)) << source;
    DeleteCompileResult(result);
    ASSERT_FALSE(ctx.errors.empty()) << source;
    // This is a plain case-sensitive search over the whole message, which may quote the source. A
    // new source must therefore not contain these words itself.
    for (const CompileError& e : ctx.errors)
      for (const char* name : {"NAME", "INT", "OPEN_BRACE_INSIDE", "SIMPLE_NAME", "REGULAR_", "DOUBLE_QUOTE_INSIDE"})
        EXPECT_EQ(e.message.find(name), std::string::npos) << source << ": " << e.message;
  }
}

TEST_F(SyntaxErrors, ALexerErrorStopsAProjectCompile) {
  // The stray character is dropped by the lexer; the error sits at the
  // index of the token that follows it (class C { } class: 4).
  CompileResult result;
  TLogCapture log(kLogInfo);
  // The space after \x01 also ends the hex escape; without it the 'c' of class would be read as
  // another hex digit.
  EXPECT_FALSE(BuildProjectTrees("class C { } \x01 class D { }", ctx, result));
  EXPECT_TRUE(result.classes.empty());
  ASSERT_EQ(ctx.errors.size(), 1u) << Messages();
  EXPECT_EQ(ctx.errors[0].severity, kCompileWarning);
  EXPECT_EQ(ctx.errors[0].span, TokenSpan(4, 4));
  EXPECT_EQ(log.Count("token recognition error"), 1) << log.Joined();
  ctx.errors.clear();
  // The snippet entry reports the same failure as a null tree, so there is nothing to delete.
  EXPECT_EQ(BuildSnippetTree("x = 1; \x01", ctx), nullptr);
  EXPECT_EQ(ctx.errors.size(), 1u);
}

TEST_F(SyntaxErrors, TooDeepTextGivesOneErrorAndNoTree) {
  std::string deep = "class C { int f() { return ";
  for (int i = 0; i < 200; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 200; ++i) deep += ")";
  deep += "; } }";
  CompileResult result;
  EXPECT_FALSE(BuildProjectTrees(deep, ctx, result));
  EXPECT_TRUE(result.classes.empty());
  ASSERT_EQ(ctx.errors.size(), 1u) << Messages();
  // Depth is an error, unlike the syntax errors above, which are recorded as warnings.
  EXPECT_EQ(ctx.errors[0].severity, kCompileError);
  // Within the setting the same text builds.
  ctx.errors.clear();
  TavroBuildOptions roomy;
  // The limit belongs to the options of one call, so raising it here leaves the other builds at
  // the default.
  roomy.maxParseDepth = 2000;
  EXPECT_TRUE(BuildProjectTrees(deep, ctx, result, roomy)) << Messages();
  DeleteCompileResult(result);
}

TEST_F(SyntaxErrors, TheStackTraceLineHonoursItsFlag) {
  TLogCapture log(kLogInfo);
  LogScriptStackTrace(0x40, [] { return std::string("P.Run"); });
  EXPECT_TRUE(log.lines.empty());
  LogScriptStackTrace(0, [] { return std::string("P.Run"); });
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "P.Run");
  SetLogLevel(kLogWarning);
  LogScriptStackTrace(0, [] { return std::string("P.Run"); });
  // Still the one line from the second call: at kLogWarning the third adds nothing, even with a
  // flag value of 0.
  EXPECT_EQ(log.lines.size(), 1u);
}

// Every entry over damaged text: no crash, no leak, and a failed build says
// why in the check context.
class BadInput : public SyntaxErrors {
 protected:
  // Gives each entry its own CheckContext, so that a failure cannot pass on an error recorded by
  // an earlier entry. Only the project and snippet builds are held to reporting a reason; for the
  // others it is enough to return.
  void AllEntries(const std::string& text) {
    SCOPED_TRACE(text);
    CheckContext project;
    CompileResult result;
    if (!BuildProjectTrees(text, project, result)) {
      EXPECT_FALSE(project.errors.empty());
    }
    // Needed even after a failed build, because the colouring build below fills the same result.
    DeleteCompileResult(result);
    CheckContext colouring;
    BuildColouringTrees(text, colouring, result);
    DeleteCompileResult(result);
    CheckContext snippet;
    BlockNode* block = BuildSnippetTree(text, snippet);
    if (block == nullptr) {
      EXPECT_FALSE(snippet.errors.empty());
    }
    delete block;
    CheckContext typeText;
    BuildTypeText(text, typeText);
    BuildSignatureText(text);
  }
};

// Each source must lex without errors, as the cutting test asserts. The random test picks one with
// i % 5, so that number has to follow the length of this list.
const char* const kSources[] = {
    "class C { int x; void f() {} static void g() {} C() {} ~C {} static {} }",
    "class B<T, U> : A, I { T b<T>() { return x; } int P => 3; int Q { get; set; } = 5; "
    "int R { get { return 1; } set { } } }",
    "interface I { int n(int a); } enum E { A, B = 0x10, C } extension string { static int T(string s) { return 2; } }",
    "class P { static int Run() { int n = 0; for i in 0...10 { n = n + i; } int[] a = [100, 200];"
    " for x in a { n += x; } switch n { case 1, 'a', \"s${q}\", E.A: f(); default: g(); } return n; } }",
    "class P { void f() { var g = [weak self, k!] (int x) => x * 2; h(x => x, { return 1; }); a?.b<int>(c)[i] = ref d;"
    " if a { } else if b { } else { } do { g(); } while c; while c { break; continue; } for (;;) { }"
    " var o = new Base { int m; int Get() { return m; } }; var p = new Point(1) { x = 2 }; var r = /ab+c/i;"
    " var s = @L\"C:\\d\"\"x$$\"; var t = \"${v | 0.00} $n\\n\\u{1F600}\"; var m = [\"a\": 1, \"b\": 2];"
    " var q = x is Foo f ? 1.5d : 2L ?? -3; } }",
};

TEST_F(BadInput, EverySourceCutAfterEachToken) {
  SetLogLevel(kLogWarning);
  for (const char* source : kSources) {
    const std::string text = source;
    AllEntries(text);
    const TavroTokenList tokens = LexTavro(text);
    ASSERT_TRUE(tokens.errors.empty()) << source;
    for (const TavroTokenInfo& t : tokens.tokens) {
      // Cutting at EOF would only repeat the whole text, which has already run.
      if (t.type == kTavroEofType) continue;
      // stop is the position of the token's last character, so the cut takes one more to keep the
      // token whole.
      AllEntries(text.substr(0, t.stop + 1));
    }
  }
}

TEST_F(BadInput, RandomAndTooDeepText) {
  SetLogLevel(kLogWarning);
  // A fixed seed, and plain % instead of a library distribution, give the same texts on each run
  // and platform.
  std::mt19937 random(113);
  const std::string alphabet = "class{}()[]<>;:,.=+-*/%!?&|^~#$@\"'\\ \n\tabcxyzIntvarnewif0123456789Ll_";
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const size_t length = random() % 80;
    for (size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    // Every third text starts with a piece of a real source, so the noise also lands inside open
    // classes and bodies. substr stops at the end of a source shorter than the drawn length.
    if (i % 3 == 0) text = std::string(kSources[i % 5]).substr(0, random() % 200) + text;
    AllEntries(text);
  }
  // Past the parser's nesting guard, past the depth setting, and a long
  // operator chain (one parser level, many tree levels).
  std::string braces = "class C { void f() { ";
  for (int i = 0; i < 3000; ++i) braces += "if a { ";
  AllEntries(braces);
  std::string chain = "class C { int f() { return 1";
  for (int i = 0; i < 3000; ++i) chain += " + 1";
  chain += "; } }";
  // Hides the fixture's ctx, so the count below covers this build alone.
  CheckContext ctx;
  CompileResult result;
  EXPECT_FALSE(BuildProjectTrees(chain, ctx, result));
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_NE(ctx.errors[0].message.find("levels deep"), std::string::npos);
  AllEntries(chain);
  std::string brackets(5000, '[');
  AllEntries(brackets);
  AllEntries(std::string(3000, '<'));
  AllEntries("class C<" + std::string(3000, '<'));
}

}  // namespace
