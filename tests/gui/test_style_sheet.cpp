// The style sheet: reading, the value grammar, shorthands, the index,
// matching and the queries, and damaged input.
#include <gtest/gtest.h>

#include <string>

#include "gui/style_sheet.h"

namespace style_sheet_test {

namespace {

// Short sheets are parsed and then checked at three levels: the rules as read, the index that
// leads to them, and the declarations merged for a path of components from the outermost to the
// styled one. A query gathers the universal rules and those indexed for the end of the path, keeps
// the ones that apply, and merges them so that later values replace earlier ones. Parsing adds to
// what a sheet already holds, so tests that reuse the fixture's sheet clear it in between. The
// later tests feed damaged or truncated text, where the main demand is that reading ends and
// earlier rules survive.
StylePath Path(std::initializer_list<SelectorPart> parts) { return StylePath(parts); }

// "id=values" per declaration, values as the listing writes them.
std::vector<std::string> Texts(const StyleDeclarations& list) {
  std::vector<std::string> out;
  for (const StyleDeclaration& d : list) out.push_back(d.ToText());
  return out;
}

// The pointer leads into the given list and is valid only as long as that list is unchanged. A
// null result means the property was not declared.
const StyleDeclaration* Find(const StyleDeclarations& list, int32_t id) {
  for (const StyleDeclaration& d : list)
    if (d.id == id) return &d;
  return nullptr;
}

struct SheetTest : ::testing::Test {
  StyleSheet sheet;
  // The reference from Query is passed on without a copy, so the tests finish with one result
  // before they read the next.
  const StyleDeclarations& Read(const std::string& text, const StylePath& path) {
    sheet.Clear();
    sheet.Parse(text);
    return sheet.Query(path);
  }
};

TEST_F(SheetTest, PaddingShorthandAndTheOrderOfDeclarations) {
  auto sides = [&](const std::string& text) {
    const StyleDeclarations& d = Read(text, Path({{"button", 0}}));
    std::vector<double> out;
    for (int32_t id : {StyleProperty::PaddingLeft, StyleProperty::PaddingRight, StyleProperty::PaddingTop,
                       StyleProperty::PaddingBottom}) {
      const StyleDeclaration* found = Find(d, id);
      // -1 stands for a side that is missing or has no value. The order is left, right, top,
      // bottom.
      out.push_back(found && !found->values.empty() ? found->values[0].number : -1);
    }
    return out;
  };
  // Position in the rule decides: a side given after the shorthand overrides it, and a shorthand
  // given last overwrites the side.
  EXPECT_EQ(sides("button { padding: 4px; padding_left: 8px; }"), std::vector<double>({8, 4, 4, 4}));
  EXPECT_EQ(sides("button { padding_left: 8px; padding: 4px; }"), std::vector<double>({4, 4, 4, 4}));
  // Expansion inserts directly after the shorthand, so the sides come reversed.
  sheet.Clear();
  sheet.Parse("b { border: 1px #ff0000; margin: 2; }");
  // The shorthands themselves are gone from the list, replaced by their four sides. The listing
  // prints colours in stored byte order, so red appears as #0000ff, and a plain 2 is written with
  // px.
  EXPECT_EQ(Texts(sheet.GetRules()[0].declarations),
            std::vector<std::string>({"border_bottom: 1px #0000ff;", "border_top: 1px #0000ff;",
                                      "border_right: 1px #0000ff;", "border_left: 1px #0000ff;", "margin_bottom: 2px;",
                                      "margin_top: 2px;", "margin_right: 2px;", "margin_left: 2px;"}));
}

TEST_F(SheetTest, AlternativesAreIndexedUnderEachAndStatesMustMatch) {
  sheet.Parse("a, b:hover { color: #f00; }");
  // There is one rule with two selectors, so both index entries hold the same rule number.
  EXPECT_EQ(sheet.GetIndex().at("a"), std::vector<int32_t>({0}));
  EXPECT_EQ(sheet.GetIndex().at("b"), std::vector<int32_t>({0}));
  EXPECT_TRUE(sheet.Query(Path({{"basecontainer", 0}, {"b", 0}})).empty());
  const StyleDeclarations& hovered = sheet.Query(Path({{"basecontainer", 0}, {"b", StyleState::Hover}}));
  ASSERT_EQ(hovered.size(), 1u);
  EXPECT_EQ(hovered[0].values[0].colour, 0x0000ffu);
  // A selector without a state matches a component in whatever state it is, here Down.
  EXPECT_EQ(sheet.Query(Path({{"a", StyleState::Down}})).size(), 1u);
}

TEST_F(SheetTest, UniversalRulesApplyInEveryState) {
  for (int32_t state = 0; state <= 4; ++state) {
    const StyleDeclarations& d = Read("*:disabled { opacity: 0.5; }", Path({{"x", state}}));
    ASSERT_EQ(d.size(), 1u) << state;
    EXPECT_EQ(d[0].id, StyleProperty::Opacity);
    EXPECT_EQ(d[0].values[0].number, 0.5);
  }
  // An empty path has no type to look up, yet it still receives the universal rules.
  EXPECT_EQ(Read("*:disabled { opacity: 0.5; }", StylePath()).size(), 1u);
}

TEST_F(SheetTest, ColourTokens) {
  struct Case {
    const char* text;
    bool given;
    uint32_t colour;
  };
  // Three, six and eight digits are accepted. #f80 doubles its digits to ff8800, and in eight
  // digits the last pair is the alpha, which ends up in the top byte: #ff000080 becomes
  // 0x800000ff.
  for (Case c : {Case{"#ff000080", true, 0x800000ffu}, Case{"#f80", true, 0x0088ffu}, Case{"#102030", true, 0x302010u},
                 Case{"#ABCDEF", true, 0xefcdabu}, Case{"#ff00", false, 0}, Case{"#12345", false, 0},
                 Case{"#1234567", false, 0}, Case{"#", false, 0}, Case{"#ggg", false, 0}}) {
    const StyleDeclarations& d = Read(std::string("x { color: ") + c.text + "; }", Path({{"x", 0}}));
    ASSERT_EQ(d.size(), 1u) << c.text;
    // A malformed colour keeps its declaration but leaves it without values, so code reading
    // values[0] has to check for an empty list first.
    ASSERT_EQ(d[0].values.size(), c.given ? 1u : 0u) << c.text;
    if (c.given) {
      EXPECT_EQ(d[0].values[0].kind, StyleValueKind::Color);
      EXPECT_EQ(d[0].values[0].colour, c.colour) << c.text;
    }
  }
}

TEST_F(SheetTest, AMissingSemicolonRunsTheValueOn) {
  sheet.Parse("x { color: #fff } y { width: 3px; }");
  // The second block was swallowed as value text, so it never became a rule of its own.
  ASSERT_EQ(sheet.GetRules().size(), 1u);
  const StyleDeclarations& d = sheet.Query(Path({{"x", 0}}));
  // The colour is read, the rest of the text up to the ";" was its value.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].values[0].colour, 0xffffffu);
  EXPECT_EQ(d[0].values.size(), 2u);
  EXPECT_EQ(d[0].values[1].kind, StyleValueKind::Text);
  // The text value holds the whole raw value from its beginning, including the colour that was
  // already read as a value.
  EXPECT_EQ(d[0].values[1].text, "#fff } y { width: 3px");
  EXPECT_TRUE(sheet.Query(Path({{"y", 0}})).empty());
}

TEST_F(SheetTest, CustomDeclarationsAndTextValues) {
  const StyleDeclarations& custom = Read("x { keyword: #0000ff; }", Path({{"x", 0}}));
  ASSERT_EQ(custom.size(), 1u);
  // Unknown properties share id 0 and carry their name as the first value, so their real values
  // start at index 1.
  EXPECT_EQ(custom[0].id, 0);
  ASSERT_EQ(custom[0].values.size(), 2u);
  EXPECT_EQ(custom[0].values[0].kind, StyleValueKind::Text);
  EXPECT_EQ(custom[0].values[0].text, "keyword");
  EXPECT_EQ(custom[0].values[1].colour, 0xff0000u);
  // Custom declarations pile up rather than replace each other.
  EXPECT_EQ(Read("x { k: 1; k: 2; } x { k: 3; }", Path({{"x", 0}})).size(), 3u);
  const StyleDeclarations& font = Read("x { font_family: Courier New; }", Path({{"x", 0}}));
  ASSERT_EQ(font[0].values.size(), 1u);
  // Words that are no known token are kept together as one text, so a font name with spaces stays
  // whole.
  EXPECT_EQ(font[0].values[0].kind, StyleValueKind::Text);
  EXPECT_EQ(font[0].values[0].text, "Courier New");
}

TEST_F(SheetTest, ValueGrammar) {
  struct Case {
    const char* value;
    const char* listed;
  };
  // Malformed numbers such as - and 7x read as 0, and oversized ones are held at the 64-bit
  // limits. The comma separates values like a space does. An unclosed bracket makes the raw text a
  // value of its own, while an unclosed url ends at the semicolon.
  for (Case c : {Case{"10px", "x: 10px;"}, Case{"-1.5px", "x: -1px;"}, Case{"-", "x: 0px;"}, Case{"7x", "x: 0px;"},
                 Case{"1 2 3", "x: 1px 2px 3px;"}, Case{"solid none transparent", "x: solid none transparent;"},
                 Case{"no-repeat repeat-x repeat-y repeat", "x: no-repeat repeat-x repeat-y repeat;"},
                 Case{"url(skin/a b.png) 4", "x: url(skin/a b.png) 4px;"},
                 Case{"linear-gradient(#ff0000, #00ff00) #0000ff", "x: linear-gradient() #ff0000;"},
                 Case{"1, 2", "x: 1px 2px;"},
                 Case{"999999999999999999999999999999 -888888888888888888888888888888",
                      "x: 9223372036854775807px -9223372036854775808px;"}, Case{"3 (4", "x: 3px3 (4;"}, Case{"url(open", "x: url(open);"}}) {
    sheet.Clear();
    sheet.Parse(std::string("a { x: ") + c.value + "; }");
    ASSERT_EQ(sheet.GetRules().size(), 1u) << c.value;
    StyleDeclaration d = sheet.GetRules()[0].declarations[0];
    // With the name gone and id 0 having no printable name, ToText gives only the colon and the
    // values, which is why x is put in front below.
    d.values.erase(d.values.begin());  // the custom property's name
    d.id = 0;
    EXPECT_EQ("x" + d.ToText(), c.listed) << c.value;
  }
  sheet.Clear();
  sheet.Parse("a { background_image: linear-gradient(#ff0000, #00ff00); }");
  const StyleValue& g = sheet.GetRules()[0].declarations[0].values[0];
  ASSERT_EQ(g.kind, StyleValueKind::LinearGradient);
  // The listing prints a gradient without its stops, so they have to be checked on the value
  // itself.
  ASSERT_EQ(g.children.size(), 2u);
  EXPECT_EQ(g.children[1].colour, 0x00ff00u);
}

TEST_F(SheetTest, BackgroundShorthandInBothOrders) {
  sheet.Clear();
  sheet.Parse("x { background: url(a.png) #102030 repeat; }");
  // One shorthand leaves two background_color entries when the url comes first, and the second of
  // them holds the url.
  EXPECT_EQ(Texts(sheet.GetRules()[0].declarations),
            std::vector<std::string>({"background_repeat: repeat;", "background_color: #302010;",
                                      "background_color: url(a.png) url(a.png);", "background_image: url(a.png);"}));
  const StyleDeclarations& merged = sheet.Query(Path({{"x", 0}}));
  // Merging keeps the later of the two entries, so the colour is lost and a reader looking for one
  // finds a url.
  const StyleDeclaration* fill = Find(merged, StyleProperty::BackgroundColor);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->values[0].kind, StyleValueKind::Url);  // no fill colour
  EXPECT_EQ(Find(merged, StyleProperty::BackgroundImage)->values[0].text, "a.png");
  const StyleDeclarations& other = Read("x { background: #102030 url(a.png); }", Path({{"x", 0}}));
  // With the colour written first, it is what survives.
  EXPECT_EQ(Find(other, StyleProperty::BackgroundColor)->values[0].kind, StyleValueKind::Color);
  EXPECT_EQ(Find(other, StyleProperty::BackgroundColor)->values[0].colour, 0x302010u);
}

TEST_F(SheetTest, GlyphsAreLookedUpUnderTheirParentsType) {
  sheet.Parse("checkbox glyph:checked { color: #00ff00; } glyph { color: #ff0000; }");
  // A selector ending in glyph is filed under the part before it, because a glyph is styled on
  // behalf of the component that contains it.
  EXPECT_EQ(sheet.GetIndex().at("checkbox"), std::vector<int32_t>({0}));
  EXPECT_EQ(sheet.GetIndex().count("glyph"), 0u);  // "glyph" alone indexes nothing
  // The rule is found through checkbox but asks for the checked state, which this glyph does not
  // have.
  EXPECT_TRUE(sheet.Query(Path({{"checkbox", 0}, {"glyph", 0}})).empty());
  const StyleDeclarations& d = sheet.Query(Path({{"dialog", 0}, {"checkbox", 0}, {"glyph", StyleState::Checked}}));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].values[0].colour, 0x00ff00u);
}

TEST_F(SheetTest, MatchingIsGreedy) {
  const Selector button = {{"button", 0}};
  EXPECT_TRUE(StyleSheet::Matches(Path({{"basecontainer", 0}, {"dialog", 0}, {"button", 0}}), button));
  // Matching runs from the outermost part and takes the first fit. The outer button uses up the
  // only selector part, so the last button on the path is left unmatched and the whole match
  // fails.
  EXPECT_FALSE(StyleSheet::Matches(Path({{"basecontainer", 0}, {"button", 0}, {"label", 0}, {"button", 0}}), button));
  const Selector chain = {{"dialog", 0}, {"button", StyleState::Hover}};
  // Components between two selector parts may be skipped, as x is here.
  EXPECT_TRUE(StyleSheet::Matches(Path({{"dialog", 0}, {"x", 0}, {"button", StyleState::Hover}}), chain));
  EXPECT_FALSE(StyleSheet::Matches(Path({{"dialog", 0}, {"button", StyleState::Down}}), chain));
  EXPECT_FALSE(StyleSheet::Matches(Path({{"button", 0}}), chain));
  // Later rules win property by property; universal rules come first.
  sheet.Parse("button { color: #111111; width: 5; } * { color: #222222; height: 1; } dialog button { color: #333333; }");
  const StyleDeclarations& d = sheet.Query(Path({{"dialog", 0}, {"button", 0}}));
  // The universal rule is merged first although it stands second in the text, so color and height
  // lead the list. Later rules replace color in its place, and width is appended.
  EXPECT_EQ(Texts(d), std::vector<std::string>({"color: #333333;", "height: 1px;", "width: 5px;"}));
}

TEST_F(SheetTest, StyleClassesAndExactQueries) {
  sheet.Parse("button { width: 1; } big { width: 9; } dialog big { height: 2; } button:hover { color: #010203; }"
              " dialog button { width: 4; }");
  StylePath path = Path({{"dialog", 0}, {"button", 0}});
  // A copy is taken because ApplyStyleClass merges into the list it is given.
  StyleDeclarations d = sheet.Query(path);
  sheet.ApplyStyleClass(d, path, "big");
  // The width was 4 from the dialog rule. The class is looked up as if it were the component's
  // type at the end of the path, so both big and dialog big apply.
  EXPECT_EQ(Texts(d), std::vector<std::string>({"width: 9px;", "height: 2px;"}));
  // The path must still name the real type afterwards, as callers may go on using it.
  EXPECT_EQ(path[1].type, "button");
  // An exact query wants the whole selector to be equal, so the width of 4 from the dialog rule is
  // left out.
  EXPECT_EQ(Texts(sheet.QueryExact("button")), std::vector<std::string>({"width: 1px;"}));
  // A query with a state also takes in the stateless rule, which comes first here.
  EXPECT_EQ(Texts(sheet.QueryExact("button:hover")), std::vector<std::string>({"width: 1px;", "color: #030201;"}));
  EXPECT_EQ(Texts(sheet.QueryExact("button:down")), std::vector<std::string>({"width: 1px;"}));
  // Extra spaces between the parts do not matter.
  EXPECT_EQ(Texts(sheet.QueryExact("dialog  button")), std::vector<std::string>({"width: 4px;"}));
  EXPECT_EQ(Texts(sheet.QueryExact("button", "big")), std::vector<std::string>({"width: 9px;"}));
  EXPECT_EQ(Texts(sheet.QueryExact("big", "big")), std::vector<std::string>({"width: 9px;"}));
  EXPECT_TRUE(sheet.QueryExact("").empty());
}

TEST_F(SheetTest, DumpListsTheApplyingRules) {
  sheet.Parse("*:hover { opacity: 0.5; } label, button:hover { color: #ff0000; padding_left: 2; font_family: A B; }"
              " button { border_radius: 3; background_image: url(x.png); }");
  // Only the alternative that matched is listed, so label is missing. Numbers are printed without
  // their fraction, which turns 0.5 into 0px. The universal block and font_family have spacing of
  // their own, and the comparison is exact, so any change to the format shows here.
  EXPECT_EQ(sheet.Dump(Path({{"button", StyleState::Hover}})),
            "*:hover {\nopacity: 0px;\n}\n"
            "button:hover \n{\n  color: #0000ff;\n  padding_left: 2px;\n  font_family:A B;\n}\n"
            "button \n{\n  border_radius: 3px;\n  background_image: url(x.png);\n}\n");
}

TEST_F(SheetTest, NamesIdsAndStates) {
  // Names and ids must stay inverse to each other over the whole range, which catches a property
  // added to only one side.
  for (int32_t id = 1; id <= StyleProperty::Last; ++id) EXPECT_EQ(StyleSheet::PropertyIdOf(PropertyName(id)), id);
  // Ids without a name give an empty string rather than null, so the result can be used as text
  // unchecked.
  EXPECT_STREQ(PropertyName(0), "");
  EXPECT_STREQ(PropertyName(35), "");
  EXPECT_STREQ(PropertyName(-1), "");
  EXPECT_EQ(StyleSheet::PropertyIdOf("text-background-color"), StyleProperty::TextBackgroundColor);
  EXPECT_EQ(StyleSheet::PropertyIdOf("padding-left"), StyleProperty::PaddingLeft);
  // The whole name has to match; a known ending is not enough. Property names are also case
  // sensitive, as the next check shows.
  EXPECT_EQ(StyleSheet::PropertyIdOf("a-b-min-height"), 0);
  EXPECT_EQ(StyleSheet::PropertyIdOf("Color"), 0);
  EXPECT_EQ(StyleSheet::StateOf("hover"), StyleState::Hover);
  EXPECT_EQ(StyleSheet::StateOf("Hover"), StyleState::Hover);
  // For hover, a capital first letter is accepted but full capitals are not. Unknown states become
  // Any.
  EXPECT_EQ(StyleSheet::StateOf("HOVER"), StyleState::Any);
  EXPECT_EQ(StyleSheet::StateOf("checked"), StyleState::Checked);
  EXPECT_EQ(StyleSheet::StateOf("down"), StyleState::Down);
  EXPECT_EQ(StyleSheet::StateOf("disabled"), StyleState::Disabled);
  EXPECT_EQ(StyleSheet::StateOf(""), StyleState::Any);
  std::vector<int32_t> scaled;
  for (int32_t id = 0; id <= 40; ++id)
    if (IsScaledProperty(id)) scaled.push_back(id);
  // The list is written in plain ids, so renumbering the properties breaks it. The loop runs to 40
  // to show that ids beyond the named ones are not scaled.
  EXPECT_EQ(scaled, std::vector<int32_t>({11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 29, 34}));
}

TEST_F(SheetTest, CommentsAndStrayCharacters) {
  // The last comment is never closed, and it has to end with the text without losing the rule
  // before it.
  sheet.Parse("/* a */ x /* b */ { /* c */ width: 3px; /* d */ } /* open");
  ASSERT_EQ(sheet.GetRules().size(), 1u);
  EXPECT_EQ(Texts(sheet.Query(Path({{"x", 0}}))), std::vector<std::string>({"width: 3px;"}));
  // Braces, colons and stars where nothing is expected: read without
  // looping and without touching rules read before.
  for (const char* text : {"}}}{{{;;;:::***", ": 3px; { width: 4; }", "x { * width: 4; }", "x, * { width: 4; }",
                           "{ width: 2; } x { height: 1; }", "x:::hover { }", "x { : 5; }", ",y { width: 1; }",
                           "x { width: 1; } } } z { height: 2; }", "@ # $ % ^ & ( ) = +"}) {
    StyleSheet s;
    // Two Parse calls on one sheet add up, which lets the damaged text meet a rule that is already
    // there.
    s.Parse("keep { width: 7; }");
    s.Parse(text);
    // Some of the texts contain a universal width of 4. It is merged before the keep rule, so the
    // 7 still wins.
    EXPECT_EQ(Texts(s.Query(Path({{"keep", 0}}))), std::vector<std::string>({"width: 7px;"})) << text;
    for (const StyleRule& rule : s.GetRules())
      for (const Selector& selector : rule.selectors) EXPECT_FALSE(selector.empty()) << text;
  }
}

TEST_F(SheetTest, ASampleSheetCutAtEveryByte) {
  const std::string sample =
      "/* skin */\n"
      "* { font_family: Liberation Sans; font_size: 12px; }\n"
      "button, checkbox glyph:checked { background: linear-gradient(#303030, #202020) #101010;\n"
      "  border: 1px solid #505050; padding: 4px; ninerect: 4 8; }\n"
      "button:hover { background-color: #ff000080; color: #fff; }\n"
      "dialog label { margin: 2px; text-background-color: #000; keyword: value with words; }\n";
  // The cuts run from the empty text to the complete one, so the parser meets an end inside
  // comments, selectors, colours, brackets and names.
  for (size_t cut = 0; cut <= sample.size(); ++cut) {
    StyleSheet s;
    s.Parse(sample.substr(0, cut));
    for (const StylePath& path : {Path({{"button", StyleState::Hover}}), Path({{"checkbox", 0}, {"glyph", 1}}),
                                  Path({{"dialog", 0}, {"label", 0}}), StylePath()}) {
      const StyleDeclarations& d = s.Query(path);
      for (const StyleDeclaration& decl : d) EXPECT_GE(decl.id, 0);
      // The listing is produced only to run it over half-read values; its text is not compared.
      s.Dump(path);
    }
  }
  StyleSheet whole;
  whole.Parse(sample);
  // A rule with several selectors counts once, so the four blocks give four rules.
  EXPECT_EQ(whole.GetRules().size(), 4u);
}

TEST_F(SheetTest, QueryMergesAsRuleByRuleMerging) {
  // The rule for a:hover and * is indexed under both keys, so it can be merged twice for an a. A
  // faster way of merging has to give the same result in the same order.
  sheet.Parse("* { color: #010101; k: 1; } a { color: #020202; width: 1; k: 2; } a:hover, * { width: 2; height: 3; }"
              " b a { padding: 5; color: #030303; k: 3; } a { padding_top: 9; }");
  for (const StylePath& path : {Path({{"a", 0}}), Path({{"b", 0}, {"a", StyleState::Hover}}), Path({{"c", 0}})}) {
    StyleDeclarations reference;
    // The reference looks only under * and the last type. It does not handle glyph, which is filed
    // under its parent, so no path here ends in one.
    for (const std::string& key : {std::string("*"), path.back().type}) {
      auto it = sheet.GetIndex().find(key);
      // Type c has no index entry, and a missing key means no rules rather than an error.
      if (it == sheet.GetIndex().end()) continue;
      for (int32_t n : it->second)
        if (StyleSheet::Applies(sheet.GetRules()[size_t(n)], path))
          StyleSheet::Merge(reference, sheet.GetRules()[size_t(n)].declarations);
    }
    EXPECT_EQ(Texts(sheet.Query(path)), Texts(reference)) << path.back().type;
  }
}

TEST_F(SheetTest, TextEndsAtANul) {
  // The length is given because a plain literal would stop at the NUL: 15 characters, the NUL and
  // 15 more make 31. Parse receives all of them and must still stop before y.
  sheet.Parse(std::string("x { width: 1; }\0y { width: 2; }", 31));
  EXPECT_EQ(sheet.GetRules().size(), 1u);
}

}  // namespace

}  // namespace style_sheet_test
