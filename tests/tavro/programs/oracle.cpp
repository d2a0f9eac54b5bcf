// The interpreter held to an oracle: random, well-typed Tavro programs over
// every value kind (int, long, float, double, bool, char, string, point,
// vec2, vec3, b2AABB and a script class), every place a value lives (local,
// parameter, own field, field through a local, static, static property,
// element, map value, a value-class field of any of these, a capture), the
// operators, compound assignments and steps, the control forms and the call
// forms. A small model of the language's values and statements, written
// here, computes what each program must print; each runs the corpus's three
// ways, with every instruction form and with the plain set only.
//
// A fixed set of seeds runs in the suite. KES_TAVRO_ORACLE_PROGRAMS=N runs N
// programs from KES_TAVRO_ORACLE_SEED (default 1) instead, for a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program_ways.h"
#include "tavro/compiler/interpreter_generator.h"

namespace oracle_test {
namespace {

// ---- values ---------------------------------------------------------------

enum Ty {
  // The numeric order matters: a kind indexes kTypeNames and an object's field slots, and AnyType
  // and the loop over kinds in Make run from 0 to kAabb. A new data kind therefore goes before
  // kObj, with its name at the same position in kTypeNames.
  kInt,
  kLong,
  kFloat,
  kDouble,
  kBool,
  kChar,
  kString,
  kPoint,
  kVec2,
  kVec3,
  kVec4,
  kRect,
  kColor,
  kAabb,
  // Stands after the last data kind, so that AnyType, which draws from 0 to kAabb, cannot return
  // it. Its slot in an object's field array is free for that reason, and Field uses it for the
  // base class's int.
  kObj,
  kTyCount
};

// Serves both as the type's spelling in the program and as the suffix of generated names: v_int,
// a_vec2, f_Color. The empty last entry belongs to kObj, whose class name differs from program to
// program.
const char* const kTypeNames[kTyCount] = {"int",  "long", "float", "double", "bool",  "char",   "string", "point",
                                          "vec2", "vec3", "vec4",  "rect",   "Color", "b2AABB", ""};
// The value classes' fields: their type and the component they start at.
struct Component {
  const char* name;
  Ty type;
  // An index into q for an int component and into f for a float or vec2 one. A vec2 component
  // covers two slots, so b2AABB's upperBound at 2 is f[2] and f[3].
  int first;
};
// The order of each list is also the order of the constructor's arguments: Construct and Lit pair
// arguments with components by position. A kind that is no value class gives an empty list.
std::vector<Component> ComponentsOf(Ty t) {
  switch (t) {
    case kPoint:
      return {{"x", kInt, 0}, {"y", kInt, 1}};
    case kVec2:
      return {{"x", kFloat, 0}, {"y", kFloat, 1}};
    case kVec3:
      return {{"x", kFloat, 0}, {"y", kFloat, 1}, {"z", kFloat, 2}};
    case kVec4:
      return {{"x", kFloat, 0}, {"y", kFloat, 1}, {"z", kFloat, 2}, {"w", kFloat, 3}};
    case kRect:
      return {{"x", kInt, 0}, {"y", kInt, 1}, {"w", kInt, 2}, {"h", kInt, 3}};
    case kColor:
      return {{"R", kFloat, 0}, {"G", kFloat, 1}, {"B", kFloat, 2}, {"A", kFloat, 3}};
    case kAabb:
      return {{"lowerBound", kVec2, 0}, {"upperBound", kVec2, 2}};
    default:
      return {};
  }
}

struct Obj;
struct Val {
  // Says which of the members below holds the value; the others stay at their defaults and mean
  // nothing. Copying a Val copies numbers, strings and value classes whole, which is what gives
  // the model its value semantics.
  Ty t = kInt;
  int64_t n = 0;      // int, long, bool, char (an int is kept wrapped to 32 bits)
  double d = 0;       // double
  float f[4] = {};    // float; the components of vec2, vec3, vec4, Color, b2AABB
  int32_t q[4] = {};  // point, rect
  std::string s;
  // Copies share the object, so after `o = o2` a field written through one local is seen through
  // the other. An empty pointer is the language's null.
  std::shared_ptr<Obj> o;
};
struct Obj {
  // One slot for each kind, indexed by Ty, as a script object has one field f_<type> for each data
  // kind. The kObj slot holds the base class's int v.
  Val field[kTyCount];
};

// Every payload member has a default initialiser, so setting the tag is enough: a number is 0, a
// string is empty, an object is null.
Val Zero(Ty t) {
  Val v;
  v.t = t;
  return v;
}
Val Int(int32_t x) {
  Val v = Zero(kInt);
  v.n = x;
  return v;
}
Val Long(int64_t x) {
  Val v = Zero(kLong);
  v.n = x;
  return v;
}
Val Float(float x) {
  Val v = Zero(kFloat);
  v.f[0] = x;
  return v;
}
Val Double(double x) {
  Val v = Zero(kDouble);
  v.d = x;
  return v;
}
Val Bool(bool x) {
  Val v = Zero(kBool);
  v.n = x ? 1 : 0;
  return v;
}
// What a field or a static holds before it is written: chars start as 'a'
// (their initialiser), the rest as zero.
Val Initial(Ty t) {
  // The kObj slot of an object stands for the int field v, so its starting value must carry the
  // int tag and not be a null object.
  Val v = Zero(t == kObj ? kInt : t);
  if (t == kChar) v.n = 'a';
  return v;
}
int32_t I32(const Val& v) { return static_cast<int32_t>(v.n); }
// Reduces a 64-bit result to 32 bits by way of unsigned types, so that overflow wraps. 2147483647
// * 2 is computed as 4294967294 and becomes -2.
int32_t Wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }
int64_t WrapL(uint64_t x) { return static_cast<int64_t>(x); }

// A component of a value class (its field `c`), itself a value.
Val ComponentValue(const Val& v, const Component& c) {
  if (c.type == kInt) return Int(v.q[c.first]);
  if (c.type == kFloat) return Float(v.f[c.first]);
  // What is left is a vec2, a bound of a b2AABB: its two floats lie next to each other from
  // c.first on.
  Val r = Zero(kVec2);
  r.f[0] = v.f[c.first];
  r.f[1] = v.f[c.first + 1];
  return r;
}
// Changes only the slots of this component in the caller's copy. Nothing reaches the program's
// state until that copy is stored, which Sub::Set does.
void SetComponent(Val& v, const Component& c, const Val& x) {
  if (c.type == kInt) {
    v.q[c.first] = I32(x);
  } else if (c.type == kFloat) {
    v.f[c.first] = x.f[0];
  } else {
    v.f[c.first] = x.f[0];
    v.f[c.first + 1] = x.f[1];
  }
}

// %g keeps six significant digits, so results that differ only beyond them print alike: 1234567
// gives 1.23457e+06. A float is widened to double first, which does not change its value.
std::string G(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// How Tavro prints a value.
std::string Shown(const Val& v) {
  switch (v.t) {
    // Both kinds live in n. An int is already wrapped to 32 bits there, so printing the 64-bit
    // number gives the right digits.
    case kInt:
    case kLong:
      return std::to_string(v.n);
    case kFloat:
      return G(v.f[0]);
    case kDouble:
      return G(v.d);
    case kBool:
      return v.n ? "true" : "false";
    case kChar:
      return std::string(1, static_cast<char>(v.n));
    case kString:
      return v.s;
    case kPoint:
      return "(" + std::to_string(v.q[0]) + "," + std::to_string(v.q[1]) + ")";
    case kVec2:
      return "(" + G(v.f[0]) + "," + G(v.f[1]) + ")";
    case kVec3:
      return "(" + G(v.f[0]) + "," + G(v.f[1]) + "," + G(v.f[2]) + ")";
    case kVec4:
      return "(" + G(v.f[0]) + "," + G(v.f[1]) + "," + G(v.f[2]) + "," + G(v.f[3]) + ")";
    case kRect:
      return "(" + std::to_string(v.q[0]) + "," + std::to_string(v.q[1]) + "," + std::to_string(v.q[2]) + "," +
             std::to_string(v.q[3]) + ")";
    default:
      return "?";
  }
}
// A Color and a b2AABB have no ToString.
bool Printable(Ty t) { return t != kAabb && t != kColor && t != kObj; }

// ---- the model's run ----------------------------------------------------------

struct Failure {
  // Thrown by places and expressions, which do not know their line. The statement that evaluates
  // them catches it and throws a Located with its own line.
  std::string message;
};
// Tells RunBlock's caller how a block ended. A loop consumes break and continue, a switch consumes
// break alone, and a return passes through both until it reaches the helper call or the end of the
// entry.
enum class Flow { kNormal, kBreak, kContinue, kReturn };

// The state of one running function. The entry, each helper call and each method call has its own,
// and calls swap Env::frame, so equal names such as "a" in two functions do not meet.
struct Frame {
  // Holds locals, parameters and loop counters, and also closures: under a closure's name stands
  // the value it captured, not a function.
  std::map<std::string, Val> vars;
  std::map<std::string, std::shared_ptr<std::vector<Val>>> arrays;
  std::map<std::string, std::shared_ptr<std::map<std::string, Val>>> maps;
  // Set by MethodCall alone; in the entry and in helpers it is null, so a Field with an empty
  // object name belongs in method bodies only.
  std::shared_ptr<Obj> self;
  // Written by a return with a value, and meaningful only when the body ended with Flow::kReturn.
  Val result;
};
// What the whole run of one program shares. Output, statics and the step count carry on through
// calls; only the frame changes.
struct Env {
  std::vector<std::string>* out = nullptr;
  std::map<std::string, Val>* statics = nullptr;
  Frame* frame = nullptr;
  int64_t steps = 0;
  // Throws a runtime_error and not a Failure, so no statement turns it into an expected failure
  // line. Make stores it as the model error, and the batch leaves the program out.
  void Step() {
    // A generated program is small; a run this long is a generator fault.
    if (++steps > 2000000) throw std::runtime_error("model run too long");
  }
};

// ---- the program's syntax, with each node's meaning -----------------------

struct Expr {
  // Text and Eval describe the same expression twice, as source and as meaning. They must change
  // together, or the test reports a difference where the interpreter is right.
  Ty t = kInt;
  virtual ~Expr() = default;
  virtual std::string Text() const = 0;
  virtual Val Eval(Env& env) const = 0;
};
using ExprP = std::shared_ptr<Expr>;

struct Place {
  // Get and Set each evaluate an index or key on their own, so a compound assignment evaluates it
  // twice in the model. That gives the same result because the generated expressions have no side
  // effects: helpers print nothing and write only their own locals.
  Ty t = kInt;
  virtual ~Place() = default;
  virtual std::string Text() const = 0;
  virtual Val Get(Env& env) const = 0;
  virtual void Set(Env& env, const Val& v) const = 0;
};
using PlaceP = std::shared_ptr<Place>;

struct Local : Place {
  std::string name;
  Local(std::string n, Ty ty) : name(std::move(n)) { t = ty; }
  std::string Text() const override { return name; }
  // A name the frame does not hold makes at() throw out_of_range, which ends as a model error and
  // not as an expected failure. This is why the generator must record each name it uses.
  Val Get(Env& env) const override { return env.frame->vars.at(name); }
  void Set(Env& env, const Val& v) const override { env.frame->vars[name] = v; }
};

struct Static : Place {
  std::string cls, name;
  Static(std::string c, std::string n, Ty ty) : cls(std::move(c)), name(std::move(n)) { t = ty; }
  std::string Text() const override { return cls + "." + name; }
  Val Get(Env& env) const override {
    // Statics need no setup: until the first write a read yields the initial value, 'a' for a char
    // and zero for the rest. The key leaves out the class, which is enough while one map serves
    // one program with one class holding these statics.
    auto found = env.statics->find(name);
    return found == env.statics->end() ? Initial(t) : found->second;
  }
  void Set(Env& env, const Val& v) const override { (*env.statics)[name] = v; }
};

// A static property whose getter and setter read and write a static field.
struct StaticProperty : Static {
  // Only the spelling differs from a plain static. Get and Set are inherited and work on the
  // backing field's name, which is what the generated getter and setter do.
  std::string property;
  StaticProperty(std::string c, std::string backing, std::string p, Ty ty)
      : Static(std::move(c), std::move(backing), ty), property(std::move(p)) {}
  std::string Text() const override { return cls + "." + property; }
};

// A field of the object in a local (or of `this` when `object` is empty);
// `inBase`: the base class's int field v, kept in the kObj slot.
struct Field : Place {
  std::string object;  // empty: the method's own object
  // withThis changes only the text, `this.f_int` against `f_int`; both name the same slot.
  bool withThis = false, inBase = false;
  Field(std::string o, Ty ty, bool self = false, bool base = false)
      : object(std::move(o)), withThis(self), inBase(base) {
    t = ty;
  }
  std::string Name() const { return inBase ? "v" : std::string("f_") + kTypeNames[t]; }
  // Both v and f_int are ints, so the type alone would put them in the same slot. The base class's
  // field goes to the slot at kObj, and the two stay independent.
  Ty Slot() const { return inBase ? kObj : t; }
  std::string Text() const override {
    if (object.empty()) return withThis ? "this." + Name() : Name();
    return object + "." + Name();
  }
  // Looks the object up at each access, so a local that was set to another object in between is
  // followed. The reference stays valid after the local pointer is gone because the frame still
  // owns the object.
  Obj& Of(Env& env) const {
    const std::shared_ptr<Obj> o = object.empty() ? env.frame->self : env.frame->vars.at(object).o;
    if (!o) throw Failure{"nullcheck fail"};
    return *o;
  }
  Val Get(Env& env) const override { return Of(env).field[Slot()]; }
  void Set(Env& env, const Val& v) const override { Of(env).field[Slot()] = v; }
};

struct Element : Place {
  std::string array;
  ExprP index;
  Element(std::string a, ExprP i, Ty ty) : array(std::move(a)), index(std::move(i)) { t = ty; }
  std::string Text() const override { return array + "[" + index->Text() + "]"; }
  Val& At(Env& env) const {
    std::vector<Val>& a = *env.frame->arrays.at(array);
    // As unsigned, a negative index becomes a large number, so one comparison catches both ends.
    // With three elements, -1 becomes 4294967295 and fails just as 3 does.
    const uint32_t i = static_cast<uint32_t>(I32(index->Eval(env)));
    if (i >= a.size()) throw Failure{"rangecheck fail"};
    return a[i];
  }
  Val Get(Env& env) const override { return At(env); }
  void Set(Env& env, const Val& v) const override { At(env) = v; }
};

struct MapValue : Place {
  std::string map, key;
  MapValue(std::string m, std::string k, Ty ty) : map(std::move(m)), key(std::move(k)) { t = ty; }
  std::string Text() const override { return map + "[\"" + key + "\"]"; }
  // Make stores both keys, k0 and k1, in each map it declares, so a read finds its key.
  Val Get(Env& env) const override { return env.frame->maps.at(map)->at(key); }
  void Set(Env& env, const Val& v) const override { (*env.frame->maps.at(map))[key] = v; }
};

// A field of a value class held in another place: read, changed and
// written back as a whole.
struct Sub : Place {
  PlaceP base;
  Component c;
  Sub(PlaceP b, Component comp) : base(std::move(b)), c(comp) { t = comp.type; }
  std::string Text() const override { return base->Text() + "." + c.name; }
  Val Get(Env& env) const override { return ComponentValue(base->Get(env), c); }
  void Set(Env& env, const Val& v) const override {
    // Works at any depth, since base may itself be a Sub. For `o.f_b2AABB.lowerBound.x = 1`, the
    // vec2 is read and its x changed; storing it reads the b2AABB, replaces its lower bound and
    // stores that in the field.
    Val whole = base->Get(env);
    SetComponent(whole, c, v);
    base->Set(env, whole);
  }
};

// The script class's int property (get: f_int * 2, set: f_int = value + 1)
// and its indexer (get: f_int + k, set: f_int = value - k).
struct Property : Place {
  std::string object;
  Property(std::string o) : object(std::move(o)) { t = kInt; }
  std::string Text() const override { return object + ".Pr"; }
  // Getter and setter are not inverses, so a skipped or doubled access shows in the output. With
  // f_int at 5, `o.Pr += 1` reads 10, adds 1 and stores 11 through the setter, which leaves f_int
  // at 12.
  Val Get(Env& env) const override { return Int(Wrap(int64_t{I32(Field(object, kInt).Get(env))} * 2)); }
  void Set(Env& env, const Val& v) const override { Field(object, kInt).Set(env, Int(Wrap(int64_t{I32(v)} + 1))); }
};
struct Indexer : Place {
  std::string object;
  ExprP key;
  Indexer(std::string o, ExprP k) : object(std::move(o)), key(std::move(k)) { t = kInt; }
  std::string Text() const override { return object + "[" + key->Text() + "]"; }
  Val Get(Env& env) const override {
    const int32_t k = I32(key->Eval(env));
    return Int(Wrap(int64_t{I32(Field(object, kInt).Get(env))} + k));
  }
  // Undoes the key that Get added, so a value written with a key reads back the same with that
  // key. With f_int at 5, `o2[3] += 1` reads 8, writes 9 and leaves f_int at 6.
  void Set(Env& env, const Val& v) const override {
    const int32_t k = I32(key->Eval(env));
    Field(object, kInt).Set(env, Int(Wrap(int64_t{I32(v)} - k)));
  }
};

struct Literal : Expr {
  Val v;
  // Kept beside the value because the source spelling is not the printed one: negative numbers
  // stand in parentheses, longs end in L and doubles in d.
  std::string text;
  Literal(Val value, std::string tx) : v(std::move(value)), text(std::move(tx)) { t = v.t; }
  std::string Text() const override { return text; }
  Val Eval(Env&) const override { return v; }
};

struct Read : Expr {
  PlaceP place;
  explicit Read(PlaceP p) : place(std::move(p)) { t = place->t; }
  std::string Text() const override { return place->Text(); }
  Val Eval(Env& env) const override { return place->Get(env); }
};

// The binary operators of a kind, as the language computes them.
Val Binary(const std::string& op, const Val& a, const Val& b) {
  // Only the left operand's kind is looked at; the right one must have the same kind, shift counts
  // being ints as well. An operator without a case here throws a runtime_error, which drops the
  // program instead of expecting something from it.
  switch (a.t) {
    case kInt: {
      const int32_t x = I32(a), y = I32(b);
      const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
      // Computed unsigned, since signed overflow is undefined in C++ while the model needs it to
      // wrap: 2147483647 + 1 gives -2147483648.
      if (op == "+") return Int(static_cast<int32_t>(ux + uy));
      if (op == "-") return Int(static_cast<int32_t>(ux - uy));
      if (op == "*") return Int(static_cast<int32_t>(ux * uy));
      if (op == "/" || op == "%") {
        if (y == 0) throw Failure{"fail: Division by 0"};
        // The lowest int divided by -1 does not fit in an int and is undefined in C++, so it is
        // answered before the division: the quotient is the dividend again. The remainder by -1 is
        // 0 for every dividend and is answered the same way.
        if (op == "/") return Int(x == INT32_MIN && y == -1 ? x : x / y);
        return Int(y == -1 ? 0 : x % y);
      }
      if (op == "&") return Int(x & y);
      if (op == "|") return Int(x | y);
      if (op == "^") return Int(x ^ y);
      // Only the low five bits of the count are used, which also keeps the C++ shift defined. The
      // left shift works on the unsigned value; the right shift works on the signed one and keeps
      // the sign.
      if (op == "<<") return Int(static_cast<int32_t>(ux << (y & 31)));
      if (op == ">>") return Int(x >> (y & 31));
      break;
    }
    case kLong: {
      const int64_t x = a.n, y = b.n;
      const uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
      // The same wrapping rule as for int, in 64 bits: the largest long plus 1 becomes the
      // smallest.
      if (op == "+") return Long(WrapL(ux + uy));
      if (op == "-") return Long(WrapL(ux - uy));
      if (op == "*") return Long(WrapL(ux * uy));
      if (op == "/" || op == "%") {
        if (y == 0) throw Failure{"fail: Division by 0"};
        if (op == "/") return Long(x == INT64_MIN && y == -1 ? x : x / y);
        return Long(y == -1 ? 0 : x % y);
      }
      if (op == "&") return Long(x & y);
      if (op == "|") return Long(x | y);
      if (op == "^") return Long(x ^ y);
      break;
    }
    case kFloat: {
      const float x = a.f[0], y = b.f[0];
      // Both operands are floats, so each step is rounded to single precision, as the script's
      // float is. Division by zero is no failure here: it gives an infinity or a NaN.
      if (op == "+") return Float(x + y);
      if (op == "-") return Float(x - y);
      if (op == "*") return Float(x * y);
      if (op == "/") return Float(x / y);
      break;
    }
    case kDouble: {
      const double x = a.d, y = b.d;
      if (op == "+") return Double(x + y);
      if (op == "-") return Double(x - y);
      if (op == "*") return Double(x * y);
      if (op == "/") return Double(x / y);
      // The remainder takes the dividend's sign, and a zero divisor gives a NaN and not a failure.
      if (op == "%") return Double(std::fmod(x, y));
      break;
    }
    case kString:
      if (op == "+") {
        // Doubling in nested loops grows past any memory: such a program
        // is left out (the scripts' ceiling would end it otherwise).
        if (a.s.size() + b.s.size() > (size_t{1} << 16)) throw std::runtime_error("model: a string past 64 KiB");
        Val r = a;
        r.s += b.s;
        return r;
      }
      break;
    case kVec2:
    case kVec3:
    case kVec4: {
      Val r = a;
      const int n = a.t == kVec2 ? 2 : a.t == kVec3 ? 3 : 4;
      // Anything other than "+" is taken as a subtraction, so the generator may offer vectors only
      // + and -, and += and -= among the compound assignments.
      for (int k = 0; k < n; ++k) r.f[k] = op == "+" ? a.f[k] + b.f[k] : a.f[k] - b.f[k];
      return r;
    }
    default:
      break;
  }
  throw std::runtime_error("no model for " + op + " of " + kTypeNames[a.t]);
}

struct BinaryExpr : Expr {
  std::string op;
  ExprP a, b;
  BinaryExpr(std::string o, ExprP x, ExprP y) : op(std::move(o)), a(std::move(x)), b(std::move(y)) { t = a->t; }
  std::string Text() const override { return "(" + a->Text() + " " + op + " " + b->Text() + ")"; }
  Val Eval(Env& env) const override {
    // The left operand is evaluated in a statement of its own. Inside one call C++ leaves the
    // order of arguments open, and the failure of the left operand must be the one reported when
    // both would fail.
    const Val x = a->Eval(env);
    return Binary(op, x, b->Eval(env));
  }
};

struct Compare : Expr {
  std::string op;
  ExprP a, b;
  Compare(std::string o, ExprP x, ExprP y) : op(std::move(o)), a(std::move(x)), b(std::move(y)) { t = kBool; }
  std::string Text() const override { return "(" + a->Text() + " " + op + " " + b->Text() + ")"; }
  // Uses C++'s own comparisons, so a NaN behaves as IEEE 754 says: each comparison with it is
  // false except !=, which is true.
  template <class T>
  bool Of(T x, T y) const {
    if (op == "<") return x < y;
    if (op == "<=") return x <= y;
    if (op == ">") return x > y;
    if (op == ">=") return x >= y;
    if (op == "==") return x == y;
    return x != y;
  }
  Val Eval(Env& env) const override {
    const Val x = a->Eval(env), y = b->Eval(env);
    switch (x.t) {
      case kFloat:
        return Bool(Of(x.f[0], y.f[0]));
      case kDouble:
        return Bool(Of(x.d, y.d));
      case kString:
        return Bool(Of(x.s, y.s));
      // Int, long, bool and char all keep their value in n, so one comparison serves them.
      default:
        return Bool(Of(x.n, y.n));
    }
  }
};

struct Logic : Expr {
  bool isAnd;
  ExprP a, b;
  Logic(bool andOp, ExprP x, ExprP y) : isAnd(andOp), a(std::move(x)), b(std::move(y)) { t = kBool; }
  std::string Text() const override { return "(" + a->Text() + (isAnd ? " && " : " || ") + b->Text() + ")"; }
  Val Eval(Env& env) const override {
    const bool x = a->Eval(env).n != 0;
    // When the left side decides, the right side is not evaluated at all, so neither its cost nor
    // a failure in it appears in the model.
    if (isAnd ? !x : x) return Bool(x);
    return Bool(b->Eval(env).n != 0);
  }
};

struct Unary : Expr {
  std::string op;
  ExprP a;
  Unary(std::string o, ExprP x) : op(std::move(o)), a(std::move(x)) { t = a->t; }
  // The parentheses keep two signs apart: the negation of (-5) is written -((-5)), never with two
  // minus signs in a row, which would read as a decrement.
  std::string Text() const override { return op + "(" + a->Text() + ")"; }
  Val Eval(Env& env) const override {
    const Val x = a->Eval(env);
    switch (x.t) {
      case kInt:
        // Subtracting from an unsigned zero lets the lowest int negate to itself instead of
        // overflowing.
        return Int(op == "-" ? static_cast<int32_t>(0u - static_cast<uint32_t>(I32(x))) : ~I32(x));
      case kLong:
        return Long(WrapL(0u - static_cast<uint64_t>(x.n)));
      case kFloat:
        return Float(-x.f[0]);
      case kDouble:
        return Double(-x.d);
      default:
        return Bool(x.n == 0);
    }
  }
};

struct Ternary : Expr {
  ExprP c, a, b;
  Ternary(ExprP cond, ExprP x, ExprP y) : c(std::move(cond)), a(std::move(x)), b(std::move(y)) { t = a->t; }
  std::string Text() const override { return "(" + c->Text() + " ? " + a->Text() + " : " + b->Text() + ")"; }
  // Runs only the branch that is chosen. Both branches have the same type, and the expression's
  // type is taken from the first.
  Val Eval(Env& env) const override { return c->Eval(env).n != 0 ? a->Eval(env) : b->Eval(env); }
};

// int(float), float(int), long(int).
struct Convert : Expr {
  ExprP a;
  Convert(Ty to, ExprP x) : a(std::move(x)) { t = to; }
  std::string Text() const override { return std::string(kTypeNames[t]) + "(" + a->Text() + ")"; }
  Val Eval(Env& env) const override {
    const Val x = a->Eval(env);
    if (t == kLong) return Long(I32(x));
    if (t == kFloat) return Float(static_cast<float>(I32(x)));
    // Here the target is int and the source a float. NaN and values outside the int range give the
    // lowest int, and they are tested first because the C++ cast is undefined for them: 3e38 gives
    // -2147483648. What fits is cut toward zero, 7.75 to 7.
    const float f = x.f[0];
    if (std::isnan(f) || f >= 2147483648.0f || f < -2147483648.0f) return Int(INT32_MIN);
    return Int(static_cast<int32_t>(f));
  }
};

struct StringLength : Expr {
  ExprP a;
  explicit StringLength(ExprP x) : a(std::move(x)) { t = kInt; }
  std::string Text() const override { return a->Text() + ".Len()"; }
  Val Eval(Env& env) const override { return Int(static_cast<int32_t>(a->Eval(env).s.size())); }
};

// point(x, y), vec2(x, y), vec3(x, y, z), b2AABB(lower, upper).
struct Construct : Expr {
  std::vector<ExprP> args;
  Construct(Ty ty, std::vector<ExprP> a) : args(std::move(a)) { t = ty; }
  std::string Text() const override {
    std::string s = std::string(kTypeNames[t]) + "(";
    for (size_t k = 0; k < args.size(); ++k) s += (k ? ", " : "") + args[k]->Text();
    return s + ")";
  }
  Val Eval(Env& env) const override {
    Val v = Zero(t);
    std::vector<Val> xs;
    // All arguments are evaluated from left to right before any is stored. There must be at least
    // as many as ComponentsOf lists for the type, since the loop below takes them by position.
    for (const ExprP& a : args) xs.push_back(a->Eval(env));
    const std::vector<Component> cs = ComponentsOf(t);
    for (size_t k = 0; k < cs.size(); ++k) SetComponent(v, cs[k], xs[k]);
    return v;
  }
};

// `"tag ${e}"`: a string made by printing.
struct Interpolated : Expr {
  std::string tag;
  ExprP a;
  Interpolated(std::string g, ExprP x) : tag(std::move(g)), a(std::move(x)) { t = kString; }
  std::string Text() const override { return "\"" + tag + "${" + a->Text() + "}\""; }
  // Formats the operand with the same function Print uses, so its type must be printable. E checks
  // that before it builds one of these.
  Val Eval(Env& env) const override {
    Val v = Zero(kString);
    v.s = tag + Shown(a->Eval(env));
    return v;
  }
};

struct NewObject : Expr {
  std::string cls;
  explicit NewObject(std::string c) : cls(std::move(c)) { t = kObj; }
  std::string Text() const override { return "new " + cls + "()"; }
  // Every evaluation makes a separate object with every slot at its initial value, so a `new` in a
  // loop or in two statements never shares state.
  Val Eval(Env&) const override {
    Val v = Zero(kObj);
    v.o = std::make_shared<Obj>();
    for (int k = 0; k < kTyCount; ++k) v.o->field[k] = Initial(static_cast<Ty>(k));
    return v;
  }
};

// The script class's operator method: a + b is a new object whose f_int
// is the sum of theirs.
struct ObjectSum : Expr {
  std::string cls;
  ExprP a, b;
  ObjectSum(std::string c, ExprP x, ExprP y) : cls(std::move(c)), a(std::move(x)), b(std::move(y)) { t = kObj; }
  std::string Text() const override { return "(" + a->Text() + " + " + b->Text() + ")"; }
  Val Eval(Env& env) const override {
    const Val x = a->Eval(env), y = b->Eval(env);
    if (!x.o || !y.o) throw Failure{"nullcheck fail"};
    // Starts from a fresh object: apart from f_int, the sum's fields have their initial values and
    // not those of either operand, just as the generated Add method leaves them.
    Val v = NewObject(cls).Eval(env);
    v.o->field[kInt] = Int(Wrap(int64_t{I32(x.o->field[kInt])} + I32(y.o->field[kInt])));
    return v;
  }
};

// A field of an object-valued expression: (a + b).f_int.
struct FieldOf : Expr {
  ExprP a;
  FieldOf(ExprP x) : a(std::move(x)) { t = kInt; }
  std::string Text() const override { return a->Text() + ".f_int"; }
  Val Eval(Env& env) const override {
    const Val x = a->Eval(env);
    if (!x.o) throw Failure{"nullcheck fail"};
    return x.o->field[kInt];
  }
};

// The virtual call through the base class (`ob.Get(k)`: f_int * 3 + k in
// the derived class), the interface call (`oi.Q(k)`: f_int - k) and a call
// of a function value (`fv(k)`: k * 5 + 1).
struct FixedCall : Expr {
  enum Kind { kVirtual, kInterface, kFunctionValue } kind;
  // For the virtual and the interface call this is the same name as the receiver: the frame holds
  // ob and oi as locals of their own. A function value has no object and leaves it empty.
  std::string receiver, object;  // object: the local whose object the receiver holds
  ExprP k;
  FixedCall(Kind c, std::string r, std::string o, ExprP a)
      : kind(c), receiver(std::move(r)), object(std::move(o)), k(std::move(a)) {
    t = kInt;
  }
  std::string Text() const override {
    if (kind == kFunctionValue) return receiver + "(" + k->Text() + ")";
    return receiver + (kind == kVirtual ? ".Get(" : ".Q(") + k->Text() + ")";
  }
  Val Eval(Env& env) const override {
    const int32_t x = I32(k->Eval(env));
    // Must return before the field is read: with an empty object name, Field would look for the
    // method's own object, which the entry does not have.
    if (kind == kFunctionValue) return Int(Wrap(int64_t{x} * 5 + 1));
    const int32_t f = I32(Field(object, kInt).Get(env));
    if (kind == kVirtual) return Int(Wrap(int64_t{f} * 3 + x));
    return Int(Wrap(int64_t{f} - x));
  }
};

// A closure's call: the value its capture held when it was made.
struct ClosureCall : Expr {
  std::string name;
  ClosureCall(std::string n, Ty ty) : name(std::move(n)) { t = ty; }
  std::string Text() const override { return name + "(0)"; }
  // The frame keeps a copy of the captured value under the closure's name, so a later write to the
  // captured local does not change what the call returns. The argument is always 0 and unused.
  Val Eval(Env& env) const override { return env.frame->vars.at(name); }
};

struct Stmt;
using StmtP = std::shared_ptr<Stmt>;
using Block = std::vector<StmtP>;

// A static function P.Hn_k(T a, int b) of its own parameters and a local.
struct Helper {
  std::string name;
  // The type of parameter a, of the local r and of the result. Parameter b is an int in every
  // helper.
  Ty t;
  Block body;
  // Evaluated in the helper's own frame when the body ends without an early return.
  ExprP result;
};

struct HelperCall : Expr {
  // Borrowed from the Generator, which owns each helper through a unique_ptr, so the address holds
  // while the list grows. An expression with such a call must not be run after its Generator is
  // gone.
  const Helper* h;
  ExprP a, b;
  HelperCall(const Helper* helper, ExprP x, ExprP y) : h(helper), a(std::move(x)), b(std::move(y)) { t = h->t; }
  std::string Text() const override { return "P." + h->name + "(" + a->Text() + ", " + b->Text() + ")"; }
  Val Eval(Env& env) const override;
};

// A method of the script class, void, run as a statement: its body changes
// its own fields and the statics.
struct Method {
  std::string name;
  Ty t;
  Block body;
};

struct Stmt {
  // Filled in by Write and read by Exec when something fails, so a statement must be written
  // before it is run. Make does both in that order.
  int line = 0;
  virtual ~Stmt() = default;
  // Writes the statement's lines, numbering them from `next`.
  virtual void Write(std::string& text, int& next, int indent) = 0;
  virtual Flow Exec(Env& env) const = 0;
};

// Each call stands for exactly one source line, and all failure lines rest on this count. The text
// passed in must not contain a newline.
void Line(std::string& text, int& next, int indent, const std::string& s) {
  text += std::string(static_cast<size_t>(indent) * 2, ' ') + s + "\n";
  ++next;
}
// Counts one step for each statement, including those in loops and called functions, and stops at
// the first one that does not end normally. The caller decides what that result means.
Flow RunBlock(const Block& b, Env& env) {
  for (const StmtP& s : b) {
    env.Step();
    const Flow f = s->Exec(env);
    if (f != Flow::kNormal) return f;
  }
  return Flow::kNormal;
}
void WriteBlock(const Block& b, std::string& text, int& next, int indent) {
  for (const StmtP& s : b) s->Write(text, next, indent);
}

// A statement that can fail records where: the failure line names it.
struct Located {
  // Of a type of its own, neither a Failure nor a std::exception. The handlers of the enclosing
  // statements let it pass, so the innermost statement's line is the one that stays.
  int line;
  std::string message;
};

Val HelperCall::Eval(Env& env) const {
  Frame frame;
  // The arguments belong to the caller and must be evaluated while its frame is still the current
  // one; the new frame is put in place only afterwards. The entry for "r" mirrors the `r = a` that
  // HelperText writes at the top of the function.
  frame.vars["a"] = a->Eval(env);
  frame.vars["b"] = b->Eval(env);
  frame.vars["r"] = frame.vars["a"];
  Frame* saved = env.frame;
  env.frame = &frame;
  const Flow f = RunBlock(h->body, env);
  // The result expression reads the helper's a, b and r, so it is evaluated before the caller's
  // frame comes back.
  Val v = f == Flow::kReturn ? frame.result : h->result->Eval(env);
  env.frame = saved;
  return v;
}

struct Print : Stmt {
  std::string tag;
  std::vector<ExprP> parts;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    std::string s = "Debug.Print(\"" + tag;
    for (const ExprP& p : parts) s += " ${" + p->Text() + "}";
    Line(text, next, indent, s + "\");");
  }
  Flow Exec(Env& env) const override {
    // The line is put together first and added to the output only when every part succeeded. If
    // the third part fails, nothing of the line is expected, only the failure.
    std::string s = tag;
    try {
      for (const ExprP& p : parts) s += " " + Shown(p->Eval(env));
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    env.out->push_back(s);
    return Flow::kNormal;
  }
};

struct Assign : Stmt {
  PlaceP place;
  std::string op;  // "=", "+=", ...
  ExprP value;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, place->Text() + " " + op + " " + value->Text() + ";");
  }
  Flow Exec(Env& env) const override {
    try {
      // The value is computed before the place is read or written, so when both would fail, the
      // value's message is the expected one.
      const Val v = value->Eval(env);
      if (op == "=") {
        place->Set(env, v);
      } else {
        // Drops the final "=" to get the operator, "<<=" becoming "<<", and then reads, combines
        // and stores. On a property this runs the getter and then the setter.
        place->Set(env, Binary(op.substr(0, op.size() - 1), place->Get(env), v));
      }
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    return Flow::kNormal;
  }
};

struct StepStmt : Stmt {
  PlaceP place;
  bool up;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, place->Text() + (up ? "++;" : "--;"));
  }
  Flow Exec(Env& env) const override {
    try {
      const Val v = place->Get(env);
      // Only int and long places get here, and the 1 must have the place's own kind for Binary.
      // The result wraps like an addition, so stepping the largest int up gives the lowest.
      place->Set(env, Binary(up ? "+" : "-", v, place->t == kInt ? Int(1) : Long(1)));
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    return Flow::kNormal;
  }
};

struct If : Stmt {
  ExprP cond;
  Block then, otherwise;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    // The counter goes by reference through the nested blocks, so the lines after the body are
    // numbered correctly whatever its length.
    Line(text, next, indent, "if (" + cond->Text() + ") {");
    WriteBlock(then, text, next, indent + 1);
    if (!otherwise.empty()) {
      Line(text, next, indent, "} else {");
      WriteBlock(otherwise, text, next, indent + 1);
    }
    Line(text, next, indent, "}");
  }
  Flow Exec(Env& env) const override {
    bool c = false;
    try {
      c = cond->Eval(env).n != 0;
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    // Only a failing condition gets this statement's line. Statements in the branch have put their
    // own line on a failure before it comes by here. An empty else block simply ends normally.
    return RunBlock(c ? then : otherwise, env);
  }
};

// for (int j = 0; j < n; j++), or the same as a while loop that steps its
// counter first.
struct Loop : Stmt {
  std::string var;
  int count = 0;
  bool asWhile = false;
  Block body;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    if (asWhile) {
      // Starts at -1 and steps first, so a continue in the body cannot skip the step and run
      // forever. With count 3 the text is `while (j < 2) { j++; ...`, and the body sees 0, 1 and
      // 2, as in the for form.
      Line(text, next, indent, "int " + var + " = -1;");
      Line(text, next, indent, "while (" + var + " < " + std::to_string(count - 1) + ") {");
      Line(text, next, indent + 1, var + "++;");
    } else {
      Line(text, next, indent,
           "for (var " + var + " = 0; " + var + " < " + std::to_string(count) + "; " + var + "++) {");
    }
    WriteBlock(body, text, next, indent + 1);
    Line(text, next, indent, "}");
  }
  Flow Exec(Env& env) const override {
    for (int32_t j = 0; j < count; ++j) {
      // The counter is set anew from a C++ variable on each turn. This agrees with the program
      // because generated code may read loop counters but never writes them.
      env.frame->vars[var] = Int(j);
      const Flow f = RunBlock(body, env);
      // A continue needs no test: the block has already ended early, and the next turn follows.
      if (f == Flow::kBreak) break;
      if (f == Flow::kReturn) return f;
    }
    // Takes the name out of the frame again, as the counter's scope ends here. Counter names are
    // numbered through the program, so a later loop does not reuse this one.
    env.frame->vars.erase(var);
    return Flow::kNormal;
  }
};

struct Foreach : Stmt {
  std::string var, array;
  Block body;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, "for " + var + " in " + array + " {");
    WriteBlock(body, text, next, indent + 1);
    Line(text, next, indent, "}");
  }
  Flow Exec(Env& env) const override {
    const std::shared_ptr<std::vector<Val>> a = env.frame->arrays.at(array);
    for (size_t k = 0; k < a->size(); ++k) {
      // The loop variable is a copy of the element. A write to the same element during the turn
      // does not change it, while a write to a later element is seen when the loop gets there.
      env.frame->vars[var] = (*a)[k];
      const Flow f = RunBlock(body, env);
      if (f == Flow::kBreak) break;
      if (f == Flow::kReturn) return f;
    }
    env.frame->vars.erase(var);
    return Flow::kNormal;
  }
};

struct Switch : Stmt {
  ExprP subject;
  // Runs parallel to cases: labels[k] lists the values that lead to cases[k], written as one `case
  // 1, 2:` line. No value may appear twice.
  std::vector<std::vector<int32_t>> labels;
  std::vector<Block> cases;
  Block otherwise;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, "switch (" + subject->Text() + ") {");
    for (size_t k = 0; k < cases.size(); ++k) {
      std::string s = "case ";
      for (size_t j = 0; j < labels[k].size(); ++j) s += (j ? ", " : "") + std::to_string(labels[k][j]);
      Line(text, next, indent + 1, s + ":");
      WriteBlock(cases[k], text, next, indent + 2);
    }
    Line(text, next, indent + 1, "default:");
    WriteBlock(otherwise, text, next, indent + 2);
    Line(text, next, indent, "}");
  }
  Flow Exec(Env& env) const override {
    int32_t v = 0;
    try {
      v = I32(subject->Eval(env));
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    // A break leaves the switch; a continue goes on to its loop.
    const Block* chosen = &otherwise;
    // Compares with every label and keeps the match; since labels are distinct, at most one case
    // is chosen. Exactly one block runs, with no falling through into the next.
    for (size_t k = 0; k < cases.size(); ++k)
      for (int32_t l : labels[k])
        if (l == v) chosen = &cases[k];
    const Flow f = RunBlock(*chosen, env);
    return f == Flow::kBreak ? Flow::kNormal : f;
  }
};

// if (cond) { break; } / continue; / return [e];
struct Jump : Stmt {
  Flow flow;
  // The value is empty for break, for continue and for the entry's return, which gives nothing
  // back. When set, it must have the helper's own type.
  ExprP cond, value;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    const char* word = flow == Flow::kBreak ? "break" : flow == Flow::kContinue ? "continue" : "return";
    Line(text, next, indent,
         "if (" + cond->Text() + ") { " + word + (value ? " " + value->Text() : std::string()) + "; }");
  }
  Flow Exec(Env& env) const override {
    try {
      if (cond->Eval(env).n == 0) return Flow::kNormal;
      // Leaves the value in the frame, where HelperCall picks it up once the return has passed
      // through the enclosing blocks.
      if (value) env.frame->result = value->Eval(env);
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    return flow;
  }
};

// if (a && P.Tn(k, v)) { ... }: the right operand prints when it runs.
struct ShortCircuit : Stmt {
  std::string fn;
  bool isAnd;
  ExprP left;
  // The number the right operand prints as "sc k". It is different for each of these statements,
  // so an operand that ran when it should not, or did not when it should, can be found in the
  // output.
  int k;
  bool right;
  Block body;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent,
         "if (" + left->Text() + (isAnd ? " && " : " || ") + "P." + fn + "(" + std::to_string(k) + ", " +
             (right ? "true" : "false") + ")) {");
    WriteBlock(body, text, next, indent + 1);
    Line(text, next, indent, "}");
  }
  Flow Exec(Env& env) const override {
    bool c = left->Eval(env).n != 0;
    // The right operand runs when the left is true for && and false for ||; only then is its line
    // expected and does its value decide. With || and a true left side nothing is printed, and the
    // body runs.
    if (isAnd ? c : !c) {
      env.out->push_back("sc " + std::to_string(k));
      c = right;
    }
    return c ? RunBlock(body, env) : Flow::kNormal;
  }
};

// The closure's capture made again from a local: `g = [x] (int z) => x;`.
struct Capture : Stmt {
  std::string closure, local;
  Ty t;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, closure + " = [" + local + "] (int z) => " + local + ";");
  }
  Flow Exec(Env& env) const override {
    // Copies the value the local has now, so from here on the closure is independent of the local
    // again. The new capture may come from the other local of the type than the one it was
    // declared with.
    env.frame->vars[closure] = env.frame->vars.at(local);
    return Flow::kNormal;
  }
};

// o.Mn_k(arg); and the method's model run.
struct MethodCall : Stmt {
  // Borrowed from the Generator's list of methods, with the same lifetime rule as a helper in a
  // HelperCall.
  const Method* m;
  std::string object;
  ExprP arg;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, object + "." + m->name + "(" + arg->Text() + ");");
  }
  Flow Exec(Env& env) const override {
    Frame frame;
    try {
      // The argument is evaluated in the caller's frame and before the null check, so its own
      // failure would come first.
      frame.vars["a"] = arg->Eval(env);
      frame.self = env.frame->vars.at(object).o;
      if (!frame.self) throw Failure{"nullcheck fail"};
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    Frame* saved = env.frame;
    env.frame = &frame;
    // The block's result is dropped because a method body has no return, and its breaks and
    // continues sit inside its own loops.
    RunBlock(m->body, env);
    env.frame = saved;
    return Flow::kNormal;
  }
};

// A local object made again, or set to another local's object.
struct ObjectAssign : Stmt {
  std::string local;
  ExprP value;
  void Write(std::string& text, int& next, int indent) override {
    line = next;
    Line(text, next, indent, local + " = " + value->Text() + ";");
  }
  Flow Exec(Env& env) const override {
    try {
      // Stores the reference and not a copy of the object. The name may also be the static `keep`:
      // the model then adds an entry under that text which no place reads.
      env.frame->vars[local] = value->Eval(env);
    } catch (const Failure& f) {
      throw Located{line, f.message};
    }
    return Flow::kNormal;
  }
};

// ---- the generator ------------------------------------------------------------

struct Program {
  std::string text;                // its classes and P's functions, without `class P {`
  std::string classes;             // the classes before P
  std::string entry;               // the entry's name
  std::vector<std::string> lines;  // what the entry prints (failure lines included)
  bool failed = false;
  // Not empty when the model could not finish the run. The expected lines are then incomplete, and
  // MakeBatch must leave the program out.
  std::string modelError;
};

class Generator {
 public:
  // The number n goes into every class, function and entry name of the program, so that several
  // programs fit into one source text without clashing.
  Generator(uint64_t seed, int n) : rng_(seed), n_(n) {
    cls_ = "C" + std::to_string(n);
    base_ = "B" + std::to_string(n);
    iface_ = "I" + std::to_string(n);
  }
  // To be called once for each Generator: the helpers, methods, counters and used names it gathers
  // are not reset.
  Program Make();

 private:
  // Gives 0 to n - 1, so n must be above zero. Every draw moves the one random stream, so an added
  // or removed draw changes all that is generated after it for the same seed.
  int R(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return R(100) < percent; }
  // The vector must not be empty. The result refers to an element of the vector, so when a
  // temporary is passed, the element has to be copied in the same statement.
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(R(static_cast<int>(v.size())))];
  }

  // What the code being generated can see.
  enum class Scope { kEntry, kHelper, kMethod };
  struct Context {
    Scope scope = Scope::kEntry;
    // The type of parameter a, in a helper and in a method alike. In the entry it has no meaning.
    Ty helperType = kInt;
    // Counts the loops around the code being made. Loops are made only below two, which bounds the
    // running time, and jumps out of a loop only above zero.
    int loopDepth = 0;
    std::vector<std::pair<std::string, Ty>> loopVars;  // readable, not written
    bool inLoop = false;
  };

  Ty AnyType() { return static_cast<Ty>(R(kAabb + 1)); }
  Ty DataType() {
    // Weighted to the kinds with operators.
    static const std::vector<Ty> types = {kInt,    kInt,   kLong, kFloat, kFloat, kDouble, kDouble, kBool, kChar,
                                          kString, kPoint, kVec2, kVec3,  kVec4,  kRect,   kColor,  kAabb};
    // Of the seventeen entries int, float and double each have two and the other kinds one, so an
    // int comes up in 2 of 17 draws.
    return Pick(types);
  }

  ExprP Lit(Ty t);
  // A conversion of an operand that is no literal (a literal is refused).
  ExprP Converted(Ty to, Ty from, int depth) {
    // So is one made of literals only: the operand reads a place.
    PlaceP p = AnyPlace(from, false);
    // A helper may see no place of this type, for example a float in a helper over strings. A
    // literal of the target type then takes the place of the conversion.
    if (!p) return Lit(to);
    ExprP x = std::make_shared<Read>(p);
    if (Chance(50)) x = std::make_shared<BinaryExpr>("+", x, E(from, depth));
    return std::make_shared<Convert>(to, x);
  }
  ExprP E(Ty t, int depth);
  PlaceP AnyPlace(Ty t, bool forWrite);
  PlaceP Base(Ty t, bool forWrite);
  PlaceP Chosen(Ty t, bool forWrite);
  // A local, parameter or loop counter of type `t` read as it is, or null.
  PlaceP SimpleLocal(Ty t) {
    // Gathers the names that the current scope declares for this type. The list can be empty in a
    // helper or a method, so callers must test for null.
    std::vector<std::string> names;
    if (ctx_.scope == Scope::kEntry) names = {std::string("v_") + kTypeNames[t], std::string("w_") + kTypeNames[t]};
    if (ctx_.scope != Scope::kEntry && t == ctx_.helperType) names.push_back("a");
    if (ctx_.scope == Scope::kHelper && t == ctx_.helperType) names.push_back("r");
    if (ctx_.scope == Scope::kHelper && t == kInt) names.push_back("b");
    for (const auto& [name, type] : ctx_.loopVars)
      if (type == t) names.push_back(name);
    if (names.empty()) return nullptr;
    const std::string name = Pick(names);
    // The place is made here without going through Base, so its name has to be recorded here too,
    // or Make would not declare the local.
    used_.insert(name);
    return std::make_shared<Local>(name, t);
  }
  // The names the code uses: only they are declared.
  std::set<std::string> used_;
  bool Used(const std::string& name) const { return used_.count(name) != 0; }
  ExprP Index(int length);
  StmtP S(int depth);
  Block Body(int count, int depth);
  // A break or continue under a condition, for a loop's body.
  std::shared_ptr<Jump> LoopJump() {
    // Only for code inside a loop. When the statement ends up in a switch within that loop, its
    // break leaves the switch and its continue still reaches the loop.
    auto j = std::make_shared<Jump>();
    j->flow = Chance(50) ? Flow::kBreak : Flow::kContinue;
    j->cond = E(kBool, 2);
    return j;
  }
  std::string HelperText(const Helper& h);
  std::string MethodText(const Method& m);

  std::mt19937_64 rng_;
  int n_;
  std::string cls_, base_, iface_;
  Context ctx_;
  // Held by pointer because calls keep the address of a helper while more are added.
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::vector<std::unique_ptr<Method>> methods_;
  // These counters run on through helpers, methods and the entry, so a loop variable, a print tag
  // or an operand number is used once in a program.
  int loops_ = 0, tags_ = 0, sc_ = 0;
  std::vector<std::pair<std::string, Ty>> closures_;
  // The generated indexes stay below this, and the failing checks at the end of the entry go past
  // it, so both follow when it changes.
  static constexpr int kArrayLength = 3;
};

ExprP Generator::Lit(Ty t) {
  switch (t) {
    case kInt: {
      // The larger values bring on overflow: 46341 * 46341 is 2147488281, just past the largest
      // int, and 65536 * 65536 wraps to exactly 0.
      static const std::vector<int32_t> v = {0, 1, 2, 3, -1, 7, -5, 100, 65536, 46341, 2147483647, -2147483647};
      const int32_t x = Pick(v);
      return std::make_shared<Literal>(Int(x), x < 0 ? "(" + std::to_string(x) + ")" : std::to_string(x));
    }
    case kLong: {
      // 5000000000 does not fit in 32 bits, so a long that is cut to an int somewhere shows at
      // once. The largest long plus 1 wraps.
      static const std::vector<int64_t> v = {0, 1, 3, -2, 5000000000LL, 9223372036854775807LL, -4611686018427387904LL};
      const int64_t x = Pick(v);
      return std::make_shared<Literal>(Long(x), x < 0 ? "(" + std::to_string(x) + "L)" : std::to_string(x) + "L");
    }
    case kFloat: {
      // Each value stands beside its spelling, and the two must denote the same float. Adding 3e38
      // to itself passes the largest float and gives an infinity; 1e308 does the same among the
      // doubles below.
      static const std::vector<std::pair<float, const char*>> v = {
          {0.0f, "0.0"}, {0.5f, "0.5"},   {1.0f, "1.0"},     {1.5f, "1.5"},     {2.0f, "2.0"},   {2.25f, "2.25"},
          {3.0f, "3.0"}, {7.75f, "7.75"}, {100.0f, "100.0"}, {0.125f, "0.125"}, {3e38f, "3e38"}, {1024.0f, "1024.0"}};
      const auto& x = Pick(v);
      return std::make_shared<Literal>(Float(x.first), x.second);
    }
    case kDouble: {
      static const std::vector<std::pair<double, const char*>> v = {
          {0.0, "0.0d"}, {0.5, "0.5d"},   {1.0, "1.0d"},     {1.5, "1.5d"},     {2.0, "2.0d"},    {2.25, "2.25d"},
          {3.0, "3.0d"}, {7.75, "7.75d"}, {100.0, "100.0d"}, {1e308, "1e308d"}, {0.125, "0.125d"}};
      const auto& x = Pick(v);
      return std::make_shared<Literal>(Double(x.first), x.second);
    }
    case kBool: {
      const bool b = Chance(50);
      return std::make_shared<Literal>(Bool(b), b ? "true" : "false");
    }
    case kChar: {
      Val v = Zero(kChar);
      v.n = 'a' + R(26);
      return std::make_shared<Literal>(v, std::string("'") + static_cast<char>(v.n) + "'");
    }
    case kString: {
      static const std::vector<const char*> v = {"", "a", "bc", "xyz", "hello world", "0"};
      Val s = Zero(kString);
      s.s = Pick(v);
      return std::make_shared<Literal>(s, "\"" + s.s + "\"");
    }
    case kPoint:
    case kVec2:
    case kVec3:
    case kVec4:
    case kRect:
    case kColor:
    case kAabb: {
      std::vector<ExprP> args;
      // Builds a constructor call of literals only. For a b2AABB the components are vec2s, so the
      // call goes one level deeper.
      for (const Component& c : ComponentsOf(t)) args.push_back(Lit(c.type));
      return std::make_shared<Construct>(t, std::move(args));
    }
    default:
      return std::make_shared<NewObject>(cls_);
  }
}

// Always gives an index in range, 0 to length - 1. Only counters named j... are taken: they are
// never negative, so the remainder is a valid index. A foreach variable x... can hold a negative
// element, whose remainder would be negative too.
ExprP Generator::Index(int length) {
  // A constant, or a loop counter that stays in range.
  for (const auto& [name, type] : ctx_.loopVars)
    if (type == kInt && name[0] == 'j' && Chance(40))
      return std::make_shared<BinaryExpr>("%", std::make_shared<Read>(std::make_shared<Local>(name, kInt)),
                                          std::make_shared<Literal>(Int(length), std::to_string(length)));
  const int32_t k = R(length);
  return std::make_shared<Literal>(Int(k), std::to_string(k));
}

// A place of type `t` held directly (not a value-class field).
PlaceP Generator::Base(Ty t, bool forWrite) {
  // Records the names of the place that was picked and of no other option, so that only names in
  // use are declared. A static property is also a Static and records both its own name and its
  // backing field's. Each cast gives null when there is no place, so null passes through.
  PlaceP p = Chosen(t, forWrite);
  if (const auto* l = dynamic_cast<const Local*>(p.get())) used_.insert(l->name);
  if (const auto* f = dynamic_cast<const Field*>(p.get())) used_.insert(f->Name());
  if (const auto* e = dynamic_cast<const Element*>(p.get())) used_.insert(e->array);
  if (const auto* m = dynamic_cast<const MapValue*>(p.get())) used_.insert(m->map);
  if (const auto* sp = dynamic_cast<const StaticProperty*>(p.get())) used_.insert(sp->property);
  if (const auto* st = dynamic_cast<const Static*>(p.get())) used_.insert(st->name);
  return p;
}

PlaceP Generator::Chosen(Ty t, bool forWrite) {
  const std::string ty = kTypeNames[t];
  std::vector<PlaceP> options;
  // For an int outside loops the list has 15 entries, 6 of them the two locals counted three
  // times, so a local is picked in 2 of 5 cases. Only the entry declares arrays, maps and the
  // objects o and o2.
  if (ctx_.scope == Scope::kEntry) {
    // Locals weigh more: the fused forms are mostly of locals.
    for (int k = 0; k < 3; ++k) {
      options.push_back(std::make_shared<Local>("v_" + ty, t));
      options.push_back(std::make_shared<Local>("w_" + ty, t));
    }
    options.push_back(std::make_shared<Field>("o", t));
    options.push_back(std::make_shared<Field>("o2", t));
    options.push_back(std::make_shared<Element>("a_" + ty, Index(kArrayLength), t));
    if (t != kChar && t != kAabb) options.push_back(std::make_shared<MapValue>("m_" + ty, Chance(50) ? "k0" : "k1", t));
    if (t == kInt) {
      options.push_back(std::make_shared<Property>("o"));
      options.push_back(std::make_shared<Indexer>("o2", Lit(kInt)));
      options.push_back(std::make_shared<Field>("o", kInt, false, true));
    }
  } else if (ctx_.scope == Scope::kHelper) {
    // Parameters are values of their own: read, never written.
    if (t == ctx_.helperType) {
      if (!forWrite) options.push_back(std::make_shared<Local>("a", t));
      options.push_back(std::make_shared<Local>("r", t));
    }
    if (t == kInt && !forWrite) options.push_back(std::make_shared<Local>("b", t));
  } else {
    // The empty object name stands for the method's own object; half of these fields are written
    // with `this.`.
    options.push_back(std::make_shared<Field>("", t, Chance(50)));
    if (t == ctx_.helperType && !forWrite) options.push_back(std::make_shared<Local>("a", t));
  }
  // Helpers get no statics. Together with their having no print statement, this makes a helper
  // call free of outside effects, and the model relies on that wherever it evaluates a place
  // twice.
  if (ctx_.scope != Scope::kHelper) {
    options.push_back(std::make_shared<Static>(cls_, "s_" + ty, t));
    // A b2AABB has no Assign: no setter can store one.
    if (t != kAabb) options.push_back(std::make_shared<StaticProperty>(cls_, "sp_" + ty, "SP_" + ty, t));
  }
  if (!forWrite)
    for (const auto& [name, type] : ctx_.loopVars)
      if (type == t) options.push_back(std::make_shared<Local>(name, t));
  // Happens only in a helper that has neither a parameter, a local nor a loop counter of this
  // type. Callers take a literal or draw another statement.
  if (options.empty()) return nullptr;
  return Pick(options);
}

// A place of type `t`: held directly, or a field of a value class (of a
// value class ...) held anywhere.
PlaceP Generator::AnyPlace(Ty t, bool forWrite) {
  if ((t == kInt || t == kFloat || t == kVec2) && Chance(35)) {
    // One entry for each matching component and not for each type, so a vec4 with its four floats
    // comes up twice as often as a vec2. For a float there are 13 entries in all.
    std::vector<std::pair<Ty, Component>> holders;
    for (Ty h : {kPoint, kVec2, kVec3, kVec4, kRect, kColor, kAabb})
      for (const Component& c : ComponentsOf(h))
        if (c.type == t) holders.push_back({h, c});
    if (!holders.empty()) {
      const auto& [holder, c] = Pick(holders);
      // Recurses to find the holder, which can itself be a component: a float in a vec2 in a
      // b2AABB gives `v_b2AABB.lowerBound.x`. It ends there, as no value class has a b2AABB
      // inside. Without a holder in scope, the search goes on with a place held directly.
      if (PlaceP outer = AnyPlace(holder, forWrite)) return std::make_shared<Sub>(outer, c);
    }
  }
  return Base(t, forWrite);
}

// Builds a random expression of exactly type t. Each nested call gets a smaller depth and a
// quarter of the calls stop early, so the tree is finite. It must never return null, which is why
// every path ends in a literal when no place is in scope.
ExprP Generator::E(Ty t, int depth) {
  if (depth <= 0 || Chance(25)) {
    if (Chance(40)) return Lit(t);
    if (PlaceP p = AnyPlace(t, false)) return std::make_shared<Read>(p);
    return Lit(t);
  }
  const int d = depth - 1;
  // Calls of helpers that exist already (each helper sees only its own).
  if (Chance(8)) {
    // A helper joins the list only once it is complete, so a helper's body finds the earlier ones
    // and can call neither itself nor a later one. Calls thus cannot recurse.
    std::vector<const Helper*> of;
    for (const auto& h : helpers_)
      if (h->t == t) of.push_back(h.get());
    if (!of.empty()) return std::make_shared<HelperCall>(Pick(of), E(t, d), E(kInt, d));
  }
  if (Chance(8)) return std::make_shared<Ternary>(E(kBool, d), E(t, d), E(t, d));
  // Two plain locals: the shape the fused forms of the lowering take.
  if ((t == kInt || t == kLong || t == kFloat || t == kDouble) && Chance(20)) {
    PlaceP x = SimpleLocal(t), y = SimpleLocal(t);
    if (x && y) {
      // Division is offered to float and double only: a plain int or long local may be zero, and
      // that would fail at a place where no failure is planned.
      std::vector<std::string> ops = {"+", "-", "*"};
      if (t == kFloat || t == kDouble) ops.push_back("/");
      return std::make_shared<BinaryExpr>(Pick(ops), std::make_shared<Read>(x), std::make_shared<Read>(y));
    }
  }
  if (t == kBool && Chance(15)) {
    const Ty k = Pick(std::vector<Ty>{kInt, kLong, kFloat, kDouble});
    PlaceP x = SimpleLocal(k), y = SimpleLocal(k);
    static const std::vector<std::string> compares = {"<", "<=", ">", ">=", "==", "!="};
    if (x && y) return std::make_shared<Compare>(Pick(compares), std::make_shared<Read>(x), std::make_shared<Read>(y));
  }
  if (ctx_.scope == Scope::kEntry && Chance(6))
    for (const auto& [name, type] : closures_)
      if (type == t) {
        // The closure's declaration captures the v_ local of its type, so both names have to be
        // marked, or the declared closure would name a local that is not there.
        used_.insert(name);
        used_.insert(std::string("v_") + kTypeNames[t]);
        return std::make_shared<ClosureCall>(name, t);
      }
  switch (t) {
    case kInt: {
      // Picks 0 to 4 give a binary operator. Pick 11, and pick 10 outside the entry, match nothing
      // and reach the read of a place at the end.
      const int pick = R(12);
      if (pick < 5) {
        static const std::vector<std::string> ops = {"+", "-", "*", "&", "|", "^", "+", "-", "*"};
        return std::make_shared<BinaryExpr>(Pick(ops), E(t, d), E(t, d));
      }
      if (pick == 5) {
        // Never by zero: the divisor is odd.
        return std::make_shared<BinaryExpr>(
            Chance(50) ? "/" : "%", E(t, d),
            std::make_shared<BinaryExpr>("|", E(t, d), std::make_shared<Literal>(Int(1), "1")));
      }
      if (pick == 6) {
        // The count is a literal from 0 to 31, inside the range where masking it to five bits
        // changes nothing.
        const int32_t k = R(32);
        return std::make_shared<BinaryExpr>(Chance(50) ? "<<" : ">>", E(t, d),
                                            std::make_shared<Literal>(Int(k), std::to_string(k)));
      }
      if (pick == 7) return std::make_shared<Unary>(Chance(50) ? "-" : "~", E(t, d));
      if (pick == 8) return Converted(kInt, kFloat, d);
      if (pick == 9) return std::make_shared<StringLength>(E(kString, d));
      if (pick == 10 && ctx_.scope == Scope::kEntry) {
        const int form = R(4);
        if (form == 0) return std::make_shared<FixedCall>(FixedCall::kVirtual, "ob", "ob", E(kInt, d));
        if (form == 1) return std::make_shared<FixedCall>(FixedCall::kInterface, "oi", "oi", E(kInt, d));
        if (form == 2) return std::make_shared<FixedCall>(FixedCall::kFunctionValue, "fv", "", E(kInt, d));
        return std::make_shared<FieldOf>(
            std::make_shared<ObjectSum>(cls_, std::make_shared<Read>(std::make_shared<Local>("o", kObj)),
                                        std::make_shared<Read>(std::make_shared<Local>("o2", kObj))));
      }
      break;
    }
    case kLong: {
      const int pick = R(6);
      if (pick < 3) {
        static const std::vector<std::string> ops = {"+", "-", "*", "&", "|", "^"};
        return std::make_shared<BinaryExpr>(Pick(ops), E(t, d), E(t, d));
      }
      if (pick == 3)
        return std::make_shared<BinaryExpr>(
            Chance(50) ? "/" : "%", E(t, d),
            std::make_shared<BinaryExpr>("|", E(t, d), std::make_shared<Literal>(Long(1), "1L")));
      if (pick == 4) return std::make_shared<Unary>("-", E(t, d));
      return Converted(kLong, kInt, d);
    }
    case kFloat:
    case kDouble: {
      const int pick = R(6);
      if (pick < 4) {
        std::vector<std::string> ops = {"+", "-", "*", "/"};
        // Only a double gets the remainder; Binary has no case for it among the floats.
        if (t == kDouble) ops.push_back("%");
        return std::make_shared<BinaryExpr>(Pick(ops), E(t, d), E(t, d));
      }
      // A double has no Neg: 0 - x in its place.
      if (pick == 4 && t == kFloat) return std::make_shared<Unary>("-", E(t, d));
      if (pick == 4) return std::make_shared<BinaryExpr>("-", Lit(kDouble), E(t, d));
      if (t == kFloat) return Converted(kFloat, kInt, d);
      break;
    }
    case kBool: {
      const int pick = R(6);
      if (pick < 3) {
        static const std::vector<Ty> kinds = {kInt, kLong, kFloat, kDouble, kFloat, kDouble};
        static const std::vector<std::string> ops = {"<", "<=", ">", ">=", "==", "!="};
        const Ty k = Pick(kinds);
        return std::make_shared<Compare>(Pick(ops), E(k, d), E(k, d));
      }
      if (pick == 3) {
        const Ty k = Pick(std::vector<Ty>{kBool, kChar, kString});
        // These kinds are compared for equality only, so no ordering of bools, chars or strings is
        // asked of the model.
        return std::make_shared<Compare>(Chance(50) ? "==" : "!=", E(k, d), E(k, d));
      }
      if (pick == 4) return std::make_shared<Logic>(Chance(50), E(kBool, d), E(kBool, d));
      return std::make_shared<Unary>("!", E(kBool, d));
    }
    case kString: {
      if (Chance(50)) return std::make_shared<BinaryExpr>("+", E(t, d), E(t, d));
      Ty k = AnyType();
      if (!Printable(k)) k = kInt;
      return std::make_shared<Interpolated>("i", E(k, d));
    }
    case kVec2:
    case kVec3:
    case kVec4:
      // Two in five become a sum or difference of vectors; the rest fall through to a constructor
      // call with an expression for each component.
      if (Chance(40)) return std::make_shared<BinaryExpr>(Chance(50) ? "+" : "-", E(t, d), E(t, d));
      [[fallthrough]];
    case kPoint:
    case kRect:
    case kColor:
    case kAabb: {
      std::vector<ExprP> args;
      for (const Component& c : ComponentsOf(t)) args.push_back(E(c.type, d));
      return std::make_shared<Construct>(t, std::move(args));
    }
    default:
      break;
  }
  if (PlaceP p = AnyPlace(t, false)) return std::make_shared<Read>(p);
  return Lit(t);
}

// A test whose extra condition does not hold passes the draw on to the tests below it: in a
// helper, a pick of 5 cannot print and becomes an assignment. A draw that suits nothing is
// repeated. This always ends, because every scope has something to assign to.
StmtP Generator::S(int depth) {
  const int pick = R(100);
  const bool entry = ctx_.scope == Scope::kEntry;
  if (pick < 14 && ctx_.scope != Scope::kHelper) {
    auto p = std::make_shared<Print>();
    p->tag = "p" + std::to_string(tags_++);
    const int count = 1 + R(3);
    for (int k = 0; k < count; ++k) {
      Ty t = AnyType();
      if (!Printable(t)) t = kFloat;
      p->parts.push_back(E(t, 2));
    }
    return p;
  }
  if (pick < 40) {
    const Ty t = DataType();
    // A b2AABB as a whole is not assigned, though one of its bounds or their floats may be. When
    // no place can be written, the whole statement is drawn anew with another type.
    PlaceP place = t == kAabb ? nullptr : AnyPlace(t, true);
    if (!place) return S(depth);
    auto a = std::make_shared<Assign>();
    a->place = place;
    a->op = "=";
    if (Chance(50)) {
      std::vector<std::string> ops;
      // Each list may name only operators that Binary knows for the type, since Assign runs them
      // through it. A kind with an empty list keeps the plain "=".
      if (t == kInt) ops = {"+=", "-=", "*=", "&=", "|=", "^=", "<<=", ">>=", "/=", "%="};
      if (t == kLong) ops = {"+=", "-=", "*=", "&=", "|=", "^=", "/=", "%="};
      if (t == kFloat) ops = {"+=", "-=", "*=", "/="};
      if (t == kDouble) ops = {"+=", "-=", "*=", "/=", "%="};
      if (t == kString || t == kVec2 || t == kVec3 || t == kVec4) ops = {"+="};
      if (t == kVec2 || t == kVec3 || t == kVec4) ops.push_back("-=");
      if (!ops.empty()) a->op = Pick(ops);
    }
    if (a->op == "<<=" || a->op == ">>=") {
      const int32_t k = R(32);
      a->value = std::make_shared<Literal>(Int(k), std::to_string(k));
    } else if (a->op == "/=" || a->op == "%=") {
      // Int and long divisors are made odd with `| 1` and so are never zero: 4 | 1 is 5. Floats
      // and doubles need no such care, as their division does not fail.
      a->value = t == kInt    ? std::make_shared<BinaryExpr>("|", E(t, 2), std::make_shared<Literal>(Int(1), "1"))
                 : t == kLong ? std::make_shared<BinaryExpr>("|", E(t, 2), std::make_shared<Literal>(Long(1), "1L"))
                              : E(t, 2);
    } else {
      a->value = E(t, 3);
    }
    return a;
  }
  if (pick < 48) {
    const Ty t = Chance(70) ? kInt : kLong;
    PlaceP place = AnyPlace(t, true);
    if (!place) return S(depth);
    auto s = std::make_shared<StepStmt>();
    s->place = place;
    s->up = Chance(50);
    return s;
  }
  if (depth > 0 && pick < 58) {
    auto s = std::make_shared<If>();
    s->cond = E(kBool, 3);
    // Blocks inside a statement get one depth less, and at depth 0 only statements without a body
    // are made, which ends the nesting.
    s->then = Body(1 + R(3), depth - 1);
    if (Chance(50)) s->otherwise = Body(1 + R(2), depth - 1);
    return s;
  }
  if (depth > 0 && pick < 68 && ctx_.loopDepth < 2) {
    auto s = std::make_shared<Loop>();
    s->var = "j" + std::to_string(loops_++);
    s->count = 1 + R(4);
    s->asWhile = Chance(40);
    ++ctx_.loopDepth;
    // The counter is visible only while the body is made: pushed before it and popped after it, so
    // no later statement can name a variable that is out of scope. The added jump is made in
    // between because its condition may read the counter.
    ctx_.loopVars.push_back({s->var, kInt});
    s->body = Body(1 + R(4), depth - 1);
    if (Chance(50)) {
      auto j = LoopJump();
      // Any position is possible, from before the first statement to after the last, which is why
      // the size gets 1 added.
      s->body.insert(s->body.begin() + R(static_cast<int>(s->body.size()) + 1), j);
    }
    ctx_.loopVars.pop_back();
    --ctx_.loopDepth;
    return s;
  }
  if (depth > 0 && pick < 73 && entry && ctx_.loopDepth < 2) {
    auto s = std::make_shared<Foreach>();
    const Ty t = DataType();
    s->var = "x" + std::to_string(loops_++);
    s->array = std::string("a_") + kTypeNames[t];
    // The array is named here directly and not through Base, so it has to be recorded here to be
    // declared.
    used_.insert(s->array);
    ++ctx_.loopDepth;
    ctx_.loopVars.push_back({s->var, t});
    s->body = Body(1 + R(3), depth - 1);
    if (Chance(40)) {
      auto j = LoopJump();
      s->body.insert(s->body.begin() + R(static_cast<int>(s->body.size()) + 1), j);
    }
    ctx_.loopVars.pop_back();
    --ctx_.loopDepth;
    return s;
  }
  if (depth > 0 && pick < 78) {
    auto s = std::make_shared<Switch>();
    // The low two bits of an int are 0 to 3 for negative numbers too: -5 & 3 is 3. The subject
    // therefore always lies among the four values the labels are drawn from.
    s->subject = std::make_shared<BinaryExpr>("&", E(kInt, 2), std::make_shared<Literal>(Int(3), "3"));
    std::vector<int32_t> values = {0, 1, 2, 3};
    std::shuffle(values.begin(), values.end(), rng_);
    const int cases = 1 + R(3);
    size_t at = 0;
    // Labels are dealt from the shuffled four values, each used at most once, so no two cases
    // share one. When two cases have taken two labels each, the values are gone and the third case
    // is not made.
    for (int c = 0; c < cases && at < values.size(); ++c) {
      std::vector<int32_t> labels = {values[at++]};
      if (Chance(30) && at < values.size()) labels.push_back(values[at++]);
      s->labels.push_back(labels);
      s->cases.push_back(Body(1 + R(2), depth - 1));
    }
    s->otherwise = Body(1, depth - 1);
    return s;
  }
  if (pick < 82 && ctx_.scope != Scope::kMethod && ctx_.loopDepth > 0) {
    return LoopJump();
  }
  if (pick < 84 && ctx_.scope == Scope::kHelper) {
    auto j = std::make_shared<Jump>();
    j->flow = Flow::kReturn;
    j->cond = E(kBool, 2);
    j->value = E(ctx_.helperType, 2);
    return j;
  }
  if (pick < 86 && entry && ctx_.loopDepth == 0 && Chance(30)) {
    auto j = std::make_shared<Jump>();
    j->flow = Flow::kReturn;
    j->cond = E(kBool, 2);
    return j;
  }
  if (pick < 90 && entry && depth > 0) {
    auto s = std::make_shared<ShortCircuit>();
    s->fn = "T" + std::to_string(n_);
    s->isAnd = Chance(50);
    s->left = E(kBool, 2);
    s->k = sc_++;
    s->right = Chance(50);
    s->body = Body(1, depth - 1);
    return s;
  }
  if (pick < 94 && entry && !methods_.empty()) {
    auto c = std::make_shared<MethodCall>();
    c->m = Pick(methods_).get();
    c->object = Chance(60) ? "o" : "o2";
    c->arg = E(c->m->t, 2);
    return c;
  }
  if (pick < 96 && entry && ctx_.loopDepth == 0 && !closures_.empty()) {
    auto c = std::make_shared<Capture>();
    const auto& [name, t] = Pick(closures_);
    c->closure = name;
    c->t = t;
    c->local = std::string(Chance(50) ? "v_" : "w_") + kTypeNames[t];
    used_.insert(c->local);
    used_.insert(name);
    // The declaration of the closure captures v_ even when this statement captures w_, so the v_
    // local is needed in both cases.
    used_.insert(std::string("v_") + kTypeNames[t]);
    return c;
  }
  if (pick < 98 && entry && ctx_.loopDepth == 0) {
    auto a = std::make_shared<ObjectAssign>();
    a->local = Chance(50) ? "o" : "o2";
    const int form = R(4);
    if (form == 3) {
      // Not read by the model: the static only holds the object.
      a->local = cls_ + ".keep";
      a->value = std::make_shared<Read>(std::make_shared<Local>(Chance(50) ? "o" : "o2", kObj));
    }
    if (form == 0) a->value = std::make_shared<NewObject>(cls_);
    if (form == 1) a->value = std::make_shared<Read>(std::make_shared<Local>(a->local == "o" ? "o2" : "o", kObj));
    if (form == 2)
      a->value = std::make_shared<ObjectSum>(cls_, std::make_shared<Read>(std::make_shared<Local>("o", kObj)),
                                             std::make_shared<Read>(std::make_shared<Local>("o2", kObj)));
    return a;
  }
  return S(depth);
}

Block Generator::Body(int count, int depth) {
  Block b;
  for (int k = 0; k < count; ++k) b.push_back(S(depth));
  return b;
}

std::string Generator::HelperText(const Helper& h) {
  std::string text;
  // Lines are numbered from 0 within this text alone, and the batch adjusts only failure lines of
  // the entry. A helper's body must therefore hold nothing that can fail; its odd divisors and its
  // lack of objects and arrays see to that. The same goes for MethodText.
  int next = 0;
  const std::string ty = kTypeNames[h.t];
  Line(text, next, 1, "static " + ty + " " + h.name + "(" + ty + " a, int b) {");
  Line(text, next, 2, ty + " r = a;");
  WriteBlock(h.body, text, next, 2);
  Line(text, next, 2, "return " + h.result->Text() + ";");
  Line(text, next, 1, "}");
  return text;
}

std::string Generator::MethodText(const Method& m) {
  std::string text;
  int next = 0;
  Line(text, next, 1, std::string("void ") + m.name + "(" + kTypeNames[m.t] + " a) {");
  WriteBlock(m.body, text, next, 2);
  Line(text, next, 1, "}");
  return text;
}

Program Generator::Make() {
  Program p;
  p.entry = "E" + std::to_string(n_);
  // Helpers first (each may call the ones before it), then methods.
  const int helpers = R(3);
  for (int k = 0; k < helpers; ++k) {
    auto h = std::make_unique<Helper>();
    h->name = "H" + std::to_string(n_) + "_" + std::to_string(k);
    do h->t = DataType();
    while (h->t == kAabb);
    // Starts from a clean context, so no loop variable or type is left over from the function
    // before.
    ctx_ = Context();
    ctx_.scope = Scope::kHelper;
    ctx_.helperType = h->t;
    h->body = Body(1 + R(4), 2);
    h->result = E(h->t, 2);
    helpers_.push_back(std::move(h));
  }
  const int methods = R(3);
  for (int k = 0; k < methods; ++k) {
    auto m = std::make_unique<Method>();
    m->name = "M" + std::to_string(n_) + "_" + std::to_string(k);
    do m->t = DataType();
    while (m->t == kAabb);
    ctx_ = Context();
    ctx_.scope = Scope::kMethod;
    ctx_.helperType = m->t;
    m->body = Body(1 + R(4), 2);
    methods_.push_back(std::move(m));
  }
  ctx_ = Context();
  std::vector<Ty> kinds;
  for (int t = 0; t <= kAabb; ++t) kinds.push_back(static_cast<Ty>(t));
  // At most one closure for each kind, each with an even chance. The list is filled only now,
  // after the helpers and methods, and serves the entry alone.
  for (Ty t : kinds)
    if (t != kBool && t != kChar && t != kAabb && Chance(50))
      closures_.push_back({std::string("g_") + kTypeNames[t], t});

  used_.insert({"a_int", "a_string", "v_int", "v_long"});  // the failing checks' own
  Block statements = Body(4 + R(10), 3);
  // In three of ten programs the entry ends with a statement that is meant to fail. It comes last
  // because nothing after it would run.
  if (Chance(30)) {
    const int form = R(4);
    if (form == 0) {
      // Gives 3, 4 or 5, or else -1 or -2: just outside the three elements at either end.
      const int32_t k = Chance(50) ? kArrayLength + R(3) : -1 - R(2);
      auto print = std::make_shared<Print>();
      print->tag = "f";
      print->parts.push_back(std::make_shared<Read>(
          std::make_shared<Element>("a_int", std::make_shared<Literal>(Int(k), "(" + std::to_string(k) + ")"), kInt)));
      statements.push_back(print);
    } else if (form == 1) {
      auto clear = std::make_shared<ObjectAssign>();
      // The first statement sets o2 to null and the second reads a field through it, so the
      // failure is expected at the line of the second.
      clear->local = "o2";
      Val null = Zero(kObj);
      clear->value = std::make_shared<Literal>(null, "null");
      statements.push_back(clear);
      auto print = std::make_shared<Print>();
      print->tag = "f";
      const Ty t = Chance(50) ? kInt : kFloat;
      used_.insert(std::string("f_") + kTypeNames[t]);
      print->parts.push_back(std::make_shared<Read>(std::make_shared<Field>("o2", t)));
      statements.push_back(print);
    } else if (form == 2) {
      const Ty t = Chance(50) ? kInt : kLong;
      auto print = std::make_shared<Print>();
      print->tag = "f";
      // The same local minus itself is zero for any value, so the division fails at run time while
      // the divisor is still an expression that reads a variable.
      ExprP x = std::make_shared<Read>(std::make_shared<Local>(std::string("v_") + kTypeNames[t], t));
      print->parts.push_back(std::make_shared<BinaryExpr>("/", E(t, 1), std::make_shared<BinaryExpr>("-", x, x)));
      statements.push_back(print);
    } else {
      // In a loop: the element past the end is reached on the last turn.
      auto loop = std::make_shared<Loop>();
      loop->var = "j" + std::to_string(loops_++);
      // The index is j + 1. With three elements, j = 0 and j = 1 print elements 1 and 2, and j = 2
      // asks for element 3 and fails, so two printed lines come before the failure.
      loop->count = kArrayLength + 1;
      auto print = std::make_shared<Print>();
      print->tag = "f";
      print->parts.push_back(std::make_shared<Read>(std::make_shared<Element>(
          "a_string",
          std::make_shared<BinaryExpr>("+", std::make_shared<Read>(std::make_shared<Local>(loop->var, kInt)),
                                       std::make_shared<Literal>(Int(1), "1")),
          kString)));
      loop->body.push_back(print);
      statements.push_back(loop);
    }
  }

  // The model's frame, and the entry's declarations as they set it up.
  Frame frame;
  Env env;
  std::map<std::string, Val> statics;
  env.out = &p.lines;
  env.statics = &statics;
  env.frame = &frame;
  std::string body;
  // Counts the lines of the declarations. The statements are numbered on from here, so a failure
  // line is correct only if every declaration goes through `declare`.
  int line = 0;
  const auto declare = [&](const std::string& s) { Line(body, line, 2, s); };
  for (Ty t : kinds) {
    const std::string ty = kTypeNames[t];
    for (const char* prefix : {"v_", "w_"}) {
      if (!Used(prefix + ty)) continue;
      // The same literal gives the value in the model's frame and the text of the declaration, so
      // both sides start equal.
      ExprP v = Lit(t);
      frame.vars[prefix + ty] = v->Eval(env);
      declare(ty + " " + prefix + ty + " = " + v->Text() + ";");
    }
    if (Used("a_" + ty)) {
      auto array = std::make_shared<std::vector<Val>>();
      std::string elements;
      for (int k = 0; k < kArrayLength; ++k) {
        ExprP v = Lit(t);
        array->push_back(v->Eval(env));
        elements += (k ? ", " : "") + v->Text();
      }
      frame.arrays["a_" + ty] = array;
      declare(ty + "[] a_" + ty + " = [" + elements + "];");
    }
    // Must exclude the same kinds as Chosen does when it offers a map value.
    if (t != kChar && t != kAabb && Used("m_" + ty)) {
      auto map = std::make_shared<std::map<std::string, Val>>();
      declare("Map<string, " + ty + "> m_" + ty + " = [:];");
      for (const char* key : {"k0", "k1"}) {
        ExprP v = Lit(t);
        (*map)[key] = v->Eval(env);
        declare("m_" + ty + "[\"" + key + "\"] = " + v->Text() + ";");
      }
      frame.maps["m_" + ty] = map;
    }
  }
  for (const char* name : {"o", "o2"}) {
    frame.vars[name] = NewObject(cls_).Eval(env);
    declare(cls_ + " " + name + " = new " + cls_ + "();");
  }
  // Both names hold the object that o has now. When a statement sets o to another object later, ob
  // and oi still refer to the first one, in the model as in the program.
  frame.vars["ob"] = frame.vars["o"];
  frame.vars["oi"] = frame.vars["o"];
  declare(base_ + " ob = o;");
  declare(iface_ + " oi = o;");
  declare("Func<int, int> fv = (int z) => z * 5 + 1;");
  for (const auto& [name, t] : closures_) {
    if (!Used(name)) continue;
    const std::string local = std::string("v_") + kTypeNames[t];
    // Runs after the locals are set up, as the declaration captures v_ at that moment. Statements
    // may capture again later.
    frame.vars[name] = frame.vars[local];
    declare(std::string("Func<int, ") + kTypeNames[t] + "> " + name + " = [" + local + "] (int z) => " + local + ";");
  }
  // The text: classes, then P's functions; the entry's lines are numbered
  // where the batch puts them.
  std::string& c = p.classes;
  c += "interface " + iface_ + " { int Q(int k); }\n";
  c += "class D" + std::to_string(n_) + " { static string name = \"d\"; }\n";
  c += "class " + base_ + " { int v; virtual int Get(int k) { return v + k; } }\n";
  c += "class " + cls_ + " : " + base_ + ", " + iface_ + " {\n";
  for (Ty t : kinds) {
    const std::string ty = kTypeNames[t];
    const std::string init = t == kChar ? " = 'a'" : "";
    // f_int is declared even when no place used it, because the property, the indexer, Get, Q and
    // Add below all work on it.
    if (Used("f_" + ty) || t == kInt) c += "  " + ty + " f_" + ty + init + ";\n";
    if (Used("s_" + ty)) c += "  static " + ty + " s_" + ty + init + ";\n";
    if (!Used("SP_" + ty)) continue;
    c += "  static " + ty + " sp_" + ty + init + ";\n";
    if (t != kAabb)
      c += "  static " + ty + " SP_" + ty + " { get { return " + cls_ + ".sp_" + ty + "; } set { " + cls_ + ".sp_" +
           ty + " = newValue; } }\n";
  }
  // An object kept in a static outlives the run; its destructor writes
  // another class's static at unloading.
  c += "  static " + cls_ + " keep;\n";
  c += "  ~" + cls_ + " { D" + std::to_string(n_) + ".name = \"gone\"; }\n";
  // The bodies from here to Add are what Property, Indexer, FixedCall and ObjectSum compute in the
  // model. Changing a formula here means changing its Eval too.
  c += "  int Pr { get { return f_int * 2; } set { f_int = newValue + 1; } }\n";
  c += "  int IndexInt(int k) { return f_int + k; }\n";
  c += "  void NewindexInt(int k, int x) { f_int = x - k; }\n";
  c += "  override int Get(int k) { return f_int * 3 + k; }\n";
  c += "  int Q(int k) { return f_int - k; }\n";
  c += "  " + cls_ + " Add(" + cls_ + " b) { " + cls_ + " r = new " + cls_ +
       "(); r.f_int = f_int + b.f_int; return r; }\n";
  for (const auto& m : methods_) c += MethodText(*m);
  c += "}\n";

  std::string& t = p.text;
  // The right operand of the ShortCircuit statements: it prints its number and returns the value
  // it was given, which is what that statement's Exec adds to the output.
  t += "  static bool T" + std::to_string(n_) + "(int k, bool v) { Debug.Print(\"sc ${k}\"); return v; }\n";
  for (const auto& h : helpers_) t += HelperText(*h);
  t += "  static void " + p.entry + "() {\n" + body;
  // Statement lines count from the entry's first declaration; the batch
  // shifts them to where the entry lands.
  int next = line + 1;
  // Writing the statements also gives them their line numbers, so this must come before the run
  // below. With 9 declaration lines the first statement has number 10.
  for (const StmtP& s : statements) s->Write(t, next, 2);
  t += "  }\n";
  p.modelError.clear();
  try {
    RunBlock(statements, env);
  } catch (const Located& f) {
    p.failed = true;
    p.lines.push_back(f.message);
    // What was printed before the failure stays in the list, and the message and this line follow
    // it. The number is still relative to the entry; MakeBatch turns it into a line of the whole
    // source.
    p.lines.push_back("P::" + p.entry + "+0x.. line " + std::to_string(f.line) + "+..");
  } catch (const std::exception& e) {
    // The step limit, an overlong string or a name the model does not know ends here, and the
    // program is not used.
    p.modelError = e.what();
  }
  return p;
}

// ---- running them -----------------------------------------------------------------

struct Batch {
  std::string source;
  // Runs parallel to expected: the k-th entry must print the k-th text. Programs that were left
  // out are in neither.
  std::vector<std::string> entries;
  std::vector<std::string> expected;  // per entry, its lines each ended by a newline
  int skipped = 0;                    // programs the model gave up on
};

// Programs [first, first + count) of `seed`, as one source text.
Batch MakeBatch(uint64_t seed, int first, int count) {
  std::vector<Program> programs;
  Batch b;
  for (int k = first; k < first + count; ++k) {
    // The generator's seed depends only on the batch's seed and the program's number: seed 1 and
    // number 5 give 1000008. A program is thus the same whichever batch it falls into.
    Program p = Generator(seed * 1000003u + static_cast<uint64_t>(k), k).Make();
    if (!p.modelError.empty()) {
      ++b.skipped;
      continue;
    }
    programs.push_back(std::move(p));
  }
  for (const Program& p : programs) b.source += p.classes;
  b.source += "class P {\n";
  // Counts the lines before P's first function. All classes come first, so this holds for every
  // program in the batch.
  const int classLines = static_cast<int>(std::count(b.source.begin(), b.source.end(), '\n'));
  int at = classLines;
  // Matches only at the end of a line and in the form Make writes for a failure, so that ordinary
  // printed lines are copied as they are.
  static const std::regex lineOf(" line (-?[0-9]+)\\+\\.\\.$");
  for (const Program& p : programs) {
    // The entry's statements were numbered from 1 at the line after its
    // head; the head is its text's line `head`.
    const size_t entryAt = p.text.find("  static void " + p.entry + "()");
    const int head = static_cast<int>(std::count(p.text.begin(), p.text.begin() + static_cast<long>(entryAt), '\n'));
    const int shift = at + head + 1;
    std::string expected;
    for (const std::string& line : p.lines) {
      std::smatch m;
      if (std::regex_search(line, m, lineOf)) {
        expected += line.substr(0, static_cast<size_t>(m.position(0))) + " line " +
                    std::to_string(std::stoi(m[1]) + shift) + "+..\n";
      } else {
        expected += line + "\n";
      }
    }
    b.source += p.text;
    // Moves on by all the lines of this program's functions, so that the next program's shift
    // starts where its text does.
    at += static_cast<int>(std::count(p.text.begin(), p.text.end(), '\n'));
    b.entries.push_back(p.entry);
    b.expected.push_back(expected);
  }
  b.source += "}\n";
  return b;
}

// A NaN's sign is the platform's (x86 makes 0/0 negative), not the
// language's: both print as nan here.
std::string WithoutNanSigns(std::string s) {
  // The search goes on from the same position after the sign is erased; the text there is now
  // "nan", so each match is handled once and the loop ends.
  for (size_t at = s.find("-nan"); at != std::string::npos; at = s.find("-nan", at)) s.erase(at, 1);
  return s;
}

// Holds the lowering setting for one block and sets it to kAll at the end, also when the block is
// left by an exception. It does not bring back an earlier setting, so these scopes are not for
// nesting.
class LoweringScope {
 public:
  explicit LoweringScope(LoweringForms forms) { SetLoweringForms(forms); }
  ~LoweringScope() { SetLoweringForms(LoweringForms::kAll); }
};

// Runs the batch every way with both instruction sets; the differences
// from the model, one text per program and way.
std::vector<std::string> Differences(const Batch& b) {
  std::vector<std::string> found;
  static const std::regex line(" line [0-9]+\\+");
  for (const LoweringForms forms : {LoweringForms::kAll, LoweringForms::kPlainOnly}) {
    LoweringScope scope(forms);
    const char* set = forms == LoweringForms::kAll ? "every instruction form" : "the plain instructions";
    for (const ProgramWay& way : kProgramWays) {
      const auto started = std::chrono::steady_clock::now();
      const ProgramOutcome outcome = way.run(b.source, b.entries);
      if (std::getenv("KES_TAVRO_ORACLE_TIMES") != nullptr)
        std::printf("oracle: %s, %s: %.3f s\n", way.name, set,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      if (!outcome.errors.empty()) {
        found.push_back(std::string(way.name) + ", " + set + ": does not compile:\n" + JoinedLines(outcome.errors));
        // Without compiled code there are no runs to compare, so the errors are reported once for
        // this way and the next way is tried.
        continue;
      }
      const bool stored = way.run == &RunStored;
      for (size_t k = 0; k < b.entries.size() && k < outcome.runs.size(); ++k) {
        std::string expected = b.expected[k];
        if (stored) expected = std::regex_replace(expected, line, " line -1+");
        // Signs of NaNs are removed on both sides, since the model's own arithmetic has the
        // platform's sign as well.
        if (WithoutNanSigns(outcome.runs[k]) != WithoutNanSigns(expected))
          found.push_back(b.entries[k] + ", " + way.name + ", " + set + ":\nexpected:\n" + expected + "printed:\n" +
                          outcome.runs[k]);
      }
    }
  }
  return found;
}

constexpr int kProgramsPerBatch = 12;
// Together with the range of the instantiation below this fixes the suite's programs: parameters 0
// to 3 with 8 programs each are numbers 0 to 31.
constexpr int kSuitePrograms = 8;  // per test of the suite's seeds

class TavroOracle : public ::testing::TestWithParam<int> {};

// The fixed seeds: each batch's programs printed what the model says, every
// way and with both instruction sets.
TEST_P(TavroOracle, ProgramsPrintWhatTheModelSays) {
  const Batch b = MakeBatch(20261226, GetParam() * kSuitePrograms, kSuitePrograms);
  // A program the model gives up on would quietly shrink what the suite checks, so with the fixed
  // seeds none may be skipped. The long run only counts them.
  EXPECT_EQ(b.skipped, 0);
  if (std::getenv("KES_TAVRO_ORACLE_SHOW") != nullptr) {
    std::printf("%s", b.source.c_str());
    for (const std::string& e : b.expected) std::printf("----\n%s", e.c_str());
  }
  const std::vector<std::string> found = Differences(b);
  for (const std::string& f : found) ADD_FAILURE() << f;
  // The source is added once after all the differences, as every one of them refers to the same
  // batch.
  if (!found.empty()) ADD_FAILURE() << "the programs:\n" << b.source;
}

INSTANTIATE_TEST_SUITE_P(Seeds, TavroOracle, ::testing::Range(0, 4));

// The long run: KES_TAVRO_ORACLE_PROGRAMS programs of KES_TAVRO_ORACLE_SEED
// from number KES_TAVRO_ORACLE_FIRST (0) on; each differing batch's source
// and report go into the folder KES_TAVRO_ORACLE_FINDINGS when it is set.
TEST(TavroOracleLongRun, ProgramsPrintWhatTheModelSays) {
  const char* programs = std::getenv("KES_TAVRO_ORACLE_PROGRAMS");
  if (programs == nullptr) GTEST_SKIP() << "KES_TAVRO_ORACLE_PROGRAMS not set";
  const char* seedText = std::getenv("KES_TAVRO_ORACLE_SEED");
  const char* findings = std::getenv("KES_TAVRO_ORACLE_FINDINGS");
  const char* firstText = std::getenv("KES_TAVRO_ORACLE_FIRST");
  const uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 1;
  const int start = firstText != nullptr ? std::atoi(firstText) : 0;
  // The number after the last program, not the count. Starting at 24 with 36 programs gives 60,
  // and the batches begin at 24, 36 and 48.
  const int total = start + std::atoi(programs);
  int ran = 0, differing = 0, skipped = 0;
  for (int first = start; first < total; first += kProgramsPerBatch) {
    // The last batch is cut to what is left, so exactly the asked number of programs is generated
    // even when it is no multiple of the batch size.
    const Batch b = MakeBatch(seed, first, std::min(kProgramsPerBatch, total - first));
    skipped += b.skipped;
    ran += static_cast<int>(b.entries.size());
    const std::vector<std::string> found = Differences(b);
    if (!found.empty()) {
      ++differing;
      // Only the first difference goes into the test's output, to keep a long run readable; the
      // report file gets all of them.
      ADD_FAILURE() << "seed " << seed << " batch from " << first << ": " << found.front();
      if (findings != nullptr) {
        std::ofstream(std::string(findings) + "/seed" + std::to_string(seed) + "_" + std::to_string(first) + ".tav")
            << b.source;
        std::ofstream report(std::string(findings) + "/seed" + std::to_string(seed) + "_" + std::to_string(first) +
                             ".txt");
        for (const std::string& f : found) report << f << "\n";
      }
    }
    // Prints the progress after every tenth batch, the first time for the batch that starts
    // between 108 and 119.
    if ((first / kProgramsPerBatch) % 10 == 9)
      std::printf("oracle: seed %llu, %d programs run, %d batches differ\n", static_cast<unsigned long long>(seed), ran,
                  differing);
  }
  std::printf("oracle: seed %llu, %d programs run, %d skipped by the model, %d batches differ\n",
              static_cast<unsigned long long>(seed), ran, skipped, differing);
}

}  // namespace
}  // namespace oracle_test
