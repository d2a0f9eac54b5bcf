// The argument parser through the probe command: positional values by type,
// flags tables, every refusal with its one log line, and reads that raise.
#include <gtest/gtest.h>

#include "lua/host/lua_host.h"
#include "lua/support/lua_session.h"
#include "probe_command.h"
#include "support/log_capture.h"

namespace commandtest {
namespace {

// Registers a probe command with a syntax chosen by the test, calls it from Lua and checks what
// the parser read or why it refused. Syntax comes first, then Call. The probe leaves the values it
// read as text in Probe::seen, while Call returns the Lua result and, if asked, the logged lines.
// An accepted call shows as nil with a matching text, a refused one as a raised syntax error with
// its log lines. The command registry is not owned by the fixture, so TearDown empties it for the
// next test.
class ArgParser : public ::testing::Test {
 protected:
  void TearDown() override { ClearCommandRegistry(); }
  // The table tests call this once per row and rely on the new registration of probe replacing the
  // one before.
  void Syntax(const std::function<void(TArgSyntax&)>& build) { RegisterProbe(session.L(), build); }
  // The call's result and the errors it logged.
  std::string Call(const std::string& code, std::vector<std::string>* errors = nullptr) {
    // The capture lives only as long as this function, so errors receives the lines of this one
    // call.
    TLogCapture log(kLogWarning);
    const std::string result = session.Eval(code);
    if (errors) *errors = log.lines;
    return result;
  }

  luatest::TLuaSession session;
};

TEST_F(ArgParser, PositionalValuesByType) {
  // The variant rows show a type being picked from the value's shape: x and y make a point, width
  // and height added make a rect, and a list is named after its elements. A plain number becomes a
  // float, so 2 is seen as float:2. An int argument clamps what is too large, 1e300 to 2147483647,
  // and turns 0/0 into 0 instead of refusing it.
  struct Case {
    int32_t type;
    const char* argument;
    const char* seen;  // null: refused
  } cases[] = {
      {kArgInt, "3.7", "int:3"},  // toward zero, as the host's numbers become ints
      {kArgInt, "-3.7", "int:-3"},
      {kArgInt, "1e300", "int:2147483647"},
      {kArgInt, "0/0", "int:0"},
      {kArgInt, "'3'", nullptr},
      {kArgFloat, "2", "float:2"},
      {kArgFloat, "'2'", nullptr},
      {kArgBool, "false", "bool:false"},
      {kArgBool, "0", nullptr},
      {kArgString, "'h\\195\\169'", "string:h\xc3\xa9"},
      {kArgString, "5", nullptr},
      {kArgPath, "'kespath:a/b.png'", "path:a/b.png"},
      {kArgPoint, "{x=1, y=2}", "point:1,2"},
      {kArgPoint, "{x=1}", nullptr},
      {kArgRect, "{x=1, y=2, width=3, height=4}", "rect:1,2,3,4"},
      {kArgPointList, "{{x=1,y=2},{x=3,y=4}}", "pointlist:2"},
      {kArgIntList, "{1, 2, 3}", "intlist:3"},
      {kArgObject, "''", "object:empty"},
      {kArgObject, "{}", nullptr},
      {kArgLuaTable, "{1, 2}", "none"},
      {kArgLuaTable, "1", nullptr},
      {kArgVariant, "{x=1, y=2}", "point:1,2"},
      {kArgVariant, "{x=1, y=2, width=3, height=4}", "rect:1,2,3,4"},
      {kArgVariant, "{}", "none"},
      {kArgVariant, "{1.5, 2}", "floatlist:2"},
      {kArgVariant, "{'a', 'b'}", "stringlist:2"},
      {kArgVariant, "{{x=1,y=1}}", "pointlist:1"},
      {kArgVariant, "true", "bool:true"},
      {kArgVariant, "2", "float:2"},
      {kArgVariant, "'s'", "string:s"},
      {kArgVariant, "print", nullptr},
  };
  for (const Case& c : cases) {
    Syntax([&](TArgSyntax& s) { s.AddArgument(c.type, true); });
    std::vector<std::string> errors;
    // The argument is pasted in as Lua source, so '3' with its quotes is a string and 3.7 a
    // number.
    const std::string result = Call(std::string("probe(") + c.argument + ")", &errors);
    if (c.seen) {
      // The call is a statement without return, so a success evaluates to nil and the parsed value
      // has to be read from Probe::seen.
      EXPECT_EQ(result, "nil") << c.argument;
      EXPECT_EQ(Probe::seen, c.seen) << c.argument;
      EXPECT_TRUE(errors.empty()) << c.argument;
    } else {
      EXPECT_EQ(result, "error: test:1: Invalid syntax for command probe") << c.argument;
      ASSERT_EQ(errors.size(), 1u) << c.argument;
      EXPECT_EQ(errors[0], std::string("Wrong argument type for Argument #1 (expected ") + ArgTypeName(c.type) + ")");
    }
  }
}

TEST_F(ArgParser, CountsAndFlagsTables) {
  // The optional second int lets a flags table stand in an argument's position: in probe(1,
  // {flags=1, reset=true}) the table is second, yet it is read as flags and not refused as an int.
  auto oneIntAndReset = [](TArgSyntax& s) {
    s.AddArgument(kArgInt, true);
    s.AddArgument(kArgInt, false);
    s.AddFlag(u"rs", u"reset", kArgBool, false);
  };
  // Trailing nils count as not given, so probe(1, nil, nil) passes although only two arguments are
  // declared. A nil with a value after it is checked like any other argument, so probe(1, nil, 2)
  // is refused at Argument #2. When a flag is given by both names the long one wins: rs=true with
  // reset=false gives false. An unknown flag such as other is skipped without a log line.
  struct Case {
    const char* call;
    const char* seen;   // on success
    const char* error;  // the one logged line on failure
  } cases[] = {
      {"probe(1, nil, nil)", "int:1", nullptr},
      {"probe(nil, 1)", nullptr, "Wrong argument type for Argument #1 (expected int)"},
      {"probe()", nullptr, "Command has too few arguments."},
      {"probe(1, 2, 3)", nullptr, "Command has more arguments than defined in command syntax."},
      {"probe(1, {flags=1, reset=true})", "int:1 reset=bool:true", nullptr},
      {"probe(1, {flags=1, rs=true})", "int:1 reset=bool:true", nullptr},
      {"probe(1, {flags=1, rs=true, reset=false})", "int:1 reset=bool:false", nullptr},
      {"probe(1, {flags=1, other=4})", "int:1", nullptr},
      {"probe(1, {flags=1}, 5)", nullptr, "Flags must be last parameter."},
      {"probe({flags=1})", nullptr, "Command has too few arguments, flags found instead of Argument #1."},
      {"probe(1, {flags=1, reset=3})", nullptr, "Wrong argument type for Flag reset (expected bool)"},
      {"probe(1, nil, 2)", nullptr, "Wrong argument type for Argument #2 (expected int)"},
  };
  for (const Case& c : cases) {
    Syntax(oneIntAndReset);
    std::vector<std::string> errors;
    const std::string result = Call(c.call, &errors);
    if (c.seen) {
      EXPECT_EQ(result, "nil") << c.call;
      EXPECT_EQ(Probe::seen, c.seen) << c.call;
      EXPECT_TRUE(errors.empty()) << c.call;
    } else {
      EXPECT_EQ(result, "error: test:1: Invalid syntax for command probe") << c.call;
      ASSERT_EQ(errors.size(), 1u) << c.call;
      // Each row without a seen text has an error text, so no null pointer is compared here.
      EXPECT_EQ(errors[0], c.error);
    }
  }
}

TEST_F(ArgParser, MandatoryFlags) {
  Syntax([](TArgSyntax& s) { s.AddFlag(u"n", u"name", kArgString, true); });
  // A missing flags table and a flags table without the name are refused with the same line.
  for (const char* call : {"probe()", "probe({flags=1})"}) {
    std::vector<std::string> errors;
    EXPECT_EQ(Call(call, &errors), "error: test:1: Invalid syntax for command probe") << call;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Mandatory flag name is missing.");
  }
  EXPECT_EQ(Call("probe({flags=1, n='x'})"), "nil");
  // The flags are written after the arguments, each with a blank in front. With no argument the
  // text starts with that blank.
  EXPECT_EQ(Probe::seen, " name=string:x");
}

// A table with a field flags is the flags table, whatever the position's type.
TEST_F(ArgParser, AnyTableWithFlagsIsTheFlagsTable) {
  Syntax([](TArgSyntax& s) { s.AddArgument(kArgLuaTable, false); });
  EXPECT_EQ(Call("probe({flags=1, 1, 2})"), "nil");
  // The list entries 1 and 2 do not turn the table into a positional value, so the optional
  // argument stays unset.
  EXPECT_EQ(Probe::seen, "");
}

TEST_F(ArgParser, FlagLookUps) {
  Syntax([](TArgSyntax& s) { s.AddFlag(u"r", u"reset", kArgBool, false); });
  // This parser has not parsed a call, so it does not know the reset flag declared for probe.
  TArgParser parser;
  TScriptValue* value = nullptr;
  {
    TLogCapture log(kLogWarning);
    EXPECT_EQ(parser.FindFlagArgument(u"xy"), nullptr);
    EXPECT_EQ(parser.FindFlagArgument(u"unknownname"), nullptr);
    EXPECT_FALSE(parser.FindFlag(u"reset", &value));
    // Three look-ups failed but only xy left a line; the two longer names fail silently.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "TArgParser::FindFlagArgument Invalid flag \"xy\".");
    TString name;
    EXPECT_FALSE(parser.GetFlagName(0, name));
    EXPECT_EQ(log.lines.back(), "TArgParser::GetFlagName Position out of range.");
  }
}

// Reads that raise: a metamethod and a foreign userdata. The stack is as it
// was, nothing leaks (LeakSanitizer), and the call fails as a wrong type.
TEST_F(ArgParser, RaisingReadsFailTheCall) {
  // In the second row the metamethod lets the look-up of flags pass and raises on the missing
  // second element, when one point is already in the list. In the last row only the look-up of
  // flags raises, so the call fails while the parser asks whether the table is the flags table.
  struct Case {
    int32_t type;
    const char* setup;
    const char* call;
    const char* error;
  } cases[] = {
      {kArgPointList, "t = setmetatable({}, {__index = function() error('boom') end})", "probe(t)",
       "Wrong argument type for Argument #1 (expected pointlist)"},
      // Raises after the first point was read into the list.
      {kArgPointList,
       "t = setmetatable({{x=1, y=1}}, {__index = function(_, k) if k ~= 'flags' then error('boom') end end})",
       "probe(t)", "Wrong argument type for Argument #1 (expected pointlist)"},
      {kArgObject, "", "probe(io.stdout)", "Wrong argument type for Argument #1 (expected kesobject)"},
      {kArgVariant, "t = setmetatable({}, {__index = function() error('boom') end})", "probe(t)",
       "Wrong argument type for Argument #1 (expected variant)"},
      {kArgInt, "t = setmetatable({}, {__index = function(_, k) if k == 'flags' then error('boom') end end})",
       "probe(1, t)", "Wrong argument type for Argument #2 (expected int)"},
  };
  for (const Case& c : cases) {
    // The optional arguments behind the tested one give the last row a second position for its
    // table.
    Syntax([&](TArgSyntax& s) {
      s.AddArgument(c.type, true);
      s.AddArgument(kArgInt, false);
      s.AddArgument(kArgPointList, false);
    });
    // The setup leaves t behind as a global, which the call below then passes to probe.
    ASSERT_EQ(session.Eval(c.setup), "nil");
    const int top = lua_gettop(session.L());
    std::vector<std::string> errors;
    EXPECT_EQ(Call(c.call, &errors), "error: test:1: Invalid syntax for command probe") << c.call;
    EXPECT_EQ(lua_gettop(session.L()), top);
    // The wrong-type line, then what the read raised.
    ASSERT_EQ(errors.size(), 2u) << c.call;
    EXPECT_EQ(errors[0], c.error);
    // The foreign userdata fails with a type message that names FILE*; the other rows carry the
    // text raised by their own metamethod.
    EXPECT_NE(errors[1].find(c.type == kArgObject ? "expected, got FILE*" : "boom"), std::string::npos) << errors[1];
  }
}

TEST_F(ArgParser, ObjectsByTextAndUserdata) {
  Syntax([](TArgSyntax& s) { s.AddArgument(kArgObject, true); });
  EXPECT_EQ(Call("probe(game)"), "nil");
  // rfind with position 0 is a prefix test, so the text after "object:" is left open.
  EXPECT_EQ(Probe::seen.rfind("object:", 0), 0u);
  std::vector<std::string> errors;
  EXPECT_EQ(Call("probe('Scenes[NoSuchScene]')", &errors), "error: test:1: Invalid syntax for command probe");
  ASSERT_FALSE(errors.empty());
  // Only the last line is fixed, since the failed object look-up may log lines of its own before
  // it.
  EXPECT_EQ(errors.back(), "Wrong argument type for Argument #1 (expected kesobject)");
}

}  // namespace
}  // namespace commandtest
