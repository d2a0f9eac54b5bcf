// Colour themes read into the skin's script colours.
#include "gui/editor_colour_theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/gui_skin.h"
#include "support/temp_tree.h"

namespace editor_colour_theme_test {

namespace {

// Wraps the pieces in the nesting the reader expects: an array whose first entry holds the global
// settings and has no scope, followed by the rules.
std::string Theme(const std::string& globals, const std::string& rules = "") {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\"><dict><key>settings</key><array>"
         "<dict><key>settings</key><dict>" +
         globals + "</dict></dict>" + rules + "</array></dict></plist>";
}

// An empty foreground leaves the key out altogether but keeps the scope and an empty settings
// dictionary, which is a valid rule without a colour.
std::string Rule(const std::string& scope, const std::string& foreground) {
  std::string settings = foreground.empty() ? "" : "<key>foreground</key><string>" + foreground + "</string>";
  return "<dict><key>name</key><string>r</string><key>scope</key><string>" + scope +
         "</string><key>settings</key><dict>" + settings + "</dict></dict>";
}

class EditorColourTheme : public ::testing::Test {
 protected:
  // Reads the theme into a fresh skin whose background and caret are known.
  GuiSkin& Load(const std::string& text) {
    skin_.reset();  // the toolkit reaches the first skin made while none is
    skin_ = std::make_unique<GuiSkin>();
    // Seeded so that a test can tell an untouched colour from one the theme set, and because the
    // "scope" colour is mixed from the background.
    skin_->SetScriptColor("background", 0x102030);
    skin_->SetScriptColor("caret", 0x0A0B0C);
    tree_.WriteFile("theme.tmTheme", text);
    // The loader takes no skin, only a path, and writes to the current one; the new skin must
    // therefore exist before this call.
    LoadEditorColourTheme(tree_.At("theme.tmTheme"));
    return *skin_;
  }
  TempTree tree_;
  std::unique_ptr<GuiSkin> skin_;
};

TEST_F(EditorColourTheme, AForegroundAloneColoursEverySyntaxNameAndTheScope) {
  GuiSkin& skin = Load(Theme("<key>foreground</key><string>#FFFFFF</string>"));
  for (const char* name : {"foreground", "autocompletefg", "comment", "string", "keyword", "numeric", "unknown",
                           "field", "knownglobal", "operator", "upvalue", "error", "invisibles", "lineHighlight",
                           "selection"})
    EXPECT_EQ(skin.GetScriptColor(name), 0xFFFFFF) << name;
  // The foreground reaches neither of the two seeded colours, so they keep their values.
  EXPECT_EQ(skin.GetScriptColor("background"), 0x102030);
  EXPECT_EQ(skin.GetScriptColor("caret"), 0x0A0B0C);
  // 0.85 of the background and 0.15 of white, each byte truncated.
  const int32_t b = int32_t(0x10 * 0.85f + 255 * 0.15f), g = int32_t(0x20 * 0.85f + 255 * 0.15f),
                r = int32_t(0x30 * 0.85f + 255 * 0.15f);
  // Worked through: 16, 32 and 48 become 51.85, 65.45 and 79.05, cut to 51, 65 and 79, so the
  // result is 0x33414F.
  EXPECT_EQ(skin.GetScriptColor("scope"), (b << 16) | (g << 8) | r);
}

TEST_F(EditorColourTheme, GlobalsSetTheirPairs) {
  GuiSkin& skin = Load(Theme("<key>background</key><string>#000080</string><key>caret</key><string>#00FF00</string>"));
  EXPECT_EQ(skin.GetScriptColor("background"), skin.ParseColor("#000080", 0));
  // One background entry sets two script colours, the editor's and the autocomplete list's.
  EXPECT_EQ(skin.GetScriptColor("autocompletebg"), skin.ParseColor("#000080", 0));
  EXPECT_EQ(skin.GetScriptColor("caret"), skin.ParseColor("#00FF00", 0));
}

TEST_F(EditorColourTheme, ScopeRulesMatchAsTabled) {
  struct Case {
    const char* scope;
    const char* sets;  // "" when the rule sets none of the names checked
    const char* leaves;
  };
  // A scope may be a comma separated list, where one matching entry is enough, and a longer name
  // can match by its beginning, as "constant.numeric.float" does for "numeric". That does not hold
  // everywhere: "keyword.operator" leaves "keyword" alone and "variable.other" leaves "unknown"
  // alone.
  const Case cases[] = {
      {"keyword.operator", "operator", "keyword"},
      {"keyword", "keyword", "operator"},
      {"source, keyword, entity", "keyword", "comment"},
      {"comment", "comment", "string"},
      {"string, comment, x", "comment", "keyword"},
      {"constant.numeric.float", "numeric", "keyword"},
      {"variable", "unknown", "upvalue"},
      {"variable.other", "", "unknown"},
      {"variable.parameter.function", "upvalue", "unknown"},
      {"storage.type", "knownglobal", "keyword"},
      {"sublimelinter.mark.error", "error", "keyword"},
  };
  for (const Case& c : cases) {
    // The global foreground first gives all the checked names 0x111111, so a name the rule leaves
    // out shows that value and not 0.
    GuiSkin& skin = Load(Theme("<key>foreground</key><string>#111111</string>", Rule(c.scope, "#ABCDEF")));
    const int32_t rule = skin.ParseColor("#ABCDEF", 0), global = skin.ParseColor("#111111", 0);
    if (*c.sets) {
      EXPECT_EQ(skin.GetScriptColor(c.sets), rule) << c.scope;
    }
    EXPECT_EQ(skin.GetScriptColor(c.leaves), global) << c.scope;
  }
  // "variable" also sets "field"; a rule without its own foreground uses 0xCCCCCC.
  GuiSkin& skin = Load(Theme("", Rule("variable", "#ABCDEF") + Rule("comment", "")));
  EXPECT_EQ(skin.GetScriptColor("field"), skin.ParseColor("#ABCDEF", 0));
  EXPECT_EQ(skin.GetScriptColor("comment"), 0xCCCCCC);
}

TEST_F(EditorColourTheme, AByteOrderMarkReadsLikeNone) {
  // The three bytes of the UTF-8 mark stand before the XML declaration; white arriving at
  // "comment" shows that the theme was still read.
  GuiSkin& skin = Load("\xEF\xBB\xBF" + Theme("<key>foreground</key><string>#FFFFFF</string>"));
  EXPECT_EQ(skin.GetScriptColor("comment"), 0xFFFFFF);
}

TEST_F(EditorColourTheme, BadFilesChangeNothing) {
  // The last two are well-formed XML with a gap in the structure, so they get past the parser and
  // must be turned down by the theme reader itself.
  const std::string cases[] = {
      "",                                                   // empty
      "<plist><dict><array>",                               // not well-formed
      "<plist><dict><key>x</key></dict></plist>",           // no array
      Theme("<key>foreground</key>"),                       // a key without its value
      Theme("", "<dict><key>name</key><string>r</string></dict>"),  // a rule without a scope
  };
  for (const std::string& text : cases) {
    GuiSkin& skin = Load(text);
    EXPECT_EQ(skin.GetScriptColor("background"), 0x102030) << text;
    // A new skin has no "comment" colour and answers 0, so a partly applied theme would show here.
    EXPECT_EQ(skin.GetScriptColor("comment"), 0) << text;
  }
  // A missing file.
  skin_.reset();
  skin_ = std::make_unique<GuiSkin>();
  LoadEditorColourTheme(tree_.At("missing.tmTheme"));
  EXPECT_EQ(skin_->GetScriptColor("scope"), 0);
}

}  // namespace

}  // namespace editor_colour_theme_test
