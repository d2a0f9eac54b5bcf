// Completion and signature help from typed characters, as data: the lists,
// their order and selection, acceptance, the skeletons, indentation and the
// key filter's decisions.
#include <algorithm>
#include <string>

#include "tavro/frontend/service/service_fixture.h"

namespace {

class Completion : public ServiceTest {
 protected:
  // Types `c` at the caret as the editor does: the character goes in, the
  // text is analysed, the caret moves, then the service sees the character.
  void Type(const std::string& chars) {
    for (char c : chars) {
      editor.text.insert(static_cast<size_t>(editor.caret), 1, c);
      editor.caret += 1;
      editor.selectionStart = editor.selectionEnd = editor.caret;
      service->Analyse();
      service->OnCaretMoved();
      service->OnChar(static_cast<unsigned char>(c));
    }
  }
  // The text with the caret at "|".
  void Start(const std::string& withCaret) {
    const size_t at = withCaret.find('|');
    editor.text = withCaret.substr(0, at) + withCaret.substr(at + 1);
    editor.caret = editor.selectionStart = editor.selectionEnd = static_cast<int32_t>(at);
    service->Analyse();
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
  std::string Selected() const {
    const int32_t i = service->completionData->selection;
    return i >= 0 ? service->completionData->entries[static_cast<size_t>(i)].name : "<none>";
  }
};

TEST_F(Completion, CompareEntriesIgnoresCase) {
  const auto e = [](const char* n) { return CompletionEntry{n, "", 0, nullptr, ""}; };
  EXPECT_TRUE(CompareEntriesIgnoreCase(e("apple"), e("Banana")));
  EXPECT_FALSE(CompareEntriesIgnoreCase(e("Banana"), e("apple")));
  EXPECT_TRUE(CompareEntriesIgnoreCase(e("ab"), e("abc")));
  EXPECT_FALSE(CompareEntriesIgnoreCase(e("abc"), e("ab")));
  EXPECT_FALSE(CompareEntriesIgnoreCase(e("Ab"), e("aB")));
}

TEST_F(Completion, MemberListAfterADot) {
  Start("class Foo { int zeta; int Beta() { return 1; } void alpha(int a) { } void alpha(string s) { } }\n"
        "class P { void Run() { Foo o = new Foo(); o| } }");
  Type(".");
  ASSERT_TRUE(service->popupVisible);
  EXPECT_EQ(service->memberCompletion, 1);
  const std::vector<std::string> names = Names();
  ASSERT_GE(names.size(), 3u);
  // Sorted without case.
  for (size_t i = 1; i < names.size(); ++i)
    EXPECT_FALSE(CompareEntriesIgnoreCase({names[i], "", 0, nullptr, ""}, {names[i - 1], "", 0, nullptr, ""}));
  ASSERT_NE(Entry("alpha"), nullptr);
  EXPECT_EQ(Entry("alpha")->detail, "2 overloads");
  EXPECT_EQ(Entry("alpha")->icon, 4);
  ASSERT_NE(Entry("zeta"), nullptr);
  EXPECT_EQ(Entry("zeta")->icon, 5);
  // More letters narrow the selection; ';' closes the list.
  Type("ze");
  EXPECT_TRUE(service->popupVisible);
  EXPECT_EQ(Selected(), "zeta");
  Type(";");
  EXPECT_FALSE(service->popupVisible);
}

TEST_F(Completion, GeneralListWithKeywordsAndLocals) {
  Start("class P { int F(int count) { int local = 1;\n  | return 0; } }");
  Type("l");
  ASSERT_TRUE(service->popupVisible);
  EXPECT_EQ(service->memberCompletion, 0);
  for (const char* k : {"var", "if", "while", "do", "switch", "return", "break", "continue", "class", "interface", "enum",
                        "weak", "virtual", "override", "static", "outlet"}) {
    const auto& all = service->completionData->entries;
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [&](const CompletionEntry& e) { return e.name == k && e.detail == "keyword" && e.icon == 1; }))
        << k;
  }
  ASSERT_NE(Entry("count"), nullptr);
  EXPECT_EQ(Entry("count")->detail, "int");
  ASSERT_NE(Entry("local"), nullptr);
  ASSERT_NE(Entry("P"), nullptr);
  EXPECT_EQ(Entry("P")->detail, "class");
  EXPECT_EQ(Selected(), "local");  // the first entry that starts with the letter
  Type("o");
  EXPECT_EQ(Selected(), "local");
  // Tab inserts the entry, no tab character; the popup closes.
  EXPECT_FALSE(editor.keyFilter(kServiceKeyPressed, kServiceKeyTab));
  EXPECT_FALSE(editor.keyFilter(kServiceKeyReleased, kServiceKeyTab));
  EXPECT_FALSE(service->popupVisible);
  EXPECT_NE(editor.text.find("  local return 0;"), std::string::npos) << editor.text;
  EXPECT_EQ(editor.text.find('\t'), std::string::npos);
}

TEST_F(Completion, KeysWhileThePopupIsOpen) {
  Start("class P { int F() { |return 0; } }");
  Type("r");
  ASSERT_TRUE(service->popupVisible);
  const int32_t first = service->completionData->selection;
  EXPECT_FALSE(editor.keyFilter(kServiceKeyPressed, kServiceKeyDown));
  EXPECT_EQ(service->completionData->selection, first + 1);
  EXPECT_FALSE(editor.keyFilter(kServiceKeyPressed, kServiceKeyUp));
  EXPECT_EQ(service->completionData->selection, first);
  EXPECT_TRUE(service->popupVisible);  // moving does not accept
  EXPECT_TRUE(editor.keyFilter(22, 'x'));  // text input passes
  EXPECT_FALSE(editor.keyFilter(kServiceKeyPressed, kServiceKeyEscape));
  EXPECT_FALSE(service->popupVisible);
  // Hidden popup: every key passes.
  EXPECT_TRUE(editor.keyFilter(kServiceKeyPressed, kServiceKeyTab));
  EXPECT_TRUE(editor.keyFilter(kServiceKeyPressed, kServiceKeyEscape));
}

TEST_F(Completion, ClickAcceptsAndEmptySelectionInsertsNothing) {
  Start("class P { int F() { int wide = 2; |return 0; } }");
  Type("w");
  ASSERT_TRUE(service->popupVisible);
  Type("i");
  // A click on a row: the list reports the selection.
  int32_t row = -1;
  for (size_t i = 0; i < service->completionData->entries.size(); ++i)
    if (service->completionData->entries[i].name == "wide") row = static_cast<int32_t>(i);
  ASSERT_GE(row, 0);
  service->completionData->OnSelectionChanged({row});
  EXPECT_NE(editor.text.find("int wide = 2; widereturn"), std::string::npos) << editor.text;
  EXPECT_FALSE(service->popupVisible);

  // The same through the list box the popup shows: a row selected with
  // notification is accepted.
  Type(" w");
  ASSERT_TRUE(service->popupVisible);
  row = -1;
  for (size_t i = 0; i < service->completionData->entries.size(); ++i)
    if (service->completionData->entries[i].name == "wide") row = static_cast<int32_t>(i);
  ASSERT_GE(row, 0);
  {
    ListBox list(service->completionData.get());
    list.Select(row, true);
  }
  EXPECT_NE(editor.text.find("int wide = 2; wide widereturn 0;"), std::string::npos) << editor.text;
  EXPECT_FALSE(service->popupVisible);

  const std::string before = editor.text;
  service->popupVisible = true;
  service->completionData->entries.clear();
  service->completionData->selection = -1;
  service->AcceptSelected();
  EXPECT_EQ(editor.text, before);
}

TEST_F(Completion, OverrideSkeleton) {
  Start("class Base { virtual int Speak(int times) { return 1; } }\n"
        "class Dog : Base {\n    |\n}\n");
  Type("S");
  ASSERT_TRUE(service->popupVisible);
  int32_t row = -1;
  for (size_t i = 0; i < service->completionData->entries.size(); ++i)
    if (service->completionData->entries[i].name == "Speak (Create Override)") row = static_cast<int32_t>(i);
  ASSERT_GE(row, 0) << ::testing::PrintToString(Names());
  service->completionData->selection = row;
  EXPECT_FALSE(editor.keyFilter(kServiceKeyReleased, kServiceKeyTab));
  const std::string expected = "    override int Speak(int times)\n    {\n      \n    }";
  EXPECT_NE(editor.text.find(expected), std::string::npos) << editor.text;
  const size_t body = editor.text.find(expected) + std::string("    override int Speak(int times)\n    {\n      ").size();
  EXPECT_EQ(editor.caret, static_cast<int32_t>(body));
}

TEST_F(Completion, ReturnAndBraceIndentation) {
  Start("class P {\n    {|\n}");
  Type("\n");
  // The editor's Return arrives as character 13 after its line break.
  service->OnChar(13);
  EXPECT_EQ(editor.text, "class P {\n    {\n      \n}");
  EXPECT_EQ(editor.caret, static_cast<int32_t>(std::string("class P {\n    {\n      ").size()));
  Start("class P {\n    |\n}");
  Type("}");
  EXPECT_EQ(editor.text, "class P {\n  }\n}");
  EXPECT_EQ(editor.caret, static_cast<int32_t>(std::string("class P {\n  }").size()));
}

TEST_F(Completion, EnumValuesAfterCase) {
  Start("enum Colour { Red, Green } class P { int F(Colour c) { switch (c) { case| } return 0; } }");
  Type(" ");
  ASSERT_TRUE(service->popupVisible) << editor.text;
  ASSERT_NE(Entry("Red"), nullptr);
  EXPECT_EQ(Entry("Red")->detail, "enum");
  EXPECT_EQ(service->completionPrefix, "Colour.");
  int32_t row = -1;
  for (size_t i = 0; i < service->completionData->entries.size(); ++i)
    if (service->completionData->entries[i].name == "Green") row = static_cast<int32_t>(i);
  ASSERT_GE(row, 0);
  service->completionData->selection = row;
  EXPECT_FALSE(editor.keyFilter(kServiceKeyReleased, kServiceKeyTab));
  EXPECT_NE(editor.text.find("case Colour.Green }"), std::string::npos) << editor.text;
  EXPECT_EQ(service->completionPrefix, "");
}

TEST_F(Completion, SignatureOfAScriptMethod) {
  Start("class Foo { void f(int count, string name) { } }\nclass P { void Run() { Foo o = new Foo(); o.f| } }");
  Type("(");
  EXPECT_TRUE(service->signatureVisible);
  EXPECT_EQ(service->signatureText, "void Foo.f(int count, string name)");
}

TEST_F(Completion, SignatureOfANativeMethodAndHidingIt) {
  auto* foo = new ClassDef();
  foo->name = "Foo";
  builtins.AddBuiltinClass(foo);
  foo->functions.push_back(
      new FunctionDef("f", 1, bpType(TypeKind::Void), {bpType("Foo", 0), bpType(TypeKind::Int), bpType(TypeKind::String)}));
  CheckContext declare;
  foo->Resolve(declare);
  Start("class P { void Run(Foo o) { o.f| } }");
  Type("(");
  EXPECT_TRUE(service->signatureVisible);
  EXPECT_EQ(service->signatureText, "void Foo.f(int a1, string a2)");
  // The caret leaves the call: the tooltip goes.
  editor.caret = editor.selectionStart = editor.selectionEnd = 2;
  service->OnCaretMoved();
  EXPECT_FALSE(service->signatureVisible);
  EXPECT_EQ(service->signatureToken, -1);
}

TEST_F(Completion, NativeParameterTexts) {
  FunctionDef native("f", 1, bpType(TypeKind::Void), {bpType("Foo", 0), bpType(TypeKind::Int), bpType(TypeKind::String)});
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
  small.entries.push_back({"Len", "int()", 4, nullptr, ""});
  EXPECT_EQ(small.DisplayText(0), "Len int()");
  const AutocompleteData::ColourRange grey = small.DetailRange(0);
  EXPECT_EQ(grey.start, 4);
  EXPECT_EQ(grey.end, 10);
  EXPECT_EQ(grey.colour, 0x666666u);
}

}  // namespace
