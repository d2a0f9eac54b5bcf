/*
 * Checks the console's command language on its own, with no console or game running: how a typed
 * line splits into verb, target, arguments and value, which refusal a bad line gets, how colours
 * and numbers are read, and what the help lists. Lines go through Parse(), which runs
 * ParseCommandLine on a fresh TCommand; Refusal() hands that result to CommandRefusal. The
 * expected texts are compared whole, so a change of wording in a refusal fails here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devtools/console/command_language.h"

namespace command_language_test {

namespace {

using namespace console;

// The command is both input and output: `commandText` has to be set before the call, which fills
// the other fields from it.
TCommand Parse(const std::u16string& line) {
  TCommand command;
  command.commandText = line;
  ParseCommandLine(command);
  return command;
}

// An empty string means the line is accepted.
std::string Refusal(const std::u16string& line) { return CommandRefusal(Parse(line)); }

TEST(CommandLanguage, RefusalsOfMalformedLines) {
  struct Case {
    const char16_t* line;
    const char* refusal;
  };
  // Neighbouring rows differ by a word to pin which check wins. PRINT FOO is refused for its
  // unknown target, but PRINT FOO BAR for the surplus word, so the count is reported ahead of the
  // target. A missing switch is also worded by target: SET CONSOLETEXTWRAP gets "Argument", SHOW
  // TEXTURES gets "Value".
  const Case cases[] = {
      {u"", "Invalid Command"},
      {u"   ", "Invalid Command"},
      // A word that is no verb is named, with or without words after it.
      {u"jump", "Unknown Command \"jump\""},
      {u"jump high", "Unknown Command \"jump\""},
      {u"Jump \"very high\" now", "Unknown Command \"Jump\""},
      {u"HELP", ""},
      {u"help me", "Too Many Arguments"},
      {u"PRINT FOO", "Invalid Command Argument"},
      {u"PRINT FOO BAR", "Too Many Arguments"},
      {u"print actions", ""},
      {u"PRINT ACTIONS now", "Too Many Arguments"},
      {u"SET TRACE ANIMATION ON", ""},
      {u"SET TRACE FISH ON", "Invalid Command Argument"},
      {u"SET TRACE ACTION", "Invalid Command Argument"},
      {u"CLEAR TRACE", "Invalid Command Argument"},
      {u"clear trace picture", ""},
      {u"SET CONDITION Door", "Invalid Command Argument"},
      {u"SET CONDITION Door on", "Invalid Command Argument"},
      {u"SET CONDITION Door false", ""},
      {u"SET CONSOLETEXTWRAP", "Invalid Command Argument"},
      {u"SHOW TEXTURES", "Invalid Command Value"},
      {u"SHOW ANIMATIONDETAILS off", ""},
      {u"SET VALUE Gold 5 6", "Too Many Arguments"},
      // A tab does not separate words: "SET\tVALUE" is no verb.
      {u"SET\tVALUE", "Unknown Command \"SET\tVALUE\""},
      {u"SET\tVALUE Gold 5", "Unknown Command \"SET\tVALUE\""},
      // ADD and REMOVE refuse an unknown target as the other verbs do.
      {u"ADD WIDGET Key", "Too Many Arguments"},
      {u"ADD WIDGET", "Invalid Command Argument"},
      {u"REMOVE WIDGET", "Invalid Command Argument"},
      {u"CHANGE", "Invalid Command Argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.line), c.refusal) << TString(c.line).ToStdString();
}

TEST(CommandLanguage, WordsArgumentsAndValues) {
  // Runs of blanks and blanks around the line do not matter; names keep their case.
  TCommand c = Parse(u"  set   VALUE   Gold    17  ");
  EXPECT_EQ(c.verb, kSet);
  EXPECT_EQ(c.target, kValue);
  EXPECT_EQ(c.arguments[0], TString(u"Gold"));
  EXPECT_EQ(c.valueText, TString(u"17"));
  EXPECT_FALSE(c.tooManyArguments);
  EXPECT_EQ(c.commandText, TString(u"  set   VALUE   Gold    17  ")) << "the line stays as typed";

  // Quoted names with spaces; a quote inside a name stays when no space follows it.
  c = Parse(u"SET CHARACTERTOOBJECT \"Old Tom\" \"Big \"Oak\" Tree\"");
  // The quote before Oak is followed by a letter and stays in the name; the one after Oak is
  // followed by a space and closes it. That leaves `Big "Oak` as the second name and `Tree"` as a
  // word too many for a target that takes two.
  EXPECT_EQ(c.target, kCharacterToObject);
  EXPECT_EQ(c.arguments[0], TString(u"Old Tom"));
  EXPECT_EQ(c.arguments[1], TString(u"Big \"Oak"));
  EXPECT_TRUE(c.tooManyArguments) << "Tree\" is left over";
  c = Parse(u"SET CHARACTERTOOBJECT \"Old Tom\" \"Big Oak\"");
  EXPECT_EQ(c.arguments[1], TString(u"Big Oak"));
  EXPECT_FALSE(c.tooManyArguments);
  // A quote that is never closed runs to the end of the line.
  c = Parse(u"REMOVE ITEM \"Rusty Key");
  EXPECT_EQ(c.arguments[0], TString(u"Rusty Key"));
  c = Parse(u"SET CHARACTERTOSCENEOBJECT Tom Harbour Pier");
  EXPECT_EQ(c.arguments[2], TString(u"Pier"));

  // EXEC, LOAD and SAVE take the rest whole; EXEC alone an empty chunk.
  c = Parse(u"exec   print( 'a  b' )  ");
  // Blanks around the chunk are dropped, but the two between a and b survive, since they may
  // matter inside a Lua string.
  EXPECT_EQ(c.verb, kExec);
  EXPECT_EQ(c.valueText, TString(u"print( 'a  b' )"));
  c = Parse(u"EXEC");
  EXPECT_EQ(c.verb, kExec);
  EXPECT_TRUE(c.valueText.empty());
  c = Parse(u"LOAD B01");
  EXPECT_EQ(c.verb, kLoad);
  EXPECT_EQ(c.valueText, TString(u"B01"));

  // Switch and trace words; missing ones read -1.
  c = Parse(u"SET TRACE all off");
  EXPECT_EQ(c.traceKind, kTraceAll);
  EXPECT_EQ(c.switchValue, kOff);
  c = Parse(u"SHOW TEXTURES");
  // -1 marks the switch as missing, while the trace kind stays 0 on this line, which has no TRACE
  // in it.
  EXPECT_EQ(c.switchValue, -1);
  EXPECT_EQ(c.traceKind, 0);

  // The help's SET CURRENTCHARACTER means CHANGE CHARACTER.
  c = Parse(u"SET CURRENTCHARACTER Tom");
  EXPECT_EQ(c.verb, kChange);
  EXPECT_EQ(c.target, kCharacter);
  EXPECT_EQ(c.arguments[0], TString(u"Tom"));
  EXPECT_EQ(CommandRefusal(c), "");

  // A new parse clears what the one before read.
  c.commandText = u"HELP";
  // Parses into the same struct, which still holds CHANGE, CHARACTER and Tom; a field the parser
  // failed to reset would show up below.
  ParseCommandLine(c);
  EXPECT_EQ(c.verb, kHelp);
  // 0 stands for no target word at all; a word that is not a known target gives -1.
  EXPECT_EQ(c.target, 0);
  EXPECT_TRUE(c.arguments[0].empty());
}

TEST(CommandLanguage, KeywordsFoldOnlyAsciiCase) {
  EXPECT_EQ(Parse(u"ChAnGe ScEnE Hall").target, kScene);
  // U+212A KELVIN SIGN is no K, U+0130 no I.
  EXPECT_EQ(Parse(u"PRINT \u212Aache").target, -1);
  // Unicode lower-casing turns the Kelvin sign into a plain k, so a comparison built on it would
  // accept the CACHE line above. Here the unknown letter spoils the verb itself, not just the
  // target.
  EXPECT_EQ(Parse(u"PR\u0130NT CACHE").verb, -1);
}

TEST(CommandLanguage, ColoursAndNumbers) {
  int32_t named = 0, typed = 0;
  ASSERT_TRUE(ParseColour(u"red", named));
  ASSERT_TRUE(ParseColour(u"FF0000", typed));
  // Typed text is RRGGBB but the result holds red in the low byte: FF0000 becomes 0x0000FF, and
  // 000080, a blue, becomes 0x800000.
  EXPECT_EQ(named, 0x0000FF);
  EXPECT_EQ(typed, named);
  ASSERT_TRUE(ParseColour(u"0x000080", typed));
  EXPECT_EQ(typed, 0x800000);
  ASSERT_TRUE(ColorFromName(u"DarkGreen", named));
  EXPECT_EQ(named, 0x008000);
  // A sentinel: a name that is not found must leave the caller's value untouched.
  int32_t kept = 7;
  EXPECT_FALSE(ColorFromName(u"mauve", kept));
  EXPECT_EQ(kept, 7);
  EXPECT_FALSE(ParseColour(u"mauve", kept));
  EXPECT_FALSE(ParseColour(u"1000000", kept)) << "more than RRGGBB";

  struct Case {
    const char16_t* text;
    int base;
    bool ok;
    int64_t value;
  };
  // Leading blanks are skipped and reading stops at the first character that is no digit, so 12abc
  // gives 12, but at least one digit is needed. 4294967296 is 2^32 and shows that the result is
  // wider than 32 bits; the twenty nines exceed 64 bits and are refused, not clamped. The value in
  // a row with `ok` false is a filler that is not compared.
  const Case numbers[] = {
      {u"42", 10, true, 42},          {u"  -7", 10, true, -7},        {u"12abc", 10, true, 12},
      {u"abc", 10, false, 0},         {u"", 10, false, 0},            {u"-", 10, false, 0},
      {u"ff", 16, true, 255},         {u"0x1A", 16, true, 26},        {u"4294967296", 10, true, 4294967296},
      {u"99999999999999999999", 10, false, 0},
  };
  for (const Case& n : numbers) {
    int64_t value = 0;
    EXPECT_EQ(ReadNumber(n.text, n.base, value), n.ok) << TString(n.text).ToStdString();
    if (n.ok) {
      EXPECT_EQ(value, n.value) << TString(n.text).ToStdString();
    }
  }
}

TEST(CommandLanguage, HelpListsFortyNineLines) {
  const std::vector<std::string>& help = HelpLines();
  // Has to be an ASSERT: with a shorter list the fixed indices below would read past its end.
  ASSERT_EQ(help.size(), 49u);
  std::vector<size_t> empty;
  for (size_t i = 0; i < help.size(); ++i)
    if (help[i].empty()) empty.push_back(i + 1);
  EXPECT_EQ(empty, (std::vector<size_t>{2, 5, 8, 10, 22, 26, 42, 49}));
  EXPECT_EQ(help[0], "ADD ITEM item");
  EXPECT_EQ(help[28], "SET CURRENTCHARACTER character");
  EXPECT_EQ(help[33], "SET TRACE [ANIMATION|ACTION] [ON|OFF]");
  EXPECT_EQ(help[47], "SHOW TEXTURES [ON|OFF]");
}

}  // namespace

}  // namespace command_language_test
