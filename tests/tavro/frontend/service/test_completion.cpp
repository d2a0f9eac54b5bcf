// Completion and signature help as the user meets them in a script editor:
// typed characters and keys go to the editor, which drives the service; the
// lists, their order and selection, the popup and tooltip on the editor's
// root at the caret, acceptance by key and click, the skeletons,
// indentation, and the popups' lifetime.
#include <algorithm>
#include <string>

#include "gui/list_box.h"
#include "gui/scroll_pane.h"
#include "gui/tooltip.h"
#include "tavro/compiler/name_map.h"
#include "tavro/frontend/service/service_fixture.h"

namespace {

class Completion : public ServiceTest {
 protected:
  // One text-input event per character, as the tool window sends them; a
  // line break is Return's character 13.
  void Type(const std::string& chars) {
    for (char c : chars) {
      Event e(EventType::Char);
      e.key = c == '\n' ? 13 : static_cast<unsigned char>(c);
      Send(e);
    }
  }
  // The text with the caret at "|".
  void Start(const std::string& withCaret) {
    const size_t at = withCaret.find('|');
    Analyse(withCaret.substr(0, at) + withCaret.substr(at + 1));
    const int32_t caret = static_cast<int32_t>(at);
    editor->GetCaret() = TextCursor{caret, caret, caret, 0};
  }
  bool Shown() const { return service->popupVisible && service->popup != nullptr && root->IsPopup(service->popup); }
  bool SignatureShown() const {
    return service->signatureTooltip != nullptr && root->IsPopup(service->signatureTooltip);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const CompletionEntry& e : service->completionData->entries) out.push_back(e.name);
    return out;
  }
  const CompletionEntry* Entry(const std::string& name) const {
    for (const CompletionEntry& e : service->completionData->entries)
      if (e.name == name) return &e;
    return nullptr;
  }
  int32_t Row(const std::string& name) const {
    const auto& all = service->completionData->entries;
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].name == name) return static_cast<int32_t>(i);
    return -1;
  }
  std::string Selected() const {
    const int32_t i = service->popupList->GetSelection();
    return i >= 0 ? service->completionData->entries[static_cast<size_t>(i)].name : "<none>";
  }
  // Where a popup goes: below the caret's row, at the caret's x.
  void CaretPoint(int32_t& x, int32_t& y) {
    const int32_t caret = editor->GetCaret().caret;
    const size_t lineStart = Text().rfind('\n', static_cast<size_t>(caret > 0 ? caret - 1 : 0));
    const size_t from = lineStart == std::string::npos || caret == 0 ? 0 : lineStart + 1;
    const int32_t row = static_cast<int32_t>(std::count(Text().begin(), Text().begin() + caret, '\n'));
    x = 20 + editor->GetTextLeftOffset() + font.GetTextWidth(Text().substr(from, static_cast<size_t>(caret) - from));
    y = 30 + (row + 1) * editor->GetLineHeight() + editor->GetContentOffsetY();
  }
  bool Consumed(int32_t type, int32_t key) {
    Event e = MakeKeyEvent(type, key, false, false, false, false);
    return !editor->HandleEvent(&e);
  }
};

TEST_F(Completion, CompareEntriesIgnoresCase) {
  const auto e = [](const char* n) { return CompletionEntry{n, "", 0, nullptr, "", ""}; };
  EXPECT_TRUE(CompareEntriesIgnoreCase(e("apple"), e("Banana")));
  EXPECT_FALSE(CompareEntriesIgnoreCase(e("Banana"), e("apple")));
  EXPECT_TRUE(CompareEntriesIgnoreCase(e("ab"), e("abc")));
  EXPECT_FALSE(CompareEntriesIgnoreCase(e("abc"), e("ab")));
  EXPECT_FALSE(CompareEntriesIgnoreCase(e("Ab"), e("aB")));
}

TEST_F(Completion, MemberListAfterADotAtTheCaret) {
  Start(
      "class Foo { int zeta; int Beta() { return 1; } void alpha(int a) { } void alpha(string s) { } }\n"
      "class P { void Run() { Foo o = new Foo(); o| } }");
  Type(".");
  ASSERT_TRUE(Shown());
  EXPECT_EQ(service->memberCompletion, 1);
  const std::vector<std::string> names = Names();
  ASSERT_GE(names.size(), 3u);
  // Sorted without case.
  for (size_t i = 1; i < names.size(); ++i)
    EXPECT_FALSE(CompareEntriesIgnoreCase({names[i], "", 0, nullptr, "", ""}, {names[i - 1], "", 0, nullptr, "", ""}));
  ASSERT_NE(Entry("alpha"), nullptr);
  EXPECT_EQ(Entry("alpha")->detail, "2 overloads");
  EXPECT_EQ(Entry("alpha")->icon, 4);
  ASSERT_NE(Entry("zeta"), nullptr);
  EXPECT_EQ(Entry("zeta")->icon, 5);
  EXPECT_EQ(service->popupList->GetSelection(), 0);
  // Below the caret's row, 500 wide, no taller than its rows.
  int32_t x = 0, y = 0;
  CaretPoint(x, y);
  EXPECT_EQ(int32_t(service->popup->GetX()), x);
  EXPECT_EQ(int32_t(service->popup->GetY()), y);
  EXPECT_EQ(service->popup->GetWidth(), 500);
  float w = 0, h = 0;
  service->popupList->GetPreferredSize(w, h);
  EXPECT_EQ(service->popup->GetHeight(), std::min(h, 400.0f));
  // More letters narrow the selection; ';' closes the list.
  Type("ze");
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Selected(), "zeta");
  Type(";");
  EXPECT_FALSE(Shown());
  EXPECT_FALSE(service->popupVisible);
}

TEST_F(Completion, GeneralListWithKeywordsLocalsAndClassNames) {
  Start("class P { int F(int count) { int local = 1;\n  | return 0; } }");
  Type("l");
  ASSERT_TRUE(Shown());
  EXPECT_EQ(service->memberCompletion, 0);
  const auto& all = service->completionData->entries;
  for (const char* k : {"var", "if", "while", "do", "switch", "return", "break", "continue", "class", "interface",
                        "enum", "weak", "virtual", "override", "static", "outlet"}) {
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const CompletionEntry& e) {
      return e.name == k && e.detail == "keyword" && e.icon == 1;
    })) << k;
  }
  ASSERT_NE(Entry("count"), nullptr);
  EXPECT_EQ(Entry("count")->detail, "int");
  ASSERT_NE(Entry("local"), nullptr);
  ASSERT_NE(Entry("P"), nullptr);
  EXPECT_EQ(Entry("P")->detail, "class");
  // The type names the checks know as classes.
  for (const char* name : {"int", "string", "bool"}) {
    ASSERT_NE(Entry(name), nullptr) << name;
    EXPECT_EQ(Entry(name)->detail, "class");
    EXPECT_EQ(Entry(name)->icon, 0);
  }
  EXPECT_EQ(Selected(), "local");  // the first entry that starts with the letter
  Type("o");
  EXPECT_EQ(Selected(), "local");
  // Tab inserts the entry, no tab character; the popup closes.
  EXPECT_TRUE(Consumed(EventType::KeyDown, kServiceKeyTab));
  EXPECT_TRUE(Consumed(EventType::KeyUp, kServiceKeyTab));
  EXPECT_FALSE(Shown());
  EXPECT_NE(Text().find("  local return 0;"), std::string::npos) << Text();
  EXPECT_EQ(Text().find('\t'), std::string::npos);
  EXPECT_EQ(Text().find("  "), Text().find("  local"));  // no tab's two blanks either
  EXPECT_EQ(editor->GetCaret().caret, At("local return") + 5);
}

TEST_F(Completion, GeneralListRightAfterAMemberList) {
  Start("class Foo { int zeta; }\nclass P { void Run(Foo o) { o|\n  return; } }");
  Type(".ze");
  ASSERT_TRUE(Shown());
  PressAndRelease(kServiceKeyTab);
  Type(";\n");
  ASSERT_FALSE(Shown());
  ASSERT_NE(Text().find("o.zeta;\n"), std::string::npos) << Text();
  // The first letter of the next statement opens the general list, also
  // right after a member list was shown.
  Type("z");
  EXPECT_TRUE(Shown());
  EXPECT_EQ(service->memberCompletion, 0);
}

TEST_F(Completion, ClassNamesAreTheTypeKeywordsWithAClass) {
  const std::vector<std::string> names = CompletionClassNames();
  for (const char* name : {"int", "string", "float", "double", "long", "char", "bool"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  for (const std::string& name : names) {
    EXPECT_NE(TypeKeywordTable().Lookup(name), TypeKind::Class) << name;
    EXPECT_NE(BasicTypeClassTable().Lookup(TypeKeywordTable().Lookup(name)), nullptr) << name;
  }
}

TEST_F(Completion, KeysWhileThePopupIsOpen) {
  Start("class P { int F() { |return 0; } }");
  Type("r");
  ASSERT_TRUE(Shown());
  const int32_t first = service->popupList->GetSelection();
  EXPECT_TRUE(Consumed(EventType::KeyDown, kServiceKeyDown));
  EXPECT_TRUE(Consumed(EventType::KeyUp, kServiceKeyDown));  // the release moves nothing
  EXPECT_EQ(service->popupList->GetSelection(), first + 1);
  EXPECT_TRUE(Consumed(EventType::KeyDown, kServiceKeyUp));
  EXPECT_EQ(service->popupList->GetSelection(), first);
  EXPECT_TRUE(Shown());  // moving does not accept
  EXPECT_EQ(Text(), "class P { int F() { rreturn 0; } }");
  EXPECT_FALSE(Consumed(EventType::Char, 'e'));  // text input passes
  EXPECT_EQ(Text(), "class P { int F() { rereturn 0; } }");
  EXPECT_TRUE(Consumed(EventType::KeyDown, kServiceKeyEscape));
  EXPECT_FALSE(Shown());
  // Hidden popup: every key passes; Tab types its blanks.
  EXPECT_FALSE(Consumed(EventType::KeyUp, kServiceKeyEscape));
  EXPECT_FALSE(Consumed(EventType::KeyDown, kServiceKeyTab));
  EXPECT_EQ(Text(), "class P { int F() { re  return 0; } }");
}

TEST_F(Completion, ClickOnARowAccepts) {
  Start("class P { int F() { int wide = 2; |return 0; } }");
  Type("wi");
  ASSERT_TRUE(Shown());
  const int32_t row = Row("wide");
  ASSERT_GE(row, 0);
  // A press on the row, through the root as the pointer gives it.
  const int32_t x = int32_t(service->popup->GetX()) + 30;
  const int32_t y =
      int32_t(service->popup->GetY()) + service->popupList->RowTop(row) + int32_t(service->popupList->RowHeight() / 2);
  for (int32_t type : {EventType::MouseMove, EventType::LeftDown, EventType::LeftUp}) {
    Event e = MakeMouseEvent(type, x, y, type == EventType::LeftDown, false, false, false, false, 0, false, false,
                             false, false);
    root->HandleEvent(&e);
  }
  EXPECT_EQ(Text(), "class P { int F() { int wide = 2; widereturn 0; } }");
  EXPECT_FALSE(Shown());
  EXPECT_TRUE(editor->HasFocus());
}

TEST_F(Completion, AcceptingWithNoRowSelectedInsertsNothing) {
  Start("class P { int F() { |return 0; } }");
  Type("q");
  ASSERT_TRUE(Shown());
  service->popupList->ClearSelection();
  const std::string before = Text();
  PressAndRelease(kServiceKeyTab);
  EXPECT_EQ(Text(), before);
  EXPECT_FALSE(Shown());
}

TEST_F(Completion, OverrideSkeletonAfterTheTextChanged) {
  Start(
      "class Base { virtual int Speak(int times) { return 1; } }\n"
      "class Dog : Base {\n    |\n}\n");
  Type("S");
  ASSERT_TRUE(Shown());
  ASSERT_GE(Row("Speak (Create Override)"), 0) << ::testing::PrintToString(Names());
  // Each letter analyses the text again, freeing the trees the entry was
  // made from; the skeleton is still the method's. The inherited method
  // itself comes first; Down reaches the override.
  Type("pe");
  EXPECT_EQ(Selected(), "Speak");
  for (int i = 0; i < 3 && Selected() != "Speak (Create Override)"; ++i) Key(EventType::KeyDown, kServiceKeyDown);
  ASSERT_EQ(Selected(), "Speak (Create Override)");
  PressAndRelease(kServiceKeyTab);
  const std::string expected = "    override int Speak(int times)\n    {\n      \n    }";
  EXPECT_NE(Text().find(expected), std::string::npos) << Text();
  EXPECT_EQ(Text().find("Spe"), Text().find("Speak"));  // the typed word went
  const size_t body = Text().find(expected) + std::string("    override int Speak(int times)\n    {\n      ").size();
  EXPECT_EQ(editor->GetCaret().caret, static_cast<int32_t>(body));
  // The inserted text is analysed again.
  EXPECT_EQ(StyleAt("override"), "keyword");
}

TEST_F(Completion, ReturnAndBraceIndentation) {
  std::vector<TextEdit> edits;
  int32_t changes = 0;
  editor->AddEditListener([&](TextEdit e) { edits.push_back(e); });
  editor->AddChangeHandler([&](int32_t value) { changes += value == 0; });
  Start("class P {\n    {|\n}");
  Type("\n");
  EXPECT_EQ(Text(), "class P {\n    {\n      \n}");
  EXPECT_EQ(editor->GetCaret().caret, static_cast<int32_t>(std::string("class P {\n    {\n      ").size()));
  // The editor's line break, then the service's six blanks, each told.
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[1], (TextEdit{false, 16, 6, "      "}));
  EXPECT_EQ(changes, 2);

  edits.clear();
  Start("class P {\n    |\n}");
  Type("}");
  EXPECT_EQ(Text(), "class P {\n  }\n}");
  EXPECT_EQ(editor->GetCaret().caret, static_cast<int32_t>(std::string("class P {\n  }").size()));
  // The removal is told with the bytes it takes.
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[1], (TextEdit{true, 12, -2, "  "}));
  // A brace on the first line, or after other text, stays where it is.
  Start("  |");
  Type("}");
  EXPECT_EQ(Text(), "  }");
  Start("class P {\n  x |\n}");
  Type("}");
  EXPECT_EQ(Text(), "class P {\n  x }\n}");
}

TEST_F(Completion, EnumValuesAfterCase) {
  Start("enum Colour { Red, Green } class P { int F(Colour c) { switch (c) { case| } return 0; } }");
  Type(" ");
  ASSERT_TRUE(Shown()) << Text();
  ASSERT_NE(Entry("Red"), nullptr);
  EXPECT_EQ(Entry("Red")->detail, "enum");
  EXPECT_EQ(service->completionPrefix, "Colour.");
  EXPECT_TRUE(Consumed(EventType::KeyDown, kServiceKeyDown));
  EXPECT_EQ(Selected(), Names()[1]);
  service->popupList->SetSelection(Row("Green"));
  PressAndRelease(kServiceKeyTab);
  EXPECT_NE(Text().find("case Colour.Green }"), std::string::npos) << Text();
  EXPECT_EQ(service->completionPrefix, "");
}

TEST_F(Completion, SignatureOfAScriptMethodAtTheCaret) {
  Start("class Foo { void f(int count, string name) { } }\nclass P { void Run() { Foo o = new Foo(); o.f| } }");
  Type("(");
  ASSERT_TRUE(SignatureShown());
  EXPECT_EQ(service->signatureTooltip->GetText(), "void Foo.f(int count, string name)");
  int32_t x = 0, y = 0;
  CaretPoint(x, y);
  EXPECT_EQ(int32_t(service->signatureTooltip->GetX()), x);
  EXPECT_EQ(int32_t(service->signatureTooltip->GetY()), y);
}

TEST_F(Completion, SignatureOfANativeMethodAndHidingIt) {
  auto* foo = new ClassDef();
  foo->name = "Foo";
  builtins.AddBuiltinClass(foo);
  foo->functions.push_back(new FunctionDef("f", 1, bpType(TypeKind::Void),
                                           {bpType("Foo", 0), bpType(TypeKind::Int), bpType(TypeKind::String)}));
  CheckContext declare;
  foo->Resolve(declare);
  Start("class P { void Run(Foo o) {\n o.f| } }");
  Type("(");
  ASSERT_TRUE(SignatureShown());
  EXPECT_EQ(service->signatureTooltip->GetText(), "void Foo.f(int a1, string a2)");
  // Typing inside the call keeps it; Home takes the caret out of it.
  Type("1");
  EXPECT_TRUE(SignatureShown());
  Key(EventType::KeyDown, 64);
  EXPECT_FALSE(SignatureShown());
  EXPECT_EQ(service->signatureToken, -1);
}

TEST_F(Completion, NativeParameterTexts) {
  FunctionDef native("f", 1, bpType(TypeKind::Void),
                     {bpType("Foo", 0), bpType(TypeKind::Int), bpType(TypeKind::String)});
  std::string text;
  AppendParameters(text, &native, false);
  EXPECT_EQ(text, "int a1, string a2");
  text.clear();
  AppendParameters(text, &native, true);
  EXPECT_EQ(text, "Foo a0, int a1, string a2");
}

TEST_F(Completion, RowTextAndIcons) {
  AutocompleteData small(service.get(), 1.0f), large(service.get(), 2.0f);
  EXPECT_STREQ(small.iconFiles[4], "autocompl/method.png");
  EXPECT_STREQ(large.iconFiles[4], "autocompl/method.svg");
  small.entries.push_back({"Len", "int()", 4, nullptr, "", ""});
  EXPECT_EQ(small.DisplayText(0), "Len int()");
  const AutocompleteData::ColourRange grey = small.DetailRange(0);
  EXPECT_EQ(grey.start, 4);
  EXPECT_EQ(grey.end, 10);
  EXPECT_EQ(grey.colour, 0x666666u);
}

// The popups go with the service, or with their root; whichever goes first,
// nothing is freed twice and nothing points at what went.
class PopupLifetime : public Completion {
 protected:
  void OpenBoth() {
    Start("class Foo { void f(int a) { } }\nclass P { void Run(Foo o) { o.f| } }");
    Type("(");
    Type("o");
    ASSERT_TRUE(SignatureShown());
    ASSERT_TRUE(Shown());
    ASSERT_EQ(root->GetPopups().size(), 2u);
  }
};

TEST_F(PopupLifetime, TheServiceFreesItsPopups) {
  OpenBoth();
  editor->SetLangInterface(nullptr);
  service.reset();
  EXPECT_TRUE(root->GetPopups().empty());
  // The editor outlives the service: its key filter passes everything on.
  Type("x");
  EXPECT_FALSE(Consumed(EventType::KeyDown, kServiceKeyDown));
  EXPECT_NE(Text().find("o.f(ox"), std::string::npos) << Text();
}

TEST_F(PopupLifetime, ARootThatGoesFirstTakesThem) {
  OpenBoth();
  // The root deletes the shown popups and the editor; the service, told,
  // is destroyed after them without touching either.
  root.reset();
  editor = nullptr;
  EXPECT_EQ(service->popup, nullptr);
  EXPECT_EQ(service->popupList, nullptr);
  EXPECT_EQ(service->signatureTooltip, nullptr);
  EXPECT_FALSE(service->popupVisible);
  service.reset();
}

TEST_F(PopupLifetime, ReplacingTheTextTakesThemOff) {
  OpenBoth();
  editor->SetSource("class Q { }");
  EXPECT_TRUE(root->GetPopups().empty());
  EXPECT_FALSE(service->popupVisible);
  EXPECT_TRUE(service->completionData->entries.empty());
  // Tab accepts nothing from the old text: it types its blanks.
  editor->GetCaret() = TextCursor{11, 11, 11, 0};
  PressAndRelease(kServiceKeyTab);
  EXPECT_EQ(Text(), "class Q { }  ");
}

TEST_F(PopupLifetime, HiddenPopupsAreKeptForTheNextList) {
  OpenBoth();
  PressAndRelease(kServiceKeyEscape);
  Key(EventType::KeyDown, 64);  // Home: out of the call
  ASSERT_TRUE(root->GetPopups().empty());
  // Off the root they are the service's alone, made once and used again.
  ScrollPane* popup = service->popup;
  Tooltip* tooltip = service->signatureTooltip;
  Type("c");
  EXPECT_TRUE(Shown());
  EXPECT_EQ(service->popup, popup);
  EXPECT_EQ(service->signatureTooltip, tooltip);
}

}  // namespace
