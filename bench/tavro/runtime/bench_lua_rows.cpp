// Rows against Lua 5.3 in the same process, each program compiled from a
// tree against the start-up declarations and the same program in Lua:
// - "concat": s = s + "ab", 20,000 times, from the empty string;
// - "int_map": 20,000 int keys (i * 7, so Lua keeps them in its hash part)
//   set in a Map<int,int>, then each read back and summed;
// - "two_locals": a loop whose arithmetic has no constant operand
//   (total = total + i; other = other - total), 1,000,000 rounds;
// - "int_array": an int array filled with Add, each element changed in
//   place, then summed, 200,000 elements;
// - "calls": a function of two arguments called 1,000,000 times;
// - "fib": the recursive fib(25);
// - "deep": a recursion 100,000 calls deep and back, 10 times;
// - "objects": a small object (one int field) made, written and read, and
//   let go, 200,000 times.
// Rows written as Tavro source, compiled to the stored text and loaded by the
// player's loader:
// - "string_map": 100,000 string keys inserted, read back, half removed and
//   all probed, 5 rounds;
// - "closures": a million closures made and called, then 5 million calls of
//   one;
// - "comparer_sort": 200,000 ints sorted with a comparison function;
// - "matrix": a 200 x 200 int matrix product over arrays of rows;
// - "dispatch": 3 million interface calls and 3 million virtual calls;
// - "mandelbrot_double" and "mandelbrot_float": a 128 x 128 Mandelbrot grid
//   of at most 50 steps a point, in doubles and in floats, no allocation
//   (the grid's points are exact in both, and no point's count differs
//   between the two; Lua has doubles only, so both rows meet the same Lua);
// - "particles": 200 particles in arrays of vec2, position += velocity
//   field by field and a bounce at the edges, 1,000 steps (the values stay
//   whole numbers, exact in floats and in Lua's doubles);
// - "nested_closures": a closure that counts its calls and returns a
//   closure capturing a closure (twice an adder), made and called a
//   million times;
// - "text_split": a text of 300 lines split into lines and fields, the
//   fields read and searched, a word replaced and the replacement searched
//   for, 300 rounds;
// - "state_machine": a state machine over a built-in enum with work in
//   each state, 3 million steps;
// - "long_hash": FNV-1a and xorshift on long, a million rounds;
// - "point_sort": 100,000 points sorted by x then y with a comparer;
// - "nbody": 32 objects with double fields pulled pairwise, 300 steps;
// - "enum_switch": five states of a built-in enum and a second switch
//   counting visits, 3 million steps;
// - "text_fields": a text of 2,000 lines split into lines and fields,
//   StartsWith, == on fields, Replace and IndexOf from an offset, 60 rounds;
// - "composed_closures": closures capturing closures and a shared counter
//   object, composed three deep and called 20 times, 50,000 rounds;
// - "entities": 300 entities behind an interface updated and scored, 1,000
//   frames;
// - "tokenizer": an expression of 400 terms tokenized and evaluated by
//   recursive descent, 200 rounds.
// LuaJIT's interpreter is a far anchor for the same Lua texts:
// `luajit -joff` on them, by hand.
// Counter "ratio" on the compiled rows: their processor time over Lua's
// (this thread's, so that a loaded machine's waits do not count), measured
// in alternation within the benchmark; "least_ratio" the same of each
// side's fastest round.
#include <benchmark/benchmark.h>

#include <ctime>
#include <lua.hpp>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "lua/support/lua_session.h"
#include "tavro/compiler/check_context.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/compiler/tree_serialize.h"
#include "tavro/compiler/var_node_index.h"
#include "tavro/frontend/tree_creator.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_calls.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/builtin_declarations.h"
#include "tavro/support/tree_builder.h"

namespace {

using namespace tavro_test;

// Processor time this thread has used, in milliseconds: 2 s and 500,000 ns give 2000.5. The
// starting point has no meaning here, so callers use only the difference between two readings.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The argument for the rows that pass no `rounds` of their own: concat and int_map.
constexpr lua_Integer kRounds = 20000;

// AgainstLua needs this shape from a Lua text: the chunk returns one function that takes n and
// returns an integer. Here n = 3 gives total 0, 1, 3 and other 0, -1, -4, so the result is -1. At
// 1,000,000 rounds total is 499,999,500,000, past 32 bits, which is why this row compares results
// at a small n only.
const char* const kLuaTwoLocals =
    "return function(n)\n"
    "  local total, other, i = 0, 0, 0\n"
    "  while i < n do total = total + i other = other - total i = i + 1 end\n"
    "  return total + other\n"
    "end\n";

// Lua arrays start at 1, so a[i + 1] here is a[i] in the Tavro tree, and a[#a + 1] appends. With n
// = 4 the elements 0, 1, 2, 3 become 0, 2, 4, 6 and the sum is 12, in general n * (n - 1).
const char* const kLuaIntArray =
    "return function(n)\n"
    "  local a, i, total = {}, 0, 0\n"
    "  while i < n do a[#a + 1] = i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do a[i + 1] = a[i + 1] + i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do total = total + a[i + 1] i = i + 1 end\n"
    "  return total\n"
    "end\n";

// add is a local function, so the loop reaches it as an upvalue and not through a lookup among the
// globals. The result is the sum of 0 to n - 1: 1,225 for n = 50.
const char* const kLuaCalls =
    "local function add(a, b) return a + b end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do total = add(total, i) i = i + 1 end\n"
    "  return total\n"
    "end\n";

// The chunk returns fib itself, so the row's argument is the Fibonacci index and not a count of
// rounds: 15 gives 610 and 25 gives 75,025.
const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "return fib\n";

// The + 1 after the inner call keeps it from being a tail call. For a tail call Lua would reuse
// one frame, and the row would no longer go deep. The result is 10 * n.
const char* const kLuaDeep =
    "local function depth(n) if n == 0 then return 0 end return depth(n - 1) + 1 end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < 10 do total = total + depth(n) i = i + 1 end\n"
    "  return total\n"
    "end\n";

// Returns the length, 2 * n, so the two sides compare lengths and not the strings. Lua strings are
// immutable: each round makes a new string and copies the old one into it, so the bytes copied
// grow with the square of n.
const char* const kLuaConcat =
    "return function(n)\n"
    "  local s, i = '', 0\n"
    "  while i < n do s = s .. 'ab' i = i + 1 end\n"
    "  return #s\n"
    "end\n";

// The table made in a round is unreachable after it, so the garbage collector's work is part of
// Lua's time. The result is the sum of 0 to n - 1.
const char* const kLuaObjects =
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do local c = {v = 0} c.v = i total = total + c.v i = i + 1 end\n"
    "  return total\n"
    "end\n";

// With n = 3 the keys are 0, 7 and 14 and the result is 0 + 1 + 2 = 3. A key missing in the second
// loop would read as nil and raise an error in the addition.
const char* const kLuaIntMap =
    "return function(n)\n"
    "  local m, i, total = {}, 0, 0\n"
    "  while i < n do m[i * 7] = i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do total = total + m[i * 7] i = i + 1 end\n"
    "  return total\n"
    "end\n";

// The keys are built once, ahead of the rounds, and each round fills a new map. A round adds n for
// the values read back, then the keys left after the even indices are removed, counted once by
// ContainsKey and once by Len. For n = 50 that is 50 + 25 + 25 = 100, so 500 over the five rounds.
const char* const kTavroStringMap = R"(class Row {
  static int Run(int n) {
    string[] keys = [];
    for (var i = 0; i < n; i++) { keys.Add("key${i}"); }
    int total = 0;
    for (var r = 0; r < 5; r++) {
      Map<string, int> m = [:];
      for (var i = 0; i < n; i++) { m[keys[i]] = i; }
      for (var i = 0; i < n; i++) { if (m[keys[i]] == i) { total++; } }
      for (var i = 0; i < n; i += 2) { m.Remove(keys[i]); }
      for (var i = 0; i < n; i++) { if (m.ContainsKey(keys[i])) { total++; } }
      total += m.Len();
    }
    return total;
  }
})";

// len is counted by hand because # does not count string keys. Setting a key to nil is how Lua
// removes it, so the last probe tests for nil. The result follows the Tavro text's arithmetic: 500
// for n = 50.
const char* const kLuaStringMap =
    "return function(n)\n"
    "  local keys = {}\n"
    "  for i = 0, n - 1 do keys[i + 1] = 'key' .. i end\n"
    "  local total = 0\n"
    "  for r = 1, 5 do\n"
    "    local m, len = {}, 0\n"
    "    for i = 0, n - 1 do m[keys[i + 1]] = i len = len + 1 end\n"
    "    for i = 0, n - 1 do if m[keys[i + 1]] == i then total = total + 1 end end\n"
    "    for i = 0, n - 1, 2 do m[keys[i + 1]] = nil len = len - 1 end\n"
    "    for i = 0, n - 1 do if m[keys[i + 1]] ~= nil then total = total + 1 end end\n"
    "    total = total + len\n"
    "  end\n"
    "  return total\n"
    "end\n";

// Adder returns a new closure over k at each call, so the first loop pays for making and calling
// closures and the second for calls alone. For n = 50 the first adds 1 to 50, which is 1,275, and
// the second counts x up to 250: 1,525 in all.
const char* const kTavroClosures = R"(class Row {
  static Func<int, int> Adder(int k) { return [k] (int x) => x + k; }
  static int Run(int n) {
    int total = 0;
    for (var i = 0; i < n; i++) {
      Func<int, int> f = Row.Adder(i % 100);
      total += f(1);
    }
    Func<int, int> g = Row.Adder(1);
    int x = 0;
    for (var i = 0; i < 5 * n; i++) { x = g(x); }
    return total + x;
  }
})";

// k is an upvalue of the returned function, so each call of adder makes a closure with its own k.
// The second loop feeds x back into g, so each call depends on the one before, and x ends at 5 *
// n.
const char* const kLuaClosures =
    "local function adder(k) return function(x) return x + k end end\n"
    "return function(n)\n"
    "  local total = 0\n"
    "  for i = 0, n - 1 do local f = adder(i % 100) total = total + f(1) end\n"
    "  local g, x = adder(1), 0\n"
    "  for i = 0, 5 * n - 1 do x = g(x) end\n"
    "  return total + x\n"
    "end\n";

// The generator gives both languages the same numbers: from 1 it goes to 149, 11,249 and 57,305.
// Its largest product, 65,536 * 75 + 74 = 4,915,274, is well inside 32 bits. At 200,000 elements
// values must repeat, as only 65,537 are possible, so the order test uses <=. A correct sort makes
// `ordered` n - 1, to which the first, middle and last elements are added.
const char* const kTavroComparerSort = R"(class Row {
  static int Run(int n) {
    int[] a = [];
    int x = 1;
    for (var i = 0; i < n; i++) { x = (x * 75 + 74) % 65537; a.Add(x); }
    a.Sort((int p, int q) => p < q);
    int ordered = 0;
    for (var i = 1; i < n; i++) { if (a[i - 1] <= a[i]) { ordered++; } }
    return ordered + a[0] + a[n / 2] + a[n - 1];
  }
})";

// a[n // 2 + 1] is the Tavro text's a[n / 2] counted from 1: element 26 for n = 50. The comparer
// has to be a strict <, since table.sort may raise an error for one that answers true on equal
// elements.
const char* const kLuaComparerSort =
    "return function(n)\n"
    "  local a, x = {}, 1\n"
    "  for i = 1, n do x = (x * 75 + 74) % 65537 a[i] = x end\n"
    "  table.sort(a, function(p, q) return p < q end)\n"
    "  local ordered = 0\n"
    "  for i = 2, n do if a[i - 1] <= a[i] then ordered = ordered + 1 end end\n"
    "  return ordered + a[1] + a[n // 2 + 1] + a[n]\n"
    "end\n";

// Row a[i] is held in ai during the two inner loops, while b[k][j] steps down a column and looks
// up both the row and the element each time. At n = 200 an element of c is at most 200 * 6 * 4 =
// 4,800, so the total is at most 192,000,000 and fits 32 bits.
const char* const kTavroMatrix = R"(class Row {
  static int Run(int n) {
    int[][] a = [];
    int[][] b = [];
    for (var i = 0; i < n; i++) {
      int[] ra = [];
      int[] rb = [];
      for (var j = 0; j < n; j++) { ra.Add((i + j) % 7); rb.Add((i * j) % 5); }
      a.Add(ra);
      b.Add(rb);
    }
    int[][] c = [];
    for (var i = 0; i < n; i++) {
      int[] ai = a[i];
      int[] ci = [];
      for (var j = 0; j < n; j++) {
        int s = 0;
        for (var k = 0; k < n; k++) { s += ai[k] * b[k][j]; }
        ci.Add(s);
      }
      c.Add(ci);
    }
    int total = 0;
    for (var i = 0; i < n; i++) { for (var j = 0; j < n; j++) { total += c[i][j]; } }
    return total;
  }
})";

// The fill loops count from 0, so that (i + j) % 7 and (i * j) % 5 give the Tavro text's values,
// and store at index + 1. The later loops count from 1, as they only index. Here too the row of a
// is held in a local and b[k][j] is looked up in full, so both sides do the same lookups.
const char* const kLuaMatrix =
    "return function(n)\n"
    "  local a, b = {}, {}\n"
    "  for i = 0, n - 1 do\n"
    "    local ra, rb = {}, {}\n"
    "    for j = 0, n - 1 do ra[j + 1] = (i + j) % 7 rb[j + 1] = (i * j) % 5 end\n"
    "    a[i + 1] = ra b[i + 1] = rb\n"
    "  end\n"
    "  local c = {}\n"
    "  for i = 1, n do\n"
    "    local ai, ci = a[i], {}\n"
    "    for j = 1, n do\n"
    "      local s = 0\n"
    "      for k = 1, n do s = s + ai[k] * b[k][j] end\n"
    "      ci[j] = s\n"
    "    end\n"
    "    c[i] = ci\n"
    "  end\n"
    "  local total = 0\n"
    "  for i = 1, n do for j = 1, n do total = total + c[i][j] end end\n"
    "  return total\n"
    "end\n";

// Both arrays mix objects of two classes, so neither call in the loop has one fixed target. The
// areas are 4, 3, 1, 5 and the weights 1, 2, 3, 1, so four rounds add 20. For n = 50 that is
// twelve full cycles, 240, and 5 + 5 from the two rounds left: 250.
const char* const kTavroDispatch = R"(interface Shape { int Area(); }
class Square : Shape { int side; Square(int s) { side = s; } int Area() { return side * side; } }
class Strip : Shape { int length; Strip(int l) { length = l; } int Area() { return length; } }
class Base { virtual int Weight() { return 1; } }
class Heavy : Base { int w; Heavy(int x) { w = x; } override int Weight() { return w; } }
class Row {
  static int Run(int n) {
    Shape[] shapes = [new Square(2), new Strip(3), new Square(1), new Strip(5)];
    Base[] items = [new Base(), new Heavy(2), new Heavy(3), new Base()];
    int total = 0;
    for (var i = 0; i < n; i++) {
      Shape s = shapes[i % 4];
      Base b = items[i % 4];
      total += s.Area();
      total += b.Weight();
    }
    return total;
  }
})";

// s:area() does not find the method in the object and goes on to its metatable's __index, which
// plays the part of both interface and virtual dispatch. Heavy has a weight of its own, so the
// lookup for its objects does not go on to Base. i runs from 0 and the index adds 1, which keeps
// the objects in the Tavro text's order.
const char* const kLuaDispatch =
    "local Square = {} Square.__index = Square\n"
    "function Square.new(s) return setmetatable({side = s}, Square) end\n"
    "function Square:area() return self.side * self.side end\n"
    "local Strip = {} Strip.__index = Strip\n"
    "function Strip.new(l) return setmetatable({length = l}, Strip) end\n"
    "function Strip:area() return self.length end\n"
    "local Base = {} Base.__index = Base\n"
    "function Base.new() return setmetatable({}, Base) end\n"
    "function Base:weight() return 1 end\n"
    "local Heavy = setmetatable({}, {__index = Base}) Heavy.__index = Heavy\n"
    "function Heavy.new(x) return setmetatable({w = x}, Heavy) end\n"
    "function Heavy:weight() return self.w end\n"
    "return function(n)\n"
    "  local shapes = {Square.new(2), Strip.new(3), Square.new(1), Strip.new(5)}\n"
    "  local items = {Base.new(), Heavy.new(2), Heavy.new(3), Base.new()}\n"
    "  local total = 0\n"
    "  for i = 0, n - 1 do\n"
    "    local s, b = shapes[i % 4 + 1], items[i % 4 + 1]\n"
    "    total = total + s:area()\n"
    "    total = total + b:weight()\n"
    "  end\n"
    "  return total\n"
    "end\n";

// The escape test comes before the step, so k is the number of steps done, and a point that does
// not escape adds 50. With n = 128 the corner x = 0, y = 0 has cr = -2 and ci = -1: the first step
// gives z = (-2, -1), whose squares sum to 5 and end the loop, so k is 1.
const char* const kTavroMandelbrotDouble = R"(class Row {
  static int Run(int n) {
    int total = 0;
    for (var y = 0; y < n; y++) {
      double ci = double(y) * 2.0d / double(n) - 1.0d;
      for (var x = 0; x < n; x++) {
        double cr = double(x) * 3.0d / double(n) - 2.0d;
        double zr = 0.0d;
        double zi = 0.0d;
        int k = 0;
        while (k < 50) {
          double zr2 = zr * zr;
          double zi2 = zi * zi;
          if (zr2 + zi2 > 4.0d) { break; }
          zi = 2.0d * zr * zi + ci;
          zr = zr2 - zi2 + cr;
          k++;
        }
        total += k;
      }
    }
    return total;
  }
})";

// The double program with float variables and literals without the d suffix. The n of 128 matters:
// at a power of two the grid steps, 2 / 128 and 3 / 128, are exact in binary, while at another n
// the two widths could round a point differently and count other steps.
const char* const kTavroMandelbrotFloat = R"(class Row {
  static int Run(int n) {
    int total = 0;
    for (var y = 0; y < n; y++) {
      float ci = float(y) * 2.0 / float(n) - 1.0;
      for (var x = 0; x < n; x++) {
        float cr = float(x) * 3.0 / float(n) - 2.0;
        float zr = 0.0;
        float zi = 0.0;
        int k = 0;
        while (k < 50) {
          float zr2 = zr * zr;
          float zi2 = zi * zi;
          if (zr2 + zi2 > 4.0) { break; }
          zi = 2.0 * zr * zi + ci;
          zr = zr2 - zi2 + cr;
          k++;
        }
        total += k;
      }
    }
    return total;
  }
})";

// The literals 2.0 and 3.0 and the / operator make the arithmetic floating point, while k and
// total stay integers, so the result comes back as an integer.
const char* const kLuaMandelbrot =
    "return function(n)\n"
    "  local total = 0\n"
    "  for y = 0, n - 1 do\n"
    "    local ci = y * 2.0 / n - 1.0\n"
    "    for x = 0, n - 1 do\n"
    "      local cr = x * 3.0 / n - 2.0\n"
    "      local zr, zi, k = 0.0, 0.0, 0\n"
    "      while k < 50 do\n"
    "        local zr2, zi2 = zr * zr, zi * zi\n"
    "        if zr2 + zi2 > 4.0 then break end\n"
    "        zi = 2.0 * zr * zi + ci\n"
    "        zr = zr2 - zi2 + cr\n"
    "        k = k + 1\n"
    "      end\n"
    "      total = total + k\n"
    "    end\n"
    "  end\n"
    "  return total\n"
    "end\n";

// A bounce turns the velocity and leaves the position outside; the next step takes it back to
// where it was. Particle 1 starts at x = 37 with speed -2: after 18 steps x is 1, then -1, where
// the speed becomes 2, then 1 again. The text relies on pos[i].x += writing into the array's
// element and not into a copy of it.
const char* const kTavroParticles = R"(class Row {
  static int Run(int n) {
    vec2[] pos = [];
    vec2[] vel = [];
    int count = 200;
    for (var i = 0; i < count; i++) {
      pos.Add(vec2(float(i * 37 % 640), float(i * 91 % 480)));
      vel.Add(vec2(float(i % 7) - 3.0, float(i % 5) - 2.0));
    }
    float w = 640.0;
    float h = 480.0;
    for (var s = 0; s < n; s++) {
      for (var i = 0; i < count; i++) {
        pos[i].x += vel[i].x;
        pos[i].y += vel[i].y;
        if (pos[i].x < 0.0 || pos[i].x > w) { vel[i].x = -vel[i].x; }
        if (pos[i].y < 0.0 || pos[i].y > h) { vel[i].y = -vel[i].y; }
      }
    }
    int total = 0;
    for (var i = 0; i < count; i++) { total += int(pos[i].x) * 3 + int(pos[i].y) + int(vel[i].x); }
    return total;
  }
})";

// The + 0.0 makes the starting positions floats, so Lua adds floats from the first step, as Tavro
// does. math.tointeger gives nil for a number that is not whole; it can be used here because the
// speeds are whole, and so the positions stay whole.
const char* const kLuaParticles =
    "return function(n)\n"
    "  local pos, vel, count = {}, {}, 200\n"
    "  for i = 0, count - 1 do\n"
    "    pos[i + 1] = {x = (i * 37 % 640) + 0.0, y = (i * 91 % 480) + 0.0}\n"
    "    vel[i + 1] = {x = (i % 7) - 3.0, y = (i % 5) - 2.0}\n"
    "  end\n"
    "  local w, h = 640.0, 480.0\n"
    "  for s = 1, n do\n"
    "    for i = 1, count do\n"
    "      local p, v = pos[i], vel[i]\n"
    "      p.x = p.x + v.x\n"
    "      p.y = p.y + v.y\n"
    "      if p.x < 0.0 or p.x > w then v.x = -v.x end\n"
    "      if p.y < 0.0 or p.y > h then v.y = -v.y end\n"
    "    end\n"
    "  end\n"
    "  local total = 0\n"
    "  for i = 1, count do\n"
    "    total = total + math.tointeger(pos[i].x) * 3 + math.tointeger(pos[i].y) + math.tointeger(vel[i].x)\n"
    "  end\n"
    "  return total\n"
    "end\n";

// make raises the counter first and then builds two closures, the adder and its doubling. Round 0
// has counter 1, so the adder adds 1 and f(0) is 2; round 1 has counter 2, so the adder adds 1 + 2
// = 3 and f(1) is 7. The % 1000 keeps the sum of a million rounds below 1,000,000,000, inside 32
// bits.
const char* const kTavroNestedClosures = R"(class Counter { int n; }
class Row {
  static Func<int, int> Adder(int k) { return [k] (int x) => x + k; }
  static Func<int, int> Twice(Func<int, int> f) { return [f] (int x) => f(f(x)); }
  static Func<int, Func<int, int>> Maker(Counter c) {
    return [c] (int k) {
      c.n++;
      return Row.Twice(Row.Adder(k + c.n % 3));
    };
  }
  static int Run(int n) {
    Counter c = new Counter();
    Func<int, Func<int, int>> make = Row.Maker(c);
    int total = 0;
    for (var i = 0; i < n; i++) {
      Func<int, int> f = make(i % 10);
      total += f(i) % 1000;
    }
    return total + c.n;
  }
})";

// The counter is an upvalue, as a Lua author keeps one.
const char* const kLuaNestedClosures =
    "local function adder(k) return function(x) return x + k end end\n"
    "local function twice(f) return function(x) return f(f(x)) end end\n"
    "local function maker()\n"
    "  local count = 0\n"
    "  return function(k)\n"
    "    count = count + 1\n"
    "    return twice(adder(k + count % 3))\n"
    "  end, function() return count end\n"
    "end\n"
    "return function(n)\n"
    "  local make, counted = maker()\n"
    "  local total = 0\n"
    "  for i = 0, n - 1 do\n"
    "    local f = make(i % 10)\n"
    "    total = total + f(i) % 1000\n"
    "  end\n"
    "  return total + counted()\n"
    "end\n";

const char* const kTavroTextSplit = R"(class Row {
  static int Run(int n) {
    string text = "";
    for (var i = 0; i < 300; i++) { text += "item${i},${i * 7 % 13},alpha beta gamma\n"; }
    int total = 0;
    for (var r = 0; r < n; r++) {
      string[] lines = text.Split("\n");
      for (var j = 0; j < lines.Len(); j++) {
        string[] fields = lines[j].Split(",");
        total += fields.Len() + int.Parse(fields[1]) + fields[2].IndexOf("gamma");
        if (lines[j].Contains("beta")) { total++; }
      }
      string replaced = text.Replace("beta", "BETA!");
      total += replaced.Len();
      int at = replaced.IndexOf("BETA!");
      while (at >= 0) {
        total++;
        at = replaced.IndexOf("BETA!", at + 1);
      }
    }
    return total;
  }
})";

// Split as the library's: no empty piece after a last separator.
const char* const kLuaTextSplit =
    "local function split(s, sep)\n"
    "  local out, start = {}, 1\n"
    "  while true do\n"
    "    local p = string.find(s, sep, start, true)\n"
    "    if not p then out[#out + 1] = string.sub(s, start) break end\n"
    "    out[#out + 1] = string.sub(s, start, p - 1)\n"
    "    start = p + 1\n"
    "    if start > #s then break end\n"
    "  end\n"
    "  return out\n"
    "end\n"
    "return function(n)\n"
    "  local parts = {}\n"
    "  for i = 0, 299 do parts[#parts + 1] = 'item' .. i .. ',' .. (i * 7 % 13) .. ',alpha beta gamma\\n' end\n"
    "  local text = table.concat(parts)\n"
    "  local total = 0\n"
    "  for r = 1, n do\n"
    "    local lines = split(text, '\\n')\n"
    "    for j = 1, #lines do\n"
    "      local fields = split(lines[j], ',')\n"
    "      total = total + #fields + tonumber(fields[2]) + (string.find(fields[3], 'gamma', 1, true) - 1)\n"
    "      if string.find(lines[j], 'beta', 1, true) then total = total + 1 end\n"
    "    end\n"
    "    local replaced = string.gsub(text, 'beta', 'BETA!')\n"
    "    total = total + #replaced\n"
    "    local at = string.find(replaced, 'BETA!', 1, true)\n"
    "    while at do\n"
    "      total = total + 1\n"
    "      at = string.find(replaced, 'BETA!', at + 1, true)\n"
    "    end\n"
    "  end\n"
    "  return total\n"
    "end\n";

// A script's own enum cannot be stored: the states are a built-in enum's.
const char* const kTavroStateMachine = R"(class Row {
  static int Run(int n) {
    EventType s = EventType.MouseOver;
    int x = 1;
    int total = 0;
    for (var i = 0; i < n; i++) {
      switch s {
        case EventType.MouseOver:
          x = x + 3;
          s = EventType.MouseMove;
        case EventType.MouseMove:
          x = (x * 7 + i) % 1009;
          if (x % 3 == 0) { s = EventType.MouseDown; } else { s = EventType.KeyChar; }
        case EventType.MouseDown:
          total += x;
          s = EventType.MouseUp;
        case EventType.MouseUp:
          if (x > 500) { s = EventType.MouseOver; } else { s = EventType.KeyDown; }
        case EventType.KeyChar:
          x = x + i % 11;
          s = EventType.KeyUp;
        case EventType.KeyDown:
          total -= x % 17;
          s = EventType.MouseMove;
        case EventType.KeyUp:
          if (x % 2 == 0) { s = EventType.MouseOver; } else { s = EventType.MouseDown; }
        default:
          s = EventType.MouseOver;
      }
    }
    return total;
  }
})";

// The numbers only have to differ from each other, as the states are compared and do not enter the
// result. From OVER the states run MOVE, CHAR, KUP, DOWN, UP, KDOWN and MOVE again, with x at 4,
// 29 and 31; total is 31 after DOWN and 31 - 31 % 17 = 17 after KDOWN. The elseif chain tests the
// states in the order of the Tavro cases.
const char* const kLuaStateMachine =
    "local OVER, MOVE, DOWN, UP, CHAR, KDOWN, KUP = 0, 2, 3, 4, 8, 9, 10\n"
    "return function(n)\n"
    "  local s, x, total = OVER, 1, 0\n"
    "  for i = 0, n - 1 do\n"
    "    if s == OVER then\n"
    "      x = x + 3\n"
    "      s = MOVE\n"
    "    elseif s == MOVE then\n"
    "      x = (x * 7 + i) % 1009\n"
    "      if x % 3 == 0 then s = DOWN else s = CHAR end\n"
    "    elseif s == DOWN then\n"
    "      total = total + x\n"
    "      s = UP\n"
    "    elseif s == UP then\n"
    "      if x > 500 then s = OVER else s = KDOWN end\n"
    "    elseif s == CHAR then\n"
    "      x = x + i % 11\n"
    "      s = KUP\n"
    "    elseif s == KDOWN then\n"
    "      total = total - x % 17\n"
    "      s = MOVE\n"
    "    elseif s == KUP then\n"
    "      if x % 2 == 0 then s = OVER else s = DOWN end\n"
    "    else\n"
    "      s = OVER\n"
    "    end\n"
    "  end\n"
    "  return total\n"
    "end\n";

// FNV-1a over the bytes of a counter and a xorshift generator, both on long;
// the low 31 bits of their mix, read back through its text (a long has no
// conversion to int).
const char* const kTavroLongHash = R"(class Row {
  static int Run(int n) {
    long h = 0L - 3750763034362895579L;
    long prime = 1099511628211L;
    long x = 88172645463325252L;
    for (var i = 0; i < n; i++) {
      h ^= long(i & 255);
      h *= prime;
      h ^= long((i >> 8) & 255);
      h *= prime;
      x ^= x << 13L;
      x ^= x >> 7L;
      x ^= x << 17L;
      if (x < h) { h = h + x; }
    }
    long mixed = (h ^ x) & 2147483647L;
    return int.Parse("${mixed}");
  }
})";

// Tavro's >> of a long keeps the sign: Lua's floor division by a power of two.
const char* const kLuaLongHash =
    "return function(n)\n"
    "  local h, prime, x = -3750763034362895579, 1099511628211, 88172645463325252\n"
    "  for i = 0, n - 1 do\n"
    "    h = h ~ (i & 255)\n"
    "    h = h * prime\n"
    "    h = h ~ ((i >> 8) & 255)\n"
    "    h = h * prime\n"
    "    x = x ~ (x << 13)\n"
    "    x = x ~ (x // 128)\n"
    "    x = x ~ (x << 17)\n"
    "    if x < h then h = h + x end\n"
    "  end\n"
    "  return (h ~ x) & 2147483647\n"
    "end\n";

// Points sorted by x, then y, with a comparer; equal points are equal values,
// so the checksum does not depend on the sort's order among them.
const char* const kTavroPointSort = R"(class Row {
  static int Run(int n) {
    point[] ps = [];
    int s = 7;
    for (var i = 0; i < n; i++) {
      s = (s * 75 + 74) % 65537;
      int px = s % 1000;
      s = (s * 75 + 74) % 65537;
      ps.Add(point(px, s % 1000));
    }
    ps.Sort((point a, point b) => a.x < b.x || (a.x == b.x && a.y < b.y));
    int total = 0;
    for (var i = 1; i < n; i++) {
      if (ps[i - 1].x < ps[i].x || (ps[i - 1].x == ps[i].x && ps[i - 1].y <= ps[i].y)) { total++; }
    }
    for (var i = 0; i < n; i++) { total += ps[i].x * (i % 3) + ps[i].y; }
    return total;
  }
})";

// Each point takes two steps of the generator: from 7 they give 599 and 44,999, so the first point
// is (599, 999). The comparer answers false for equal points, which table.sort needs. The weight
// (i - 1) % 3 is the Tavro text's i % 3 for an index counted from 1.
const char* const kLuaPointSort =
    "return function(n)\n"
    "  local ps, s = {}, 7\n"
    "  for i = 1, n do\n"
    "    s = (s * 75 + 74) % 65537\n"
    "    local px = s % 1000\n"
    "    s = (s * 75 + 74) % 65537\n"
    "    ps[i] = {x = px, y = s % 1000}\n"
    "  end\n"
    "  table.sort(ps, function(a, b) return a.x < b.x or (a.x == b.x and a.y < b.y) end)\n"
    "  local total = 0\n"
    "  for i = 2, n do\n"
    "    local p, q = ps[i - 1], ps[i]\n"
    "    if p.x < q.x or (p.x == q.x and p.y <= q.y) then total = total + 1 end\n"
    "  end\n"
    "  for i = 1, n do total = total + ps[i].x * ((i - 1) % 3) + ps[i].y end\n"
    "  return total\n"
    "end\n";

// 32 bodies with double fields pulled pairwise, four += / -= of fields per
// pair, then moved; the checksum counts signs and whole units of the
// positions (a double has no conversion to int).
const char* const kTavroNBody = R"(class Body {
  double x; double y; double vx; double vy; double m;
}
class Row {
  static int Run(int n) {
    Body[] bodies = [];
    for (var i = 0; i < 32; i++) {
      Body b = new Body();
      b.x = double(i % 8) - 3.5d;
      b.y = double(i / 8) - 1.5d;
      b.vx = double(i % 3) * 0.01d;
      b.vy = double(i % 5) * 0.01d - 0.02d;
      b.m = double(i % 4 + 1);
      bodies.Add(b);
    }
    double dt = 0.01d;
    for (var s = 0; s < n; s++) {
      for (var i = 0; i < 32; i++) {
        Body a = bodies[i];
        for (var j = i + 1; j < 32; j++) {
          Body b = bodies[j];
          double dx = b.x - a.x;
          double dy = b.y - a.y;
          double d2 = dx * dx + dy * dy + 0.01d;
          double f = dt / (d2 * d2 + 1.0d);
          double fa = f * b.m;
          double fb = f * a.m;
          a.vx += dx * fa;
          a.vy += dy * fa;
          b.vx -= dx * fb;
          b.vy -= dy * fb;
        }
      }
      for (var i = 0; i < 32; i++) {
        Body b = bodies[i];
        b.x += b.vx * dt;
        b.y += b.vy * dt;
      }
    }
    int total = 0;
    for (var i = 0; i < 32; i++) {
      Body b = bodies[i];
      if (b.x > 0.0d) { total += 1; }
      if (b.y > 0.0d) { total += 2; }
      if (b.vx > 0.0d) { total += 4; }
      if (b.vy > 0.0d) { total += 8; }
      double ax = b.x * 100.0d;
      if (ax < 0.0d) { ax = 0.0d - ax; }
      int k = 0;
      while (ax >= 1.0d && k < 100000) { ax -= 1.0d; k++; }
      total += k;
    }
    return total;
  }
})";

// Each expression keeps the operand order of the Tavro text, because rounding depends on it and
// the checksum counts signs and whole hundredths of x, which a small drift could change. i // 8 is
// the whole-number division that i / 8 is in Tavro: for i = 9 the body starts at (-2.5, -0.5). The
// bound of 100,000 on k ends the counting loop even for a body thrown far out.
const char* const kLuaNBody =
    "return function(n)\n"
    "  local bodies = {}\n"
    "  for i = 0, 31 do\n"
    "    bodies[i + 1] = {x = (i % 8) - 3.5, y = (i // 8) - 1.5, vx = (i % 3) * 0.01,\n"
    "                     vy = (i % 5) * 0.01 - 0.02, m = (i % 4 + 1) + 0.0}\n"
    "  end\n"
    "  local dt = 0.01\n"
    "  for s = 1, n do\n"
    "    for i = 1, 32 do\n"
    "      local a = bodies[i]\n"
    "      for j = i + 1, 32 do\n"
    "        local b = bodies[j]\n"
    "        local dx = b.x - a.x\n"
    "        local dy = b.y - a.y\n"
    "        local d2 = dx * dx + dy * dy + 0.01\n"
    "        local f = dt / (d2 * d2 + 1.0)\n"
    "        local fa = f * b.m\n"
    "        local fb = f * a.m\n"
    "        a.vx = a.vx + dx * fa\n"
    "        a.vy = a.vy + dy * fa\n"
    "        b.vx = b.vx - dx * fb\n"
    "        b.vy = b.vy - dy * fb\n"
    "      end\n"
    "    end\n"
    "    for i = 1, 32 do\n"
    "      local b = bodies[i]\n"
    "      b.x = b.x + b.vx * dt\n"
    "      b.y = b.y + b.vy * dt\n"
    "    end\n"
    "  end\n"
    "  local total = 0\n"
    "  for i = 1, 32 do\n"
    "    local b = bodies[i]\n"
    "    if b.x > 0.0 then total = total + 1 end\n"
    "    if b.y > 0.0 then total = total + 2 end\n"
    "    if b.vx > 0.0 then total = total + 4 end\n"
    "    if b.vy > 0.0 then total = total + 8 end\n"
    "    local ax = b.x * 100.0\n"
    "    if ax < 0.0 then ax = 0.0 - ax end\n"
    "    local k = 0\n"
    "    while ax >= 1.0 and k < 100000 do ax = ax - 1.0 k = k + 1 end\n"
    "    total = total + k\n"
    "  end\n"
    "  return total\n"
    "end\n";

// Five states of a built-in enum with int work in each, and a second switch
// counting the visits of each state.
const char* const kTavroEnumSwitch = R"(class Row {
  static int Run(int n) {
    EventType s = EventType.MouseOver;
    int x = 1;
    int total = 0;
    int over = 0;
    int move = 0;
    int down = 0;
    int up = 0;
    int other = 0;
    for (var i = 0; i < n; i++) {
      switch s {
        case EventType.MouseOver:
          x = x + i % 7;
          s = EventType.MouseMove;
        case EventType.MouseMove:
          x = (x * 5 + 3) % 1000;
          if (x % 2 == 0) { s = EventType.MouseDown; } else { s = EventType.KeyChar; }
        case EventType.MouseDown:
          total += x % 13;
          s = EventType.MouseUp;
        case EventType.MouseUp:
          if (x > 500) { s = EventType.MouseOver; } else { s = EventType.KeyChar; }
        case EventType.KeyChar:
          total -= x % 5;
          s = EventType.MouseOver;
      }
      switch s {
        case EventType.MouseOver:
          over++;
        case EventType.MouseMove:
          move++;
        case EventType.MouseDown:
          down++;
        case EventType.MouseUp:
          up++;
        default:
          other++;
      }
    }
    return total + over + move * 3 + down * 5 + up * 7 + other * 11;
  }
})";

// The second chain sees the state the first has just set, so a state is counted on entry. Five
// rounds go MOVE, DOWN, UP, CHAR, OVER, with x at 1 and then 8: total is 8 % 13 - 8 % 5 = 5, and
// the weighted visits 3 + 5 + 7 + 11 + 1 bring the result to 32. CHAR has no branch of its own
// there and counts as other, as under the Tavro default.
const char* const kLuaEnumSwitch =
    "local OVER, MOVE, DOWN, UP, CHAR = 0, 2, 3, 4, 8\n"
    "return function(n)\n"
    "  local s, x, total = OVER, 1, 0\n"
    "  local over, move, down, up, other = 0, 0, 0, 0, 0\n"
    "  for i = 0, n - 1 do\n"
    "    if s == OVER then\n"
    "      x = x + i % 7\n"
    "      s = MOVE\n"
    "    elseif s == MOVE then\n"
    "      x = (x * 5 + 3) % 1000\n"
    "      if x % 2 == 0 then s = DOWN else s = CHAR end\n"
    "    elseif s == DOWN then\n"
    "      total = total + x % 13\n"
    "      s = UP\n"
    "    elseif s == UP then\n"
    "      if x > 500 then s = OVER else s = CHAR end\n"
    "    elseif s == CHAR then\n"
    "      total = total - x % 5\n"
    "      s = OVER\n"
    "    end\n"
    "    if s == OVER then over = over + 1\n"
    "    elseif s == MOVE then move = move + 1\n"
    "    elseif s == DOWN then down = down + 1\n"
    "    elseif s == UP then up = up + 1\n"
    "    else other = other + 1 end\n"
    "  end\n"
    "  return total + over + move * 3 + down * 5 + up * 7 + other * 11\n"
    "end\n";

// A text of 2,000 lines of four fields: split into lines and fields, fields
// compared, lines tested for their start, a word replaced and its
// replacement found from offsets.
const char* const kTavroTextFields = R"(class Row {
  static int Run(int n) {
    string[] kinds = ["item", "door", "npc"];
    string text = "";
    for (var i = 0; i < 2000; i++) { text += "${kinds[i % 3]},${i},${i * 7 % 13},name${i % 50}\n"; }
    int total = 0;
    for (var r = 0; r < n; r++) {
      string[] lines = text.Split("\n");
      for (var j = 0; j < lines.Len(); j++) {
        string[] fields = lines[j].Split(",");
        if (fields[0] == "door") { total++; }
        if (lines[j].StartsWith("item")) { total += 2; }
        if (fields[3] == "name7") { total += 3; }
        total += fields.Len();
      }
      string replaced = text.Replace("door", "gate!");
      total += replaced.Len();
      int at = replaced.IndexOf("gate!", 0);
      while (at >= 0) {
        total++;
        at = replaced.IndexOf("gate!", at + 5);
      }
    }
    return total;
  }
})";

const char* const kLuaTextFields =
    "local function split(s, sep)\n"
    "  local out, start = {}, 1\n"
    "  while true do\n"
    "    local p = string.find(s, sep, start, true)\n"
    "    if not p then out[#out + 1] = string.sub(s, start) break end\n"
    "    out[#out + 1] = string.sub(s, start, p - 1)\n"
    "    start = p + 1\n"
    "    if start > #s then break end\n"
    "  end\n"
    "  return out\n"
    "end\n"
    "return function(n)\n"
    "  local kinds, parts = {'item', 'door', 'npc'}, {}\n"
    "  for i = 0, 1999 do\n"
    "    parts[#parts + 1] = kinds[i % 3 + 1] .. ',' .. i .. ',' .. (i * 7 % 13) .. ',name' .. (i % 50) .. '\\n'\n"
    "  end\n"
    "  local text = table.concat(parts)\n"
    "  local total = 0\n"
    "  for r = 1, n do\n"
    "    local lines = split(text, '\\n')\n"
    "    for j = 1, #lines do\n"
    "      local line = lines[j]\n"
    "      local fields = split(line, ',')\n"
    "      if fields[1] == 'door' then total = total + 1 end\n"
    "      if string.sub(line, 1, 4) == 'item' then total = total + 2 end\n"
    "      if fields[4] == 'name7' then total = total + 3 end\n"
    "      total = total + #fields\n"
    "    end\n"
    "    local replaced = string.gsub(text, 'door', 'gate!')\n"
    "    total = total + #replaced\n"
    "    local at = string.find(replaced, 'gate!', 1, true)\n"
    "    while at do\n"
    "      total = total + 1\n"
    "      at = string.find(replaced, 'gate!', at + 5, true)\n"
    "    end\n"
    "  end\n"
    "  return total\n"
    "end\n";

// Functions returning closures that capture closures and a shared counter
// object, composed three deep and each composition called 20 times.
const char* const kTavroComposedClosures = R"(class Counter { int n; }
class Row {
  static Func<int, int> Adder(int k, Counter c) {
    return [k, c] (int x) {
      c.n++;
      return x + k;
    };
  }
  static Func<int, int> Compose(Func<int, int> f, Func<int, int> g) { return [f, g] (int x) => g(f(x)); }
  static int Run(int n) {
    Counter c = new Counter();
    int total = 0;
    for (var r = 0; r < n; r++) {
      Func<int, int> f = Row.Compose(Row.Compose(Row.Adder(r % 7, c), Row.Adder(1, c)), Row.Adder(2, c));
      int x = r % 100;
      for (var k = 0; k < 20; k++) { x = f(x) % 1000; }
      total += x;
    }
    return total + c.n % 1000;
  }
})";

// f adds r % 7, then 1, then 2. For r = 8 that is 4 a call, so x goes from 8 to 88 in 20 calls.
// The three adders hold the same table c, so each call of f raises c.n by 3.
const char* const kLuaComposedClosures =
    "local function adder(k, c) return function(x) c.n = c.n + 1 return x + k end end\n"
    "local function compose(f, g) return function(x) return g(f(x)) end end\n"
    "return function(n)\n"
    "  local c, total = {n = 0}, 0\n"
    "  for r = 0, n - 1 do\n"
    "    local f = compose(compose(adder(r % 7, c), adder(1, c)), adder(2, c))\n"
    "    local x = r % 100\n"
    "    for k = 1, 20 do x = f(x) % 1000 end\n"
    "    total = total + x\n"
    "  end\n"
    "  return total + c.n % 1000\n"
    "end\n";

// 300 entities of three classes behind one interface, each updated and
// scored once a frame.
const char* const kTavroEntities = R"(interface Entity { void Update(int t); int Score(); }
class Walker : Entity {
  int x; int speed;
  Walker(int s) { speed = s; }
  void Update(int t) { x = (x + speed) % 1000; }
  int Score() { return x; }
}
class Blinker : Entity {
  int on; int period;
  Blinker(int p) { period = p; }
  void Update(int t) { if (t % period == 0) { on = 1 - on; } }
  int Score() { return on * 10; }
}
class Ticker : Entity {
  int n;
  void Update(int t) { n++; }
  int Score() { return n % 100; }
}
class Row {
  static int Run(int n) {
    Entity[] es = [];
    for (var i = 0; i < 300; i++) {
      if (i % 3 == 0) {
        es.Add(new Walker(i % 5 + 1));
      } else if (i % 3 == 1) {
        es.Add(new Blinker(i % 4 + 2));
      } else {
        es.Add(new Ticker());
      }
    }
    int total = 0;
    for (var t = 0; t < n; t++) {
      for (var i = 0; i < es.Len(); i++) {
        Entity e = es[i];
        e.Update(t);
        total += e.Score();
      }
    }
    return total;
  }
})";

// x, on and n are set to 0 here, where the Tavro classes do not set them and rely on int fields
// starting at zero. The update comes before the score, so a frame's score has that frame's change
// in it: at t = 0 each blinker turns on, as 0 % period is 0, and scores 10. The three classes take
// turns in the array, 100 objects of each.
const char* const kLuaEntities =
    "local Walker = {} Walker.__index = Walker\n"
    "function Walker.new(s) return setmetatable({x = 0, speed = s}, Walker) end\n"
    "function Walker:update(t) self.x = (self.x + self.speed) % 1000 end\n"
    "function Walker:score() return self.x end\n"
    "local Blinker = {} Blinker.__index = Blinker\n"
    "function Blinker.new(p) return setmetatable({on = 0, period = p}, Blinker) end\n"
    "function Blinker:update(t) if t % self.period == 0 then self.on = 1 - self.on end end\n"
    "function Blinker:score() return self.on * 10 end\n"
    "local Ticker = {} Ticker.__index = Ticker\n"
    "function Ticker.new() return setmetatable({n = 0}, Ticker) end\n"
    "function Ticker:update(t) self.n = self.n + 1 end\n"
    "function Ticker:score() return self.n % 100 end\n"
    "return function(n)\n"
    "  local es = {}\n"
    "  for i = 0, 299 do\n"
    "    if i % 3 == 0 then es[#es + 1] = Walker.new(i % 5 + 1)\n"
    "    elseif i % 3 == 1 then es[#es + 1] = Blinker.new(i % 4 + 2)\n"
    "    else es[#es + 1] = Ticker.new() end\n"
    "  end\n"
    "  local total = 0\n"
    "  for t = 0, n - 1 do\n"
    "    for i = 1, #es do\n"
    "      local e = es[i]\n"
    "      e:update(t)\n"
    "      total = total + e:score()\n"
    "    end\n"
    "  end\n"
    "  return total\n"
    "end\n";

// An expression of numbers, + - * and parentheses tokenized into arrays and
// evaluated by recursive descent, modulo a prime.
const char* const kTavroTokenizer = R"tav(class Parser {
  int[] kinds; int[] values; int pos;
  Parser(int[] k, int[] v) { kinds = k; values = v; pos = 0; }
  int Expr() {
    int v = Term();
    while (pos < kinds.Len() && (kinds[pos] == 1 || kinds[pos] == 2)) {
      int op = kinds[pos];
      pos++;
      int r = Term();
      if (op == 1) { v = (v + r) % 10007; } else { v = (v - r + 10007) % 10007; }
    }
    return v;
  }
  int Term() {
    int v = Factor();
    while (pos < kinds.Len() && kinds[pos] == 3) {
      pos++;
      int r = Factor();
      v = v * r % 10007;
    }
    return v;
  }
  int Factor() {
    if (kinds[pos] == 4) {
      pos++;
      int v = Expr();
      pos++;
      return v;
    }
    int v = values[pos];
    pos++;
    return v;
  }
}
class Row {
  static void Tokenize(string s, int[] kinds, int[] values) {
    int i = 0;
    int len = s.Len();
    while (i < len) {
      int c = s[i].Int;
      if (c >= 48 && c <= 57) {
        int v = 0;
        while (i < len && s[i].Int >= 48 && s[i].Int <= 57) {
          v = v * 10 + s[i].Int - 48;
          i++;
        }
        kinds.Add(0);
        values.Add(v);
      } else {
        if (c == 43) { kinds.Add(1); values.Add(0); }
        if (c == 45) { kinds.Add(2); values.Add(0); }
        if (c == 42) { kinds.Add(3); values.Add(0); }
        if (c == 40) { kinds.Add(4); values.Add(0); }
        if (c == 41) { kinds.Add(5); values.Add(0); }
        i++;
      }
    }
  }
  static int Run(int n) {
    string[] ops = [" + ", "*", " - ", "+"];
    string text = "";
    for (var i = 0; i < 400; i++) {
      if (i % 3 == 0) { text += "(${i % 97} + ${i * 13 % 101}*${i % 11})";
}
else {
  text += "${i * 31 % 1000}";
}
if (i < 399) {
  text += ops[i % 4];
}
}
int total = 0;
for (var r = 0; r < n; r++) {
  int[] kinds = [];
  int[] values = [];
  Row.Tokenize(text, kinds, values);
  Parser p = new Parser(kinds, values);
  total += p.Expr() + kinds.Len();
}
return total;
}
})tav";

// Kinds are 0 for a number, 1 to 3 for +, - and *, 4 and 5 for the parentheses. An operator pushes
// a 0 into values too, so one pos indexes both arrays; a space only moves i. expr calls term and
// term calls factor, which makes * bind tighter: the text starts (0 + 0*0) + 31*62 - (3 + 39*3),
// so 1,922 - 120 = 1,802. Adding 10007 before the modulo keeps a difference from being negative,
// where the languages' remainders could differ.
const char* const kLuaTokenizer =
    "local byte = string.byte\n"
    "local function tokenize(s, kinds, values)\n"
    "  local i, len = 1, #s\n"
    "  while i <= len do\n"
    "    local c = byte(s, i)\n"
    "    if c >= 48 and c <= 57 then\n"
    "      local v = 0\n"
    "      while i <= len and byte(s, i) >= 48 and byte(s, i) <= 57 do\n"
    "        v = v * 10 + byte(s, i) - 48\n"
    "        i = i + 1\n"
    "      end\n"
    "      kinds[#kinds + 1] = 0 values[#values + 1] = v\n"
    "    else\n"
    "      if c == 43 then kinds[#kinds + 1] = 1 values[#values + 1] = 0 end\n"
    "      if c == 45 then kinds[#kinds + 1] = 2 values[#values + 1] = 0 end\n"
    "      if c == 42 then kinds[#kinds + 1] = 3 values[#values + 1] = 0 end\n"
    "      if c == 40 then kinds[#kinds + 1] = 4 values[#values + 1] = 0 end\n"
    "      if c == 41 then kinds[#kinds + 1] = 5 values[#values + 1] = 0 end\n"
    "      i = i + 1\n"
    "    end\n"
    "  end\n"
    "end\n"
    "local Parser = {} Parser.__index = Parser\n"
    "function Parser.new(k, v) return setmetatable({kinds = k, values = v, pos = 1}, Parser) end\n"
    "function Parser:expr()\n"
    "  local v = self:term()\n"
    "  while self.pos <= #self.kinds and (self.kinds[self.pos] == 1 or self.kinds[self.pos] == 2) do\n"
    "    local op = self.kinds[self.pos]\n"
    "    self.pos = self.pos + 1\n"
    "    local r = self:term()\n"
    "    if op == 1 then v = (v + r) % 10007 else v = (v - r + 10007) % 10007 end\n"
    "  end\n"
    "  return v\n"
    "end\n"
    "function Parser:term()\n"
    "  local v = self:factor()\n"
    "  while self.pos <= #self.kinds and self.kinds[self.pos] == 3 do\n"
    "    self.pos = self.pos + 1\n"
    "    local r = self:factor()\n"
    "    v = v * r % 10007\n"
    "  end\n"
    "  return v\n"
    "end\n"
    "function Parser:factor()\n"
    "  if self.kinds[self.pos] == 4 then\n"
    "    self.pos = self.pos + 1\n"
    "    local v = self:expr()\n"
    "    self.pos = self.pos + 1\n"
    "    return v\n"
    "  end\n"
    "  local v = self.values[self.pos]\n"
    "  self.pos = self.pos + 1\n"
    "  return v\n"
    "end\n"
    "return function(n)\n"
    "  local ops, parts = {' + ', '*', ' - ', '+'}, {}\n"
    "  for i = 0, 399 do\n"
    "    if i % 3 == 0 then parts[#parts + 1] = '(' .. (i % 97) .. ' + ' .. (i * 13 % 101) .. '*' .. (i % 11) .. ')'\n"
    "    else parts[#parts + 1] = tostring(i * 31 % 1000) end\n"
    "    if i < 399 then parts[#parts + 1] = ops[i % 4 + 1] end\n"
    "  end\n"
    "  local text = table.concat(parts)\n"
    "  local total = 0\n"
    "  for r = 1, n do\n"
    "    local kinds, values = {}, {}\n"
    "    tokenize(text, kinds, values)\n"
    "    local p = Parser.new(kinds, values)\n"
    "    total = total + p:expr() + #kinds\n"
    "  end\n"
    "  return total\n"
    "end\n";

// In these trees an operator is a method call on its left operand: i + 1 is built as i.Add(1).
// "Le" stands in the trees where the paired Lua texts have <.
INode* Op(INode* l, const char* op, INode* r) { return Call(Member(l, op), {r}); }

// One static function Run(int n) of a class, compiled and loaded.
class Program {
 public:
  // `source` set: a program's text, built into trees, written as the stored
  // text and loaded by the player's loader, as kestool and the player do.
  explicit Program(const char* which, const char* source = nullptr) {
    SetLogLevel(kLogWarning);
    // The index, the runtime and the keyword table are global state, and each row builds a Program
    // of its own, so the index is emptied here and again in the destructor. The runtime is
    // installed before the built-ins are declared, and both come before a script is loaded.
    ClearVarNodeIndex();
    InstallTavroRuntime();
    DeclareBuiltins(session_.Db());
    if (source != nullptr) {
      // `which` plays no part on this path, and LoadSource calls FindRun itself.
      LoadSource(source);
      return;
    }
    const bpType intType(TypeKind::Int), stringType(TypeKind::String);
    const bpType map = MapT(intType, intType);
    // Define takes a pointer to the type, so each variable gets a type object of its own on the
    // heap.
    auto let = [](const char* name, const bpType& t, INode* init) { return Define(name, new bpType(t), init); };
    // Makes new nodes at each call, so each loop body ends in its own i = i + 1 tree.
    auto next = [] { return Assign(Var("i"), Op(Var("i"), "Add", Int(1))); };
    std::vector<INode*> body;
    std::vector<FunctionDef*> helpers;
    if (std::string(which) == "concat") {
      body = {let("s", stringType, Str("")), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")), Block({Assign(Var("s"), Op(Var("s"), "Add", Str("ab"))), next()})),
              Return(Call(Member(Var("s"), "Len"), {}))};
    } else if (std::string(which) == "int_map") {
      // The index expression i * 7 is built once for the writing loop and once for the reading
      // loop, so no node stands in two places of the tree.
      body = {let("m", map, New(map)),
              let("i", intType, Int(0)),
              let("total", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Index(Var("m"), Op(Var("i"), "Mul", Int(7))), Var("i")), next()})),
              Assign(Var("i"), Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Index(Var("m"), Op(Var("i"), "Mul", Int(7))))),
                           next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "two_locals") {
      // Both variables change in each round and both go into the result, so neither assignment is
      // without effect.
      body = {let("total", intType, Int(0)), let("other", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Var("i"))),
                           Assign(Var("other"), Op(Var("other"), "Sub", Var("total"))), next()})),
              Return(Op(Var("total"), "Add", Var("other")))};
    } else if (std::string(which) == "int_array") {
      // The array starts empty and grows through Add in the first loop; the index writes of the
      // second loop reach only elements that exist by then.
      const bpType array = ArrayT(intType);
      body = {let("a", array, ArrayLiteral({})),
              let("i", intType, Int(0)),
              let("total", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")), Block({Call(Member(Var("a"), "Add"), {Var("i")}), next()})),
              Assign(Var("i"), Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Index(Var("a"), Var("i")), Op(Index(Var("a"), Var("i")), "Add", Var("i"))), next()})),
              Assign(Var("i"), Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Index(Var("a"), Var("i")))), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "calls") {
      // The helper goes into Row next to Run, so the loop calls it as Row.Add2(total, i).
      helpers.push_back(StaticFunction("Add2", intType, {Param("a", intType), Param("b", intType)},
                                       Block({Return(Op(Var("a"), "Add", Var("b")))})));
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Call(Member(Var("Row"), "Add2"), {Var("total"), Var("i")})), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "objects") {
      // Cell is a class beside Row, so it goes through extra_ and is written ahead of Row. c is
      // defined inside the loop body, which makes one object a round.
      ClassDef* cell = Class("Cell");
      // Field takes a pointer to the type, so it gets the member intType_, which lives as long as
      // the Program.
      cell->fields = {Field("v", &intType_)};
      extra_.push_back(cell);
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({let("c", ClassT("Cell"), New(ClassT("Cell"))), Assign(Member(Var("c"), "v"), Var("i")),
                           Assign(Var("total"), Op(Var("total"), "Add", Member(Var("c"), "v"))), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "fib") {
      // Run calls itself, so the function under test is also the entry point and there is no loop
      // around it.
      auto fib = [](INode* n) { return Call(Member(Var("Row"), "Run"), {n}); };
      body = {If(Op(Var("n"), "Le", Int(2)), Block({Return(Var("n"))})),
              Return(Op(fib(Op(Var("n"), "Sub", Int(1))), "Add", fib(Op(Var("n"), "Sub", Int(2)))))};
    } else {
      // Any name not tested above ends up here; the row that does is "deep". The Add of 1 comes
      // after the inner call returns, as in the Lua text, so each level has work left when its
      // callee ends.
      auto depth = [](INode* n) { return Call(Member(Var("Row"), "Depth"), {n}); };
      helpers.push_back(StaticFunction("Depth", intType, {Param("n", intType)},
                                       Block({If(Op(Var("n"), "Eq", Int(0)), Block({Return(Int(0))})),
                                              Return(Op(depth(Op(Var("n"), "Sub", Int(1))), "Add", Int(1)))})));
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Int(10)),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", depth(Var("n")))), next()})),
              Return(Var("total"))};
    }
    // Run and its helpers become static functions of one class with the name Row, which is the
    // name FindRun looks up and the helper calls use.
    ClassDef* p = Class("Row");
    p->functions = {StaticFunction("Run", intType, {Param("n", intType)}, Block(std::move(body)))};
    for (FunctionDef* f : helpers) p->functions.push_back(f);
    std::vector<INode*> classes(extra_.begin(), extra_.end());
    classes.push_back(p);
    // The trees go through the stored text like the source rows. The loader is given only that
    // text, so the trees can be deleted right after, and FindRun then looks at the loaded classes
    // and not at these.
    LoadCompiledScriptTexts({CodeText(classes)});
    for (INode* c : classes) delete c;
    FindRun();
  }
  // Undoes the constructor. The scripts are unloaded first, while the runtime is still installed;
  // session_, being a member, is destroyed only after this body. The next row's Program then
  // starts from cleared tables.
  ~Program() {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
  }
  // The code word of the loaded Run, or 0 when the program did not load. A caller has to test for
  // 0 before calling it.
  TavroWord Run() const { return run_; }

 private:
  // Takes the source to trees, the trees to stored text and the text to the loader. If the trees
  // cannot be built or written it returns with run_ still 0, which AgainstLua turns into a skipped
  // row.
  void LoadSource(const char* source) {
    std::string code;
    {
      // The block ends the life of the check context and the trees before the text is loaded; only
      // `code` leaves it.
      CheckContext ctx;
      CompileResult built;
      std::string error;
      if (!BuildProjectTrees(source, ctx, built)) return;
      // WriteCodeText takes INode pointers, so the class pointers are copied into a vector of that
      // type.
      std::vector<INode*> nodes(built.classes.begin(), built.classes.end());
      // The outcome is kept in a variable so that the trees are deleted whether or not the text
      // was written.
      const bool written = WriteCodeText(nodes, code, error);
      DeleteCompileResult(built);
      if (!written) return;
    }
    LoadCompiledScriptTexts({code});
    FindRun();
  }
  // Looks up Row among the loaded classes and takes the code of its function Run. If either is
  // absent run_ keeps its 0.
  void FindRun() {
    if (ClassDef* c = ScriptClassTable().Lookup("Row"))
      for (FunctionDef* f : c->functions)
        if (f->name == "Run") run_ = f->code;
  }
  // Its Db takes the built-in declarations. Declared first, so it is destroyed last of the
  // members.
  luatest::TLuaSession session_;
  TavroWord run_ = 0;
  const bpType intType_{TypeKind::Int};
  // Classes a tree row needs beside Row; filled and read in the constructor only.
  std::vector<ClassDef*> extra_;
};

// Slot 1 of the stack holds the row's function. lua_call takes the function and its argument off
// the stack, so a copy is pushed, and the result is popped once it is read. The stack therefore
// has the same height after each call, however many rounds run.
lua_Integer LuaRun(lua_State* L, lua_Integer n) {
  lua_pushvalue(L, 1);
  lua_pushinteger(L, n);
  lua_call(L, 1, 1);
  const lua_Integer v = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return v;
}

// `rounds` is the argument of the measured runs; the check runs both with
// `check` first.
void AgainstLua(benchmark::State& state, const char* which, const char* luaProgram, lua_Integer rounds = kRounds,
                lua_Integer check = 50, const char* source = nullptr) {
  // Built before the Lua state and destroyed after that is closed, so the load and the unload are
  // outside the timed loop.
  Program program(which, source);
  const TavroWord run = program.Run();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // Compiles the text and runs the chunk only if that went well. The chunk's one result, the row's
  // function, is left at stack index 1, where LuaRun expects it.
  if (luaL_loadstring(L, luaProgram) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
    lua_close(L);
    return;
  }
  // Neither skip returns. After SkipWithError the loop below runs zero rounds, so a `run` of 0 is
  // not called, and lua_close is still reached.
  if (run == 0) {
    state.SkipWithError("the program did not load");
  } else if (static_cast<int32_t>(CallScriptFunction(run, {static_cast<TavroWord>(check)})) != LuaRun(L, check)) {
    // The Tavro result is the low 32 bits of the returned word and Lua's has 64, so `check` has to
    // be a size whose result fits an int. Rows whose sums outgrow that pass a smaller check than
    // `rounds`.
    state.SkipWithError("the program computes something else");
  }
  // Sums over the rounds for the averages, and the fastest round of each side. A least value of 0
  // means that no round has been taken yet; rounds of 9, 7 and 8 ms leave 7.
  double ours = 0, lua = 0, oursLeast = 0, luaLeast = 0;
  // Each round runs Tavro and then Lua with the same argument, so a slow spell of the machine
  // tends to fall on both.
  for (auto _ : state) {
    const double t0 = ThreadMs();
    benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(rounds)}));
    const double t1 = ThreadMs();
    // Lua's half is kept out of the time the benchmark library reports, which is then Tavro's. The
    // counters do not use that time but the ThreadMs readings.
    state.PauseTiming();
    benchmark::DoNotOptimize(LuaRun(L, rounds));
    const double t2 = ThreadMs();
    state.ResumeTiming();
    ours += t1 - t0;
    lua += t2 - t1;
    if (oursLeast == 0 || t1 - t0 < oursLeast) oursLeast = t1 - t0;
    if (luaLeast == 0 || t2 - t1 < luaLeast) luaLeast = t2 - t1;
  }
  lua_close(L);
  const double n = static_cast<double>(state.iterations());
  state.counters["tavro_ms"] = ours / n;
  state.counters["lua_ms"] = lua / n;
  // The ratio of the sums equals that of the averages: 12 ms against 8 ms gives 1.5, so above 1
  // Tavro is the slower side. With no Lua time measured it is 0, which avoids a division by zero.
  state.counters["ratio"] = lua > 0 ? ours / lua : 0;
  // The fastest round of each: what a loaded machine's cache and core
  // sharing take from a round shows least there.
  state.counters["least_ratio"] = luaLeast > 0 ? oursLeast / luaLeast : 0;
}

// Runs at the defaults, 20,000 rounds after a check at 50, where both sides have to return 100.
void BM_ConcatAgainstLua(benchmark::State& state) { AgainstLua(state, "concat", kLuaConcat); }
// A fixed count keeps the library from calling the function repeatedly to find one, which would
// load the program and make a Lua state anew each time.
BENCHMARK(BM_ConcatAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

// The check compares the sum of 0 to 49, which is 1,225. At 20,000 keys the sum is 199,990,000,
// still inside 32 bits.
void BM_IntMapAgainstLua(benchmark::State& state) { AgainstLua(state, "int_map", kLuaIntMap); }
BENCHMARK(BM_IntMapAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

// The check at 50 compares 1,225 - 20,825 = -19,600, the final total plus the final other.
void BM_TwoLocalsAgainstLua(benchmark::State& state) { AgainstLua(state, "two_locals", kLuaTwoLocals, 1000000); }
BENCHMARK(BM_TwoLocalsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// n is the number of elements. The check at 50 compares 50 * 49 = 2,450; at 200,000 the sum is
// 39,999,800,000 and does not fit an int.
void BM_IntArrayAgainstLua(benchmark::State& state) { AgainstLua(state, "int_array", kLuaIntArray, 200000); }
BENCHMARK(BM_IntArrayAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CallsAgainstLua(benchmark::State& state) { AgainstLua(state, "calls", kLuaCalls, 1000000); }
BENCHMARK(BM_CallsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// The default check of 50 would not do here: fib(50) is 12,586,269,025, past 32 bits, and takes
// some 40 billion calls. With 15 both sides have to return 610.
void BM_FibAgainstLua(benchmark::State& state) { AgainstLua(state, "fib", kLuaFib, 25, 15); }
BENCHMARK(BM_FibAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// The check compares 1,225 at 50 objects. At 200,000 the sum is 19,999,900,000, past 32 bits, so
// the result at the measured size is not compared.
void BM_ObjectsAgainstLua(benchmark::State& state) { AgainstLua(state, "objects", kLuaObjects, 200000); }
BENCHMARK(BM_ObjectsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// 100,000 levels deep: past the depth limit the interpreter had.
void BM_DeepRecursionAgainstLua(benchmark::State& state) { AgainstLua(state, "deep", kLuaDeep, 100000, 900); }
// The check goes 900 levels deep and compares 9,000; a measured run returns 1,000,000.
BENCHMARK(BM_DeepRecursionAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// n is the number of keys, and the five rounds are fixed in the texts. At 50 keys both sides have
// to return 500.
void BM_StringMapAgainstLua(benchmark::State& state) {
  AgainstLua(state, "string_map", kLuaStringMap, 100000, 50, kTavroStringMap);
}
BENCHMARK(BM_StringMapAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n drives both loops, so 1,000,000 means that many closures made and 5,000,000 calls of a single
// one. The check at 50 compares 1,525.
void BM_ClosuresAgainstLua(benchmark::State& state) {
  AgainstLua(state, "closures", kLuaClosures, 1000000, 50, kTavroClosures);
}
BENCHMARK(BM_ClosuresAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// At 50 elements the check compares 49 ordered pairs plus the smallest, the 26th and the largest
// value. A sort in the wrong direction gives a smaller sum, so it would skip the row.
void BM_ComparerSortAgainstLua(benchmark::State& state) {
  AgainstLua(state, "comparer_sort", kLuaComparerSort, 200000, 50, kTavroComparerSort);
}
BENCHMARK(BM_ComparerSortAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the side of the matrices, so the innermost statement runs n cubed times: 8,000,000 at 200
// and 343 in the check at 7.
void BM_MatrixAgainstLua(benchmark::State& state) { AgainstLua(state, "matrix", kLuaMatrix, 200, 7, kTavroMatrix); }
BENCHMARK(BM_MatrixAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// A round makes one interface call and one virtual call. The check's 50 is not a multiple of 4, so
// its 250 also covers a cycle broken off halfway.
void BM_DispatchAgainstLua(benchmark::State& state) {
  AgainstLua(state, "dispatch", kLuaDispatch, 3000000, 50, kTavroDispatch);
}
BENCHMARK(BM_DispatchAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rows' results are checked at the measured sizes.
void BM_MandelbrotDoubleAgainstLua(benchmark::State& state) {
  // 128 is the side of the grid for the check and the measured runs alike, so a total that differs
  // from Lua's skips the row before anything is timed.
  AgainstLua(state, "mandelbrot_double", kLuaMandelbrot, 128, 128, kTavroMandelbrotDouble);
}
BENCHMARK(BM_MandelbrotDoubleAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(10);

// Compared with the same Lua text as the double row, so the check also holds the float total to
// the one computed in doubles.
void BM_MandelbrotFloatAgainstLua(benchmark::State& state) {
  AgainstLua(state, "mandelbrot_float", kLuaMandelbrot, 128, 128, kTavroMandelbrotFloat);
}
BENCHMARK(BM_MandelbrotFloatAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(10);

// n is the number of steps; the 200 particles are fixed in the texts. The check runs all 1,000
// steps, since a bounce handled differently shows only from that step on.
void BM_ParticlesAgainstLua(benchmark::State& state) {
  AgainstLua(state, "particles", kLuaParticles, 1000, 1000, kTavroParticles);
}
BENCHMARK(BM_ParticlesAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole million rounds are checked, which the % 1000 in the texts allows by keeping the total
// in range for an int.
void BM_NestedClosuresAgainstLua(benchmark::State& state) {
  AgainstLua(state, "nested_closures", kLuaNestedClosures, 1000000, 1000000, kTavroNestedClosures);
}
BENCHMARK(BM_NestedClosuresAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the number of rounds over one text. The text is built at the head of each run, so building
// it is timed as well: Tavro grows it with +=, Lua joins a table of parts.
void BM_TextSplitAgainstLua(benchmark::State& state) {
  AgainstLua(state, "text_split", kLuaTextSplit, 300, 300, kTavroTextSplit);
}
BENCHMARK(BM_TextSplitAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the number of state steps. Each step depends on the x and s left by the one before, so the
// check follows the full path of the measured runs.
void BM_StateMachineAgainstLua(benchmark::State& state) {
  AgainstLua(state, "state_machine", kLuaStateMachine, 3000000, 3000000, kTavroStateMachine);
}
BENCHMARK(BM_StateMachineAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// The check takes 1,000 rounds, enough for i >> 8 to reach 3; below 256 rounds the second byte
// mixed in would be 0 throughout.
void BM_LongHashAgainstLua(benchmark::State& state) {
  AgainstLua(state, "long_hash", kLuaLongHash, 1000000, 1000, kTavroLongHash);
}
BENCHMARK(BM_LongHashAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the number of points. The x values lie in 0 to 999, so already among the check's 2,000
// points some must share an x, and the comparison of y is covered too.
void BM_PointSortAgainstLua(benchmark::State& state) {
  AgainstLua(state, "point_sort", kLuaPointSort, 100000, 2000, kTavroPointSort);
}
BENCHMARK(BM_PointSortAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the number of time steps, each over 496 pairs of the 32 bodies. The check runs all 300,
// since a rounding difference between the sides can grow with each step.
void BM_NBodyAgainstLua(benchmark::State& state) { AgainstLua(state, "nbody", kLuaNBody, 300, 300, kTavroNBody); }
BENCHMARK(BM_NBodyAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// The different weights on the visit counts, 1, 3, 5, 7 and 11, let the checked total show a state
// counted in another's place.
void BM_EnumSwitchAgainstLua(benchmark::State& state) {
  AgainstLua(state, "enum_switch", kLuaEnumSwitch, 3000000, 3000000, kTavroEnumSwitch);
}
BENCHMARK(BM_EnumSwitchAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// Two rounds are enough for the check: each round does the same work on the same text and adds the
// same amount to the total.
void BM_TextFieldsAgainstLua(benchmark::State& state) {
  AgainstLua(state, "text_fields", kLuaTextFields, 60, 2, kTavroTextFields);
}
BENCHMARK(BM_TextFieldsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each round makes five closures, three adders and two compositions, and calls the outer one 20
// times, which comes to 60 adder calls. The check at 500 goes through each value of r % 7 and r %
// 100.
void BM_ComposedClosuresAgainstLua(benchmark::State& state) {
  AgainstLua(state, "composed_closures", kLuaComposedClosures, 50000, 500, kTavroComposedClosures);
}
BENCHMARK(BM_ComposedClosuresAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the number of frames. The check's 20 frames let each blinker, with a period of 2 to 5
// frames, switch at least four times.
void BM_EntitiesAgainstLua(benchmark::State& state) {
  AgainstLua(state, "entities", kLuaEntities, 1000, 20, kTavroEntities);
}
BENCHMARK(BM_EntitiesAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// n is the number of passes over one expression. Each pass fills new arrays and makes a new
// parser, so pos starts over and the passes add equal amounts; three are enough for the check.
void BM_TokenizerAgainstLua(benchmark::State& state) {
  AgainstLua(state, "tokenizer", kLuaTokenizer, 200, 3, kTavroTokenizer);
}
BENCHMARK(BM_TokenizerAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
