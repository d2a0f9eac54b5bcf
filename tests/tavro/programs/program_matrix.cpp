// The corpus as a matrix: every assignment form and a call, on every kind
// of receiver, for every kind of value. Each (receiver, value kind) pair
// gives a program of the cells that run and one of the cells the language
// refuses; a cell is a function of class P, run on its own, the three ways
// of the corpus (in process, stored by kestool and loaded, through the
// language service).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "program_ways.h"

namespace {

// A cell's statement or printed expression names its receiver X and the
// operand B.
struct Form {
  const char* name;
  const char* statement;  // empty: the form only prints `printed`
  const char* printed;    // empty: the value's own printing after the statement
  const char* expected;   // the line the cell prints
  // The form's member takes its receiver as a plain value, by address, and
  // changes it there (long's steps, a string's edits, a vector's +=).
  bool inPlace = false;
};

struct ValueKind {
  const char* name;
  const char* type;
  const char* a;        // the receiver's first value
  const char* b;        // the operand
  const char* shown;    // how a value X prints
  const char* initial;  // how `a` prints
  std::vector<Form> forms;
};

// The operand B = 3 on 7 for the integer kinds; a long's text ends in L.
std::vector<Form> IntegerForms(bool wide) {
  std::vector<Form> forms = {
      {"assign", "X = B;", "", "3"}, {"add", "X += B;", "", "10"},        {"sub", "X -= B;", "", "4"},
      {"mul", "X *= B;", "", "21"},  {"div", "X /= B;", "", "2"},         {"mod", "X %= B;", "", "1"},
      {"band", "X &= B;", "", "3"},  {"bor", "X |= B;", "", "7"},         {"xor", "X ^= B;", "", "4"},
      {"shl", "X <<= B;", "", "56"}, {"shr", "X >>= B;", "", "0"},        {"inc", "X++;", "", "8"},
      {"dec", "X--;", "", "6"},      {"call", "", "${X.ToString()}", "7"}};
  // An int's Inc and Dec take a `ref int`, a long's the long itself.
  for (Form& f : forms)
    if (std::string(f.name) == "inc" || std::string(f.name) == "dec") f.inPlace = wide;
  return forms;
}

// The operand B = 2 on 7.5 for the floating kinds.
std::vector<Form> FloatingForms(bool withMod) {
  std::vector<Form> forms = {{"assign", "X = B;", "", "2"},
                             {"add", "X += B;", "", "9.5"},
                             {"sub", "X -= B;", "", "5.5"},
                             {"mul", "X *= B;", "", "15"},
                             {"div", "X /= B;", "", "3.75"}};
  if (withMod) forms.push_back({"mod", "X %= B;", "", "1.5"});
  forms.push_back({"call", "", "${X.ToString()}", "7.5"});
  return forms;
}

const std::vector<ValueKind>& Kinds() {
  static const std::vector<ValueKind> kinds = {
      {"int", "int", "7", "3", "${X}", "7", IntegerForms(false)},
      {"long", "long", "7L", "3L", "${X}", "7", IntegerForms(true)},
      {"float", "float", "7.5", "2.0", "${X}", "7.5", FloatingForms(false)},
      {"double", "double", "7.5d", "2.0d", "${X}", "7.5", FloatingForms(true)},
      {"bool",
       "bool",
       "true",
       "false",
       "${X}",
       "true",
       {{"assign", "X = B;", "", "false"}, {"call", "", "${X.ToString()}", "true"}}},
      {"char",
       "char",
       "'a'",
       "'z'",
       "${X}",
       "a",
       {{"assign", "X = B;", "", "z"}, {"call", "", "${X.ToString()}", "a"}}},
      {"string",
       "string",
       "\"ab\"",
       "\"cd\"",
       "${X}",
       "ab",
       {{"assign", "X = B;", "", "cd"},
        {"add", "X += B;", "", "abcd"},
        {"add_char", "X += '!';", "", "ab!", true},
        {"insert", "X.Insert(0, \"<\");", "", "<ab", true},
        {"call", "", "${X.Len()}", "2"}}},
      // The first object is of a derived class: its call is dispatched.
      {"object",
       "Node",
       "new Leaf(1)",
       "new Node(2)",
       "${X.v}",
       "1",
       {{"assign", "X = B;", "", "2"}, {"field", "X.v = 5;", "", "5"}, {"call", "", "${X.Get()}", "10"}}},
      {"interface",
       "INamed",
       "new Named(\"a\")",
       "new Named(\"b\")",
       "${X.Name()}",
       "a",
       {{"assign", "X = B;", "", "b"}, {"call", "", "${X.Name()}", "a"}}},
      {"value_class",
       "point",
       "point(1, 2)",
       "point(3, 4)",
       "${X}",
       "(1,2)",
       {{"assign", "X = B;", "", "(3,4)"},
        {"field", "X.y = 9;", "", "(1,9)"},
        {"field_add", "X.y += 5;", "", "(1,7)"},
        {"field_inc", "X.x++;", "", "(2,2)"},
        {"call", "", "${X.ToString()}", "(1,2)"}}},
      {"vector",
       "vec2",
       "vec2(3.0, 4.0)",
       "vec2(1.0, 1.0)",
       "${X}",
       "(3,4)",
       {{"assign", "X = B;", "", "(1,1)"},
        {"add", "X += B;", "", "(4,5)", true},
        {"sub", "X -= B;", "", "(2,3)", true},
        {"normalize", "X.Normalize();", "", "(0.6,0.8)", true},
        {"field", "X.x = 9.0;", "", "(9,4)"},
        {"field_mul", "X.y *= 0.5;", "", "(3,2)"},
        {"call", "", "${X.ToString()}", "(3,4)"}}},
      {"range",
       "range",
       "1...3",
       "2...8",
       "${X}",
       "(1,3,1)",
       {{"assign", "X = B;", "", "(2,8,1)"},
        {"field", "X.start = 2;", "", "(2,3,1)"},
        {"call", "", "${X.Contains(2)}", "true"}}},
      {"func",
       "Func<int, int>",
       "(int x) => x + 1",
       "(int x) => x * 10",
       "${X(2)}",
       "3",
       {{"assign", "X = B;", "", "20"}, {"call", "", "${X(2)}", "3"}}},
      // A function of wide values: its argument and result travel by address.
      {"func_of_strings",
       "Func<string, string>",
       "(string s) => s + \"1\"",
       "(string s) => s + \"2\"",
       "${X(\"x\")}",
       "x1",
       {{"assign", "X = B;", "", "x2"}, {"call", "", "${X(\"y\")}", "y1"}}},
  };
  return kinds;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string Statement(const ValueKind& k, const Form& f, const std::string& x) {
  return *f.statement != '\0' ? Replaced(Replaced(f.statement, "X", x), "B", k.b) + " " : std::string();
}

std::string Print(const ValueKind& k, const Form& f, const std::string& x) {
  return "Debug.Print(\"" + Replaced(*f.printed != '\0' ? f.printed : k.shown, "X", x) + "\");";
}

// The cell's statements on receiver `x`: the form, then what it prints.
std::string CellBody(const ValueKind& k, const Form& f, const std::string& x) {
  return Statement(k, f, x) + Print(k, f, x);
}

std::string Entry(int n, const std::string& body) {
  return "  static void E" + std::to_string(n) + "() { " + body + " }\n";
}

// A receiver kind: how cell `n` of a form is written as functions of P.
struct Receiver {
  const char* name;
  std::string (*cell)(const ValueKind& k, const Form& f, int n);
};

const std::vector<Receiver>& Receivers() {
  static const std::vector<Receiver> receivers = {
      {"local", [](const ValueKind& k, const Form& f,
                   int n) { return Entry(n, std::string(k.type) + " x = " + k.a + "; " + CellBody(k, f, "x")); }},
      {"parameter",
       [](const ValueKind& k, const Form& f, int n) {
         // The caller's variable then shows what the callee left it.
         const std::string s = "S" + std::to_string(n);
         return "  static void " + s + "(" + k.type + " x) { " + CellBody(k, f, "x") + " }\n" +
                Entry(n, std::string(k.type) + " l = " + k.a + "; P." + s + "(l); " + Print(k, {"", "", "", ""}, "l"));
       }},
      {"ref_parameter",
       [](const ValueKind& k, const Form& f, int n) {
         // The form runs on the ref parameter; the caller's variable shows it.
         const std::string s = "S" + std::to_string(n);
         const bool prints = *f.statement == '\0';
         return "  static void " + s + "(ref " + k.type + " x) { " +
                (prints ? Print(k, f, "x") : Statement(k, f, "x")) + " }\n" +
                Entry(n, std::string(k.type) + " l = " + k.a + "; P." + s + "(ref l); " +
                             (prints ? "" : Print(k, f, "l")));
       }},
      {"field",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("H h = new H(); h.f = ") + k.a + "; " + CellBody(k, f, "h.f"));
       }},
      {"static", [](const ValueKind& k, const Form& f,
                    int n) { return Entry(n, std::string("H.s = ") + k.a + "; " + CellBody(k, f, "H.s")); }},
      {"element",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string(k.type) + "[] arr = [" + k.a + "]; " + CellBody(k, f, "arr[0]"));
       }},
      {"element_of_field",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("H h = new H(); h.arr = [") + k.a + "]; " + CellBody(k, f, "h.arr[0]"));
       }},
      {"nested_element",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string(k.type) + "[][] g = [[" + k.a + "]]; " + CellBody(k, f, "g[0][0]"));
       }},
      {"map_value",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("Map<string, ") + k.type + "> m = [:]; m[\"k\"] = " + k.a + "; " +
                             CellBody(k, f, "m[\"k\"]"));
       }},
      {"property",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("H h = new H(); h.p = ") + k.a + "; " + CellBody(k, f, "h.p"));
       }},
      {"field_of_call_result",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("H.Get().f = ") + k.a + "; " + CellBody(k, f, "H.Get().f"));
       }},
      {"call_result",
       [](const ValueKind& k, const Form& f, int n) {
         const std::string r = "R" + std::to_string(n);
         return "  static " + std::string(k.type) + " " + r + "() { return " + k.a + "; }\n" +
                Entry(n, CellBody(k, f, "P." + r + "()"));
       }},
  };
  return receivers;
}

// What becomes of a cell: it runs, it is refused when it compiles (with
// the message), or it is left out (the receiver cannot hold the kind).
struct Verdict {
  enum { kRuns, kRefused, kOmitted } what = kRuns;
  std::string message;
};

Verdict Judged(const Receiver& r, const ValueKind& k, const Form& f) {
  const std::string receiver = r.name, kind = k.name, form = f.name;
  const bool call = form == "call";
  // The library gives a range no Assign: it is stored only where it is
  // declared, so no field, static, property, array or map holds one.
  if (kind == "range") {
    if (receiver == "element" || receiver == "nested_element")
      return {Verdict::kRefused, "can't build array with type"};
    if (receiver == "map_value") return {Verdict::kRefused, "can't build map with type"};
    if (receiver != "local" && receiver != "parameter" && receiver != "ref_parameter" && receiver != "call_result")
      return {Verdict::kOmitted, ""};
  }
  // A map holds no char values.
  if (receiver == "map_value" && kind == "char") return {Verdict::kRefused, "can't build map with type"};
  // A parameter is a value of its own and is not written; the object it
  // refers to is.
  if (receiver == "parameter" && !call && !(form == "field" && kind == "object"))
    return {Verdict::kRefused, "arg cannot be converted to ref"};
  // A call's result is no place: a store into it would be lost. An
  // object's field is the call_result receiver's own cell.
  if (receiver == "call_result" && !call) {
    if (form == "field" && kind == "object") return {Verdict::kOmitted, ""};
    // A member that takes a `ref` says so in its type; one that changes a
    // plain value in place, and a store, ask for a place.
    if (form == "assign" || form.rfind("field", 0) == 0 || f.inPlace)
      return {Verdict::kRefused, "node is not a reference"};
    return {Verdict::kRefused, std::string("unexpected type ") + k.type + ", expected ref " + k.type};
  }
  // A place that holds a range is found, but it has nothing to assign with.
  if (kind == "range" && form == "assign") return {Verdict::kRefused, "left has no assign operator"};
  return {};
}

// The classes every program shares (H holds the receivers of each kind),
// and the cells of `forms` as functions of P.
struct Generated {
  std::string text;
  std::vector<std::string> entries;
  std::vector<const Form*> forms;
  std::vector<std::pair<int, int>> lines;  // each cell's first and last line
};

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

Generated Program(const Receiver& r, const ValueKind& k, const std::vector<const Form*>& forms) {
  Generated g;
  g.text =
      "class Node { int v; Node(int n) { v = n; } virtual int Get() { return v; } }\n"
      "class Leaf : Node { Leaf(int n) : Node(n) { } override int Get() { return v * 10; } }\n"
      "interface INamed { string Name(); }\n"
      "class Named : INamed { string n; Named(string s) { n = s; } string Name() { return n; } }\n";
  // A range cannot be stored in H (see Judged).
  if (std::string(k.name) != "range") {
    g.text += std::string("class H {\n  ") + k.type + " f;\n  static " + k.type + " s;\n  " + k.type +
              " p { get; set; }\n  " + k.type +
              "[] arr;\n  static H one;\n"
              "  static H Get() { if (H.one == null) { H.one = new H(); } return H.one; }\n}\n";
  }
  g.text += "class P {\n";
  for (size_t i = 0; i < forms.size(); ++i) {
    const int first = LineCount(g.text) + 1;
    g.text += r.cell(k, *forms[i], static_cast<int>(i));
    g.lines.push_back({first, LineCount(g.text)});
    g.entries.push_back("E" + std::to_string(i));
    g.forms.push_back(forms[i]);
  }
  g.text += "}\n";
  return g;
}

struct Pair {
  const Receiver* receiver;
  const ValueKind* kind;
};

void PrintTo(const Pair& p, std::ostream* out) { *out << p.receiver->name << " " << p.kind->name; }

std::vector<const Form*> Cells(const Pair& p, decltype(Verdict::what) what) {
  std::vector<const Form*> cells;
  for (const Form& f : p.kind->forms)
    if (Judged(*p.receiver, *p.kind, f).what == what) cells.push_back(&f);
  return cells;
}

// The pairs with at least one cell of that verdict.
std::vector<Pair> PairsWith(decltype(Verdict::what) what) {
  std::vector<Pair> pairs;
  for (const Receiver& r : Receivers())
    for (const ValueKind& k : Kinds())
      if (!Cells({&r, &k}, what).empty()) pairs.push_back({&r, &k});
  return pairs;
}

std::string PairName(const ::testing::TestParamInfo<Pair>& info) {
  return std::string(info.param.receiver->name) + "_" + info.param.kind->name;
}


class TavroMatrixRuns : public ::testing::TestWithParam<Pair> {};
class TavroMatrixRefused : public ::testing::TestWithParam<Pair> {};

// The cells that compile run, each printing its line; a parameter's caller
// then prints its own value, which only an object's field changes.
TEST_P(TavroMatrixRuns, AlikeThreeWays) {
  const Receiver& r = *GetParam().receiver;
  const ValueKind& k = *GetParam().kind;
  const std::vector<const Form*> running = Cells(GetParam(), Verdict::kRuns);
  const Generated g = Program(r, k, running);
  const bool parameter = std::string(r.name) == "parameter";
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_TRUE(outcome.errors.empty()) << way.name << ":\n" << JoinedLines(outcome.errors) << g.text;
    if (!outcome.errors.empty()) continue;
    ASSERT_EQ(outcome.runs.size(), g.forms.size());
    for (size_t i = 0; i < g.forms.size(); ++i) {
      const Form& f = *g.forms[i];
      std::string expected = std::string(f.expected) + "\n";
      const bool shared = std::string(k.name) == "object" && std::string(f.name) == "field";
      if (parameter) expected += std::string(shared ? f.expected : k.initial) + "\n";
      EXPECT_EQ(outcome.runs[i], expected) << r.name << " " << k.name << " " << f.name << ", " << way.name << "\n"
                                           << g.text;
    }
  }
}

// The refused cells are refused at their own lines, with their message,
// and nothing else of the program is.
TEST_P(TavroMatrixRefused, AlikeThreeWays) {
  const Receiver& r = *GetParam().receiver;
  const ValueKind& k = *GetParam().kind;
  const std::vector<const Form*> refused = Cells(GetParam(), Verdict::kRefused);
  const Generated g = Program(r, k, refused);
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_FALSE(outcome.errors.empty()) << way.name << " compiled:\n" << g.text;
    std::vector<bool> reported(g.forms.size(), false);
    for (const std::string& e : outcome.errors) {
      const int line = std::atoi(e.c_str());
      bool inCell = false;
      for (size_t i = 0; i < g.forms.size(); ++i) {
        if (line < g.lines[i].first || line > g.lines[i].second) continue;
        inCell = true;
        if (e.find("error: " + Judged(r, k, *g.forms[i]).message) != std::string::npos) reported[i] = true;
      }
      EXPECT_TRUE(inCell) << way.name << ": " << e << "\n" << g.text;
    }
    for (size_t i = 0; i < g.forms.size(); ++i)
      EXPECT_TRUE(reported[i]) << r.name << " " << k.name << " " << g.forms[i]->name << ", " << way.name << ": no \""
                               << Judged(r, k, *g.forms[i]).message << "\" in\n"
                               << JoinedLines(outcome.errors) << g.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, TavroMatrixRuns, ::testing::ValuesIn(PairsWith(Verdict::kRuns)), PairName);
INSTANTIATE_TEST_SUITE_P(Matrix, TavroMatrixRefused, ::testing::ValuesIn(PairsWith(Verdict::kRefused)), PairName);

}  // namespace
