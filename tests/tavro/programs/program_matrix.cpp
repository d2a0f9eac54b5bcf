// The corpus as a matrix: every assignment form and a call, on every kind
// of receiver, for every kind of value. Each (receiver, value kind) pair is
// one generated program whose cells are functions of class P, each run on
// its own, the three ways of the corpus (in process, stored by kestool and
// loaded, through the language service).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
std::vector<Form> IntegerForms() {
  return {{"assign", "X = B;", "", "3"}, {"add", "X += B;", "", "10"},        {"sub", "X -= B;", "", "4"},
          {"mul", "X *= B;", "", "21"},  {"div", "X /= B;", "", "2"},         {"mod", "X %= B;", "", "1"},
          {"band", "X &= B;", "", "3"},  {"bor", "X |= B;", "", "7"},         {"xor", "X ^= B;", "", "4"},
          {"shl", "X <<= B;", "", "56"}, {"shr", "X >>= B;", "", "0"},        {"inc", "X++;", "", "8"},
          {"dec", "X--;", "", "6"},      {"call", "", "${X.ToString()}", "7"}};
}

const std::vector<ValueKind>& Kinds() {
  static const std::vector<ValueKind> kinds = {
      {"int", "int", "7", "3", "${X}", "7", IntegerForms()},
      {"long", "long", "7L", "3L", "${X}", "7", IntegerForms()},
      {"double",
       "double",
       "7.5d",
       "2.0d",
       "${X}",
       "7.5",
       {{"assign", "X = B;", "", "2"},
        {"add", "X += B;", "", "9.5"},
        {"sub", "X -= B;", "", "5.5"},
        {"mul", "X *= B;", "", "15"},
        {"div", "X /= B;", "", "3.75"},
        {"mod", "X %= B;", "", "1.5"},
        {"call", "", "${X.ToString()}", "7.5"}}},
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
       {{"assign", "X = B;", "", "cd"}, {"add", "X += B;", "", "abcd"}, {"call", "", "${X.Len()}", "2"}}},
      {"object",
       "Node",
       "new Node(1)",
       "new Node(2)",
       "${X.v}",
       "1",
       {{"assign", "X = B;", "", "2"}, {"field", "X.v = 5;", "", "5"}, {"call", "", "${X.Get()}", "1"}}},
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
        {"call", "", "${X.ToString()}", "(1,2)"}}},
      {"func",
       "Func<int, int>",
       "(int x) => x + 1",
       "(int x) => x * 10",
       "${X(2)}",
       "3",
       {{"assign", "X = B;", "", "20"}, {"call", "", "${X(2)}", "3"}}},
  };
  return kinds;
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The cell's statements on receiver `x`: the form, then what it prints.
std::string CellBody(const ValueKind& k, const Form& f, const std::string& x) {
  std::string body;
  if (*f.statement != '\0') body += Replaced(Replaced(f.statement, "X", x), "B", k.b) + " ";
  const std::string printed = *f.printed != '\0' ? f.printed : k.shown;
  return body + "Debug.Print(\"" + Replaced(printed, "X", x) + "\");";
}

// A receiver kind: how cell `n` of a form is written as functions of P.
struct Receiver {
  const char* name;
  std::string (*cell)(const ValueKind& k, const Form& f, int n);
};

std::string Entry(int n, const std::string& body) {
  return "  static void E" + std::to_string(n) + "() { " + body + " }\n";
}

const std::vector<Receiver>& Receivers() {
  static const std::vector<Receiver> receivers = {
      {"local", [](const ValueKind& k, const Form& f,
                   int n) { return Entry(n, std::string(k.type) + " x = " + k.a + "; " + CellBody(k, f, "x")); }},
      {"parameter",
       [](const ValueKind& k, const Form& f, int n) {
         const std::string s = "S" + std::to_string(n);
         // The caller's variable keeps its value whatever the callee does.
         return "  static void " + s + "(" + k.type + " x) { " + CellBody(k, f, "x") + " }\n" +
                Entry(n, std::string(k.type) + " l = " + k.a + "; P." + s + "(l); " +
                             CellBody(k, {"", "", k.shown, ""}, "l"));
       }},
      {"ref_parameter",
       [](const ValueKind& k, const Form& f, int n) {
         // The form runs on the ref parameter; the caller's variable shows it.
         const std::string s = "S" + std::to_string(n);
         const std::string body = CellBody(k, f, "x");
         const std::string statement = *f.statement != '\0' ? body.substr(0, body.find("Debug.Print")) : body;
         const std::string after = *f.statement != '\0' ? CellBody(k, {"", "", f.printed, ""}, "l") : "";
         return "  static void " + s + "(ref " + k.type + " x) { " + statement + " }\n" +
                Entry(n, std::string(k.type) + " l = " + k.a + "; P." + s + "(ref l); " + after);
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
      {"map_value",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("Map<string, ") + k.type + "> m = [:]; m[\"k\"] = " + k.a + "; " +
                             CellBody(k, f, "m[\"k\"]"));
       }},
      {"property",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("H h = new H(); h.p = ") + k.a + "; " + CellBody(k, f, "h.p"));
       }},
      {"call_result",
       [](const ValueKind& k, const Form& f, int n) {
         return Entry(n, std::string("H.Get().f = ") + k.a + "; " + CellBody(k, f, "H.Get().f"));
       }},
  };
  return receivers;
}

// What the language refuses of a cell when it compiles: the message, or
// null when the cell runs.
const char* Refusal(const Receiver& r, const ValueKind& k, const Form& f) {
  const std::string receiver = r.name, kind = k.name, form = f.name;
  // A parameter is a value of its own and is not written; the object it
  // refers to is.
  if (receiver == "parameter" && form != "call" && !(form == "field" && kind == "object"))
    return "arg cannot be converted to ref";
  // A map holds no char values.
  if (receiver == "map_value" && kind == "char") return "can't build map with type";
  return nullptr;
}

struct Generated {
  std::string text;
  std::vector<std::string> entries;
  std::vector<const Form*> forms;
  std::vector<std::pair<int, int>> lines;  // each cell's first and last line
};

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The classes every program shares (H holds the receivers of each kind),
// and the cells of `forms` as functions of P.
Generated Program(const Receiver& r, const ValueKind& k, const std::vector<const Form*>& forms) {
  Generated g;
  g.text =
      "class Node { int v; Node(int n) { v = n; } int Get() { return v; } }\n"
      "interface INamed { string Name(); }\n"
      "class Named : INamed { string n; Named(string s) { n = s; } string Name() { return n; } }\n";
  g.text += std::string("class H {\n  ") + k.type + " f;\n  static " + k.type + " s;\n  " + k.type +
            " p { get; set; }\n  static H one;\n"
            "  static H Get() { if (H.one == null) { H.one = new H(); } return H.one; }\n}\n";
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

std::vector<Pair> AllPairs() {
  std::vector<Pair> pairs;
  for (const Receiver& r : Receivers())
    for (const ValueKind& k : Kinds()) pairs.push_back({&r, &k});
  return pairs;
}

const struct {
  const char* name;
  ProgramOutcome (*run)(const std::string&, const std::vector<std::string>&);
} kWays[] = {{"compiled in process", &RunInProcess},
             {"stored by kestool and loaded", &RunStored},
             {"the language service's compile and run", &RunThroughService}};

class TavroMatrix : public ::testing::TestWithParam<Pair> {};

// The cells that compile run, each printing its line (a parameter's caller
// then prints its own value, unchanged).
TEST_P(TavroMatrix, RunsAlikeThreeWays) {
  const Receiver& r = *GetParam().receiver;
  const ValueKind& k = *GetParam().kind;
  std::vector<const Form*> running;
  for (const Form& f : k.forms)
    if (Refusal(r, k, f) == nullptr) running.push_back(&f);
  if (running.empty()) return;
  const Generated g = Program(r, k, running);
  const bool parameter = std::string(r.name) == "parameter";
  for (const auto& way : kWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_TRUE(outcome.errors.empty()) << way.name << ":\n" << JoinedLines(outcome.errors) << g.text;
    if (!outcome.errors.empty()) continue;
    ASSERT_EQ(outcome.runs.size(), g.forms.size());
    for (size_t i = 0; i < g.forms.size(); ++i) {
      std::string expected = std::string(g.forms[i]->expected) + "\n";
      // The object a parameter refers to is the caller's: its field changed.
      const bool shared = std::string(k.name) == "object" && std::string(g.forms[i]->name) == "field";
      if (parameter) expected += std::string(shared ? g.forms[i]->expected : k.initial) + "\n";
      EXPECT_EQ(outcome.runs[i], expected) << r.name << " " << k.name << " " << g.forms[i]->name << ", " << way.name;
    }
  }
}

// The refused cells are refused at their own lines, with their message,
// and nothing else of the program is.
TEST_P(TavroMatrix, RefusedAlikeThreeWays) {
  const Receiver& r = *GetParam().receiver;
  const ValueKind& k = *GetParam().kind;
  std::vector<const Form*> refused;
  for (const Form& f : k.forms)
    if (Refusal(r, k, f) != nullptr) refused.push_back(&f);
  if (refused.empty()) return;
  const Generated g = Program(r, k, refused);
  for (const auto& way : kWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_FALSE(outcome.errors.empty()) << way.name << " compiled:\n" << g.text;
    std::vector<bool> reported(g.forms.size(), false);
    for (const std::string& e : outcome.errors) {
      const int line = std::atoi(e.c_str());
      bool inCell = false;
      for (size_t i = 0; i < g.forms.size(); ++i) {
        if (line < g.lines[i].first || line > g.lines[i].second) continue;
        inCell = true;
        if (e.find(std::string("error: ") + Refusal(r, k, *g.forms[i])) != std::string::npos) reported[i] = true;
      }
      EXPECT_TRUE(inCell) << way.name << ": " << e << "\n" << g.text;
    }
    for (size_t i = 0; i < g.forms.size(); ++i)
      EXPECT_TRUE(reported[i]) << r.name << " " << k.name << " " << g.forms[i]->name << ", " << way.name << ": no \""
                               << Refusal(r, k, *g.forms[i]) << "\" in\n"
                               << JoinedLines(outcome.errors);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, TavroMatrix, ::testing::ValuesIn(AllPairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           return std::string(info.param.receiver->name) + "_" + info.param.kind->name;
                         });

}  // namespace
