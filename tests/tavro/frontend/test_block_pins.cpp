

// The pins of every block kind, from its class and func texts resolved
// against the fixture classes.
#include <algorithm>
#include <string>

#include "support/log_capture.h"
#include "tavro/frontend/block_fixture.h"

namespace {

struct PinCase {
  int32_t kind;
  const char* cls;
  const char* func;
  int32_t count;
  const char* pins;
};

TEST_F(BlockTest, EveryKindGetsThePinsOfItsShape) {
  const PinCase cases[] = {
      {0, "", "", 3, "in: ; out: link, link, link"},
      {0, "", "", 0, "in: ; out: "},
      {1, "Vec", "", 0, "in: link; out: flow"},
      {2, "Vec", "", 0, "in: link; out: "},
      {3, "int", "", 0, "in: link, value:int; out: get:link, set:link"},
      {4, "Color", "", 0, "in: link, value:Color; out: "},
      {5, "Class<Vec>", "", 0, "in: ; out: Class<Vec>"},
      // A method read off an object is a function without its receiver.
      {6, "Vec", "Scale", 0, "in: Vec; out: Func<int,float,int>"},
      {6, "Vec", "x", 0, "in: Vec; out: int"},
      {6, "Vec", "Size", 0, "in: Vec; out: int"},
      {6, "Vec", "missing", 0, "in: Vec; out: void"},
      {6, "Nowhere", "x", 0, "in: ; out: "},
      {7, "Vec", "tint", 0, "in: ; out: Color"},
      {7, "Vec", "missing", 0, "in: ; out: void"},
      {8, "", "", 0, "in: string; out: string"},
      {8, "", "", 2, "in: string, string; out: string"},
      {9, "Vec", "", 0, "in: object; out: bool"},
      {10, "int", "float", 0, "in: float; out: int"},
      {10, "Vec", "", 0, "in: object; out: Vec"},
      {11, "float", "", 0, "in: float, float; out: float"},
      {12, "int[]", "", 2, "in: int, int; out: int[]"},
      {12, "", "", 0, "in: any; out: any"},
      {12, "int", "", 2, "in: ; out: int"},
      {13, "Vec", "int", 0, "in: Vec, int; out: int"},
      {13, "Vec", "string", 0, "in: Vec, string; out: string"},
      {13, "Vec", "Vec", 0, "in: Vec, Vec; out: int"},
      {13, "Vec", "int[]", 0, "in: Vec, Vec; out: int"},
      {13, "Vec", "range", 0, "in: Vec, range; out: Vec"},
      {13, "Nowhere", "int", 0, "in: ; out: "},
      {14, "Vec", "Add(int,int,int)", 0, "in: a:int, b:int; out: int"},
      {14, "Vec", "Scale(Vec,int,float,int)", 0, "in: this:Vec, k:int, f:float; out: int"},
      {14, "Vec", "Pick(Vec,string,int)", 0, "in: this:Vec, s:string; out: int"},
      {14, "Vec", "Pick(Vec,bool,int)", 0, "in: ; out: "},
      {14, "Vec", "Reset(Vec,void)", 0, "in: this:Vec; out: "},
      {14, "Vec", ".ctor(Vec,int,int,Vec)", 0, "in: a:int, b:int; out: Vec"},
      {14, "Vec", ".ctor(Vec,bool,Vec)", 0, "in: ; out: "},
      {14, "Nowhere", "Add(int,int,int)", 0, "in: ; out: "},
      {15, "Vec", "Add(int,int,int)", 0, "in: flow, a:int, b:int; out: flow"},
      {16, "", "Func<int,string,bool>", 0, "in: func:Func<int,string,bool>, int, string; out: bool"},
      {16, "", "Func<int,void>", 0, "in: func:Func<int,void>, int; out: "},
      {16, "", "", 0, "in: func:any; out: "},
      {17, "", "Func<int,string,bool>", 0, "in: flow, func:Func<int,string,bool>, int, string; out: flow"},
      {18, "int", "", 0, "in: flow, int; out: flow"},
      {19, "", "", 0, "in: flow, if:bool; out: flow, true:flow, false:flow"},
      {20, "int", "", 0, "in: flow, int; out: "},
      {20, "void", "", 0, "in: flow; out: "},
      {21, "string", "", 0, "in: flow, string, string; out: flow"},
      {22, "Vec", "", 0, "in: ; out: Vec, flow"},
      {23, "", "", 0, "in: flow; out: "},
      {24, "", "", 0, "in: flow, cond:bool; out: flow, do:flow"},
      {25, "range", "", 0, "in: flow, value:range; out: flow, foreach:flow"},
      {26, "", "", 0, "in: flow, while:bool; out: flow, var:flow, incr:flow, do:flow"},
      {27, "int", "", 2, "in: flow, on:int, int, int; out: flow, default:flow, flow, flow"},
      {27, "int", "", 0, "in: flow, on:int, int; out: flow, default:flow, flow"},
      {28, "", "", 0, "in: from:int, to:int; out: range"},
      {29, "Map<string,int>", "", 1, "in: string, int; out: Map<string,int>"},
      {29, "", "", 0, "in: any, any; out: any"},
      {30, "float", "", 0, "in: isA:bool, A:float, B:float; out: float"},
      {31, "", "", 0, "in: flow; out: "},
      // A kind without a row of its own is a call.
      {40, "Vec", "Add(int,int,int)", 0, "in: a:int, b:int; out: int"},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.cls + " " + c.func);
    TLogCapture log(kLogInfo);
    EXPECT_EQ(Pins(Built(c.kind, c.cls, c.func, c.count)), c.pins);
  }
}

// The texts of the types: "ref ", "enum", the empty text, a bad text.
TEST_F(BlockTest, TypeTexts) {
  const struct {
    const char* text;
    const char* printed;
    TypeKind kind;
  } cases[] = {
      {"ref Vec", "ref Vec", TypeKind::Class},
      {"enum", "", TypeKind::Enum},
      {"", "any", TypeKind::Any},
      {"Map<string,int[]>", "Map<string,int[]>", TypeKind::Map},
      {"Class<Vec>", "Class<Vec>", TypeKind::Type},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const bpType t = ParseTypeText(c.text);
    EXPECT_EQ(t.ToString(), c.printed);
    EXPECT_EQ(t.kind, c.kind);
  }
  EXPECT_EQ(ParseTypeText("ref Vec").isRef, 1);
  // A class text with two syntax errors: two Info lines, each a blank and
  // the listener's message.
  TLogCapture log(kLogInfo);
  BlockDefinition d = Built(5, "<int>>", "");
  int32_t messages = 0;
  for (const std::string& line : log.lines) messages += !line.empty() && line[0] == ' ' ? 1 : 0;
  EXPECT_EQ(messages, 2) << log.Joined();
}

TEST_F(BlockTest, SignatureTexts) {
  const bpType s = ParseSignatureText("Add(int,string)");
  EXPECT_EQ(s.kind, TypeKind::FuncPtr);
  EXPECT_EQ(s.name, "Add");
  EXPECT_EQ(s.ToString(), "FuncPtr<int,string>");
  EXPECT_EQ(ParseSignatureText("").kind, TypeKind::Any);
}

// A foreach block's element type: GetEnumerator's result before IndexInt's,
// int for a range; an empty loop name becomes "i", a given one stays.
TEST_F(BlockTest, ForeachElementTypes) {
  const struct {
    const char* cls;
    const char* func;
    const char* element;
    const char* name;
  } cases[] = {
      {"Bag", "", "float", "i"},
      {"Row", "item", "string", "item"},
      {"string", "", "char", "i"},
      {"range", "", "int", "i"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    BlockDefinition d = Built(25, c.cls, c.func);
    EXPECT_EQ(d.elementType.ToString(), c.element);
    EXPECT_EQ(d.funcText, c.name);
    EXPECT_EQ(d.type.ToString(), c.cls);
  }
  // A type that has neither leaves the element type as it was.
  BlockDefinition d;
  d.kind = 25;
  d.classText = "int";
  d.elementType = bpType(TypeKind::Double);
  BuildPins(d);
  EXPECT_EQ(d.elementType.kind, TypeKind::Double);
}

// A call whose member is missing logs every member name of the class.
TEST_F(BlockTest, AMissingMemberLogsTheClassesMemberNames) {
  TLogCapture log(kLogInfo);
  EXPECT_EQ(Pins(Built(14, "Vec", "Nope(int)")), "in: ; out: ");
  for (const char* name : {"x", "tint", "Size", "Scale", "Pick", "Reset", "Add", "IndexRange"})
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), name), 1) << name << "\n" << log.Joined();
}

// A native constructor is a plain function of its arguments: found by the
// signature as written, it keeps its first type. A script constructor takes
// its receiver first and is found on the retry as a member, which drops it.
TEST_F(BlockTest, ConstructorsWithAndWithoutTheMemberRetry) {
  ClassDef* native = builtins.AddBuiltinClass(new ClassDef("Native", 0));
  native->constructors = new OverloadNode(new FunctionDef("ctor", 0, bpType("Native", 0), {bpType(TypeKind::Int)}));
  EXPECT_EQ(Pins(Built(14, "Native", ".ctor(int,Native)")), "in: int; out: Native");
  EXPECT_EQ(Pins(Built(14, "Native", ".ctor(Native,int,Native)")), "in: ; out: ");
  EXPECT_EQ(Pins(Built(14, "Vec", ".ctor(Vec,int,int,Vec)")), "in: a:int, b:int; out: Vec");
  EXPECT_EQ(Pins(Built(14, "Vec", ".ctor(int,int,Vec)")), "in: ; out: ");
  // A class without constructors gives no pins.
  EXPECT_EQ(Pins(Built(14, "int", ".ctor(int)")), "in: ; out: ");
}

}  // namespace
