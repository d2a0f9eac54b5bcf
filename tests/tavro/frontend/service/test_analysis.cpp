// The analysis through a script editor without a window: token positions,
// colour runs, diagnostic indicators, the node table, hover and its scope
// marks, and its memory over many runs.
#include <string>

#include "tavro/compiler/check_context.h"
#include "tavro/compiler/name_map.h"
#include "tavro/frontend/service/service_fixture.h"

namespace {

using Analysis = ServiceTest;

TEST_F(Analysis, EmptyTextAndFinalLineBreak) {
  // Starts as a value the service would not send, so the check for "" below also proves that the
  // callback ran.
  std::string diagnostics = "unset";
  service->onDiagnostics = [&](const std::string& d) { diagnostics = d; };
  Analyse("");
  ASSERT_EQ(service->Tokens().size(), 1u);
  const int32_t foreground = ServiceStyleColour("foreground");
  // Even with no text the end-of-file token gets a run, one byte long.
  EXPECT_EQ(editor->GetColourRuns(), (std::vector<ColourRun>{{0, 1, foreground}}));
  EXPECT_TRUE(editor->GetIndicators().empty());
  EXPECT_EQ(diagnostics, "");

  // The closing brace is byte 10 and the line break byte 11, so the end of 12 expected below is
  // exclusive.
  Analyse("class A { }\n");
  ASSERT_FALSE(editor->GetColourRuns().empty());
  // The end-of-file token reaches from the last token's start to the last byte.
  EXPECT_EQ(editor->GetColourRuns().back(), (ColourRun{10, 12, foreground}));
  Analyse("class A { }");
  EXPECT_EQ(editor->GetColourRuns().back(), (ColourRun{0, 1, foreground}));
}

TEST_F(Analysis, ColoursByTokenAndResolution) {
  Analyse("class A {\n  // note\n  virtual int F(int p) { int x = 1; return x + p; }\n}\n");
  EXPECT_TRUE(editor->GetIndicators().empty()) << service->Checks().errors[0].message;
  EXPECT_EQ(StyleAt("class"), "keyword");
  EXPECT_EQ(StyleAt("return"), "keyword");
  EXPECT_EQ(StyleAt("int"), "keyword");  // through the type table
  EXPECT_EQ(StyleAt("virtual"), "foreground");
  EXPECT_EQ(StyleAt("1"), "knownglobal");
  EXPECT_EQ(StyleAt("A"), "foreground");
  EXPECT_EQ(StyleAt("F"), "foreground");
  EXPECT_EQ(StyleAt("// note"), "comment");
  // The search starts at "return" because the first x in the text is the declaration, which is not
  // the use under test. The same goes for p on the next line.
  EXPECT_EQ(StyleAt("x", At("return")), "knownglobal");  // a local's use
  EXPECT_EQ(StyleAt("p", At("return")), "field");        // a parameter's use
  // White space has no span.
  for (const ColourRun& r : editor->GetColourRuns()) {
    // Longer foreground runs are let through, among them the end-of-file run, which takes in the
    // final line break. The rest must not start on a space.
    if (StyleName(r.colour) != "foreground" || r.end - r.start == 1) {
      EXPECT_NE(Text()[static_cast<size_t>(r.start)], ' ');
    }
  }
}

TEST_F(Analysis, EveryStringStartIsAString) {
  // The wide starts (L" and @L") colour like the plain ones.
  for (const std::string start : {"\"", "@\"", "L\"", "@L\""}) {
    SCOPED_TRACE(start);
    Analyse("class A { wstring s = " + start + "w\"; }");
    EXPECT_EQ(StyleAt(start), "string");
    // The search has to begin behind the opening: "wstring" already holds a w, and for the plain
    // start the opening and closing quotes are the same text. There the opening quote is byte 22,
    // so the w is found at 23 and the closing quote at 24.
    const size_t inside = static_cast<size_t>(At(start)) + start.size();
    EXPECT_EQ(StyleAt("w", inside), "string");
    EXPECT_EQ(StyleAt("\"", inside), "string");
  }
}

TEST_F(Analysis, ByteOffsetsAfterMultiByteTextAndByteOrderMark) {
  for (const std::string lead : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(lead.empty() ? "plain" : "byte-order mark");
    // Each accented letter takes two bytes, so a position counted in characters would fall two
    // short by the time it reaches "after".
    Analyse(lead + "class A { string s = \"\xC3\xA9\xC3\xA9\"; int after; }");
    EXPECT_EQ(StyleAt("after"), "foreground");
    EXPECT_EQ(StyleAt("class"), "keyword");
    // At counts bytes in the editor's text, so finding the right token here shows that token
    // positions use the same unit.
    const int32_t t = service->TokenAtPositionStrict(At("after"));
    ASSERT_GE(t, 0);
    EXPECT_EQ(service->Tokens()[static_cast<size_t>(t)].text, "after");
  }
}

TEST_F(Analysis, TokenPositionQueries) {
  Analyse("class Ab { }");
  // class=0..4, Ab=6..7, {=9, }=11
  EXPECT_EQ(service->TokenAtPosition(6), 1);
  EXPECT_EQ(service->TokenAtPosition(7), 1);
  // Byte 8 is the space behind Ab. The plain query moves on to the next token, the brace with
  // index 2, while the strict one answers -1.
  EXPECT_EQ(service->TokenAtPosition(8), 2);
  EXPECT_EQ(service->TokenAtPositionStrict(8), -1);
  EXPECT_EQ(service->TokenAtPositionStrict(7), 1);
  EXPECT_EQ(service->TokenAtPosition(50), -1);
  // Both ends of a span are included, and the token texts are joined without the white space
  // between them. A default span covers no token.
  EXPECT_EQ(service->TokenSpanText(TokenSpan(0, 1)), "classAb");
  EXPECT_EQ(service->TokenSpanText(TokenSpan()), "");
}

TEST_F(Analysis, SyntaxAndCheckErrorsAsAnnotations) {
  // The unknown name in A is a check error and is marked "error"; the semicolon missing in B is a
  // syntax error and is marked "warning". Finding both shows that A is still checked although B
  // does not parse cleanly.
  Analyse("class A { int F() { return nope; } }\nclass B { int G() { return 1 } }");
  const std::vector<Indicator>& marks = editor->GetIndicators();
  EXPECT_EQ(CountIndicators("warning"), 1);
  EXPECT_EQ(CountIndicators("error"), 1);
  // Stops the test here on another count, since marks[1] is read below.
  ASSERT_EQ(marks.size(), 2u);
  for (const Indicator& i : marks) EXPECT_EQ(i.kind, 1);  // diagnostics are bars under the row
  EXPECT_LE(marks[0].start, marks[1].start);
  const auto& e =
      *std::find_if(marks.begin(), marks.end(), [](const Indicator& i) { return StyleName(i.colour) == "error"; });
  EXPECT_EQ(Text().substr(static_cast<size_t>(e.start), static_cast<size_t>(e.end - e.start)), "nope");
  EXPECT_EQ(e.text, "Can't resolve nope");
  // The editor shows the message under the pointer.
  EXPECT_EQ(editor->IndicatorTextAtPosition(e.start + 1), "Can't resolve nope");
}

// What the stored code text cannot carry is marked where it stands, as
// kestool refuses it.
TEST_F(Analysis, ConstructsTheStoredTextCannotCarryAreMarked) {
  const struct {
    const char* source;
    const char* marked;
    const char* message;
  } cases[] = {
      {"class P { static void M() { wstring w = L\"wide\"; } }", "L\"wide\"",
       "wstring literal L\"wide\": a wide string literal cannot be stored with the compiled scripts; convert a string "
       "with wstring(\"...\")"},
      {"class S { int N { get; set; } = 3; }", "3",
       "property N: the initializer of a property cannot be stored with the compiled scripts; set it in a "
       "constructor"},
      {"class B { int v; }\nclass P { static void F(ref int x) { } static void M() { B o = new B(); P.F(ref o.v); } }",
       "o.v", "ref o.v: only a local or a parameter can be passed by ref; copy the field to a local and back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Analyse(c.source);
    const std::vector<Indicator>& marks = editor->GetIndicators();
    // Must stop the test on failure, because the search below is dereferenced without a check for
    // the end.
    ASSERT_EQ(CountIndicators("error"), 1);
    const auto& e =
        *std::find_if(marks.begin(), marks.end(), [](const Indicator& i) { return StyleName(i.colour) == "error"; });
    EXPECT_EQ(e.text, c.message);
    EXPECT_EQ(Text().substr(static_cast<size_t>(e.start), static_cast<size_t>(e.end - e.start)), c.marked);
  }
}

TEST_F(Analysis, NodesAndParents) {
  Analyse("class A { int F(int p) { return p; } }");
  // Searching for "p;" skips the parameter's declaration and lands on the use in the return
  // statement.
  const int32_t t = service->TokenAtPositionStrict(At("p;"));
  ASSERT_GE(t, 0);
  // TokenNodes runs parallel to Tokens, so a token's index also finds its node.
  INode* node = service->TokenNodes()[static_cast<size_t>(t)];
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kind, kVarNode);
  // The chain runs outwards and ends at the class, with the function somewhere on the way.
  const std::vector<INode*> chain = service->ParentChain(node);
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(chain.back()->kind, kClassDef);
  EXPECT_TRUE(std::any_of(chain.begin(), chain.end(), [](INode* n) { return n->kind == kFunctionDef; }));
  // The class table holds the text's class, not the engine's.
  EXPECT_NE(service->Checks().runClasses.Lookup("A"), nullptr);
  EXPECT_EQ(ScriptClassTable().Lookup("A"), nullptr);
}

TEST_F(Analysis, HoverOfALocalMarksItsScope) {
  Analyse("class A { int F() { int x = 1; x = x + 2; return x; } }");
  const int32_t use = At("x", At("return"));
  const std::string hover = service->GetHoverText(static_cast<uint32_t>(use));
  const int32_t t = service->TokenAtPositionStrict(use);
  // The hover text opens with the byte position and the token index, then gives the declaration,
  // the node's class and the type.
  EXPECT_EQ(hover, std::to_string(use) + " " + std::to_string(t) + " Var: int x class VarNode -> int");
  const std::vector<Indicator>& marks = editor->GetIndicators();
  EXPECT_EQ(CountIndicators("scope"), 4);  // three uses, then the whole declaration
  std::vector<std::string> marked;
  for (const Indicator& i : marks) {
    EXPECT_EQ(i.kind, 0);  // a box over the row
    marked.push_back(Text().substr(static_cast<size_t>(i.start), static_cast<size_t>(i.end - i.start)));
  }
  // Marks are sorted by start, so the declaration comes first, then the target and the operand of
  // x = x + 2, and last the returned x.
  EXPECT_EQ(marked, (std::vector<std::string>{"int x = 1", "x", "x", "x"}));
  for (size_t i = 1; i < marks.size(); ++i) EXPECT_LE(marks[i - 1].start, marks[i].start);
  // Another word takes the marks away; between tokens there is no text.
  EXPECT_NE(service->GetHoverText(static_cast<uint32_t>(At("F"))), "");
  EXPECT_EQ(CountIndicators("scope"), 0);
  EXPECT_EQ(service->GetHoverText(static_cast<uint32_t>(At("F") - 1)), "");
}

TEST_F(Analysis, TheEditorAsksForHoverUnderThePointer) {
  Analyse("class A { int F() { int x = 1; return x; } }");
  const int32_t use = At("x", At("return"));
  // The text is a single line, so the width of everything before the use gives its left edge; two
  // pixels more put the pointer inside the letter, and half a line height puts it in the first
  // row. Both are relative to the editor, not to the root.
  const int32_t x = editor->GetTextLeftOffset() + font.GetTextWidth(Text().substr(0, static_cast<size_t>(use))) + 2;
  const std::string hover = editor->GetTooltipText(x, editor->GetLineHeight() / 2);
  EXPECT_EQ(hover.substr(0, hover.find(' ')), std::to_string(use));
  EXPECT_NE(hover.find(" Var: int x class VarNode"), std::string::npos) << hover;
  // One use and the declaration.
  EXPECT_EQ(CountIndicators("scope"), 2);
}

TEST_F(Analysis, HoverOfAParameterAndAType) {
  Analyse("class A { int F(int p) { return p; } }");
  const int32_t use = At("p;");
  // A parameter is announced as "Arg" where a local says "Var", although both uses are VarNodes.
  EXPECT_NE(service->GetHoverText(static_cast<uint32_t>(use)).find(" Arg: int p class VarNode"), std::string::npos);
  EXPECT_NE(service->GetHoverText(static_cast<uint32_t>(At("int"))).find(" Type: int"), std::string::npos);
}

TEST_F(Analysis, NodeClassNamesByKind) {
  EXPECT_STREQ(NodeClassName(kIndexNode), "IndexNode");
  EXPECT_STREQ(NodeClassName(kParam), "bpParam");
  EXPECT_STREQ(NodeClassName(kVarNode), "VarNode");
  EXPECT_STREQ(NodeClassName(kInt64Node), "Int64Node");
  // A number without a node class gives an empty string rather than null, and so does a negative
  // one.
  EXPECT_STREQ(NodeClassName(42), "");
  EXPECT_STREQ(NodeClassName(-1), "");
}

TEST_F(Analysis, ResetAndRepeatedAnalysesKeepNothing) {
  // Uses array, map and function types together, so that the count below covers classes made for
  // such types as well as A itself.
  const std::string text =
      "class A { Func<int,int> f; int F() { int[] a = [1, 2]; Map<string,int> m = [\"k\": 1];"
      " Func<int,int> g = (int x) { return x + 1; }; return g(a[0]) + m[\"k\"]; } }";
  Analyse(text);
  // Taken after the first run, so what one analysis holds is part of the baseline. The count stays
  // level over the thousand that follow only if each run releases what the one before it made.
  const size_t classes = ProcessClassCount();
  for (int i = 0; i < 1000; ++i) Analyse(text);
  EXPECT_EQ(ProcessClassCount(), classes);
  service->Reset();
  EXPECT_TRUE(service->Tokens().empty());
  EXPECT_TRUE(service->TokenNodes().empty());
  EXPECT_TRUE(service->Checks().errors.empty());
  EXPECT_EQ(service->Checks().runClasses.Lookup("A"), nullptr);
  EXPECT_EQ(service->GetHoverText(3), "");
  // The enum table keeps its entries until the next analysis.
  Analyse("enum Colour { Red } class A { }");
  service->Reset();
  EXPECT_NE(service->Checks().enums.Lookup("Colour"), nullptr);
  Analyse("class A { }");
  EXPECT_EQ(service->Checks().enums.Lookup("Colour"), nullptr);
}

TEST_F(Analysis, ClassesMadeForTheTextStayOutOfTheTypeTable) {
  const std::string text = "class Foo { Foo[] list; int F() { Foo[] a = [new Foo()]; return 1; } }";
  Analyse(text);
  // The message reads errors[0] only when the assertion fails, and then the list is not empty.
  ASSERT_TRUE(service->Checks().errors.empty()) << service->Checks().errors[0].message;
  EXPECT_EQ(TypeTable().Lookup("Foo[]"), nullptr);
  // A compile between two analyses gets its own array class; the next
  // analysis frees the earlier one's without touching the compile's.
  ASSERT_EQ(CompileSource(text).size(), 1u);
  ClassDef* compiled = TypeTable().Lookup("Foo[]");
  ASSERT_NE(compiled, nullptr);
  // Run twice so that an analysis made after the compile is itself replaced while the compile's
  // array class is still registered.
  Analyse(text);
  Analyse(text);
  // Compares pointers: an equal class made anew under the same name would not pass.
  EXPECT_EQ(TypeTable().Lookup("Foo[]"), compiled);
  // Running F uses the compiled array class after those analyses, which a table lookup alone would
  // not do.
  EXPECT_EQ(RunSnippet("Foo f = new Foo(); return f.F();"), 1);
}

TEST_F(Analysis, DuplicateClassIsAnErrorAndNothingLeaks) {
  Analyse("class A { int x; } class A { int y; }");
  int errors = 0;
  // Counts the matches instead of searching for one, because two declarations of A must give a
  // single message.
  for (const CompileError& e : service->Checks().errors) errors += e.message == "class A is declared more than once";
  EXPECT_EQ(errors, 1);
}

}  // namespace

namespace {

// The text box holds the service as its LangInterface and calls it by slot.
TEST_F(Analysis, ServesThroughTheTextBoxInterface) {
  LangInterface* language = service.get();
  // Writes into the text buffer directly, without SetSource, so the analysis comes from the
  // interface call that follows.
  editor->GetText() = "class A { int F() { int x = 1; return x; } }";
  language->Analyse();
  EXPECT_FALSE(editor->GetColourRuns().empty());
  const int32_t use = At("x", At("return"));
  EXPECT_NE(language->GetHoverText(static_cast<uint32_t>(use)).find(" Var: int x "), std::string::npos);
  // These three calls have no result to compare; the test asks that they can be made through the
  // interface with the caret where it stands.
  language->OnCaretMoved();
  language->GoToDefinition();
  language->OnUpdateUI();
  language->Reset();
  EXPECT_TRUE(service->Tokens().empty());
}

}  // namespace
