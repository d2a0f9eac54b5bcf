// The corpus as a matrix of generic types named inside generics: a generic
// class naming its own template, a generic class naming another template
// and a generic method naming a generic class, each with the parameters in
// order, swapped, repeated and nested, in every place a type stands. A cell
// is a function of class P, run on its own, the three ways of the corpus
// (in process, stored by kestool and loaded, through the language service).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program_ways.h"

namespace {
namespace generic_cells {

// A type written with the parameters A and B: a parameter, or a template
// with two arguments.
struct Shape {
  std::string name;
  std::vector<Shape> args;
};

Shape Param(const char* name) { return {name, {}}; }
Shape Of(const char* templ, const Shape& a, const Shape& b) { return {templ, {a, b}}; }

std::string Written(const Shape& s) {
  if (s.args.empty()) return s.name;
  return s.name + "<" + Written(s.args[0]) + ", " + Written(s.args[1]) + ">";
}

// A value of the shape made from the l (an A) and r (a B) in scope.
std::string Made(const Shape& s) {
  if (s.args.empty()) return s.name == "A" ? "l" : "r";
  return "new " + Written(s) + "(" + Made(s.args[0]) + ", " + Made(s.args[1]) + ")";
}

// The interpolated text that shows the value `v` of the shape, leaf by leaf.
std::string Shown(const Shape& s, const std::string& v) {
  if (s.args.empty()) return "${" + v + "}";
  return "[" + Shown(s.args[0], v + ".l") + "," + Shown(s.args[1], v + ".r") + "]";
}

// Each cell runs on two instances: A = string holding "s" and B = int
// holding 7, and the other way round.
struct Binding {
  const char* a;
  const char* aValue;
  const char* b;
  const char* bValue;
};
constexpr Binding kBindings[] = {{"string", "\"s\"", "int", "7"}, {"int", "7", "string", "\"s\""}};

// What the value shows.
std::string Expected(const Shape& s, const Binding& with) {
  if (s.args.empty()) return s.name == "A" ? (*with.a == 's' ? "s" : "7") : (*with.b == 's' ? "s" : "7");
  return "[" + Expected(s.args[0], with) + "," + Expected(s.args[1], with) + "]";
}

// The shape's printed name.
std::string Bound(const Shape& s, const Binding& with) {
  if (s.args.empty()) return s.name == "A" ? with.a : with.b;
  return s.name + "<" + Bound(s.args[0], with) + "," + Bound(s.args[1], with) + ">";
}

bool Nested(const std::vector<Shape>& args) {
  return std::any_of(args.begin(), args.end(), [](const Shape& a) { return !a.args.empty(); });
}

// The arguments the cells give the template they name.
struct Pattern {
  const char* name;
  std::vector<Shape> args;
};

const std::vector<Pattern>& Patterns() {
  static const Shape a = Param("A"), b = Param("B");
  static const std::vector<Pattern> patterns = {
      {"in_order", {a, b}},
      {"swapped", {b, a}},
      {"repeated_first", {a, a}},
      {"repeated_second", {b, b}},
      {"nested_pair", {Of("Pair", b, a), a}},
      {"nested_two", {Of("Two", b, a), a}},
      {"nested_right", {b, Of("Two", a, a)}},
  };
  return patterns;
}

// Who names the type: the members of Pair<A, B> (the template `templ`), or
// static functions of P generic in A and B that take an l and an r.
struct User {
  const char* name;
  const char* templ;
  bool method;
};

const std::vector<User>& Users() {
  static const std::vector<User> users = {
      {"own_template", "Pair", false}, {"other_template", "Two", false}, {"generic_method", "Pair", true}};
  return users;
}

// How the cell's members are written for its user.
struct Writer {
  const User& user;
  int n;
  std::string Head(const std::string& ret, const std::string& fn, const std::string& params) const {
    if (!user.method) return "  " + ret + " " + fn + std::to_string(n) + "(" + params + ")";
    return "  static " + ret + " " + fn + std::to_string(n) + "<A, B>(" + params + (params.empty() ? "" : ", ") +
           "A l, B r)";
  }
  std::string Call(const std::string& fn, const std::string& args) const {
    if (!user.method) return fn + std::to_string(n) + "(" + args + ")";
    return "P." + fn + std::to_string(n) + "<A, B>(" + args + (args.empty() ? "" : ", ") + "l, r)";
  }
  // The cell's function, which returns the line it prints.
  std::string Cell(const std::string& body) const { return Head("string", "C", "") + " { " + body + " }\n"; }
};

struct Place {
  const char* name;
  // The members of the cell naming type `t`; empty when the user has no such place.
  std::string (*members)(const Writer& w, const Shape& t);
  // The line it prints.
  std::string (*expected)(const Shape& t, const Binding& with);
};

std::string Once(const Shape& t, const Binding& with) { return Expected(t, with); }

const std::vector<Place>& Places() {
  static const std::vector<Place> places = {
      {"field",
       [](const Writer& w, const Shape& t) {
         if (w.user.method) return std::string();
         const std::string f = "f" + std::to_string(w.n);
         return "  " + Written(t) + " " + f + ";\n" + w.Cell(f + " = " + Made(t) + "; return \"" + Shown(t, f) + "\";");
       },
       &Once},
      {"parameter",
       [](const Writer& w, const Shape& t) {
         return w.Head("string", "S", Written(t) + " v") + " { return \"" + Shown(t, "v") + "\"; }\n" +
                w.Cell("return " + w.Call("S", Made(t)) + ";");
       },
       &Once},
      {"return_type",
       [](const Writer& w, const Shape& t) {
         return w.Head(Written(t), "R", "") + " { return " + Made(t) + "; }\n" +
                w.Cell("return \"" + Shown(t, w.Call("R", "")) + "\";");
       },
       &Once},
      {"local",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         return w.Cell(T + " v = null; " + T + " m = " + Made(t) + "; v = m; return \"" + Shown(t, "v") + "\";");
       },
       &Once},
      {"new",
       [](const Writer& w, const Shape& t) {
         return w.Cell("var v = " + Made(t) + "; return \"" + Shown(t, "v") + "\";");
       },
       &Once},
      {"array_element",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         return w.Cell(T + "[] a = []; a.Add(" + Made(t) + "); " + T + "[] b = [" + Made(t) + "]; return \"" +
                       Shown(t, "a[0]") + " " + Shown(t, "b[0]") + " ${a.Len() + b.Len()}\";");
       },
       [](const Shape& t, const Binding& with) { return Expected(t, with) + " " + Expected(t, with) + " 2"; }},
      {"map_element",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         return w.Cell("Map<string, " + T + "> m = [:]; m[\"k\"] = " + Made(t) + "; return \"" + Shown(t, "m[\"k\"]") +
                       " ${m.Len()}\";");
       },
       [](const Shape& t, const Binding& with) { return Expected(t, with) + " 1"; }},
      // The user's own instance (Pair<string,int>) is one of the type only
      // when the arguments come out the same.
      {"is_as",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         const std::string self = w.user.method ? "q" : "this";
         return w.Cell(std::string(w.user.method ? "object q = new Pair<A, B>(l, r); " : "") + "object o = " + Made(t) +
                       "; " + T + " v = o as " + T + "; return \"${o is " + T + "} ${" + self + " is " + T + "} " +
                       Shown(t, "v") + "\";");
       },
       [](const Shape& t, const Binding& with) {
         const std::string self = std::string("Pair<") + with.a + "," + with.b + ">";
         return std::string("true ") + (Bound(t, with) == self ? "true " : "false ") + Expected(t, with);
       }},
  };
  return places;
}

// A template that names a deeper instance of itself expands without end:
// Pair<A, B> naming Pair<Two<B, A>, A> does.
bool Endless(const User& u, const Pattern& p) { return !u.method && std::string(u.templ) == "Pair" && Nested(p.args); }

// The depth is where it was cut: the deepest level, or sooner where the
// arguments grow at every level and the names get too long.
const std::regex kEndlessMessage("error: Pair<A,B> expands without end, ([0-9]+) levels deep$");

struct Generated {
  std::string text;
  std::vector<std::string> entries;
  std::vector<const Place*> places;
  std::vector<std::pair<int, int>> lines;  // each cell's first and last line
};

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

Generated Program(const User& u, const Pattern& p, const std::vector<const Place*>& places) {
  const Shape t{u.templ, p.args};
  Generated g;
  g.text =
      "class Two<X, Y> { X l; Y r; Two(X a, Y b) { l = a; r = b; } }\n"
      "class Pair<A, B> {\n  A l; B r;\n  Pair(A a, B b) { l = a; r = b; }\n";
  std::string entries;
  auto addCells = [&](std::string& into) {
    for (size_t i = 0; i < places.size(); ++i) {
      const int first = LineCount(into) + 1;
      into += places[i]->members({u, static_cast<int>(i)}, t);
      g.lines.push_back({first, LineCount(into)});
      g.places.push_back(places[i]);
      for (size_t k = 0; k < std::size(kBindings); ++k) {
        const Binding& with = kBindings[k];
        const std::string e = "E" + std::to_string(i) + "_" + std::to_string(k), c = "C" + std::to_string(i);
        const std::string bound = std::string(with.a) + ", " + with.b,
                          values = std::string(with.aValue) + ", " + with.bValue;
        g.entries.push_back(e);
        entries += "  static void " + e + "() { " +
                   (u.method ? "Debug.Print(P." + c + "<" + bound + ">(" + values + "));"
                             : "Pair<" + bound + "> p = new Pair<" + bound + ">(" + values + "); Debug.Print(p." + c +
                                   "());") +
                   " }\n";
      }
    }
  };
  if (u.method) {
    g.text += "}\nclass P {\n";
    addCells(g.text);
  } else {
    addCells(g.text);
    g.text += "}\nclass P {\n";
  }
  g.text += entries + "}\n";
  return g;
}

struct Cell {
  const User* user;
  const Pattern* pattern;
  const Place* place;  // null: every place the user has
};

void PrintTo(const Cell& c, std::ostream* out) {
  *out << c.user->name << " " << c.pattern->name << (c.place != nullptr ? std::string(" ") + c.place->name : "");
}

std::vector<const Place*> PlacesOf(const User& u) {
  std::vector<const Place*> places;
  for (const Place& p : Places())
    if (!p.members({u, 0}, Shape{u.templ, {Param("A"), Param("B")}}).empty()) places.push_back(&p);
  return places;
}

std::vector<Cell> Cells(bool endless) {
  std::vector<Cell> cells;
  for (const User& u : Users())
    for (const Pattern& p : Patterns()) {
      if (Endless(u, p) != endless) continue;
      if (!endless) {
        cells.push_back({&u, &p, nullptr});
        continue;
      }
      // Each expansion is reported once per run: one program per place.
      for (const Place* place : PlacesOf(u)) cells.push_back({&u, &p, place});
    }
  return cells;
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.user->name) + "_" + info.param.pattern->name +
         (info.param.place != nullptr ? std::string("_") + info.param.place->name : "");
}


class TavroGenericRuns : public ::testing::TestWithParam<Cell> {};
class TavroGenericEndless : public ::testing::TestWithParam<Cell> {};

// Every place of the user, one cell each, compiles and prints the values
// the type's arguments were made from, in their order, on Pair<string,int>
// and on Pair<int,string>.
TEST_P(TavroGenericRuns, AlikeThreeWays) {
  const User& u = *GetParam().user;
  const Pattern& p = *GetParam().pattern;
  const Shape t{u.templ, p.args};
  const Generated g = Program(u, p, PlacesOf(u));
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_TRUE(outcome.errors.empty()) << way.name << ":\n" << JoinedLines(outcome.errors) << g.text;
    if (!outcome.errors.empty()) continue;
    const size_t bindings = std::size(kBindings);
    ASSERT_EQ(outcome.runs.size(), g.places.size() * bindings);
    for (size_t i = 0; i < g.places.size(); ++i)
      for (size_t k = 0; k < bindings; ++k)
        EXPECT_EQ(outcome.runs[i * bindings + k], g.places[i]->expected(t, kBindings[k]) + "\n")
            << u.name << " " << p.name << " " << g.places[i]->name << " on Pair<" << kBindings[k].a << ","
            << kBindings[k].b << ">, " << way.name << "\n"
            << g.text;
  }
}

// A template that expands without end is refused with one message, in the
// cell that names the deeper instance.
TEST_P(TavroGenericEndless, OneMessageThreeWays) {
  const Generated g = Program(*GetParam().user, *GetParam().pattern, {GetParam().place});
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    ASSERT_EQ(outcome.errors.size(), 1u) << way.name << ":\n" << JoinedLines(outcome.errors) << g.text;
    const std::string& e = outcome.errors[0];
    const int line = std::atoi(e.c_str());
    EXPECT_TRUE(line >= g.lines[0].first && line <= g.lines[0].second) << way.name << ": " << e << "\n" << g.text;
    std::smatch depth;
    ASSERT_TRUE(std::regex_search(e, depth, kEndlessMessage)) << way.name << ": " << e;
    EXPECT_GE(std::stoi(depth[1]), 2) << way.name << ": " << e;
    EXPECT_LE(std::stoi(depth[1]), 16) << way.name << ": " << e;
  }
}

INSTANTIATE_TEST_SUITE_P(GenericMatrix, TavroGenericRuns, ::testing::ValuesIn(Cells(false)), CellName);
INSTANTIATE_TEST_SUITE_P(GenericMatrix, TavroGenericEndless, ::testing::ValuesIn(Cells(true)), CellName);

}  // namespace generic_cells
}  // namespace
