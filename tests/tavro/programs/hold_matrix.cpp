// The corpus as a matrix of calls whose callee drops the last other
// reference to what it runs on: each holder that keeps the value (an object
// field, a static, an array element, a map value, an interface-typed field,
// a closure's capture, a getter's result), each call form (a method, a
// virtual method, an interface method, a function value, an operator
// method, and the callbacks of the object and int Sort, Where, Select,
// ToDictionary and a regex's MatchAll) and each way the callee drops the
// holder (= null, Clear, Remove, a reassignment). The callee then reads its
// own fields and elements. A holder is one program whose cells are its
// forms and drops, each a function of class P, run on its own the three
// ways of the corpus (in process, stored by kestool and loaded, through the
// language service). The objects whose holder is dropped print when they
// go: after the call's statement, never during the call.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "program_ways.h"

namespace {
namespace hold_cells {

// The value a holder keeps, as written in a program.
struct Value {
  const char* type;
  const char* made;   // the value the cell's callee drops
  const char* other;  // a value that announces nothing; null: the type has no assignment
};

const Value kNode = {"Node", "new Leaf(5)", "new Node(105)"};
const Value kInterface = {"INode", "new Leaf(5)", "new Node(105)"};
const Value kClosure = {"Func<H, int, string>", "P.Closure(new Node(5), \"t\")", "P.Closure(new Node(105), \"u\")"};
const Value kNodes = {"Node[]", "[new Node(3), new Node(1), new Node(2)]", "[new Node(107)]"};
const Value kQuietNodes = {"Node[]", "[new Node(103), new Node(101), new Node(102)]", "[new Node(107)]"};
const Value kInts = {"int[]", "[3, 1, 2]", "[9]"};
// A Regex has no assign operator: it is kept by initializers only.
const Value kRegex = {"Regex", "new Regex(\"[a-z]+\", \"\")", nullptr};

// A call on the receiver X; x is the holder's owner (an H) and `how` the
// drop the callee makes. The statements come before the result.
struct Form {
  const char* name;
  const Value* value;
  bool classMember;  // a member of Node: an interface-typed holder casts to it
  const char* statements;
  const char* result;
  const char* expected;
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"method", &kNode, true, "", "X.Get(x, how)", "gone 5\nn5 5 5 10 2"},
      {"virtual", &kNode, true, "", "X.VGet(x, how)", "gone 5\nleaf n5 5 5 10 2"},
      {"interface", &kNode, false, "", "X.IGet(x, how)", "gone 5\nn5 5 5 10 2"},
      {"function_value", &kClosure, false, "", "X(x, how)", "gone 5\nn5 5 5 10 2 t"},
      {"operator", &kNode, true, "", "X + new Pass(x, how)", "gone 5\nn5 5 5 10 2"},
      // The sorted array goes when the statement ends: its items in order.
      {"sort_objects", &kNodes, false, "X.Sort([x, how] (Node a, Node b) => P.Before(a, b, x, how));", "\"sorted\"",
       "gone 1\ngone 2\ngone 3\nsorted"},
      {"sort_ints", &kInts, false, "X.Sort([x, how] (int a, int b) => P.BeforeInt(a, b, x, how));",
       "\"sorted ${P.calls > 0} ${P.strange}\"", "sorted true 0"},
      {"where", &kQuietNodes, false, "Node[] kept = X.Where([x, how] (Node e) => P.Keep(e, x, how));",
       "\"${kept.Len()} ${kept[0].v} ${kept[1].v}\"", "2 103 102"},
      {"select", &kQuietNodes, false, "int[] got = X.Select([x, how] (Node e) => P.Tens(e, x, how));",
       "\"${got.Len()} ${got[0]} ${got[1]} ${got[2]}\"", "3 30 10 20"},
      {"to_dictionary", &kQuietNodes, false,
       "Map<int, Node> byKey = X.ToDictionary([x, how] (Node e) => P.KeyOf(e, x, how));",
       "\"${byKey.Len()} ${byKey[3].v} ${byKey[1].v}\"", "3 103 101"},
      {"match", &kRegex, false, "X.MatchAll(\"ab cd\", [x, how] (Regex q) => P.Seen(q, x, how));", "P.log", "ab;cd;"},
  };
  return forms;
}

struct Drop {
  const char* name;
  int how;
};
const Drop kDrops[] = {{"null", 0}, {"clear", 1}, {"remove", 2}, {"reassign", 3}};

// Where H keeps the value of type T, for the form numbered @ (each form of
// a holder's program has members of its own). Each drop's text is empty
// where the holder cannot be dropped that way.
struct Holder {
  const char* name;
  const char* members;  // T stands for the value's type
  const char* fill;     // MADE stands for the value
  const char* read;     // the receiver; the closure's capture is v
  // The statement of each drop, by its number; OTHER stands for another value.
  const char* drops[4];
  bool interfaceTyped = false;
  // The value is stored inside a new array or map, not by an assignment.
  bool inLiteral = false;
};

const std::vector<Holder>& Holders() {
  static const std::vector<Holder> holders = {
      {"field", "  T f@;\n", "f@ = MADE;", "x.f@", {"f@ = null;", "", "", "f@ = OTHER;"}},
      {"static", "  static T s@;\n", "H.s@ = MADE;", "H.s@", {"H.s@ = null;", "", "", "H.s@ = OTHER;"}},
      {"element",
       "  T[] arr@;\n",
       "arr@ = [MADE];",
       "x.arr@[0]",
       {"arr@[0] = null;", "arr@.Clear();", "arr@.Remove(0);", "arr@[0] = OTHER;"},
       false,
       true},
      {"map_value",
       "  Map<string, T> m@;\n",
       "m@ = [\"k\": MADE];",
       "x.m@[\"k\"]",
       {"m@[\"k\"] = null;", "m@.Clear();", "m@.Remove(\"k\");", "m@[\"k\"] = OTHER;"},
       false,
       true},
      {"interface_field", "  INode i@;\n", "i@ = MADE;", "x.i@", {"i@ = null;", "", "", "i@ = OTHER;"}, true},
      // The closure is kept in a field; its capture is what the call runs on.
      {"closure_capture",
       "  Func<H, int, string> c@;\n",
       "c@ = P.Capture@(MADE);",
       "v",
       {"c@ = null;", "", "", "c@ = P.Other();"}},
      {"getter",
       "  T f@;\n  T F@ { get { return f@; } }\n",
       "f@ = MADE;",
       "x.F@",
       {"f@ = null;", "", "", "f@ = OTHER;"}},
  };
  return holders;
}

bool Closure(const Holder& h) { return std::string(h.name) == "closure_capture"; }

// The value the holder keeps for the form, or null when it keeps none.
const Value* Kept(const Holder& h, const Form& f) {
  if (!h.interfaceTyped) return f.value;
  return f.value == &kNode ? &kInterface : nullptr;
}

// Whether the holder can keep the form's value and be dropped that way. A
// Regex has no assignment: only a new array or map keeps one, and only
// Clear and Remove drop it.
bool Writable(const Holder& h, const Form& f, const Drop& d) {
  const Value* v = Kept(h, f);
  if (v == nullptr || *h.drops[d.how] == 0) return false;
  return v->other != nullptr || (h.inLiteral && (d.how == 1 || d.how == 2));
}

std::vector<const Drop*> DropsOf(const Holder& h, const Form& f) {
  std::vector<const Drop*> drops;
  for (const Drop& d : kDrops)
    if (Writable(h, f, d)) drops.push_back(&d);
  return drops;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The receiver as the form calls it: an interface-typed holder's value is
// cast to the class for a class member, a class-typed one to the interface
// for an interface call.
std::string Receiver(const Holder& h, const Form& f) {
  const std::string read = h.read;
  if (h.interfaceTyped && f.classMember) return "(" + read + " as Node)";
  if (!h.interfaceTyped && std::string(f.name) == "interface") return "(" + read + " as INode)";
  return read;
}

const char* const kClasses =
    "interface INode { string IGet(H x, int how); }\n"
    "class Node : INode {\n"
    "  int v;\n  string name;\n  int[] items;\n"
    "  Node(int n) { v = n; name = \"n${n}\"; items = [n, n * 2]; }\n"
    "  ~Node { if (v < 100) { Debug.Print(\"gone ${v}\"); } }\n"
    "  string Show() { return \"${name} ${v} ${items[0]} ${items[1]} ${items.Len()}\"; }\n"
    "  string Get(H x, int how) { x.Drop(how); return Show(); }\n"
    "  virtual string VGet(H x, int how) { x.Drop(how); return \"node \" + Show(); }\n"
    "  string IGet(H x, int how) { x.Drop(how); return Show(); }\n"
    "  string Add(Pass p) { p.x.Drop(p.how); return Show(); }\n"
    "}\n"
    "class Leaf : Node {\n"
    "  Leaf(int n) : Node(n) { }\n"
    "  override string VGet(H x, int how) { x.Drop(how); return \"leaf \" + Show(); }\n"
    "}\n"
    "class Pass { H x; int how; Pass(H a, int b) { x = a; how = b; } }\n";

// The callbacks drop the holder at their first call and go on.
const char* const kHelpers =
    "  static bool dropped;\n  static int calls;\n  static int strange;\n  static string log;\n"
    "  static void Once(H x, int how) { if (!P.dropped) { P.dropped = true; x.Drop(how); } }\n"
    "  static bool Before(Node a, Node b, H x, int how) { P.Once(x, how); return a.v < b.v; }\n"
    "  static bool BeforeInt(int a, int b, H x, int how) {\n"
    "    P.Once(x, how);\n    P.calls = P.calls + 1;\n"
    "    if (a < 1 || a > 3 || b < 1 || b > 3) { P.strange = P.strange + 1; }\n"
    "    return a < b;\n  }\n"
    "  static bool Keep(Node e, H x, int how) { P.Once(x, how); return e.v > 101; }\n"
    "  static int Tens(Node e, H x, int how) { P.Once(x, how); return e.v % 100 * 10; }\n"
    "  static int KeyOf(Node e, H x, int how) { P.Once(x, how); return e.v % 100; }\n"
    "  static void Seen(Regex r, H x, int how) { P.Once(x, how); P.log = P.log + r.GroupText(0) + \";\"; }\n"
    "  static Func<H, int, string> Closure(Node n, string tag) {\n"
    "    return [n, tag] (H x, int how) { x.Drop(how); return n.Show() + \" \" + tag; };\n  }\n"
    "  static Func<H, int, string> Other() { return (H x, int how) => \"other\"; }\n";

// One cell: a form and a drop. The cell's `how` names both: the form's
// number times 10 plus the drop's.
struct Cell {
  const Form* form;
  const Drop* drop;
  int how;
};

struct Generated {
  std::string text;
  std::vector<std::string> entries;
  std::vector<Cell> cells;
};

Generated Program(const Holder& h) {
  Generated g;
  std::string members, fill, drop, functions, cells;
  for (size_t k = 0; k < Forms().size(); ++k) {
    const Form& f = Forms()[k];
    const std::vector<const Drop*> drops = DropsOf(h, f);
    if (drops.empty()) continue;
    const Value& v = *Kept(h, f);
    const std::string n = std::to_string(k);
    const auto mine = [&](const std::string& text) { return Replaced(text, "@", n); };
    members += mine(Replaced(h.members, "T", v.type));
    fill += "    if (how / 10 == " + n + ") { " + mine(Replaced(h.fill, "MADE", v.made)) + " }\n";
    const std::string call = Replaced(f.statements, "X", mine(Receiver(h, f)));
    const std::string result = Replaced(f.result, "X", mine(Receiver(h, f)));
    if (Closure(h)) {
      functions += "  static Func<H, int, string> Capture" + n + "(" + v.type +
                   " v) {\n    return [v] (H x, int how) { " + call + " return " + result + "; };\n  }\n";
    }
    for (const Drop* d : drops) {
      const int how = static_cast<int>(k) * 10 + d->how;
      const std::string e = "E" + std::to_string(how);
      drop += "    if (how == " + std::to_string(how) + ") { " +
              mine(Replaced(h.drops[d->how], "OTHER", v.other != nullptr ? v.other : "")) + " }\n";
      g.entries.push_back(e);
      g.cells.push_back({&f, d, how});
      cells += "  static void " + e +
               "() {\n    P.dropped = false; P.calls = 0; P.strange = 0; P.log = \"\";\n"
               "    int how = " +
               std::to_string(how) + ";\n    H x = new H();\n    x.Fill(how);\n    " +
               (Closure(h) ? mine("string r = x.c@(x, how);") : call + " string r = " + result + ";") +
               "\n    Debug.Print(r);\n  }\n";
    }
  }
  g.text = std::string(kClasses) + "class H {\n" + members + "  void Fill(int how) {\n" + fill +
           "  }\n  void Drop(int how) {\n" + drop + "  }\n}\nclass P {\n" + kHelpers + functions + cells + "}\n";
  return g;
}

void PrintTo(const Holder* h, std::ostream* out) { *out << h->name; }

std::vector<const Holder*> AllHolders() {
  std::vector<const Holder*> all;
  for (const Holder& h : Holders()) all.push_back(&h);
  return all;
}

std::string HolderName(const ::testing::TestParamInfo<const Holder*>& info) { return info.param->name; }

class TavroHoldRuns : public ::testing::TestWithParam<const Holder*> {};

// Every form and drop the holder has: the callee's reads see its own
// values, and what it dropped goes once the call's statement is over.
TEST_P(TavroHoldRuns, AlikeThreeWays) {
  const Holder& h = *GetParam();
  const Generated g = Program(h);
  ASSERT_FALSE(g.cells.empty());
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_TRUE(outcome.errors.empty()) << way.name << ":\n" << JoinedLines(outcome.errors) << g.text;
    if (!outcome.errors.empty()) continue;
    ASSERT_EQ(outcome.runs.size(), g.cells.size()) << way.name;
    for (size_t i = 0; i < g.cells.size(); ++i) {
      const Cell& c = g.cells[i];
      EXPECT_EQ(outcome.runs[i], std::string(c.form->expected) + "\n")
          << h.name << " " << c.form->name << " " << c.drop->name << " (E" << c.how << "), " << way.name << "\n"
          << g.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HoldMatrix, TavroHoldRuns, ::testing::ValuesIn(AllHolders()), HolderName);

}  // namespace hold_cells
}  // namespace
