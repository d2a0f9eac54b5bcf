// Widgets: line breaking, text cache handles, event and rectangle queries,
// buttons, check boxes, option groups, labels, tooltips and the status bar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/base_container.h"
#include "gui/skin_model.h"
#include "gui/text_cache.h"
#include "gui/text_lines.h"
#include "gui/tooltip.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"

namespace widgets_test {

namespace {

using Lines = std::vector<TextLineRange>;

// Every byte is 10 pixels wide; records each range it is asked about.
struct TenPerByte {
  // The text is borrowed and must outlive this object. Ranges are noted as byte offsets into it,
  // so tests can compare them with the text's size.
  const std::string* text;
  std::vector<std::pair<int32_t, int32_t>> asked;
  // The returned function captures this, so the object has to stay alive and in place while the
  // splitter uses it.
  RangeWidth Fn() {
    return [this](const uint8_t* b, const uint8_t* e) {
      asked.push_back({int32_t(b - reinterpret_cast<const uint8_t*>(text->data())),
                       int32_t(e - reinterpret_cast<const uint8_t*>(text->data()))});
      return int32_t(10 * (e - b));
    };
  }
};

TEST(SplitTextLines, BreaksAtLineFeedsSpacesAndOverflow) {
  // Each wanted line is a start and a length in bytes, and the break character belongs to the line
  // it ends. The closing empty line of "a\n" starts at 1, the offset of the line feed itself.
  struct Case {
    std::string text;
    bool wrap;
    float width;
    Lines want;
  };
  // In "a\tbcdef" at width 35 the fourth byte reaches 40, so the line goes back to the tab and
  // ends after 2 bytes. The next one finds no blank in "bcde", keeps the overflowing e and leaves
  // f for the last.
  const Case cases[] = {
      {"a\n", false, 100, {{0, 2}, {1, 0}}},                // the closing empty line
      {"ab\ncd", false, 10, {{0, 3}, {3, 2}}},              // no wrapping: only line feeds
      {"ab cd", true, 25, {{0, 3}, {3, 2}}},                // after the space
      {"abcdef", true, 25, {{0, 3}, {3, 3}}},               // the overflowing letter stays
      {"a\tbcdef", true, 35, {{0, 2}, {2, 4}, {6, 1}}},     // a tab breaks as a space does
      {" abcd", true, 15, {{0, 2}, {2, 2}, {4, 1}}},        // a blank at the first byte is no break
      {"", true, 10, {}},
      {"x", true, -5, {{0, 1}}},                            // no width at all still progresses
  };
  for (const Case& c : cases) {
    TenPerByte w{&c.text, {}};
    EXPECT_EQ(SplitTextLines(c.text, c.wrap, c.width, w.Fn()), c.want) << c.text;
    if (!c.wrap) {
      // Without wrapping no width is ever asked for, which is why the line limit test can pass a
      // null function.
      EXPECT_TRUE(w.asked.empty()) << c.text;
    }
  }
}

TEST(SplitTextLines, ATextCutInsideACharacterIsNeverReadPastItsEnd) {
  // A three-byte lead with one continuation byte left, and a four-byte lead alone.
  for (const std::string& text : {std::string("ab\xE2\x82"), std::string("\xF0"), std::string("a b\xC3")}) {
    // The lead byte at offset 2 of the first text announces three bytes and would end at 5, though
    // the text has only 4. Character steps must therefore be held to the text's end.
    TenPerByte w{&text, {}};
    const Lines lines = SplitTextLines(text, true, 15, w.Fn());
    int32_t covered = 0;
    for (const TextLineRange& l : lines) {
      // Each line starts where the previous one ended, so no byte is lost or shown twice, not even
      // those of the cut character.
      EXPECT_EQ(l.start, covered);
      covered += l.length;
    }
    EXPECT_EQ(covered, int32_t(text.size()));
    for (auto [b, e] : w.asked) EXPECT_LE(e, int32_t(text.size())) << b;
  }
}

TEST(SplitTextLines, StopsAfterTheLineLimit) {
  std::string text;
  // Every line is 2 bytes long, so the last one kept, starting at 200, has index 100: the limit is
  // 101 lines, and the other 49 are dropped.
  for (int i = 0; i < 150; ++i) text += "x\n";
  const Lines lines = SplitTextLines(text, false, 0, nullptr);
  ASSERT_EQ(lines.size(), size_t(kMaxTextLines));
  EXPECT_EQ(lines.back(), (TextLineRange{200, 2}));
}

TEST(Utf8PrefixLength, CutsOnlyBetweenCharacters) {
  // "a" + e-acute (2 bytes) + euro sign (3 bytes) + "b"
  const std::string text = "a\xC3\xA9\xE2\x82\xAC" "b";
  // Characters end at offsets 1, 3, 6 and 7. From 0 a limit of 2 would split the second character
  // and gives 1; from 3 a limit of 2 is too short for the three-byte character and gives 0. A
  // start at the end or below 0 also gives 0.
  struct Case { int32_t start, max, expected; };
  const Case cases[] = {
      {0, 1, 1}, {0, 2, 1}, {0, 3, 3}, {0, 4, 3}, {0, 5, 3}, {0, 6, 6}, {0, 200, 7},
      {1, 1, 0}, {3, 2, 0}, {3, 3, 3}, {6, 200, 1}, {7, 5, 0}, {-1, 5, 0}, {0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8PrefixLength(text, c.start, c.max), c.expected) << c.start << " " << c.max;
}

TEST(TextCacheRegistry, HandlesAreListedWhileAliveAndResetTogether) {
  // The count covers the whole process, and caches made elsewhere may be alive, so the test
  // compares with this starting count.
  const size_t before = LiveTextCacheCount();
  {
    std::vector<std::unique_ptr<TextCache>> many;
    for (int i = 0; i < 5000; ++i) many.push_back(std::make_unique<TextCache>());  // more than the buckets
    EXPECT_EQ(LiveTextCacheCount(), before + 5000);
    // Takes handles out of the middle of the sequence, so removal must not depend on the order in
    // which they were made.
    many.erase(many.begin() + 100, many.begin() + 200);
    EXPECT_EQ(LiveTextCacheCount(), before + 4900);
  }
  EXPECT_EQ(LiveTextCacheCount(), before);
  TextCache cache;
  EXPECT_EQ(cache.GetStamp(), 0u);
  EXPECT_FALSE(cache.HasGeometry());
}

TEST(EventQueries, TypesAndHeldButtons) {
  // The raw type numbers are used on purpose, so a renumbering of the events shows up here. Types
  // 13 and 17 belong to the pointer without being buttons, and 23 belongs to no group.
  struct Case {
    int32_t type;
    bool press, release, mouse, keyboard, pointer, rightPress;
  };
  const Case cases[] = {
      {2, false, false, false, true, false, false},  {4, false, false, false, true, false, false},
      {5, true, false, true, false, true, false},    {8, false, true, true, false, true, false},
      {9, true, false, true, false, true, true},     {12, false, false, true, false, true, false},
      {13, false, false, false, false, true, false}, {17, false, false, false, false, true, false},
      {22, false, false, false, true, false, false}, {23, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    Event e(c.type);
    EXPECT_EQ(e.IsButtonDown(), c.press) << c.type;
    EXPECT_EQ(e.IsButtonUp(), c.release) << c.type;
    EXPECT_EQ(e.IsMouseButton(), c.mouse) << c.type;
    EXPECT_EQ(e.IsKeyboard(), c.keyboard) << c.type;
    EXPECT_EQ(e.IsMouse(), c.pointer) << c.type;
    EXPECT_EQ(e.IsRightDown(), c.rightPress) << c.type;
    EXPECT_EQ(e.IsReserved11(), false) << c.type;
  }
  // A drag needs both a move and a held button: a bare move is none, and neither is a press with
  // its button down.
  Event move(13);
  EXPECT_FALSE(move.IsDrag());
  move.middleButton = true;
  EXPECT_TRUE(move.IsDrag());
  Event press(5);
  press.leftButton = true;
  EXPECT_FALSE(press.IsDrag());
  EXPECT_TRUE(Event(11).IsReserved11());
}

TEST(RectOperations, ContainmentGrowthAndTakingInPoints) {
  const std::vector<GuiRect> rects{{0, 0, 10, 10}, {5, 5, 10, 10}};
  // The point (10, 10) lies on the far corner of the first rectangle and the near corner of the
  // second; the lower index wins.
  EXPECT_EQ(FirstContaining(rects, 10, 10), 0u);  // edges are inside
  EXPECT_EQ(FirstContaining(rects, 15, 15), 1u);
  EXPECT_EQ(FirstContaining(rects, 16, 0), 2u);
  // "Not found" is the list's size, which is 0 for an empty list. A caller has to compare the
  // result with the size before using it as an index.
  EXPECT_EQ(FirstContaining(std::vector<GuiRect>{}, 0, 0), 0u);
  // Each edge moves by 2, so the position changes by 2 and the size by 4: 5 becomes 9 when growing
  // and 1 when shrinking.
  EXPECT_EQ(GrowRect({10, 10, 5, 5}, 2), (GuiRect{8, 8, 9, 9}));
  EXPECT_EQ(ShrinkRect({10, 10, 5, 5}, 2), (GuiRect{12, 12, 1, 1}));
  GuiRect r{10, 10, 10, 10};
  TakeInPoint(r, 5, 25);
  EXPECT_EQ(r, (GuiRect{5, 10, 10, 15}));  // the left edge moves, the width stays
  // The rectangle now spans x from 5 to 15, so 30 widens it to 25. The top moves up to 0 while the
  // height stays 15, so the bottom edge moves up with it.
  TakeInPoint(r, 30, 0);
  EXPECT_EQ(r, (GuiRect{5, 0, 25, 15}));
  // The first coordinate decides and the second only breaks a tie; equal points count as not after
  // each other.
  EXPECT_TRUE(NotAfter({1, 5}, {2, 0}));
  EXPECT_TRUE(NotAfter({2, 0}, {2, 0}));
  EXPECT_FALSE(NotAfter({2, 1}, {2, 0}));
  EXPECT_EQ((GuiPoint{1, 2} - GuiPoint{3, 1}).x, -2);
}

// The default position is for tests where only the event's type matters.
Event Pointer(int32_t type, int32_t x = 5, int32_t y = 5) {
  Event e(type);
  e.x = x;
  e.y = y;
  return e;
}

TEST(ButtonWidgets, CaptionsLoseALeadingAmpersandOnlyWhenLongEnough) {
  // The ampersand goes only if it comes first and at least two characters follow it, so "&O" stays
  // as it is. The constructor and SetText follow the same rule.
  const std::pair<const char*, const char*> cases[] = {{"&Ok", "Ok"}, {"&O", "&O"}, {"&", "&"}, {"O&k", "O&k"}};
  for (auto [in, want] : cases) {
    Button b(in);
    EXPECT_EQ(b.GetText(), want);
    // With an x in front the ampersand is no longer first, so the caption stays whole.
    b.SetText(std::string("x") + in);
    EXPECT_EQ(b.GetText(), std::string("x") + in);
    b.SetText(in);
    EXPECT_EQ(b.GetText(), want);
  }
}

TEST(ButtonWidgets, ReleasesClickEnabledButtonsAndGeneralHandlersSeeTheRest) {
  Container parent("box");
  auto* button = new Button("Go");
  parent.AddChild(button);
  int clicks = 0;
  std::vector<int32_t> general;
  button->AddClickHandler([&](Button* b) {
    EXPECT_EQ(b, button);
    ++clicks;
  });
  // Type -1 registers for every type, yet this handler sees only what the button has not used up
  // as a click: the first release is missing from its list.
  button->AddHandler(-1, [&](Event* e) {
    general.push_back(e->type);
    return true;
  });
  Event release = Pointer(6), press = Pointer(5);
  EXPECT_TRUE(button->HandleEvent(&release));  // no press first
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button->HandleEvent(&press));
  EXPECT_EQ(general, (std::vector<int32_t>{5}));
  // Once the button counts as disabled, the release is no click any more and goes to the general
  // handler instead.
  parent.SetEnabled(false);  // an ancestor's flag counts
  EXPECT_TRUE(button->HandleEvent(&release));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(general, (std::vector<int32_t>{5, 6}));
}

TEST(ButtonWidgets, CheckBoxTogglesOnEveryEnabledRelease) {
  CheckBox box("Sound");
  std::vector<bool> seen;
  box.AddChangeHandler([&](bool on) { seen.push_back(on); });
  Event release = Pointer(6), press = Pointer(5), key(2);
  EXPECT_TRUE(box.HandleEvent(&release));
  EXPECT_TRUE(box.HandleEvent(&release));
  EXPECT_TRUE(box.HandleEvent(&press));
  EXPECT_TRUE(box.HandleEvent(&key));  // every event counts as handled
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // The box is unchecked after two toggles, so this really changes it, yet nothing is reported:
  // the handler hears of the user's clicks only.
  box.SetChecked(true);
  EXPECT_EQ(seen.size(), 2u);
  box.SetEnabled(false);
  EXPECT_TRUE(box.HandleEvent(&release));
  EXPECT_TRUE(box.IsChecked());
  CheckBox bare;
  // GetMinimumSize fills both values, so they need no start value. The height of 30 holds even
  // without a caption.
  float w, h;
  bare.GetMinimumSize(w, h);
  EXPECT_EQ(h, 30);
}

TEST(ButtonWidgets, OptionGroupPlacesTitleAndOptionsInColumnsAndKeepsTheSelection) {
  RadioButtonCollector group(2);
  std::vector<int32_t> chosen;
  group.AddSelectionHandler([&](int32_t i) { chosen.push_back(i); });
  // The selection is set before any option exists. The group has to remember it and check the
  // third option once SetOptions creates it, without reporting a choice.
  group.SetSelection(2);
  group.SetOptions("Mode", {"a", "b", "c"});
  ASSERT_EQ(group.GetCount(), 3);
  EXPECT_EQ(group.GetTitle()->GetText(), "Mode");
  EXPECT_TRUE(group.GetOption(2)->IsChecked());
  EXPECT_FALSE(group.GetOption(0)->IsChecked());
  EXPECT_TRUE(chosen.empty());

  // Fixed sizes let the layout run without a font. The title takes row 0 and the options fill two
  // columns from row 1 on, so the third one starts row 2 under the first.
  group.GetTitle()->SetPreferredSize(40, 20);
  for (int i = 0; i < 3; ++i) group.GetOption(i)->SetPreferredSize(40, 20);
  group.SetRect(0, 0, 200, 200);
  group.Layout();
  const GuiRect title = group.GetTitle()->GetRect(), a = group.GetOption(0)->GetRect(),
                b = group.GetOption(1)->GetRect(), c = group.GetOption(2)->GetRect();
  EXPECT_EQ(title.x, a.x);
  EXPECT_LT(title.y, a.y);
  EXPECT_EQ(a.y, b.y);  // (1, 0) and (1, 1)
  EXPECT_LT(a.x, b.x);
  EXPECT_EQ(c.x, a.x);  // (2, 0)
  EXPECT_LT(a.y, c.y);

  // A click on an option selects it through the group.
  Event release = Pointer(6);
  // An option returns false here, unlike a check box on its own, although the click has already
  // changed the group's selection.
  EXPECT_FALSE(group.GetOption(0)->HandleEvent(&release));
  EXPECT_EQ(group.GetSelection(), 0);
  EXPECT_EQ(chosen, (std::vector<int32_t>{0}));
  EXPECT_FALSE(group.GetOption(2)->IsChecked());
  // Outside the options: none checked, still reported.
  group.Select(7);
  EXPECT_EQ(chosen, (std::vector<int32_t>{0, 7}));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(group.GetOption(i)->IsChecked());
  // Options made again keep the group's child list to the title and the new ones.
  group.SetOptions("Mode", {"x"});
  // One title and one option: the three earlier options and the earlier title must be gone from
  // the child list.
  EXPECT_EQ(group.GetChildren().size(), 2u);
}

TEST(LabelWidget, ClicksAndAZeroWidth) {
  Label label("one two");
  EXPECT_TRUE(label.GetLines().empty());  // width 0: not split yet
  label.SetRect(0, 0, 100, 20);
  label.SplitLines();
  EXPECT_EQ(label.GetLines(), (Lines{{0, 7}}));
  // At width 0 the new text is not split, so the lines still hold the byte ranges of the old text
  // until the label gets a width and is split again.
  label.SetRect(0, 0, 0, 20);
  label.SetText("other\ntext");
  EXPECT_EQ(label.GetLines(), (Lines{{0, 7}}));  // the previous lines stay

  Event release = Pointer(6);
  EXPECT_TRUE(label.HandleEvent(&release));  // no callbacks: nothing happens
  // Hovering shows only once there is a click handler, and this label has none yet.
  EXPECT_FALSE(label.ShowsHover());
  std::vector<int32_t> clicks;
  label.AddClickHandler([&](int32_t v) { clicks.push_back(v); });
  EXPECT_TRUE(label.HandleEvent(&release));
  EXPECT_EQ(clicks, (std::vector<int32_t>{0}));
}

TEST(SpacerWidgets, SizesFromConstruction) {
  EmptySpace space(12, 7);
  float w, h;
  space.GetMinimumSize(w, h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 7);
  space.GetPreferredSize(w, h);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 7);
  StaticLine line;
  line.GetPreferredSize(w, h);
  EXPECT_EQ(h, 5);
  Bar bar(true);
  bar.GetMinimumSize(w, h);
  EXPECT_EQ(w, 25);
  // The checked cast has to pass first, as the static cast on the next line relies on the sizer
  // really being of this type.
  ASSERT_NE(dynamic_cast<AlignSizer*>(bar.GetSizer()), nullptr);
  EXPECT_EQ(static_cast<AlignSizer*>(bar.GetSizer())->GetOrientation(), AlignSizer::kVertical);
}

class TooltipTest : public ::testing::Test {
 protected:
  // The button sits at (100, 50) in the root, so a pointer at (10, 10) inside it is at (110, 60)
  // in root coordinates.
  void SetUp() override {
    root.SetSize(400, 300);
    button = new Button("Hint");
    button->SetRect(100, 50, 80, 30);
    root.AddChild(button);
    button->SetTooltip("Saves the game");
  }
  void Send(Event e) { button->HandleEvent(&e); }
  // Only the button's own clock is run, one Tick for each frame, so the tests need no real time.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) button->Tick();
  }
  BaseContainer root;
  Button* button = nullptr;
};

TEST_F(TooltipTest, ShowsOnTheThirtyFirstFrameOfRestAtThePointer) {
  // Event 14 arms the count and 15 ends it and hides the tooltip. The move is sent before any
  // frame has passed, so the count starts at 0 and is complete only with frame 31.
  Send(Pointer(14, 10, 10));
  Send(Pointer(13, 10, 10));
  Frames(30);
  EXPECT_FALSE(button->IsTooltipShown());
  Frames(1);
  ASSERT_TRUE(button->IsTooltipShown());
  EXPECT_TRUE(root.IsPopup(&button->GetTooltip()));
  EXPECT_EQ(button->GetTooltip().GetX(), 110);  // root coordinates
  EXPECT_EQ(button->GetTooltip().GetY(), 60);
  Send(Pointer(15, 10, 10));
  EXPECT_FALSE(button->IsTooltipShown());
  EXPECT_FALSE(root.IsPopup(&button->GetTooltip()));
  Frames(40);  // not armed after leaving
  EXPECT_FALSE(button->IsTooltipShown());
}

TEST_F(TooltipTest, MovesOfMoreThanFourPixelsRestartTheCount) {
  Send(Pointer(14, 10, 10));
  Frames(20);
  // Entering at (10, 10) did not set the point of rest, which is still (0, 0). A move beyond 4
  // pixels on either axis makes the new position the point of rest and sets the count to 0.
  Send(Pointer(13, 7, 7));  // 7 away from the start of the rest at 0, 0
  EXPECT_EQ(button->GetRestFrames(), 0);
  Frames(20);
  // Measured from (7, 7), this is within 4 pixels, so the 20 frames stand and the point of rest
  // stays. That is why the next move, to y = 12, counts as 5 away and not 2.
  Send(Pointer(13, 10, 10));  // 3 away
  EXPECT_EQ(button->GetRestFrames(), 20);
  Send(Pointer(13, 10, 12));  // 5 away in y only
  EXPECT_EQ(button->GetRestFrames(), 0);
  Frames(31);
  EXPECT_TRUE(button->IsTooltipShown());
}

TEST_F(TooltipTest, NoTextNoTooltipAndADestroyedHolderLeavesTheRoot) {
  button->SetTooltip("");
  Send(Pointer(14));
  Frames(50);
  EXPECT_FALSE(button->IsTooltipShown());
  button->SetTooltip("x");
  button->ShowNow();
  ASSERT_TRUE(button->IsTooltipShown());
  // The address is taken while the tooltip is alive. After the delete it serves only to ask the
  // root whether it still lists it and must not be followed.
  Tooltip* tip = &button->GetTooltip();
  root.RemoveChild(button);
  delete button;
  EXPECT_FALSE(root.IsPopup(tip));
}

TEST(TooltipLifetime, ARootGoingFirstTakesAShownTooltipWithIt) {
  // The button is a local that outlives the root, so it has to be taken out of the root and lose
  // its parent before the root is destroyed. The tooltip stays behind as a popup on purpose.
  Button button("Hint");
  button.SetTooltip("help");
  {
    BaseContainer root;
    root.SetSize(100, 100);
    root.AddChild(&button);
    button.ShowNow();
    ASSERT_TRUE(button.IsTooltipShown());
    root.RemoveChild(&button);
    button.SetParent(nullptr);
  }
  // The button must notice that its tooltip went with the root. It kept the text itself, so the
  // next GetTooltip can build a new one from it.
  EXPECT_FALSE(button.IsTooltipShown());
  EXPECT_EQ(button.GetTooltip().GetText(), "help");  // made again on demand
}

// Puts a real font in place as the default for tests that measure text. It lives in the fixture,
// so TearDown restores the previous one before it is destroyed.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false,
                          TPoint(0, 0)));
    previous = GetGuiDefaultFont();
    SetGuiDefaultFont(&font);
  }
  void TearDown() override { SetGuiDefaultFont(previous); }
  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
};

TEST_F(FontTest, ALongTooltipWordBreaksAndOneLineIsAsWideAsItsText) {
  BaseContainer root;
  root.SetSize(2000, 1000);
  Tooltip tip;
  std::string word(200, 'm');
  // Makes sure the word is wider than the 500 pixels a tooltip line may take; otherwise the test
  // would prove nothing.
  ASSERT_GT(font.GetTextWidth(word), 500);
  tip.SetText(word);
  EXPECT_GT(tip.GetLines().size(), 1u);
  for (const TextLineRange& l : tip.GetLines()) {
    const auto* b = reinterpret_cast<const uint8_t*>(word.data()) + l.start;
    // The letter that overflows stays on its line, so a line may pass 500 by up to the width of
    // one m.
    EXPECT_LE(font.GetRangeWidth(b, b + l.length), 500 + font.GetTextWidth("m"));
  }
  tip.SetText("short");
  // The tooltip has to be in a root before its size is updated, since the root's size sets the
  // edges it is kept within.
  root.AddPopup(&tip);
  tip.UpdateSize();
  // Padding entries 0 and 2 count toward the width, 1 and 3 toward the height. Even a single line
  // adds one line spacing.
  EXPECT_EQ(tip.GetTooltipWidth(), int32_t(tip.padding[0] + font.GetTextWidth("short") + tip.padding[2]));
  EXPECT_EQ(tip.GetTooltipHeight(), int32_t(font.lineHeight + tip.lineSpacing + tip.padding[1] + tip.padding[3]));
  // Near the right and bottom edges it is moved back inside.
  tip.SetRect(1995, 995, 0, 0);
  tip.UpdateSize();
  EXPECT_EQ(tip.GetX(), 2000 - tip.GetTooltipWidth());
  EXPECT_EQ(tip.GetY(), 1000 - tip.GetTooltipHeight());
  // The tooltip is declared after the root and so is destroyed first; the root must not keep
  // listing it.
  root.RemovePopup(&tip);
}

TEST_F(FontTest, LabelsWrapAtTheirWidthAndMeasureTheirLines) {
  Label label("aaa bbb");
  label.SetWordWrap();
  const float oneWord = float(font.GetTextWidth("aaa "));
  // One pixel more than the first word and its space, so these fit and the second word overflows
  // and moves to the next line.
  label.SetRect(0, 0, oneWord + 1, 20);
  label.SplitLines();
  EXPECT_EQ(label.GetLines(), (Lines{{0, 4}, {4, 3}}));
  label.Measure();
  float w, h;
  label.GetPreferredSize(w, h);
  EXPECT_EQ(h, 2 * float(font.lineHeight));
  // The preferred width is that of the whole text on one line, not of the widest wrapped line,
  // while the height counts both wrapped lines.
  EXPECT_EQ(w, float(font.GetTextWidth("aaa bbb")));
}

TEST_F(FontTest, AStatusBarWithAFillWritesInColourZeroOnIt) {
  StatusBar bar;
  bar.SetText("ready");
  font.colour = 0xFFFFFF;
  bar.Paint();
  EXPECT_EQ(font.colour, 0xFFFFFF);  // no fill: the font's colours stay
  bar.SetBackground(0x336699);
  bar.Paint();
  // Painting writes to the shared font, and the new colours remain after Paint returns. Whoever
  // draws next with that font has to set its own.
  EXPECT_EQ(font.colour, 0);
  EXPECT_EQ(font.lcdBackground, 0x336699);
}

}  // namespace

namespace {

TEST_F(FontTest, ACachedWidthFollowsTheTextTheFontAndSkinReloads) {
  TFreetypeFont other;
  ASSERT_TRUE(other.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 28, 0xFFFFFF, false, 0, 0, false,
                         TPoint(0, 0)));
  TextCache cache;
  const std::string text = "width";
  EXPECT_EQ(cache.Width(&font, text), float(font.GetTextWidth(text)));
  EXPECT_EQ(cache.Width(&other, text), float(other.GetTextWidth(text)));
  // The cache compares the font but not the text, so it still returns the old width. Whoever
  // changes the text has to reset the cache.
  EXPECT_EQ(cache.Width(&other, "ignored until a reset"), float(other.GetTextWidth(text)));
  ResetAllTextCaches();
  EXPECT_EQ(cache.Width(&other, "w"), float(other.GetTextWidth("w")));
  // A widget's text change reaches its measured size.
  Button button("a");
  button.Measure();
  float w1, h;
  button.GetPreferredSize(w1, h);
  // SetText must drop the button's cached width itself, or the second Measure would repeat the
  // first result.
  button.SetText("a much longer caption");
  button.Measure();
  float w2;
  button.GetPreferredSize(w2, h);
  // Taking the difference cancels whatever the button adds around its caption, so only the text
  // widths are compared.
  EXPECT_EQ(w2 - w1, float(font.GetTextWidth("a much longer caption") - font.GetTextWidth("a")));
}

}  // namespace

namespace {

// A label whose text does not fit is cut at its own edges and at those of
// the containers it lies in (a long message in a dialog); one that fits
// pushes no clip at all.
class ClipProbe : public Container {
 public:
  ClipProbe() : Container("dialog") {}
  // Records the rectangle and then passes it on, so the real clip is still pushed and the depth
  // check at the end means something.
  void PushClipRect(GuiRect rect) override {
    pushed.push_back(rect);
    Container::PushClipRect(rect);
  }
  std::vector<GuiRect> pushed;
};

TEST_F(FontTest, ALabelWiderThanItsDialogIsClippedToBoth) {
  BaseContainer root;
  root.SetSize(400, 300);
  auto* dialog = new ClipProbe();
  dialog->SetRect(100, 100, 100, 50);
  root.AddChild(dialog);
  auto* message = new Label(std::string(80, 'm'));
  dialog->AddChild(message);
  // The label would reach x = 310, but the dialog is 100 wide, so 90 pixels from x = 10 remain
  // visible.
  message->SetRect(10, 5, 300, 20);
  auto* fits = new Label("ok");
  dialog->AddChild(fits);
  // This one ends at y = 50, exactly on the dialog's lower edge, and still counts as fully inside.
  fits->SetRect(10, 10, 80, 40);
  EXPECT_EQ(message->VisibleRectInParent(), (GuiRect{10, 5, 90, 20}));
  EXPECT_EQ(fits->VisibleRectInParent(), (GuiRect{10, 10, 80, 40}));

  // Paint is called directly here, so the test sets the origin itself: the dialog's (100, 100)
  // plus the label's own position, (10, 10) for this one and (10, 5) for the message.
  PaintOrigin = {110, 110};
  fits->Paint();
  EXPECT_TRUE(dialog->pushed.empty());
  PaintOrigin = {110, 105};
  message->Paint();
  // Its part inside the dialog, in the dialog's coordinates; popped again.
  EXPECT_EQ(dialog->pushed, (std::vector<GuiRect>{{10, 5, 90, 20}}));
  EXPECT_EQ(root.GetClipDepth(), 0u);
  // The origin is shared state that outlives the test, so it is put back for whatever paints next.
  PaintOrigin = {0, 0};
}

}  // namespace

}  // namespace widgets_test
