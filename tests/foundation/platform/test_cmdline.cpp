#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/cmdline.h"

namespace cmdline_test {

namespace {

const TCmdLineEntry kTable[] = {
    {kCmdLineSwitch, "w", "window", "windowed mode", 0, 0},
    {kCmdLineOption, "r", "resolution", "window size", 0, 0},
    {kCmdLineOption, "s", "start", "start scene", 1, 0},
    {kCmdLineSwitch, "net", "network", "remote files", 0, 0},
    {3, "x", "bogus", "a kind the parser skips", 0, 0},
    {kCmdLineParameter, nullptr, "game", "game file", 0, 0},
    {kCmdLineOption, "é", "accent", "non-ASCII name", 0, 0},
    {kCmdLineEnd, nullptr, nullptr, nullptr, 0, 0},
    {kCmdLineSwitch, "after", "after", "behind the end", 0, 0},
};

TCmdLineParser Parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "kesplayer");
  TCmdLineParser p(static_cast<int32_t>(args.size()), args.data());
  p.AddOptions(kTable);
  EXPECT_EQ(p.Parse(), 0);
  return p;
}

std::string Opt(const TCmdLineParser& p, const char16_t* name) {
  TString v = u"untouched";
  if (!p.GetOption(TString(name), v)) return "<none>";
  return Utf8FromWide(v);
}

TEST(CmdLineTest, SwitchOptionAndParameter) {
  auto p = Parsed({"-w", "-r", "800x600", "game.kes"});
  EXPECT_TRUE(p.HasOption(u"w"));
  EXPECT_EQ(Opt(p, u"w"), "");
  EXPECT_EQ(Opt(p, u"r"), "800x600");
  EXPECT_EQ(p.GetParamCount(), 1);
  EXPECT_EQ(Utf8FromWide(p.GetFirstParam()), "game.kes");
}

TEST(CmdLineTest, EdgeCases) {
  struct Case {
    std::vector<const char*> args;
    const char16_t* name;
    const char* value;  // "<none>" when not recorded
    int params;
  } cases[] = {
      {{"-r"}, u"r", "<none>", 0},        // value missing at the end
      {{"-s", "-w"}, u"s", "-w", 0},      // a value may look like an option
      {{"-s", "-w"}, u"w", "<none>", 0},  // ... and is consumed
      {{"-W"}, u"W", "<none>", 0},        // case matters
      {{"-W"}, u"w", "<none>", 0},
      {{"-s", "3", "-s", "5"}, u"s", "3", 0},   // the first record wins
      {{"--net"}, u"net", "<none>", 0},         // long form dropped
      {{"-network"}, u"network", "<none>", 0},  // long names never match
      {{"--"}, u"-", "<none>", 0},
      {{"-"}, u"-", "<none>", 1},             // a lone dash is positional
      {{"-x"}, u"x", "<none>", 0},            // skipped table kind
      {{"-after"}, u"after", "<none>", 0},    // entry behind the end record
      {{"-q", "a", "b"}, u"q", "<none>", 2},  // unknown option dropped, its "value" stays
      {{"-é", "ü"}, u"é", "ü", 0},
      {{"", "-net"}, u"net", "", 1},              // an empty argument is positional
      {{"\xff\xfe", "-s", "\xc3"}, u"s", "", 1},  // bad UTF-8 decodes to what survives
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const char* a : c.args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    auto p = Parsed(c.args);
    EXPECT_EQ(Opt(p, c.name), c.value);
    EXPECT_EQ(p.HasOption(TString(c.name)), std::string(c.value) != "<none>");
    EXPECT_EQ(p.GetParamCount(), c.params);
  }
}

TEST(CmdLineTest, NumericLookups) {
  auto p = Parsed({"-s", "abc", "-r", " -42x", "-net"});
  int32_t n = 99;
  EXPECT_TRUE(p.GetOption(TString(u"s"), n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(p.GetOption(TString(u"r"), n));
  EXPECT_EQ(n, -42);
  n = 99;
  EXPECT_FALSE(p.GetOption(TString(u"w"), n));
  EXPECT_EQ(n, 99);
  double d = 7;
  EXPECT_TRUE(p.GetOption(TString(u"net"), d));  // empty text reads as 0
  EXPECT_EQ(d, 0.0);
  auto q = Parsed({"-s", "2.5"});
  EXPECT_TRUE(q.GetOption(TString(u"s"), d));
  EXPECT_DOUBLE_EQ(d, 2.5);
}

TEST(CmdLineTest, NothingBeforeParseAndOnlyTheProgram) {
  const char* argv[] = {"kesplayer", "-w", "game.kes"};
  TCmdLineParser p(3, argv);
  p.AddOptions(kTable);
  EXPECT_FALSE(p.HasOption(u"w"));
  EXPECT_EQ(p.GetParamCount(), 0);
  TCmdLineParser copy(p);
  p.Parse();
  EXPECT_TRUE(p.HasOption(u"w"));
  copy.Parse();  // the copy carries arguments and entries
  EXPECT_TRUE(copy.HasOption(u"w"));
  EXPECT_EQ(Utf8FromWide(copy.GetFirstParam()), "game.kes");

  auto only = Parsed({});
  EXPECT_EQ(only.GetParamCount(), 0);
  EXPECT_TRUE(only.GetFirstParam().empty());
  EXPECT_FALSE(only.HasOption(u"w"));

  TCmdLineParser none(0, nullptr);
  none.AddArguments(-3, argv);
  none.AddOptions(nullptr);
  EXPECT_EQ(none.Parse(), 0);
  EXPECT_EQ(none.GetParamCount(), 0);
}

}  // namespace

// What matches no entry is kept aside as given, so the caller can warn;
// the value of a matched option is never taken for one.
TEST(CmdLineTest, UnknownOptionsAreKeptAside) {
  auto p = Parsed({"-x", "--window", "-W", "-r", "-q", "-after", "game.kes", "-", "second.kes"});
  std::vector<std::string> unknown;
  for (const TString& argument : p.GetUnknownOptions()) unknown.push_back(Utf8FromWide(argument));
  EXPECT_EQ(unknown, (std::vector<std::string>{"-x", "--window", "-W", "-after"}));
  EXPECT_EQ(Opt(p, u"r"), "-q");
  ASSERT_EQ(p.GetParams().size(), 3u);
  EXPECT_EQ(Utf8FromWide(p.GetParams()[2]), "second.kes");
  EXPECT_TRUE(Parsed({"-w", "-net", "game.kes"}).GetUnknownOptions().empty());
}

}  // namespace cmdline_test
