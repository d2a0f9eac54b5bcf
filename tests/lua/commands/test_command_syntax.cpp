// Syntax building: the refused and weakened declarations with their log
// lines, the type names and Lua forms, and the documentation writers.
#include <gtest/gtest.h>

#include "foundation/text/text_convert.h"
#include "lua/commands/command_syntax.h"
#include "support/log_capture.h"

namespace {

// Declares arguments and flags on syntax objects, without a Lua state, and checks what is kept,
// weakened or refused and how the syntax is written out. Where a message matters, the declarations
// that set the scene come first and the log capture is opened after them, so the counted lines
// belong to the step under test. Arguments have to be declared before their docs, because a doc
// without an argument left to describe is refused. Flag docs find their flag by its name instead.
TEST(CommandSyntax, MandatoryAfterOptionalStaysOptional) {
  TArgSyntax s;
  s.AddArgument(kArgInt, true);
  s.AddArgument(kArgInt, false);
  TLogCapture log;
  EXPECT_TRUE(s.AddArgument(kArgInt, true));
  // The weakened argument is still added: there are three types, but the mandatory count stays at
  // 1.
  EXPECT_EQ(s.MandatoryCount(), 1);
  EXPECT_EQ(s.ArgumentTypes().size(), 3u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Can't add mandatory argument after optional argument (argument added as optional).");
}

TEST(CommandSyntax, ArgumentDocsStopAtTheArgumentCount) {
  TArgSyntax s;
  s.AddArgument(kArgInt, true);
  s.AddArgument(kArgInt, true);
  s.AddArgumentDoc(u"a", u"first");
  s.AddArgumentDoc(u"b", u"second");
  TLogCapture log;
  // Both arguments already have their doc, so the third is dropped with a log line and the list
  // stays at two.
  s.AddArgumentDoc(u"c", u"third");
  EXPECT_EQ(s.ArgumentDocs().size(), 2u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Can't add doc, no undocumented arguments present");
}

TEST(CommandSyntax, RefusedFlags) {
  const std::string kBoth = "TArgSyntax::AddFlag You must specify both short and long name for the flag.";
  const std::string kLengths =
      "TArgSyntax::AddFlag Der Kurzname darf max. 3 Zeichen, der Langname muss mind. 4 Zeichen lang sein.";
  // The length rows sit just past the limits: abcd has four characters where three are allowed,
  // lon has three where four are needed. In the last row the short name clr is the one already
  // taken, yet the message names the refused flag by its long name, other.
  struct Case {
    const char16_t* shortName;
    const char16_t* longName;
    std::string line;
  } cases[] = {
      {u"", u"reset", kBoth},
      {u"r", u"", kBoth},
      {u"abcd", u"reset", kLengths},
      {u"r", u"lon", kLengths},
      {u"clr", u"other", "The flag \"other\" already exists."},
  };
  for (const Case& c : cases) {
    TArgSyntax s;
    // Each row starts with a fresh syntax holding this one flag, so the count of 1 below proves
    // that the refused flag was not added.
    ASSERT_TRUE(s.AddFlag(u"clr", u"clear", kArgBool, false));
    TLogCapture log;
    EXPECT_FALSE(s.AddFlag(c.shortName, c.longName, kArgBool, false)) << c.line;
    ASSERT_EQ(log.lines.size(), 1u) << c.line;
    EXPECT_EQ(log.lines[0], c.line);
    EXPECT_EQ(s.Flags().size(), 1u);
  }
}

TEST(CommandSyntax, FlagNamesBothWaysAndDocs) {
  TArgSyntax s;
  ASSERT_TRUE(s.AddFlag(u"r", u"reset", kArgBool, false));
  ASSERT_TRUE(s.AddFlag(u"abc", u"long", kArgInt, true));
  // The index is the flag's place in the order of declaration, counted from 0.
  EXPECT_EQ(s.Flags()[1]->index, 1);
  TString name = u"r";
  // The name is converted in place: r becomes reset here, and the next call turns it back into r.
  // An unknown name is left as it was.
  EXPECT_TRUE(s.GetLongFlagName(name));
  EXPECT_EQ(name, u"reset");
  EXPECT_TRUE(s.GetShortFlagName(name));
  EXPECT_EQ(name, u"r");
  name = u"x";
  EXPECT_FALSE(s.GetLongFlagName(name));
  EXPECT_EQ(name, u"x");
  // A doc may name its flag by the long or the short form. The third one matches no flag and
  // changes nothing.
  s.AddFlagDoc(u"long", u"by long name", u"", u"");
  s.AddFlagDoc(u"r", u"by short name", u"int", u"");
  s.AddFlagDoc(u"nope", u"ignored", u"", u"");
  EXPECT_EQ(s.Flags()[0]->displayName, u"r/reset");
  EXPECT_EQ(s.Flags()[0]->description, u"by short name");
  EXPECT_EQ(s.Flags()[1]->displayName, u"abc/long");
}

TEST(CommandSyntax, TypeNamesByCode) {
  // The codes are written as plain numbers, so renumbering the types fails here. Codes outside 0
  // to 22 give "unknown".
  const std::pair<int32_t, const char*> names[] = {
      {0, "none"},        {1, "bool"},      {2, "int"},         {3, "float"},          {4, "point"},
      {5, "rect"},        {6, "string"},    {7, "path"},        {8, "sprite"},         {9, "kesobject"},
      {10, "text"},       {11, "intlist"},  {12, "floatlist"},  {13, "pointlist"},     {14, "rectlist"},
      {15, "stringlist"}, {16, "pathlist"}, {17, "spritelist"}, {18, "kesobjectlist"}, {19, "textlist"},
      {20, "boollist"},   {21, "variant"},  {22, "table"},      {23, "unknown"},       {-1, "unknown"}};
  for (const auto& [code, name] : names) EXPECT_STREQ(ArgTypeName(code), name) << code;
}

TEST(CommandSyntax, TypeDescriptions) {
  // The path list, the bool list and the table are the types checked here that have no
  // description.
  EXPECT_EQ(TArgSyntax::TypeDescription(16), u"");
  EXPECT_EQ(TArgSyntax::TypeDescription(20), u"");
  EXPECT_EQ(TArgSyntax::TypeDescription(22), u"");
  EXPECT_EQ(TArgSyntax::TypeDescription(4), u"{x=int,y=int}");
  EXPECT_EQ(TArgSyntax::TypeDescription(9), u"\"object path\"|\"object id\"|object");
  EXPECT_EQ(TArgSyntax::TypeDescription(21), u"VARIANT");
}

TEST(CommandSyntax, HtmlBracketsTheOptionalArguments) {
  struct Case {
    // One entry per argument, at most two, since names below holds only two.
    std::vector<bool> mandatory;
    bool flag;
    // The comma belongs inside the bracket of an optional argument, as in f(a [, b]), and is left
    // out for a first argument, as in f( [a]). The flags table gets a comma only when an argument
    // stands before it.
    std::string html;
  } cases[] = {
      {{true, true}, false, "<pre class=\"command-syntax\">f(a, b)</pre>\n"},
      {{true, false}, false, "<pre class=\"command-syntax\">f(a [, b])</pre>\n"},
      {{false}, false, "<pre class=\"command-syntax\">f( [a])</pre>\n"},
      {{}, true, "<pre class=\"command-syntax\">f({flags=1, \n    reset = true|false})</pre>\n"},
      {{true}, true, "<pre class=\"command-syntax\">f(a, {flags=1, \n    reset = true|false})</pre>\n"},
  };
  for (const Case& c : cases) {
    TArgSyntax s;
    const char16_t* names[] = {u"a", u"b"};
    for (size_t i = 0; i < c.mandatory.size(); ++i) {
      s.AddArgument(kArgInt, c.mandatory[i]);
      s.AddArgumentDoc(names[i], u"");
    }
    if (c.flag) s.AddFlag(u"r", u"reset", kArgBool, false);
    // The text already in out must survive, which shows that DumpHtml appends.
    TString out = u"before:";
    s.DumpHtml(u"f", out);
    EXPECT_EQ(WideToUtf8(out), "before:" + c.html);
  }
}

TEST(CommandSyntax, TextDumpAtInfoLevel) {
  TArgSyntax s;
  s.AddArgument(kArgPoint, true);
  s.AddFlag(u"r", u"reset", kArgBool, false);
  TLogCapture log;
  s.DumpText();
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "command-syntax:");
  // Flags are listed before arguments, although the argument was declared first.
  EXPECT_EQ(log.lines[1], " Flag: r\treset\ttype: bool");
  EXPECT_EQ(log.lines[2], " Arg[0]: point");
}

}  // namespace
