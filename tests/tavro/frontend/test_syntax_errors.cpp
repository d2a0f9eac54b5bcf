// The syntax-error listener: the logged line with its caret, the records in
// the check context, lexer errors, and what each entry does after errors.
#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "support/log_capture.h"
#include "tavro/frontend/error_listener.h"
#include "tavro/frontend/frontend_fixture.h"

namespace {

class SyntaxErrors : public FrontendTest {
 protected:
  int32_t savedLevel = 0;
  void SetUp() override { savedLevel = LogLevel; SetLogLevel(kLogInfo); }
  void TearDown() override { SetLogLevel(savedLevel); }
};

TEST_F(SyntaxErrors, TheLoggedLineAndCaret) {
  const struct {
    const char* name;
    const char* text;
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
    ErrorListener listener(c.text, &sink);
    TLogCapture log(kLogInfo);
    listener.syntaxError(nullptr, nullptr, c.line, c.column, "oops", nullptr);
    if (*c.logged == '\0') {
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], c.logged);
    }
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
    TLogCapture log(kLogMax);
    listener.syntaxError(nullptr, nullptr, 2, 0, "first", nullptr);
    EXPECT_TRUE(log.lines.empty());
  }
  const std::vector<int64_t> table = listener.lineEnds;
  EXPECT_EQ(table, (std::vector<int64_t>{-1, 1, 3, 5}));
  SetLogLevel(kLogInfo);
  TLogCapture log(kLogInfo);
  listener.syntaxError(nullptr, nullptr, 3, 0, "second", nullptr);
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
  EXPECT_FALSE(BuildProjectTrees("class C { int ; }", ctx, result));
  EXPECT_TRUE(result.classes.empty());
  ASSERT_FALSE(ctx.errors.empty());
  EXPECT_EQ(ctx.errors[0].severity, kCompileWarning);
  EXPECT_EQ(ctx.errors[0].span, TokenSpan(4, 4));
  // Colouring builds what recovery leaves.
  ctx.errors.clear();
  EXPECT_TRUE(BuildColouringTrees("class C { int ; void f() { } }", ctx, result));
  EXPECT_FALSE(ctx.errors.empty());
  ASSERT_EQ(result.classes.size(), 1u);
  EXPECT_EQ(result.classes[0]->name, "C");
  DeleteCompileResult(result);
}

TEST_F(SyntaxErrors, ALexerErrorStopsAProjectCompile) {
  // The stray character is dropped by the lexer; the error sits at the
  // index of the token that follows it (class C { } class: 4).
  CompileResult result;
  TLogCapture log(kLogInfo);
  EXPECT_FALSE(BuildProjectTrees("class C { } \x01 class D { }", ctx, result));
  EXPECT_TRUE(result.classes.empty());
  ASSERT_EQ(ctx.errors.size(), 1u) << Messages();
  EXPECT_EQ(ctx.errors[0].severity, kCompileWarning);
  EXPECT_EQ(ctx.errors[0].span, TokenSpan(4, 4));
  EXPECT_EQ(log.Count("token recognition error"), 1) << log.Joined();
  ctx.errors.clear();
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
  EXPECT_EQ(ctx.errors[0].severity, kCompileError);
  // Within the setting the same text builds.
  ctx.errors.clear();
  TavroBuildOptions roomy;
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
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
