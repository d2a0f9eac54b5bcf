// The corpus as a matrix of generic types named inside generics: a generic
// class naming its own template, a generic class naming another template
// and a generic method naming a generic class, each with the parameters in
// order, swapped, repeated and nested, in every place a type stands, and
// with every kind of type argument bound to the parameters. A cell is a
// function of class P, run on its own, the three ways of the corpus (in
// process, stored by kestool and loaded, through the language service).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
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

// A kind of type argument: how it is written and how its instances print
// it, a value of it, and what the lambda showing a value `x` of it returns
// (an expression) and shows for that value.
struct Kind {
  const char* name;
  const char* type;
  const char* printed;
  const char* value;
  const char* shows;
  const char* shown;
};

constexpr Kind kString = {"string", "string", "string", "\"s\"", "x", "s"};
constexpr Kind kInt = {"int", "int", "int", "7", "\"${x}\"", "7"};

// Every kind a type argument can be, each value showing a text of its own
// so that a swapped or lost value shows. The value classes are those a
// script can make and assign (a generic's fields are assigned).
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      kInt,
      {"float", "float", "float", "2.5", "\"${x}\"", "2.5"},
      {"double", "double", "double", "2.25d", "\"${x}\"", "2.25"},
      {"long", "long", "long", "5000000000L", "\"${x}\"", "5000000000"},
      {"bool", "bool", "bool", "true", "\"${x}\"", "true"},
      {"char", "char", "char", "'c'", "\"${x}\"", "c"},
      kString,
      {"wstring", "wstring", "wstring", "wstring(\"w\")", "\"${x}\"", "w"},
      {"path", "path", "path", "path(\"d/f\")", "\"${x}\"", "d\\f"},
      {"point", "point", "point", "point(1, 2)", "\"${x}\"", "(1,2)"},
      {"rect", "rect", "rect", "rect(1, 2, 3, 4)", "\"${x}\"", "(1,2,3,4)"},
      {"vec2", "vec2", "vec2", "vec2(3, 4)", "\"${x}\"", "(3,4)"},
      {"vec3", "vec3", "vec3", "vec3(5, 6, 7)", "\"${x}\"", "(5,6,7)"},
      {"vec4", "vec4", "vec4", "vec4(8, 9, 10, 11)", "\"${x}\"", "(8,9,10,11)"},
      {"Color", "Color", "Color", "Color(1, 0, 0, 1)", "\"${x.Int}\"", "-16776961"},
      {"sprite", "sprite", "sprite", "P.Sprite()", "x.GetPath()", "a.png"},
      {"text", "text", "text", "text()", "\"${x}\"", "{text='',sound='',language=-1}"},
      {"script_class", "Obj", "Obj", "new Obj(3)", "\"o${x.n}\"", "o3"},
      {"interface", "IShow", "IShow", "new Impl(4)", "x.Show()", "i4"},
      {"func", "Func<int, int>", "Func<int,int>", "(int y) => y + 1", "\"f${x(1)}\"", "f2"},
      {"array", "int[]", "int[]", "[1, 2]", "\"a${x.Len()}${x[1]}\"", "a22"},
      {"map", "Map<string, int>", "Map<string,int>", "[\"k\": 3]", "\"m${x[\"k\"]}\"", "m3"},
      {"enum", "TextAlignment", "TextAlignment", "TextAlignment.Right", "\"e${x}\"", "e2"},
      {"instance", "Box<point>", "Box<point>", "new Box<point>(point(5, 6))", "\"b${x.v}\"", "b(5,6)"},
  };
  return kinds;
}

// The kinds bound to A and B for one run of a cell.
struct Binding {
  const Kind* a;
  const Kind* b;
};

// The cells of users, patterns and places run on two instances: A = string
// holding "s" and B = int holding 7, and the other way round.
const std::vector<Binding>& StringIntBindings() {
  static const std::vector<Binding> bindings = {{&kString, &kInt}, {&kInt, &kString}};
  return bindings;
}

// The cells of the kinds run on one instance per kind, the kind bound to A
// and the next one to B, so that every kind stands in both places.
const std::vector<Binding>& KindBindings() {
  static const std::vector<Binding> bindings = [] {
    std::vector<Binding> b;
    const std::vector<Kind>& kinds = Kinds();
    for (size_t i = 0; i < kinds.size(); ++i) b.push_back({&kinds[i], &kinds[(i + 1) % kinds.size()]});
    return b;
  }();
  return bindings;
}

// The function showing a value of the kind is a static of P, one per kind.
std::string Shower(const Kind& k) { return "P.Show" + std::to_string(&k - Kinds().data()); }

std::string Showers() {
  std::string text;
  for (const Kind& k : Kinds())
    text += std::string("  static Func<") + k.type + ", string> " + Shower(k).substr(2) + " = (" + k.type + " x) => " +
            k.shows + ";\n";
  return text;
}

// What the value shows.
std::string Expected(const Shape& s, const Binding& with) {
  if (s.args.empty()) return s.name == "A" ? with.a->shown : with.b->shown;
  return "[" + Expected(s.args[0], with) + "," + Expected(s.args[1], with) + "]";
}

// The shape's printed name.
std::string Bound(const Shape& s, const Binding& with) {
  if (s.args.empty()) return s.name == "A" ? with.a->printed : with.b->printed;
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

// How the cell's members are written for its user. A leaf is shown by
// interpolation, or with `showers` through the functions sa (of an A) and
// sb (of a B), which the instance holds and a generic method is given.
struct Writer {
  const User& user;
  int n;
  bool showers = false;
  std::string Head(const std::string& ret, const std::string& fn, const std::string& params) const {
    if (!user.method) return "  " + ret + " " + fn + std::to_string(n) + "(" + params + ")";
    return "  static " + ret + " " + fn + std::to_string(n) + "<A, B>(" + params + (params.empty() ? "" : ", ") +
           "A l, B r" + (showers ? ", Func<A, string> sa, Func<B, string> sb" : "") + ")";
  }
  std::string Call(const std::string& fn, const std::string& args) const {
    if (!user.method) return fn + std::to_string(n) + "(" + args + ")";
    return "P." + fn + std::to_string(n) + "<A, B>(" + args + (args.empty() ? "" : ", ") + "l, r" +
           (showers ? ", sa, sb" : "") + ")";
  }
  // The interpolated text that shows the value `v` of the shape, leaf by leaf.
  std::string Shown(const Shape& s, const std::string& v) const {
    if (s.args.empty())
      return showers ? "${s" + std::string(s.name == "A" ? "a" : "b") + "(" + v + ")}" : "${" + v + "}";
    return "[" + Shown(s.args[0], v + ".l") + "," + Shown(s.args[1], v + ".r") + "]";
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
         return "  " + Written(t) + " " + f + ";\n" +
                w.Cell(f + " = " + Made(t) + "; return \"" + w.Shown(t, f) + "\";");
       },
       &Once},
      {"parameter",
       [](const Writer& w, const Shape& t) {
         return w.Head("string", "S", Written(t) + " v") + " { return \"" + w.Shown(t, "v") + "\"; }\n" +
                w.Cell("return " + w.Call("S", Made(t)) + ";");
       },
       &Once},
      {"return_type",
       [](const Writer& w, const Shape& t) {
         return w.Head(Written(t), "R", "") + " { return " + Made(t) + "; }\n" +
                w.Cell("return \"" + w.Shown(t, w.Call("R", "")) + "\";");
       },
       &Once},
      {"local",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         return w.Cell(T + " v = null; " + T + " m = " + Made(t) + "; v = m; return \"" + w.Shown(t, "v") + "\";");
       },
       &Once},
      {"new",
       [](const Writer& w, const Shape& t) {
         return w.Cell("var v = " + Made(t) + "; return \"" + w.Shown(t, "v") + "\";");
       },
       &Once},
      {"array_element",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         return w.Cell(T + "[] a = []; a.Add(" + Made(t) + "); " + T + "[] b = [" + Made(t) + "]; return \"" +
                       w.Shown(t, "a[0]") + " " + w.Shown(t, "b[0]") + " ${a.Len() + b.Len()}\";");
       },
       [](const Shape& t, const Binding& with) { return Expected(t, with) + " " + Expected(t, with) + " 2"; }},
      {"map_element",
       [](const Writer& w, const Shape& t) {
         const std::string T = Written(t);
         return w.Cell("Map<string, " + T + "> m = [:]; m[\"k\"] = " + Made(t) + "; return \"" +
                       w.Shown(t, "m[\"k\"]") + " ${m.Len()}\";");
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
                       w.Shown(t, "v") + "\";");
       },
       [](const Shape& t, const Binding& with) {
         const std::string self = std::string("Pair<") + with.a->printed + "," + with.b->printed + ">";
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

// The classes the kinds of type argument name, and the one value that is
// made by a function.
constexpr const char* kKindClasses =
    "interface IShow { string Show(); }\n"
    "class Obj { int n; Obj(int k) { n = k; } }\n"
    "class Impl : IShow { int n; Impl(int k) { n = k; } string Show() { return \"i${n}\"; } }\n"
    "class Box<T> { T v; Box(T x) { v = x; } }\n";
constexpr const char* kKindValues =
    "  static sprite Sprite() { sprite s = sprite(); s.SetPath(\"a.png\"); return s; }\n";

// The program of the user's cells at the places, each run on every binding;
// with `showers` the leaves are shown through functions the run gives.
Generated Program(const User& u, const Pattern& p, const std::vector<const Place*>& places,
                  const std::vector<Binding>& bindings, bool showers) {
  const Shape t{u.templ, p.args};
  Generated g;
  g.text = std::string(showers ? kKindClasses : "") +
           "class Two<X, Y> { X l; Y r; Two(X a, Y b) { l = a; r = b; } }\n"
           "class Pair<A, B> {\n  A l; B r;\n" +
           (showers ? "  Func<A, string> sa; Func<B, string> sb;\n" : "") + "  Pair(A a, B b) { l = a; r = b; }\n";
  std::string entries = showers ? kKindValues + Showers() : "";
  auto addCells = [&](std::string& into) {
    for (size_t i = 0; i < places.size(); ++i) {
      const int first = LineCount(into) + 1;
      into += places[i]->members({u, static_cast<int>(i), showers}, t);
      g.lines.push_back({first, LineCount(into)});
      g.places.push_back(places[i]);
      for (size_t k = 0; k < bindings.size(); ++k) {
        const Binding& with = bindings[k];
        const std::string e = "E" + std::to_string(i) + "_" + std::to_string(k), c = "C" + std::to_string(i);
        const std::string bound = std::string(with.a->type) + ", " + with.b->type,
                          values = std::string(with.a->value) + ", " + with.b->value;
        g.entries.push_back(e);
        std::string run;
        if (u.method) {
          run = "Debug.Print(P." + c + "<" + bound + ">(" + values +
                (showers ? ", " + Shower(*with.a) + ", " + Shower(*with.b) : "") + "));";
        } else if (showers) {
          // One maker of each binding's instance with its showers, which
          // every place's run calls: a fifth less to compile.
          const std::string maker = "M" + std::to_string(k);
          if (i == 0)
            entries += "  static Pair<" + bound + "> " + maker + "() { Pair<" + bound + "> p = new Pair<" + bound +
                       ">(" + values + "); p.sa = " + Shower(*with.a) + "; p.sb = " + Shower(*with.b) +
                       "; return p; }\n";
          run = "Debug.Print(P." + maker + "()." + c + "());";
        } else {
          run = "Pair<" + bound + "> p = new Pair<" + bound + ">(" + values + "); Debug.Print(p." + c + "());";
        }
        entries += "  static void " + e + "() { " + run + " }\n";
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

// The bindings of the kinds' cell of the user and pattern: the users that
// run a pattern share its bindings out, a different share at each pattern,
// so that every kind meets every place as A and as B at a third (or a half)
// of the cost of each user running them all.
std::vector<Binding> KindBindingsOf(const User& u, const Pattern& p) {
  std::vector<const User*> users;
  for (const User& each : Users())
    if (!Endless(each, p)) users.push_back(&each);
  const size_t share = static_cast<size_t>(std::find(users.begin(), users.end(), &u) - users.begin());
  const size_t turn = static_cast<size_t>(&p - Patterns().data());
  std::vector<Binding> bindings;
  for (size_t j = 0; j < KindBindings().size(); ++j)
    if ((j + turn) % users.size() == share) bindings.push_back(KindBindings()[j]);
  return bindings;
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.user->name) + "_" + info.param.pattern->name +
         (info.param.place != nullptr ? std::string("_") + info.param.place->name : "");
}

// Every place of the user, one cell each, compiles and prints the values
// the type's arguments were made from, in their order, on each binding.
void ExpectRunsAlike(const User& u, const Pattern& p, const std::vector<Binding>& bindings, bool showers) {
  const Shape t{u.templ, p.args};
  const Generated g = Program(u, p, PlacesOf(u), bindings, showers);
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(g.text, g.entries);
    EXPECT_TRUE(outcome.errors.empty()) << way.name << ":\n" << JoinedLines(outcome.errors) << g.text;
    if (!outcome.errors.empty()) continue;
    ASSERT_EQ(outcome.runs.size(), g.places.size() * bindings.size());
    for (size_t i = 0; i < g.places.size(); ++i)
      for (size_t k = 0; k < bindings.size(); ++k)
        EXPECT_EQ(outcome.runs[i * bindings.size() + k], g.places[i]->expected(t, bindings[k]) + "\n")
            << u.name << " " << p.name << " " << g.places[i]->name << " on Pair<" << bindings[k].a->printed << ","
            << bindings[k].b->printed << ">, " << way.name << "\n"
            << g.text;
  }
}

class TavroGenericRuns : public ::testing::TestWithParam<Cell> {};
class TavroGenericKinds : public ::testing::TestWithParam<Cell> {};
class TavroGenericEndless : public ::testing::TestWithParam<Cell> {};

// On Pair<string,int> and on Pair<int,string>, the leaves interpolated.
TEST_P(TavroGenericRuns, AlikeThreeWays) {
  ExpectRunsAlike(*GetParam().user, *GetParam().pattern, StringIntBindings(), false);
}

// On the cell's share of the kinds of type argument, the leaves shown by
// the functions the run gives for its kinds.
TEST_P(TavroGenericKinds, AlikeThreeWays) {
  ExpectRunsAlike(*GetParam().user, *GetParam().pattern, KindBindingsOf(*GetParam().user, *GetParam().pattern), true);
}

// The shares leave no kind out of a place: each meets each place, as A and
// as B, in some cell.
TEST(TavroGenericKindShares, EveryKindMeetsEveryPlace) {
  // (kind, place, as A) met by a cell.
  std::set<std::tuple<const Kind*, const Place*, bool>> met;
  for (const Cell& c : Cells(false))
    for (const Place* place : PlacesOf(*c.user))
      for (const Binding& b : KindBindingsOf(*c.user, *c.pattern)) {
        met.insert({b.a, place, true});
        met.insert({b.b, place, false});
      }
  for (const Kind& k : Kinds())
    for (const Place& place : Places())
      for (const bool asA : {true, false})
        EXPECT_TRUE(met.count({&k, &place, asA})) << k.name << " " << place.name << (asA ? " as A" : " as B");
}

// A template that expands without end is refused with one message, in the
// cell that names the deeper instance.
TEST_P(TavroGenericEndless, OneMessageThreeWays) {
  const Generated g = Program(*GetParam().user, *GetParam().pattern, {GetParam().place}, StringIntBindings(), false);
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
INSTANTIATE_TEST_SUITE_P(GenericMatrix, TavroGenericKinds, ::testing::ValuesIn(Cells(false)), CellName);
INSTANTIATE_TEST_SUITE_P(GenericMatrix, TavroGenericEndless, ::testing::ValuesIn(Cells(true)), CellName);

// The value classes without an assignment (plain bytes, no routines of
// their own): no class can store one in a field, a generic's neither, but a
// generic takes them as parameters, copies them into locals, returns them
// and holds them in arrays and maps. The engine's own records (the events,
// b2JointDef, KesObjPtr, the handler lists) have no constructor a script can
// call, so no script makes one to pass.
const std::vector<Kind>& PlainKinds() {
  static const std::vector<Kind> kinds = {
      {"mat3", "mat3", "mat3", "mat3.Scale(2, 3)", "\"${x.Mul(vec3(1, 1, 1))}\"", "(2,3,1)"},
      {"mat4", "mat4", "mat4", "mat4.Translate(1, 2, 3)", "\"${x[3]}\"", "(1,2,3,1)"},
      {"DateTime", "DateTime", "DateTime", "DateTime(2024, 2, 29)", "\"${x.Year}-${x.Month}-${x.Day}\"", "2024-2-29"},
      {"b2Transform", "b2Transform", "b2Transform", "P.Transform()", "\"${x.pos} ${x.rotation}\"", "(1,2) 0.5"},
      {"b2AABB", "b2AABB", "b2AABB", "b2AABB(vec2(0, 1), vec2(2, 3))", "\"${x.lowerBound}${x.upperBound}\"",
       "(0,1)(2,3)"},
      {"b2MouseJointDef", "b2MouseJointDef", "b2MouseJointDef", "P.MouseJoint()", "\"${x.maxForce}\"", "2.5"},
      // Nothing of these can be read: the run shows that they were passed
      // without a fault.
      {"b2BodyDef", "b2BodyDef", "b2BodyDef", "b2BodyDef()", "\"body\"", "body"},
      {"b2FixtureDef", "b2FixtureDef", "b2FixtureDef", "b2FixtureDef()", "\"fixture\"", "fixture"},
  };
  return kinds;
}

constexpr const char* kPlainPlaces =
    "class Echo<T> { T Same(T v) { T w = v; return w; } T[] Listed(T v) { T[] a = [v, v]; return a; } }\n"
    "class P {\n"
    "  static string Param<T>(T v, Func<T, string> s) { return s(v); }\n"
    "  static T Ret<T>(T v) { return v; }\n"
    "  static T Local<T>(T v) { T w = v; return w; }\n"
    "  static T Element<T>(T v) { T[] a = [v]; return a[0]; }\n"
    "  static T Keyed<T>(T v) { Map<string, T> m = [\"k\": v]; return m[\"k\"]; }\n"
    "  static b2Transform Transform() { b2Transform t = b2Transform(); t.pos = vec2(1, 2); t.rotation = 0.5; return t; "
    "}\n"
    "  static b2MouseJointDef MouseJoint() { b2MouseJointDef m = b2MouseJointDef(); m.maxForce = 2.5; return m; }\n";

// Each kind through a generic parameter, return, local, array and map
// element and a generic class's members, the three ways.
TEST(TavroGenericPlainValues, PassThreeWays) {
  std::string text = kPlainPlaces;
  std::vector<std::string> entries;
  for (size_t i = 0; i < PlainKinds().size(); ++i) {
    const Kind& k = PlainKinds()[i];
    const std::string show = "Show" + std::to_string(i), T = k.type, v = k.value;
    text += "  static Func<" + T + ", string> " + show + " = (" + T + " x) => " + k.shows + ";\n";
    auto of = [&](const std::string& e) { return "P." + show + "(" + e + ")"; };
    entries.push_back("E" + std::to_string(i));
    text += "  static void " + entries.back() + "() { Echo<" + T + "> e = new Echo<" + T + ">(); Debug.Print(P.Param<" +
            T + ">(" + v + ", P." + show + ") + \" \" + " + of("P.Ret<" + T + ">(" + v + ")") + " + \" \" + " +
            of("P.Local<" + T + ">(" + v + ")") + " + \" \" + " + of("P.Element<" + T + ">(" + v + ")") +
            " + \" \" + " + of("P.Keyed<" + T + ">(" + v + ")") + " + \" \" + " + of("e.Same(" + v + ")") +
            " + \" \" + " + of("e.Listed(" + v + ")[1]") + "); }\n";
  }
  text += "}\n";
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(text, entries);
    ASSERT_TRUE(outcome.errors.empty()) << way.name << ":\n" << JoinedLines(outcome.errors) << text;
    ASSERT_EQ(outcome.runs.size(), PlainKinds().size()) << way.name;
    for (size_t i = 0; i < PlainKinds().size(); ++i) {
      std::string expected;
      for (int n = 0; n < 7; ++n) expected += std::string(n > 0 ? " " : "") + PlainKinds()[i].shown;
      EXPECT_EQ(outcome.runs[i], expected + "\n") << PlainKinds()[i].name << ", " << way.name << "\n" << text;
    }
  }
}

// A generic that stores one in a field is refused at the store, once for
// each instance, as a class with such a field is.
TEST(TavroGenericPlainValues, StoreRefusedThreeWays) {
  std::string text = "class Hold<T> {\n  T v;\n  Hold(T x) { v = x; }\n}\nclass P {\n";
  text += std::string(kPlainPlaces).substr(std::string(kPlainPlaces).find("  static b2Transform"));
  for (size_t i = 0; i < PlainKinds().size(); ++i) {
    const Kind& k = PlainKinds()[i];
    text += "  static void E" + std::to_string(i) + "() { Hold<" + k.type + "> h = new Hold<" + k.type + ">(" +
            k.value + "); }\n";
  }
  text += "}\n";
  for (const auto& way : kProgramWays) {
    const ProgramOutcome outcome = way.run(text, {});
    ASSERT_EQ(outcome.errors.size(), PlainKinds().size()) << way.name << ":\n" << JoinedLines(outcome.errors) << text;
    for (const std::string& e : outcome.errors) EXPECT_EQ(e, "3:15: error: left has no assign operator") << way.name;
  }
}

}  // namespace generic_cells
}  // namespace
