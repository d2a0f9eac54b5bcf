// The dialog panel over bitmap fonts on the recording device: which parts
// are listed, their lines and rectangles, scrolling by button and wheel,
// hovering, the two fonts, and the choice that builds the dialog action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "pictures/support/game_font_fixture.h"
#include "runtime/actions/running_actions.h"
#include "runtime/texts/dialog_panel.h"
#include "runtime/texts/text_presentation.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

namespace {

namespace id = schema::id;
namespace tb = schema::table;

// The clock the panel reads through TestTicks. It stands still unless a test moves it, which makes
// the wheel's 10 ms limit exact.
uint64_t now = 1000;
uint64_t TestTicks() { return now; }

// Ends a dialog the way the panel's owner would: EndDialog counts the call and resets the panel.
// The reset happens while the panel is still inside Click, so a choice must not depend on the
// panel's dialog after that call.
struct PanelServices : TTextServices {
  TFontManager* GetFontManager() override { return fonts; }
  TPoint GetResolution() override { return {320, 240}; }
  TKesObjRef GetCurrentCharacter(const TKesObjRef&) override { return character; }
  void EndDialog() override {
    ++ended;
    if (panel) panel->Reset();
  }
  TFontManager* fonts = nullptr;
  TKesObjRef character;
  TDialogPanel* panel = nullptr;
  int32_t ended = 0;
};

// Puts a panel over two bitmap fonts that share their letters and a hero whose dialog settings the
// tests change. Texts, areas and positions are chosen so that the expected rectangles can be
// worked out by hand.
class DialogPanel : public GameFontTest {
 public:
  void SetUp() override {
    GameFontTest::SetUp();
    DeleteAllActions();
    TDialogPanel::SetTickSource(TestTicks);
    now = 1000;
    // One picture holds both letters side by side, "a" in the left 10 pixels and "b" in the right
    // 10, each 10 high.
    const TSprite letters = WriteLetterPicture("ab.png", 20, 10,
                                               {{{0, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF},
                                                {{10, 0, 10, 10}, {0, 0, 10, 10}, 0xFFFFFF}});
    // The active font spaces its letters by 5, so its draws are told apart.
    inactive = MakeBitmapFont(u"inactive", u"ab", {{0, 0, 10, 10}, {10, 0, 10, 10}}, letters, 10, 0);
    // The rectangles expected in the tests follow the inactive font: "ab" is 10 + 10 = 20 wide,
    // without the 5 this font puts between letters.
    active = MakeBitmapFont(u"active", u"ab", {{0, 0, 10, 10}, {10, 0, 10, 10}}, letters, 10, 5);
    hero = db.Make(tb::Characters, u"Hero", db.GetGameObject(), id::GameCharacterLinks);
    hero.SetLink(id::CharacterActiveDialogFont, active, false);
    hero.SetLink(id::CharacterInactiveDialogFont, inactive, false);
    // The area spans x 10 to 209 and y 20 to 59. Together with the vertical space of 5 it gives
    // the line positions 20, 30, 45 and 60 used below.
    hero.SetRect(id::CharacterDialogArea, TRect(10, 20, 200, 40), kSetSilent);
    hero.SetInt(id::CharacterDialogVerticalSpace, 5, kSetSilent);
    services.fonts = fonts.get();
    services.character = hero;
    services.panel = &panel;
    // The services are registered by address, so their fields are filled first and the pointer is
    // withdrawn in TearDown.
    SetTextServices(&services);
  }
  void TearDown() override {
    // The panel lets go of its dialog while the services, the fonts and the database still exist.
    panel.Reset();
    DeleteAllActions();
    SetTextServices(nullptr);
    TDialogPanel::SetTickSource(nullptr);
    GameFontTest::TearDown();
  }
  // Without a parent the dialog hangs under the game object. A character as parent makes it the
  // owner, and a dialog part as parent gives the dialog another dialog to go back to.
  TKesObjRef Dialog(const char16_t* name, const TKesObjRef& parent = TKesObjRef()) {
    return db.Make(tb::Dialogs, name, parent.IsNull() ? db.GetGameObject() : parent, -1);
  }
  TKesObjRef Part(const TKesObjRef& dialog, const char* text, bool available = true) {
    TKesObjRef p = db.Make(tb::DialogParts, u"part", dialog, id::DialogDialogParts);
    p.SetBool(id::DialogPartAvailable, available, kSetSilent);
    // Goes through TextOf, so a text child the new part already has is filled in rather than
    // replaced.
    SetText(TextOf(p, id::DialogPartText), text);
    return p;
  }
  // The part's own text child, made when the part has none.
  TKesObjRef TextOf(const TKesObjRef& part, int32_t field) {
    TKesObjRef t = part.GetLink(field);
    if (t.IsEmpty()) {
      t = db.Make(tb::Texts, u"text", part, -1);
      // part is a const reference, so the link is set through a copy of the handle, which refers
      // to the same object.
      TKesObjRef(part).SetLink(field, t, false);
    }
    return t;
  }
  // Replaces the whole list of strings with a single entry for the current language.
  static void SetText(const TKesObjRef& t, const char* text) {
    TLanguageText e;
    e.text = TCompactString(text);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(id::TextTextLanguages, TTextList{e}, kSetSilent);
  }
  // One string per line, as text, part index and x,y,width,height: "ab 0 10,20,20,10" is the first
  // line of part 0. The index counts the listed parts, so an unavailable part takes no number.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < panel.GetLines().size(); ++i) {
      const TRect& r = panel.GetLineRects()[i];
      out.push_back(WideToUtf8(panel.GetLines()[i]) + " " + std::to_string(panel.GetLineParts()[i]) + " " +
                    std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
                    std::to_string(r.height));
    }
    return out;
  }
  // Per drawn line: its first letter's x and whether the letters are 15
  // apart (the active font).
  std::vector<std::string> Drawn() const {
    std::vector<std::string> out;
    for (const TTextDevice::TDraw& d : device->draws) {
      const std::vector<TPoint> corners = QuadCorners(d);
      if (corners.empty()) continue;
      // The first two letters start 15 apart in the active font, 10 for the letter and 5 for the
      // spacing, and 10 apart in the inactive one. A line therefore needs two letters to be
      // recognised as active.
      const bool spaced = corners.size() > 1 && corners[1].x - corners[0].x == 15;
      out.push_back(std::to_string(corners[0].y) + (spaced ? " active" : " inactive"));
    }
    return out;
  }
  // A solid 8 x 8 picture placed at a fixed screen position, which becomes the area where the
  // mouse hits the button.
  TSprite Button(const std::string& file, const TPoint& at) {
    TSprite s = WriteLetterPicture(file, 8, 8, {{{0, 0, 8, 8}, {0, 0, 8, 8}, 0xFF0000}});
    s.SetPosition(at);
    return s;
  }

  PanelServices services;
  TDialogPanel panel;
  TKesObjRef inactive, active, hero;
};

// One combination of condition, negation and value comparison, with the visibility it must give. A
// value of -1 means no value is linked, so 0 and above are real numbers.
struct VisibleCase {
  const char* name;
  int32_t condition;  // 0 none, 1 true, 2 false
  bool negate;
  int32_t value;      // -1 none, else the value's ValueInt
  int32_t op;
  int32_t with;
  bool visible;
};

// A part with a condition and a value is visible if either holds. The negation applies to the
// condition, or to the default when neither is linked, and leaves a lone value comparison alone.
// With 3 against 3, operators 0, 2 and 4 accept, while 3, 5 and the unknown 6 refuse.
TEST_F(DialogPanel, WhichPartsAreVisible) {
  TKesObjRef yes = db.Make(tb::Conditions, u"yes");
  yes.SetBool(id::ConditionIsVariable, true, kSetSilent);
  yes.SetBool(id::ConditionValue, true, kSetSilent);
  TKesObjRef no = db.Make(tb::Conditions, u"no");
  no.SetBool(id::ConditionIsVariable, true, kSetSilent);
  no.SetBool(id::ConditionValue, false, kSetSilent);
  // Confirms the two conditions on their own first, so a wrong row below points to the part's
  // logic.
  ASSERT_TRUE(TConditionRef(yes).IsTrue());
  ASSERT_FALSE(TConditionRef(no).IsTrue());
  TKesObjRef value = db.Make(tb::Values, u"v");
  const std::vector<VisibleCase> cases = {
      {"neither", 0, false, -1, 0, 0, true},
      {"neither, negated", 0, true, -1, 0, 0, false},
      {"true condition", 1, false, -1, 0, 0, true},
      {"false condition", 2, false, -1, 0, 0, false},
      {"false condition, negated", 2, true, -1, 0, 0, true},
      {"value equal", 0, false, 3, 0, 3, true},
      {"value not equal", 0, false, 3, 0, 4, false},
      {"value only ignores negate", 0, true, 3, 0, 3, true},
      {"op 1", 0, false, 3, 1, 4, true},
      {"op 2", 0, false, 3, 2, 3, true},
      {"op 3", 0, false, 3, 3, 3, false},
      {"op 4", 0, false, 3, 4, 3, true},
      {"op 5", 0, false, 3, 5, 3, false},
      {"unknown op", 0, false, 3, 6, 3, false},
      {"false condition, value holds", 2, false, 3, 0, 3, true},
      {"true condition, value fails", 1, false, 3, 0, 9, true},
      {"false condition, value fails", 2, false, 3, 0, 9, false},
  };
  for (const VisibleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new part for each row keeps the links of earlier rows from carrying over; a link that is
    // not set here stays empty.
    TKesObjRef p = db.Make(tb::DialogParts, u"p");
    if (c.condition) p.SetLink(id::DialogPartCondition, c.condition == 1 ? yes : no, false);
    p.SetBool(id::DialogPartConditionNegate, c.negate, kSetSilent);
    if (c.value >= 0) {
      // One value object serves all rows and is given the row's number just before it is compared.
      value.SetInt(id::ValueInt, c.value, kSetSilent);
      p.SetLink(id::DialogPartValue, value, false);
    }
    p.SetInt(id::DialogPartValueOperator, c.op, kSetSilent);
    p.SetInt(id::DialogPartValueInt, c.with, kSetSilent);
    EXPECT_EQ(IsDialogPartVisible(p), c.visible);
  }
}

// The unavailable part is skipped and the next one takes index 1. A line break makes a second line
// of the same part, and what follows the paragraph tag is not shown.
TEST_F(DialogPanel, LinesOfTheListedParts) {
  TKesObjRef dialog = Dialog(u"Talk");
  Part(dialog, "ab<br/>ba");
  Part(dialog, "gone", false);
  Part(dialog, "ab<p>later");
  // The tag in the last part finds this value by its name and inserts its string, so "a" followed
  // by the tag reads "ab".
  TKesObjRef coins = db.Make(tb::Values, u"Coins");
  coins.SetStr(id::ValueString, u"b", kSetSilent);
  Part(dialog, "a<vs=Coins>");
  panel.Start(dialog);
  ASSERT_EQ(panel.GetParts().size(), 3u);
  // Lines of one part are a line height apart, parts 5 more.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ab 0 10,20,20,10", "ba 0 10,30,20,10", "ab 1 10,45,20,10",
                                               "ab 2 10,60,20,10"}));
  EXPECT_FALSE(panel.IsScrollUpShown());
  // The area ends at 59, the last line at 69.
  EXPECT_TRUE(panel.IsScrollDownShown());
  panel.Reset();
  EXPECT_TRUE(panel.GetLines().empty());
  EXPECT_TRUE(panel.GetParts().empty());
  EXPECT_TRUE(panel.GetDialog().IsNull());
}

// At 10 pixels a character, "aa bb" is 50 wide. It breaks at the space in an area 30 wide and
// stays on one line across the screen's 320.
TEST_F(DialogPanel, WrapsToTheAreaAndFallsBackToTheScreen) {
  TKesObjRef dialog = Dialog(u"Talk");
  Part(dialog, "aa bb");
  hero.SetRect(id::CharacterDialogArea, TRect(0, 0, 30, 100), kSetSilent);
  panel.Start(dialog);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"aa 0 0,0,20,10", "bb 0 0,10,20,10"}));
  // A negative x or a height of 1 or 0 counts as no area, and the panel then takes the whole
  // screen, starting at x 0.
  for (const TRect& unset : {TRect(-1, 0, 30, 100), TRect(5, 5, 30, 1), TRect(5, 5, 30, 0)}) {
    hero.SetRect(id::CharacterDialogArea, unset, kSetSilent);
    panel.Start(dialog);
    EXPECT_EQ(panel.GetArea().x, 0);
    EXPECT_EQ(panel.GetArea().width, 320);
    EXPECT_EQ(panel.GetArea().height, 240);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"aa bb 0 0,0,50,10"}));
  }
}

// Button 12 scrolls up and 13 down. One step moves the lines by 15, a line height of 10 plus the
// space of 5, even where two lines of one part are just 10 apart.
TEST_F(DialogPanel, ScrollingByTheWheel) {
  TKesObjRef dialog = Dialog(u"Talk");
  Part(dialog, "ab<br/>ba");
  Part(dialog, "ab");
  Part(dialog, "ba");
  panel.Start(dialog);
  ASSERT_EQ(panel.GetLines().size(), 4u);
  // Up at offset 0 does nothing.
  panel.Wheel(12);
  EXPECT_EQ(panel.GetScrollOffset(), 0);
  now += 10;
  panel.Wheel(13);
  EXPECT_EQ(panel.GetScrollOffset(), 1);
  EXPECT_TRUE(panel.IsScrollUpShown());
  EXPECT_EQ(panel.GetLineRects()[0].y, 20 - 15);
  // Within 10 ms the wheel does nothing.
  now += 9;
  panel.Wheel(13);
  EXPECT_EQ(panel.GetScrollOffset(), 1);
  // Exactly 10 ms after the last accepted turn is enough. The refused turn at 9 ms did not start
  // the wait again, or this one would be refused too.
  now += 1;
  panel.Wheel(13);
  EXPECT_EQ(panel.GetScrollOffset(), 2);
  EXPECT_EQ(panel.GetLineRects()[0].y, 20 - 30);
  // The hovered flag the wheel set stays until the mouse moves: clicks go
  // on scrolling down, up to the number of lines and no further.
  for (int i = 0; i < 6; ++i) panel.Click();
  // From offset 2, six clicks would reach 6, but the offset stops at the 4 lines there are.
  EXPECT_EQ(panel.GetScrollOffset(), 4);
  EXPECT_FALSE(panel.IsScrollDownShown());
  // The move clears the flag for scrolling down, and the clock then steps on so that the next turn
  // is accepted.
  panel.MouseMove({0, 0});
  now += 10;
  panel.Wheel(12);
  EXPECT_EQ(panel.GetScrollOffset(), 3);
  // Back at the start, the rectangles are where Start put them.
  for (int i = 0; i < 5; ++i) panel.Click();
  // Five clicks from offset 3 stop at 0. The rectangles are shifted back along with the offset, so
  // no error builds up over the steps.
  EXPECT_EQ(panel.GetScrollOffset(), 0);
  EXPECT_EQ(panel.GetLineRects()[0].y, 20);
  EXPECT_EQ(panel.GetLineRects()[3].y, 60);
}

TEST_F(DialogPanel, HoverSelectsAPartAndDrawsItActive) {
  // The button lies at x 250, to the right of the area that ends at 209, so a point on it cannot
  // also hit a line.
  hero.SetSprite(id::CharacterDialogActiveScrollDown, Button("down.png", {250, 50}), kSetSilent);
  hero.SetSprite(id::CharacterDialogInactiveScrollDown, Button("down2.png", {250, 50}), kSetSilent);
  TKesObjRef dialog = Dialog(u"Talk");
  Part(dialog, "ab<br/>ba");
  Part(dialog, "ab");
  Part(dialog, "ba");
  panel.Start(dialog);
  ASSERT_TRUE(panel.IsScrollDownShown());
  // The point is on the second line of part 0, at y 30 to 39; the selection names the part, not
  // the line.
  panel.MouseMove({15, 32});
  EXPECT_EQ(panel.GetSelected(), 0);
  EXPECT_TRUE(panel.HasSelection());
  panel.MouseMove({15, 47});
  EXPECT_EQ(panel.GetSelected(), 1);
  // Past the line's width, outside the area and on a line below the area.
  for (const TPoint& p : {TPoint(45, 47), TPoint(5, 22), TPoint(15, 62)}) {
    panel.MouseMove(p);
    EXPECT_EQ(panel.GetSelected(), -1) << p.x << "," << p.y;
  }
  // Hovering the first line of part 0 turns both of its lines active, because they belong to the
  // same part.
  panel.MouseMove({15, 22});
  // The device collects draws until they are cleared, so each check starts from an empty list.
  device->draws.clear();
  panel.Draw();
  // The fourth line lies below the area; the scroll picture is no text.
  const std::vector<std::string> drawn = Drawn();
  // Just the first three entries are compared, since the button's picture is recorded as a draw as
  // well.
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 3),
            (std::vector<std::string>{"20 active", "30 active", "45 inactive"}));
  // Over the scroll button every line is inactive.
  panel.MouseMove({252, 52});
  EXPECT_TRUE(panel.IsScrollDownHovered());
  device->draws.clear();
  panel.Draw();
  const std::vector<std::string> over = Drawn();
  ASSERT_GE(over.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(over.begin(), over.begin() + 3),
            (std::vector<std::string>{"20 inactive", "30 inactive", "45 inactive"}));
  // With the button hovered and no part selected, the click scrolls and makes no choice.
  panel.Click();
  EXPECT_EQ(panel.GetScrollOffset(), 1);
}

TEST_F(DialogPanel, AChoiceStartsTheDialogActionAndEndsTheDialog) {
  TKesObjRef owner = db.Make(tb::Characters, u"Owner", db.GetGameObject(), id::GameCharacterLinks);
  TKesObjRef dialog = Dialog(u"Talk", owner);
  TKesObjRef chosen = Part(dialog, "ab");
  // The chosen part is taken away, but the second part below keeps the dialog on offer. Way 0
  // therefore returns to this dialog and not to a parent.
  chosen.SetBool(id::DialogPartRemove, true, kSetSilent);
  chosen.SetInt(id::DialogPartReturn, 0, kSetSilent);
  SetText(TextOf(chosen, id::DialogPartAnswerText), "ba");
  Part(dialog, "ba");
  panel.Start(dialog);
  EXPECT_TRUE(panel.FindOwnerCharacter().Equals(owner));
  // A click without a selection chooses nothing.
  panel.Click();
  EXPECT_EQ(services.ended, 0);
  panel.MouseMove({15, 22});
  panel.Click();
  // The choice called EndDialog once, and the services reset the panel from there. The run of the
  // choice can still be asked for after that reset.
  EXPECT_EQ(services.ended, 1);
  EXPECT_TRUE(panel.GetDialog().IsNull());
  ASSERT_NE(panel.GetLastChoiceRun(), nullptr);
  EXPECT_FALSE(chosen.GetBool(id::DialogPartAvailable));
  TKesObjRefList parts;
  db.GetGameObject().GetLink(id::GameDialogAction).GetLinks(id::ActionActionParts, parts, true);
  // The hero speaks the line, the owner the answer, and the closing part opens the same dialog
  // again.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].GetInt(id::ActionPartCommand), 23);
  EXPECT_TRUE(parts[0].GetLink(id::ActionPartAltLink).Equals(hero));
  EXPECT_EQ(parts[1].GetInt(id::ActionPartCommand), 23);
  EXPECT_TRUE(parts[1].GetLink(id::ActionPartAltLink).Equals(owner));
  EXPECT_EQ(parts[2].GetInt(id::ActionPartCommand), 13);
  EXPECT_TRUE(parts[2].GetLink(id::ActionPartLink).Equals(dialog));
  // Shown again, the removed part is not listed.
  panel.Start(dialog);
  // The remaining part moves up to index 0 and to the top of the area.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ba 0 10,20,20,10"}));
}

TEST_F(DialogPanel, StayingInADialogWithNothingLeftGoesBackToTheParent) {
  TKesObjRef parent = Dialog(u"Parent");
  TKesObjRef holder = Part(parent, "ab");
  // The dialog hangs under a part of the parent, and that chain is how the choice finds its way
  // back. No character is on it, so the owner is null.
  TKesObjRef dialog = Dialog(u"Inner", holder);
  TKesObjRef last = Part(dialog, "ba");
  last.SetBool(id::DialogPartRemove, true, kSetSilent);
  last.SetInt(id::DialogPartReturn, 0, kSetSilent);
  panel.Start(dialog);
  EXPECT_TRUE(panel.FindOwnerCharacter().IsNull());
  panel.MouseMove({15, 22});
  panel.Click();
  TKesObjRefList parts;
  db.GetGameObject().GetLink(id::GameDialogAction).GetLinks(id::ActionActionParts, parts, true);
  ASSERT_FALSE(parts.empty());
  // The last part is checked because the 13 part closes the action, after the spoken line.
  EXPECT_EQ(parts[parts.size() - 1].GetInt(id::ActionPartCommand), 13);
  EXPECT_TRUE(parts[parts.size() - 1].GetLink(id::ActionPartLink).Equals(parent));
}

TEST_F(DialogPanel, ADialogWithoutListedPartsChoosesNothing) {
  TKesObjRef dialog = Dialog(u"Talk");
  Part(dialog, "ab", false);
  panel.Start(dialog);
  EXPECT_TRUE(panel.GetLines().empty());
  EXPECT_FALSE(panel.IsScrollDownShown());
  // Without lines there is nothing to select, so neither the click nor the wheel may end the
  // dialog or start an action.
  panel.MouseMove({15, 22});
  panel.Click();
  panel.Wheel(13);
  EXPECT_EQ(services.ended, 0);
  EXPECT_EQ(panel.GetLastChoiceRun(), nullptr);
  // Starting with a null dialog leaves the panel without one, as after Reset.
  panel.Start(TKesObjRef());
  EXPECT_TRUE(panel.GetDialog().IsNull());
}

}  // namespace
