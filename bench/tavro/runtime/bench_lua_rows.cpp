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
//   each state, 3 million steps.
// LuaJIT's interpreter is a far anchor for the same Lua texts:
// `luajit -joff` on them, by hand.
// Counter "ratio" on the compiled rows: their processor time over Lua's
// (this thread's, so that a loaded machine's waits do not count), measured
// in alternation within the benchmark.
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

double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

constexpr lua_Integer kRounds = 20000;

const char* const kLuaTwoLocals =
    "return function(n)\n"
    "  local total, other, i = 0, 0, 0\n"
    "  while i < n do total = total + i other = other - total i = i + 1 end\n"
    "  return total + other\n"
    "end\n";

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

const char* const kLuaCalls =
    "local function add(a, b) return a + b end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do total = add(total, i) i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "return fib\n";

const char* const kLuaDeep =
    "local function depth(n) if n == 0 then return 0 end return depth(n - 1) + 1 end\n"
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < 10 do total = total + depth(n) i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaConcat =
    "return function(n)\n"
    "  local s, i = '', 0\n"
    "  while i < n do s = s .. 'ab' i = i + 1 end\n"
    "  return #s\n"
    "end\n";

const char* const kLuaObjects =
    "return function(n)\n"
    "  local total, i = 0, 0\n"
    "  while i < n do local c = {v = 0} c.v = i total = total + c.v i = i + 1 end\n"
    "  return total\n"
    "end\n";

const char* const kLuaIntMap =
    "return function(n)\n"
    "  local m, i, total = {}, 0, 0\n"
    "  while i < n do m[i * 7] = i i = i + 1 end\n"
    "  i = 0\n"
    "  while i < n do total = total + m[i * 7] i = i + 1 end\n"
    "  return total\n"
    "end\n";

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

const char* const kLuaClosures =
    "local function adder(k) return function(x) return x + k end end\n"
    "return function(n)\n"
    "  local total = 0\n"
    "  for i = 0, n - 1 do local f = adder(i % 100) total = total + f(1) end\n"
    "  local g, x = adder(1), 0\n"
    "  for i = 0, 5 * n - 1 do x = g(x) end\n"
    "  return total + x\n"
    "end\n";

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

const char* const kLuaComparerSort =
    "return function(n)\n"
    "  local a, x = {}, 1\n"
    "  for i = 1, n do x = (x * 75 + 74) % 65537 a[i] = x end\n"
    "  table.sort(a, function(p, q) return p < q end)\n"
    "  local ordered = 0\n"
    "  for i = 2, n do if a[i - 1] <= a[i] then ordered = ordered + 1 end end\n"
    "  return ordered + a[1] + a[n // 2 + 1] + a[n]\n"
    "end\n";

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

INode* Op(INode* l, const char* op, INode* r) { return Call(Member(l, op), {r}); }

// One static function Run(int n) of a class, compiled and loaded.
class Program {
 public:
  // `source` set: a program's text, built into trees, written as the stored
  // text and loaded by the player's loader, as kestool and the player do.
  explicit Program(const char* which, const char* source = nullptr) {
    SetLogLevel(kLogWarning);
    ClearVarNodeIndex();
    InstallTavroRuntime();
    DeclareBuiltins(session_.Db());
    if (source != nullptr) {
      LoadSource(source);
      return;
    }
    const bpType intType(TypeKind::Int), stringType(TypeKind::String);
    const bpType map = MapT(intType, intType);
    auto let = [](const char* name, const bpType& t, INode* init) { return Define(name, new bpType(t), init); };
    auto next = [] { return Assign(Var("i"), Op(Var("i"), "Add", Int(1))); };
    std::vector<INode*> body;
    std::vector<FunctionDef*> helpers;
    if (std::string(which) == "concat") {
      body = {let("s", stringType, Str("")), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")), Block({Assign(Var("s"), Op(Var("s"), "Add", Str("ab"))), next()})),
              Return(Call(Member(Var("s"), "Len"), {}))};
    } else if (std::string(which) == "int_map") {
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
      body = {let("total", intType, Int(0)), let("other", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", Var("i"))),
                           Assign(Var("other"), Op(Var("other"), "Sub", Var("total"))), next()})),
              Return(Op(Var("total"), "Add", Var("other")))};
    } else if (std::string(which) == "int_array") {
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
      helpers.push_back(StaticFunction("Add2", intType, {Param("a", intType), Param("b", intType)},
                                       Block({Return(Op(Var("a"), "Add", Var("b")))})));
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({Assign(Var("total"), Call(Member(Var("Row"), "Add2"), {Var("total"), Var("i")})), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "objects") {
      ClassDef* cell = Class("Cell");
      cell->fields = {Field("v", &intType_)};
      extra_.push_back(cell);
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Var("n")),
                    Block({let("c", ClassT("Cell"), New(ClassT("Cell"))), Assign(Member(Var("c"), "v"), Var("i")),
                           Assign(Var("total"), Op(Var("total"), "Add", Member(Var("c"), "v"))), next()})),
              Return(Var("total"))};
    } else if (std::string(which) == "fib") {
      auto fib = [](INode* n) { return Call(Member(Var("Row"), "Run"), {n}); };
      body = {If(Op(Var("n"), "Le", Int(2)), Block({Return(Var("n"))})),
              Return(Op(fib(Op(Var("n"), "Sub", Int(1))), "Add", fib(Op(Var("n"), "Sub", Int(2)))))};
    } else {
      auto depth = [](INode* n) { return Call(Member(Var("Row"), "Depth"), {n}); };
      helpers.push_back(StaticFunction("Depth", intType, {Param("n", intType)},
                                       Block({If(Op(Var("n"), "Eq", Int(0)), Block({Return(Int(0))})),
                                              Return(Op(depth(Op(Var("n"), "Sub", Int(1))), "Add", Int(1)))})));
      body = {let("total", intType, Int(0)), let("i", intType, Int(0)),
              While(Op(Var("i"), "Le", Int(10)),
                    Block({Assign(Var("total"), Op(Var("total"), "Add", depth(Var("n")))), next()})),
              Return(Var("total"))};
    }
    ClassDef* p = Class("Row");
    p->functions = {StaticFunction("Run", intType, {Param("n", intType)}, Block(std::move(body)))};
    for (FunctionDef* f : helpers) p->functions.push_back(f);
    std::vector<INode*> classes(extra_.begin(), extra_.end());
    classes.push_back(p);
    LoadCompiledScriptTexts({CodeText(classes)});
    for (INode* c : classes) delete c;
    FindRun();
  }
  ~Program() {
    UnloadScripts();
    TypeKeywordTable().Clear();
    UninstallTavroRuntime();
    ClearVarNodeIndex();
  }
  TavroWord Run() const { return run_; }

 private:
  void LoadSource(const char* source) {
    std::string code;
    {
      CheckContext ctx;
      CompileResult built;
      std::string error;
      if (!BuildProjectTrees(source, ctx, built)) return;
      std::vector<INode*> nodes(built.classes.begin(), built.classes.end());
      const bool written = WriteCodeText(nodes, code, error);
      DeleteCompileResult(built);
      if (!written) return;
    }
    LoadCompiledScriptTexts({code});
    FindRun();
  }
  void FindRun() {
    if (ClassDef* c = ScriptClassTable().Lookup("Row"))
      for (FunctionDef* f : c->functions)
        if (f->name == "Run") run_ = f->code;
  }
  luatest::TLuaSession session_;
  TavroWord run_ = 0;
  const bpType intType_{TypeKind::Int};
  std::vector<ClassDef*> extra_;
};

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
  Program program(which, source);
  const TavroWord run = program.Run();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, luaProgram) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
    lua_close(L);
    return;
  }
  if (run == 0) {
    state.SkipWithError("the program did not load");
  } else if (static_cast<int32_t>(CallScriptFunction(run, {static_cast<TavroWord>(check)})) != LuaRun(L, check)) {
    state.SkipWithError("the program computes something else");
  }
  double ours = 0, lua = 0;
  for (auto _ : state) {
    const double t0 = ThreadMs();
    benchmark::DoNotOptimize(CallScriptFunction(run, {static_cast<TavroWord>(rounds)}));
    const double t1 = ThreadMs();
    state.PauseTiming();
    benchmark::DoNotOptimize(LuaRun(L, rounds));
    const double t2 = ThreadMs();
    state.ResumeTiming();
    ours += t1 - t0;
    lua += t2 - t1;
  }
  lua_close(L);
  const double n = static_cast<double>(state.iterations());
  state.counters["tavro_ms"] = ours / n;
  state.counters["lua_ms"] = lua / n;
  state.counters["ratio"] = lua > 0 ? ours / lua : 0;
}

void BM_ConcatAgainstLua(benchmark::State& state) { AgainstLua(state, "concat", kLuaConcat); }
BENCHMARK(BM_ConcatAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_IntMapAgainstLua(benchmark::State& state) { AgainstLua(state, "int_map", kLuaIntMap); }
BENCHMARK(BM_IntMapAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TwoLocalsAgainstLua(benchmark::State& state) { AgainstLua(state, "two_locals", kLuaTwoLocals, 1000000); }
BENCHMARK(BM_TwoLocalsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IntArrayAgainstLua(benchmark::State& state) { AgainstLua(state, "int_array", kLuaIntArray, 200000); }
BENCHMARK(BM_IntArrayAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CallsAgainstLua(benchmark::State& state) { AgainstLua(state, "calls", kLuaCalls, 1000000); }
BENCHMARK(BM_CallsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FibAgainstLua(benchmark::State& state) { AgainstLua(state, "fib", kLuaFib, 25, 15); }
BENCHMARK(BM_FibAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ObjectsAgainstLua(benchmark::State& state) { AgainstLua(state, "objects", kLuaObjects, 200000); }
BENCHMARK(BM_ObjectsAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

// 100,000 levels deep: past the depth limit the interpreter had.
void BM_DeepRecursionAgainstLua(benchmark::State& state) { AgainstLua(state, "deep", kLuaDeep, 100000, 900); }
BENCHMARK(BM_DeepRecursionAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StringMapAgainstLua(benchmark::State& state) {
  AgainstLua(state, "string_map", kLuaStringMap, 100000, 50, kTavroStringMap);
}
BENCHMARK(BM_StringMapAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ClosuresAgainstLua(benchmark::State& state) {
  AgainstLua(state, "closures", kLuaClosures, 1000000, 50, kTavroClosures);
}
BENCHMARK(BM_ClosuresAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ComparerSortAgainstLua(benchmark::State& state) {
  AgainstLua(state, "comparer_sort", kLuaComparerSort, 200000, 50, kTavroComparerSort);
}
BENCHMARK(BM_ComparerSortAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MatrixAgainstLua(benchmark::State& state) { AgainstLua(state, "matrix", kLuaMatrix, 200, 7, kTavroMatrix); }
BENCHMARK(BM_MatrixAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DispatchAgainstLua(benchmark::State& state) {
  AgainstLua(state, "dispatch", kLuaDispatch, 3000000, 50, kTavroDispatch);
}
BENCHMARK(BM_DispatchAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rows' results are checked at the measured sizes.
void BM_MandelbrotDoubleAgainstLua(benchmark::State& state) {
  AgainstLua(state, "mandelbrot_double", kLuaMandelbrot, 128, 128, kTavroMandelbrotDouble);
}
BENCHMARK(BM_MandelbrotDoubleAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MandelbrotFloatAgainstLua(benchmark::State& state) {
  AgainstLua(state, "mandelbrot_float", kLuaMandelbrot, 128, 128, kTavroMandelbrotFloat);
}
BENCHMARK(BM_MandelbrotFloatAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ParticlesAgainstLua(benchmark::State& state) {
  AgainstLua(state, "particles", kLuaParticles, 1000, 1000, kTavroParticles);
}
BENCHMARK(BM_ParticlesAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_NestedClosuresAgainstLua(benchmark::State& state) {
  AgainstLua(state, "nested_closures", kLuaNestedClosures, 1000000, 1000000, kTavroNestedClosures);
}
BENCHMARK(BM_NestedClosuresAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TextSplitAgainstLua(benchmark::State& state) {
  AgainstLua(state, "text_split", kLuaTextSplit, 300, 300, kTavroTextSplit);
}
BENCHMARK(BM_TextSplitAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StateMachineAgainstLua(benchmark::State& state) {
  AgainstLua(state, "state_machine", kLuaStateMachine, 3000000, 3000000, kTavroStateMachine);
}
BENCHMARK(BM_StateMachineAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
